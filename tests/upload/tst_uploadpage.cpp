/*
 * Tests the upload page inside a real TavixUploadClient window, logged in to an account that
 * LocalService knows and whose endpoints a test can make fail or stall. openWindow sets the idle
 * worker factory and auto-start before the saved list is loaded, then waits for the category fetch
 * and the page to settle. closeWindow deletes the window and resets process-wide state, and
 * cleanup also clears service faults and the users folder, so each test starts with an empty list.
 * Tests act through widgets found by object name and check rows, the scheduler, the saved
 * uploadInfo.json and the history page.
 */
#include "account/AccountInfo.h"
#include "api/Curl.h"
#include "FakeWorker.h"
#include "e2e/UploadListDriver.h"
#include "ossclient/aos_http_io.h"
#include "support/LocalService.h"
#include "support/TestFiles.h"
#include "ui/MessageInfo.h"
#include "ui/TavixUploadClient.h"
#include "upload/UploadInfo.h"
#include "upload/UploadInfoStore.h"
#include "upload/UploadPage.h"
#include "upload/UploadRow.h"
#include "upload/UploadScheduler.h"
#include "upload/UploadWidget.h"
#include "library/HistoryEntry.h"
#include "library/HistoryPage.h"
#include "support/ModalAnswerer.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QStackedWidget>
#include <QtTest>
#include <functional>

namespace {

// Flattens the list into one line per row: each label's text joined by '|', then the text of the
// row's suspendBtn, with rows joined by newlines. A running row reads
// |课程0.mp4|默认分类|1.50M|--|--|上传中0%|暂停, its first label being empty.
QString rowTexts(const QListWidget *list)
{
    QStringList rows;
    for (int i = 0; i < list->count(); ++i) {
        const QWidget *row = list->itemWidget(list->item(i));
        const auto *button = row->findChild<QPushButton *>(QStringLiteral("suspendBtn"));
        QStringList labels;
        for (const QLabel *label : row->findChildren<QLabel *>())
            labels << label->text();
        rows << labels.join(QLatin1Char('|')) + QLatin1Char('|') + button->text();
    }
    return rows.join(QLatin1Char('\n'));
}

} // namespace

// The upload page of a real window on an OSS account. Its rows get workers that answer only when
// the test says so, so every state stays where the page put it.
class TestUploadPage : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void rowsButtonsAndStatusLine();
    void fileDialogTakesOnlyVideos();
    void noCategoriesNoUpload();
    void listSurvivesARestart_data();
    void listSurvivesARestart();
    void listReachesSettingsHistoryAndShutdown();
    void stalledCancelDoesNotHoldTheWindow();
    void listIsStillSavedWhenThePowerOffDoesNotCome();

private:
    void openWindow(bool autoStart = true);
    void closeWindow();
    template <typename T>
    T *child(const char *name) const { return window->findChild<T *>(QLatin1String(name)); }
    UploadScheduler &scheduler() const { return window->uploadPage->scheduler(); }
    QStringList addedFiles(int count);

    LocalService service;
    QTemporaryDir workingDir;
    QTemporaryDir files;
    AccountInfo account;
    TavixUploadClient *window = nullptr;
    // Keeps each worker it makes in created; a row ends only when a test calls finish on one of
    // them.
    FakeWorkerFactory idleWorkers;
};

void TestUploadPage::initTestCase()
{
    QVERIFY(service.isRunning());
    // Made current so the users folder that cleanup removes lies inside this temporary directory.
    QVERIFY(QDir::setCurrent(workingDir.path()));
    account.usrName = QStringLiteral("page@tavix.local");
    account.userId = account.childUserId = QStringLiteral("60001");
    account.secretKey = QStringLiteral("page-test-key");
    account.uploadType = QStringLiteral("0");
    service.putAccount({{"email", account.usrName}, {"password", "pw"}, {"userId", account.userId},
                        {"childUserId", account.childUserId}, {"secretKey", account.secretKey},
                        {"uploadType", "0"}, {"cataid", 0},
                        {"cataList", QJsonArray{QJsonObject{{"cataid", 10}, {"parentid", 1}, {"cataname", "第一章"}}}}});
}

void TestUploadPage::cleanup()
{
    closeWindow();
    service.resetFaults();
    // Removes the saved lists, so no test restores rows left by an earlier one.
    QDir(workingDir.filePath(QStringLiteral("users"))).removeRecursively();
}

