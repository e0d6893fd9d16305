#include "upload/TransportWorkerFactory.h"

#include "upload/UploadInfo.h"
#include "upload/UploadRow.h"
#include "upload/transport/OssUploadThread.h"
#include "upload/transport/UploadThread.h"

// Picks the worker template from the task's uploadType.
std::unique_ptr<UploadWorker> TransportWorkerFactory::create(UploadInfo *task, UploadRow *row, int serial)
{
    switch (task->uploadType) {
    case 0:
        return std::make_unique<ThreadWorker<OssUploadThread>>(task, row, serial);
    case 1:
        return std::make_unique<ThreadWorker<UploadThread>>(task, row, serial);
    // Any other uploadType gets no worker, and the caller receives null.
    default:
        return nullptr;
    }
}
