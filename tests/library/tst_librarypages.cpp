/*
 * Runs the client window's video manage and search pages against the local service that
 * WindowFixture provides. Each test gets a new account whose tree has one top category, 1, with 10
 * and 20 under it and 11 under 10; the test then opens the window and waits for that tree. Videos
 * are seeded through the service's test endpoint, and failures are injected with setFault, which
 * init clears again. Selecting or refreshing a category starts a listing, and the tests wait on
 * the page's loading flag before reading the rows, counter, frame, thumbnails and clipboard. The
 * last test uploads a real file through a worker thread and then finds it on both pages.
 */
#include "account/AccountInfo.h"
#include "api/ServiceConfig.h"
#include "category/CategoryTree.h"
#include "library/CopyCodeDialog.h"
#include "library/LibraryPages.h"
#include "library/ThumbnailLoader.h"
#include "library/VideoList.h"
#include "library/VideoRows.h"
#include "support/LocalService.h"
#include "support/ModalAnswerer.h"
#include "support/TestFiles.h"
#include "support/WindowFixture.h"
#include "ui/MessageInfo.h"
#include "ui/TavixUploadClient.h"
#include "upload/transport/UploadIdentity.h"
#include "upload/transport/OssUploadThread.h"
#include "upload/transport/UploadThread.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QFrame>
#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTextDocument>
#include <QTreeView>
#include <QtTest>

namespace {

// Message expected for every failed listing except a refused time stamp.
const QString listFailed = QStringLiteral("获取视频列表失败\r\n请检查您的网络或该目录已被删除");
const QString listClockRefused = QStringLiteral("获取视频列表失败，请检查您的系统时间");

// Answers the code dialog and records its title, its label and its code.
std::function<void(QWidget *)> recordCodeDialog(QStringList &seen)
{
    // seen is captured by reference, so it must outlive the answerer that runs this callback. The
    // final click on addBtn closes the dialog.
    return [&seen](QWidget *dialog) {
        seen << dialog->findChild<QLabel *>(QStringLiteral("titleLabel"))->text();
        // The first label inside copyFrame holds the copied video's title and vid.
        seen << dialog->findChild<QFrame *>(QStringLiteral("copyFrame"))->findChild<QLabel *>()->text();
        seen << dialog->findChild<QPlainTextEdit *>(QStringLiteral("codeEdit"))->toPlainText();
        dialog->findChild<QPushButton *>(QStringLiteral("addBtn"))->click();
    };
}

// Videos are listed newest first; `age` orders them (0 is the newest).
QJsonObject video(int number, const QString &title, const QString &cataid, int age = 0)
{
    // The vid is number padded with zeros to 32 digits, followed by _v; 7 gives 31 zeros, then
    // 7_v. ptime is in milliseconds and drops by 1000 for each step of age, so a larger age lists
    // later.
    return {{QStringLiteral("vid"), QStringLiteral("%1").arg(number, 32, 10, QLatin1Char('0')) + QStringLiteral("_v")},
            {QStringLiteral("title"), title},
            {QStringLiteral("cataid"), cataid},
            {QStringLiteral("ptime"), QString::number(1700000000000 - age * 1000)}};
}

} // namespace

// service, account, window, child and the start-up and account helpers used below come from
// WindowFixture.
class TestLibraryPages : public QObject, private WindowFixture {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void manageListCoversTheCategory_data();
    void manageListCoversTheCategory();
    void hundredVideosWithTheirThumbnails();
    void emptyAnswerHidesTheFrame();
    void failedListKeepsTheRows_data();
    void failedListKeepsTheRows();
    void treeClickWhileListingChangesOnlyTheSelection();
    void slowListIsEndedAndItsAnswerDropped();
    void titlesAreShownAsPlainText();
    void thumbnailFailureShowsTheFailurePicture_data();
    void thumbnailFailureShowsTheFailurePicture();
    void thumbnailsTrustTheConfiguredAuthorities_data();
    void thumbnailsTrustTheConfiguredAuthorities();
    void searchFindsByTitle_data();
    void searchFindsByTitle();
    void emptyKeywordAsksForOne();
    void codesAreCopiedPerPage();
    void searchRowOpensItsCategory_data();
    void searchRowOpensItsCategory();
    void uploadedVideoIsListedAndFound_data();
    void uploadedVideoIsListedAndFound();

private:
    void openWindow();
    void putVideos(const QJsonArray &videos);
    // Lists `cataId` on the manage page and waits for the answer.
    void listCategory(const QString &cataId);
    void search(const QString &keyword);
    QStringList shownTitles(const QListWidget *list) const;
    // qobject_cast gives null when the row widget is not a Row, which
    // hundredVideosWithTheirThumbnails checks for ManagerWidget.
    template <typename Row = VideoRow>
    Row *row(const QListWidget *list, int index) const { return qobject_cast<Row *>(list->itemWidget(list->item(index))); }

