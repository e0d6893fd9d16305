#pragma once

#include "category/CategoryTree.h"

#include <QMainWindow>
#include <QPoint>
#include <QPointer>
#include <memory>

struct AccountInfo;
class GetJsonThread;
class QLabel;
class QModelIndex;
class QMovie;
class QStandardItemModel;
class QTimer;
class QTreeView;
class UploadPage;

namespace Ui {
class MainWindow;
}

// The program's only main window: frameless, with its own title bar, the account area and a
// navigation list that switches between the upload, manage, search, history and settings pages.
class TavixUploadClient : public QMainWindow {
    Q_OBJECT
    friend class TestMainWindow;
    friend class TestUploadList;
    friend class TestUploadPage;

public:
    // `account` belongs to the login dialog, which outlives the window.
    explicit TavixUploadClient(AccountInfo *account);
    ~TavixUploadClient() override;

    // Start-up restores the pending uploads once the window is shown.
    void loadUploadData();
    // Ends and waits for every upload worker; closing calls it before the object storage library goes.
    void stopAllWorkers();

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

protected:
    void closeEvent(QCloseEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    void setUpNavigation();
    void createUploadPage();
    void fillAccountArea();
    void createUserDataDir();
    QMovie *loadingAnimationOn(QLabel *label);
    void requestCategories();
    void showCategoryTree(QTreeView *view, QStandardItemModel *model, const QString &json, bool showErrors);
    void finishCataThread();
    void addCategoryUnder(QStandardItemModel *model, const QString &cataId, const QString &cataName,
                          void (TavixUploadClient::*refreshSlot)());
    // Both leaving paths (closing and logging out) ask the same questions; false keeps the window.
    bool mayLeave();
    // The one place where the upload list, then the history, then the settings are written before
    // the window goes away.
    void savePersistedLists();
    void prepareToLeave();
    void restartProgram();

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
    bool dragging = false;
    QPoint dragPressPosition;

    QTimer *statusTimer;
    QMovie *uploadLoadingMovie = nullptr;
    QMovie *manageLoadingMovie = nullptr;
    QMovie *searchLoadingMovie = nullptr;

    TreeIcons treeIcons;
    QStandardItemModel *uploadTreeModel = nullptr;
    QStandardItemModel *manageTreeModel = nullptr;
    QPointer<GetJsonThread> cataThread;
    QString uploadCataId;
    QString uploadCataName;
    QString manageCataId;
    QString manageCataName;

    std::unique_ptr<UploadPage> uploadPage;
};
