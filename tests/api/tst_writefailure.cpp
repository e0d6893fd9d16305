/*
 * Checks that each store's save leaves the previous file untouched, with no stray files, when a
 * write fails part-way, and that AtomicFile::unwritable reports a full disk before anything is
 * saved. FileSizeLimit fakes both failures by lowering the process's file size limit for the
 * length of a scope. Every save function writes a different content for generation 1 than for
 * generation 0. The table test saves generation 0, fails generation 1 under the limit, and then
 * repeats generation 1 without the limit to show that only the limit made it fail.
 */
#include "../account/MemoryCredentialStore.h"
#include "account/RememberedAccounts.h"
#include "api/AtomicFile.h"
#include "library/HistoryEntry.h"
#include "settings/SettingsStore.h"
#include "upload/UploadInfoStore.h"

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <functional>
#include <sys/resource.h>

namespace {

// The process may write files of at most `bytes` while it lives: a larger write fails half-way with
// EFBIG, and zero plays a full disk. The signal the kernel sends at the limit is ignored, so the
// write merely fails.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        // With the default action, SIGXFSZ would end the test process at the limit; ignoring it
        // makes the write return an error instead.
        previousHandler = std::signal(SIGXFSZ, SIG_IGN);
        // The limit starts as a copy of the current one, so only the soft limit changes and the
        // hard limit stays as it was.
        getrlimit(RLIMIT_FSIZE, &previous);
        rlimit limited = previous;
        limited.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limited);
    }
    ~FileSizeLimit()
    {
        // Restores the limit and then the handler, the reverse of the order the constructor set
        // them.
        setrlimit(RLIMIT_FSIZE, &previous);
        std::signal(SIGXFSZ, previousHandler);
    }
    FileSizeLimit(const FileSizeLimit &) = delete;
    FileSizeLimit &operator=(const FileSizeLimit &) = delete;

private:
    rlimit previous{};
    void (*previousHandler)(int) = SIG_DFL;
};

constexpr rlim_t halfWay = 64;   // below the size of every file the saves below write

QByteArray contentOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

using Save = std::function<void(const QString &path, int generation)>;

// Generation n writes n + 1 uploads, so generation 1 differs from generation 0 and is also larger.
void saveUploads(const QString &path, int generation)
{
    std::vector<std::unique_ptr<UploadInfo>> tasks;
    QList<const UploadInfo *> list;
    for (int i = 0; i <= generation; ++i) {
        tasks.push_back(std::make_unique<UploadInfo>());
        tasks.back()->path = QStringLiteral("/videos/clip-%1.mp4").arg(i);
        list.append(tasks.back().get());
    }
    UploadInfoStore::save(path, list, Transport::Block);
}

void saveHistory(const QString &path, int generation)
{
    QList<HistoryEntry> entries;
    for (int i = 0; i <= generation; ++i)
        entries.append({QStringLiteral("/videos/clip-%1.mp4").arg(i), "c", "1B", "10", "2026-12-12 10:00:00", "已完成", "v"});
    HistoryStore::save(path, entries);
}

void saveSettings(const QString &path, int generation)
{
    AppSettings settings;
    // Generation 0 stores 1 and generation 1 stores 2, so the two files differ.
    settings.parallelTask = 1 + generation;
    SettingsStore::save(path, settings);
}

void saveAccounts(const QString &path, int generation)
{
    MemoryCredentialStore credentials;
    RememberedAccounts accounts(path, credentials);
    // Loads what is already on disk first, so generation 1 writes generation 0's account plus a
    // new one. Each call uses a fresh in-memory credential store.
    accounts.load();
    accounts.remember(QStringLiteral("account-%1@tavix.local").arg(generation), QString(), false);
}

} // namespace

// Lets a std::function be stored in a QTest data column.
Q_DECLARE_METATYPE(Save)

class TestWriteFailure : public QObject {
    Q_OBJECT

private slots:
    void failedSaveKeepsThePreviousFile_data();
    void failedSaveKeepsThePreviousFile();
    void fullDiskIsFoundBeforeAnySave();
};

void TestWriteFailure::failedSaveKeepsThePreviousFile_data()
{
    QTest::addColumn<Save>("save");
    QTest::newRow("uploadInfo.json") << Save(saveUploads);
    QTest::newRow("historyInfo.json") << Save(saveHistory);
    QTest::newRow("settingsInfo.json") << Save(saveSettings);
    QTest::newRow("users.json") << Save(saveAccounts);
}

void TestWriteFailure::failedSaveKeepsThePreviousFile()
{
    QFETCH(Save, save);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("data.json"));
    save(path, 0);
    const QByteArray previous = contentOf(path);
    // Makes sure the limit really cuts the next save part-way, rather than allowing the whole
    // file.
    QVERIFY(previous.size() > static_cast<int>(halfWay));

    // The failing save must log exactly this critical message; QTest fails the test if the
    // expected message never appears.
    QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(QStringLiteral("^could not write .*data\\.json")));
    {
        const FileSizeLimit limit(halfWay);
        save(path, 1);
    }
    QCOMPARE(contentOf(path), previous);
    // No temporary or partial file may be left beside the target after the failure.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("data.json")});
    save(path, 1);
    QVERIFY(contentOf(path) != previous);
}

void TestWriteFailure::fullDiskIsFoundBeforeAnySave()
{
    QTemporaryDir dir;
    const QString log = dir.filePath(QStringLiteral("log"));
    // Without a limit, neither the directory nor the not-yet-existing log path is reported.
    QCOMPARE(AtomicFile::unwritable({dir.path(), log}), QStringList());
    QStringList refused;
    {
        const FileSizeLimit fullDisk(0);
        refused = AtomicFile::unwritable({dir.path(), log});
    }
    // Each refused path comes back as "native path: reason", in the order the paths were given.
    QCOMPARE(refused.size(), 2);
    QVERIFY(refused.at(0).startsWith(QDir::toNativeSeparators(dir.path()) + QStringLiteral(": ")));
    QVERIFY(refused.at(1).startsWith(QDir::toNativeSeparators(log) + QStringLiteral(": ")));
    // The check must leave no files behind, hidden ones included.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList());
}

QTEST_GUILESS_MAIN(TestWriteFailure)
#include "tst_writefailure.moc"
