#pragma once

#include <QString>

// The release installer is a platform matter: a setup program on Windows, a self-extracting shell
// installer elsewhere. The update downloads it under a name of our own and starts it.
namespace Installer {

// Path of this platform's installer on the download server.
QString serverPath();
// Name the downloaded installer gets on disk once it is verified.
QString localFileName();
// Starts the installer at `path` as a process of its own, without a shell and without arguments,
// so nothing in the path is ever interpreted. False when it could not be started.
bool start(const QString &path);

} // namespace Installer
