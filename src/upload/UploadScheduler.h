#pragma once

#include "upload/FinishedUpload.h"
#include "upload/transport/UploadIdentity.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QTimer>
#include <deque>
#include <memory>
#include <optional>

class GetJsonThread;
class UploadInfo;
class UploadPrompter;
class UploadRow;
class UploadWorkerFactory;

// What the status line below the list sums up once a second.
struct ListStatus {
    int running = 0;
    int waiting = 0;            // rows and queued tasks not counted as running
    qint64 totalSpeedKBps = 0;
};

// Runs the upload list: at most maxLinks uploads at a time, rows started in list order, start/pause
// of one row or of all, deletion and clearing, the end of every worker run (completion, instant
// upload, failures with a retry after 10 s), and the overflow queue beyond 200 rows. Lives on the
// GUI thread and links QtCore only; widgets forward clicks to the rows and draw what they show.
//
// Used by other parts of the program:
// - signal uploadFinished(FinishedUpload): a task left the list finished; the history adds its row.
// - signal listEmptied(): the last row left through completion or deletion (never by clearing), and
//   no files are still coming in: the moment to offer the automatic shutdown.
// - signal uploadFailed(fileName, code): a failure was reported to the user in a box (codes 1, 3, 5, 7).
// - signal runningCountChanged(currentLinks): the number of running uploads changed.
// - signal uploadsActiveChanged(active): uploads run, or a failed one waits for its retry (the
//   machine must stay awake), or neither any more.
// - setMaxLinks(int): the parallel limit of the settings; setAutoStart(bool): start restored tasks.
// - stopAllWorkers(): stops and waits for every row's worker; the window calls it before it goes.
class UploadScheduler : public QObject {
    Q_OBJECT
public:
    static constexpr int maxRows = 200;
    static constexpr int retryIntervalMs = 10000;

    // `factory` and `prompter` must outlive the scheduler.
    UploadScheduler(const UploadAccount &account, UploadWorkerFactory &factory, UploadPrompter &prompter,
                    QObject *parent = nullptr);
    ~UploadScheduler() override;

    const UploadAccount &account() const { return uploadAccount; }
    // Rows created from now on get their workers from `other`, which must outlive them (a test seam:
    // a window whose rows must stay in a state without a server answering).
    void setWorkerFactory(UploadWorkerFactory &other) { factory = &other; }
    // The luping flag of the settings goes into every later initialisation request.
    void setLuping(bool on) { uploadAccount.luping = on; }

    const QList<UploadRow *> &rows() const { return rowList; }
    int queuedCount() const { return static_cast<int>(queue.size()); }
    bool holdsVid(const QString &vid) const { return vids.contains(vid); }
    // A task whose vid the list does not hold yet: a new row while there are fewer than 200, else
    // the end of the overflow queue.
    void appendTask(std::unique_ptr<UploadInfo> task);
    // Every task in list order, then the queued ones: what uploadInfo.json holds.
    QList<const UploadInfo *> tasks() const;

    int currentLinks() const { return links; }
    int maxLinks() const { return limit; }
    bool autoStart() const { return autoStartEnabled; }
    // The "status" of allStartBtn: true offers "全部开始"; false ("全部暂停") is the uploading mode.
    bool allStartStatus() const { return allStart; }
    bool uploadingMode() const { return !allStart; }
    // Set while files are added or the saved list is restored; clearing is refused meanwhile, and a
    // list that runs empty meanwhile is reported empty only once the files are in.
    void setIntakeBusy(bool busy);
    bool isIntakeBusy() const { return intakeBusy; }

    void setMaxLinks(int maxLinks);
    void setAutoStart(bool on) { autoStartEnabled = on; }
    // Tests shorten the retry wait instead of sleeping.
    void setRetryInterval(int ms) { retryTimer.setInterval(ms); }
    bool isRetryPending() const { return retryTimer.isActive(); }

    void autoStartNextUpload();
    // Files were added: with a free slot the list goes into uploading mode.
    void startAfterAdding();
    // The saved list is in: with autoStart the restored rows start.
    void startAfterLoading();
    // "全部开始" / "全部暂停".
    void startOrPauseAll();
    // "清空列表".
    void clearList();
    // The one-second re-count, which also repairs currentLinks; nothing while the list has no rows.
    std::optional<ListStatus> recount();
    void resetLinks() { setLinks(0); }

    // Before the final save: block workers hold their transfer, OSS workers end, so the resume state
    // stays as written.
    void freezeWorkersForSave();
    void stopAllWorkers();

signals:
    void rowAdded(UploadRow *row);
    // Emitted before the row is deleted.
    void rowRemoved(UploadRow *row);
    void allStartChanged(bool status);
    // The status line goes back to running 0, waiting 0, "未知", 0 KB/S.
    void statusLineReset();
    // Tasks entered or left the list: uploadInfo.json should be written.
    void tasksChanged();
    void uploadFinished(const FinishedUpload &upload);
    void listEmptied();
    void uploadFailed(const QString &fileName, int code);
    void runningCountChanged(int currentLinks);
    void uploadsActiveChanged(bool active);

private:
    void suspendCurrentFileSlot(UploadRow *row);
    void deleteCurrentFileSlot(UploadRow *row, bool success);
    void errorCurrentFileSlot(UploadRow *row, int response);
    void tryAginTimeoutSlot();

    void addRow(std::unique_ptr<UploadInfo> task);
    void removeRow(UploadRow *row);
    void refillFromQueue();
    void startRow(UploadRow *row);
    void startOrResume(UploadRow *row);
    void startPreferredRow();
    void pauseRow(UploadRow *row, const char *tag);
    void pauseRunningUntilSlotFree();
    void pauseAll();
    void startAll();
    void reportFailure(const QString &fileName, int code, const QString &text);
    void sendCancel(const QString &deleteUrl);
    void setLinks(int value);
    void reportActivity();
    void increaseLinks(const char *tag);
    void decreaseLinks(const char *tag = nullptr);
    void setAllStart(bool status);
    void reportListEmptied();
    bool isBlock() const { return uploadAccount.transport == Transport::Block; }

    UploadAccount uploadAccount;
    UploadWorkerFactory *factory;
    UploadPrompter &prompter;
    QList<UploadRow *> rowList;
    std::deque<std::unique_ptr<UploadInfo>> queue;
    QStringList vids;
    QPointer<UploadRow> preferred;
    QList<QPointer<GetJsonThread>> cancelThreads;
    QTimer retryTimer;
    int links = 0;
    bool reportedActive = false;
    int limit = 2;
    bool autoStartEnabled = true;
    bool allStart = true;
    bool intakeBusy = false;
    bool emptiedWhileIntakeBusy = false;
};

Q_DECLARE_METATYPE(FinishedUpload)
