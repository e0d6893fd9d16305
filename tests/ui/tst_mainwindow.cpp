/*
 * Qt Test cases for the upload client's main window, run against a private local service. They
 * cover the layout and account area, category tree loading and selection, creating categories,
 * closing and logging out with their effects on the object storage library and the quitting flag,
 * the account menu, dragging, and the outbound links. Before each test, init clears armed faults
 * and puts the demo account and its tree back on the service. After each test, cleanup deletes the
 * account's data directory and the window, and undoes the process-wide state the window changed.
 * The category trees load asynchronously, so most tests wait until the window's category thread is
 * idle before checking.
 */
#include "account/AccountInfo.h"
#include "api/Curl.h"
#include "category/AddCataDialog.h"
#include "platform/SingleInstance.h"
#include "support/LocalService.h"
#include "support/ModalAnswerer.h"
#include "support/WindowFixture.h"
#include "ui/MessageInfo.h"
#include "ui/TavixUploadClient.h"
#include "upload/UploadPage.h"
#include "upload/UploadScheduler.h"

#include <QAbstractItemModelTester>
#include <QAction>
#include <QApplication>
#include <QCryptographicHash>
#include <QDesktopServices>
#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QStackedWidget>
#include <QStandardItemModel>
#include <QTreeView>
#include <QtTest>
#include <functional>

namespace {

// Shown when closing with rows in the upload list. It is compared with the label text
// ModalAnswerer records, so it must match exactly, CR LF included.
const QString confirmLeaving = QStringLiteral("当前上传列表有任务\r\n确定退出客户端吗？");
// Shown instead of a question while the scheduler reports task intake as busy.
const QString busyLeaving = QStringLiteral("上传任务添加中，请您稍后退出客户端");

// Renders an item and its subtree as text[child,child]: a root with one child that has a child of
// its own gives A[B[C]]. Leaves get no brackets.
QString render(const QStandardItem *item)
{
    QStringList children;
    for (int row = 0; row < item->rowCount(); ++row)
        children << render(item->child(row));
    return item->text() + (children.isEmpty() ? QString() : QLatin1Char('[') + children.join(QLatin1Char(',')) + QLatin1Char(']'));
}

// Top-level items are joined with commas, so a whole model compares as one string.
QString render(const QStandardItemModel *model)
{
    QStringList tops;
    for (int row = 0; row < model->rowCount(); ++row)
        tops << render(model->item(row));
    return tops.join(QLatin1Char(','));
}

// Two top categories under parent 1 and one child of 10. The window shows them below its root
// item, which gives demoTree.
QJsonArray demoList()
{
    return {categoryElement(10, 1, QStringLiteral("教学视频")), categoryElement(11, 10, QStringLiteral("第一章")),
            categoryElement(20, 1, QStringLiteral("宣传片"))};
}

const QString demoTree = QStringLiteral("默认分类[教学视频[第一章],宣传片]");

} // namespace

class TestMainWindow : public QObject, private WindowFixture {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void messageInfoResult_data();
    void messageInfoResult();
    void formAndAccountArea();
    void packageInfo_data();
    void packageInfo();
    void treesLoadAndSelectTheFirstTopItem_data();
    void treesLoadAndSelectTheFirstTopItem();
    void manageTreeClickChangesTheSelection();
    void failedLoadShowsOneMessageAndBlocksNewCategories();
    void newCategoryAppearsInBothTrees();
    void closing_data();
    void closing();
    void refusedLogOutKeepsTheWindow();
    void acceptedLogOutClosesForARestart();
    void accountMenu();
    void dragging_data();
    void dragging();
    void dialogDraggedByItsTitle_data();
    void dialogDraggedByItsTitle();
    void links_data();
    void links();

public slots:
    // Stands in for the web browser.
    void openUrl(const QUrl &url) { openedUrls << url; }

private:
    TavixUploadClient *openWindow();

    QList<QUrl> openedUrls;
};

// Package name, remaining space and days feed the account labels and the package message checked
// below.
void TestMainWindow::initTestCase()
{
    QVERIFY(startUp());
    account = windowAccount(QStringLiteral("win@tavix.local"), QStringLiteral("30001"), QStringLiteral("window-test-key"));
    account.packageType = QStringLiteral("专业版");
    account.remainSpace = QStringLiteral("12.50");
    account.leftDay = 365;
}

