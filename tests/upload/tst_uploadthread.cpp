#include "api/Curl.h"
#include "support/LocalService.h"
#include "support/TestFiles.h"
#include "upload/UploadInfoStore.h"
#include "upload/transport/UploadThread.h"

#include <QCryptographicHash>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>
#include <functional>
#include <mutex>

namespace {

constexpr qint64 block = UploadThread::BLOCK_SIZE;
using Results = QList<QPair<bool, int>>;
const Results succeeded{{true, 200}};
const Results failed{{false, 200}};

QList<int> range(int from, int to)
{
    QList<int> list;
    for (int i = from; i < to; ++i)
        list << i;
    return list;
}

} // namespace

// One account on a private service, files in a temporary directory, and one worker run at a time.
class Harness {
public:
    Harness()
    {
        service.putAccount({{"email", "up@tavix.local"}, {"password", "p"}, {"userId", "40001"},
                            {"uploadType", "1"}, {"secretKey", "secret-40001"}});
    }

    std::unique_ptr<UploadInfo> newTask(const QString &path)
    {
        auto task = std::make_unique<UploadInfo>();
        describeNewTask(*task, path, QStringLiteral("12"), QStringLiteral("第一章"), account);
        return task;
    }

    // Builds the init URL as the scheduler does before every start and runs one worker to its end.
    Results run(UploadInfo &task, const std::function<void(UploadThread &)> &whileRunning = {})
    {
        const BlockResume state = task.blockResume();
        task.initUrl = buildInitUrl(account, task.path, task.cataid, task.vid, state.fileid, state.dateStr);
        UploadThread worker(&task);
        // The slot runs on the worker's thread. The lock hands the results over in a way
        // ThreadSanitizer sees; QThread::wait() synchronises inside Qt, which it cannot see.
        std::mutex resultsMutex;
        Results results;
        QObject::connect(&worker, &UploadThread::Result, [&](bool ok, int code) {
            const std::lock_guard<std::mutex> lock(resultsMutex);
            results.append({ok, code});
            resultCount.fetchAndAddOrdered(1);
        });
        // Runs on the worker thread; `progress` is read only after the worker has ended.
        QObject::connect(&worker, &UploadThread::Progress, [this](qint64 done, qint64 total) {
            progress.append({done, total});
            progressCount.fetchAndAddOrdered(1);
        });
        resultCount.storeRelaxed(0);
        progressCount.storeRelaxed(0);
        progress.clear();
        worker.start();
        if (whileRunning)
            whileRunning(worker);
        worker.wait();
        const std::lock_guard<std::mutex> lock(resultsMutex);
        return results;
    }

    QString storedSha256(const QString &vid) const
    {
        const QJsonObject answer = QJsonDocument::fromJson(service.get("/__test/video?vid=" + vid)).object();
        return answer.value("data").toObject().value("sha256").toString();
    }

    QList<int> blocksReceived(const QString &vid) const
    {
        QList<int> list;
        const QJsonObject answer = QJsonDocument::fromJson(service.get("/__test/blocks?vid=" + vid)).object();
        for (const QJsonValue &index : answer.value("data").toArray())
            list << index.toInt();
        return list;
    }

    LocalService service;
    QTemporaryDir dir;
    const UploadAccount account{"40001", "40001", "secret-40001", Transport::Block, false};
    QAtomicInt resultCount;
    QAtomicInt progressCount;
    QList<QPair<qint64, qint64>> progress;
};

class TestUploadThread : public QObject {
    Q_OBJECT

private slots:
    void uploadsWholeFile_data();
    void uploadsWholeFile();
    void everyRequestEndsWithItsWholeBodyReported();
    void blockRequestsShareOneConnectionWithoutExpect();
    void heldVideoIsNotSentAgain();
    void failedBlockResumesAfterRestart();
    void confirmedBlocksGoStraightToMkfile();
    void mkfileWhoseAnswerWasLostIsDone();
    void fileGrownByWholeBlocksStartsFresh();
    void mkfileOutcomes_data();
    void mkfileOutcomes();
    void alreadyExistingCountsAsSuccess_data();
    void alreadyExistingCountsAsSuccess();
    void stopDuringBlock_data();
    void stopDuringBlock();
    void pauseThenResume_data();
    void pauseThenResume();
    void stalledRequestEnds_data();
    void stalledRequestEnds();
    void pauseLongerThanTheStallLimit();
    void unreadableFileFailsWithoutRequests();
    void saveWhileWorkerRuns();
};

