// The block worker against the sink, beside clients sending the same blocks to the same sink:
// libcurl with the worker's options and connection policy, the curl command line, and the floor
// (libcurl streaming each block from the file through a 512 KiB buffer on one kept-alive connection).
// Every run is a fresh process; see bench/README.md. With --slow-link: the worker through the delay
// proxy, beside libcurl with the worker's former policy (new connection and Expect per request).
#include "BenchSupport.h"
#include "api/Curl.h"
#include "upload/UploadInfo.h"
#include "upload/transport/UploadIdentity.h"
#include "upload/transport/UploadThread.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTextStream>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr qint64 blockSize = UploadThread::BLOCK_SIZE;
const QByteArray batch = "benchbatch";
const QByteArray token = "sinktoken";

int blockCount(qint64 bytes) { return int((bytes + blockSize - 1) / blockSize); }

qint64 blockLength(qint64 bytes, int index) { return qMin(blockSize, bytes - index * blockSize); }

QByteArray mkblkUrl(const QString &sink, qint64 length, int index)
{
    return QStringLiteral("%1/mkblk/%2/%3").arg(sink).arg(length).arg(index).toLatin1();
}

QByteArray mkfileUrl(const QString &sink, qint64 bytes) { return QStringLiteral("%1/mkfile/%2").arg(sink).arg(bytes).toLatin1(); }

// ---- the measured clients, each run as `--child <name> <sink URL> <file>` ----------------------

int runWorker(const QString &sink, const QString &path)
{
    const UploadAccount account{"50001", "50001", "secret-50001", Transport::Block, false};
    UploadInfo task;
    describeNewTask(task, path, QStringLiteral("1"), QStringLiteral("bench"), account);
    task.checkUrl = sink + QStringLiteral("/check");
    task.insertUrl = sink + QStringLiteral("/insert");
    task.initUrl = sink + QStringLiteral("/init");
    UploadThread worker(&task);
    bool ok = false;
    QObject::connect(&worker, &UploadThread::Result, [&ok](bool success, int code) { ok = success && code == 200; });
    worker.start();
    worker.wait();
    return ok ? 0 : 1;
}

struct Thinned {
    QElapsedTimer clock;
};

// The worker's own progress work: a clock read per callback.
int thinnedProgress(void *data, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    auto *thinned = static_cast<Thinned *>(data);
    if (thinned->clock.elapsed() >= 100)
        thinned->clock.restart();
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
    Thinned thinned;
    thinned.clock.start();
    curl_easy_setopt(curl.get(), CURLOPT_NOSIGNAL, 1L);
    if (policy.keepAlive)
        curl_easy_setopt(curl.get(), CURLOPT_UPLOAD_BUFFERSIZE, 512L * 1024);
    else
        curl_easy_setopt(curl.get(), CURLOPT_FORBID_REUSE, 1L);
    curl_easy_setopt(curl.get(), CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl.get(), CURLOPT_XFERINFOFUNCTION, thinnedProgress);
    curl_easy_setopt(curl.get(), CURLOPT_XFERINFODATA, &thinned);
    QByteArray answer;
    for (const char *step : {"/check", "/insert", "/init"}) {
        if (!postSame(curl.get(), policy, (sink + QLatin1String(step)).toLatin1(), "text/plain", "", 0, answer))
            return 1;
    }
    QByteArray buffer(blockSize, Qt::Uninitialized);
    QByteArray contexts;
    for (int index = 0; !file.atEnd(); ++index) {
        const qint64 length = file.read(buffer.data(), blockSize);
        if (length <= 0 || !postSame(curl.get(), policy, mkblkUrl(sink, length, index), "application/octet-stream",
                                     buffer.constData(), length, answer))
            return 1;
        contexts += (index ? "," : "") + answer.mid(8, answer.size() - 10); // {"ctx":"..."}
    }
    return postSame(curl.get(), policy, mkfileUrl(sink, file.size()), "text/plain;charset=UTF-8", contexts.constData(),
                    contexts.size(), answer) ? 0 : 1;
}

int runLibcurl(const QString &sink, const QString &path) { return runLibcurlWith({true}, sink, path); }