    // Counts the tests run so far; each count gives a new e-mail and user id 50000 plus the count.
    int accounts = 0;
    // Set again by openWindow in every test, because each test gets a new window and new lists.
    QListWidget *manageList = nullptr;
    QListWidget *searchList = nullptr;
};

void TestLibraryPages::initTestCase()
{
    QVERIFY(startUp());
}

void TestLibraryPages::init()
{
    // Without this, faults set by one test would hit the next test's requests.
    service.resetFaults();
    // Every test gets an account of its own, so videos of one test never show in another.
    ++accounts;
    account = windowAccount(QStringLiteral("library%1@tavix.local").arg(accounts), QString::number(50000 + accounts),
                            QStringLiteral("library-test-key"));
    // The built tree has a single top row, reached as item(0), whose child(1) is 20 (宣传片).
    putWindowAccount(service, account, 0,
                     {categoryElement(10, 1, QStringLiteral("教学视频")), categoryElement(11, 10, QStringLiteral("第一章")),
                      categoryElement(20, 1, QStringLiteral("宣传片"))});
    openWindow();
}

void TestLibraryPages::cleanup()
{
    closeWindow();
    // Set by thumbnailsTrustTheConfiguredAuthorities; if left set, it would change which
    // authorities later requests trust.
    qunsetenv("TAVIX_CA_BUNDLE");
}

void TestLibraryPages::openWindow()
{
    window = new TavixUploadClient(&account);
    window->show();
    manageList = child<QListWidget>("managerListWidget");
    searchList = child<QListWidget>("searchListWidget");
    // Waits for the category request to finish, so the tree is complete before a test selects from
    // it.
    QTRY_VERIFY(window->cataThread.isIdle());
    QCOMPARE(window->manageTreeModel->rowCount(), 1);
}

void TestLibraryPages::putVideos(const QJsonArray &videos)
{
    const QJsonObject answer =
        service.post(QStringLiteral("/__test/videos"), {{QStringLiteral("userId"), account.userId},
                                                        {QStringLiteral("videos"), videos}});
    // Any code other than 200 means the seeding failed, and the test stops here.
    QCOMPARE(answer.value(QStringLiteral("code")).toInt(), 200);
}

void TestLibraryPages::listCategory(const QString &cataId)
{
    window->selectManageCategory(cataId);
    // Checked before waiting, so a selection that started no request fails at once instead of
    // passing on old rows.
    QVERIFY(window->managePage->isLoading());
    QTRY_VERIFY(!window->managePage->isLoading());
}

void TestLibraryPages::search(const QString &keyword)
{
    child<QLineEdit>("searchEdit")->setText(keyword);
    child<QPushButton>("searchBtn")->click();
    QTRY_VERIFY(!window->searchPage->isLoading());
}

QStringList TestLibraryPages::shownTitles(const QListWidget *list) const
{
    QStringList titles;
    // Uses the base row type, which fits the rows of both pages.
    for (int i = 0; i < list->count(); ++i)
        titles << row(list, i)->videoNameLbl->text();
    return titles;
}

void TestLibraryPages::manageListCoversTheCategory_data()
{
    QTest::addColumn<QString>("cataId");
    QTest::addColumn<bool>("subcategories");
    QTest::addColumn<QStringList>("titles");
    // Newer videos come first: 默认 has age 1, B 2, A1 3 and A 4.
    QTest::newRow("whole account") << "1" << true << QStringList{"默认", "B", "A1", "A"};
    QTest::newRow("default category alone") << "1" << false << QStringList{"默认"};
    QTest::newRow("with its subcategory") << "10" << true << QStringList{"A1", "A"};
    QTest::newRow("without its subcategory") << "10" << false << QStringList{"A"};
}