void TestMainWindow::init()
{
    // Faults armed by one test, or a tree grown by another, must not leak into the next test.
    // Putting the account back restores the three-category tree.
    service.resetFaults();
    putWindowAccount(service, account, 0, demoList());
}

void TestMainWindow::cleanup()
{
    // A closed window has saved the account's files; the next test starts without them.
    if (window)
        QDir(window->userDataDir).removeRecursively();
    closeWindow();
}

TavixUploadClient *TestMainWindow::openWindow()
{
    // Returns with the category load still running; callers wait on cataThread when they need the
    // trees.
    window = new TavixUploadClient(&account);
    window->show();
    return window;
}

void TestMainWindow::messageInfoResult_data()
{
    QTest::addColumn<QString>("cancelText");
    QTest::addColumn<QString>("button");
    QTest::addColumn<int>("result");
    QTest::newRow("one button informs") << QString() << QStringLiteral("addBtn") << 0;
    QTest::newRow("question accepted") << QStringLiteral("取消") << QStringLiteral("addBtn") << 1;
    QTest::newRow("question cancelled") << QStringLiteral("取消") << QStringLiteral("cancelBtn") << 0;
    QTest::newRow("question closed by its title bar") << QStringLiteral("取消") << QStringLiteral("closeBtn") << 0;
}

void TestMainWindow::messageInfoResult()
{
    QFETCH(QString, cancelText);
    QFETCH(QString, button);
    QFETCH(int, result);
    // An empty cancel text builds a one-button box without a cancelBtn, which the first check
    // confirms.
    MessageInfo box(nullptr, QStringLiteral("提示"), QStringLiteral("text"), QStringLiteral("确定"), cancelText);
    QCOMPARE(box.findChild<QPushButton *>(QStringLiteral("cancelBtn")) != nullptr, !cancelText.isEmpty());
    // Queued with delay 0 so the click happens inside exec's event loop; a direct click before
    // exec would reach a box that is not yet running.
    QTimer::singleShot(0, &box, [&] { box.findChild<QPushButton *>(button)->click(); });
    QCOMPARE(box.exec(), result);
}

void TestMainWindow::formAndAccountArea()
{
    openWindow();
    // Waits for the category load so the layout checks run on a fully populated window.
    QTRY_VERIFY(window->cataThread.isIdle());
    QCOMPARE(window->size(), QSize(982, 591));
    QCOMPARE(window->windowTitle(), QStringLiteral("塔维克斯上传客户端"));
    QCOMPARE(child<QWidget>("titleWidget")->geometry(), QRect(0, 0, 983, 60));
    QCOMPARE(child<QWidget>("leftWidget")->geometry(), QRect(0, 60, 71, 531));
    auto *pages = child<QStackedWidget>("stackedWidget");
    QCOMPARE(pages->geometry(), QRect(70, 60, 911, 531));
    // Page order matters: navigation row i shows page i, as the switch to row 3 checks at the end.
    const QStringList pageNames{"uploadPage", "managePage", "searchPage", "historyPage", "settingPage"};
    for (int i = 0; i < pageNames.size(); ++i)
        QCOMPARE(pages->widget(i)->objectName(), pageNames.at(i));

    QCOMPARE(child<QLabel>("accountNameLabel")->text(), account.usrName);
    QCOMPARE(child<QLabel>("packageLbl")->text(), QStringLiteral("( 专业版"));
    QCOMPARE(child<QLabel>("remainDaysLabel")->text(), QStringLiteral("剩余365天 )"));
    QCOMPARE(child<QPushButton>("renewBtn")->text(), QStringLiteral("续费"));
    // The upload type "1" set by windowAccount is expected as upload kind 1.
    QCOMPARE(window->uploadKind, 1);
    const QString digest = QString::fromLatin1(
        QCryptographicHash::hash(account.usrName.toUtf8(), QCryptographicHash::Md5).toHex());
    QCOMPARE(window->userDataDir, QDir::currentPath() + QStringLiteral("/users/") + digest + QLatin1Char('/'));
    QVERIFY(QFileInfo(window->userDataDir).isDir());

    auto *navigation = child<QListWidget>("leftListWidget");
    QCOMPARE(navigation->count(), 5);
    QCOMPARE(pages->currentIndex(), 0);
    navigation->setCurrentRow(3);
    QCOMPARE(pages->currentIndex(), 3);
}