void TestUploadThread::uploadsWholeFile_data()
{
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<qint64>("size");
    QTest::addColumn<QList<int>>("blocks");
    QTest::newRow("1 byte") << "clip.mp4" << qint64(1) << QList<int>{0};
    QTest::newRow("exactly one block") << "clip.mp4" << block << QList<int>{0};
    QTest::newRow("one byte more: second block of 1 byte") << "clip.mp4" << block + 1 << QList<int>{0, 1};
    QTest::newRow("name with escaped characters") << QStringLiteral("课堂 实录+1&2=3#4%5?.mp4") << qint64(9)
                                                   << QList<int>{0};
}

void TestUploadThread::uploadsWholeFile()
{
    QFETCH(QString, fileName);
    QFETCH(qint64, size);
    QFETCH(QList<int>, blocks);
    Harness h;
    const auto task = h.newTask(writeVaryingFile(h.dir, fileName, size));
    QCOMPARE(h.run(*task), succeeded);
    QCOMPARE(h.blocksReceived(task->vid), blocks);
    QCOMPARE(h.storedSha256(task->vid), sha256Of(task->path));
    QCOMPARE(task->blockResume().totalBlockNum, blocks.size());
    QVERIFY(task->everUploaded());
}

// Progress is thinned out in time; the count the row ends up with must still be the whole body.
void TestUploadThread::everyRequestEndsWithItsWholeBodyReported()
{
    Harness h;
    const auto task = h.newTask(writeVaryingFile(h.dir, QStringLiteral("clip.mp4"), 2 * block + 5));
    QCOMPARE(h.run(*task), succeeded);
    QList<qint64> finished;
    for (const auto &[done, total] : h.progress) {
        QVERIFY(done <= total);
        if (done == total && total > 0)
            finished << total;
    }
    // Three mkblk bodies, then the mkfile body with its three contexts.
    QCOMPARE(finished.size(), 4);
    QCOMPARE(finished.mid(0, 3), (QList<qint64>{block, block, 5}));
    QCOMPARE(h.progress.last().first, finished.last());
}

// A whole block (libcurl would announce it with "Expect: 100-continue") and mkfile: one connection
// kept alive, no round trip spent waiting for "100 Continue".
void TestUploadThread::blockRequestsShareOneConnectionWithoutExpect()
{
    Harness h;
    const auto task = h.newTask(writeVaryingFile(h.dir, QStringLiteral("clip.mp4"), block));
    QCOMPARE(h.run(*task), succeeded);
    const QJsonArray requests =
        QJsonDocument::fromJson(h.service.get(QStringLiteral("/__test/blockRequests"))).object().value("data").toArray();
    QCOMPARE(requests.size(), 2);
    QSet<int> ports;
    for (const QJsonValue &request : requests) {
        QCOMPARE(request["expect"].toBool(), false);
        ports << request["port"].toInt();
    }
    QCOMPARE(ports.size(), 1);
}

void TestUploadThread::heldVideoIsNotSentAgain()
{
    Harness h;
    const QString path = writeVaryingFile(h.dir, "clip.mp4", 10);
    QCOMPARE(h.run(*h.newTask(path)), succeeded);
    h.service.setFault("mkblk", "status500", -1);
    QCOMPARE(h.run(*h.newTask(path)), (Results{{true, 4}}));
}

// Block 6 of 10 fails four times: the task stops at block 6, survives a save and a load, and the
// next run sends block 6 first.
void TestUploadThread::failedBlockResumesAfterRestart()
{
    Harness h;
    const qint64 size = 10 * block;
    const auto task = h.newTask(writeVaryingFile(h.dir, "lecture.mp4", size));
    h.service.setFault("mkblk/6", "status500", 4);
    QCOMPARE(h.run(*task), failed);
    const BlockResume state = task->blockResume();
    QCOMPARE(state.blockIndex, 6);
    QCOMPARE(state.leftBlockNum, 4);
    QCOMPARE(state.currentBlockSize, int(block));
    QCOMPARE(state.LeftSize, size - 6 * block);
    QCOMPARE(state.ctxStr.count(','), 6);
    QVERIFY(state.ctxStr.endsWith(','));
    QCOMPARE(h.blocksReceived(task->vid), range(0, 6));

    const QString file = h.dir.filePath("uploadInfo.json");
    QVERIFY(UploadInfoStore::save(file, {task.get()}, Transport::Block));
    LoadedUploads loaded = UploadInfoStore::load(file, Transport::Block);
    QCOMPARE(int(loaded.tasks.size()), 1);
    UploadInfo &restored = *loaded.tasks[0];
    QCOMPARE(restored.blockResume().ctxStr, state.ctxStr);
    QCOMPARE(h.run(restored), succeeded);
    QVERIFY(restored.initUrl.contains("&fileid=" + state.fileid + "&"));
    QCOMPARE(h.blocksReceived(task->vid), range(0, 10));
    QCOMPARE(h.storedSha256(task->vid), sha256Of(task->path));
}