void TestLibraryPages::manageListCoversTheCategory()
{
    QFETCH(QString, cataId);
    QFETCH(bool, subcategories);
    QFETCH(QStringList, titles);
    putVideos({video(1, "A", "10", 4), video(2, "A1", "11", 3), video(3, "B", "20", 2), video(4, "默认", "1", 1)});
    // Choosing the mode reloads the current listing, so the test waits for it to end before
    // selecting.
    child<QPushButton>(subcategories ? "containSubCataBtn" : "notContainSubBtn")->click();
    QTRY_VERIFY(!window->managePage->isLoading());
    QCOMPARE(child<QPushButton>("containSubCataBtn")->isChecked(), subcategories);
    QCOMPARE(child<QPushButton>("notContainSubBtn")->isChecked(), !subcategories);
    // cataFlag is 0 when subcategories are included and 1 when they are not.
    QCOMPARE(window->managePage->cataFlag(), subcategories ? QStringLiteral("0") : QStringLiteral("1"));

    listCategory(cataId);
    QCOMPARE(shownTitles(manageList), titles);
    QCOMPARE(window->manageCataId, cataId);
    QCOMPARE(child<QTreeView>("managerTreeView")->currentIndex().data(CataIdRole).toString(), cataId);
    // Selecting a category also switches the left list to the manage page, row 1.
    QCOMPARE(child<QListWidget>("leftListWidget")->currentRow(), 1);
}

void TestLibraryPages::hundredVideosWithTheirThumbnails()
{
    QJsonArray videos;
    for (int i = 0; i < 100; ++i)
        videos.append(video(i, QStringLiteral("第%1集").arg(i), QStringLiteral("10"), i));
    // The newest video is replaced by one with a status, play count and duration, so the detailed
    // row can be checked.
    QJsonObject published = video(0, QStringLiteral("第0集"), QStringLiteral("10"), 0);
    published.insert(QStringLiteral("status"), QStringLiteral("61"));
    published.insert(QStringLiteral("times"), QStringLiteral("12"));
    published.insert(QStringLiteral("duration"), QStringLiteral("00:03:20"));
    videos[0] = published;
    putVideos(videos);
    listCategory(QStringLiteral("10"));

    QCOMPARE(manageList->count(), 100);
    QVERIFY(child<QFrame>("manageFrame")->isVisible());
    // The counter shows the row count against a page limit of 100.
    QCOMPARE(child<QLabel>("fileNumLblM")->text(), QStringLiteral("(文件数量:<font color = #26a0f5>100</font>/100个)"));
    QCOMPARE(row(manageList, 99)->videoNameLbl->text(), QStringLiteral("第99集"));
    auto *first = row<ManagerWidget>(manageList, 0);
    QVERIFY(first);
    QCOMPARE(first->objectName(), QStringLiteral("ManagerWidget"));
    QCOMPARE(first->videoStatusLbl->text(), QStringLiteral("已发布"));
    QCOMPARE(first->videoDurationLbl->text(), QStringLiteral("00:03:20"));
    QCOMPARE(first->playTimesLbl->text(), QStringLiteral("12"));
    QCOMPARE(first->modifyTimeLbl->text(), timeStampText(QStringLiteral("1700000000000")));
    QCOMPARE(manageList->item(0)->sizeHint().height(), 60);

    const QImage failure(QStringLiteral(":/res/Resources/loadFailure.png"));
    // Each thumbnail must arrive and must differ from the failure picture.
    for (int i = 0; i < 100; ++i) {
        QLabel *thumbnail = row(manageList, i)->thumbnailLbl;
        QTRY_VERIFY(!thumbnail->pixmap(Qt::ReturnByValue).isNull());
        QVERIFY(thumbnail->pixmap(Qt::ReturnByValue).toImage() != failure);
    }
}

void TestLibraryPages::emptyAnswerHidesTheFrame()
{
    putVideos({video(1, "A", "10")});
    listCategory(QStringLiteral("10"));
    QCOMPARE(manageList->count(), 1);
    // The empty answer for 20 removes the rows of 10, hides the frame and sets the counter to
    // zero.
    listCategory(QStringLiteral("20"));
    QCOMPARE(manageList->count(), 0);
    QVERIFY(child<QFrame>("manageFrame")->isHidden());
    QCOMPARE(child<QLabel>("fileNumLblM")->text(), QStringLiteral("(文件数量:<font color = #26a0f5>0</font>/100个)"));
}