int runLibcurlPerRequest(const QString &sink, const QString &path) { return runLibcurlWith({false}, sink, path); }

struct FileWindow {
    int fd;
    qint64 at, end;
};

size_t readWindow(char *buffer, size_t size, size_t count, void *data)
{
    auto *window = static_cast<FileWindow *>(data);
    const ssize_t n = pread(window->fd, buffer, size_t(qMin<qint64>(qint64(size * count), window->end - window->at)),
                            window->at);
    if (n < 0)
        return CURL_READFUNC_ABORT;
    window->at += n;
    return size_t(n);
}

size_t discard(char *, size_t size, size_t count, void *) { return size * count; }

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
    curl_easy_setopt(curl.get(), CURLOPT_READFUNCTION, readWindow);
    curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, discard);
    bool ok = true;
    for (int index = 0; ok && index < blockCount(bytes); ++index) {
        FileWindow window{fd, index * blockSize, index * blockSize + blockLength(bytes, index)};
        const QByteArray url = mkblkUrl(sink, window.end - window.at, index);
        curl_easy_setopt(curl.get(), CURLOPT_URL, url.constData());
        curl_easy_setopt(curl.get(), CURLOPT_READDATA, &window);
        curl_easy_setopt(curl.get(), CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(window.end - window.at));
        ok = curl_easy_perform(curl.get()) == CURLE_OK && responseStatus(curl.get()) == 200;
    }
    const QByteArray url = mkfileUrl(sink, bytes);
    curl_easy_setopt(curl.get(), CURLOPT_READFUNCTION, nullptr);
    curl_easy_setopt(curl.get(), CURLOPT_URL, url.constData());
    curl_easy_setopt(curl.get(), CURLOPT_POSTFIELDS, "ctx");
    curl_easy_setopt(curl.get(), CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(3));
    ok = ok && curl_easy_perform(curl.get()) == CURLE_OK && responseStatus(curl.get()) == 200;
    curl_slist_free_all(headers);
    close(fd);
    return ok ? 0 : 1;
}

// Starts and ends without uploading: the baseline for the memory an upload adds.
int runIdle(const QString &, const QString &) { return 0; }

int runChild(const QString &name, const QString &sink, const QString &path)
{
    curl_global_init(CURL_GLOBAL_ALL);
    const QMap<QString, int (*)(const QString &, const QString &)> clients{
        {QStringLiteral("worker"), runWorker}, {QStringLiteral("libcurl"), runLibcurl},
        {QStringLiteral("floor"), runFloor}, {QStringLiteral("idle"), runIdle},
        {QStringLiteral("libcurl-per-request"), runLibcurlPerRequest}};
    const int rc = clients.contains(name) ? clients[name](sink, path) : 2;
    curl_global_cleanup();
    return rc;
}

// ---- the driver ----------------------------------------------------------------------------------

// The same requests for the curl command line: the three small first-phase posts, every block from
// its own file, then mkfile; one process, one kept-alive connection.
bool writeCurlConfig(const QString &configPath, const QString &sink, const QStringList &blocks, qint64 bytes)
{
    QFile file(configPath);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    QTextStream out(&file);
    const auto request = [&](const QString &url, const QString &type, const QString &body) {
        out << "url = " << bench::curlConfigValue(url) << "\n"
            << "data-binary = " << bench::curlConfigValue(body) << "\n"
            << "header = \"Authorization:" << token << "\"\nheader = " << bench::curlConfigValue("Content-Type:" + type)
            << "\nheader = \"UploadBatch:" << batch << "\"\nheader = \"Expect:\"\nfail\noutput = \"/dev/null\"\n";
    };
    for (const char *step : {"/check", "/insert", "/init"}) {
        request(sink + QLatin1String(step), QStringLiteral("text/plain"), QString());
        out << "next\n";
    }
    for (int index = 0; index < blocks.size(); ++index) {
        request(QString::fromLatin1(mkblkUrl(sink, blockLength(bytes, index), index)),
                QStringLiteral("application/octet-stream"), QLatin1Char('@') + blocks[index]);
        out << "next\n";
    }
    request(QString::fromLatin1(mkfileUrl(sink, bytes)), QStringLiteral("text/plain;charset=UTF-8"), QStringLiteral("ctx"));
    return true;
}

