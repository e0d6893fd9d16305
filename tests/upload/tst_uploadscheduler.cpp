/*
 * Tests the scheduler's slot-limited start, pause, queue and failure handling, using fake workers
 * whose results each test triggers and a prompter that records every question and message. init
 * resets the prompter and the factory's list of created workers. makeScheduler builds a fresh
 * scheduler for each test, and cleanup deletes it, so every test starts from an empty history. A
 * test drives rows through their slots or injects a worker result with finish(ok, code), calls
 * settle(), and then reads the rows back through states(). In states(), one letter per row in list
 * order means "UUWWW" describes five rows.
 */
#include "FakeWorker.h"
#include "upload/UploadInfo.h"
#include "upload/UploadPrompter.h"
#include "upload/UploadRow.h"
#include "upload/UploadScheduler.h"

#include <QSignalSpy>
#include <QtTest>

namespace {

// Answers every question with `answer` and records every text shown.
class RecordingPrompter : public UploadPrompter {
public:
    // Records the question and returns the answer field, so a test decides whether a deletion or
    // clearing is confirmed by setting answer before the click.
    bool ask(const QString &text) override
    {
        questions << text;
        return answer;
    }
    // Collects message boxes; failureCodes compares this list with the expected box text.
    void inform(const QString &text) override { boxes << text; }
    void closeQuestion() override { ++closedQuestions; }

    // Defaults to true, so a confirmation passes unless a test sets it to false first.
    bool answer = true;
    QStringList questions;
    QStringList boxes;
    int closedQuestions = 0;
};

// Each field carries the number, so rows can be told apart by vid: task(3, …) gets clip3.mp4 and
// vid3.
std::unique_ptr<UploadInfo> task(int number, Transport transport)
{
    auto info = std::make_unique<UploadInfo>();
    info->uploadType = static_cast<int>(transport);
    info->fileName = QStringLiteral("clip%1.mp4").arg(number);
    info->path = QStringLiteral("/nonexistent/") + info->fileName;
    // 10 * 1048576 = 10485760 bytes, which limitTwoWithFiveFiles expects to be reported as
    // "10.00M".
    info->fileSize = 10 * 1048576;
    info->vid = QStringLiteral("vid%1").arg(number);
    BlockResume block;
    // The whole size is still left, so the resume state says no block has been sent yet.
    block.LeftSize = info->fileSize;
    info->setBlockResume(block);
    return info;
}

// The status texts states() compares against to choose a row's letter.
const QString waitingText = QStringLiteral("等待中");
const QString uploadingText = QStringLiteral("上传中");
const QString pausedText = QStringLiteral("暂停中");
const QString connectingText = QStringLiteral("连接中");

} // namespace

// Lets Transport be a QTest data column and a QFETCH value.
Q_DECLARE_METATYPE(Transport)

// The scheduler's decisions with workers whose results the test chooses.
class TestUploadScheduler : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void limitTwoWithFiveFiles_data();
    void limitTwoWithFiveFiles();
    void startAtTheLimitPrefersTheClickedRow();
    void pausingTheOnlyRunningRow_data();
    void pausingTheOnlyRunningRow();
    void startAllCountsRunningRowsOnce();
    void pauseAllStopsEverythingUntilStartedAgain();
    void queueFillsRowsThatLeave();
    void raisingAndLoweringTheLimit();
    void failureCodes_data();
    void failureCodes();
    void retryOnlyInUploadingMode_data();
    void retryOnlyInUploadingMode();
    void uploadsStayActiveUntilTheRetry();
    void ossPauseGivesUpItsSlotOnce();
    void declinedDeletionStillReportsFailures();
    void confirmedDeletionOfARunningRow();
    void clearingAndTheEmptyList();
    void emptyListWaitsForFilesStillComingIn_data();
    void emptyListWaitsForFilesStillComingIn();

