/*
 * Runs the main window of one logged-in account. The constructor copies the account into members
 * and builds the history, settings, upload, manage and search pages on the window's widgets. It
 * connects the upload scheduler to history, settings, auto-shutdown, keep-awake and desktop
 * notices, and loadSettings, loadHistory and loadUploadData fill those pages from the account's
 * folder. Both category trees come from one signed request whose answer rebuilds them. Leaving
 * goes through mayLeave and prepareToLeave; logging out also sets restart, so the destructor
 * starts a fresh copy.
 */
#include "ui/TavixUploadClient.h"

#include "ui_TavixUploadClient.h"

#include "account/AccountInfo.h"
#include "api/Clock.h"
#include "api/Curl.h"
#include "api/GetJsonThread.h"
#include "api/RequestSignature.h"
#include "api/ServiceConfig.h"
#include "category/AddCataDialog.h"
#include "library/HistoryPage.h"
#include "library/LibraryPages.h"
#include "platform/DesktopNotifier.h"
#include "platform/KeepAwake.h"
#include "platform/SingleInstance.h"
#include "settings/AutoShutdown.h"
#include "settings/SettingsPage.h"
#include "ui/MessageInfo.h"
#include "upload/UploadPage.h"
#include "upload/UploadScheduler.h"
#include "upload/transport/UploadEngine.h"
#include "upload/transport/UploadIdentity.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QCursor>
#include <QDebug>
#include <QDesktopServices>
#include <QDir>
#include <QHeaderView>
#include <QListView>
#include <QMenu>
#include <QMovie>
#include <QProcess>
#include <QStandardItemModel>
#include <QTimer>
#include <QUrl>
#include <cstdlib>

namespace {

const QString busyLeaving = QStringLiteral("上传任务添加中，请您稍后退出客户端");
const QString confirmLeaving = QStringLiteral("当前上传列表有任务\r\n确定退出客户端吗？");

// Returns exec()'s result: 1 only when a cancel text is given and OK is pressed, and 0 otherwise.
int showMessage(QWidget *parent, const QString &text, const QString &cancelText = QString())
{
    MessageInfo box(parent, QStringLiteral("提示"), text, QStringLiteral("确定"), cancelText);
    return box.exec();
}

// The Selected image is the one shown for the current navigation row.
QIcon navigationIcon(const QString &page)
{
    QIcon icon;
    icon.addFile(QStringLiteral(":/res/Resources/%1-normal.png").arg(page), QSize(), QIcon::Normal);
    icon.addFile(QStringLiteral(":/res/Resources/%1-onfoucs.png").arg(page), QSize(), QIcon::Selected);
    return icon;
}

// An empty path opens the service's web address itself.
void openWebPage(const QString &path)
{
    QDesktopServices::openUrl(QUrl(ServiceConfig::webUrl() + path));
}

} // namespace

TavixUploadClient::TavixUploadClient(AccountInfo *account)
    : QMainWindow(nullptr), ui(std::make_unique<Ui::MainWindow>()), account(account),
      restartProgramPath(QCoreApplication::applicationFilePath()), statusTimer(new QTimer(this))
{
    ui->setupUi(this);
    setWindowFlags(Qt::FramelessWindowHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint);
    setWindowTitle(QStringLiteral("塔维克斯上传客户端"));
    setWindowIcon(QIcon(QStringLiteral(":/res/Resources/TAVIX-Desktop.ico")));

    treeIcons = ::treeIcons();
    ui->allStartBtn->setProperty("status", true);
    ui->allStartBtn->setText(QStringLiteral("全部开始"));
    // Each of the three combo boxes gets a QListView as its popup view, owned by that box.
    for (QComboBox *box : {ui->duplicateCbxM, ui->duplicateCbxS, ui->ParallelTaskNumCB})
        box->setView(new QListView(box));
    ui->tavixNetAdressBtn->setText(ServiceConfig::webUrl());

    // fillAccountArea runs first because it sets the ids, the key and userDataDir that the
    // history, settings and upload pages are built from.
    fillAccountArea();
    createHistoryAndSettings();

    // The models exist before the category request, whose answer clears and refills them.
    uploadTreeModel = new QStandardItemModel(ui->uploadTreeView);
    manageTreeModel = new QStandardItemModel(ui->managerTreeView);
    ui->manageFrame->hide();
    ui->searchFrame->hide();
    requestCategories();

    // The movies are made before the pages they are handed to.
    uploadLoadingMovie = loadingAnimationOn(ui->loadinULbl);
    manageLoadingMovie = loadingAnimationOn(ui->loadinMLbl);
    searchLoadingMovie = loadingAnimationOn(ui->loadinSLbl);
    createUploadPage();
    // connectUploadList needs the history, settings, auto-shutdown and upload pages to exist
    // already.
    connectUploadList();

    setUpNavigation();
    setUpLibraryPages();

    // Without the object storage library no OSS upload can run; the window must not pretend otherwise.
    if (!initialiseUploadEngine())
        std::exit(1);
}

