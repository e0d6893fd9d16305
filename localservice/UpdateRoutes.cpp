// The version list of the video console server and the installer of the download server.
#include "Http.h"
#include "Service.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <memory>

namespace {

// The release the client is built as: announcing it means "no update".
const QString installedRelease = QStringLiteral("V4.1.2.20171128");
const QString newerRelease = QStringLiteral("V4.2.0.20190315");

// A stand-in for the self-extracting installer: it installs nothing and records in the directory it
// was started from (the client's working directory) that it ran, so a test or a person can see it.
const QByteArray standInInstaller =
    "#!/bin/sh\n"
    "# Stand-in installer of the local service: installs nothing, records that it ran.\n"
    "echo \"$(date '+%Y-%m-%d %H:%M:%S') $0\" >> installer-ran.txt\n"
    "echo 'TavixUploadClientSetup (local service stand-in) ran; nothing was installed.' >&2\n";

QString installerPath(const Service &service)
{
    return service.dataDir() + QStringLiteral("/soft/TavixUploadClientSetup.run");
}

// Written at every start, so the served file is always the current stand-in.
void writeStandInInstaller(const Service &service)
{
    QDir(service.dataDir()).mkpath(QStringLiteral("soft"));
    QFile file(installerPath(service));
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(standInInstaller);
}

QByteArray installerBytes(const Service &service)
{
    QFile file(installerPath(service));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void answerVersions(Service &service, bool announceUpdate, httplib::Response &res)
{
    std::optional<Fault> custom;
    if (injectFault(service, QStringLiteral("getVersions"), res, &custom))
        return;
    // "answer": the test's own body, for the shapes a real server might send.
    if (custom && custom->kind == QLatin1String("answer")) {
        res.set_content(custom->value.toStdString(), "application/json; charset=utf-8");
        return;
    }
    const QString digest =
        QString::fromLatin1(QCryptographicHash::hash(installerBytes(service), QCryptographicHash::Sha256).toHex());
    const QJsonObject release{{QStringLiteral("version"), announceUpdate ? newerRelease : installedRelease},
                              {QStringLiteral("sha256"), digest}};
    replyJson(res, QJsonArray{release});
}

// Sends the first half of the body, stays silent for `seconds`, then sends the rest.
void sendWithPause(Service &service, const QByteArray &bytes, int seconds, httplib::Response &res)
{
    auto body = std::make_shared<QByteArray>(bytes);
    const size_t half = static_cast<size_t>(bytes.size() / 2);
    res.set_content_provider(static_cast<size_t>(bytes.size()), "application/octet-stream",
                             [&service, body, half, seconds](size_t offset, size_t, httplib::DataSink &sink) {
                                 if (offset == 0)
                                     return sink.write(body->constData(), half);
                                 service.stall(seconds);
                                 return sink.write(body->constData() + offset, body->size() - offset);
                             });
}

// Sends the body without a length, so the client cannot know the total.
void sendChunked(const QByteArray &bytes, httplib::Response &res)
{
    auto body = std::make_shared<QByteArray>(bytes);
    res.set_chunked_content_provider("application/octet-stream", [body](size_t offset, httplib::DataSink &sink) {
        if (offset < static_cast<size_t>(body->size()))
            return sink.write(body->constData() + offset, std::min<size_t>(64, body->size() - offset));
        sink.done();
        return true;
    });
}

void answerInstaller(Service &service, bool tamper, httplib::Response &res)
{
    std::optional<Fault> custom;
    if (injectFault(service, QStringLiteral("installer"), res, &custom))
        return;
    QByteArray bytes = installerBytes(service);
    // A changed byte stream that would still record that it ran, should a client start it unverified.
    if (tamper || (custom && custom->kind == QLatin1String("tampered")))
        bytes.append("# tampered on the way\n");
    if (custom && custom->kind == QLatin1String("pause")) {
        sendWithPause(service, bytes, custom->seconds, res);
        return;
    }
    if (custom && custom->kind == QLatin1String("chunked")) {
        sendChunked(bytes, res);
        return;
    }
    res.set_content(bytes.toStdString(), "application/octet-stream");
}

} // namespace

void registerUpdateRoutes(Service &service, bool announceUpdate, bool tamperInstaller)
{
    writeStandInInstaller(service);
    service.api.Get("/uc/video/getVersions", [&service, announceUpdate](const httplib::Request &, httplib::Response &res) {
        answerVersions(service, announceUpdate, res);
    });
    service.api.Get("/soft/TavixUploadClientSetup.run",
                    [&service, tamperInstaller](const httplib::Request &, httplib::Response &res) {
                        answerInstaller(service, tamperInstaller, res);
                    });
}
