#pragma once

#include <QStringList>

// The uploading process of both soaks: the program's main window without a screen, driven as a user
// would drive it. It restores the saved list, drops the files it is given once the categories are
// in, and closes the window (saving as the program does) once the list has run empty. Everything the
// list reports goes to a journal file, one line per event, so a killed process leaves what it said.
//
// Arguments: working dir, e-mail, user id, secret key, uploadType ("0"/"1"), retry interval in ms,
// journal file, files to add...
class SoakClient {
public:
    static int run(const QStringList &arguments);
};