// An entry saved before the size and time keys existed loads with the file's size of today. A
// file that grew by one whole block keeps every other resume field consistent; only the offset
// of the next block tells that its bytes are no longer those of that block.
void TestUploadThread::fileGrownByWholeBlocksStartsFresh()
{
    Harness h;
    const QString path = writeVaryingFile(h.dir, "lecture.mp4", 3 * block);
    const auto task = h.newTask(path);
    h.service.setFault("mkblk/2", "status500", 4);
    QCOMPARE(h.run(*task), failed);
    QCOMPARE(task->blockResume().blockIndex, 2);

    QFile file(path);
    QVERIFY(file.open(QIODevice::Append));
    QByteArray more(int(block), '\0');
    for (int i = 0; i < more.size(); ++i)
        more[i] = char(i * 7 + 3);
    QCOMPARE(file.write(more), qint64(block));
    file.close();
    task->fileSize = 4 * block;
    // The service ties a fileid to one size; a new one keeps the run on the offset check alone.
    BlockResume state = task->blockResume();
    state.fileid.clear();
    state.dateStr.clear();
    task->setBlockResume(state);

    QCOMPARE(h.run(*task), succeeded);
    QCOMPARE(h.storedSha256(task->vid), sha256Of(path));
}

void TestUploadThread::confirmedBlocksGoStraightToMkfile()
{
    Harness h;
    const auto task = h.newTask(writeVaryingFile(h.dir, "clip.mp4", block + 1));
    h.service.setFault("mkfile", "stall", 1, 30);
    QCOMPARE(h.run(*task,
                   [&](UploadThread &worker) {
                       QTRY_VERIFY_WITH_TIMEOUT(!task->blockResume().ctxStr.isEmpty() && task->blockResume().leftBlockNum == 0,
                                                60000);
                       worker.requestStop();
                   }),
             failed);
    QCOMPARE(task->blockResume().LeftSize, qint64(0));
    QCOMPARE(task->blockResume().ctxStr.count(','), 1);

    h.service.setFault("mkblk", "status500", -1);
    QCOMPARE(h.run(*task), succeeded);
    QCOMPARE(h.blocksReceived(task->vid), (QList<int>{0, 1}));
    QCOMPARE(h.storedSha256(task->vid), sha256Of(task->path));
}

// Paused or closed while the service assembles the file, the client never hears the answer; the
// mkfile it sends after a restart is told the file exists, which is done, not a new upload.
void TestUploadThread::mkfileWhoseAnswerWasLostIsDone()
{
    Harness h;
    const auto task = h.newTask(writeVaryingFile(h.dir, "clip.mp4", block + 1));
    h.service.setFault("mkfile", "stall", 1, 2);
    QCOMPARE(h.run(*task,
                   [&](UploadThread &worker) {
                       QTRY_VERIFY_WITH_TIMEOUT(!h.service.faultArmed("mkfile"), 60000);
                       worker.requestStop();
                   }),
             failed);
    // The service goes on after its stall and assembles the file for nobody.
    QTRY_COMPARE_WITH_TIMEOUT(h.storedSha256(task->vid), sha256Of(task->path), 60000);

    QCOMPARE(h.run(*task), succeeded);
    QCOMPARE(h.blocksReceived(task->vid), (QList<int>{0, 1}));
    QCOMPARE(h.storedSha256(task->vid), sha256Of(task->path));
}

void TestUploadThread::mkfileOutcomes_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("count");
    QTest::addColumn<bool>("reset");
    QTest::newRow("fails four times: reset") << "status500" << 4 << true;
    QTest::newRow("data 0: reset") << "dataZero" << 1 << true;
    QTest::newRow("fails three times: the fourth send makes it") << "status500" << 3 << false;
    QTest::newRow("no hash counts as a failure and is sent again") << "noHash" << 1 << false;
}

