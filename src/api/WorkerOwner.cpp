#include "api/WorkerOwner.h"

#include <QCoreApplication>
#include <QDebug>

WorkerOwner::~WorkerOwner()
{
    end();
}

QObject *WorkerOwner::receiver()
{
    if (!results)
        results = new QObject;
    return results;
}

void WorkerOwner::start(StoppableWorker *next)
{
    Q_ASSERT_X(isIdle(), "WorkerOwner::start", "the previous worker must be ended first");
    worker = next;
    worker->start(QThread::InheritPriority);
}

void WorkerOwner::dropResults()
{
    if (!results)
        return;
    // Queued results are events posted to the receiver; they go with it. The receiver may be
    // delivering the very result whose slot called end(), so it is deleted from the event loop.
    QCoreApplication::removePostedEvents(results, QEvent::MetaCall);
    results->deleteLater();
    results.clear();
}

bool WorkerOwner::end()
{
    StoppableWorker *ending = worker;
    worker.clear();
    if (ending)
        QObject::disconnect(ending, nullptr, nullptr, nullptr);
    dropResults();
    if (!ending)
        return true;
    ending->requestStop();
    if (ending->wait(stopLimitMs)) {
        delete ending;
        return true;
    }
    // A running QThread must not be destroyed, and the GUI thread must not wait on the network: the
    // worker is left to finish on its own.
    qWarning() << "WorkerOwner::end()--worker still running after" << stopLimitMs << "ms, left to finish";
    QObject::connect(ending, &QThread::finished, ending, &QObject::deleteLater);
    // It may have finished between the wait and the connection; then finished() has been emitted already.
    if (ending->isFinished())
        ending->deleteLater();
    return false;
}