private:
    void makeScheduler(Transport transport, int tasks);
    QString states() const;
    // Indexes the current row list, so once a row leaves, index 1 names what was row 2.
    UploadRow *row(int index) const { return scheduler->rows().at(index); }
    FakeWorker *worker(int index) const { return factory.workerOf(row(index)); }

    // The factory and prompter are passed by reference to each scheduler and outlive it, because
    // cleanup deletes the scheduler after every test.
    FakeWorkerFactory factory;
    RecordingPrompter prompter;
    UploadScheduler *scheduler = nullptr;
};

void TestUploadScheduler::initTestCase()
{
    // Cancel requests of deleted tasks go nowhere.
    qputenv("TAVIX_SERVICE_URL", "http://127.0.0.1:9");
}

void TestUploadScheduler::init()
{
    // A fresh prompter sets answer back to true and drops texts recorded by the previous test.
    prompter = RecordingPrompter();
    // Cleared so a test that counts created workers counts only its own.
    factory.created.clear();
}

void TestUploadScheduler::cleanup()
{
    // Runs after every test, failed ones too, so no scheduler or worker carries over.
    delete scheduler;
    scheduler = nullptr;
}

void TestUploadScheduler::makeScheduler(Transport transport, int tasks)
{
    // The account's transport matches the one given to every task built below.
    UploadAccount account{"40001", "40001", "key", transport, false};
    scheduler = new UploadScheduler(account, factory, prompter);
    for (int i = 0; i < tasks; ++i)
        scheduler->appendTask(task(i, transport));
}

// One letter per row: U uploading, W waiting, P paused, C connecting, w "等待中" without the waiting flag.
QString TestUploadScheduler::states() const
{
    QString text;
    // Any text other than the three compared becomes C, which includes the connecting text of a
    // row waiting for its retry.
    for (const UploadRow *row : scheduler->rows()) {
        const QString state = row->statusText();
        if (state == uploadingText)
            text += row->isRunning() ? QLatin1Char('U') : QLatin1Char('?');
        else if (state == waitingText)
            text += row->waiting ? QLatin1Char('W') : QLatin1Char('w');
        else if (state == pausedText)
            text += QLatin1Char('P');
        else
            text += QLatin1Char('C');
    }
    return text;
}

void TestUploadScheduler::limitTwoWithFiveFiles_data()
{
    QTest::addColumn<Transport>("transport");
    QTest::newRow("block") << Transport::Block;
    QTest::newRow("oss") << Transport::Oss;
}

void TestUploadScheduler::limitTwoWithFiveFiles()
{
    QFETCH(Transport, transport);
    makeScheduler(transport, 5);
    QSignalSpy finished(scheduler, &UploadScheduler::uploadFinished);
    QSignalSpy emptied(scheduler, &UploadScheduler::listEmptied);
    scheduler->startAfterAdding();
    // The limit starts at two, so the first two rows run and three wait.
    QCOMPARE(states(), QStringLiteral("UUWWW"));
    QCOMPARE(scheduler->currentLinks(), 2);
    QVERIFY(scheduler->uploadingMode());
    QVERIFY(!row(0)->task().initUrl.isEmpty());

    // Finishing row 1 removes it: vid2 moves up to index 1 and the first waiting row takes the
    // freed slot, which gives "UUWW" and still 2 links.
    worker(1)->finish(true, 200);
    settle();
    QCOMPARE(finished.count(), 1);
    // The finished upload travels as the signal's first argument, wrapped in a QVariant.
    const auto upload = finished.at(0).at(0).value<FinishedUpload>();
    QCOMPARE(upload.vid, QStringLiteral("vid1"));
    QCOMPARE(upload.sizeText, QStringLiteral("10.00M"));
    QVERIFY(!upload.instant);
    QVERIFY(upload.finishedAt.isValid());
    QCOMPARE(states(), QStringLiteral("UUWW"));
    QCOMPARE(row(1)->task().vid, QStringLiteral("vid2"));
    QCOMPARE(scheduler->currentLinks(), 2);

    // Always finishing the current first row drains the list, giving five finishes in all and a
    // single listEmptied.
    while (!scheduler->rows().isEmpty()) {
        factory.workerOf(scheduler->rows().constFirst())->finish(true, 200);
        settle();
    }
    QCOMPARE(finished.count(), 5);
    QCOMPARE(emptied.count(), 1);
    QCOMPARE(scheduler->currentLinks(), 0);
    QVERIFY(scheduler->allStartStatus());
    QVERIFY(!scheduler->holdsVid(QStringLiteral("vid0")));
}

