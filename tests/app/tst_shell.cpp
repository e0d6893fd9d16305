/*
 * Tests the message handler that writes each line to log/yyyy-MM-dd.txt under the current
 * directory. It checks the line format, rotation past 1 MiB, re-creation of a deleted directory,
 * day changes, and lines written from many threads. It also checks the single-instance guard by
 * running this binary again as a probe process. Clock::setForTest fixes the time the handler sees;
 * cleanup clears it. init moves into a shared temporary directory and clears the log folder, so
 * each test starts without logs.
 */
#include "api/Clock.h"
#include "app/LogHandler.h"
#include "platform/SingleInstance.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

namespace {

const QString instanceProbe = QStringLiteral("--instance-probe");

QString logDir() { return QDir::currentPath() + QStringLiteral("/log/"); }

QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Uses the same Clock as the handler, so it names the file the handler writes to under both real
// and faked time.
QString todaysLog() { return logDir() + Clock::now().toString(QStringLiteral("yyyy-MM-dd")) + QStringLiteral(".txt"); }

void logLine(QtMsgType type, int line, const QString &text)
{
    // The line number given here is the number the handler prints in the line header.
    QMessageLogContext context("file.cpp", line, "function", "default");
    tavixMessageHandler(type, context, text);
}

} // namespace

class TestShell : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void lineFormat_data();
    void lineFormat();
    void rotation_data();
    void rotation();
    void deletedDirectoryIsCreatedAgain();
    void messagesAroundMidnightGoToTheirOwnDays();
    void linesFromManyThreadsNeverInterleave();
    void secondInstanceIsRefused();

private:
    QTemporaryDir workDir;
    QString previousDir;
};

void TestShell::init()
{
    previousDir = QDir::currentPath();
    QVERIFY(QDir::setCurrent(workDir.path()));
    QDir(logDir()).removeRecursively();
}

void TestShell::cleanup()
{
    Clock::setForTest({});
    QDir::setCurrent(previousDir);
}

void TestShell::lineFormat_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("line");
    QTest::addColumn<QString>("expectedTail");
    QTest::newRow("debug") << int(QtDebugMsg) << 42 << "Debug 42]:hello";
    QTest::newRow("warning") << int(QtWarningMsg) << 7 << "Warning 7]:hello";
    QTest::newRow("critical") << int(QtCriticalMsg) << 0 << "Critical 0]:hello";
    // With an empty level word the line reads "[2017-11-28 09:05:07  3]:hello", with two spaces
    // before the number.
    QTest::newRow("info has an empty level word") << int(QtInfoMsg) << 3 << " 3]:hello";
}

void TestShell::lineFormat()
{
    QFETCH(int, type);
    QFETCH(int, line);
    QFETCH(QString, expectedTail);
    Clock::setForTest([] { return QDateTime(QDate(2017, 11, 28), QTime(9, 5, 7)); });
    logLine(QtMsgType(type), line, QStringLiteral("hello"));
    QCOMPARE(readAll(logDir() + QStringLiteral("2017-11-28.txt")),
             (QStringLiteral("[2017-11-28 09:05:07 ") + expectedTail + QStringLiteral("\r\n")).toLocal8Bit());
}

void TestShell::rotation_data()
{
    QTest::addColumn<qint64>("existingSize");
    QTest::addColumn<bool>("rotated");
    // Rotation happens only when the existing file is larger than 1048576 bytes.
    QTest::newRow("exactly 1 MiB stays") << qint64(1048576) << false;
    QTest::newRow("one byte more rotates") << qint64(1048577) << true;
}

void TestShell::rotation()
{
    QFETCH(qint64, existingSize);
    QFETCH(bool, rotated);
    Clock::setForTest([] { return QDateTime(QDate(2020, 2, 3), QTime(4, 5, 6)); });
    QDir().mkpath(logDir());
    const QString day = logDir() + QStringLiteral("2020-02-03.txt");
    {
        QFile file(day);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(existingSize, 'x'));
    }
    logLine(QtDebugMsg, 1, QStringLiteral("after"));
    // The backup is named after the rotation time: the date, then hours, minutes and seconds, then
    // "-bak".
    const QString backup = logDir() + QStringLiteral("2020-02-03-04-05-06-bak.txt");
    QCOMPARE(QFile::exists(backup), rotated);
    if (rotated) {
        QCOMPARE(QFileInfo(backup).size(), existingSize);
        QCOMPARE(readAll(day), QByteArray("[2020-02-03 04:05:06 Debug 1]:after\r\n"));
    } else {
        // Without rotation the line is appended: 1048576 existing bytes plus the 37-byte line
        // gives 1048613.
        QCOMPARE(QFileInfo(day).size(), existingSize + qint64(strlen("[2020-02-03 04:05:06 Debug 1]:after\r\n")));
    }
}

