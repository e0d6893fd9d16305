// A 256 MiB file in 4 MiB parts to the local service: the library's multipart upload against libcurl
// sending the same signed parts to the same endpoint, in the same run.
#include "support/LocalService.h"

extern "C" {
#include "ossclient/oss_api.h"
}

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonObject>
#include <QLocale>
#include <QMessageAuthenticationCode>
#include <QTemporaryDir>
#include <cstdio>
#include <sys/resource.h>

namespace {

constexpr qint64 fileSize = 256LL * 1024 * 1024;
constexpr qint64 partSize = 4LL * 1024 * 1024;
const QByteArray bucketName = "tavixupload";

struct Credentials {
    QByteArray id, secret, token;
};

double cpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

aos_string_t text(aos_pool_t *pool, const QByteArray &bytes)
{
    aos_string_t s;
    aos_str_set(&s, apr_pstrdup(pool, bytes.constData()));
    return s;
}

oss_request_options_t *makeOptions(aos_pool_t *pool, const QByteArray &endpoint, const Credentials &c)
{
    oss_request_options_t *options = oss_request_options_create(pool);
    options->config = oss_config_create(pool);
    options->config->endpoint = text(pool, endpoint);
    options->config->access_key_id = text(pool, c.id);
    options->config->access_key_secret = text(pool, c.secret);
    options->config->sts_token = text(pool, c.token);
    options->ctl = aos_http_controller_create(pool, 0);
    return options;
}

QByteArray initiate(const QByteArray &endpoint, const Credentials &c, const QByteArray &key)
{
    aos_pool_t *pool = nullptr;
    apr_pool_create(&pool, nullptr);
    const aos_string_t bucket = text(pool, bucketName), object = text(pool, key);
    aos_string_t id = aos_null_string;
    oss_init_multipart_upload(makeOptions(pool, endpoint, c), &bucket, &object, &id, nullptr, nullptr);
    const QByteArray uploadId(id.data, id.len);
    apr_pool_destroy(pool);
    return uploadId;
}

struct LibraryRun {
    bool ok = false;
    double partSeconds = 0;  // the parts alone, comparable with the curl run
    double partCpu = 0;
    double totalSeconds = 0; // with list and complete (the service assembles the object)
};

// Every part through the library, then list and complete.
LibraryRun libraryUpload(const QByteArray &endpoint, const Credentials &c, const QString &path)
{
    LibraryRun run;
    QElapsedTimer timer;
    timer.start();
    const double cpu0 = cpuSeconds();
    const QByteArray key = "bench/library.bin";
    const QByteArray uploadId = initiate(endpoint, c, key);
    aos_pool_t *pool = nullptr;
    apr_pool_create(&pool, nullptr);
    oss_request_options_t *options = makeOptions(pool, endpoint, c);
    const aos_string_t bucket = text(pool, bucketName), object = text(pool, key), id = text(pool, uploadId);
    bool ok = !uploadId.isEmpty();
    for (qint64 at = 0, number = 1; ok && at < fileSize; at += partSize, ++number) {
        // One pool per part, as the worker would free each request with its operation.
        aos_pool_t *partPool = nullptr;
        apr_pool_create(&partPool, pool);
        oss_request_options_t partOptions = *options;
        partOptions.pool = partPool;
        oss_upload_file_t *file = oss_create_upload_file(partPool);
        file->filename = text(partPool, path.toUtf8());
        file->file_pos = at;
        file->file_last = at + partSize;
        ok = aos_status_is_ok(oss_upload_part_from_file(nullptr, nullptr, &partOptions, &bucket, &object, &id,
                                                        int(number), file, nullptr, nullptr));
        apr_pool_destroy(partPool);
    }
    run.partSeconds = timer.nsecsElapsed() / 1e9;
    run.partCpu = cpuSeconds() - cpu0;
    oss_list_upload_part_params_t *params = oss_create_list_upload_part_params(pool);
    ok = ok && aos_status_is_ok(oss_list_upload_part(options, &bucket, &object, &id, params, nullptr));
    aos_list_t parts;
    aos_list_init(&parts);
    aos_list_t *node;
    if (ok) {
        aos_list_for_each(node, &params->part_list)
        {
            auto *listed = aos_list_entry(node, oss_list_part_content_t);
            oss_complete_part_content_t *entry = oss_create_complete_part_content(pool);
            entry->part_number = listed->part_number;
            entry->etag = listed->etag;
            aos_list_add_tail(&entry->node, &parts);
        }
    }
    ok = ok && aos_status_is_ok(oss_complete_multipart_upload(options, &bucket, &object, &id, &parts, nullptr, nullptr));
    apr_pool_destroy(pool);
    run.ok = ok;
    run.totalSeconds = timer.nsecsElapsed() / 1e9;
    return run;
}

QByteArray httpDate()
{
    return QLocale::c().toString(QDateTime::currentDateTimeUtc(), QStringLiteral("ddd, dd MMM yyyy HH:mm:ss 'GMT'")).toLatin1();
}

size_t readFromFile(char *buffer, size_t size, size_t count, void *userdata)
{
    return std::fread(buffer, size, count, static_cast<FILE *>(userdata));
}

size_t discard(char *, size_t size, size_t count, void *) { return size * count; }

// The same parts as plain libcurl PUTs, signed by hand; false on any failure.
bool curlUpload(const QByteArray &endpoint, int ossPort, const Credentials &c, const QString &path)
{
    const QByteArray key = "bench/curl.bin";
    const QByteArray uploadId = initiate(endpoint, c, key);
    FILE *file = std::fopen(path.toLocal8Bit().constData(), "rb");
    CURL *curl = curl_easy_init();
    bool ok = file && curl && !uploadId.isEmpty();
    for (qint64 at = 0, number = 1; ok && at < fileSize; at += partSize, ++number) {
        const QByteArray date = httpDate();
        const QByteArray resource = "/" + bucketName + "/" + key + "?partNumber=" + QByteArray::number(number) +
                                    "&uploadId=" + uploadId;
        const QByteArray toSign = "PUT\n\n\n" + date + "\nx-oss-security-token:" + c.token + "\n" + resource;
        const QByteArray signature = QMessageAuthenticationCode::hash(toSign, c.secret, QCryptographicHash::Sha1).toBase64();
        curl_slist *headers = nullptr;
        headers = curl_slist_append(headers, ("Date: " + date).constData());
        headers = curl_slist_append(headers, ("x-oss-security-token: " + c.token).constData());
        headers = curl_slist_append(headers, ("Authorization: OSS " + c.id + ":" + signature).constData());
        headers = curl_slist_append(headers, "Expect:");
        const QByteArray url = "http://127.0.0.1:" + QByteArray::number(ossPort) + "/" + bucketName + "/" + key +
                               "?uploadId=" + uploadId + "&partNumber=" + QByteArray::number(number);
        std::fseek(file, long(at), SEEK_SET);
        curl_easy_reset(curl);
        curl_easy_setopt(curl, CURLOPT_URL, url.constData());
        curl_easy_setopt(curl, CURLOPT_UPLOAD, 1L);
        curl_easy_setopt(curl, CURLOPT_INFILESIZE_LARGE, curl_off_t(partSize));
        curl_easy_setopt(curl, CURLOPT_READFUNCTION, readFromFile);
        curl_easy_setopt(curl, CURLOPT_READDATA, file);
        curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, discard);
        curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
        long status = 0;
        ok = curl_easy_perform(curl) == CURLE_OK && curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status) == CURLE_OK &&
             status == 200;
        curl_slist_free_all(headers);
    }
    if (curl)
        curl_easy_cleanup(curl);
    if (file)
        std::fclose(file);
    return ok;
}

