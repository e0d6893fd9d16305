#include "Service.h"

#include <QDir>
#include <chrono>
#include <thread>

namespace {

void configure(httplib::Server &server)
{
    // Stalls and slow uploads hold a worker each; keep enough for several clients at once.
    server.new_task_queue = [] { return new httplib::ThreadPool(24); };
    server.set_payload_max_length(64ull * 1024 * 1024);
    server.set_read_timeout(60, 0);
    server.set_write_timeout(60, 0);
}

} // namespace

Service::Service(const QString &dataDir)
    : dataDir_(dataDir), store_((QDir(dataDir).mkpath(QStringLiteral(".")), dataDir + QStringLiteral("/service.sqlite")))
{
    configure(api);
    configure(oss);
}

QString Service::apiBaseUrl() const { return QStringLiteral("http://127.0.0.1:%1").arg(apiPort); }

QString Service::ossEndpoint() const { return QStringLiteral("http://127.0.0.1:%1").arg(ossPort); }

void Service::stall(int seconds) const
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!stopping.load() && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
}

void Service::stop()
{
    stopping.store(true);
    api.stop();
    oss.stop();
}
