/*
 * Fetches thumbnail pictures into labels over one QNetworkAccessManager that the loader owns, so
 * every reply is its child. `load` sends a GET, aborts any download that grows past the size
 * limit, and on `finished` hands the reply to `show` with a guarded pointer to the label. `show`
 * decodes the bytes or falls back to the failure picture, and emits `settled` once per finished
 * reply. `cancelAll` finds the running replies as children of the manager.
 */
#include "library/ThumbnailLoader.h"

#include "api/ServiceConfig.h"

#include <QFile>
#include <QLabel>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPixmap>
#include <QPointer>
#include <QSslCertificate>
#include <QSslConfiguration>

namespace {

// A thumbnail is 68 x 40; an answer beyond this is not a thumbnail and is not decoded.
constexpr qint64 maxThumbnailBytes = 2 * 1024 * 1024;

const char failurePicture[] = ":/res/Resources/loadFailure.png";

// Thumbnails trust the same authorities as every other request of the client, a company proxy's
// included.
QNetworkRequest thumbnailRequest(const QString &url)
{
    QNetworkRequest request{QUrl(url)};
    // The bundle value is a file path. Its certificates replace the default authorities on this
    // request only. When the bundle is empty, the request keeps Qt's defaults.
    const QByteArray authorities = ServiceConfig::caBundle();
    if (!authorities.isEmpty()) {
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        tls.setCaCertificates(QSslCertificate::fromPath(QFile::decodeName(authorities)));
        request.setSslConfiguration(tls);
    }
    return request;
}

} // namespace

ThumbnailLoader::ThumbnailLoader(QObject *parent) : QObject(parent), network(new QNetworkAccessManager(this)) {}

void ThumbnailLoader::load(QLabel *target, const QString &url)
{
    QNetworkReply *reply = network->get(thumbnailRequest(url));
    connect(reply, &QNetworkReply::downloadProgress, reply, [reply](qint64 received, qint64 total) {
        // `total` is -1 while the size is unknown, so `received` is checked too. An aborted reply
        // still finishes, with an error.
        if (received > maxThumbnailBytes || total > maxThumbnailBytes)
            reply->abort();
    });
    // The QPointer turns null if the label is destroyed first, and `show` then skips it.
    connect(reply, &QNetworkReply::finished, this, [this, reply, label = QPointer<QLabel>(target)] {
        show(reply, label);
    });
}

void ThumbnailLoader::cancelAll()
{
    const QList<QNetworkReply *> replies = network->findChildren<QNetworkReply *>();
    for (QNetworkReply *reply : replies)
        reply->abort();
}

void ThumbnailLoader::show(QNetworkReply *reply, QLabel *target)
{
    // The reply is the sender of the signal being handled, so it is deleted later rather than at
    // once.
    reply->deleteLater();
    if (target) {
        QPixmap picture;
        // A failed reply is never decoded. Bytes that fail to decode also get the failure picture.
        if (reply->error() != QNetworkReply::NoError || !picture.loadFromData(reply->readAll()))
            picture.load(QLatin1String(failurePicture));
        target->setPixmap(picture);
    }
    // This is emitted even when the label is gone.
    emit settled();
}
