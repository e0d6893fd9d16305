/*
 * Tests how UploadIntake turns a list of paths into UploadScheduler tasks. It filters by video
 * extension, works on the files away from the caller (isBusy stays true until filesAdded or
 * restored is emitted), skips empty files and duplicates, and appends the rest as rows or queued
 * tasks. init builds a fresh scheduler and intake for every test, with a prompter that needs no
 * user and a fake worker factory.
 */
#include "FakeWorker.h"
#include "support/TestFiles.h"
#include "upload/UploadInfo.h"
#include "upload/UploadIntake.h"
#include "upload/UploadPrompter.h"
#include "upload/UploadRow.h"
#include "upload/UploadScheduler.h"
#include "upload/VideoFiles.h"

#include <QSignalSpy>
#include <QtTest>

namespace {

// Prompter for a scheduler with nobody at the keyboard: every question is answered yes and every
// message is dropped.
class SilentPrompter : public UploadPrompter {
public:
    bool ask(const QString &) override { return true; }
    void inform(const QString &) override {}
    void closeQuestion() override {}
};

} // namespace

// Files entering the list: which are taken, which skipped, where they go.
class TestUploadIntake : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void videoExtensions_data();
    void videoExtensions();
    void dialogFilterListsEveryExtension();
    void twoHundredFiveFilesGiveTwoHundredRows();
    void duplicatesAndEmptyFiles();
    void restoredTasksKeepTheirOrder();
    void windowClosedWhileFilesAreHashed();

private:
    void addAndWait(const QStringList &paths, const QString &cataId = QStringLiteral("12"));

    QTemporaryDir dir;
    FakeWorkerFactory factory;
    SilentPrompter prompter;
    UploadScheduler *scheduler = nullptr;
    UploadIntake *intake = nullptr;
};

void TestUploadIntake::initTestCase()
{
    // Set once for the whole run, before init builds the first scheduler.
    qputenv("TAVIX_SERVICE_URL", "http://127.0.0.1:9");
}

void TestUploadIntake::init()
{
    // With these settings the vid of every task added here starts with 40001.
    scheduler = new UploadScheduler({"40001", "40001", "key", Transport::Block, false}, factory, prompter);
    intake = new UploadIntake(*scheduler);
}

void TestUploadIntake::cleanup()
{
    // The intake goes first because it was built on a reference to the scheduler.
    delete intake;
    delete scheduler;
}

void TestUploadIntake::addAndWait(const QStringList &paths, const QString &cataId)
{
    QSignalSpy added(intake, &UploadIntake::filesAdded);
    intake->addFiles(paths, cataId, QStringLiteral("第一章"));
    // Busy right after the call: the files are processed later, and filesAdded marks the end.
    QVERIFY(intake->isBusy());
    QVERIFY(added.wait(60000));
    QVERIFY(!intake->isBusy());
}

void TestUploadIntake::videoExtensions_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("mp4") << "a.mp4" << true;
    QTest::newRow("capitals") << "a.MP4" << true;
    QTest::newRow("webm") << "clip.final.webm" << true;
    // A suffix must match a whole extension: a leading piece such as v or mp, or the tail 4v, is
    // rejected.
    QTest::newRow("part of an extension") << "a.v" << false;
    QTest::newRow("another part") << "a.mp" << false;
    QTest::newRow("4v") << "a.4v" << false;
    QTest::newRow("text") << "a.txt" << false;
    QTest::newRow("no suffix") << "mp4" << false;
}

void TestUploadIntake::videoExtensions()
{
    QFETCH(QString, name);
    QFETCH(bool, accepted);
    const QString path = writeFile(dir, name, "x");
    QCOMPARE(VideoFiles::hasVideoExtension(path), accepted);
    // A missing file is dropped by acceptedFiles even with a valid extension, so the result is at
    // most the one real file.
    const QStringList files{path, dir.filePath(QStringLiteral("missing.mp4"))};
    QCOMPARE(VideoFiles::acceptedFiles(files), accepted ? QStringList{path} : QStringList());
}

void TestUploadIntake::dialogFilterListsEveryExtension()
{
    const QString filter = VideoFiles::dialogFilter();
    QVERIFY(filter.startsWith(QStringLiteral("视频文件 (*.avi *.f4v *.mpg *.mp4 ")));
    QVERIFY(filter.endsWith(QStringLiteral(" *.m4v *.webm)")));
    // The extensions sit space-separated inside one filter, with no semicolon between filters.
    QVERIFY(!filter.contains(QLatin1Char(';')));
}