TavixUploadClient::~TavixUploadClient()
{
    // Transfers and the category request are stopped before the window's members go away; only
    // after that may a logout start the new copy.
    stopAllWorkers();
    cataThread.end();
    if (restart)
        restartProgram();
}

void TavixUploadClient::createUploadPage()
{
    UploadPageWidgets widgets;
    widgets.window = this;
    widgets.pages = ui->stackedWidget;
    widgets.navigation = ui->leftListWidget;
    widgets.list = ui->uploadListWidget;
    widgets.listFrame = ui->uploadFrame;
    widgets.dropArea = ui->uploadLblWidget;
    widgets.uploadVideoBtn = ui->uploadVideoBtn;
    widgets.allStartBtn = ui->allStartBtn;
    widgets.clearListBtn = ui->clearListBtn;
    widgets.settingTipTextBtn = ui->settingTipTextBtn;
    widgets.settingTipBtn = ui->settingTipBtn;
    widgets.loadingLabel = ui->loadinULbl;
    widgets.loadingMovie = uploadLoadingMovie;
    widgets.statusLabel = ui->uploadStatusLbl;
    widgets.statusTimer = statusTimer;
    widgets.categoryTree = uploadTreeModel;
    // uploadKind holds the account's transport as a number set in fillAccountArea; 1 selects the
    // block transport and any other value selects OSS.
    const UploadAccount uploadAccount{userId, childUserId, secretKey,
                                      uploadKind == 1 ? Transport::Block : Transport::Oss, false};
    // The callback reads the current upload category when it is called, so a later choice in the
    // upload tree reaches the page without any signal.
    uploadPage = std::make_unique<UploadPage>(widgets, uploadAccount, userDataDir + QStringLiteral("uploadInfo.json"),
                                              [this] { return qMakePair(uploadCataId, uploadCataName); });
}

void TavixUploadClient::connectUploadList()
{
    UploadScheduler *scheduler = &uploadPage->scheduler();
    // prepareToLeave emits stopWorkers, and this connection turns that into a stop of every upload
    // worker.
    connect(this, &TavixUploadClient::stopWorkers, this, &TavixUploadClient::stopAllWorkers);
    connect(scheduler, &UploadScheduler::uploadFinished, historyPage, &HistoryPage::addFinishedUpload);
    connect(scheduler, &UploadScheduler::listEmptied, autoShutdown, &AutoShutdown::offerShutdown);
    connect(settingsPage, &SettingsPage::maxLinksChanged, scheduler, &UploadScheduler::setMaxLinks);
    connect(settingsPage, &SettingsPage::autoStartChanged, scheduler, &UploadScheduler::setAutoStart);
    connect(settingsPage, &SettingsPage::lupingChanged, uploadPage.get(), &UploadPage::setLuping);
    // Keep-awake and the notifier are children of the window and live as long as it does.
    auto *keepAwake = new KeepAwake(this);
    connect(scheduler, &UploadScheduler::uploadsActiveChanged, keepAwake, &KeepAwake::uploadsActiveChangedSlot);
    auto *notifier = new DesktopNotifier(this);
    connect(scheduler, &UploadScheduler::uploadFinished, notifier, &DesktopNotifier::uploadFinishedSlot);
    connect(scheduler, &UploadScheduler::listEmptied, notifier, &DesktopNotifier::listEmptiedSlot);
    connect(scheduler, &UploadScheduler::uploadFailed, notifier, &DesktopNotifier::uploadFailedSlot);
}