void TestUploadScheduler::startAtTheLimitPrefersTheClickedRow()
{
    makeScheduler(Transport::Block, 3);
    scheduler->startAfterAdding();
    // Starting waiting row 2 while both slots are taken pauses row 0, the first running row, to
    // make room.
    row(2)->suspendBtnClickSlot();
    settle();
    QCOMPARE(states(), QStringLiteral("PUU"));
    QVERIFY(worker(0)->pauseRequested);
    QCOMPARE(scheduler->currentLinks(), 2);
    QVERIFY(!scheduler->allStartStatus());

    // The paused block row keeps its worker and resumes it.
    FakeWorker *kept = worker(0);
    // Pausing row 1 frees a slot, so resuming row 0 needs no other pause and reuses its worker:
    // starts stays 1.
    row(1)->suspendBtnClickSlot();
    settle();
    row(0)->suspendBtnClickSlot();
    settle();
    QCOMPARE(states(), QStringLiteral("UPU"));
    QCOMPARE(worker(0), kept);
    QVERIFY(!kept->pauseRequested);
    QCOMPARE(kept->starts, 1);
}

void TestUploadScheduler::pausingTheOnlyRunningRow_data()
{
    limitTwoWithFiveFiles_data();
}

void TestUploadScheduler::pausingTheOnlyRunningRow()
{
    QFETCH(Transport, transport);
    makeScheduler(transport, 1);
    QSignalSpy running(scheduler, &UploadScheduler::runningCountChanged);
    scheduler->startAfterAdding();
    // One row running, so the start-all state is off; pausing it turns it on again, and
    // runningCountChanged fires once for the start and once for the pause.
    QVERIFY(!scheduler->allStartStatus());
    row(0)->suspendBtnClickSlot();
    settle();
    QCOMPARE(states(), QStringLiteral("P"));
    QCOMPARE(row(0)->buttonText(), QStringLiteral("开始"));
    QCOMPARE(scheduler->currentLinks(), 0);
    QVERIFY(scheduler->allStartStatus());
    QCOMPARE(running.count(), 2);
    // A block worker holds its transfer; an OSS worker ends.
    QCOMPARE(row(0)->hasWorker(), transport == Transport::Block);
    QCOMPARE(row(0)->started, transport == Transport::Block);
}

void TestUploadScheduler::startAllCountsRunningRowsOnce()
{
    makeScheduler(Transport::Block, 4);
    // Raised to 3 before anything starts. Clicking row 0 starts only that row and the others keep
    // waiting, so the start-all state stays on.
    scheduler->setMaxLinks(3);
    row(0)->suspendBtnClickSlot();
    settle();
    QCOMPARE(states(), QStringLiteral("UWWW"));
    QVERIFY(scheduler->allStartStatus());
    // Start-all fills up to the limit counting row 0 once: three workers in all, and row 0's
    // worker is not started a second time.
    scheduler->startOrPauseAll();
    QCOMPARE(states(), QStringLiteral("UUUW"));
    QCOMPARE(scheduler->currentLinks(), 3);
    QCOMPARE(factory.created.size(), 3);
    QCOMPARE(worker(0)->starts, 1);
    QVERIFY(!scheduler->allStartStatus());
}

