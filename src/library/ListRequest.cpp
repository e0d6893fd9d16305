#include "library/ListRequest.h"

#include "api/GetJsonThread.h"

#include <QDebug>

namespace {

// A list of 100 videos is a few kilobytes; an answer this late comes from a server that hangs.
constexpr int defaultTimeLimitMs = 30000;
// When the owner goes away, a worker that still runs gets this long to notice the quitting flag.
constexpr int finalWaitMs = 3000;

} // namespace

ListRequest::ListRequest(QObject *parent)
    : QObject(parent), makeWorker([](const QString &url) { return new GetJsonThread(url); })
{
    timeLimit.setSingleShot(true);
    timeLimit.setInterval(defaultTimeLimitMs);
    connect(&timeLimit, &QTimer::timeout, this, [this] {
        qWarning() << "ListRequest--no answer within" << timeLimit.interval() << "ms";
        abandonCurrent();
        emit answered(QStringLiteral("error"));
    });
}

ListRequest::~ListRequest()
{
    for (GetJsonThread *worker : qAsConst(live)) {
        disconnect(worker, nullptr, this, nullptr);
        if (worker->wait(finalWaitMs)) {
            delete worker;
        } else {
            // Deleting a running thread would crash; it deletes itself once its transfer gives up.
            qWarning() << "ListRequest--worker still running at exit";
            connect(worker, &QThread::finished, worker, &QObject::deleteLater);
        }
    }
}

void ListRequest::start(const QString &url)
{
    abandonCurrent();
    GetJsonThread *worker = makeWorker(url);
    current = worker;
    live.append(worker);
    connect(worker, &GetJsonThread::Result, this, [this, worker](const QString &body) { receive(worker, body); },
            Qt::QueuedConnection);
    connect(worker, &QThread::finished, this, [this, worker] { reap(worker); }, Qt::QueuedConnection);
    timeLimit.start();
    worker->start(QThread::InheritPriority);
}

void ListRequest::abandonCurrent()
{
    current = nullptr;
    timeLimit.stop();
}

void ListRequest::receive(GetJsonThread *worker, const QString &body)
{
    if (worker != current) {
        emit staleAnswerDropped();
        return;
    }
    abandonCurrent();
    emit answered(body);
}

void ListRequest::reap(GetJsonThread *worker)
{
    // `finished` is emitted from the worker's last moments; the wait only lets it leave run().
    worker->wait();
    live.removeOne(worker);
    delete worker;
}
