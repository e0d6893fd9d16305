// The block worker against the sink, beside clients sending the same blocks to the same sink:
// libcurl with the worker's options and connection policy, the curl command line, and the floor
// (libcurl streaming each block from the file through a 512 KiB buffer on one kept-alive connection).
// Every run is a fresh process; see bench/README.md. With --slow-link: the worker through the delay
// proxy, beside libcurl with the worker's former policy (new connection and Expect per request).
#include "BenchDriver.h"
#include "BenchSupport.h"
#include "BenchTask.h"
#include "api/Curl.h"
#include "upload/UploadInfo.h"
#include "upload/transport/UploadIdentity.h"
#include "upload/transport/UploadThread.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTextStream>
#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr qint64 blockSize = UploadThread::BLOCK_SIZE;
const QByteArray batch = "benchbatch";
const QByteArray token = "sinktoken";

int blockCount(qint64 bytes) { return int((bytes + blockSize - 1) / blockSize); }

qint64 blockLength(qint64 bytes, int index) { return qMin(blockSize, bytes - index * blockSize); }

QByteArray sinkMkblkUrl(const QString &sink, qint64 length, int index)
{
    return QStringLiteral("%1/mkblk/%2/%3").arg(sink).arg(length).arg(index).toLatin1();
}

QByteArray sinkMkfileUrl(const QString &sink, qint64 bytes) { return QStringLiteral("%1/mkfile/%2").arg(sink).arg(bytes).toLatin1(); }

// ---- the measured clients, each run as `--child <name> <sink URL> <file>` ----------------------

int runWorker(const QString &sink, const QString &path)
{
    UploadInfo task;
    bench::fillSinkTask(task, sink, path, QStringLiteral("benchvid"));
    task.setBlockResume(freshBlockResume(task.fileName, task.fileSize, 0));
    UploadThread worker(&task);
    bool ok = false;
    QObject::connect(&worker, &UploadThread::Result, [&ok](bool success, int code) { ok = success && code == 200; });
    worker.start();
    worker.wait();
    return ok ? 0 : 1;
}

// The worker's own progress work: a clock read per callback.
int thinnedProgress(void *data, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    auto *clock = static_cast<QElapsedTimer *>(data);
    if (clock->elapsed() >= 100)
        clock->restart();
    return 0;
}

// The worker's connection policy and the one it had before: a new connection per request, libcurl's
// own "Expect: 100-continue" on every block and its default 64 KiB upload buffer.
struct Policy {
    bool keepAlive;
};

bool postSame(CURL *curl, const Policy &policy, const QByteArray &url, const QByteArray &contentType, const char *data,
              qint64 size, QByteArray &answer)
{
    CurlHeaders headers;
    headers.append("Authorization:" + token);
    headers.append("Content-Type:" + contentType);
    headers.append("Content-Length:" + QByteArray::number(size));
    headers.append("UploadBatch:" + batch);
    if (policy.keepAlive)
        headers.append("Expect:");
    answer.clear();
    curl_easy_setopt(curl, CURLOPT_URL, url.constData());
    curl_easy_setopt(curl, CURLOPT_POST, 1L);
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, data);
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(size));
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, ResponseAccumulator);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &answer);
    const bool ok = curl_easy_perform(curl) == CURLE_OK && responseStatus(curl) == 200;
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, nullptr);
    return ok;
}

// The worker's options and policy without the worker: one 4 MiB buffer, one handle.
int runLibcurlWith(const Policy &policy, const QString &sink, const QString &path)
{
    QFile file(path);
    CurlHandle curl;
    if (!file.open(QIODevice::ReadOnly) || !curl)
        return 1;
    QElapsedTimer sinceProgress;
    sinceProgress.start();
    curl_easy_setopt(curl.get(), CURLOPT_NOSIGNAL, 1L);
    if (policy.keepAlive)
        curl_easy_setopt(curl.get(), CURLOPT_UPLOAD_BUFFERSIZE, 512L * 1024);
    else
        curl_easy_setopt(curl.get(), CURLOPT_FORBID_REUSE, 1L);
    curl_easy_setopt(curl.get(), CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl.get(), CURLOPT_XFERINFOFUNCTION, thinnedProgress);
    curl_easy_setopt(curl.get(), CURLOPT_XFERINFODATA, &sinceProgress);
    QByteArray answer;
    for (const char *step : {"/check", "/insert", "/init"}) {
        if (!postSame(curl.get(), policy, (sink + QLatin1String(step)).toLatin1(), "text/plain", "", 0, answer))
            return 1;
    }
    QByteArray buffer(blockSize, Qt::Uninitialized);
    QByteArray contexts;
    for (int index = 0; !file.atEnd(); ++index) {
        const qint64 length = file.read(buffer.data(), blockSize);
        if (length <= 0 || !postSame(curl.get(), policy, sinkMkblkUrl(sink, length, index), "application/octet-stream",
                                     buffer.constData(), length, answer))
            return 1;
        contexts += (index ? "," : "") + answer.mid(8, answer.size() - 10); // {"ctx":"..."}
    }
    return postSame(curl.get(), policy, sinkMkfileUrl(sink, file.size()), "text/plain;charset=UTF-8", contexts.constData(),
                    contexts.size(), answer) ? 0 : 1;
}