void TavixUploadClient::loadUploadData()
{
    uploadPage->loadUploadData();
}

void TavixUploadClient::stopAllWorkers()
{
    uploadPage->stopAllWorkers();
}

void TavixUploadClient::setUpNavigation()
{
    // There are five entries, and row n shows stacked page n, so the settings page is row 4.
    for (const QString &page : {QStringLiteral("upload"), QStringLiteral("manage"), QStringLiteral("search"),
                                QStringLiteral("history"), QStringLiteral("setting")}) {
        auto *item = new QListWidgetItem(navigationIcon(page), QString(), ui->leftListWidget);
        item->setTextAlignment(Qt::AlignCenter);
    }
    ui->leftListWidget->setCurrentRow(0);
    ui->stackedWidget->setCurrentIndex(0);
    // From here on, choosing a row switches the page.
    connect(ui->leftListWidget, &QListWidget::currentRowChanged, ui->stackedWidget, &QStackedWidget::setCurrentIndex);
}

void TavixUploadClient::setUpLibraryPages()
{
    const ListAccount listAccount{childUserId, secretKey};
    managePage = new ManagePage(this,
                                {ui->manageFrame, ui->managerListWidget, ui->fileNumLblM, ui->loadinMLbl,
                                 manageLoadingMovie, ui->duplicateCbxM, ui->copySuccessLblM, ui->reviewCodeBtnM},
                                {ui->containSubCataBtn, ui->notContainSubBtn, ui->refreshBtn}, manageTreeModel,
                                [this] { return manageCataId; }, listAccount);
    searchPage = new SearchPage(this,
                                {ui->searchFrame, ui->searchListWidget, ui->fileNumLblS, ui->loadinSLbl,
                                 searchLoadingMovie, ui->duplicateCbxS, ui->copySuccessLblS, ui->reviewCodeBtnS},
                                ui->searchEdit, ui->searchBtn, listAccount);
    // A category opened from a search result is shown on the manage page.
    connect(searchPage, &SearchPage::openCata, this, &TavixUploadClient::selectManageCategory);
}

void TavixUploadClient::selectManageCategory(const QString &cataId)
{
    const int originPage = ui->leftListWidget->currentRow();
    // The manage page is shown first; when the id is not in its tree, the previous page returns
    // before the message appears.
    ui->leftListWidget->setCurrentRow(1);
    QStandardItem *found = findCataItem(manageTreeModel->item(0), cataId);
    if (!found) {
        ui->leftListWidget->setCurrentRow(originPage);
        showMessage(this, QStringLiteral("该目录不存在"));
        return;
    }
    ui->managerTreeView->setCurrentIndex(found->index());
    manageCataId = cataId;
    manageCataName = found->text();
    // manageCataId is set before the request, which reads it through the callback handed to
    // ManagePage.
    managePage->requestVideoList();
}

void TavixUploadClient::fillAccountArea()
{
    uploadKind = static_cast<int>(uploadAccountFor(*account).transport);
    childUserId = account->childUserId;
    userId = account->userId;
    secretKey = account->secretKey;
    usrName = account->usrName;
    remainSpace = account->remainSpace;
    leftDay = account->leftDay;
    ui->packageLbl->setText(QStringLiteral("( %1").arg(account->packageType));
    ui->remainDaysLabel->setText(QStringLiteral("剩余%1天 )").arg(leftDay));
    ui->accountNameLabel->setText(usrName);
    // This runs last because the folder's name is derived from usrName, set just above.
    createUserDataDir();
}

// Each account keeps its own upload list, history and settings, named by a digest of its address.
void TavixUploadClient::createUserDataDir()
{
    userDataDir = QDir::currentPath() + QStringLiteral("/users/") + hexDigest(usrName.toUtf8(), QCryptographicHash::Md5)
                  + QLatin1Char('/');
    // mkpath also creates users/ when it is missing and succeeds when the folder already exists.
    QDir().mkpath(userDataDir);
}