void TestMainWindow::packageInfo_data()
{
    QTest::addColumn<QString>("shownName");
    QTest::newRow("address") << account.usrName;
    // An address containing %1 and %3 checks that the name is inserted literally and not read as
    // arg placeholders.
    QTest::newRow("address holding a per-cent sign and a digit") << QStringLiteral("a%1b%3@tavix.local");
}

void TestMainWindow::packageInfo()
{
    QFETCH(QString, shownName);
    openWindow();
    // The message takes the label's text, so overwriting the label decides the name the message
    // shows.
    child<QLabel>("accountNameLabel")->setText(shownName);
    ModalAnswerer answerer;
    window->packageInfoSlot();
    QCOMPARE(answerer.messages,
             QStringList{QStringLiteral("尊敬的") + shownName +
                         QStringLiteral("\r\n\r\n您当前剩余空间为12.50G, 距离服务到期还剩365天")});
}

void TestMainWindow::treesLoadAndSelectTheFirstTopItem_data()
{
    QTest::addColumn<int>("rootCataId");
    QTest::addColumn<QJsonArray>("cataList");
    QTest::addColumn<QString>("tree");
    QTest::addColumn<QString>("firstId");
    QTest::addColumn<QString>("firstName");
    // Root id 0 shows the whole tree under the root item with id 1, and that root is selected. A
    // restricted account with root 10 gets category 10 as its only top item, even though its
    // parent 5 is not in the list.
    QTest::newRow("whole tree") << 0 << demoList() << demoTree << QStringLiteral("1") << QStringLiteral("默认分类");
    QTest::newRow("restricted account")
        << 10 << QJsonArray{categoryElement(10, 5, QStringLiteral("教学视频")), categoryElement(11, 10, QStringLiteral("第一章"))}
        << QStringLiteral("教学视频[第一章]") << QStringLiteral("10") << QStringLiteral("教学视频");
}

void TestMainWindow::treesLoadAndSelectTheFirstTopItem()
{
    QFETCH(int, rootCataId);
    QFETCH(QJsonArray, cataList);
    QFETCH(QString, tree);
    QFETCH(QString, firstId);
    QFETCH(QString, firstName);
    putWindowAccount(service, account, rootCataId, cataList);
    openWindow();
    // The testers watch both models from before the load starts, so every insertion during the
    // load is checked against the model rules.
    QAbstractItemModelTester uploadTester(window->uploadTreeModel, QAbstractItemModelTester::FailureReportingMode::QtTest);
    QAbstractItemModelTester manageTester(window->manageTreeModel, QAbstractItemModelTester::FailureReportingMode::QtTest);
    QTRY_VERIFY(window->cataThread.isIdle());
    QCOMPARE(render(window->uploadTreeModel), tree);
    QCOMPARE(render(window->manageTreeModel), tree);
    QCOMPARE(window->uploadCataId, firstId);
    QCOMPARE(window->uploadCataName, firstName);
    QCOMPARE(window->manageCataId, firstId);
    QCOMPARE(window->manageCataName, firstName);
    // Both add buttons are enabled once a category is selected after a successful load.
    QVERIFY(child<QPushButton>("uAddCataBtn")->isEnabled());
    QVERIFY(child<QPushButton>("uploadVideoBtn")->isEnabled());
}

void TestMainWindow::manageTreeClickChangesTheSelection()
{
    openWindow();
    QTRY_VERIFY(window->cataThread.isIdle());
    child<QListWidget>("leftListWidget")->setCurrentRow(1);
    auto *view = child<QTreeView>("managerTreeView");
    // Item 0 is the root, so child 0 of it is the first category below the root.
    const QModelIndex teaching = window->manageTreeModel->item(0)->child(0)->index();
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(teaching).center());
    QCOMPARE(window->manageCataId, QStringLiteral("10"));
    QCOMPARE(window->manageCataName, QStringLiteral("教学视频"));
    // Clicking in the manager tree leaves the upload selection at the root id 1.
    QCOMPARE(window->uploadCataId, QStringLiteral("1"));
}

