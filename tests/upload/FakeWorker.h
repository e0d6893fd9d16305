#pragma once

#include "upload/UploadInfo.h"
#include "upload/UploadRow.h"
#include "upload/UploadWorker.h"

#include <QCoreApplication>
#include <QList>
#include <QObject>
#include <QPointer>

// A worker whose Result and Progress the test emits; it reaches its row queued, as a thread's would.
// Stopping one of an OSS task ends it with Result(false, 6), as the OSS worker does.
class FakeWorker : public QObject, public UploadWorker {
    Q_OBJECT
public:
    FakeWorker(UploadInfo *task, UploadRow *row, int serial) : task(task), row(row)
    {
        connectWorkerSignals(this, row, serial);
    }

    void start() override { running = true; ++starts; }
    bool isRunning() const override { return running; }
    void stopAndWait() override
    {
        if (running && task->uploadType == 0)
            emit Result(false, 6);
        running = false;
        stopped = true;
    }
    void setPauseRequested(bool pause) override { pauseRequested = pause; }

    // The run ends with this result.
    void finish(bool ok, int code)
    {
        running = false;
        emit Result(ok, code);
    }

    UploadInfo *task;
    QPointer<UploadRow> row;
    bool running = false;
    bool stopped = false;
    bool pauseRequested = false;
    int starts = 0;

signals:
    void Result(bool ok, int code);
    void Progress(qint64 done, qint64 total);
};

class FakeWorkerFactory : public UploadWorkerFactory {
public:
    std::unique_ptr<UploadWorker> create(UploadInfo *task, UploadRow *row, int serial) override
    {
        auto worker = std::make_unique<FakeWorker>(task, row, serial);
        created.append(worker.get());
        return worker;
    }

    // The live worker of `row`, or null.
    FakeWorker *workerOf(const UploadRow *row) const
    {
        return static_cast<FakeWorker *>(row->currentWorker());
    }

    QList<QPointer<FakeWorker>> created;
};

// Runs queued signals, including those they queue in turn.
inline void settle()
{
    for (int round = 0; round < 8; ++round)
        QCoreApplication::sendPostedEvents();
}