void TestUploadScheduler::pauseAllStopsEverythingUntilStartedAgain()
{
    makeScheduler(Transport::Block, 3);
    scheduler->startAfterAdding();
    // While rows run, this call pauses them. The waiting row loses its waiting flag ('w'), so
    // autoStartNextUpload afterwards finds nothing to start.
    scheduler->startOrPauseAll();
    QCOMPARE(states(), QStringLiteral("PPw"));
    QCOMPARE(scheduler->currentLinks(), 0);
    QVERIFY(scheduler->allStartStatus());
    scheduler->autoStartNextUpload();
    QCOMPARE(states(), QStringLiteral("PPw"));

    // Starting again resumes the two paused block workers instead of creating new ones, so created
    // stays at 2.
    scheduler->startOrPauseAll();
    QCOMPARE(states(), QStringLiteral("UUW"));
    QCOMPARE(factory.created.size(), 2);
}

void TestUploadScheduler::queueFillsRowsThatLeave()
{
    // Of 205 tasks only 200 become rows and 5 stay queued, yet tasks() and holdsVid cover all 205.
    makeScheduler(Transport::Block, 205);
    QSignalSpy changed(scheduler, &UploadScheduler::tasksChanged);
    QCOMPARE(scheduler->rows().size(), 200);
    QCOMPARE(scheduler->queuedCount(), 5);
    QCOMPARE(scheduler->tasks().size(), 205);
    QVERIFY(scheduler->holdsVid(QStringLiteral("vid204")));

    // Deleting a waiting row asks nothing. The first queued task, vid200, fills the freed row at
    // the end, and the queue drops to 4.
    row(10)->deleteBtnClickSlot();
    settle();
    QCOMPARE(prompter.questions, QStringList());
    QCOMPARE(scheduler->rows().size(), 200);
    QCOMPARE(scheduler->queuedCount(), 4);
    QCOMPARE(scheduler->rows().constLast()->task().vid, QStringLiteral("vid200"));
    QVERIFY(!scheduler->holdsVid(QStringLiteral("vid10")));
    QCOMPARE(changed.count(), 1);

    // The 204 remaining tasks, 200 rows plus 4 queued, all count as waiting.
    const auto status = scheduler->recount();
    QVERIFY(status.has_value());
    QCOMPARE(status->running, 0);
    QCOMPARE(status->waiting, 204);
}

void TestUploadScheduler::raisingAndLoweringTheLimit()
{
    makeScheduler(Transport::Block, 6);
    scheduler->startAfterAdding();
    // Raising the limit to 4 starts two more rows. Lowering it to 1 pauses nothing; it only stops
    // new starts.
    scheduler->setMaxLinks(4);
    QCOMPARE(states(), QStringLiteral("UUUUWW"));
    scheduler->setMaxLinks(1);
    QCOMPARE(states(), QStringLiteral("UUUUWW"));
    // With 3 rows still running and a limit of 1, the freed slot is not refilled.
    worker(0)->finish(true, 200);
    settle();
    QCOMPARE(states(), QStringLiteral("UUUWW"));
    QCOMPARE(scheduler->currentLinks(), 3);

    // At a lowered limit a start makes room by pausing the first running rows.
    row(3)->suspendBtnClickSlot();
    settle();
    // Clicking row 3 at limit 1 pauses rows 0 to 2 and leaves one link.
    QCOMPARE(states(), QStringLiteral("PPPUW"));
    QCOMPARE(scheduler->currentLinks(), 1);

    // Raising it outside the uploading mode starts nothing.
    scheduler->startOrPauseAll();
    // Start-all has just paused everything, so the raised limit finds no uploading mode to fill.
    scheduler->setMaxLinks(3);
    QCOMPARE(scheduler->currentLinks(), 0);
}

