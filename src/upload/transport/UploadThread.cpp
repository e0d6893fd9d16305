#include "upload/transport/UploadThread.h"

#include "api/Clock.h"
#include "api/Curl.h"
#include "upload/UploadInfo.h"
#include "upload/transport/BlockAnswers.h"
#include "upload/transport/FirstPhase.h"

#include <QDebug>
#include <QElapsedTimer>
#include <QFile>
#include <memory>

namespace {

constexpr qint64 blockSize = UploadThread::BLOCK_SIZE;
constexpr int maxResends = 3;
// libcurl's default 64 KiB upload buffer costs a system call and a progress round per 64 KiB.
constexpr long uploadBufferSize = 512 * 1024;
// The row's speed only needs the latest count once a second; more signals just wake the GUI thread.
constexpr qint64 progressIntervalMs = 100;

int blocksFor(qint64 bytes) { return static_cast<int>((bytes + blockSize - 1) / blockSize); }

int blockLength(qint64 leftSize) { return static_cast<int>(qMin(leftSize, blockSize)); }

// The answer says the service holds the block or file already, which counts as done.
bool alreadyExists(long status, const QByteArray &body)
{
    return status == 406 && body.contains("File Already Exist");
}

// One run of the worker: its single buffer, the open file, the one easy handle and a working copy
// of the resume state that is published to the task at consistent points only.
class BlockRun {
public:
    BlockRun(UploadThread &worker, UploadInfo &task) : worker(worker), task(task) {}

    // The Result of the run.
    QPair<bool, int> execute();

private:
    enum class BlockOutcome { Confirmed, Failed, AlreadyExists };
    enum class FileOutcome { Made, Failed, AlreadyExists, DataZero };
    enum class Next { SendBlocks, MakeFile, Done, Fail };

    bool openFile();
    bool transfer();
    Next position();
    Next startFresh();
    bool isResumable() const;
    bool readCurrentBlock();
    Next sendBlocks();
    bool makeFileWithRetries();
    BlockOutcome makeBlock();
    FileOutcome makeFile();
    HttpAnswer post(const QString &url, const QByteArray &contentType, const char *data, qint64 size);
    void resetForFreshUpload(const char *reason);
    void publish() { task.setBlockResume(state); }
    static int progress(void *run, curl_off_t, curl_off_t, curl_off_t uploadTotal, curl_off_t uploadNow);
    void reportProgress(qint64 done, qint64 total);
    void reportFinalProgress(qint64 total);