void TestMainWindow::failedLoadShowsOneMessageAndBlocksNewCategories()
{
    // The next category request fails with status 500, so the only load never fills a tree.
    service.setFault(QStringLiteral("cata"), QStringLiteral("status500"));
    ModalAnswerer answerer;
    openWindow();
    QTRY_VERIFY(window->cataThread.isIdle());
    QCOMPARE(answerer.messages, QStringList{QStringLiteral("无法获取视频分类\r\n")});
    QCOMPARE(window->uploadTreeModel->rowCount(), 0);
    QCOMPARE(window->uploadCataId, QString());
    QVERIFY(!child<QPushButton>("mAddCataBtn")->isEnabled());
    // Called directly because the button is disabled. With no category selected, neither slot
    // opens the add dialog, which the count of other dialogs confirms.
    window->on_mAddCataBtn_clicked();
    window->on_uAddCataBtn_clicked();
    QCOMPARE(answerer.otherDialogs, 0);
}

void TestMainWindow::newCategoryAppearsInBothTrees()
{
    openWindow();
    QTRY_VERIFY(window->cataThread.isIdle());
    child<QListWidget>("leftListWidget")->setCurrentRow(1);
    auto *view = child<QTreeView>("managerTreeView");
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {},
                      view->visualRect(window->manageTreeModel->item(0)->child(0)->index()).center());
    // The add dialog is not a MessageInfo box, so it reaches this handler, which enters the new
    // name and confirms.
    ModalAnswerer answerer(QStringLiteral("addBtn"), [](QWidget *dialog) {
        QVERIFY(qobject_cast<AddCataDialog *>(dialog));
        dialog->findChild<QLineEdit *>(QStringLiteral("addCataEdit"))->setText(QStringLiteral("第三章"));
        dialog->findChild<QPushButton *>(QStringLiteral("addBtn"))->click();
    });
    QTest::mouseClick(child<QPushButton>("mAddCataBtn"), Qt::LeftButton);
    QCOMPARE(answerer.otherDialogs, 1);
    // The new category is added under the selected category 10, after its existing child, and both
    // trees show it.
    const QString grown = QStringLiteral("默认分类[教学视频[第一章,第三章],宣传片]");
    QTRY_COMPARE(render(window->manageTreeModel), grown);
    QCOMPARE(render(window->uploadTreeModel), grown);
    // After the reload the manager selection is back at the root item.
    QCOMPARE(window->manageCataId, QStringLiteral("1"));
    QVERIFY(answerer.messages.isEmpty());
}

void TestMainWindow::closing_data()
{
    QTest::addColumn<int>("uploadRows");
    QTest::addColumn<bool>("loadingTasks");
    QTest::addColumn<QString>("answer");
    QTest::addColumn<QStringList>("messages");
    QTest::addColumn<bool>("closed");
    // Only a non-empty list asks the question. A busy intake refuses outright with a one-button
    // message, whatever the list holds.
    QTest::newRow("empty list closes without a question") << 0 << false << QString() << QStringList() << true;
    QTest::newRow("refused question keeps the window") << 1 << false << QStringLiteral("cancelBtn")
                                                       << QStringList{confirmLeaving} << false;
    QTest::newRow("accepted question closes") << 2 << false << QStringLiteral("addBtn")
                                              << QStringList{confirmLeaving} << true;
    QTest::newRow("loading list refuses") << 0 << true << QStringLiteral("addBtn") << QStringList{busyLeaving}
                                          << false;
}

void TestMainWindow::closing()
{
    QFETCH(int, uploadRows);
    QFETCH(bool, loadingTasks);
    QFETCH(QString, answer);
    QFETCH(QStringList, messages);
    QFETCH(bool, closed);
    openWindow();
    QTRY_VERIFY(window->cataThread.isIdle());
    for (int row = 0; row < uploadRows; ++row)
        new QListWidgetItem(QStringLiteral("task"), child<QListWidget>("uploadListWidget"));
    // Pretends the upload list is still being filled.
    window->uploadPage->scheduler().setIntakeBusy(loadingTasks);

    // Upload workers use the object storage library: they must be stopped while it is still up,
    // and with the quitting flag set so that their waits end.
    QList<bool> libraryUpWhenStopping;
    // Checked inside the stopWorkers signal: at that moment the quitting flag must be set and the
    // library's default request options must still exist.
    connect(window, &TavixUploadClient::stopWorkers, this, [&libraryUpWhenStopping] {
        QVERIFY(quittingFlag().load());
        libraryUpWhenStopping.append(aos_default_http_request_options != nullptr);
    });
    ModalAnswerer answerer(answer);
    QCOMPARE(window->close(), closed);
    QCOMPARE(answerer.messages, messages);
    // A refused close must leave the window visible and the quitting flag unset, or the next
    // uploads would be aborted.
    QCOMPARE(window->isVisible(), !closed);
    QCOMPARE(quittingFlag().load(), closed);
    QCOMPARE(libraryUpWhenStopping, closed ? QList<bool>{true} : QList<bool>{});
    // After a close the library has been shut down, which clears the default options. A refused
    // close leaves the library running.
    QCOMPARE(aos_default_http_request_options == nullptr, closed);
}

