/*
 * Tests one UploadRow and the RowText formatters. restoredTask builds a task whose block and OSS
 * resume records agree, and FakeWorkerFactory lets a test emit Progress or finish from a row's
 * worker by hand. settle lets the row take in those reports, and timeoutSlot is called directly as
 * the row's once-a-second update that turns them into speed and remaining time. Two small QThread
 * classes check that ThreadWorker stops its thread and passes a pause request only to an atomic
 * flag.
 */
#include "FakeWorker.h"
#include "upload/RowText.h"
#include "upload/UploadInfo.h"
#include "upload/UploadPrompter.h"
#include "upload/UploadRow.h"
#include "upload/UploadScheduler.h"

#include <QSignalSpy>
#include <QtTest>

namespace {

constexpr qint64 MiB = 1048576;

class SilentPrompter : public UploadPrompter {
public:
    bool ask(const QString &) override { return true; }
    void inform(const QString &) override {}
    void closeQuestion() override {}
};

// Fills both resume records, so either upload type reads the same progress: the block record keeps
// bytes left, the OSS one bytes done. 100 MiB with 75 MiB uploaded gives LeftSize 25 MiB and
// alreadyUploadSize 75 MiB.
std::unique_ptr<UploadInfo> restoredTask(int uploadType, qint64 fileSize, qint64 uploaded)
{
    auto task = std::make_unique<UploadInfo>();
    task->uploadType = uploadType;
    task->fileName = QStringLiteral("lecture.mp4");
    task->vid = QStringLiteral("vid");
    task->fileSize = fileSize;
    BlockResume block;
    block.LeftSize = fileSize - uploaded;
    task->setBlockResume(block);
    OssResume oss;
    oss.alreadyUploadSize = uploaded;
    task->setOssResume(oss);
    return task;
}

// What a worker records once the service has confirmed `uploaded` bytes of the task, in both forms.
void confirmUploaded(UploadInfo &task, qint64 uploaded)
{
    BlockResume block = task.blockResume();
    block.LeftSize = task.fileSize - uploaded;
    task.setBlockResume(block);
    OssResume oss = task.ossResume();
    oss.alreadyUploadSize = uploaded;
    task.setOssResume(oss);
}

} // namespace

// Workers of the two shapes the factory wraps: with a pause request (block) and without (OSS).
class PausableThread : public QThread {
    Q_OBJECT
public:
    // The task is ignored; only the stop and pause flags steer run.
    explicit PausableThread(UploadInfo *) {}
    void requestStop() { stopRequested.store(true); }
    std::atomic<bool> stopRequested{false};
    std::atomic<bool> pauseRequested{false};
signals:
    void Result(bool ok, int code);
    void Progress(qint64 done, qint64 total);
protected:
    void run() override
    {
        while (!stopRequested.load())
            msleep(1);
        // Qualified, so a StopOnlyThread, whose own pauseRequested hides this one, still reads the
        // atomic base flag.
        if (PausableThread::pauseRequested.load())
            pausedRuns.fetch_add(1);
        // Once stopped, every run ends as a failure with code 6.
        emit Result(false, 6);
    }

public:
    // Shared by all instances: counts runs that ended with the atomic pause flag set.
    static inline std::atomic<int> pausedRuns{0};
};

class StopOnlyThread : public PausableThread {
    Q_OBJECT
public:
    using PausableThread::PausableThread;
    bool pauseRequested = false;   // not atomic: not a pause request the wrapper may use
};

// What one row shows: sizes, saved progress, the one-second speed and remaining time, the status line.
class TestUploadRow : public QObject {
    Q_OBJECT

private slots:
    void sizeText_data();
    void sizeText();
    void restoredTaskShowsItsProgress_data();
    void restoredTaskShowsItsProgress();
    void damagedSavedCountStaysWithinTheFile_data();
    void damagedSavedCountStaysWithinTheFile();
    void speedOverRequestBoundaries_data();
    void lastReportOfARequestCountsOnce_data();
    void lastReportOfARequestCountsOnce();
    void requestsReportedOnlyWhole_data();
    void requestsReportedOnlyWhole();
    void speedOverRequestBoundaries();
    void remainingTime_data();
    void remainingTime();
    void statusLineWords_data();
    void statusLineWords();
    void instantUploadLeavesAfterTwoSeconds();
    void threadWorkerStopsAndPauses();
};