    UploadThread &worker;
    UploadInfo &task;
    bool paused = false;
    std::unique_ptr<char[]> buffer;
    QFile file;
    CurlHandle curl;
    BlockResume state;
    QString uploadToken;
    QString host;
    QElapsedTimer sinceProgress;
    qint64 reportedDone = -1;
};

QPair<bool, int> BlockRun::execute()
{
    if (!openFile()) {
        qWarning() << "打开文件错误--UploadThread::run()";
        return {false, FileOpenError};
    }
    if (!curl)
        return {false, 0};
    const FirstPhaseOutcome first = runFirstPhase(curl.get(), task, Transport::Block, worker.stopRequested,
                                                  [this] { emit worker.Result(false, SpaceLow); });
    if (first.step == FirstPhaseOutcome::AlreadyThere)
        return {true, first.code};
    if (first.step == FirstPhaseOutcome::Failed)
        return {false, first.code};
    state = task.blockResume();
    state.fileid = first.answer.fileid;
    state.dateStr = first.answer.dateStr;
    publish();
    uploadToken = first.answer.uploadToken;
    host = first.answer.host;
    return {transfer(), 200};
}

bool BlockRun::openFile()
{
    buffer.reset(new char[blockSize]);
    file.setFileName(task.path);
    return file.open(QIODevice::ReadOnly);
}

bool BlockRun::transfer()
{
    Next next = position();
    if (next == Next::SendBlocks)
        next = sendBlocks();
    if (next == Next::MakeFile)
        return makeFileWithRetries();
    return next == Next::Done;
}

BlockRun::Next BlockRun::position()
{
    state.totalBlockNum = qMax(1, blocksFor(task.fileSize));
    if (state.ctxStr.isEmpty() || !isResumable())
        return startFresh();
    publish();
    if (state.leftBlockNum == 0)
        return Next::MakeFile;
    return readCurrentBlock() ? Next::SendBlocks : Next::Fail;
}

BlockRun::Next BlockRun::startFresh()
{
    state.ctxStr.clear();
    state.LeftSize = task.fileSize;
    state.leftBlockNum = state.totalBlockNum;
    state.blockIndex = 0;
    state.currentBlockSize = blockLength(task.fileSize);
    publish();
    return readCurrentBlock() ? Next::SendBlocks : Next::Fail;
}

// A saved state from another file version or a damaged file must not assemble a wrong video.
bool BlockRun::isResumable() const
{
    if (state.leftBlockNum == 0)
        return state.LeftSize == 0;
    return state.LeftSize > 0 && state.LeftSize <= task.fileSize
           && state.currentBlockSize == blockLength(state.LeftSize)
           && state.leftBlockNum == blocksFor(state.LeftSize)
           && state.ctxStr.count(QLatin1Char(',')) == state.blockIndex
           // An entry saved before the size and time keys existed does not catch a file that grew
           // by whole blocks; the bytes sent next must be those of block `blockIndex`.
           && task.fileSize - state.LeftSize == static_cast<qint64>(state.blockIndex) * blockSize;
}

bool BlockRun::readCurrentBlock()
{
    return file.seek(task.fileSize - state.LeftSize)
           && file.read(buffer.get(), state.currentBlockSize) == state.currentBlockSize;
}

BlockRun::Next BlockRun::sendBlocks()
{
    int resends = 0;
    while (state.leftBlockNum != 0) {
        switch (makeBlock()) {
        case BlockOutcome::AlreadyExists:
            return Next::Done;
        case BlockOutcome::Failed:
            if (worker.stopRequested.load() || resends == maxResends)
                return Next::Fail;
            ++resends;
            break;
        case BlockOutcome::Confirmed:
            resends = 0;
            state.LeftSize -= state.currentBlockSize;
            state.leftBlockNum -= 1;
            if (state.leftBlockNum == 0) {
                publish();
                return Next::MakeFile;
            }
            state.ctxStr += QLatin1Char(',');
            state.blockIndex += 1;
            state.currentBlockSize = blockLength(state.LeftSize);
            publish();
            if (!readCurrentBlock())
                return Next::Fail;
            break;
        }
    }
    return Next::MakeFile;
}

bool BlockRun::makeFileWithRetries()
{
    for (int resends = 0;; ++resends) {
        switch (makeFile()) {
        case FileOutcome::Made:
        case FileOutcome::AlreadyExists:
            return true;
        case FileOutcome::DataZero:
            resetForFreshUpload("创建文件服务端返回，data == 0，需要重新上传文件");
            return false;
        case FileOutcome::Failed:
            if (worker.stopRequested.load())
                return false;
            if (resends == maxResends) {
                resetForFreshUpload("创建文件机会用光，需要重新上传文件");
                return false;
            }
            break;
        }
    }
}

BlockRun::BlockOutcome BlockRun::makeBlock()
{
    const QString url = mkblkUrl(host, state.currentBlockSize, state.blockIndex);
    const HttpAnswer answer = post(url, "application/octet-stream", buffer.get(), state.currentBlockSize);
    if (answer.transferred && answer.status == 200) {
        const std::optional<QString> context = BlockAnswers::blockContext(answer.body);
        if (!context)
            return BlockOutcome::Failed;
        state.ctxStr += *context;
        return BlockOutcome::Confirmed;
    }
    qWarning().noquote() << "创建块错误:" << task.fileName << "-BlockIndex:" << state.blockIndex << "-retcode:"
                         << QString::fromUtf8(answer.body);
    return alreadyExists(answer.status, answer.body) ? BlockOutcome::AlreadyExists : BlockOutcome::Failed;
}

BlockRun::FileOutcome BlockRun::makeFile()
{
    const QString url = mkfileUrl(host, task.fileSize);
    // The contexts are ASCII; the body is their 8-bit text.
    const QByteArray contexts = state.ctxStr.toLatin1();
    const HttpAnswer answer = post(url, "text/plain;charset=UTF-8", contexts.constData(), contexts.size());
    if (!answer.transferred || answer.status != 200) {
        qWarning().noquote() << "创建文件错误:" << task.fileName << "-retcode:" << QString::fromUtf8(answer.body);
        return alreadyExists(answer.status, answer.body) ? FileOutcome::AlreadyExists : FileOutcome::Failed;
    }
    const BlockAnswers::MadeFile made = BlockAnswers::madeFile(answer.body);
    if (made == BlockAnswers::MadeFile::Failed)
        return FileOutcome::Failed;
    qWarning().noquote() << "创建文件成功:" << task.fileName << "-retcode:" << QString::fromUtf8(answer.body);
    return made == BlockAnswers::MadeFile::DataZero ? FileOutcome::DataZero : FileOutcome::Made;
}

HttpAnswer BlockRun::post(const QString &url, const QByteArray &contentType, const char *data, qint64 size)
{
    CurlHeaders headers;
    headers.append("Authorization:" + uploadToken.toUtf8());
    headers.append("Content-Type:" + contentType);
    headers.append("Content-Length:" + QByteArray::number(size));
    headers.append("UploadBatch:" + state.uuid.toUtf8());
    // libcurl would announce every body above 1 MiB with "Expect: 100-continue" and wait a round
    // trip (or a whole second behind a peer that ignores it) before sending; the endpoint answers
    // the request as a whole anyway.
    headers.append("Expect:");
    CURL *handle = curl.get();
    const QByteArray urlBytes = url.toUtf8();
    curl_easy_setopt(handle, CURLOPT_URL, urlBytes.constData());
    curl_easy_setopt(handle, CURLOPT_POST, 1L);
    curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers.get());
    // The trace would print the upload token of the Authorization header.
    curl_easy_setopt(handle, CURLOPT_VERBOSE, 0L);
    curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, &BlockRun::progress);
    curl_easy_setopt(handle, CURLOPT_XFERINFODATA, this);
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(handle, CURLOPT_UPLOAD_BUFFERSIZE, uploadBufferSize);
    // A service that took the block and never answers would hold the row's slot for good.
    endStalledTransfers(handle);
    // The run's requests share one kept-alive connection; libcurl opens a new one by itself when
    // the host has closed it.
    curl_easy_setopt(handle, CURLOPT_POSTFIELDS, data);
    curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(size));
    reportedDone = -1;
    sinceProgress.start();
    const HttpAnswer answer = performCollecting(handle);
    curl_easy_setopt(handle, CURLOPT_HTTPHEADER, nullptr);
    if (answer.transferred)
        reportFinalProgress(size);
    return answer;
}

