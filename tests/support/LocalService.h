#pragma once

#include <QJsonObject>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

// Starts a private tavix-localservice on free loopback ports with a temporary data directory and
// points the client's configuration (TAVIX_SERVICE_URL) at it. Stopped with SIGTERM on destruction.
class LocalService {
public:
    // Https: both servers present a certificate for 127.0.0.1 from the test authority testCaFile(),
    // which the client trusts only through TAVIX_CA_BUNDLE. `extraArguments` go to the service's
    // command line (for instance "--announce-update").
    enum class Protocol { Http, Https };
    explicit LocalService(const QStringList &extraArguments = {}) : LocalService(Protocol::Http, extraArguments) {}
    explicit LocalService(Protocol protocol, const QStringList &extraArguments = {});
    ~LocalService();
    LocalService(const LocalService &) = delete;
    LocalService &operator=(const LocalService &) = delete;

    bool isRunning() const { return apiPort > 0; }
    QString baseUrl() const;
    QString ossEndpoint() const;
    int port() const { return apiPort; }
    int ossPortNumber() const { return ossPort; }
    QString dataDir() const { return data.path(); }
    static QString testCaFile();

    // The demo accounts: index 0 uses the block transport, index 1 OSS.
    QString demoEmail(int index = 0) const;
    QString demoPassword(int index = 0) const;

    // Arms a fault for `count` requests of `endpoint` (count < 0: until reset).
    void setFault(const QString &endpoint, const QString &kind, int count = 1, int seconds = 0,
                  const QString &value = QString());
    void resetFaults();
    // True while the endpoint's fault has not been used up: false once the request it was armed
    // for has reached the service (for a stall: the service is now holding it).
    bool faultArmed(const QString &endpoint) const;
    // Creates or replaces an account; keys as the service's /__test/account takes them.
    void putAccount(const QJsonObject &account);

    // Raw access to the service for test-only endpoints.
    QJsonObject post(const QString &path, const QJsonObject &body) const;
    QByteArray get(const QString &pathAndQuery, long *status = nullptr) const;

private:
    QString urlOf(int port) const;

    QTemporaryDir data;
    Protocol protocol;
    QProcess process;
    int apiPort = 0;
    int ossPort = 0;
    QJsonObject ready;
};