void TestUploadRow::sizeText_data()
{
    QTest::addColumn<qint64>("bytes");
    QTest::addColumn<QString>("text");
    QTest::newRow("512") << qint64(512) << "512B";
    QTest::newRow("1023") << qint64(1023) << "1023B";
    // Units step by 1024 and carry two decimals; bytes below 1024 have none.
    QTest::newRow("1024") << qint64(1024) << "1.00K";
    QTest::newRow("1.5 MiB") << qint64(1572864) << "1.50M";
    // 1073741823 bytes is just under 1024 MiB: it stays in M and rounds to 1024.00M.
    QTest::newRow("one below 1 GiB") << qint64(1073741823) << "1024.00M";
    QTest::newRow("5 GiB") << 5 * 1024 * MiB << "5.00G";
}

void TestUploadRow::sizeText()
{
    QFETCH(qint64, bytes);
    QFETCH(QString, text);
    QCOMPARE(RowText::sizeText(bytes), text);
}

void TestUploadRow::restoredTaskShowsItsProgress_data()
{
    QTest::addColumn<int>("uploadType");
    QTest::addColumn<qint64>("fileSize");
    QTest::addColumn<qint64>("uploaded");
    QTest::addColumn<QString>("status");
    // A block task stores bytes left: 25 of 100 MiB left shows 75%.
    QTest::newRow("block, 25 of 100 MiB left") << 1 << 100 * MiB << 75 * MiB << QStringLiteral("等待中75%");
    QTest::newRow("oss") << 0 << 100 * MiB << 33 * MiB << QStringLiteral("等待中33%");
    QTest::newRow("new task") << 1 << qint64(10) << qint64(0) << QStringLiteral("等待中0%");
}

void TestUploadRow::restoredTaskShowsItsProgress()
{
    QFETCH(int, uploadType);
    QFETCH(qint64, fileSize);
    QFETCH(qint64, uploaded);
    QFETCH(QString, status);
    FakeWorkerFactory factory;
    UploadRow row(restoredTask(uploadType, fileSize, uploaded), factory);
    QCOMPARE(row.statusLabel(), status);
    QCOMPARE(row.speedLabel(), QStringLiteral("--"));
    QCOMPARE(row.timeLabel(), QStringLiteral("--"));
    // A restored row waits, with no speed or time, until started.
    QCOMPARE(row.buttonText(), QStringLiteral("开始"));
    QCOMPARE(row.task().sizeText, RowText::sizeText(fileSize));
}

void TestUploadRow::damagedSavedCountStaysWithinTheFile_data()
{
    QTest::addColumn<int>("uploadType");
    QTest::addColumn<qint64>("savedCount");   // LeftSize of a block task, alreadyUploadSize of an OSS one
    QTest::addColumn<QString>("restored");
    QTest::addColumn<QString>("running");
    QTest::addColumn<QString>("time");
    // A damaged uploadInfo.json saturates its numbers at the ends of the 64-bit range.
    const qint64 lowest = std::numeric_limits<qint64>::min();
    const qint64 highest = std::numeric_limits<qint64>::max();
    // Block: a negative left clamps to nothing left (100%), a huge one to the whole file (0%).
    // Running with 1 MiB in one tick, that gives 1% and 99 MiB left at 1024 KB/s, 99 s or
    // 00:01:39.
    QTest::newRow("block, left below the range") << 1 << lowest << "等待中100%" << "上传中0%" << "00:00:00";
    QTest::newRow("block, left above the range") << 1 << highest << "等待中0%" << "上传中1%" << "00:01:39";
    // OSS counts the other way: a negative upload count reads as 0%, a huge one as 100% with no
    // time left.
    QTest::newRow("oss, uploaded below the range") << 0 << lowest << "等待中0%" << "上传中1%" << "00:01:39";
    QTest::newRow("oss, uploaded above the range") << 0 << highest << "等待中100%" << "上传中100%" << "00:00:00";
}