int runLibcurl(const QString &sink, const QString &path) { return runLibcurlWith({true}, sink, path); }

int runLibcurlPerRequest(const QString &sink, const QString &path) { return runLibcurlWith({false}, sink, path); }

// The least a client can do: stream each block from the file, no headers beyond the protocol's.
int runFloor(const QString &sink, const QString &path)
{
    const int fd = open(QFile::encodeName(path).constData(), O_RDONLY);
    const qint64 bytes = QFileInfo(path).size();
    CurlHandle curl;
    if (fd < 0 || !curl)
        return 1;
    curl_slist *headers = curl_slist_append(nullptr, "Expect:");
    curl_easy_setopt(curl.get(), CURLOPT_UPLOAD_BUFFERSIZE, 512L * 1024);
    curl_easy_setopt(curl.get(), CURLOPT_POST, 1L);
    curl_easy_setopt(curl.get(), CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(curl.get(), CURLOPT_READFUNCTION, bench::readFileWindow);
    curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, bench::discardBody);
    bool ok = true;
    for (int index = 0; ok && index < blockCount(bytes); ++index) {
        bench::FileWindow window{fd, index * blockSize, index * blockSize + blockLength(bytes, index)};
        const QByteArray url = sinkMkblkUrl(sink, window.end - window.at, index);
        curl_easy_setopt(curl.get(), CURLOPT_URL, url.constData());
        curl_easy_setopt(curl.get(), CURLOPT_READDATA, &window);
        curl_easy_setopt(curl.get(), CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(window.end - window.at));
        ok = curl_easy_perform(curl.get()) == CURLE_OK && responseStatus(curl.get()) == 200;
    }
    const QByteArray url = sinkMkfileUrl(sink, bytes);
    curl_easy_setopt(curl.get(), CURLOPT_READFUNCTION, nullptr);
    curl_easy_setopt(curl.get(), CURLOPT_URL, url.constData());
    curl_easy_setopt(curl.get(), CURLOPT_POSTFIELDS, "ctx");
    curl_easy_setopt(curl.get(), CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(3));
    ok = ok && curl_easy_perform(curl.get()) == CURLE_OK && responseStatus(curl.get()) == 200;
    curl_slist_free_all(headers);
    close(fd);
    return ok ? 0 : 1;
}

// The same requests for the curl command line: the three small first-phase posts, every block
// streamed from its own file as a POST (as "data-binary = @file" would read all of them into memory
// first), then mkfile; one process, one kept-alive connection.
void writeCurlConfig(QTextStream &out, const QString &sink, const QStringList &blocks, qint64 bytes)
{
    const auto request = [&](const QString &url, const QString &type, const QString &body) {
        out << "url = " << bench::curlConfigValue(url) << "\n"
            << body << "\nheader = \"Authorization:" << token << "\"\nheader = "
            << bench::curlConfigValue("Content-Type:" + type) << "\nheader = \"UploadBatch:" << batch
            << "\"\nheader = \"Expect:\"\nfail\noutput = \"/dev/null\"\n";
    };
    for (const char *step : {"/check", "/insert", "/init"}) {
        request(sink + QLatin1String(step), QStringLiteral("text/plain"), QStringLiteral("data-binary = \"\""));
        out << "next\n";
    }
    for (int index = 0; index < blocks.size(); ++index) {
        request(QString::fromLatin1(sinkMkblkUrl(sink, blockLength(bytes, index), index)),
                QStringLiteral("application/octet-stream"),
                "request = \"POST\"\nupload-file = " + bench::curlConfigValue(blocks[index]));
        out << "next\n";
    }
    request(QString::fromLatin1(sinkMkfileUrl(sink, bytes)), QStringLiteral("text/plain;charset=UTF-8"),
            QStringLiteral("data-binary = \"ctx\""));
}

} // namespace

int main(int argc, char **argv)
{
    bench::Suite suite;
    suite.tested = {{QStringLiteral("worker"), QStringLiteral("block")}};
    suite.clients = {{QStringLiteral("worker"), runWorker},
                     {QStringLiteral("libcurl"), runLibcurl},
                     {QStringLiteral("floor"), runFloor},
                     {QStringLiteral("libcurl-per-request"), runLibcurlPerRequest}};
    suite.slowLinkBaseline = QStringLiteral("libcurl-per-request");
    suite.slowLinkLabel = QStringLiteral("block-per-request-with-expect");
    suite.pieceSize = blockSize;
    suite.writeCurlConfig = writeCurlConfig;
    return bench::benchMain(argc, argv, suite);
}