void TestUploadThread::mkfileOutcomes()
{
    QFETCH(QString, kind);
    QFETCH(int, count);
    QFETCH(bool, reset);
    Harness h;
    const qint64 size = 2 * block + 5;
    const auto task = h.newTask(writeVaryingFile(h.dir, "clip.mp4", size));
    const BlockResume before = task->blockResume();
    h.service.setFault("mkfile", kind, count);
    QCOMPARE(h.run(*task), reset ? failed : succeeded);
    if (reset) {
        const BlockResume after = task->blockResume();
        QCOMPARE(after.ctxStr, QString());
        QCOMPARE(after.LeftSize, size);
        QCOMPARE(after.fileid, QString());
        QCOMPARE(after.dateStr, QString());
        QCOMPARE(after.uuid.size(), 40);
        QVERIFY(after.uuid != before.uuid);
        QCOMPARE(h.run(*task), succeeded);
    }
    QCOMPARE(h.storedSha256(task->vid), sha256Of(task->path));
}

void TestUploadThread::alreadyExistingCountsAsSuccess_data()
{
    QTest::addColumn<QString>("endpoint");
    QTest::newRow("block") << "mkblk";
    QTest::newRow("file") << "mkfile";
}

void TestUploadThread::alreadyExistingCountsAsSuccess()
{
    QFETCH(QString, endpoint);
    Harness h;
    const auto task = h.newTask(writeVaryingFile(h.dir, "clip.mp4", 100));
    h.service.setFault(endpoint, "exists");
    QCOMPARE(h.run(*task), succeeded);
}

void TestUploadThread::stopDuringBlock_data()
{
    QTest::addColumn<bool>("quitting");
    QTest::newRow("stop requested") << false;
    // The stalled endpoint sends nothing for the write callback to refuse.
    QTest::newRow("program quitting") << true;
}

void TestUploadThread::stopDuringBlock()
{
    QFETCH(bool, quitting);
    Harness h;
    const auto task = h.newTask(writeVaryingFile(h.dir, "clip.mp4", 3 * block));
    h.service.setFault("mkblk/1", "stall", 1, 600);
    QCOMPARE(h.run(*task,
                   [&](UploadThread &worker) {
                       QTRY_VERIFY_WITH_TIMEOUT(task->blockResume().blockIndex == 1, 60000);
                       // The stall is armed for one request: gone once the block has reached the service.
                       QTRY_VERIFY_WITH_TIMEOUT(!h.service.faultArmed("mkblk/1"), 60000);
                       if (!quitting) {
                           worker.requestStop();
                           return;
                       }
                       quittingFlag().store(true);
                       const bool ended = QTest::qWaitFor([&worker] { return worker.isFinished(); }, 60000);
                       worker.requestStop();
                       QVERIFY(ended);
                   }),
             failed);
    quittingFlag().store(false); // one-way in the program; the tests of this process share it
    // The stalled block was not sent again: one more send would have been accepted.
    if (!quitting)
        QCOMPARE(h.blocksReceived(task->vid), QList<int>{0});
    QCOMPARE(task->blockResume().blockIndex, 1);
    QCOMPARE(task->blockResume().LeftSize, 2 * block);
}

void TestUploadThread::pauseThenResume_data()
{
    QTest::addColumn<bool>("stop");
    QTest::newRow("resumed") << false;
    // The exit pauses the workers to save, then stops them and waits: the wait must end.
    QTest::newRow("stopped while paused") << true;
}

void TestUploadThread::pauseThenResume()
{
    QFETCH(bool, stop);
    Harness h;
    const auto task = h.newTask(writeVaryingFile(h.dir, "clip.mp4", block + 7));
    QCOMPARE(h.run(*task,
                   [&](UploadThread &worker) {
                       worker.pauseRequested = true;
                       QTRY_VERIFY_WITH_TIMEOUT(h.progressCount.loadAcquire() > 3, 60000);
                       QCOMPARE(h.resultCount.loadAcquire(), 0);
                       QCOMPARE(h.blocksReceived(task->vid), QList<int>());
                       if (stop)
                           worker.requestStop();
                       else
                           worker.pauseRequested = false;
                   }),
             stop ? failed : succeeded);
    if (stop)
        QCOMPARE(h.blocksReceived(task->vid), QList<int>());
    else
        QCOMPARE(h.storedSha256(task->vid), sha256Of(task->path));
}

namespace {

// The stall limit of a test: long enough for a loaded machine's ordinary answers, short for a test.
class ShortStallLimit {
public:
    ShortStallLimit() : saved(stalledTransferSeconds().exchange(3)) {}
    ~ShortStallLimit() { stalledTransferSeconds().store(saved); }

private:
    long saved;
};

} // namespace

