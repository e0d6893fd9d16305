// uploadInfo.json: the pending uploads of an account, read for either transport.
#include "ScratchFile.h"
#include "upload/UploadInfoStore.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString path = scratchFileWith(data, size);
    for (const Transport transport : {Transport::Block, Transport::Oss}) {
        const LoadedUploads loaded = UploadInfoStore::load(path, transport);
        if (loaded.tasks.size() > static_cast<size_t>(loaded.entriesRead))
            __builtin_trap();
        // What was read must save and read back as many tasks.
        QList<const UploadInfo *> tasks;
        for (const auto &task : loaded.tasks)
            tasks.append(task.get());
        const QString saved = path + QStringLiteral(".saved");
        if (!UploadInfoStore::save(saved, tasks, transport))
            __builtin_trap();
        if (UploadInfoStore::load(saved, transport).tasks.size() != loaded.tasks.size())
            __builtin_trap();
    }
    return 0;
}