void TestUploadIntake::twoHundredFiveFilesGiveTwoHundredRows()
{
    QStringList paths;
    for (int i = 0; i < 205; ++i)
        paths << writeFile(dir, QStringLiteral("clip%1.mp4").arg(i), QByteArray::number(i));
    addAndWait(paths);
    // Of 205 files, 200 become rows and the last 5 wait in the queue in the order given; two rows
    // are started at once.
    QCOMPARE(scheduler->rows().size(), 200);
    QCOMPARE(scheduler->queuedCount(), 5);
    QCOMPARE(scheduler->tasks().constLast()->fileName, QStringLiteral("clip204.mp4"));
    QCOMPARE(scheduler->currentLinks(), 2);
    QVERIFY(scheduler->uploadingMode());
    const UploadInfo &first = scheduler->rows().constFirst()->task();
    QCOMPARE(first.cataid, QStringLiteral("12"));
    QCOMPARE(first.cataStr, QStringLiteral("第一章"));
    // The title is the file name without its suffix.
    QCOMPARE(first.title, QStringLiteral("clip0"));
    QVERIFY(first.vid.startsWith(QStringLiteral("40001")));
}

void TestUploadIntake::duplicatesAndEmptyFiles()
{
    const QString clip = writeFile(dir, QStringLiteral("clip.mp4"), "content");
    QTemporaryDir emptyDir;
    const QString empty = writeFile(emptyDir, QStringLiteral("empty.mp4"), QByteArray());

    // The empty file is skipped, but its folder still becomes the last upload directory.
    addAndWait({empty});
    QCOMPARE(scheduler->tasks().size(), 0);
    QCOMPARE(intake->lastUploadDir(), emptyDir.path() + QLatin1Char('/'));
    // Even with nothing added, a free slot puts the list into uploading mode.
    QVERIFY(scheduler->uploadingMode());

    // The same path twice in one call gives one task and adding it again gives none, while
    // category 13 gives a second task: duplicates are judged per path and category.
    addAndWait({clip, clip});
    QCOMPARE(scheduler->tasks().size(), 1);
    addAndWait({clip});
    QCOMPARE(scheduler->tasks().size(), 1);
    addAndWait({clip}, QStringLiteral("13"));
    QCOMPARE(scheduler->tasks().size(), 2);
    QCOMPARE(intake->lastUploadDir(), dir.path() + QLatin1Char('/'));
}

void TestUploadIntake::restoredTasksKeepTheirOrder()
{
    scheduler->setAutoStart(false);
    std::vector<std::unique_ptr<UploadInfo>> tasks;
    for (int i = 0; i < 203; ++i) {
        auto task = std::make_unique<UploadInfo>();
        task->uploadType = 1;
        task->vid = QStringLiteral("vid%1").arg(i % 202);   // the last one repeats the first
        tasks.push_back(std::move(task));
    }
    QSignalSpy restored(intake, &UploadIntake::restored);
    intake->addRestored(std::move(tasks));
    QVERIFY(restored.wait(60000));
    // 203 tasks with one repeated vid leave 202: 200 rows, 2 queued, vid201 last. With auto-start
    // off nothing runs.
    QCOMPARE(scheduler->rows().size(), 200);
    QCOMPARE(scheduler->queuedCount(), 2);
    QCOMPARE(scheduler->tasks().constLast()->vid, QStringLiteral("vid201"));
    QCOMPARE(scheduler->currentLinks(), 0);
    QVERIFY(scheduler->allStartStatus());
}

// The hashing thread is stopped and waited for; nothing it prepared is left behind.
void TestUploadIntake::windowClosedWhileFilesAreHashed()
{
    QStringList paths;
    for (int i = 0; i < 50; ++i)
        paths << writeFile(dir, QStringLiteral("late%1.mp4").arg(i), QByteArray(100000, char(i)));
    intake->addFiles(paths, QStringLiteral("12"), QStringLiteral("第一章"));
    // One turn of the event loop lets the work begin, so the intake is deleted mid-way.
    QCoreApplication::processEvents();
    delete intake;
    intake = nullptr;
    // Whatever was added before the stop may stay, but never more than the files given.
    QVERIFY(scheduler->tasks().size() <= 50);
}

QTEST_GUILESS_MAIN(TestUploadIntake)
#include "tst_uploadintake.moc"
