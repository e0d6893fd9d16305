// The upload page's restore: uploadInfo.json read at start-up, and a row made of every task with the
// saved resume state, as the list shows it before any worker runs.
#include "ScratchFile.h"
#include "upload/UploadInfo.h"
#include "upload/UploadInfoStore.h"
#include "upload/UploadRow.h"

#include <QCoreApplication>

namespace {

// A worker that never runs: the target plays its progress itself.
class IdleWorker : public UploadWorker {
public:
    void start() override {}
    bool isRunning() const override { return false; }
    void stopAndWait() override {}
    void setPauseRequested(bool) override {}
};

class IdleWorkers : public UploadWorkerFactory {
public:
    std::unique_ptr<UploadWorker> create(UploadInfo *, UploadRow *, int serial) override
    {
        lastSerial = serial;
        return std::make_unique<IdleWorker>();
    }
    int lastSerial = 0;
};

// The restored row as listed, then one second of a first request with its speed and remaining time.
void showRestored(std::unique_ptr<UploadInfo> task, IdleWorkers &workers)
{
    UploadRow row(std::move(task), workers);
    row.statusLabel();
    row.createWorker();
    row.startUpload();
    row.workerProgress(workers.lastSerial, 1 << 20, 4 << 20);
    row.timeoutSlot();
    row.statusLabel();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static int argc = 1;
    static char name[] = "fuzz_upload_restore";
    static char *argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    static IdleWorkers workers;
    const QString path = scratchFileWith(data, size);
    for (const Transport transport : {Transport::Block, Transport::Oss}) {
        LoadedUploads loaded = UploadInfoStore::load(path, transport);
        for (auto &task : loaded.tasks)
            showRestored(std::move(task), workers);
    }
    return 0;
}
