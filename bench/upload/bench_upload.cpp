// A 1 GiB file over loopback to the local service's block endpoint: UploadThread against libcurl
// posting the same 4 MiB blocks (and the same mkfile) to the same endpoint, in the same run.
#include "api/Curl.h"
#include "support/LocalService.h"
#include "upload/UploadInfo.h"
#include "upload/transport/FirstPhase.h"
#include "upload/transport/UploadEngine.h"
#include "upload/transport/UploadThread.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QStringList>
#include <QTemporaryDir>
#include <cstdio>
#include <sys/resource.h>

namespace {

constexpr qint64 fileSize = 1024LL * 1024 * 1024;
constexpr qint64 blockSize = UploadThread::BLOCK_SIZE;
const UploadAccount account{"50001", "50001", "secret-50001", Transport::Block, false};

double cpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
           + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Peak resident set since the last reset, in MiB.
double peakMemoryMiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    status.open(QIODevice::ReadOnly);
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toDouble() / 1024.0;
    }
    return 0;
}

void resetPeakMemory()
{
    QFile refs(QStringLiteral("/proc/self/clear_refs"));
    if (refs.open(QIODevice::WriteOnly))
        refs.write("5");
}

QString makeFile(const QTemporaryDir &dir)
{
    const QString path = dir.filePath(QStringLiteral("bench.mp4"));
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    QByteArray chunk(1 << 20, Qt::Uninitialized);
    QRandomGenerator random(42);
    for (qint64 written = 0; written < fileSize; written += chunk.size()) {
        random.fillRange(reinterpret_cast<quint32 *>(chunk.data()), chunk.size() / 4);
        file.write(chunk);
    }
    return path;
}

QString storedSha256(const LocalService &service, const QString &vid)
{
    const QJsonObject answer = QJsonDocument::fromJson(service.get(QStringLiteral("/__test/video?vid=") + vid)).object();
    return answer.value(QStringLiteral("data")).toObject().value(QStringLiteral("sha256")).toString();
}

struct Measured {
    bool ok = false;
    double seconds = 0;
    double cpu = 0;
    double peakMiB = 0;
};

Measured workerUpload(UploadInfo &task)
{
    task.initUrl = buildInitUrl(account, task.path, task.cataid, task.vid, QString(), QString());
    UploadThread worker(&task);
    bool ok = false;
    QObject::connect(&worker, &UploadThread::Result, [&ok](bool success, int code) { ok = success && code == 200; });
    resetPeakMemory();
    const double cpuBefore = cpuSeconds();
    QElapsedTimer timer;
    timer.start();
    worker.start();
    worker.wait();
    return {ok, timer.elapsed() / 1000.0, cpuSeconds() - cpuBefore, peakMemoryMiB()};
}

QByteArray post(CURL *curl, const QString &url, const QByteArray &token, const QByteArray &batch,
                const char *contentType, const char *data, qint64 size)
{
    QByteArray answer;
    CurlHeaders headers;
    headers.append("Authorization:" + token);
    headers.append(QByteArray("Content-Type:") + contentType);
    headers.append("UploadBatch:" + batch);
    const QByteArray urlBytes = url.toUtf8();
    curl_easy_setopt(curl, CURLOPT_URL, urlBytes.constData());
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, data);
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(size));
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, ResponseAccumulator);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &answer);
    curl_easy_perform(curl);
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, nullptr);
    return answer;
}

// The plain way: one kept-alive connection, each block read and posted, then mkfile.
Measured curlUpload(UploadInfo &task)
{
    task.initUrl = buildInitUrl(account, task.path, task.cataid, task.vid, QString(), QString());
    CurlHandle curl;
    const std::atomic<bool> notStopped{false};
    const FirstPhaseOutcome first = runFirstPhase(curl.get(), task, Transport::Block, notStopped, [] {});
    if (first.step != FirstPhaseOutcome::Transfer)
        return {};
    const QByteArray token = first.answer.uploadToken.toUtf8();
    const QByteArray batch = task.blockResume().uuid.toUtf8();
    QFile file(task.path);
    file.open(QIODevice::ReadOnly);
    QByteArray buffer(blockSize, Qt::Uninitialized);
    QStringList contexts;
    const double cpuBefore = cpuSeconds();
    QElapsedTimer timer;
    timer.start();
    for (int index = 0; !file.atEnd(); ++index) {
        const qint64 length = file.read(buffer.data(), blockSize);
        const QString url = mkblkUrl(first.answer.host, length, index);
        const QByteArray answer = post(curl.get(), url, token, batch, "application/octet-stream", buffer.constData(), length);
        contexts << QJsonDocument::fromJson(answer).object().value(QStringLiteral("ctx")).toString();
    }
    const QByteArray body = contexts.join(QLatin1Char(',')).toLatin1();
    const QString url = mkfileUrl(first.answer.host, task.fileSize);
    const QByteArray answer = post(curl.get(), url, token, batch, "text/plain;charset=UTF-8", body.constData(), body.size());
    const bool ok = QJsonDocument::fromJson(answer).object().contains(QStringLiteral("hash"));
    return {ok, timer.elapsed() / 1000.0, cpuSeconds() - cpuBefore, 0};
}

void describe(UploadInfo &task, const QString &path, const QString &cataid)
{
    describeNewTask(task, path, cataid, QStringLiteral("bench"), account);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    qputenv("TAVIX_LOCALSERVICE", TAVIX_LOCALSERVICE_PATH);
    // The worker logs every block answer; keep the figures readable.
    qputenv("QT_LOGGING_RULES", "*.debug=false;*.warning=false");
    if (!initialiseUploadEngine())
        return 1;
    QTemporaryDir dir;
    LocalService service;
    if (!service.isRunning())
        return 1;
    service.putAccount({{"email", "bench@tavix.local"}, {"password", "p"}, {"userId", account.userId},
                        {"uploadType", "1"}, {"secretKey", account.secretKey}});
    const QString path = makeFile(dir);
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(&file);
    const QString expected = QString::fromLatin1(hash.result().toHex());

    UploadInfo viaCurl, viaWorker;
    describe(viaCurl, path, QStringLiteral("1"));
    describe(viaWorker, path, QStringLiteral("2"));
    const Measured baseline = curlUpload(viaCurl);
    const Measured worker = workerUpload(viaWorker);
    const bool identical = storedSha256(service, viaCurl.vid) == expected && storedSha256(service, viaWorker.vid) == expected;

    const double gib = double(fileSize) / (1024.0 * 1024 * 1024);
    const double mib = double(fileSize) / (1024.0 * 1024);
    std::printf("file: %.0f MiB in %lld blocks of 4 MiB, loopback, mkfile included\n", mib,
                static_cast<long long>(fileSize / blockSize));
    std::printf("curl (one kept-alive connection): %7.1f MiB/s  (%.2f s, ok=%d)\n", mib / baseline.seconds,
                baseline.seconds, baseline.ok);
    std::printf("UploadThread (new connection per request): %7.1f MiB/s  (%.2f s, ok=%d)\n", mib / worker.seconds,
                worker.seconds, worker.ok);
    std::printf("ratio worker/curl throughput: %.2f\n", baseline.seconds / worker.seconds);
    std::printf("worker CPU: %.2f s per GiB (curl: %.2f s per GiB)\n", worker.cpu / gib, baseline.cpu / gib);
    std::printf("peak resident memory during the worker run: %.1f MiB\n", worker.peakMiB);
    std::printf("service holds identical bytes: %s\n", identical ? "yes" : "NO");
    shutDownUploadEngine();
    return worker.ok && baseline.ok && identical ? 0 : 1;
}
