#pragma once

#include <QObject>
#include <QThread>
#include <memory>
#include <type_traits>

class UploadInfo;
class UploadRow;

// What a row needs of the thread that moves its file, whatever the transport. Destroying a worker
// stops its run and waits for it, so a worker never outlives the task record it writes to.
class UploadWorker {
public:
    virtual ~UploadWorker() = default;
    virtual void start() = 0;
    virtual bool isRunning() const = 0;
    // Asks the run to end and waits for it without a time limit.
    virtual void stopAndWait() = 0;
    // Holds or releases the transfer without ending the run; a transport without a pause ignores it.
    virtual void setPauseRequested(bool pause) = 0;
};

// The one place where rows get their workers, so tests can hand the scheduler a fake one.
class UploadWorkerFactory {
public:
    virtual ~UploadWorkerFactory() = default;
    // A worker for `task` whose Result and Progress reach `row` queued, tagged with `serial` so the row
    // can tell a stopped worker's late signals from the current worker's; null when the task's
    // transport has no worker.
    virtual std::unique_ptr<UploadWorker> create(UploadInfo *task, UploadRow *row, int serial) = 0;
};

// Connects a worker's Result and Progress signals to `row` (declared in UploadRow.h). The row is the
// context object, so a signal still queued when the row is deleted is dropped with it.
template <class Emitter>
void connectWorkerSignals(Emitter *emitter, UploadRow *row, int serial);

// Any QThread worker with the shape of UploadThread: a ctor taking the task, `requestStop()`,
// optionally an atomic `pauseRequested`, and the signals Result and Progress.
template <class Thread>
class ThreadWorker : public UploadWorker {
public:
    ThreadWorker(UploadInfo *task, UploadRow *row, int serial) : thread(std::make_unique<Thread>(task))
    {
        connectWorkerSignals(thread.get(), row, serial);
    }
    ~ThreadWorker() override { stopAndWait(); }

    void start() override { thread->start(QThread::InheritPriority); }
    bool isRunning() const override { return thread->isRunning(); }
    void stopAndWait() override
    {
        if (thread->isRunning()) {
            thread->requestStop();
            thread->wait();
        }
    }
    void setPauseRequested(bool pause) override
    {
        if constexpr (hasPause<Thread>(0))
            thread->pauseRequested.store(pause);
        else
            (void)pause;
    }

private:
    template <class T>
    static constexpr auto hasPause(int) -> decltype(std::declval<T>().pauseRequested.load(), bool()) { return true; }
    template <class T>
    static constexpr bool hasPause(...) { return false; }

    std::unique_ptr<Thread> thread;
};