void TestMainWindow::refusedLogOutKeepsTheWindow()
{
    openWindow();
    QTRY_VERIFY(window->cataThread.isIdle());
    new QListWidgetItem(QStringLiteral("task"), child<QListWidget>("uploadListWidget"));
    ModalAnswerer answerer(QStringLiteral("cancelBtn"));
    window->changeAccountSlot();
    QCOMPARE(answerer.messages, QStringList{confirmLeaving});
    QVERIFY(window->isVisible());
    // A refused question sets neither the restart flag nor the quitting flag.
    QVERIFY(!window->restart);
    QVERIFY(!quittingFlag().load());
}

// The fresh copy checks for a running instance at once, so the guard must be free when it starts.
// A stand-in program records whether it could take the guard's lock.
void TestMainWindow::acceptedLogOutClosesForARestart()
{
    // A private runtime directory holds the guard's lock file, so this test's lock neither meets
    // nor blocks another client.
    QTemporaryDir runtimeDir;
    const QByteArray previousRuntime = qgetenv("XDG_RUNTIME_DIR");
    qputenv("XDG_RUNTIME_DIR", runtimeDir.path().toUtf8());
    // Takes the guard the way a running client does; the window has to give it up before the fresh
    // copy starts.
    QVERIFY(acquireSingleInstance());
    const QString marker = runtimeDir.filePath(QStringLiteral("restarted"));
    const QString standIn = runtimeDir.filePath(QStringLiteral("client.sh"));
    QFile script(standIn);
    QVERIFY(script.open(QIODevice::WriteOnly));
    // flock -n tries the lock without waiting. The answer is written under a temporary name and
    // then renamed, so the test never reads a half-written marker.
    script.write("#!/bin/sh\nif flock -n '" + QFile::encodeName(runtimeDir.filePath("fortest_abc123.lock"))
                 + "' true; then echo free; else echo held; fi > '" + QFile::encodeName(marker) + ".tmp'\n"
                 "mv '" + QFile::encodeName(marker) + ".tmp' '" + QFile::encodeName(marker) + "'\n");
    script.close();
    QVERIFY(script.setPermissions(script.permissions() | QFileDevice::ExeOwner));

    openWindow();
    QTRY_VERIFY(window->cataThread.isIdle());
    window->restartProgramPath = standIn;
    window->changeAccountSlot();
    QVERIFY(!window->isVisible());
    QVERIFY(window->restart);
    QVERIFY(quittingFlag().load());
    delete window;
    window = nullptr;
    // The marker is awaited only after the window is deleted. The 30-second limit allows for a
    // slow process start.
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(marker), 30000);
    QFile answer(marker);
    QVERIFY(answer.open(QIODevice::ReadOnly));
    QCOMPARE(answer.readAll().trimmed(), QByteArray("free"));
    // Gives the guard back and restores the runtime directory for the tests that follow.
    releaseSingleInstance();
    qputenv("XDG_RUNTIME_DIR", previousRuntime);
}

void TestMainWindow::accountMenu()
{
    openWindow();
    QString menuName;
    QStringList entries;
    // The menu runs its own loop inside click, so the inspection is queued to run in that loop.
    // Closing the popup lets click return.
    QTimer::singleShot(0, this, [&] {
        QWidget *popup = QApplication::activePopupWidget();
        QVERIFY(popup);
        menuName = popup->objectName();
        for (const QAction *action : popup->actions())
            entries << action->text();
        popup->close();
    });
    child<QPushButton>("accountOperaBtn")->click();
    QCOMPARE(menuName, QStringLiteral("accountMenu"));
    QCOMPARE(entries, (QStringList{QStringLiteral("套餐信息"), QStringLiteral("关于我们"), QStringLiteral("退出登录")}));
}