void TestUploadScheduler::failureCodes_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("box");
    QTest::addColumn<QString>("states");
    QTest::addColumn<int>("links");
    QTest::addColumn<bool>("retry");
    QTest::addColumn<bool>("uploadingMode");
    // Codes 3 and 1 stop the whole list: the failed row shows C, the other running row is paused
    // and the waiting row loses its flag. Code 5 shows a box and leaves the rows and links as they
    // were. Code 7 fails only its row. Code 2 drops the row and the waiting one starts. Codes 0
    // and 500 show no box and leave a retry pending.
    QTest::newRow("3 clock") << 3 << QStringLiteral("系统时间戳失效\r\n请检查您的系统时间") << "CPw" << 0 << false << false;
    QTest::newRow("1 no space") << 1 << QStringLiteral("上传空间不足，无法进行上传\r\n请联系管理员") << "CPw" << 0
                                << false << false;
    QTest::newRow("5 space low") << 5 << QStringLiteral("上传空间即将用完\r\n请及时联系管理员") << "UUW" << 2 << false
                                 << true;
    QTest::newRow("7 too large") << 7 << QStringLiteral("不接受大于39G的文件上传！\n") << "CUW" << 1 << false << true;
    QTest::newRow("2 unreadable file leaves") << 2 << QString() << "UU" << 2 << false << true;
    QTest::newRow("0 no answer") << 0 << QString() << "CUW" << 1 << true << true;
    QTest::newRow("500") << 500 << QString() << "CUW" << 1 << true << true;
}

void TestUploadScheduler::failureCodes()
{
    QFETCH(int, code);
    QFETCH(QString, box);
    QFETCH(QString, states);
    QFETCH(int, links);
    QFETCH(bool, retry);
    QFETCH(bool, uploadingMode);
    makeScheduler(Transport::Block, 3);
    QSignalSpy failed(scheduler, &UploadScheduler::uploadFailed);
    scheduler->startAfterAdding();
    // Only row 0 fails; uploadFailed carries its file name and code exactly when a box is shown.
    worker(0)->finish(false, code);
    settle();
    QCOMPARE(prompter.boxes, box.isEmpty() ? QStringList() : QStringList{box});
    QCOMPARE(failed.count(), box.isEmpty() ? 0 : 1);
    if (!box.isEmpty())
        QCOMPARE(failed.at(0), (QVariantList{QStringLiteral("clip0.mp4"), code}));
    QCOMPARE(this->states(), states);
    QCOMPARE(scheduler->currentLinks(), links);
    QCOMPARE(scheduler->isRetryPending(), retry);
    QCOMPARE(scheduler->uploadingMode(), uploadingMode);
    // No code leads to a question.
    QCOMPARE(prompter.questions, QStringList());
}

void TestUploadScheduler::retryOnlyInUploadingMode_data()
{
    QTest::addColumn<Transport>("transport");
    QTest::addColumn<int>("code");
    QTest::addColumn<bool>("pauseAll");
    QTest::addColumn<QString>("after");
    QTest::newRow("block, uploading mode") << Transport::Block << 500 << false << "UU";
    QTest::newRow("block, paused list") << Transport::Block << 500 << true << "CP";
    QTest::newRow("oss after no answer") << Transport::Oss << 0 << false << "UU";
    QTest::newRow("oss after a refused init") << Transport::Oss << 500 << false << "UU";
    QTest::newRow("oss after a garbled init answer") << Transport::Oss << 200 << false << "UU";
    QTest::newRow("oss, paused list") << Transport::Oss << 500 << true << "CP";
}

void TestUploadScheduler::retryOnlyInUploadingMode()
{
    QFETCH(Transport, transport);
    QFETCH(int, code);
    QFETCH(bool, pauseAll);
    QFETCH(QString, after);
    makeScheduler(transport, 2);
    // A short interval, so the retry fires within the QTRY wait below.
    scheduler->setRetryInterval(20);
    scheduler->startAfterAdding();
    QCOMPARE(states(), QStringLiteral("UU"));
    worker(0)->finish(false, code);
    settle();
    // Until its retry, the failed row shows as C and its slot is free.
    QCOMPARE(states(), QStringLiteral("CU"));
    // Pausing the list before the retry makes the retry start nothing: row 0 stays C and row 1 is
    // paused, giving "CP".
    if (pauseAll)
        scheduler->startOrPauseAll();
    QTRY_VERIFY(!scheduler->isRetryPending());
    QCOMPARE(states(), after);
}

