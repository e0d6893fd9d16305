/*
 * Decides what the start-up version check concludes: whether version.ini matches this build, what
 * release the version list announces, and from which sources an installer may come.
 * requestVersionList runs the blocking curl request on a worker thread while a local event loop
 * keeps the caller's thread serving events. announcedRelease then turns the answer into a Release
 * that offersUpdate compares with this build.
 */
#include "update/VersionCheck.h"

#include "api/ServiceConfig.h"
#include "app/ClientVersion.h"
#include "platform/Installer.h"
#include "update/InstallerDigest.h"
#include "update/VersionFile.h"

#include <QEventLoop>
#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QThread>
#include <QUrl>

#include <memory>

namespace {

// The check runs before the login dialog appears; a silent server must not hold the start-up longer.
constexpr long connectLimitSeconds = 5;
constexpr long requestLimitSeconds = 15;

HttpAnswer performVersionRequest()
{
    CurlHandle curl;
    if (!curl)
        return {};
    const QByteArray url = VersionCheck::versionListUrl().toUtf8();
    curl_easy_setopt(curl.get(), CURLOPT_URL, url.constData());
    // The variadic curl_easy_setopt expects a long for these options, which is why the limits are
    // declared long rather than int.
    curl_easy_setopt(curl.get(), CURLOPT_CONNECTTIMEOUT, connectLimitSeconds);
    curl_easy_setopt(curl.get(), CURLOPT_TIMEOUT, requestLimitSeconds);
    // Without it libcurl may use signals to enforce the timeouts, which is unsafe while the
    // request runs on a worker thread.
    curl_easy_setopt(curl.get(), CURLOPT_NOSIGNAL, 1L);
    applyVerbosity(curl.get());
    return performCollecting(curl.get());
}

} // namespace

namespace VersionCheck {

QString builtInVersion() { return QString::fromLatin1(clientVersionText); }

Installation installation(const QString &versionIniPath)
{
    const VersionFile file(versionIniPath);
    if (!file.exists())
        return Installation::Missing;
    // A value that fails strict Base64 decoding reads as empty, so it counts as Damaged like any
    // other mismatch.
    return file.version() == builtInVersion() ? Installation::Intact : Installation::Damaged;
}

QString installationFailureText(Installation state)
{
    return state == Installation::Missing
               ? QStringLiteral("检测版本失败，缺少文件\r\n无法使用客户端,请到官网重新下载")
               : QStringLiteral("检测版本失败，文件损坏\r\n无法使用客户端,请到官网重新下载");
}

std::optional<Release> announcedRelease(const HttpAnswer &answer)
{
    if (!answer.transferred || answer.status != 200)
        return std::nullopt;
    QJsonParseError parseError{};
    const QJsonDocument document = QJsonDocument::fromJson(answer.body, &parseError);
    if (parseError.error != QJsonParseError::NoError)
        return std::nullopt;
    // Valid JSON that is not an array, or an empty array, yields an empty object here, so both
    // fields come out empty instead of the release being dropped.
    const QJsonObject first = document.array().at(0).toObject();
    return Release{first.value(QLatin1String("version")).toString(),
                   InstallerDigest::published(first.value(QLatin1String("sha256")).toString())};
}

bool offersUpdate(const Release &release) { return release.version != builtInVersion(); }

HttpAnswer requestVersionList()
{
    HttpAnswer answer;
    // The lambda writes into `answer` by reference; the wait below keeps the thread from outliving
    // this frame, and the unique_ptr deletes the QThread only after it has stopped.
    const std::unique_ptr<QThread> worker(QThread::create([&answer] { answer = performVersionRequest(); }));
    QEventLoop loop;
    // The connection is queued across threads, so a `finished` emitted before exec() starts is
    // still delivered and quits the loop.
    QObject::connect(worker.get(), &QThread::finished, &loop, &QEventLoop::quit);
    worker->start();
    // Nothing is shown yet; no user input may start anything while the request runs.
    loop.exec(QEventLoop::ExcludeUserInputEvents);
    // The request is bounded by its time limits; `finished` has been emitted, run() is over or ending.
    worker->wait();
    return answer;
}

QString versionListUrl() { return ServiceConfig::consoleUrl() + QStringLiteral("/uc/video/getVersions"); }

QString downloadPageUrl() { return ServiceConfig::webUrl() + QStringLiteral("/download/"); }

QString installerUrl() { return ServiceConfig::downloadUrl() + Installer::serverPath(); }

bool isTrustedSource(const QString &url)
{
    const QUrl parsed(url);
    if (parsed.scheme() == QLatin1String("https"))
        return true;
    const QHostAddress host(parsed.host());
    return parsed.scheme() == QLatin1String("http") &&
           (host.isLoopback() || parsed.host() == QLatin1String("localhost"));
}

int downloadPercent(qint64 received, qint64 total)
{
    if (total <= 0)
        return 0;
    // For example 150 of 100 announced bytes gives 150, clamped to 100; a negative count clamps to
    // 0.
    const double percent = static_cast<double>(received) / static_cast<double>(total) * 100.0;
    // A server that sends more than it announced must not show more than everything.
    return qBound(0, static_cast<int>(percent), 100);
}

} // namespace VersionCheck
