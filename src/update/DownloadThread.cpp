#include "update/DownloadThread.h"

#include "api/Curl.h"
#include "update/InstallerDigest.h"

#include <QDebug>
#include <QFile>

namespace {

constexpr long connectLimitSeconds = 10;
// A server that sends nothing for this long has given up; the user may retry.
constexpr long stallLimitSeconds = 60;

size_t writeToFile(char *data, size_t size, size_t count, void *file)
{
    const qint64 bytes = static_cast<qint64>(size * count);
    return static_cast<QFile *>(file)->write(data, bytes) == bytes ? size * count : 0;
}

} // namespace

downloadThread::downloadThread(QString url, QString partialPath, QString installerPath, QString sha256)
    : StoppableWorker(nullptr), url(std::move(url)), partialPath(std::move(partialPath)),
      installerPath(std::move(installerPath)), sha256(std::move(sha256))
{
}

void downloadThread::run()
{
    if (!fetch()) {
        QFile::remove(partialPath);
        // A cancelled download ends silently; the dialog is closing.
        if (!stopRequested.load())
            emit Result(false);
        return;
    }
    refused = !InstallerDigest::fileMatches(partialPath, sha256);
    if (refused)
        qWarning() << "downloadThread::run()--the installer does not match the published SHA-256";
    if (refused || !QFile::rename(partialPath, installerPath)) {
        QFile::remove(partialPath);
        emit Result(false);
        return;
    }
    emit Result(true);
}

bool downloadThread::fetch()
{
    CurlHandle curl;
    QFile file(partialPath);
    // A worker without a handle or a file reports a failed download instead of leaving the dialog waiting.
    if (!curl || !file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        qWarning() << "downloadThread::run()--cannot prepare the download";
        return false;
    }
    const bool complete = transfer(curl.get(), file);
    file.close();
    return complete && file.error() == QFileDevice::NoError;
}

bool downloadThread::transfer(CURL *handle, QFile &file)
{
    const QByteArray urlBytes = url.toUtf8();
    curl_easy_setopt(handle, CURLOPT_URL, urlBytes.constData());
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, writeToFile);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, &file);
    curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, progressCallback);
    curl_easy_setopt(handle, CURLOPT_XFERINFODATA, this);
    curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 0L);
    // The installer runs with the user's rights: over TLS only a verified server may send it.
    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT, connectLimitSeconds);
    curl_easy_setopt(handle, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(handle, CURLOPT_LOW_SPEED_TIME, stallLimitSeconds);
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    applyVerbosity(handle);
    const CURLcode code = curl_easy_perform(handle);
    const long status = responseStatus(handle);
    if (code != CURLE_OK || status != 200) {
        qWarning() << "downloadThread::run()--" << curl_easy_strerror(code) << status;
        return false;
    }
    return true;
}

int downloadThread::progressCallback(void *worker, curl_off_t total, curl_off_t received, curl_off_t, curl_off_t)
{
    auto *self = static_cast<downloadThread *>(worker);
    if (self->stopRequested.load())
        return 1;
    // libcurl calls this many times a second; the dialog only needs to hear about changes.
    if (received != self->reportedReceived || total != self->reportedTotal) {
        self->reportedReceived = received;
        self->reportedTotal = total;
        emit self->Progress(received, total);
    }
    return 0;
}