void TavixUploadClient::createHistoryAndSettings()
{
    historyPage = new HistoryPage({ui->historyListWidget, ui->historyFrame, ui->fileNumLblH, ui->clearHistoryBtn},
                                  userDataDir + QStringLiteral("historyInfo.json"), this);
    // A category opened from the history goes through selectManageCategory, just like one opened
    // from a search.
    connect(historyPage, &HistoryPage::openCataRequested, this, &TavixUploadClient::openCataHistorySlot);
    settingsPage = new SettingsPage({ui->ParallelTaskNumCB, ui->lupingCB, ui->autoStartUploadCB, ui->autoShutDownCB,
                                     ui->settingTipTextBtn, ui->settingTipBtn, ui->leftListWidget, ui->stackedWidget},
                                    userDataDir + QStringLiteral("settingsInfo.json"), this);
    // The callback lets the countdown save the upload list, history and settings before the
    // power-off.
    autoShutdown = new AutoShutdown(*settingsPage, this, [this] { saveBeforePowerOff(); });
}

void TavixUploadClient::loadSettings()
{
    settingsPage->load();
}

void TavixUploadClient::loadHistory()
{
    // The manage and search pages count from zero until their first list arrives.
    ui->fileNumLblM->setText(fileCountText(0, 100));
    ui->fileNumLblS->setText(fileCountText(0, 100));
    historyPage->load();
}

QMovie *TavixUploadClient::loadingAnimationOn(QLabel *label)
{
    // The window owns each movie; the label only shows it.
    auto *movie = new QMovie(QStringLiteral(":/res/Resources/loading.gif"), QByteArray(), this);
    label->setMovie(movie);
    // Shown only while its list or tree loads.
    label->hide();
    return movie;
}

void TavixUploadClient::requestCategories()
{
    // An answer still coming rebuilds both trees; a second request would only race it.
    if (!cataThread.isIdle())
        return;
    // The URL is built afresh for each request, so its ptime is current.
    const QString url = signedUrl(ServiceConfig::apiUrl() + QStringLiteral("/v2/video/") + childUserId +
                                      QStringLiteral("/cata"),
                                  {{QStringLiteral("ptime"), QString::number(Clock::currentPtime())}}, secretKey);
    auto *worker = new GetJsonThread(url);
    // The answer arrives through the receiver of cataThread and is handled by
    // cataThreadResultSlot.
    connect(worker, &GetJsonThread::Result, cataThread.receiver(),
            [this](QString catajs) { cataThreadResultSlot(catajs); });
    cataThread.start(worker);
}

void TavixUploadClient::cataThreadResultSlot(QString catajs)
{
    cataThread.end();
    // Both trees are rebuilt from the same text, so the upload and manage pages list the same
    // categories after an answer.
    uploadTreeModel->clear();
    showCategoryTree(ui->uploadTreeView, uploadTreeModel, catajs, true);
    ui->uploadTreeView->expand(uploadTreeModel->index(0, 0));
    manageTreeModel->clear();
    // One answer, one message: the second tree stays silent.
    showCategoryTree(ui->managerTreeView, manageTreeModel, catajs, false);
    ui->managerTreeView->expand(manageTreeModel->index(0, 0));

    // With an empty tree the previous category choice stays. Otherwise both pages start from the
    // first top-level category, dropping any earlier choice.
    if (uploadTreeModel->rowCount() == 0)
        return;
    const QStandardItem *first = uploadTreeModel->item(0);
    uploadCataId = first->data(CataIdRole).toString();
    uploadCataName = first->text();
    manageCataId = uploadCataId;
    manageCataName = uploadCataName;
}

