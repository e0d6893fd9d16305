// The OSS upload worker and the object storage library under it, each uploading the file to the
// sink, beside clients sending the same 4 MiB parts of the same object to the same sink: libcurl with
// the library's options, headers and kept-alive connection, the curl command line, and the floor (the
// same libcurl without the signed headers). The worker and the library fold every part into its
// CRC-64 as they send; the others do not, nor does the library's diagnostic run without it
// ("library-nocrc"). Every run is a fresh process. With --slow-link: the worker, the library (both
// ways) and libcurl through the delay proxy.
#include "BenchDriver.h"
#include "BenchSupport.h"
#include "BenchTask.h"
#include "upload/UploadInfo.h"
#include "upload/transport/OssUploadThread.h"
#include "upload/transport/UploadEngine.h"

extern "C" {
#include "ossclient/oss_api.h"
}

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QMessageAuthenticationCode>
#include <QTextStream>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr qint64 partSize = 4LL * 1024 * 1024;
const QByteArray bucketName = "tavixupload";
const QString vid = QStringLiteral("benchvid");
// The resume state's date is fixed so that every client sends to the object key the worker makes.
const QString objectDate = QStringLiteral("20261212");
const QByteArray objectKey = OssUploadThread::objectKey(objectDate, vid, QStringLiteral("bench.mp4")).toLatin1();
// What the sink's init answer hands the worker.
const QByteArray keyId = "sinkid", keySecret = "sinksecret", securityToken = "sinktoken";
// Every client but the library sends to an upload id the sink has handed out at some point.
const QByteArray fixedUploadId = "4000";

int partCount(qint64 bytes) { return int((bytes + partSize - 1) / partSize); }

qint64 partLength(qint64 bytes, int index) { return qMin(partSize, bytes - index * partSize); }

QByteArray partUrl(const QString &sink, int number)
{
    return (sink + QStringLiteral("/%1/%2?partNumber=%3&uploadId=%4")
                       .arg(QString::fromLatin1(bucketName), QString::fromLatin1(objectKey))
                       .arg(number)
                       .arg(QString::fromLatin1(fixedUploadId)))
        .toLatin1();
}

// ---- the worker --------------------------------------------------------------------------------

// The whole run as the upload list starts it: the first phase against the sink, whose init answer
// names the sink as the endpoint, then initiate, every part, list and complete.
int runWorker(const QString &sink, const QString &path)
{
    if (!initialiseUploadEngine())
        return 1;
    UploadInfo task;
    bench::fillSinkTask(task, sink, path, vid);
    OssResume resume;
    resume.date = objectDate;
    resume.partNum = 1;
    task.setOssResume(resume);
    bool ok = false;
    {
        OssUploadThread worker(&task);
        QObject::connect(&worker, &OssUploadThread::Result, [&ok](bool success, int code) { ok = success && code == 0; });
        worker.start();
        worker.wait();
    }
    shutDownUploadEngine();
    return ok ? 0 : 1;
}

// ---- the library -------------------------------------------------------------------------------

aos_string_t text(aos_pool_t *pool, const QByteArray &bytes)
{
    aos_string_t s;
    aos_str_set(&s, apr_pstrdup(pool, bytes.constData()));
    return s;
}

oss_request_options_t *makeOptions(aos_pool_t *pool, const QByteArray &endpoint)
{
    oss_request_options_t *options = oss_request_options_create(pool);
    options->config = oss_config_create(pool);
    options->config->endpoint = text(pool, endpoint);
    options->config->access_key_id = text(pool, keyId);
    options->config->access_key_secret = text(pool, keySecret);
    options->config->sts_token = text(pool, securityToken);
    options->ctl = aos_http_controller_create(pool, 0);
    return options;
}

bool completeListed(oss_request_options_t *options, const aos_string_t &bucket, const aos_string_t &object,
                    const aos_string_t &id)
{
    aos_pool_t *pool = options->pool;
    oss_list_upload_part_params_t *params = oss_create_list_upload_part_params(pool);
    if (!aos_status_is_ok(oss_list_upload_part(options, &bucket, &object, &id, params, nullptr)))
        return false;
    aos_list_t parts;
    aos_list_init(&parts);
    aos_list_t *node;
    aos_list_for_each(node, &params->part_list)
    {
        auto *listed = aos_list_entry(node, oss_list_part_content_t);
        oss_complete_part_content_t *entry = oss_create_complete_part_content(pool);
        entry->part_number = listed->part_number;
        entry->etag = listed->etag;
        aos_list_add_tail(&entry->node, &parts);
    }
    return aos_status_is_ok(oss_complete_multipart_upload(options, &bucket, &object, &id, &parts, nullptr, nullptr));
}

