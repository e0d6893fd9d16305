#pragma once

#include <QObject>

class QLabel;
class QNetworkAccessManager;
class QNetworkReply;

// Fetches the thumbnails of one page through one network manager, without blocking and without a
// nested event loop. A picture whose label is gone by the time it arrives is dropped.
class ThumbnailLoader : public QObject {
    Q_OBJECT
public:
    explicit ThumbnailLoader(QObject *parent = nullptr);

    void load(QLabel *target, const QString &url);
    // Stops every download still running; their labels keep what they show.
    void cancelAll();

signals:
    // One download has been shown (or dropped); for observers that wait for the pictures.
    void settled();

private:
    void show(QNetworkReply *reply, QLabel *target);

    QNetworkAccessManager *network;
};
