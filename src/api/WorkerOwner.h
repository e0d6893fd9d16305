#pragma once

#include <QObject>
#include <QPointer>
#include <QThread>
#include <atomic>

// A worker thread that can be asked to end early. run() passes `stopRequested` to its requests'
// abort check (abortWhenCancelled in api/Curl.h), so a request on a stalled server ends within
// about a second of the flag being set.
class StoppableWorker : public QThread {
    Q_OBJECT
public:
    using QThread::QThread;

    // Called by the owning thread; a worker whose requests watch a flag of another kind mirrors it here.
    virtual void requestStop() { stopRequested.store(true); }

    // Set through requestStop(), polled by the worker; never reset.
    std::atomic<bool> stopRequested{false};
};

// Owns at most one worker at a time for a window or dialog: starts it, and ends it without ever
// blocking the GUI thread on the network. Usage:
//
//     WorkerOwner request;                              // a member of the window
//
//     auto *worker = new GetJsonThread(url);
//     connect(worker, &GetJsonThread::Result, request.receiver(), [this](QString body) { resultSlot(body); });
//     request.start(worker);                            // the owner deletes the worker
//     ...
//     void Window::resultSlot(QString body) { request.end(); ... }
//
// Results go through receiver(), so a worker that end() has ended never reaches its slot, not even
// with a result that was already queued. end() is also what the destructor does: a window closed
// mid-request only waits for the bounded stop. One owner is used from one thread (the GUI thread).
class WorkerOwner {
public:
    // How long end() waits on the GUI thread. libcurl runs the abort check about once a second
    // even on a silent connection, so a stopped worker is normally gone well within this.
    static constexpr unsigned long stopLimitMs = 3000;

    WorkerOwner() = default;
    ~WorkerOwner();
    WorkerOwner(const WorkerOwner &) = delete;
    WorkerOwner &operator=(const WorkerOwner &) = delete;

    // The context object for the result connections of the worker about to be started; it lives
    // until that worker is ended.
    QObject *receiver();

    // Takes ownership of `worker` and starts it. Call only while idle (end() the previous worker
    // first), after connecting its results to receiver().
    void start(StoppableWorker *worker);

    // Drops the worker's pending and future results, sets its stop flag, waits at most stopLimitMs
    // for run() to return and deletes it. A worker still running after the limit deletes itself
    // when it finishes. Returns false only in that case. Safe to call from the worker's result slot.
    bool end();

    // True while no worker is owned. A worker whose result has arrived stays owned until end().
    bool isIdle() const { return worker.isNull(); }

private:
    void dropResults();

    QPointer<StoppableWorker> worker;
    QPointer<QObject> results;
};