void TestLibraryPages::failedListKeepsTheRows_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QString>("message");
    QTest::newRow("server error") << "status500" << listFailed;
    QTest::newRow("not JSON") << "garbage" << listFailed;
    QTest::newRow("connection cut") << "drop" << listFailed;
    // A refused time stamp has its own message; the other faults share listFailed.
    QTest::newRow("time stamp refused") << "ptime" << listClockRefused;
}

void TestLibraryPages::failedListKeepsTheRows()
{
    QFETCH(QString, fault);
    QFETCH(QString, message);
    putVideos({video(1, "A", "10")});
    listCategory(QStringLiteral("10"));
    // The fault is set only after a listing has succeeded, so there are rows to keep.
    service.setFault(QStringLiteral("list"), fault);
    ModalAnswerer answerer;
    child<QPushButton>("refreshBtn")->click();
    QTRY_COMPARE(answerer.messages, QStringList{message});
    QTRY_VERIFY(!window->managePage->isLoading());
    // The earlier rows stay, although the frame and the loading label are hidden.
    QCOMPARE(shownTitles(manageList), QStringList{"A"});
    QVERIFY(child<QFrame>("manageFrame")->isHidden());
    QVERIFY(child<QLabel>("loadinMLbl")->isHidden());
}

void TestLibraryPages::treeClickWhileListingChangesOnlyTheSelection()
{
    putVideos({video(1, "A", "10"), video(2, "B", "20")});
    service.setFault(QStringLiteral("list"), QStringLiteral("stall"), 1, 2);
    listCategory(QStringLiteral("10"));
    // The stalled answer arrived; now the same again, clicking while it is out.
    service.setFault(QStringLiteral("list"), QStringLiteral("stall"), 1, 2);
    child<QPushButton>("refreshBtn")->click();
    QVERIFY(window->managePage->isLoading());
    // Row 1 under the top category is 20, 宣传片.
    const QModelIndex other = window->manageTreeModel->item(0)->child(1)->index();
    // Clicking it while the refresh is out records the new category but starts no request of its
    // own.
    window->on_managerTreeView_clicked(other);
    QCOMPARE(window->manageCataId, QStringLiteral("20"));
    QCOMPARE(window->manageCataName, QStringLiteral("宣传片"));
    QTRY_VERIFY(!window->managePage->isLoading());
    // The rows shown are those answered for 10, and no request is left over.
    QCOMPARE(shownTitles(manageList), QStringList{"A"});
    QVERIFY(window->managePage->requests().isIdle());
}

// A list not answered in time fails and its request is ended; the next list supersedes it, and the
// ended request's answer shows neither as rows nor as a second message.
void TestLibraryPages::slowListIsEndedAndItsAnswerDropped()
{
    putVideos({video(1, "A", "10"), video(2, "B", "20")});
    // The limit is short enough that the stalled answer misses it.
    window->managePage->setAnswerLimit(std::chrono::milliseconds(300));
    service.setFault(QStringLiteral("list"), QStringLiteral("stall"), 1, 3);
    ModalAnswerer answerer;
    window->selectManageCategory(QStringLiteral("10"));
    QTRY_COMPARE(answerer.messages, QStringList{listFailed});
    QTRY_VERIFY(!window->managePage->isLoading());
    QVERIFY(window->managePage->requests().isIdle());
    // A loaded machine must not make the second request late as well.
    window->managePage->setAnswerLimit(std::chrono::minutes(1));
    listCategory(QStringLiteral("20"));
    QCOMPARE(shownTitles(manageList), QStringList{"B"});
    // Still one message: the late answer of the ended request added none.
    QCOMPARE(answerer.messages, QStringList{listFailed});
}

void TestLibraryPages::titlesAreShownAsPlainText()
{
    // A title holding markup and an entity; the label must show it exactly as written.
    putVideos({video(1, "<b>x</b> &#040;", "10")});
    listCategory(QStringLiteral("10"));
    QLabel *name = row(manageList, 0)->videoNameLbl;
    QCOMPARE(name->text(), QStringLiteral("<b>x</b> &#040;"));
    QCOMPARE(name->textFormat(), Qt::PlainText);
    // The tooltip gets the title escaped as plain text, so its markup is not rendered.
    QCOMPARE(name->toolTip(), Qt::convertFromPlainText(QStringLiteral("<b>x</b> &#040;"), Qt::WhiteSpaceNormal));
}