// The row's percent and remaining time stay within the file, however damaged the saved count is.
void TestUploadRow::damagedSavedCountStaysWithinTheFile()
{
    QFETCH(int, uploadType);
    QFETCH(qint64, savedCount);
    QFETCH(QString, restored);
    QFETCH(QString, running);
    QFETCH(QString, time);
    auto task = restoredTask(uploadType, 100 * MiB, 0);
    BlockResume block;
    block.LeftSize = savedCount;
    task->setBlockResume(block);
    OssResume oss;
    oss.alreadyUploadSize = savedCount;
    task->setOssResume(oss);
    FakeWorkerFactory factory;
    UploadRow row(std::move(task), factory);
    QCOMPARE(row.statusLabel(), restored);

    row.createWorker();
    row.startUpload();
    // 1 MiB of a 4 MiB request within one tick is 1024 KB/s.
    emit factory.workerOf(&row)->Progress(MiB, 4 * MiB);
    settle();
    row.timeoutSlot();
    QCOMPARE(row.statusLabel(), running);
    QCOMPARE(row.speedLabel(), QStringLiteral("1024KB/s"));
    QCOMPARE(row.timeLabel(), time);
}

void TestUploadRow::speedOverRequestBoundaries_data()
{
    QTest::addColumn<int>("uploadType");
    QTest::addColumn<qint64>("request");
    QTest::addColumn<QList<qint64>>("progress");   // one value per second
    QTest::addColumn<QStringList>("speeds");
    // 1 MiB, 3.5 MiB, then the next block restarts the counter at 0.5 MiB.
    QTest::newRow("4 MiB blocks") << 1 << 4 * MiB << QList<qint64>{MiB, 7 * MiB / 2, MiB / 2}
                                  << QStringList{"1024KB/s", "2560KB/s", "1024KB/s"};
    // An OSS part of 8 MiB ends at 8 MiB, not 4.
    QTest::newRow("8 MiB parts") << 0 << 8 * MiB << QList<qint64>{4 * MiB, 15 * MiB / 2, MiB / 2}
                                 << QStringList{"4096KB/s", "3584KB/s", "1024KB/s"};
}

void TestUploadRow::speedOverRequestBoundaries()
{
    QFETCH(int, uploadType);
    QFETCH(qint64, request);
    QFETCH(QList<qint64>, progress);
    QFETCH(QStringList, speeds);
    FakeWorkerFactory factory;
    UploadRow row(restoredTask(uploadType, 100 * MiB, 50 * MiB), factory);
    row.createWorker();
    row.startUpload();
    QStringList shown;
    for (qint64 done : progress) {
        // A value below the last one means a new request began, so the old request's remainder
        // counts too. Block: 1 MiB, then 3.5 - 1 = 2.5 MiB (2560), then 0.5 MiB left of the old
        // request plus 0.5 MiB of the new one = 1 MiB (1024).
        emit factory.workerOf(&row)->Progress(done, request);
        settle();
        row.timeoutSlot();
        shown << row.speedLabel();
    }
    QCOMPARE(shown, speeds);
    // Nothing was confirmed, so the percent is the restored 50 MiB plus the current request's 0.5
    // MiB: 50.5 of 100 shows as 50%.
    QCOMPARE(row.statusLabel(), QStringLiteral("上传中50%"));
    // 49.5 MiB left at 1024 KB/s.
    QCOMPARE(row.timeLabel(), QStringLiteral("00:00:49"));

    // Without progress the speed is 0 and the time unknown; a paused row shows neither.
    row.timeoutSlot();
    // A tick with no new report gives speed 0, and at speed 0 the time reads as over a day.
    QCOMPARE(row.speed(), 0);
    QCOMPARE(row.timeLabel(), QStringLiteral("超过一天"));
    row.showPaused();
    row.timeoutSlot();
    QCOMPARE(row.speedLabel(), QStringLiteral("--"));
    QCOMPARE(row.timeLabel(), QStringLiteral("--"));
}

void TestUploadRow::lastReportOfARequestCountsOnce_data()
{
    QTest::addColumn<int>("uploadType");
    QTest::newRow("block") << 1;
    QTest::newRow("oss") << 0;
}