void TestUploadThread::stalledRequestEnds_data()
{
    QTest::addColumn<QString>("endpoint");
    QTest::addColumn<Results>("results");
    // A check or insert that never answers is given up; the upload goes on without it.
    QTest::newRow("check") << "check" << succeeded;
    QTest::newRow("insert") << "insert" << succeeded;
    // Without an init answer there is nothing to send with: the run fails and the list retries.
    QTest::newRow("init") << "init" << Results{{false, 0}};
    // A block or mkfile request is sent again.
    QTest::newRow("mkblk") << "mkblk/1" << succeeded;
    QTest::newRow("mkfile") << "mkfile" << succeeded;
}

// A service that takes a request and never answers must not hold the upload for good.
void TestUploadThread::stalledRequestEnds()
{
    QFETCH(QString, endpoint);
    QFETCH(Results, results);
    const ShortStallLimit limit;
    Harness h;
    const auto task = h.newTask(writeVaryingFile(h.dir, "clip.mp4", 2 * block + 3));
    h.service.setFault(endpoint, "stall", 1, 600);
    QCOMPARE(h.run(*task,
                   [&](UploadThread &worker) {
                       const bool ended = QTest::qWaitFor([&] { return h.resultCount.loadAcquire() > 0; }, 120000);
                       // Without the limit only a stop ends the run.
                       worker.requestStop();
                       QVERIFY(ended);
                   }),
             results);
    if (!results.constFirst().first)
        QCOMPARE(h.run(*task), succeeded);
    QCOMPARE(h.storedSha256(task->vid), sha256Of(task->path));
}

// A paused block moves nothing for longer than the stall limit; it is held, not given up.
void TestUploadThread::pauseLongerThanTheStallLimit()
{
    const ShortStallLimit limit;
    Harness h;
    const auto task = h.newTask(writeVaryingFile(h.dir, "clip.mp4", block + 7));
    QCOMPARE(h.run(*task,
                   [&](UploadThread &worker) {
                       worker.pauseRequested = true;
                       // Progress is reported about once a second while the transfer is held.
                       QTRY_VERIFY_WITH_TIMEOUT(h.progressCount.loadAcquire() > 8, 120000);
                       QCOMPARE(h.resultCount.loadAcquire(), 0);
                       worker.pauseRequested = false;
                   }),
             succeeded);
    QCOMPARE(h.blocksReceived(task->vid), (QList<int>{0, 1}));
    QCOMPARE(h.storedSha256(task->vid), sha256Of(task->path));
}

void TestUploadThread::unreadableFileFailsWithoutRequests()
{
    Harness h;
    const auto task = h.newTask(writeVaryingFile(h.dir, "clip.mp4", 10));
    QVERIFY(QFile::remove(task->path));
    QTest::ignoreMessage(QtWarningMsg, "打开文件错误--UploadThread::run()");
    QCOMPARE(h.run(*task), (Results{{false, 2}}));
    QVERIFY(!task->everUploaded());
}

// Saves taken at any moment of a run load back as states the worker can resume from.
void TestUploadThread::saveWhileWorkerRuns()
{
    Harness h;
    const qint64 size = 6 * block + 3;
    const auto task = h.newTask(writeVaryingFile(h.dir, "clip.mp4", size));
    const QString file = h.dir.filePath("uploadInfo.json");
    int saves = 0;
    const auto saveAndCheck = [&] {
        QVERIFY(UploadInfoStore::save(file, {task.get()}, Transport::Block));
        ++saves;
        const LoadedUploads loaded = UploadInfoStore::load(file, Transport::Block);
        const BlockResume state = loaded.tasks.at(0)->blockResume();
        if (state.ctxStr.isEmpty() || state.leftBlockNum == 0)
            return;
        QCOMPARE(state.ctxStr.count(','), state.blockIndex);
        QCOMPARE(state.LeftSize, size - state.blockIndex * block);
        QCOMPARE(state.leftBlockNum, 7 - state.blockIndex);
    };
    QCOMPARE(h.run(*task,
                   [&](UploadThread &worker) {
                       while (!worker.isFinished() && !QTest::currentTestFailed())
                           saveAndCheck();
                   }),
             succeeded);
    QVERIFY(saves > 0);
    saveAndCheck();
    const BlockResume final = UploadInfoStore::load(file, Transport::Block).tasks.at(0)->blockResume();
    QCOMPARE(final.leftBlockNum, 0);
    QCOMPARE(final.ctxStr.count(','), 6);
    QCOMPARE(h.storedSha256(task->vid), sha256Of(task->path));
}

QTEST_GUILESS_MAIN(TestUploadThread)
#include "tst_uploadthread.moc"