void BlockRun::resetForFreshUpload(const char *reason)
{
    qWarning() << reason;
    state = freshBlockResume(task.fileName, task.fileSize, Clock::currentPtime());
    publish();
}

// Runs on the worker thread inside curl_easy_perform.
int BlockRun::progress(void *run, curl_off_t, curl_off_t, curl_off_t uploadTotal, curl_off_t uploadNow)
{
    auto *self = static_cast<BlockRun *>(run);
    const bool pause = self->worker.pauseRequested.load();
    if (pause && !self->paused) {
        curl_easy_pause(self->curl.get(), CURLPAUSE_ALL);
        self->paused = true;
    } else if (!pause && self->paused) {
        curl_easy_pause(self->curl.get(), CURLPAUSE_CONT);
        self->paused = false;
    }
    // At exit a stalled block endpoint sends nothing for the write callback to refuse.
    if (self->worker.stopRequested.load() || quittingFlag().load())
        return 1;
    self->reportProgress(uploadNow, uploadTotal);
    return 0;
}

void BlockRun::reportProgress(qint64 done, qint64 total)
{
    // A request reports its end once: the row takes any report after it for the next request. (While
    // the answer is awaited libcurl keeps calling with the whole body counted.)
    if ((done == total && done == reportedDone) || sinceProgress.elapsed() < progressIntervalMs)
        return;
    sinceProgress.restart();
    reportedDone = done;
    emit worker.Progress(done, total);
}

// Whatever the interval left out, a request that went through ends with its whole body counted.
void BlockRun::reportFinalProgress(qint64 total)
{
    if (reportedDone == total)
        return;
    reportedDone = total;
    emit worker.Progress(total, total);
}

} // namespace

UploadThread::UploadThread(UploadInfo *info) : StoppableWorker(nullptr), info(info) {}

void UploadThread::run()
{
    qDebug().noquote() << "UploadThread::run()--" << info->fileName;
    // The buffer, the file and the handle are released before the owner hears the result.
    const QPair<bool, int> result = BlockRun(*this, *info).execute();
    emit Result(result.first, result.second);
}