// Initiate, every part from the file (one pool and one controller per part, as the worker does), list,
// complete. With `crc` false the library skips the CRC-64, which shows what the rest of it costs.
int runLibraryWith(bool crc, const QString &sink, const QString &path)
{
    if (aos_http_io_initialize("bench", 0) != 0)
        return 1;
    aos_default_http_request_options->enable_crc = crc ? 1 : 0;
    const qint64 bytes = QFileInfo(path).size();
    aos_pool_t *pool = nullptr;
    apr_pool_create(&pool, nullptr);
    oss_request_options_t *options = makeOptions(pool, sink.toLatin1());
    const aos_string_t bucket = text(pool, bucketName), object = text(pool, objectKey);
    aos_string_t id = aos_null_string;
    bool ok = aos_status_is_ok(oss_init_multipart_upload(options, &bucket, &object, &id, nullptr, nullptr));
    for (int index = 0; ok && index < partCount(bytes); ++index) {
        aos_pool_t *partPool = nullptr;
        apr_pool_create(&partPool, pool);
        oss_request_options_t partOptions = *options;
        partOptions.pool = partPool;
        partOptions.ctl = aos_http_controller_create(partPool, 0);
        oss_upload_file_t *file = oss_create_upload_file(partPool);
        file->filename = text(partPool, path.toUtf8());
        file->file_pos = index * partSize;
        file->file_last = index * partSize + partLength(bytes, index);
        ok = aos_status_is_ok(oss_upload_part_from_file(nullptr, nullptr, &partOptions, &bucket, &object, &id,
                                                        index + 1, file, nullptr, nullptr));
        apr_pool_destroy(partPool);
    }
    ok = ok && completeListed(options, bucket, object, id);
    apr_pool_destroy(pool);
    aos_http_io_deinitialize();
    return ok ? 0 : 1;
}

int runLibrary(const QString &sink, const QString &path) { return runLibraryWith(true, sink, path); }

int runLibraryWithoutCrc(const QString &sink, const QString &path) { return runLibraryWith(false, sink, path); }

// ---- plain libcurl -----------------------------------------------------------------------------

QByteArray httpDate()
{
    return QLocale::c().toString(QDateTime::currentDateTimeUtc(), QStringLiteral("ddd, dd MMM yyyy HH:mm:ss 'GMT'")).toLatin1();
}

// The headers the library sends with a part, signed the same way.
QList<QByteArray> partHeaders(int number)
{
    const QByteArray date = httpDate();
    const QByteArray resource = "/" + bucketName + "/" + objectKey + "?partNumber=" + QByteArray::number(number) +
                                "&uploadId=" + fixedUploadId;
    const QByteArray toSign = "PUT\n\n\n" + date + "\nx-oss-security-token:" + securityToken + "\n" + resource;
    const QByteArray signature = QMessageAuthenticationCode::hash(toSign, keySecret, QCryptographicHash::Sha1).toBase64();
    return {"x-oss-security-token: " + securityToken, "Date: " + date, "Authorization: OSS " + keyId + ":" + signature,
            "Expect:"};
}

bool perform(CURL *curl)
{
    long status = 0;
    return curl_easy_perform(curl) == CURLE_OK && curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status) == CURLE_OK &&
           status == 200;
}

bool postSmall(CURL *curl, const QByteArray &url, const char *body)
{
    curl_easy_setopt(curl, CURLOPT_UPLOAD, 0L);
    curl_easy_setopt(curl, CURLOPT_URL, url.constData());
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body);
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(strlen(body)));
    return perform(curl);
}

