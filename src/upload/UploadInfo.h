#pragma once

#include <QString>
#include <mutex>

// Where a block-transport upload stands; the worker publishes a whole copy after every step so a
// reader never sees a context list that disagrees with the counters.
struct BlockResume {
    QString ctxStr;          // contexts of the confirmed blocks, comma-joined
    QString uuid;            // the batch id sent as UploadBatch
    qint64 LeftSize = 0;     // bytes not yet confirmed by the service
    int leftBlockNum = 0;
    int totalBlockNum = 0;   // not saved; known once a worker has positioned the file
    int blockIndex = 0;      // index of the block to send next
    int currentBlockSize = 0;
    QString fileid;          // from the first accepted initialisation
    QString dateStr;
};

// Where an OSS multipart upload stands.
struct OssResume {
    QString date;            // "yyyyMMdd" folder of the object
    QString uploadID;
    int partNum = 0;         // next part, from 1
    qint64 alreadyUploadSize = 0;
};

// One upload task. The fixed fields are written on the GUI thread before a worker starts and only
// read while it runs; the resume state and `everUploaded` change under a running worker, so they
// are reached only through the locked accessors below.
class UploadInfo {
public:
    UploadInfo() = default;
    UploadInfo(const UploadInfo &) = delete;
    UploadInfo &operator=(const UploadInfo &) = delete;

    int uploadType = 0;      // 0 OSS transport, 1 block transport
    QString fileName;
    qint64 fileSize = 0;
    qint64 fileModifiedMs = 0;   // modification time when added or loaded; a change voids the resume state
    QString sizeText;
    QString title;
    QString path;
    QString initUrl;
    QString cataStr;
    QString cataid;
    QString vid;
    QString insertUrl;
    QString deleteUrl;
    QString checkUrl;

    BlockResume blockResume() const
    {
        const std::lock_guard<std::mutex> lock(mutex);
        return block;
    }
    void setBlockResume(const BlockResume &state)
    {
        const std::lock_guard<std::mutex> lock(mutex);
        block = state;
    }
    OssResume ossResume() const
    {
        const std::lock_guard<std::mutex> lock(mutex);
        return oss;
    }
    void setOssResume(const OssResume &state)
    {
        const std::lock_guard<std::mutex> lock(mutex);
        oss = state;
    }
    bool everUploaded() const
    {
        const std::lock_guard<std::mutex> lock(mutex);
        return inserted;
    }
    void setEverUploaded(bool value)
    {
        const std::lock_guard<std::mutex> lock(mutex);
        inserted = value;
    }

private:
    // A standard mutex rather than QMutex: ThreadSanitizer sees its every lock, while QMutex's
    // contended path runs inside Qt, which is not built for it (./test --tsan).
    mutable std::mutex mutex;
    BlockResume block;
    OssResume oss;
    bool inserted = false;
};
