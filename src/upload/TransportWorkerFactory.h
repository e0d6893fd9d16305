#pragma once

#include "upload/UploadWorker.h"

// The program's workers: the block transport's UploadThread for uploadType 1; none yet for OSS.
class TransportWorkerFactory : public UploadWorkerFactory {
public:
    std::unique_ptr<UploadWorker> create(UploadInfo *task, UploadRow *row, int serial) override;
};