void TestUploadPage::openWindow(bool autoStart)
{
    window = new TavixUploadClient(&account);
    // The rows' workers never answer, so every row stays where the scheduler put it.
    scheduler().setWorkerFactory(idleWorkers);
    window->show();
    // Set before loadUploadData, so restored rows already follow it.
    scheduler().setAutoStart(autoStart);
    window->loadUploadData();
    // Both the category fetch and the page's file processing must be over before a test acts.
    QTRY_VERIFY(window->cataThread.isIdle());
    QTRY_VERIFY(!window->uploadPage->isBusy());
}

void TestUploadPage::closeWindow()
{
    delete window;
    window = nullptr;
    // Resets process-wide state before the next window: the OSS HTTP layer and the quitting flag.
    aos_http_io_deinitialize();
    quittingFlag().store(false);
}

QStringList TestUploadPage::addedFiles(int count)
{
    QStringList paths;
    for (int i = 0; i < count; ++i)
        paths << writeVaryingFile(files, QStringLiteral("课程%1.mp4").arg(i), 1572864 + i);
    return paths;
}

void TestUploadPage::rowsButtonsAndStatusLine()
{
    openWindow();
    auto *frame = child<QWidget>("uploadFrame");
    auto *allStart = child<QPushButton>("allStartBtn");
    auto *status = child<QLabel>("uploadStatusLbl");
    auto *list = child<QListWidget>("uploadListWidget");
    // An empty list hides the frame and the all-start button, and the status line shows zeros and
    // an unknown network.
    QVERIFY(!frame->isVisible());
    QVERIFY(!allStart->isVisible());
    QCOMPARE(status->text(), QStringLiteral("正在上传(<font color = #26a0f5>0</font>)，等待上传(<font color = #26a0f5>0</font>)，"
                                            "网络情况(<font color = #26a0f5>未知</font>)，上传速度(<font color = #26a0f5>0KB/S</font>)"));

    QVERIFY(dropFiles(window, addedFiles(3)));
    QTRY_COMPARE(list->count(), 3);
    QTRY_VERIFY(!window->uploadPage->isBusy());
    QVERIFY(frame->isVisible());
    QCOMPARE(allStart->text(), QStringLiteral("全部暂停"));
    QCOMPARE(allStart->property("status").toBool(), false);
    // With two links the first two rows run, and the third waits with a start button.
    QCOMPARE(rowTexts(list), QStringLiteral("|课程0.mp4|默认分类|1.50M|--|--|上传中0%|暂停\n"
                                            "|课程1.mp4|默认分类|1.50M|--|--|上传中0%|暂停\n"
                                            "|课程2.mp4|默认分类|1.50M|--|--|等待中0%|开始"));
    QCOMPARE(list->item(0)->sizeHint().height(), 60);

    QTest::mouseClick(list->itemWidget(list->item(0))->findChild<QPushButton *>("suspendBtn"), Qt::LeftButton);
    // Pausing row 0 hands its link on: two rows still run and one waits, and with no speed but
    // rows running the network word is the poor one.
    QTRY_VERIFY(rowTexts(list).startsWith(QStringLiteral("|课程0.mp4|默认分类|1.50M|--|--|暂停中0%|开始")));
    QTRY_VERIFY(status->text().contains(QStringLiteral("正在上传(<font color = #26a0f5>2</font>)，"
                                                      "等待上传(<font color = #26a0f5>1</font>)，"
                                                      "网络情况(<font color = #26a0f5>欠佳</font>)")));

    // All-stop releases every link.
    QTest::mouseClick(allStart, Qt::LeftButton);
    QCOMPARE(allStart->text(), QStringLiteral("全部开始"));
    QCOMPARE(scheduler().currentLinks(), 0);

    {
        ModalAnswerer answerer;
        QTest::mouseClick(child<QPushButton>("clearListBtn"), Qt::LeftButton);
        // Clearing a list that has tasks asks first; the answerer accepts.
        QCOMPARE(answerer.messages, QStringList{QStringLiteral("当前上传列表有任务，是否要清空列表")});
    }
    QCOMPARE(list->count(), 0);
    QVERIFY(!frame->isVisible());
    QVERIFY(status->text().contains(QStringLiteral("未知")));

    QTest::mouseClick(child<QPushButton>("settingTipBtn"), Qt::LeftButton);
    // The settings tip opens entry 4 in both the stack and the left list.
    QCOMPARE(child<QStackedWidget>("stackedWidget")->currentIndex(), 4);
    QCOMPARE(child<QListWidget>("leftListWidget")->currentRow(), 4);
    window->uploadPage->setLuping(false);
    QCOMPARE(child<QPushButton>("settingTipTextBtn")->text(), QStringLiteral("未开启“视频课件优化处理”功能，"));
}