void TestMainWindow::dragging_data()
{
    QTest::addColumn<QPoint>("press");
    QTest::addColumn<bool>("moves");
    // The title widget covers the top 60 pixels, so y 30 is on it and y 100 is below it.
    QTest::newRow("on the title bar") << QPoint(300, 30) << true;
    QTest::newRow("below the title bar") << QPoint(300, 100) << false;
}

void TestMainWindow::dragging()
{
    QFETCH(QPoint, press);
    QFETCH(bool, moves);
    openWindow();
    window->move(100, 100);
    const QPoint start = window->pos();
    const QPoint step(40, 25);
    // Events go straight to the window without a real cursor; each global position is mapped from
    // the window-local point.
    const auto send = [this](QEvent::Type type, const QPoint &local, Qt::MouseButtons buttons) {
        QMouseEvent event(type, local, window->mapToGlobal(local), Qt::LeftButton, buttons, Qt::NoModifier);
        QApplication::sendEvent(window, &event);
    };
    send(QEvent::MouseButtonPress, press, Qt::LeftButton);
    send(QEvent::MouseMove, press + step, Qt::LeftButton);
    send(QEvent::MouseButtonRelease, press + step, Qt::NoButton);
    // A drag moves the window by exactly the mouse step, 40 right and 25 down from start; a press
    // below the title leaves it in place.
    QCOMPARE(window->pos(), moves ? start + step : start);
}

void TestMainWindow::dialogDraggedByItsTitle_data()
{
    QTest::addColumn<bool>("buttonHeld");
    QTest::newRow("button held") << true;
    QTest::newRow("no button held") << false;
}

void TestMainWindow::dialogDraggedByItsTitle()
{
    QFETCH(bool, buttonHeld);
    MessageInfo box(nullptr, QStringLiteral("提示"), QStringLiteral("text"), QStringLiteral("确定"), QString());
    box.show();
    box.move(200, 150);
    const QPoint start = box.pos();
    auto *title = box.findChild<QWidget *>(QStringLiteral("customTitle"));
    const QPoint press(30, 20);
    const QPoint step(40, 25);
    const QPoint pressGlobal = title->mapToGlobal(press);
    const auto send = [title](QEvent::Type type, const QPoint &global, Qt::MouseButtons buttons) {
        // Each local position is mapped from the global one when the event is sent, so once the
        // box has moved, the same global point maps to a new local point.
        QMouseEvent event(type, title->mapFromGlobal(global), global, Qt::LeftButton, buttons, Qt::NoModifier);
        QApplication::sendEvent(title, &event);
    };
    send(QEvent::MouseButtonPress, pressGlobal, Qt::LeftButton);
    // A move with no button held must not drag, even after a press.
    send(QEvent::MouseMove, pressGlobal + step, buttonHeld ? Qt::MouseButtons(Qt::LeftButton) : Qt::NoButton);
    send(QEvent::MouseButtonRelease, pressGlobal + step, Qt::NoButton);
    // The press point stays under the cursor.
    QCOMPARE(box.pos(), buttonHeld ? start + step : start);
}

void TestMainWindow::links_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("path");
    QTest::newRow("home page") << QStringLiteral("tavixNetAdressBtn") << QString();
    QTest::newRow("pricing") << QStringLiteral("renewBtn") << QStringLiteral("/pricing/");
}

void TestMainWindow::links()
{
    QFETCH(QString, button);
    QFETCH(QString, path);
    openedUrls.clear();
    // Routes http URLs to the openUrl slot by name, so no browser opens. The handler is removed
    // before the comparison.
    QDesktopServices::setUrlHandler(QStringLiteral("http"), this, "openUrl");
    openWindow();
    window->findChild<QPushButton *>(button)->click();
    QDesktopServices::unsetUrlHandler(QStringLiteral("http"));
    // Each button opens exactly one URL: the service's base URL plus the row's path, which is
    // empty for the home page.
    QCOMPARE(openedUrls, QList<QUrl>{QUrl(service.baseUrl() + path)});
}

QTEST_MAIN(TestMainWindow)
#include "tst_mainwindow.moc"