void TestLibraryPages::thumbnailFailureShowsTheFailurePicture_data()
{
    QTest::addColumn<QString>("fault");
    QTest::newRow("server error") << "status500";
    QTest::newRow("connection cut") << "drop";
    QTest::newRow("not a picture") << "garbage";
    QTest::newRow("far too large") << "huge";
}

void TestLibraryPages::thumbnailFailureShowsTheFailurePicture()
{
    QFETCH(QString, fault);
    putVideos({video(1, "A", "10")});
    service.setFault(QStringLiteral("thumbnail"), fault);
    // The spy starts before listing, because the loader can settle while listCategory is waiting.
    QSignalSpy settled(&window->managePage->thumbnails(), &ThumbnailLoader::settled);
    listCategory(QStringLiteral("10"));
    // Either the loader settled during the listing, or the test waits for it now.
    QVERIFY(settled.count() == 1 || settled.wait());
    QCOMPARE(row(manageList, 0)->thumbnailLbl->pixmap(Qt::ReturnByValue).toImage(),
             QImage(QStringLiteral(":/res/Resources/loadFailure.png")));
}

void TestLibraryPages::thumbnailsTrustTheConfiguredAuthorities_data()
{
    QTest::addColumn<bool>("withTestAuthority");
    QTest::newRow("the system's authorities") << false;
    QTest::newRow("the test authority") << true;
}

// Behind a proxy with its own authority, set for every request of the client, thumbnails load too.
void TestLibraryPages::thumbnailsTrustTheConfiguredAuthorities()
{
    QFETCH(bool, withTestAuthority);
    // A second service points the client's requests at itself; the window's stay with the first.
    const QByteArray windowService = qgetenv("TAVIX_SERVICE_URL");
    LocalService tls{LocalService::Protocol::Https};
    qputenv("TAVIX_SERVICE_URL", windowService);
    QVERIFY(tls.isRunning());
    const QJsonObject seeded = video(7, "A", "10");
    // The fixture's own requests trust the test authority through the same setting.
    qputenv("TAVIX_CA_BUNDLE", QFile::encodeName(LocalService::testCaFile()));
    QCOMPARE(tls.post(QStringLiteral("/__test/videos"), {{QStringLiteral("userId"), account.userId},
                                                        {QStringLiteral("videos"), QJsonArray{seeded}}})
                 .value(QStringLiteral("code"))
                 .toInt(),
             200);
    // Without the variable the loader trusts only the system's authorities. Those do not cover the
    // test authority, so the thumbnail shows the failure picture.
    if (!withTestAuthority)
        qunsetenv("TAVIX_CA_BUNDLE");
    QLabel label;
    // A loader and label of their own, apart from the window, load straight from the HTTPS
    // service.
    ThumbnailLoader loader;
    QSignalSpy settled(&loader, &ThumbnailLoader::settled);
    loader.load(&label, thumbnailUrl(tls.baseUrl(), seeded.value(QStringLiteral("vid")).toString()));
    // Waits up to 20 seconds for the loader to settle, whichever way it ends.
    QVERIFY(settled.wait(20000));
    const bool failed = label.pixmap(Qt::ReturnByValue).toImage() == QImage(QStringLiteral(":/res/Resources/loadFailure.png"));
    QCOMPARE(failed, !withTestAuthority);
}

void TestLibraryPages::searchFindsByTitle_data()
{
    QTest::addColumn<QString>("keyword");
    QTest::addColumn<bool>("pressReturn");
    QTest::addColumn<QStringList>("titles");
    QTest::addColumn<QStringList>("categories");
    // The blank is part of the match, so only 第一 课 is found.
    QTest::newRow("blank in the keyword") << "第一 课" << false << QStringList{"第一 课"} << QStringList{"第一章"};
    // 宣传 集 is newer than Tom & Jerry (集), so it is listed first, each with its own category name.
    QTest::newRow("return key, across categories")
        << "集" << true << QStringList{"宣传 集", "Tom & Jerry (集)"} << QStringList{"宣传片", "教学视频"};
    QTest::newRow("ampersand and brackets") << "& Jerry (" << false << QStringList{"Tom & Jerry (集)"}
                                            << QStringList{"教学视频"};
    QTest::newRow("no hits") << "没有" << false << QStringList{} << QStringList{};
}