void TavixUploadClient::showCategoryTree(QTreeView *view, QStandardItemModel *model, const QString &json,
                                         bool showErrors)
{
    view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // The header is hidden and editing is off, since these trees are only for choosing a category.
    view->header()->hide();
    const CategoryTreeOutcome outcome = fillCategoryTree(*model, json, treeIcons);
    // This method only enables the buttons; a later rejected answer does not disable them here.
    if (outcome.accepted) {
        for (QWidget *button : {ui->allStartBtn, ui->uploadVideoBtn, ui->uAddCataBtn, ui->mAddCataBtn})
            button->setEnabled(true);
    }
    if (showErrors && !outcome.message.isEmpty())
        showMessage(this, outcome.message);
    view->setModel(model);
}

void TavixUploadClient::on_uploadTreeView_clicked(const QModelIndex &index)
{
    uploadCataName = index.data().toString();
    // The name comes from the display text and the id from CataIdRole of the same item.
    uploadCataId = uploadTreeModel->itemFromIndex(index)->data(CataIdRole).toString();
}

void TavixUploadClient::on_managerTreeView_clicked(const QModelIndex &index)
{
    manageCataName = index.data().toString();
    manageCataId = manageTreeModel->itemFromIndex(index)->data(CataIdRole).toString();
    // Choosing a manage category also loads its videos at once.
    managePage->requestVideoList();
}

void TavixUploadClient::openCataHistorySlot(const QString &cataId)
{
    selectManageCategory(cataId);
}

void TavixUploadClient::on_uploadTreeView_expanded(const QModelIndex &)
{
    ui->uploadTreeView->resizeColumnToContents(0);
}

void TavixUploadClient::on_managerTreeView_expanded(const QModelIndex &)
{
    ui->managerTreeView->resizeColumnToContents(0);
}

void TavixUploadClient::on_uAddCataBtn_clicked()
{
    addCategoryUnder(uploadTreeModel, uploadCataId, uploadCataName, &TavixUploadClient::on_uCataRefreshBtn_clicked);
}

void TavixUploadClient::on_mAddCataBtn_clicked()
{
    addCategoryUnder(manageTreeModel, manageCataId, manageCataName, &TavixUploadClient::on_mRefreshCataBtn_clicked);
}

void TavixUploadClient::addCategoryUnder(QStandardItemModel *model, const QString &cataId, const QString &cataName,
                                         void (TavixUploadClient::*refreshSlot)())
{
    // There is nothing to add under while the tree is empty, as before the first answer.
    if (model->rowCount() == 0)
        return;
    QString parentId = cataId;
    QString parentName = cataName;
    // When no category has been chosen yet, the first top-level item becomes the parent.
    if (parentId.isEmpty()) {
        const QStandardItem *first = model->item(0);
        parentId = first->data(CataIdRole).toString();
        parentName = first->text();
    }
    AddCataDialog dialog(this, childUserId, secretKey, parentId, parentName);
    // When the dialog reports a result, the refresh slot requests the categories again; that
    // request is skipped while another one is pending.
    connect(&dialog, &AddCataDialog::Result, this, refreshSlot);
    dialog.exec();
}

void TavixUploadClient::on_uCataRefreshBtn_clicked()
{
    requestCategories();
}

void TavixUploadClient::on_mRefreshCataBtn_clicked()
{
    requestCategories();
}

void TavixUploadClient::on_tavixNetAdressBtn_clicked()
{
    openWebPage(QString());
}

void TavixUploadClient::on_renewBtn_clicked()
{
    openWebPage(QStringLiteral("/pricing/"));
}

void TavixUploadClient::techSupportSlot()
{
    openWebPage(QStringLiteral("/company/"));
}

void TavixUploadClient::on_minimizeBtn_clicked()
{
    showMinimized();
}

void TavixUploadClient::on_closeBtn_clicked()
{
    close();
}

void TavixUploadClient::on_accountOperaBtn_clicked()
{
    QMenu menu(this);
    menu.setObjectName(QStringLiteral("accountMenu"));
    menu.addAction(QStringLiteral("套餐信息"), this, &TavixUploadClient::packageInfoSlot);
    menu.addAction(QStringLiteral("关于我们"), this, &TavixUploadClient::techSupportSlot);
    menu.addAction(QStringLiteral("退出登录"), this, &TavixUploadClient::changeAccountSlot);
    // The menu is 132 pixels wide: it opens centred below the cursor.
    menu.exec(QCursor::pos() + QPoint(-66, 34));
}

