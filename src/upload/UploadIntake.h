#pragma once

#include "upload/transport/UploadIdentity.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <deque>
#include <functional>
#include <memory>
#include <vector>

class QThread;
class UploadInfo;
class UploadScheduler;

// Brings tasks into the upload list a few at a time, returning to the event loop between slices,
// so the window keeps answering while a thousand files are added or a long saved list is restored.
// The files are hashed for their vid by a thread of its own; the GUI thread takes the prepared
// tasks in order. Clicks, worker results and another add may run between two slices; adds queue
// behind each other.
class UploadIntake : public QObject {
    Q_OBJECT
public:
    // Work of one slice before the event loop runs again.
    static constexpr int sliceMs = 20;

    // `scheduler` must outlive the intake.
    explicit UploadIntake(UploadScheduler &scheduler, QObject *parent = nullptr);
    ~UploadIntake() override;

    // addUploadTask: a task per new file of the category; empty files and files whose vid the list
    // already holds are skipped without a word. With a free slot the list then starts uploading.
    void addFiles(const QStringList &paths, const QString &cataId, const QString &cataName);
    // The tasks of uploadInfo.json; once they are in, autoStart may start them.
    void addRestored(std::vector<std::unique_ptr<UploadInfo>> tasks);

    bool isBusy() const { return !steps.empty(); }
    // Wakes the intake when a prepared task may be waiting; called from the preparing thread.
    void wake();
    // Directory of the last file taken, with its trailing separator; empty before the first.
    QString lastUploadDir() const { return lastDir; }

signals:
    void busyChanged(bool busy);
    // One add or restore is complete.
    void filesAdded();
    void restored();

private:
    struct Batch;
    // A step returns false while what it needs is not ready yet; it is tried again on wake().
    using Step = std::function<bool()>;
    void enqueue(Step step);
    void runSlice();
    bool addPrepared(Batch &batch, int index);

    UploadScheduler &scheduler;
    std::deque<Step> steps;
    // Batches whose thread may still run; waited for before the intake goes.
    QList<std::shared_ptr<Batch>> batches;
    // Restored tasks not yet in the list, in file order; each restore step takes the first.
    std::deque<std::unique_ptr<UploadInfo>> restoredTasks;
    QTimer sliceTimer;
    QString lastDir;
};