bool writeFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    QByteArray chunk(1 << 20, '\0');
    quint32 x = 2463534242u;
    for (qint64 written = 0; written < fileSize; written += chunk.size()) {
        for (char &c : chunk)
            x ^= x << 13, x ^= x >> 17, x ^= x << 5, c = char(x);
        file.write(chunk);
    }
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (qEnvironmentVariableIsEmpty("TAVIX_LOCALSERVICE"))
        qputenv("TAVIX_LOCALSERVICE", TAVIX_LOCALSERVICE_PATH);
    LocalService service;
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("bench.bin"));
    if (!service.isRunning() || !writeFile(path) || aos_http_io_initialize("bench", 0) != 0)
        return 1;
    const QJsonObject data = service.post(QStringLiteral("/__test/oss/credentials"), {}).value(QStringLiteral("data")).toObject();
    const Credentials c{data.value(QStringLiteral("accessKeyId")).toString().toUtf8(),
                        data.value(QStringLiteral("accessKeySecret")).toString().toUtf8(),
                        data.value(QStringLiteral("securityToken")).toString().toUtf8()};
    const QByteArray endpoint = service.ossEndpoint().toUtf8();

    LibraryRun best;
    best.partSeconds = 1e9;
    double bestCurl = 1e9;
    for (int round = 0; round < 3; ++round) {
        const LibraryRun run = libraryUpload(endpoint, c, path);
        if (!run.ok) {
            std::fprintf(stderr, "library upload failed\n");
            return 1;
        }
        if (run.partSeconds < best.partSeconds)
            best = run;
        QElapsedTimer timer;
        timer.start();
        if (!curlUpload(endpoint, service.ossPortNumber(), c, path)) {
            std::fprintf(stderr, "curl upload failed\n");
            return 1;
        }
        bestCurl = qMin(bestCurl, timer.nsecsElapsed() / 1e9);
    }
    aos_http_io_deinitialize();
    const double mb = fileSize / 1e6;
    std::printf("library, 64 parts: %.0f MB/s (%.2f s)\n", mb / best.partSeconds, best.partSeconds);
    std::printf("libcurl, same 64 parts: %.0f MB/s (%.2f s)\n", mb / bestCurl, bestCurl);
    std::printf("ratio library/curl throughput: %.2f\n", bestCurl / best.partSeconds);
    std::printf("library CPU seconds for the parts: %.2f\n", best.partCpu);
    std::printf("library with list and complete: %.2f s\n", best.totalSeconds);
    return 0;
}