void TestShell::deletedDirectoryIsCreatedAgain()
{
    logLine(QtDebugMsg, 1, QStringLiteral("first"));
    // Removes the directory between two writes; the second write must create it again.
    QVERIFY(QDir(logDir()).removeRecursively());
    logLine(QtDebugMsg, 2, QStringLiteral("second"));
    QVERIFY(readAll(todaysLog()).endsWith("Debug 2]:second\r\n"));
}

void TestShell::messagesAroundMidnightGoToTheirOwnDays()
{
    // The file is chosen by each message's own time, so one second apart across midnight gives two
    // files.
    Clock::setForTest([] { return QDateTime(QDate(2021, 12, 31), QTime(23, 59, 59)); });
    logLine(QtDebugMsg, 1, QStringLiteral("old year"));
    Clock::setForTest([] { return QDateTime(QDate(2022, 1, 1), QTime(0, 0, 0)); });
    logLine(QtDebugMsg, 2, QStringLiteral("new year"));
    QVERIFY(readAll(logDir() + QStringLiteral("2021-12-31.txt")).endsWith("]:old year\r\n"));
    QVERIFY(readAll(logDir() + QStringLiteral("2022-01-01.txt")).endsWith("]:new year\r\n"));
}

void TestShell::linesFromManyThreadsNeverInterleave()
{
    constexpr int threads = 6;
    constexpr int perThread = 150;
    QList<QThread *> workers;
    for (int t = 0; t < threads; ++t) {
        workers << QThread::create([t] {
            for (int i = 0; i < perThread; ++i)
                logLine(QtWarningMsg, t, QStringLiteral("thread %1 message %2 %3").arg(t).arg(i).arg(QString(40, 'z')));
        });
        workers.last()->start();
    }
    for (QThread *worker : workers) {
        QVERIFY(worker->wait(60000));
        delete worker;
    }
    const QList<QByteArray> lines = readAll(todaysLog()).split('\n');
    // 6 × 150 = 900 lines; splitting on '\n' after the final newline adds one empty piece, giving
    // 901.
    QCOMPARE(lines.size(), threads * perThread + 1);
    const QRegularExpression shape(QStringLiteral(
        "^\\[\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d Warning (\\d)\\]:thread \\1 message \\d+ z{40}\\r$"));
    for (int i = 0; i < lines.size() - 1; ++i)
        QVERIFY2(shape.match(QString::fromLatin1(lines.at(i))).hasMatch(), lines.at(i).constData());
}

void TestShell::secondInstanceIsRefused()
{
    // A private runtime directory, so a client running on this machine does not hold our guard.
    QTemporaryDir runtimeDir;
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtimeDir.path()));
    // The guard is held by this process while the probe tries to take it.
    QVERIFY(acquireSingleInstance());
    QProcess second;
    second.start(QCoreApplication::applicationFilePath(), {instanceProbe});
    QVERIFY(second.waitForFinished(20000));
    // The probe exits with 1 when the guard is already taken.
    QCOMPARE(second.exitCode(), 1);

    releaseSingleInstance();
    QProcess afterRelease;
    afterRelease.start(QCoreApplication::applicationFilePath(), {instanceProbe});
    QVERIFY(afterRelease.waitForFinished(20000));
    // Once released, the guard can be taken by another process.
    QCOMPARE(afterRelease.exitCode(), 0);
}

// The test binary doubles as a second process that reports whether it got the guard.
int main(int argc, char **argv)
{
    // The probe is checked before any QCoreApplication or test runs, so a probe process only tries
    // the guard and exits.
    if (argc == 2 && QString::fromLocal8Bit(argv[1]) == instanceProbe)
        return acquireSingleInstance() ? 0 : 1;
    QCoreApplication app(argc, argv);
    TestShell test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_shell.moc"
