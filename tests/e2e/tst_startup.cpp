#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

// The file exists before its lock is taken; only a refused lock shows that a copy holds the guard.
bool lockHeldElsewhere(const QString &path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool held = ::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    ::close(fd); // also drops the lock if this probe got it
    return held;
}

} // namespace

// Runs the real program the way a user starts it: from a working directory holding version.ini.
class TestStartup : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void secondInstanceExitsQuietly();
    void fullDiskIsSaidAtStartup();

private:
    // `shellSetup` runs in a shell right before the program replaces it (limits, ignored signals).
    void startClient(QProcess &process, const QString &shellSetup = QString());

    QTemporaryDir workDir;
    QTemporaryDir runtimeDir;
};

void TestStartup::init()
{
    QFile version(workDir.filePath(QStringLiteral("version.ini")));
    QVERIFY(version.open(QIODevice::WriteOnly));
    version.write("VERSION=VjQuMS4yLjIwMTcxMTI4\n");
}

void TestStartup::cleanup()
{
    QDir(workDir.filePath(QStringLiteral("log"))).removeRecursively();
}

void TestStartup::startClient(QProcess &process, const QString &shellSetup)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // A private runtime directory keeps the instance guard apart from any client on this machine.
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtimeDir.path());
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("TAVIX_SERVICE_URL"), QStringLiteral("http://127.0.0.1:9"));
    process.setProcessEnvironment(env);
    process.setWorkingDirectory(workDir.path());
    if (shellSetup.isEmpty()) {
        process.setProgram(QStringLiteral(TAVIX_CLIENT_BINARY));
    } else {
        process.setProgram(QStringLiteral("/bin/sh"));
        process.setArguments({QStringLiteral("-c"), shellSetup + QStringLiteral("; exec \"$0\""),
                              QStringLiteral(TAVIX_CLIENT_BINARY)});
    }
    process.start();
    QVERIFY(process.waitForStarted(10000));
}

void TestStartup::secondInstanceExitsQuietly()
{
    QProcess first;
    startClient(first);
    // The first copy holds the guard, then waits in its login dialog.
    QTRY_VERIFY_WITH_TIMEOUT(lockHeldElsewhere(runtimeDir.filePath(QStringLiteral("fortest_abc123.lock"))), 30000);
    QCOMPARE(first.state(), QProcess::Running);

    QProcess second;
    startClient(second);
    QVERIFY(second.waitForFinished(30000));
    QCOMPARE(second.exitStatus(), QProcess::NormalExit);
    QCOMPARE(second.exitCode(), 0);
    QVERIFY(second.readAllStandardOutput().isEmpty());
    QCOMPARE(first.state(), QProcess::Running);

    first.terminate();
    if (!first.waitForFinished(10000)) {
        first.kill();
        first.waitForFinished(5000);
    }
}

void TestStartup::fullDiskIsSaidAtStartup()
{
    // No file may grow beyond 0 bytes, as on a full disk; the ignored signal makes writes fail with
    // an error instead of ending the program.
    QProcess client;
    startClient(client, QStringLiteral("trap '' XFSZ; ulimit -f 0"));
    QByteArray said;
    QTRY_VERIFY_WITH_TIMEOUT((said += client.readAllStandardError()).contains("以下文件夹无法写入"), 30000);
    QVERIFY(said.contains(QDir::toNativeSeparators(workDir.path()).toUtf8() + ": "));
    QVERIFY(said.contains(QDir::toNativeSeparators(workDir.filePath(QStringLiteral("log"))).toUtf8() + ": "));
    // Said, and still running: it goes on to its login dialog instead of giving up.
    QCOMPARE(client.state(), QProcess::Running);
    client.terminate();
    if (!client.waitForFinished(10000)) {
        client.kill();
        client.waitForFinished(5000);
    }
}

QTEST_GUILESS_MAIN(TestStartup)
#include "tst_startup.moc"
