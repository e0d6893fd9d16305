#include "upload/transport/OssUploadThread.h"

#include "api/Curl.h"
#include "upload/UploadInfo.h"
#include "upload/transport/FirstPhase.h"

extern "C" {
#include "ossclient/aos_util.h"
#include "ossclient/oss_api.h"
}

#include <QDateTime>
#include <QDebug>
#include <QFile>
#include <QFileInfo>

namespace {

const char bucketName[] = "tavixupload";
const char invalidArgument[] = "InvalidArgument";
// The service no longer knows the upload id; sending under it again can never succeed.
const char noSuchUpload[] = "NoSuchUpload";
constexpr int stoppedCode = 6;
constexpr int refusedCode = 7;
constexpr int completeAnswerSeconds = 300;

qint64 partsFor(qint64 fileSize, qint64 partSize) { return (fileSize + partSize - 1) / partSize; }

QString text(const char *value) { return QString::fromUtf8(value ? value : ""); }

// error_code, error_msg and req_id as the log shows a failed operation.
QString describe(const aos_status_t *s)
{
    return text(s->error_code) + QLatin1Char(' ') + text(s->error_msg) + QLatin1Char(' ') + text(s->req_id);
}

// The whole Base64 form, however long: the service's callback text is passed through untouched.
QByteArray base64(const QByteArray &bytes)
{
    QByteArray out((bytes.size() + 2) / 3 * 4, Qt::Uninitialized);
    out.resize(aos_base64_encode(reinterpret_cast<const unsigned char *>(bytes.constData()), bytes.size(), out.data()));
    return out;
}

// A pool that dies with its scope: one for the run, one per part so that a part's open file and
// request die with the part instead of piling up over 999 parts.
class Pool {
public:
    explicit Pool(aos_pool_t *parent) : pool(aos_pool_create(parent)) {}
    ~Pool()
    {
        if (pool)
            apr_pool_destroy(pool);
    }
    Pool(const Pool &) = delete;
    Pool &operator=(const Pool &) = delete;
    aos_pool_t *get() const { return pool; }

private:
    aos_pool_t *pool;
};

// One run of the worker: its pool and request options, the credentials of this start and a working
// copy of the resume state that is published to the task at consistent points only.
class OssRun {
public:
    OssRun(OssUploadThread &worker, UploadInfo &task) : worker(worker), task(task), pool(nullptr) {}

    // The Result of the run.
    QPair<bool, int> execute();

private:
    enum class PartsEnd { Sent, Stopped, Failed };

    bool fileReadable() const;
    FirstPhaseOutcome firstPhase();
    QPair<bool, int> transfer(const InitAnswer &answer);
    void prepare(const InitAnswer &answer);
    void position();
    bool isResumable() const;
    bool fileUnchanged() const;
    bool initiate();
    PartsEnd sendParts();
    bool sendPart(qint64 from, qint64 to);
    QPair<bool, int> afterFailedPart();
    QPair<bool, int> listAndComplete();
    oss_request_options_t *completeOptions() const;
    bool listParts(aos_list_t *complete, int *lastPart);
    QPair<bool, int> startOver(const char *reason);
    void publish() { task.setOssResume(state); }
    aos_string_t poolString(const QByteArray &bytes) const;
    aos_table_t *callbackHeaders() const;
    static void progress(void *run, int64_t consumed, int64_t total);

