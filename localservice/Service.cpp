/*
 * Builds the two servers of a Service, one for the API and one for OSS, gives both the same worker
 * pool, payload limit and timeouts, and derives their loopback URLs and a client of the API server
 * from the TLS files. The constructor creates the data directory before Store opens its SQLite
 * file inside it. stop() raises the stopping flag before shutting the servers, so any worker
 * sleeping in stall() returns within about 50 ms.
 */
#include "Service.h"

#include <QDir>
#include <chrono>
#include <thread>

namespace {

std::unique_ptr<httplib::Server> makeServer(const TlsFiles &tls)
{
    // An empty certificate selects plain HTTP; a certificate or key that fails to load shows up
    // later through isValid().
    if (tls.certificate.isEmpty())
        return std::make_unique<httplib::Server>();
    return std::make_unique<httplib::SSLServer>(tls.certificate.constData(), tls.key.constData());
}

void configure(httplib::Server &server)
{
    // Stalls and slow uploads hold a worker each; keep enough for several clients at once.
    server.new_task_queue = [] { return new httplib::ThreadPool(24); };
    // 64 MiB is 67,108,864 bytes, well above one 4 MiB upload block.
    server.set_payload_max_length(64ull * 1024 * 1024);
    server.set_read_timeout(60, 0);
    server.set_write_timeout(60, 0);
}

} // namespace

// The comma expression runs mkpath first, so the directory exists before Store opens
// service.sqlite inside it.
Service::Service(const QString &dataDir, const TlsFiles &tls)
    : apiServer(makeServer(tls)), ossServer(makeServer(tls)), api(*apiServer), oss(*ossServer), tls_(tls),
      dataDir_(dataDir), store_((QDir(dataDir).mkpath(QStringLiteral(".")), dataDir + QStringLiteral("/service.sqlite")))
{
    configure(api);
    configure(oss);
}

QString Service::urlOf(int port) const
{
    return QStringLiteral("%1://127.0.0.1:%2").arg(usesTls() ? QLatin1String("https") : QLatin1String("http")).arg(port);
}

QString Service::apiBaseUrl() const { return urlOf(apiPort); }

QString Service::ossEndpoint() const { return urlOf(ossPort); }

std::unique_ptr<httplib::Client> Service::apiClient() const
{
    auto client = std::make_unique<httplib::Client>(apiBaseUrl().toStdString());
    // The service's own certificate is checked against the authority file from TlsFiles.
    if (usesTls())
        client->set_ca_cert_path(tls_.authority.constData());
    return client;
}

void Service::stall(int seconds) const
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    // Checks the flag every 50 ms, so stall(40) still ends within about 50 ms of stop().
    while (!stopping.load() && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
}

void Service::stop()
{
    stopping.store(true);
    api.stop();
    oss.stop();
}
