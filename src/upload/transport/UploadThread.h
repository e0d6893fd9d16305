#pragma once

#include "api/WorkerOwner.h"

#include <atomic>

class UploadInfo;

// Uploads one task over the block transport: the first phase, then 4 MiB "mkblk" requests and a
// final "mkfile". The task's block resume state is published after every confirmed block, so a save
// at any moment resumes at the first block the service has not confirmed.
// Its `stopRequested` (from StoppableWorker) ends every request of the run, the first phase included.
class UploadThread : public StoppableWorker {
    Q_OBJECT
public:
    static constexpr int BLOCK_SIZE = 4194304;

    // `info` belongs to the caller and must outlive the thread.
    explicit UploadThread(UploadInfo *info);

    // Written by the GUI thread while the worker runs; polled in libcurl's progress callback.
    std::atomic<bool> pauseRequested{false};

signals:
    void Result(bool ok, int code);
    void Progress(qint64 done, qint64 total);

protected:
    void run() override;

private:
    UploadInfo *const info;
};