    OssUploadThread &worker;
    UploadInfo &task;
    Pool pool;
    oss_request_options_t *options = nullptr;
    aos_string_t bucket = aos_null_string;
    aos_string_t object = aos_null_string;
    aos_string_t uploadId = aos_null_string;
    QByteArray callbackValue;
    qint64 partSize = 0;
    OssResume state;
    QByteArray failedPartCode;
    // The row takes a report after a part's end for the next part, so none is repeated.
    int64_t reportedConsumed = -1;
};

QPair<bool, int> OssRun::execute()
{
    if (!fileReadable()) {
        qWarning() << "打开文件错误--OssUploadThread::run()";
        return {false, FileOpenError};
    }
    partSize = OssUploadThread::partSizeFor(task.fileSize);
    // Refused before anything reaches the service, so no upload is registered or initiated for it.
    if (partSize == 0) {
        qCritical().noquote() << task.fileName << "file larger than" << OssUploadThread::LARGEST_FILE << "bytes";
        return {false, refusedCode};
    }
    if (!pool.get())
        return {false, 0};
    const FirstPhaseOutcome first = firstPhase();
    if (first.step == FirstPhaseOutcome::AlreadyThere)
        return {true, first.code};
    if (first.step == FirstPhaseOutcome::Failed)
        return {false, first.code};
    return transfer(first.answer);
}

QPair<bool, int> OssRun::transfer(const InitAnswer &answer)
{
    position();
    // A stop during the first phase must not leave a new upload id behind on the service.
    if (worker.stopRequested.load())
        return {false, stoppedCode};
    prepare(answer);
    if (state.uploadID.isEmpty() && !initiate())
        return {false, 0};
    uploadId = poolString(state.uploadID.toUtf8());
    const PartsEnd end = sendParts();
    if (worker.stopRequested.load())
        return {false, stoppedCode};
    if (end == PartsEnd::Failed)
        return afterFailedPart();
    return listAndComplete();
}

bool OssRun::fileReadable() const
{
    QFile file(task.path);
    return file.open(QIODevice::ReadOnly);
}

// The first phase's handle is released before the parts take handles from the library's cache.
FirstPhaseOutcome OssRun::firstPhase()
{
    CurlHandle curl;
    if (!curl)
        return {};
    return runFirstPhase(curl.get(), task, Transport::Oss, worker.stopRequested, [this] { emit worker.Result(false, SpaceLow); });
}

void OssRun::prepare(const InitAnswer &answer)
{
    aos_pool_t *p = pool.get();
    options = oss_request_options_create(p);
    options->config = oss_config_create(p);
    options->config->endpoint = poolString(answer.endpoint.toUtf8());
    options->config->access_key_id = poolString(answer.accessId.toUtf8());
    options->config->access_key_secret = poolString(answer.accessKey.toUtf8());
    options->config->sts_token = poolString(answer.token.toUtf8());
    options->config->is_cname = 0;
    options->ctl = aos_http_controller_create(p, 0);
    options->ctl->cancel_flag = worker.libraryCancelFlag();
    bucket = poolString(bucketName);
    object = poolString(OssUploadThread::objectKey(state.date, task.vid, task.path).toUtf8());
    callbackValue = base64(answer.callback.toUtf8());
}

// Takes the saved resume point when it is one this file and this part size can have produced;
// anything else starts a new upload rather than assemble a wrong video.
void OssRun::position()
{
    state = task.ossResume();
    if (state.date.isEmpty())
        state.date = freshOssResume().date;
    if (isResumable())
        return;
    if (!state.uploadID.isEmpty())
        qWarning().noquote() << task.fileName << "resume state does not fit the file, starting a new upload";
    state.uploadID.clear();
    state.partNum = 1;
    state.alreadyUploadSize = 0;
    publish();
}

bool OssRun::isResumable() const
{
    if (state.uploadID.isEmpty() || state.partNum < 1 || !fileUnchanged())
        return false;
    const qint64 partsDone = state.partNum - 1;
    return partsDone <= partsFor(task.fileSize, partSize)
           && state.alreadyUploadSize == qMin(task.fileSize, partsDone * partSize);
}

// The parts held under the upload id are pieces of the file as it was when the task was made.
bool OssRun::fileUnchanged() const
{
    const QFileInfo file(task.path);
    return file.size() == task.fileSize && file.lastModified().toMSecsSinceEpoch() == task.fileModifiedMs;
}

bool OssRun::initiate()
{
    aos_string_t id = aos_null_string;
    const aos_status_t *s = oss_init_multipart_upload(options, &bucket, &object, &id, callbackHeaders(), nullptr);
    if (!aos_status_is_ok(s)) {
        qCritical().noquote() << task.fileName << " Init multipart upload failed\n " << describe(s);
        return false;
    }
    state.uploadID = QString::fromUtf8(id.data, id.len);
    publish();
    return true;
}

OssRun::PartsEnd OssRun::sendParts()
{
    while (state.alreadyUploadSize < task.fileSize) {
        if (worker.stopRequested.load())
            return PartsEnd::Stopped;
        const qint64 to = qMin(state.alreadyUploadSize + partSize, task.fileSize);
        if (!sendPart(state.alreadyUploadSize, to))
            return PartsEnd::Failed;
        state.alreadyUploadSize = to;
        state.partNum += 1;
        publish();
    }
    return PartsEnd::Sent;
}

bool OssRun::sendPart(qint64 from, qint64 to)
{
    const Pool partPool(pool.get());
    oss_request_options_t partOptions = *options;
    partOptions.pool = partPool.get();
    partOptions.ctl = aos_http_controller_create(partPool.get(), 0);
    oss_upload_file_t *file = oss_create_upload_file(partPool.get());
    aos_str_set(&file->filename, apr_pstrdup(partPool.get(), task.path.toUtf8().constData()));
    file->file_pos = from;
    file->file_last = to;
    aos_table_t *answerHeaders = nullptr;
    reportedConsumed = -1;
    aos_status_t *s = oss_upload_part_from_file(this, worker.libraryCancelFlag(), &partOptions, &bucket, &object,
                                                &uploadId, state.partNum, file, &OssRun::progress, &answerHeaders);
    // The library takes an answer cut after its status line as a success; only an ETag shows the
    // service stored the part.
    if (aos_status_is_ok(s) && answerHeaders && apr_table_get(answerHeaders, "ETag"))
        return true;
    if (aos_status_is_ok(s))
        aos_status_set(s, AOSE_CONNECTION_FAILED, "NoETag", "the answer names no stored part");
    failedPartCode = s->error_code;
    qCritical().noquote() << task.fileName << " part_num:" << state.partNum
                          << " Multipart upload part from file failed\n" << describe(s);
    return false;
}

// The resume state still names the failed part, so the next start sends it again.
QPair<bool, int> OssRun::afterFailedPart()
{
    if (failedPartCode == noSuchUpload)
        return startOver("the service dropped the upload id, starting a new upload");
    return {false, failedPartCode == invalidArgument ? refusedCode : 0};
}

QPair<bool, int> OssRun::listAndComplete()
{
    aos_list_t complete;
    aos_list_init(&complete);
    int lastPart = 0;
    const bool listed = listParts(&complete, &lastPart);
    // A pause or an exit ends the request, not the upload: its parts stay for the next start.
    if (worker.stopRequested.load())
        return {false, stoppedCode};
    if (!listed)
        return startOver("the parts cannot be listed, starting a new upload");
    const aos_status_t *s = oss_complete_multipart_upload(completeOptions(), &bucket, &object, &uploadId, &complete,
                                                          callbackHeaders(), nullptr);
    if (worker.stopRequested.load())
        return {false, stoppedCode};
    // 203: the object is assembled but the service never heard of it, so the video would be missing.
    // An answer without OSS's request id came from something else on the way (a proxy's or a
    // portal's page): nothing says the object was assembled.
    if (!aos_status_is_ok(s) || s->code == 203 || !s->req_id || !*s->req_id) {
        qCritical().noquote() << task.fileName << " Complete multipart upload from file failed\n" << s->code
                              << describe(s);
        return startOver("the upload cannot be completed, starting a new upload");
    }
    qDebug().noquote() << task.fileName << "--upload finish--part_size/part_num:" << partSize << "/" << lastPart;
    return {true, 0};
}

// Fills `complete` with what the service holds, in list order. Only the parts 1..n of exactly the
// planned lengths make the file; anything else would assemble a different object.
bool OssRun::listParts(aos_list_t *complete, int *lastPart)
{
    oss_list_upload_part_params_t *params = oss_create_list_upload_part_params(pool.get());
    params->max_ret = 1000;
    const aos_status_t *s = oss_list_upload_part(options, &bucket, &object, &uploadId, params, nullptr);
    if (!aos_status_is_ok(s)) {
        qCritical().noquote() << task.fileName << " List multipart failed\n" << describe(s);
        return false;
    }
    aos_list_t *node;
    aos_list_for_each(node, &params->part_list)
    {
        const auto *listed = aos_list_entry(node, oss_list_part_content_t);
        const qint64 start = qint64(*lastPart) * partSize;
        const qint64 expectedSize = qMin(partSize, task.fileSize - start);
        if (aos_atoi64(listed->part_number.data) != *lastPart + 1 || aos_atoi64(listed->size.data) != expectedSize)
            break;
        oss_complete_part_content_t *entry = oss_create_complete_part_content(pool.get());
        entry->part_number = listed->part_number;
        entry->etag = listed->etag;
        aos_list_add_tail(&entry->node, complete);
        *lastPart += 1;
    }
    if (*lastPart == partsFor(task.fileSize, partSize))
        return true;
    qCritical().noquote() << task.fileName << " List multipart failed\n" << "the listed parts do not make the file";
    return false;
}

// OSS answers a complete once it has assembled the object and the service has answered its callback;
// for a large video that silence outlasts the library's usual low-speed limit, and a complete given up
// too early would start the whole upload again.
oss_request_options_t *OssRun::completeOptions() const
{
    aos_pool_t *p = pool.get();
    auto *limits = static_cast<aos_http_request_options_t *>(apr_palloc(p, sizeof(aos_http_request_options_t)));
    *limits = *options->ctl->options;
    limits->speed_time = qMax(limits->speed_time, completeAnswerSeconds);
    auto *request = static_cast<oss_request_options_t *>(apr_palloc(p, sizeof(oss_request_options_t)));
    *request = *options;
    request->ctl = aos_http_controller_create(p, 0);
    request->ctl->options = limits;
    request->ctl->cancel_flag = worker.libraryCancelFlag();
    return request;
}

// The next start initiates a new upload and sends the whole file again.
QPair<bool, int> OssRun::startOver(const char *reason)
{
    qWarning().noquote() << task.fileName << reason;
    state.uploadID.clear();
    state.partNum = 1;
    state.alreadyUploadSize = 0;
    publish();
    return {false, 0};
}

aos_string_t OssRun::poolString(const QByteArray &bytes) const
{
    aos_string_t s;
    aos_str_set(&s, apr_pstrmemdup(pool.get(), bytes.constData(), bytes.size()));
    return s;
}

// Only the initiate and the complete carry the callback; each request gets its own table because
// the library adds its Content-Type to it.
aos_table_t *OssRun::callbackHeaders() const
{
    aos_table_t *headers = apr_table_make(pool.get(), 1);
    apr_table_set(headers, "x-oss-callback", callbackValue.constData());
    return headers;
}

// Runs on the worker thread inside the part's transfer, after every body read.
void OssRun::progress(void *run, int64_t consumed, int64_t total)
{
    auto *self = static_cast<OssRun *>(run);
    if (consumed == self->reportedConsumed)
        return;
    self->reportedConsumed = consumed;
    emit self->worker.Progress(consumed, total);
}

} // namespace

OssUploadThread::OssUploadThread(UploadInfo *info) : StoppableWorker(nullptr), info(info) {}

void OssUploadThread::requestStop()
{
    StoppableWorker::requestStop();
    __atomic_store_n(&libraryCancel, 1, __ATOMIC_RELEASE);
}

qint64 OssUploadThread::partSizeFor(qint64 fileSize)
{
    constexpr qint64 mib = 1048576;
    for (const qint64 partMiB : {4, 8, 12, 16}) {
        if (fileSize < 999 * partMiB * mib)
            return partMiB * mib;
    }
    return fileSize <= LARGEST_FILE ? 40 * mib : 0;
}

QString OssUploadThread::objectKey(const QString &date, const QString &vid, const QString &path)
{
    return QStringLiteral("uploadvideo/") + date + QLatin1Char('/') + vid + QLatin1Char('.') + QFileInfo(path).suffix();
}

void OssUploadThread::run()
{
    qDebug().noquote() << "OssUploadThread::run()--" << info->fileName;
    // The pool, its requests and open part files are released before the owner hears the result.
    const QPair<bool, int> result = OssRun(*this, *info).execute();
    emit Result(result.first, result.second);
}