// A worker reports a request's last bytes, then records the request as confirmed; the row reads the
// report after that, and must not add the request to itself.
void TestUploadRow::lastReportOfARequestCountsOnce()
{
    QFETCH(int, uploadType);
    FakeWorkerFactory factory;
    UploadRow row(restoredTask(uploadType, 10 * MiB, 0), factory);
    row.createWorker();
    row.startUpload();
    const auto report = [&](qint64 done, qint64 total) {
        emit factory.workerOf(&row)->Progress(done, total);
        settle();
        return row.statusLabel();
    };
    const auto confirm = [&](qint64 uploaded) { confirmUploaded(row.task(), uploaded); };
    // Each status is the confirmed count plus the current request's report, except a complete
    // report the count already covers. 10 MiB: 1 of 4 gives 10%; after confirming 4, the report 4
    // of 4 still gives 40%, not 80%; then 1 of 4 gives 5 MiB, 50%.
    QCOMPARE(report(MiB, 4 * MiB), QStringLiteral("上传中10%"));
    confirm(4 * MiB);
    QCOMPARE(report(4 * MiB, 4 * MiB), QStringLiteral("上传中40%"));
    QCOMPARE(report(MiB, 4 * MiB), QStringLiteral("上传中50%"));
    confirm(8 * MiB);
    QCOMPARE(report(4 * MiB, 4 * MiB), QStringLiteral("上传中80%"));
    QCOMPARE(report(MiB, 2 * MiB), QStringLiteral("上传中90%"));
    confirm(10 * MiB);
    QCOMPARE(report(2 * MiB, 2 * MiB), QStringLiteral("上传中100%"));
}

void TestUploadRow::requestsReportedOnlyWhole_data() { lastReportOfARequestCountsOnce_data(); }

// On a fast link a 4 MiB request is over before the worker's first report is due, so its only report
// is its last; the next request's report looks the same. The worker may be a request further on by
// the time a report is read here.
void TestUploadRow::requestsReportedOnlyWhole()
{
    QFETCH(int, uploadType);
    FakeWorkerFactory factory;
    UploadRow row(restoredTask(uploadType, 16 * MiB, 0), factory);
    row.createWorker();
    row.startUpload();
    QStringList shown;
    // Confirmed counts of 0, 8 and 12 MiB out of 16, each read with a complete 4 MiB report, show
    // 4, 8 and 12 MiB: 25%, 50%, 75%.
    for (const qint64 confirmedWhenRead : {qint64(0), 8 * MiB, 12 * MiB}) {
        confirmUploaded(row.task(), confirmedWhenRead);
        emit factory.workerOf(&row)->Progress(4 * MiB, 4 * MiB);
        settle();
        shown << row.statusLabel();
    }
    QCOMPARE(shown, (QStringList{"上传中25%", "上传中50%", "上传中75%"}));
    row.timeoutSlot();
    // Three whole 4 MiB requests within one tick: 12 MiB, 12288 KB/s.
    QCOMPARE(row.speedLabel(), QStringLiteral("12288KB/s"));
}

void TestUploadRow::remainingTime_data()
{
    QTest::addColumn<qint64>("bytes");
    QTest::addColumn<int>("speed");
    QTest::addColumn<QString>("text");
    // Seconds are KB left over KB/s: 150 MiB is 153600 KB, which at 1024 KB/s is 150 s, or
    // 00:02:30.
    QTest::newRow("150 MiB at 1024 KB/s") << 150 * MiB << 1024 << "00:02:30";
    QTest::newRow("10 GiB at 100 KB/s") << 10240 * MiB << 100 << "超过一天";
    QTest::newRow("59 s") << qint64(59 * 1024) << 1 << "00:00:59";
    QTest::newRow("last second of a day") << qint64(86399) * 1024 << 1 << "23:59:59";
    // 86400 s or more, or speed 0, reads as over a day; 10 GiB at 100 KB/s is about 104858 s.
    QTest::newRow("a day") << qint64(86400) * 1024 << 1 << "超过一天";
    QTest::newRow("speed 0") << qint64(1024) << 0 << "超过一天";
    QTest::newRow("nothing left") << qint64(0) << 5 << "00:00:00";
}