// The parts as PUTs from one kept-alive handle with a 512 KiB buffer, as the library sends them; with
// `signedHeaders` false only the headers libcurl adds itself.
int runCurl(const QString &sink, const QString &path, bool signedHeaders)
{
    const int fd = open(QFile::encodeName(path).constData(), O_RDONLY);
    const qint64 bytes = QFileInfo(path).size();
    CURL *curl = curl_easy_init();
    if (fd < 0 || curl == nullptr)
        return 1;
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_TCP_NODELAY, 1L);
    curl_easy_setopt(curl, CURLOPT_USERAGENT, "tavix-oss-c/1.0.0(Compatible bench)");
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, bench::discardBody);
    curl_easy_setopt(curl, CURLOPT_READFUNCTION, bench::readFileWindow);
    curl_easy_setopt(curl, CURLOPT_UPLOAD_BUFFERSIZE, 512L * 1024);
    const QString object = QStringLiteral("%1/%2/%3").arg(sink, QString::fromLatin1(bucketName), QString::fromLatin1(objectKey));
    bool ok = postSmall(curl, (object + QStringLiteral("?uploads")).toLatin1(), "");
    for (int index = 0; ok && index < partCount(bytes); ++index) {
        curl_slist *headers = curl_slist_append(nullptr, "Expect:");
        for (const QByteArray &line : signedHeaders ? partHeaders(index + 1) : QList<QByteArray>())
            headers = curl_slist_append(headers, line.constData());
        bench::FileWindow window{fd, index * partSize, index * partSize + partLength(bytes, index)};
        const QByteArray url = partUrl(sink, index + 1);
        curl_easy_setopt(curl, CURLOPT_URL, url.constData());
        curl_easy_setopt(curl, CURLOPT_UPLOAD, 1L);
        curl_easy_setopt(curl, CURLOPT_INFILESIZE_LARGE, curl_off_t(window.end - window.at));
        curl_easy_setopt(curl, CURLOPT_READDATA, &window);
        curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
        ok = perform(curl);
        curl_easy_setopt(curl, CURLOPT_HTTPHEADER, nullptr);
        curl_slist_free_all(headers);
    }
    curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
    const QByteArray list = (object + QStringLiteral("?uploadId=") + QString::fromLatin1(fixedUploadId)).toLatin1();
    curl_easy_setopt(curl, CURLOPT_URL, list.constData());
    ok = ok && perform(curl);
    ok = ok && postSmall(curl, list, "<CompleteMultipartUpload/>");
    curl_easy_cleanup(curl);
    close(fd);
    return ok ? 0 : 1;
}

int runLibcurl(const QString &sink, const QString &path) { return runCurl(sink, path, true); }

int runFloor(const QString &sink, const QString &path) { return runCurl(sink, path, false); }

// Every part from its own file with the library's headers (dated and signed when written), then
// list and complete; one process, one kept-alive connection.
void writeCurlConfig(QTextStream &out, const QString &sink, const QStringList &parts, qint64)
{
    for (int index = 0; index < parts.size(); ++index) {
        out << "url = " << bench::curlConfigValue(QString::fromLatin1(partUrl(sink, index + 1))) << "\n"
            << "upload-file = " << bench::curlConfigValue(parts[index]) << "\n";
        for (const QByteArray &line : partHeaders(index + 1))
            out << "header = " << bench::curlConfigValue(QString::fromLatin1(line)) << "\n";
        out << "fail\noutput = \"/dev/null\"\nnext\n";
    }
    const QString list = QStringLiteral("%1/%2/%3?uploadId=%4")
                             .arg(sink, QString::fromLatin1(bucketName), QString::fromLatin1(objectKey),
                                  QString::fromLatin1(fixedUploadId));
    out << "url = " << bench::curlConfigValue(list) << "\nfail\noutput = \"/dev/null\"\nnext\n"
        << "url = " << bench::curlConfigValue(list) << "\ndata-binary = \"<CompleteMultipartUpload/>\"\n"
        << "fail\noutput = \"/dev/null\"\n";
}

} // namespace

int main(int argc, char **argv)
{
    bench::Suite suite;
    suite.tested = {{QStringLiteral("worker"), QStringLiteral("oss-worker")},
                    {QStringLiteral("library"), QStringLiteral("oss")},
                    {QStringLiteral("library-nocrc"), QStringLiteral("oss-nocrc")}};
    suite.clients = {{QStringLiteral("worker"), runWorker},
                     {QStringLiteral("library"), runLibrary},
                     {QStringLiteral("library-nocrc"), runLibraryWithoutCrc},
                     {QStringLiteral("libcurl"), runLibcurl},
                     {QStringLiteral("floor"), runFloor}};
    suite.slowLinkBaseline = QStringLiteral("libcurl");
    suite.slowLinkLabel = QStringLiteral("oss-libcurl");
    suite.pieceSize = partSize;
    suite.writeCurlConfig = writeCurlConfig;
    return bench::benchMain(argc, argv, suite);
}
