/*
 * Gives each platform its installer's server path and local file name, and starts a downloaded
 * installer as a detached process after making it executable where the platform needs that.
 */
#include "platform/Installer.h"

#include <QDebug>
#include <QFile>
#include <QProcess>

namespace Installer {

#ifdef Q_OS_WIN

QString serverPath() { return QStringLiteral("/soft/TavixUploadClientSetup.exe"); }

QString localFileName() { return QStringLiteral("TavixUploadClient2017.exe"); }

// Windows runs a program without any permission bit, so nothing needs to be done.
static bool makeStartable(const QString &) { return true; }

#else

QString serverPath() { return QStringLiteral("/soft/TavixUploadClientSetup.run"); }

QString localFileName() { return QStringLiteral("TavixUploadClient2017.run"); }

// A download arrives without the execute bit; only its owner may run or change it.
static bool makeStartable(const QString &path)
{
    // This gives owner read, write and execute, and removes every permission of group and others.
    return QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

#endif

bool start(const QString &path)
{
    if (!makeStartable(path)) {
        qWarning() << "Installer::start()--cannot make the installer executable";
        return false;
    }
    // The program is started directly with an empty argument list, and this does not wait for it
    // to finish.
    const bool started = QProcess::startDetached(path, QStringList());
    if (!started)
        qWarning() << "Installer::start()--the installer did not start";
    return started;
}

} // namespace Installer