void TestUploadRow::remainingTime()
{
    QFETCH(qint64, bytes);
    QFETCH(int, speed);
    QFETCH(QString, text);
    QCOMPARE(RowText::remainingTimeAt(bytes, speed), text);
}

void TestUploadRow::statusLineWords_data()
{
    QTest::addColumn<qint64>("speed");
    QTest::addColumn<int>("running");
    QTest::addColumn<QString>("word");
    QTest::addColumn<QString>("speedText");
    // With nothing running the network is unknown whatever the speed; with rows running, below 50
    // KB/s is poor, and 50 and 500 get the next two words.
    QTest::newRow("0, nothing runs") << qint64(0) << 0 << "未知" << "0KB/S";
    QTest::newRow("0 with one running") << qint64(0) << 1 << "欠佳" << "0KB/S";
    QTest::newRow("49") << qint64(49) << 1 << "欠佳" << "49KB/S";
    QTest::newRow("50") << qint64(50) << 1 << "良好" << "50KB/S";
    QTest::newRow("500") << qint64(500) << 1 << "优秀" << "500KB/S";
    // The total switches to MB/S with two decimals: 2048 KB/s is 2.00MB/S.
    QTest::newRow("2048") << qint64(2048) << 2 << "优秀" << "2.00MB/S";
}

void TestUploadRow::statusLineWords()
{
    QFETCH(qint64, speed);
    QFETCH(int, running);
    QFETCH(QString, word);
    QFETCH(QString, speedText);
    QCOMPARE(RowText::networkWord(speed, running), word);
    QCOMPARE(RowText::totalSpeed(speed), speedText);
    QCOMPARE(RowText::statusLine(3, 207, word, speedText),
             QStringLiteral("正在上传(<font color = #26a0f5>3</font>)，等待上传(<font color = #26a0f5>207</font>)，"
                            "网络情况(<font color = #26a0f5>%1</font>)，上传速度(<font color = #26a0f5>%2</font>)")
                 .arg(word, speedText));
}

void TestUploadRow::instantUploadLeavesAfterTwoSeconds()
{
    FakeWorkerFactory factory;
    SilentPrompter prompter;
    UploadScheduler scheduler({"1", "1", "key", Transport::Block, false}, factory, prompter);
    // A 10-byte block task, started so the factory gives it a worker.
    scheduler.appendTask(restoredTask(1, 10, 0));
    scheduler.startAfterAdding();
    QSignalSpy finished(&scheduler, &UploadScheduler::uploadFinished);
    // Code 4 marks an instant upload: the row stays at first and leaves only when uploadFinished
    // is emitted.
    factory.workerOf(scheduler.rows().constFirst())->finish(true, 4);
    settle();
    QCOMPARE(scheduler.rows().size(), 1);
    QVERIFY(finished.wait(10000));
    QVERIFY(finished.at(0).at(0).value<FinishedUpload>().instant);
    QVERIFY(scheduler.rows().isEmpty());
    // Its link is released when it leaves.
    QCOMPARE(scheduler.currentLinks(), 0);
}

void TestUploadRow::threadWorkerStopsAndPauses()
{
    FakeWorkerFactory factory;
    UploadRow row(restoredTask(1, 10, 0), factory);
    ThreadWorker<PausableThread> worker(&row.task(), &row, 1);
    worker.start();
    QVERIFY(worker.isRunning());
    // The request reaches the thread's atomic flag, so the stopped run counts as paused.
    worker.setPauseRequested(true);
    worker.stopAndWait();
    QVERIFY(!worker.isRunning());
    QCOMPARE(PausableThread::pausedRuns.load(), 1);
    // A worker without an atomic pause request is only ever stopped.
    ThreadWorker<StopOnlyThread> stopOnly(&row.task(), &row, 2);
    stopOnly.start();
    // StopOnlyThread's own pauseRequested is not atomic, so this request leaves the base flag
    // unset and the count stays 1.
    stopOnly.setPauseRequested(true);
    stopOnly.stopAndWait();
    QCOMPARE(PausableThread::pausedRuns.load(), 1);
}

QTEST_GUILESS_MAIN(TestUploadRow)
#include "tst_uploadrow.moc"
