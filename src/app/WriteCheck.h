#pragma once

#include <QString>

// Tries a write in every folder the program keeps files in below `workingDirectory` (users.json and
// the account files there, the log in log/). The text telling the user which of them refused and
// what that means; empty when every write went through.
QString unwritableFoldersNotice(const QString &workingDirectory);
