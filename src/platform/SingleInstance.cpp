#include <QtGlobal>

#include "platform/SingleInstance.h"

#ifdef Q_OS_WIN
#include <windows.h>

namespace {
HANDLE guard = nullptr;
}

bool acquireSingleInstance()
{
    HANDLE handle = CreateMutexW(nullptr, FALSE, L"fortest_abc123");
    if (GetLastError() == ERROR_ALREADY_EXISTS) {
        CloseHandle(handle);
        return false;
    }
    guard = handle;
    return true;
}

void releaseSingleInstance()
{
    if (guard)
        CloseHandle(guard);
    guard = nullptr;
}

#else
#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

int guardFd = -1;

QString lockPath()
{
    // Without XDG_RUNTIME_DIR Qt warns on stderr and picks a directory in /tmp itself; pick it quietly.
    QString dir = qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR")
                      ? QString()
                      : QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (dir.isEmpty())
        dir = QDir::tempPath();
    return dir + QStringLiteral("/fortest_abc123.lock");
}

} // namespace

// flock is released by the kernel when the process dies, so a crash never leaves a stale guard.
bool acquireSingleInstance()
{
    const QByteArray path = QFile::encodeName(lockPath());
    const int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return true; // like a failed CreateMutexW: the program runs
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        // Only a lock held elsewhere means another copy; a file system without locks lets the program run.
        const bool heldElsewhere = errno == EWOULDBLOCK;
        ::close(fd);
        return !heldElsewhere;
    }
    guardFd = fd;
    return true;
}

void releaseSingleInstance()
{
    if (guardFd >= 0)
        ::close(guardFd);
    guardFd = -1;
}
#endif
