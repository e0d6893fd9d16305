#pragma once

#include "Faults.h"
#include "Store.h"

#include <QString>
#include <atomic>
#include <httplib.h>
#include <memory>

// The certificate and key (PEM files) both servers present over HTTPS, and the authority that signed
// them, which the service trusts when it calls itself (OSS upload callbacks). Empty: plain HTTP.
struct TlsFiles {
    QByteArray certificate;
    QByteArray key;
    QByteArray authority;
};

// One running stand-in: the API, console, block-upload, download and image servers share `api`;
// the object storage endpoint listens on `oss` (path-style and bucket.localhost virtual hosts).
class Service {
    // Owners of `api` and `oss` below, declared first so they exist when the references bind.
    std::unique_ptr<httplib::Server> apiServer;
    std::unique_ptr<httplib::Server> ossServer;

public:
    explicit Service(const QString &dataDir, const TlsFiles &tls = {});
    // False when the certificate or key of HTTPS could not be loaded.
    bool isValid() const { return api.is_valid() && oss.is_valid(); }
    bool usesTls() const { return !tls_.certificate.isEmpty(); }
    // A client of the service's own API server, verifying it when it speaks HTTPS.
    std::unique_ptr<httplib::Client> apiClient() const;

    Store &store() { return store_; }
    Faults &faults() { return faults_; }
    const QString &dataDir() const { return dataDir_; }
    QString apiBaseUrl() const;
    QString ossEndpoint() const;

    // Sleeps in short steps so a stopping server is not held up by a simulated stall.
    void stall(int seconds) const;
    void stop();

    httplib::Server &api;
    httplib::Server &oss;
    int apiPort = 0;
    int ossPort = 0;

private:
    QString urlOf(int port) const;

    TlsFiles tls_;
    QString dataDir_;
    Store store_;
    Faults faults_;
    std::atomic<bool> stopping{false};
};

// Each file of endpoints registers its own routes.
void registerAccountRoutes(Service &service);
void registerTestRoutes(Service &service);
void registerCategoryRoutes(Service &service);
void registerUploadRoutes(Service &service);
void registerOssRoutes(Service &service);
void registerLibraryRoutes(Service &service);
// A title as the service stores it: "&", "(", ")" and "'" written as entities (LibraryRoutes.cpp).
QString entityEncodedTitle(QString title);
// The version list announces a newer release only when asked to; the installer is served as it is
// published unless `tamperInstaller` changes its bytes on the way.
void registerUpdateRoutes(Service &service, bool announceUpdate, bool tamperInstaller);
// A fresh OSS access key, secret and security token the OSS endpoint accepts (OssRoutes.cpp).
QJsonObject issueOssCredentials(Service &service);
// Where the OSS endpoint posts the upload callbacks it is given.
QString ossCallbackUrl(const Service &service);
// Lists the video of a completed OSS upload as the service does when its callback arrives
// (UploadRoutes.cpp); title and category come from the console's registration, the account from the
// initialisation.
void recordOssVideo(Service &service, const QString &vid, qint64 size, const QString &path);
