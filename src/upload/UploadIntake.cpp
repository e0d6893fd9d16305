/*
 * Adds files to the scheduler without freezing the GUI. For each add, a thread prepares the tasks
 * in order, while the GUI thread works through a queue of steps in time slices driven by a
 * zero-interval single-shot timer. A step returns false when its data is not ready; it then stays
 * at the head of the queue until the preparing thread's wake() restarts the slices. A final step
 * per add or restore joins the thread, starts the scheduler and emits the matching signal.
 */
#include "upload/UploadIntake.h"

#include "upload/UploadInfo.h"
#include "upload/UploadScheduler.h"

#include <QElapsedTimer>
#include <QMutex>
#include <QThread>
#include <atomic>
#include <QFileInfo>

// The files of one add, prepared in order by a thread; the GUI thread takes them by index.
struct UploadIntake::Batch {
    QStringList paths;
    QString cataId;
    QString cataName;
    UploadAccount account;
    std::unique_ptr<QThread> thread;
    std::atomic<bool> cancelled{false};
    QMutex mutex;
    int ready = 0;   // tasks[0, ready) are prepared; a null task is an empty or missing file
    std::vector<std::unique_ptr<UploadInfo>> tasks;

    void prepareAll(UploadIntake *intake)
    {
        for (const QString &path : qAsConst(paths)) {
            if (cancelled.load())
                return;
            std::unique_ptr<UploadInfo> task;
            // A missing file also reports size 0; either way a null task is stored so indices keep
            // matching paths.
            if (QFileInfo(path).size() > 0) {
                task = std::make_unique<UploadInfo>();
                describeNewTask(*task, path, cataId, cataName, account);
            }
            {
                QMutexLocker lock(&mutex);
                tasks.push_back(std::move(task));
                ++ready;
            }
            intake->wake();
        }
    }
};

UploadIntake::UploadIntake(UploadScheduler &listScheduler, QObject *parent)
    : QObject(parent), scheduler(listScheduler)
{
    sliceTimer.setSingleShot(true);
    sliceTimer.setInterval(0);
    connect(&sliceTimer, &QTimer::timeout, this, &UploadIntake::runSlice);
}

UploadIntake::~UploadIntake()
{
    for (const auto &batch : qAsConst(batches)) {
        batch->cancelled.store(true);
        // Cancelling stops preparation before its next file. Waiting keeps the threads, which hold
        // raw pointers to this intake and their batch, from outliving them.
        batch->thread->wait();
    }
}

void UploadIntake::wake()
{
    // prepareAll calls this from its own thread, and a QTimer must be started from the thread it
    // lives in, so the queued invocation moves the start there.
    QMetaObject::invokeMethod(this, [this] { sliceTimer.start(); }, Qt::QueuedConnection);
}

void UploadIntake::addFiles(const QStringList &paths, const QString &cataId, const QString &cataName)
{
    if (paths.isEmpty())
        return;
    auto batch = std::make_shared<Batch>();
    batch->paths = paths;
    batch->cataId = cataId;
    batch->cataName = cataName;
    batch->account = scheduler.account();
    batch->tasks.reserve(paths.size());
    Batch *preparing = batch.get();
    // The thread gets a raw pointer; the shared_ptr captured by the steps below and the entry in
    // batches keep the batch alive until the final step.
    batch->thread.reset(QThread::create([this, preparing] { preparing->prepareAll(this); }));
    batches.append(batch);
    batch->thread->start();
    for (int index = 0; index < paths.size(); ++index)
        enqueue([this, batch, index] { return addPrepared(*batch, index); });
    enqueue([this, batch] {
        // Every earlier step has taken its task, so the preparing thread has stored all of them
        // and is finishing.
        batch->thread->wait();
        batches.removeOne(batch);
        scheduler.startAfterAdding();
        emit filesAdded();
        return true;
    });
}

void UploadIntake::addRestored(std::vector<std::unique_ptr<UploadInfo>> tasks)
{
    for (auto &task : tasks) {
        restoredTasks.push_back(std::move(task));
        enqueue([this] {
            // Steps run in queue order and each task was pushed in that same order, so the front
            // is this step's task.
            std::unique_ptr<UploadInfo> next = std::move(restoredTasks.front());
            restoredTasks.pop_front();
            // A file saved twice would run two uploads of one video at once.
            if (!scheduler.holdsVid(next->vid))
                scheduler.appendTask(std::move(next));
            return true;
        });
    }
    enqueue([this] {
        scheduler.startAfterLoading();
        emit restored();
        return true;
    });
}

bool UploadIntake::addPrepared(Batch &batch, int index)
{
    std::unique_ptr<UploadInfo> task;
    {
        QMutexLocker lock(&batch.mutex);
        if (index >= batch.ready)
            return false;
        task = std::move(batch.tasks[index]);
    }
    // Remembered even when the file was skipped as empty or missing.
    lastDir = QFileInfo(batch.paths.at(index)).absolutePath() + QLatin1Char('/');
    if (task && !scheduler.holdsVid(task->vid))
        scheduler.appendTask(std::move(task));
    return true;
}

void UploadIntake::enqueue(Step step)
{
    const bool wasBusy = isBusy();
    steps.push_back(std::move(step));
    if (!wasBusy)
        emit busyChanged(true);
    sliceTimer.start();
}

void UploadIntake::runSlice()
{
    QElapsedTimer slice;
    slice.start();
    while (!steps.empty() && slice.elapsed() < sliceMs) {
        // The step stays queued until it has run; a step not ready waits for wake().
        if (!steps.front()())
            return;
        steps.pop_front();
    }
    if (!steps.empty()) {
        // The slice ran out of time; going through the timer lets pending events run before the
        // next slice.
        sliceTimer.start();
        return;
    }
    emit busyChanged(false);
}