// The machine is kept awake while uploads are active: a failure that waits for its retry is not the
// end of them, or the computer could suspend in those seconds and the retry would never come.
void TestUploadScheduler::uploadsStayActiveUntilTheRetry()
{
    makeScheduler(Transport::Block, 1);
    QSignalSpy active(scheduler, &UploadScheduler::uploadsActiveChanged);
    scheduler->setRetryInterval(50);
    scheduler->startAfterAdding();
    worker(0)->finish(false, 500);
    settle();
    // The failure frees the slot, but with the retry pending, uploadsActiveChanged has not
    // reported false.
    QCOMPARE(scheduler->currentLinks(), 0);
    QVERIFY(scheduler->isRetryPending());
    QTRY_VERIFY(!scheduler->isRetryPending());
    QCOMPARE(states(), QStringLiteral("U"));
    QCOMPARE(active.count(), 1);
    QCOMPARE(active.at(0).at(0).toBool(), true);

    // Paused while its retry waits: active until the retry finds nothing to start.
    worker(0)->finish(false, 500);
    settle();
    // Pausing while the retry waits does not end activity at once; false comes only when the retry
    // fires and finds nothing to start.
    scheduler->startOrPauseAll();
    QCOMPARE(active.count(), 1);
    QTRY_COMPARE(active.count(), 2);
    QCOMPARE(active.at(1).at(0).toBool(), false);
}

void TestUploadScheduler::ossPauseGivesUpItsSlotOnce()
{
    makeScheduler(Transport::Oss, 3);
    scheduler->startAfterAdding();
    // 1048576 bytes done of 4194304; the next timer tick shows this as 1024KB/s.
    emit worker(0)->Progress(1048576, 4194304);
    settle();
    row(0)->timeoutSlot();
    QCOMPARE(row(0)->speedLabel(), QStringLiteral("1024KB/s"));
    row(0)->suspendBtnClickSlot();
    settle();
    // The stopped worker's Result(false, 6) arrives late and changes nothing; the row's timer has
    // stopped with the worker, so the pause itself clears the speed and time.
    QCOMPARE(states(), QStringLiteral("PUU"));
    QCOMPARE(row(0)->speedLabel(), QStringLiteral("--"));
    QCOMPARE(row(0)->timeLabel(), QStringLiteral("--"));
    // The paused OSS row gives up its slot once, leaving 2 links for rows 1 and 2.
    QCOMPARE(scheduler->currentLinks(), 2);
    QVERIFY(!scheduler->isRetryPending());

    // Started again before the stop result arrives, the row keeps its new worker.
    row(1)->suspendBtnClickSlot();
    // Row 1 was paused first, so row 0 starts without displacing anyone and gets a fresh running
    // worker.
    row(0)->suspendBtnClickSlot();
    settle();
    QCOMPARE(states(), QStringLiteral("UPU"));
    QVERIFY(worker(0) && worker(0)->running);
    QCOMPARE(scheduler->currentLinks(), 2);
}

void TestUploadScheduler::declinedDeletionStillReportsFailures()
{
    makeScheduler(Transport::Block, 1);
    scheduler->startAfterAdding();
    // The running row's deletion is declined, so it stays with its deleting flag clear. Its later
    // code-7 failure still shows one box and frees its slot.
    prompter.answer = false;
    row(0)->deleteBtnClickSlot();
    settle();
    QCOMPARE(prompter.questions, QStringList{QStringLiteral("当前任务正在运行，确定删除吗？")});
    QCOMPARE(scheduler->rows().size(), 1);
    QVERIFY(!row(0)->deleting);
    worker(0)->finish(false, 7);
    settle();
    QCOMPARE(prompter.boxes.size(), 1);
    QCOMPARE(scheduler->currentLinks(), 0);
}

