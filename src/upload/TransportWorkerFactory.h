#pragma once

#include "upload/UploadWorker.h"

// The program's workers: OssUploadThread for uploadType 0, the block transport's UploadThread for 1.
class TransportWorkerFactory : public UploadWorkerFactory {
public:
    std::unique_ptr<UploadWorker> create(UploadInfo *task, UploadRow *row, int serial) override;
};