void TavixUploadClient::packageInfoSlot()
{
    // One pass over the template: a "%" in the address must not be taken for a place marker.
    showMessage(this, QStringLiteral("尊敬的%1\r\n\r\n您当前剩余空间为%2G, 距离服务到期还剩%3天")
                          .arg(ui->accountNameLabel->text(), remainSpace, QString::number(leftDay)));
}

bool TavixUploadClient::mayLeave()
{
    // Leaving while uploads are being added is refused with a notice.
    if (uploadPage->isBusy()) {
        showMessage(this, busyLeaving);
        return false;
    }
    // A non-empty list needs confirmation, and only OK, which returns 1, lets the window go.
    if (ui->uploadListWidget->count() > 0)
        return showMessage(this, confirmLeaving, QStringLiteral("取消")) == 1;
    return true;
}

void TavixUploadClient::savePersistedLists()
{
    uploadPage->saveUploadData();
    saveHistoryAndSettings();
}

// The system may still refuse or fail the power-off; the window then goes on as before, saving too.
void TavixUploadClient::saveBeforePowerOff()
{
    // Called from the auto-shutdown countdown once it is accepted, before startPowerOff.
    uploadPage->checkpointUploadData();
    saveHistoryAndSettings();
}

void TavixUploadClient::saveHistoryAndSettings()
{
    historyPage->save();
    settingsPage->save();
}

// Commits to leaving: nothing may be asked or saved again, and every running transfer aborts.
void TavixUploadClient::prepareToLeave()
{
    statusTimer->stop();
    // The lists are saved while the upload page is still intact, before any worker is told to
    // stop.
    savePersistedLists();
    // From here on, closeEvent accepts without asking again, which the close() in
    // changeAccountSlot relies on.
    closing = true;
    // The flag from quittingFlag() is set before the workers are stopped.
    quittingFlag().store(true);
    cataThread.end();
    emit stopWorkers();
    // The upload engine is shut down only after every worker has been told to stop.
    shutDownUploadEngine();
}

void TavixUploadClient::closeEvent(QCloseEvent *event)
{
    // Set by prepareToLeave, so the decision to leave has already been made.
    if (closing) {
        event->accept();
        return;
    }
    if (!mayLeave()) {
        event->ignore();
        return;
    }
    prepareToLeave();
    event->accept();
}

void TavixUploadClient::changeAccountSlot()
{
    if (!mayLeave())
        return;
    // The destructor reads this flag and starts the new copy after all work has stopped.
    restart = true;
    prepareToLeave();
    close();
}

void TavixUploadClient::restartProgram()
{
    qDebug() << "isRestart=" << restart;
    // The new copy checks for a running instance at once; this process must not hold the guard then.
    releaseSingleInstance();
    // The path was taken in the constructor, and the new copy gets no arguments.
    QProcess::startDetached(restartProgramPath, QStringList());
}

void TavixUploadClient::mousePressEvent(QMouseEvent *event)
{
    // The title widget's rectangle in window coordinates, so it can be tested against the press
    // position.
    const QRect titleBar(ui->titleWidget->mapTo(this, QPoint()), ui->titleWidget->size());
    if (event->button() == Qt::LeftButton && titleBar.contains(event->pos())) {
        dragging = true;
        dragPressPosition = event->pos();
    }
    QMainWindow::mousePressEvent(event);
}

void TavixUploadClient::mouseMoveEvent(QMouseEvent *event)
{
    // Pressing at (50, 10) and moving to (58, 13) shifts the window by (8, 3), after which the
    // cursor again lies at (50, 10) in window coordinates.
    if (dragging)
        move(pos() + event->pos() - dragPressPosition);
    QMainWindow::mouseMoveEvent(event);
}

void TavixUploadClient::mouseReleaseEvent(QMouseEvent *event)
{
    // Any button's release ends the drag.
    dragging = false;
    QMainWindow::mouseReleaseEvent(event);
}