void TestUploadPage::fileDialogTakesOnlyVideos()
{
    openWindow();
    const QStringList videos = addedFiles(2);
    const QString text = writeFile(files, "notes.txt", "text");
    QStringList filters;
    // The callback types three quoted paths, a text file among them, into the dialog's file name
    // box and accepts.
    ModalAnswerer answerer(QStringLiteral("addBtn"), [&](QWidget *modal) {
        auto *dialog = qobject_cast<QFileDialog *>(modal);
        QVERIFY(dialog);
        filters = dialog->nameFilters();
        dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"))
            ->setText(QStringLiteral("\"%1\" \"%2\" \"%3\"").arg(videos.at(0), text, videos.at(1)));
        QMetaObject::invokeMethod(dialog, "accept");
    });
    QTest::mouseClick(child<QPushButton>("uploadVideoBtn"), Qt::LeftButton);
    QCOMPARE(filters.size(), 1);
    QVERIFY(filters.constFirst().startsWith(QStringLiteral("视频文件 (*.avi *.f4v")));
    QTRY_VERIFY(!window->uploadPage->isBusy());
    // The text file is dropped, and the two videos keep the order they were typed in.
    QCOMPARE(scheduler().tasks().size(), 2);
    QCOMPARE(scheduler().tasks().constLast()->path, videos.at(1));
}

void TestUploadPage::noCategoriesNoUpload()
{
    // The category request fails with status 500, so the page has no categories.
    service.setFault(QStringLiteral("cata"), QStringLiteral("status500"));
    ModalAnswerer answerer;
    openWindow();
    // Opening the window reports the failed load once.
    QTRY_COMPARE(answerer.messages.size(), 1);
    window->uploadPage->addUploadTask(addedFiles(1));
    // Adding paths and dropping files are both refused with the same message, and dropFiles
    // returns false.
    QVERIFY(!dropFiles(window, addedFiles(1)));
    QCOMPARE(answerer.messages.last(), QStringLiteral("无法上传视频\r\n请检查网络或刷新目录"));
    QCOMPARE(scheduler().tasks().size(), 0);
}

void TestUploadPage::listSurvivesARestart_data()
{
    QTest::addColumn<bool>("autoStart");
    QTest::addColumn<QString>("lastRow");
    QTest::addColumn<int>("running");
    QTest::newRow("autoStart") << true << QStringLiteral("上传中0%") << 2;
    QTest::newRow("waiting for the user") << false << QStringLiteral("等待中0%") << 0;
}

void TestUploadPage::listSurvivesARestart()
{
    QFETCH(bool, autoStart);
    QFETCH(QString, lastRow);
    QFETCH(int, running);
    openWindow();
    const QStringList paths = addedFiles(3);
    // Two of the three files go in now; the third is kept for after the restart.
    window->uploadPage->addUploadTask(paths.mid(0, 2));
    QTRY_COMPARE(scheduler().tasks().size(), 2);
    const QString infoFile = window->userDataDir + QStringLiteral("uploadInfo.json");
    // Written after the add, not only when the window closes.
    QTRY_COMPARE(UploadInfoStore::load(infoFile, Transport::Oss).tasks.size(), size_t(2));
    {
        ModalAnswerer answerer;
        // Closing with tasks in the list asks first; the answerer accepts.
        QVERIFY(window->close());
    }
    closeWindow();

    openWindow(autoStart);
    QTRY_COMPARE(scheduler().tasks().size(), 2);
    QTRY_VERIFY(!window->uploadPage->isBusy());
    // With auto-start both restored rows run; without it none does and the last row waits.
    QCOMPARE(scheduler().currentLinks(), running);
    QVERIFY(rowTexts(child<QListWidget>("uploadListWidget")).contains(lastRow));
    // A restored file is still a duplicate.
    window->uploadPage->addUploadTask(paths);
    QTRY_VERIFY(!window->uploadPage->isBusy());
    // Of the three paths, only the one never added becomes a task.
    QCOMPARE(scheduler().tasks().size(), 3);
}