void TestUploadScheduler::confirmedDeletionOfARunningRow()
{
    makeScheduler(Transport::Block, 3);
    QSignalSpy finished(scheduler, &UploadScheduler::uploadFinished);
    scheduler->startAfterAdding();
    // The QPointer turns null once the worker is destroyed. The next waiting row takes the slot,
    // and no finished signal is emitted for the deleted row.
    QPointer<FakeWorker> deleted = worker(0);
    row(0)->deleteBtnClickSlot();
    settle();
    QVERIFY(deleted.isNull());
    QCOMPARE(states(), QStringLiteral("UU"));
    QCOMPARE(scheduler->currentLinks(), 2);
    QCOMPARE(finished.count(), 0);
}

void TestUploadScheduler::clearingAndTheEmptyList()
{
    makeScheduler(Transport::Block, 203);
    QSignalSpy emptied(scheduler, &UploadScheduler::listEmptied);
    scheduler->startAfterAdding();
    // While intake is busy, clearList only shows a message and changes nothing.
    scheduler->setIntakeBusy(true);
    scheduler->clearList();
    QCOMPARE(prompter.boxes, QStringList{QStringLiteral("上传任务添加中，请您稍后清空")});
    scheduler->setIntakeBusy(false);

    prompter.answer = false;
    // A declined confirmation keeps all 200 rows.
    scheduler->clearList();
    QCOMPARE(scheduler->rows().size(), 200);

    prompter.answer = true;
    scheduler->clearList();
    QCOMPARE(prompter.questions.last(), QStringLiteral("当前上传列表有任务，是否要清空列表"));
    QCOMPARE(scheduler->rows().size(), 0);
    QCOMPARE(scheduler->queuedCount(), 0);
    QCOMPARE(scheduler->currentLinks(), 0);
    QVERIFY(scheduler->allStartStatus());
    QVERIFY(!scheduler->holdsVid(QStringLiteral("vid202")));
    // Only the two rows that ran ever got workers, and clearing destroyed both.
    QCOMPARE(factory.created.size(), 2);
    for (const auto &worker : factory.created)
        QVERIFY(worker.isNull());
    // A list cleared by the user does not emit listEmptied, and recount has nothing to report.
    QCOMPARE(emptied.count(), 0);
    QVERIFY(!scheduler->recount().has_value());
}

// The first file of an add can finish before the next one is prepared: the list is empty only for a
// moment, which must not offer the shutdown.
void TestUploadScheduler::emptyListWaitsForFilesStillComingIn_data()
{
    QTest::addColumn<bool>("anotherFileArrives");
    QTest::newRow("the add brings no more") << false;
    QTest::newRow("another file arrives") << true;
}

void TestUploadScheduler::emptyListWaitsForFilesStillComingIn()
{
    QFETCH(bool, anotherFileArrives);
    makeScheduler(Transport::Block, 1);
    QSignalSpy emptied(scheduler, &UploadScheduler::listEmptied);
    // Intake is marked busy before the only task finishes, so the empty list reports nothing yet.
    scheduler->setIntakeBusy(true);
    scheduler->startAfterAdding();
    worker(0)->finish(true, 200);
    settle();
    QCOMPARE(scheduler->rows().size(), 0);
    QCOMPARE(emptied.count(), 0);

    if (anotherFileArrives) {
        scheduler->appendTask(task(1, Transport::Block));
        scheduler->startAfterAdding();
    }
    // Ending intake emits listEmptied only if the list is still empty at that moment.
    scheduler->setIntakeBusy(false);
    QCOMPARE(emptied.count(), anotherFileArrives ? 0 : 1);
    if (anotherFileArrives) {
        // The newly added task is now row 0; when it finishes, the list empties with intake idle.
        worker(0)->finish(true, 200);
        settle();
        QCOMPARE(emptied.count(), 1);
    }
    // A later add that leaves nothing behind reports nothing again.
    scheduler->setIntakeBusy(true);
    scheduler->setIntakeBusy(false);
    QCOMPARE(emptied.count(), 1);
}

// No widgets are needed, so a non-GUI application runs the tests.
QTEST_GUILESS_MAIN(TestUploadScheduler)
#include "tst_uploadscheduler.moc"