bench::Variant childVariant(const QString &name, const QString &server, const QString &path)
{
    return {name, {bench::selfPath(), QStringLiteral("--child"), name, server, path}};
}

// Through the delay proxy: the worker, and libcurl with the worker's former connection policy.
int driveSlowLink()
{
    const bench::Plan plan = bench::planFromEnvironment(128, 1);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("bench.mp4"));
    bench::Sink sink(QStringLiteral(TAVIX_BENCH_SINK_PATH));
    bench::DelayProxy proxy(QStringLiteral(TAVIX_BENCH_PROXY_PATH), sink);
    if (!sink.isRunning() || !proxy.isRunning() || !bench::writeRandomFile(path, plan.bytes))
        return 1;
    const QList<bench::Variant> variants{childVariant(QStringLiteral("worker"), proxy.url(), path),
                                         childVariant(QStringLiteral("libcurl-per-request"), proxy.url(), path)};
    bench::Results results;
    for (int round = 0; round < plan.pairs; ++round) {
        if (!bench::runOnce(variants, sink, plan.bytes, results))
            return 1;
    }
    std::printf("through a link of %.0f ms each way and %.0f Mbit/s, slow start modelled\n", bench::DelayProxy::delayMs,
                bench::DelayProxy::megabits);
    bench::printAgainstLineRate(QStringLiteral("block"), results[QStringLiteral("worker")], plan.bytes);
    bench::printAgainstLineRate(QStringLiteral("block-per-request-with-expect"),
                                results[QStringLiteral("libcurl-per-request")], plan.bytes);
    return 0;
}

int drive()
{
    const bench::Plan plan = bench::planFromEnvironment(256, 7);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("bench.mp4"));
    bench::Sink sink(QStringLiteral(TAVIX_BENCH_SINK_PATH));
    if (!sink.isRunning() || !bench::writeRandomFile(path, plan.bytes))
        return 1;
    const QStringList blocks = bench::splitIntoFiles(path, dir.path(), blockSize);
    const QString config = dir.filePath(QStringLiteral("curl.config"));
    if (!writeCurlConfig(config, sink.url(), blocks, plan.bytes))
        return 1;
    const auto child = [&](const QString &name) { return childVariant(name, sink.url(), path); };
    const QList<bench::Variant> variants{child(QStringLiteral("worker")), child(QStringLiteral("libcurl")),
                                         bench::curlCommandLine(config), child(QStringLiteral("floor"))};
    bench::Results results;
    if (!bench::runRounds(variants, plan.pairs, sink, plan.bytes, results))
        return 1;
    bench::Results idle;
    if (!bench::runRounds({child(QStringLiteral("idle"))}, 3, sink, 0, idle))
        return 1;
    bench::printSummary(variants, results, plan.bytes);
    bench::printIdle(idle[QStringLiteral("idle")]);
    const QVector<bench::Sample> &worker = results[QStringLiteral("worker")];
    bench::printComparison(QStringLiteral("block"), QStringLiteral("libcurl"), worker, results[QStringLiteral("libcurl")], plan.bytes);
    bench::printComparison(QStringLiteral("block"), QStringLiteral("curl-cli"), worker, results[QStringLiteral("curl-cli")], plan.bytes);
    bench::printComparison(QStringLiteral("block"), QStringLiteral("floor"), worker, results[QStringLiteral("floor")], plan.bytes);
    bench::printRatio(QStringLiteral("block-peak-rss-above-idle-mib"),
                      bench::medianPeakMiB(worker) - bench::medianPeakMiB(idle[QStringLiteral("idle")]));
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() == 5 && args[1] == QLatin1String("--child"))
        return runChild(args[2], args[3], args[4]);
    // The worker logs every answer; keep the children quiet.
    qputenv("QT_LOGGING_RULES", "*.debug=false;*.warning=false");
    return args.contains(QLatin1String("--slow-link")) ? driveSlowLink() : drive();
}