void TestLibraryPages::searchFindsByTitle()
{
    QFETCH(QString, keyword);
    QFETCH(bool, pressReturn);
    QFETCH(QStringList, titles);
    QFETCH(QStringList, categories);
    putVideos({video(1, "Tom & Jerry (集)", "10", 3), video(2, "第一 课", "11", 2), video(3, "宣传 集", "20", 1)});
    auto *edit = child<QLineEdit>("searchEdit");
    edit->setText(keyword);
    if (pressReturn)
        QTest::keyClick(edit, Qt::Key_Return);
    else
        child<QPushButton>("searchBtn")->click();
    QVERIFY(window->searchPage->isLoading());
    QTRY_VERIFY(!window->searchPage->isLoading());
    QCOMPARE(shownTitles(searchList), titles);
    QStringList shownCategories;
    for (int i = 0; i < searchList->count(); ++i)
        shownCategories << row<SearchWidget>(searchList, i)->cataBtn->text();
    QCOMPARE(shownCategories, categories);
    QCOMPARE(child<QFrame>("searchFrame")->isHidden(), titles.isEmpty());
    QCOMPARE(child<QLabel>("fileNumLblS")->text(),
             QStringLiteral("(文件数量:<font color = #26a0f5>%1</font>/100个)").arg(titles.size()));
    // Searching leaves the manage list untouched.
    QCOMPARE(manageList->count(), 0);
}

void TestLibraryPages::emptyKeywordAsksForOne()
{
    ModalAnswerer answerer;
    // Called directly with the edit empty: a message asks for a title, and no request starts.
    window->searchPage->search();
    QCOMPARE(answerer.messages, QStringList{QStringLiteral("请输入要查找的视频标题")});
    QVERIFY(!window->searchPage->isLoading());
}

void TestLibraryPages::codesAreCopiedPerPage()
{
    QJsonObject sized = video(1, "Tom & Jerry", "10");
    // Empty player sizes must not leave the [width] placeholder in the Html code.
    sized.insert(QStringLiteral("playerwidth"), QString());
    sized.insert(QStringLiteral("playerheight"), QString());
    putVideos({sized});
    listCategory(QStringLiteral("10"));
    search(QStringLiteral("Tom"));
    VideoInfo info;
    info.vid = sized.value(QStringLiteral("vid")).toString();
    // Html code for manage-page type 2, built independently so the clipboard can be compared with
    // it.
    const QString html = embedCode(CodePage::Manage, 2, info, ServiceConfig::playerHost())->text;
    QVERIFY(!html.contains(QStringLiteral("[width]")));

    // Type 2 on the manage page gives Html. The search page keeps its own type, which copies the
    // plain vid.
    child<QComboBox>("duplicateCbxM")->setCurrentIndex(2);
    QVERIFY(!child<QLabel>("copySuccessLblM")->isVisible());
    row(manageList, 0)->videoOperationBtn->click();
    // Copying selects the row and shows the success label and review button, on the manage page
    // only.
    QTRY_COMPARE(QGuiApplication::clipboard()->text(), html);
    QCOMPARE(manageList->currentRow(), 0);
    QVERIFY(child<QLabel>("copySuccessLblM")->isVisible());
    QVERIFY(child<QPushButton>("reviewCodeBtnM")->isVisible());
    QVERIFY(child<QLabel>("copySuccessLblS")->isHidden());

    row(searchList, 0)->videoOperationBtn->click();
    QTRY_COMPARE(QGuiApplication::clipboard()->text(), info.vid);
    QCOMPARE(window->searchPage->lastCode().typeName, QStringLiteral("VID"));
    QCOMPARE(window->managePage->lastCode().typeName, QStringLiteral("Html"));

    // Changing the type after a copy changes nothing until the next copy.
    child<QComboBox>("duplicateCbxM")->setCurrentIndex(3);
    QStringList codeDialog;
    ModalAnswerer answerer(QStringLiteral("addBtn"), recordCodeDialog(codeDialog));
    // The review dialog shows the last copy's type, the title with the vid, and the Html. It
    // leaves the clipboard as the search copy left it.
    child<QPushButton>("reviewCodeBtnM")->click();
    QCOMPARE(codeDialog, QStringList({QStringLiteral("代码已复制至剪贴板(Html)"),
                                      QStringLiteral("标题:Tom & Jerry\r\n") + info.vid, html}));
    QCOMPARE(QGuiApplication::clipboard()->text(), info.vid);
}

