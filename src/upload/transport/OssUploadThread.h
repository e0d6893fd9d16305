#pragma once

#include "api/WorkerOwner.h"

class UploadInfo;

// Uploads one task over the OSS transport: the first phase, then a multipart upload into the
// service's bucket (initiate or resume, the parts streamed from the file, list, complete with the
// service's callback). The upload id, the next part and the confirmed bytes are published together
// after the initiate and after every confirmed part, so a save at any moment resumes at the first
// part the service has not confirmed, under the upload id that holds the earlier ones.
// requestStop() ends every request of the run, the first phase included, within about a second,
// also one whose answer is still awaited.
class OssUploadThread : public StoppableWorker {
    Q_OBJECT
public:
    static constexpr qint64 LARGEST_FILE = 41875931136; // 39 GiB

    // `info` belongs to the caller and must outlive the thread.
    explicit OssUploadThread(UploadInfo *info);

    void requestStop() override;
    // The storage library's form of the stop request: an int it reads atomically, 1 once stopped.
    const int *libraryCancelFlag() const { return &libraryCancel; }

    // The part size for a file, growing with the file so that no upload needs 1000 parts;
    // 0 for a file larger than LARGEST_FILE, which is refused.
    static qint64 partSizeFor(qint64 fileSize);
    // "uploadvideo/<date>/<vid>.<suffix of path>"
    static QString objectKey(const QString &date, const QString &vid, const QString &path);

signals:
    void Result(bool ok, int code);
    void Progress(qint64 done, qint64 total);

protected:
    void run() override;

private:
    UploadInfo *const info;
    int libraryCancel = 0;
};
