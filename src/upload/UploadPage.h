#pragma once

#include "upload/TransportWorkerFactory.h"
#include "upload/UploadInfoStore.h"
#include "upload/UploadPrompter.h"
#include "upload/transport/UploadIdentity.h"

#include <QElapsedTimer>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <functional>
#include <memory>

class MessageInfo;
class QDropEvent;
class QFrame;
class QLabel;
class QListWidget;
class QListWidgetItem;
class QMovie;
class QPushButton;
class QStackedWidget;
class QStandardItemModel;
class QThread;
class QTimer;
class QWidget;
class UploadIntake;
class UploadListWriter;
class UploadRow;
class UploadScheduler;

// The widgets of the main window that the upload page uses; all belong to the window.
struct UploadPageWidgets {
    QWidget *window = nullptr;             // parent of the boxes and the file dialog; drops arrive here
    QStackedWidget *pages = nullptr;
    QListWidget *navigation = nullptr;
    QListWidget *list = nullptr;           // uploadListWidget
    QFrame *listFrame = nullptr;           // uploadFrame: list header and list
    QWidget *dropArea = nullptr;           // uploadLblWidget: the panel files are dropped on
    QPushButton *uploadVideoBtn = nullptr;
    QPushButton *allStartBtn = nullptr;
    QPushButton *clearListBtn = nullptr;
    QPushButton *settingTipTextBtn = nullptr;
    QPushButton *settingTipBtn = nullptr;
    QLabel *loadingLabel = nullptr;        // loadinULbl
    QMovie *loadingMovie = nullptr;
    QLabel *statusLabel = nullptr;         // uploadStatusLbl
    QTimer *statusTimer = nullptr;         // the window's one-second status timer
    QStandardItemModel *categoryTree = nullptr;
};

// The upload page's glue between the main window's widgets and the upload list: rows get their
// widgets, buttons and drops reach the scheduler, the status line and uploadInfo.json are kept.
class UploadPage : public QObject, private UploadPrompter {
    Q_OBJECT
public:
    static constexpr int snapshotIntervalMs = 5000;

    // `selectedCategory` gives the id and name chosen in the upload tree (empty id: none chosen).
    UploadPage(const UploadPageWidgets &widgets, const UploadAccount &account, QString uploadInfoFile,
               std::function<QPair<QString, QString>()> selectedCategory, QObject *parent = nullptr);
    ~UploadPage() override;

    UploadScheduler &scheduler() const { return *listScheduler; }
    // Refuses closing and logging out while files are added or the saved list is restored.
    bool isBusy() const;

    // Reads uploadInfo.json once at start-up and rebuilds the list from it.
    void loadUploadData();
    // The save before the window goes: workers are held or stopped first. Nothing is written before
    // the saved list has been read, so an early exit cannot empty the file.
    void saveUploadData();
    // Writes the list now and goes on saving it as it changes: the save before a power-off that the
    // system may still refuse.
    void checkpointUploadData();
    void stopAllWorkers();
    // The settings' lecture-video optimisation: the tip above the list and the next starts.
    void setLuping(bool on);
    // addUploadTask.
    void addUploadTask(const QStringList &paths);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    bool ask(const QString &text) override;
    void inform(const QString &text) override;
    void closeQuestion() override;

    void on_uploadVideoBtn_clicked();
    void totalTimeoutSlot();
    void addRowWidget(UploadRow *row);
    void removeRowWidget(UploadRow *row);
    void showAllStart(bool status);
    void showStatusLine(const QString &text);
    void updateListVisibility();
    void showBusy(bool busy);
    void updateBusy();
    void restoreReadList();
    void finishLoading(int entriesRead);
    bool categoryTreeIsEmpty() const;
    bool insideDropArea(const QPoint &windowPosition) const;
    void acceptDrop(QDropEvent *event);
    void writeList();
    void saveSoon();

    UploadPageWidgets ui;
    Transport transport;
    QString uploadInfoFile;
    std::function<QPair<QString, QString>()> selectedCategory;
    TransportWorkerFactory workerFactory;
    std::unique_ptr<UploadScheduler> listScheduler;
    std::unique_ptr<UploadIntake> intake;
    std::unique_ptr<UploadListWriter> writer;
    QHash<UploadRow *, QListWidgetItem *> items;
    QPointer<MessageInfo> openQuestion;
    QElapsedTimer sinceSave;
    std::unique_ptr<QThread> reader;
    LoadedUploads readList;   // written by the reader thread, read once it has finished
    bool listRead = false;
    bool saveQueued = false;
    bool finalSaveDone = false;
    int restoredEntries = 0;
};