void TestLibraryPages::searchRowOpensItsCategory_data()
{
    QTest::addColumn<QString>("cataId");
    QTest::addColumn<QStringList>("messages");
    QTest::addColumn<int>("page");
    QTest::newRow("category in the tree") << "11" << QStringList{} << 1;
    QTest::newRow("category not in the tree") << "99" << QStringList{"该目录不存在"} << 2;
}

void TestLibraryPages::searchRowOpensItsCategory()
{
    QFETCH(QString, cataId);
    QFETCH(QStringList, messages);
    QFETCH(int, page);
    putVideos({video(1, "other", "20", 2), video(2, "wanted", cataId, 1)});
    // Row 2 of the left list is the search page.
    child<QListWidget>("leftListWidget")->setCurrentRow(2);
    search(QStringLiteral("e"));
    QCOMPARE(searchList->count(), 2);
    ModalAnswerer answerer;
    // Row 0 is wanted, the newer of the two videos.
    row<SearchWidget>(searchList, 0)->cataBtn->click();
    QTRY_COMPARE(searchList->currentRow(), 0);
    QTRY_COMPARE(answerer.messages, messages);
    QCOMPARE(child<QListWidget>("leftListWidget")->currentRow(), page);
    // A missing category shows the message and stays on the search page; the checks below apply
    // only after a jump.
    if (page != 1)
        return;
    QCOMPARE(window->manageCataId, cataId);
    QCOMPARE(child<QTreeView>("managerTreeView")->currentIndex().data(CataIdRole).toString(), cataId);
    QTRY_VERIFY(!window->managePage->isLoading());
    QCOMPARE(shownTitles(manageList), QStringList{"wanted"});
}

void TestLibraryPages::uploadedVideoIsListedAndFound_data()
{
    QTest::addColumn<int>("transport");
    QTest::addColumn<int>("successCode");
    // On success the block transport reports 200, and object storage reports 0.
    QTest::newRow("block transport") << int(Transport::Block) << 200;
    QTest::newRow("object storage") << int(Transport::Oss) << 0;
}

void TestLibraryPages::uploadedVideoIsListedAndFound()
{
    QFETCH(int, transport);
    QFETCH(int, successCode);
    const UploadAccount uploader{account.userId, account.childUserId, account.secretKey, Transport(transport), false};
    QTemporaryDir files;
    UploadInfo task;
    describeNewTask(task, writeFile(files, QStringLiteral("Tom & (Jerry)'s.mp4"), "video bytes"), QStringLiteral("10"),
                    QStringLiteral("教学视频"), uploader);
    // The init URL is built for the task before the worker runs.
    task.initUrl = buildInitUrl(uploader, task.path, task.cataid, task.vid, QString(), QString());
    std::unique_ptr<QThread> worker;
    if (Transport(transport) == Transport::Block)
        worker = std::make_unique<UploadThread>(&task);
    else
        worker = std::make_unique<OssUploadThread>(&task);
    QSignalSpy results(worker.get(), SIGNAL(Result(bool, int)));
    worker->start();
    // Waits up to a minute for the thread to finish.
    QVERIFY(worker->wait(60000));
    QCOMPARE(results.value(0), QVariantList({true, successCode}));

    listCategory(QStringLiteral("10"));
    // The listed title is the file name without its extension, punctuation included.
    QCOMPARE(shownTitles(manageList), QStringList{"Tom & (Jerry)'s"});
    QCOMPARE(row(manageList, 0)->video().vid, task.vid);
    QLabel *thumbnail = row(manageList, 0)->thumbnailLbl;
    QTRY_VERIFY(!thumbnail->pixmap(Qt::ReturnByValue).isNull());
    QVERIFY(thumbnail->pixmap(Qt::ReturnByValue).toImage() != QImage(QStringLiteral(":/res/Resources/loadFailure.png")));
    // A keyword with brackets and an apostrophe still finds the video.
    search(QStringLiteral("(Jerry)'s"));
    QCOMPARE(shownTitles(searchList), QStringList{"Tom & (Jerry)'s"});
}

QTEST_MAIN(TestLibraryPages)
#include "tst_librarypages.moc"