// The window hands the list's events on: the settings' limit, finished uploads into the history,
// and the shutdown offer when the last row leaves.
void TestUploadPage::listReachesSettingsHistoryAndShutdown()
{
    qputenv("TAVIX_POWEROFF_COMMAND", QByteArray()); // set and empty: nothing is ever run
    openWindow();
    window->loadSettings();
    // The settings start at a limit of 2; the first combo entry lowers it to 1.
    QCOMPARE(scheduler().maxLinks(), 2);
    child<QComboBox>("ParallelTaskNumCB")->setCurrentIndex(0);
    QCOMPARE(scheduler().maxLinks(), 1);
    child<QCheckBox>("autoShutDownCB")->click();
    window->uploadPage->addUploadTask(addedFiles(2));
    QTRY_VERIFY(!window->uploadPage->isBusy());
    // Two files and one link: one row runs, one waits.
    QCOMPARE(scheduler().currentLinks(), 1);

    // Code 0 ends the running row as completed; the waiting row then takes the free link.
    idleWorkers.created.constLast()->finish(true, 0);
    QTRY_COMPARE(window->historyPage->entries().size(), 1);
    QCOMPARE(window->historyPage->entries().first().status, QStringLiteral("已完成"));
    QTRY_COMPARE(scheduler().currentLinks(), 1);

    int countdowns = 0;
    // Cancels every dialog it sees and counts the shutdown countdowns among them.
    ModalAnswerer answerer(QStringLiteral("addBtn"), [&](QWidget *dialog) {
        countdowns += dialog->objectName() == QLatin1String("shutDownDialog");
        dialog->findChild<QPushButton *>(QStringLiteral("cancelBtn"))->click();
    });
    // Code 4 ends the row as an instant upload, which stays in the list for a while before
    // leaving, so the wait is longer. The newest history entry comes first.
    idleWorkers.created.constLast()->finish(true, 4);
    QTRY_COMPARE_WITH_TIMEOUT(window->historyPage->entries().size(), 2, 15000);
    QCOMPARE(window->historyPage->entries().first().status, QStringLiteral("已秒传"));
    // The last row leaving offers the shutdown once.
    QTRY_COMPARE(countdowns, 1);
    QCOMPARE(scheduler().tasks().size(), 0);
    qputenv("TAVIX_POWEROFF_COMMAND", QByteArray());
}

// Deleting a started task tells the console; a console that never answers must not keep the window
// from going, even when nothing set the quitting flag.
void TestUploadPage::stalledCancelDoesNotHoldTheWindow()
{
    // Makes the service stall the cancel request.
    service.setFault(QStringLiteral("cancel"), QStringLiteral("stall"), 1, 600);
    openWindow();
    const int workersBefore = idleWorkers.created.size();
    window->uploadPage->addUploadTask(addedFiles(1));
    QTRY_COMPARE(idleWorkers.created.size(), workersBefore + 1);
    // Marks the task as started, so deleting it asks for confirmation and tells the service.
    idleWorkers.created.constLast()->task->setEverUploaded(true);
    auto *list = child<QListWidget>("uploadListWidget");
    {
        ModalAnswerer answerer;
        list->itemWidget(list->item(0))->findChild<QPushButton *>(QStringLiteral("deleteBtn"))->click();
        QTRY_COMPARE(answerer.messages, QStringList{QStringLiteral("当前任务正在运行，确定删除吗？")});
    }
    QTRY_COMPARE(scheduler().tasks().size(), 0);
    // The cancel request reached the stalled service.
    QTRY_VERIFY(!service.faultArmed(QStringLiteral("cancel")));
    // The window must close with that request still unanswered.
    closeWindow();
}

// The system may refuse or fail the power-off: the list is on disk before it is asked for, and the
// window, still open, goes on saving the list as it changes.
void TestUploadPage::listIsStillSavedWhenThePowerOffDoesNotCome()
{
    qputenv("TAVIX_POWEROFF_COMMAND", QByteArray()); // set and empty: nothing is ever run
    openWindow();
    window->loadSettings();
    child<QCheckBox>("autoShutDownCB")->click();
    const QString infoFile = window->userDataDir + QStringLiteral("uploadInfo.json");
    window->uploadPage->addUploadTask(addedFiles(1));
    // The task is on disk as soon as it is added, not only at close.
    QTRY_COMPARE(UploadInfoStore::load(infoFile, Transport::Oss).tasks.size(), size_t(1));

    int countdowns = 0;
    ModalAnswerer answerer(QStringLiteral("addBtn"), [&](QWidget *dialog) {
        countdowns += dialog->objectName() == QLatin1String("shutDownDialog");
        // Here every dialog is answered with its own addBtn, not cancelBtn.
        dialog->findChild<QPushButton *>(QStringLiteral("addBtn"))->click();
    });
    idleWorkers.created.constLast()->finish(true, 0);
    QTRY_COMPARE(countdowns, 1);
    // When the countdown appears, the finished task is already gone from the file.
    QCOMPARE(UploadInfoStore::load(infoFile, Transport::Oss).tasks.size(), size_t(0));

    window->uploadPage->addUploadTask({writeVaryingFile(files, QStringLiteral("之后.mp4"), 1572870)});
    // The window, still open, saves a later add as well.
    QTRY_COMPARE(UploadInfoStore::load(infoFile, Transport::Oss).tasks.size(), size_t(1));
    qputenv("TAVIX_POWEROFF_COMMAND", QByteArray());
}

QTEST_MAIN(TestUploadPage)
#include "tst_uploadpage.moc"
