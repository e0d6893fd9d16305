#pragma once

#include "api/WorkerOwner.h"
#include "category/CategoryTree.h"

#include <QMainWindow>
#include <QPoint>
#include <memory>

struct AccountInfo;
class AutoShutdown;
class HistoryPage;
class ManagePage;
class SearchPage;
class QLabel;
class QModelIndex;
class QMovie;
class QStandardItemModel;
class QTimer;
class QTreeView;
class SettingsPage;
class UploadPage;

namespace Ui {
class MainWindow;
}

// The program's only main window: frameless, with its own title bar, the account area and a
// navigation list that switches between the upload, manage, search, history and settings pages.
class TavixUploadClient : public QMainWindow {
    Q_OBJECT
    friend class TestMainWindow;
    friend class TestLibraryPages;
    friend class TestUploadList;
    friend class TestUploadPage;
    friend class SoakClient;

public:
    // `account` belongs to the login dialog, which outlives the window.
    explicit TavixUploadClient(AccountInfo *account);
    ~TavixUploadClient() override;

    // Start-up fills the settings first, then the upload list, then the history.
    void loadSettings();
    void loadHistory();

    // Opens `cataId` on the manage page and lists it; a category missing from the tree sends the user
    // back to the page of origin with a message.
    void selectManageCategory(const QString &cataId);

    // Start-up restores the pending uploads once the window is shown.
    void loadUploadData();

signals:
    // Emitted once when the window commits to leaving (closing or logging out), after the quitting
    // flag is set and before the object storage library shuts down. Every owner of upload workers
    // connects here (directly) and stops and waits for all of them: the library's mutex and pools
    // must not go while a worker still uses them. The quitting flag bounds the waits.
    void stopWorkers();

private slots:
    void cataThreadResultSlot(QString catajs);
    void on_tavixNetAdressBtn_clicked();
    void on_minimizeBtn_clicked();
    void on_closeBtn_clicked();
    void on_accountOperaBtn_clicked();
    void on_renewBtn_clicked();
    void on_uploadTreeView_clicked(const QModelIndex &index);
    void on_uploadTreeView_expanded(const QModelIndex &index);
    void on_managerTreeView_clicked(const QModelIndex &index);
    void on_managerTreeView_expanded(const QModelIndex &index);
    void on_uAddCataBtn_clicked();
    void on_uCataRefreshBtn_clicked();
    void on_mAddCataBtn_clicked();
    void on_mRefreshCataBtn_clicked();
    void changeAccountSlot();
    void packageInfoSlot();
    void techSupportSlot();
    void openCataHistorySlot(const QString &cataId);

protected:
    void closeEvent(QCloseEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    void setUpNavigation();
    void createHistoryAndSettings();
    void createUploadPage();
    // Hands the upload list's events to the history, the settings, the shutdown offer and the desktop.
    void connectUploadList();
    // Ends and waits for every upload worker; leaving does it before the object storage library goes.
    void stopAllWorkers();
    void fillAccountArea();
    void createUserDataDir();
    QMovie *loadingAnimationOn(QLabel *label);
    void requestCategories();
    void showCategoryTree(QTreeView *view, QStandardItemModel *model, const QString &json, bool showErrors);
    void addCategoryUnder(QStandardItemModel *model, const QString &cataId, const QString &cataName,
                          void (TavixUploadClient::*refreshSlot)());
    // Both leaving paths (closing and logging out) ask the same questions; false keeps the window.
    bool mayLeave();
    // The one place where the upload list, then the history, then the settings are written before
    // the window goes away.
    void savePersistedLists();
    // The same writes before a power-off, after which the list is still saved as it changes.
    void saveBeforePowerOff();
    void saveHistoryAndSettings();
    void prepareToLeave();
    void restartProgram();
    void setUpLibraryPages();

    std::unique_ptr<Ui::MainWindow> ui;
    AccountInfo *account;
    int uploadKind = 0;
    QString childUserId;
    QString userId;
    QString secretKey;
    QString usrName;
    QString remainSpace;
    int leftDay = 0;
    QString userDataDir;

    bool closing = false;
    bool restart = false;
    // What a log-out starts afresh; tests put a stand-in here.
    QString restartProgramPath;
    bool dragging = false;
    QPoint dragPressPosition;

    QTimer *statusTimer;
    QMovie *uploadLoadingMovie = nullptr;
    QMovie *manageLoadingMovie = nullptr;
    QMovie *searchLoadingMovie = nullptr;

    TreeIcons treeIcons;
    QStandardItemModel *uploadTreeModel = nullptr;
    QStandardItemModel *manageTreeModel = nullptr;
    // The category request; ends within WorkerOwner::stopLimitMs when the window goes away.
    WorkerOwner cataThread;
    QString uploadCataId;
    QString uploadCataName;
    QString manageCataId;
    QString manageCataName;

    HistoryPage *historyPage = nullptr;
    SettingsPage *settingsPage = nullptr;
    AutoShutdown *autoShutdown = nullptr;
    ManagePage *managePage = nullptr;
    SearchPage *searchPage = nullptr;
    std::unique_ptr<UploadPage> uploadPage;
};
