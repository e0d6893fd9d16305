#include "api/WorkerOwner.h"

#include <QDebug>

WorkerOwner::~WorkerOwner()
{
    end();
}

void WorkerOwner::start(StoppableWorker *next)
{
    end();
    worker = next;
    worker->start(QThread::InheritPriority);
}

bool WorkerOwner::end()
{
    if (!worker)
        return true;
    StoppableWorker *ending = worker;
    worker.clear();
    ending->stopRequested.store(true);
    if (ending->wait(stopLimitMs)) {
        delete ending;
        return true;
    }
    // A running QThread must not be destroyed, and the GUI thread must not wait on the network: the
    // worker is left to finish on its own. Its late result must reach nobody.
    qWarning() << "WorkerOwner::end()--worker still running after" << stopLimitMs << "ms, left to finish";
    QObject::disconnect(ending, nullptr, nullptr, nullptr);
    QObject::connect(ending, &QThread::finished, ending, &QObject::deleteLater);
    // It may have finished between the wait and the connection; then finished() has been emitted already.
    if (ending->isFinished())
        ending->deleteLater();
    return false;
}
