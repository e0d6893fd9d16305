// tavix-localservice --data-dir DIR [--port N] [--oss-port N] [--no-demo] [--exit-with-stdin]
//                    [--announce-update [--tamper-installer]]
//                    [--tls-cert PEM --tls-key PEM --tls-ca PEM]
// Prints {"port":..,"ossPort":..,"demo":[..]} as one line once both servers listen; ends on SIGTERM.
#include "Service.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <csignal>
#include <cstdio>
#include <thread>
#include <unistd.h>

namespace {

// A port of 0 lets bind_to_any_port pick a free loopback port and returns it. Any other port is
// returned unchanged when binding succeeds, or -1 when it fails, so the caller treats any value of
// 0 or less as failure.
int bindServer(httplib::Server &server, int port)
{
    if (port == 0)
        return server.bind_to_any_port("127.0.0.1");
    return server.bind_to_port("127.0.0.1", port) ? port : -1;
}

QJsonArray demoList()
{
    QJsonArray list;
    // Each demo account becomes one JSON object, and "restricted" is true exactly when its
    // rootCataId is nonzero. The ready line always carries this list, even when --no-demo skips
    // seeding.
    for (const DemoAccount &demo : demoAccounts)
        list.append(QJsonObject{{QStringLiteral("email"), QString::fromUtf8(demo.email)},
                                {QStringLiteral("password"), QString::fromUtf8(demo.password)},
                                {QStringLiteral("uploadType"), QString::fromUtf8(demo.uploadType)},
                                {QStringLiteral("restricted"), demo.rootCataId != 0}});
    return list;
}

} // namespace

int main(int argc, char **argv)
{
    // Block the stop signals in every thread; one thread waits for them below.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGINT);
    // The mask is set before any other thread exists, so every thread started later inherits it.
    // SIGTERM and SIGINT then reach the process only through the sigwait at the end.
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    // Writing to a peer or pipe that has closed then returns an error instead of killing the
    // process.
    signal(SIGPIPE, SIG_IGN);

    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addOption({QStringLiteral("data-dir"), QStringLiteral("Directory for the database and uploads."),
                      QStringLiteral("dir")});
    parser.addOption({QStringLiteral("port"), QStringLiteral("API port, 0 for a free one."), QStringLiteral("port"),
                      QStringLiteral("0")});
    parser.addOption({QStringLiteral("oss-port"), QStringLiteral("OSS port, 0 for a free one."),
                      QStringLiteral("port"), QStringLiteral("0")});
    parser.addOption({QStringLiteral("no-demo"), QStringLiteral("Do not seed the demo accounts.")});
    parser.addOption({QStringLiteral("exit-with-stdin"),
                      QStringLiteral("Stop when standard input closes (the parent that started us is gone).")});
    parser.addOption({QStringLiteral("announce-update"),
                      QStringLiteral("Announce a newer release, so the client offers its update.")});
    parser.addOption({QStringLiteral("tamper-installer"),
                      QStringLiteral("Serve installer bytes that differ from the published SHA-256.")});
    parser.addOption({QStringLiteral("tls-cert"), QStringLiteral("Serve HTTPS with this certificate."), QStringLiteral("pem")});
    parser.addOption({QStringLiteral("tls-key"), QStringLiteral("The certificate's private key."), QStringLiteral("pem")});
    parser.addOption({QStringLiteral("tls-ca"), QStringLiteral("The authority that signed the certificate."),
                      QStringLiteral("pem")});
    parser.addHelpOption();
    parser.process(app);
    // Missing arguments and certificate problems exit with 2, while a bind failure exits with 1.
    if (!parser.isSet(QStringLiteral("data-dir"))) {
        std::fprintf(stderr, "tavix-localservice: --data-dir is required\n");
        return 2;
    }

    // Unset TLS options give empty values, passed as local 8-bit paths.
    Service service(parser.value(QStringLiteral("data-dir")),
                    {parser.value(QStringLiteral("tls-cert")).toLocal8Bit(), parser.value(QStringLiteral("tls-key")).toLocal8Bit(),
                     parser.value(QStringLiteral("tls-ca")).toLocal8Bit()});
    if (!service.isValid()) {
        std::fprintf(stderr, "tavix-localservice: cannot load the TLS certificate or key\n");
        return 2;
    }
    if (!parser.isSet(QStringLiteral("no-demo")))
        seedDemoData(service.store());
    // All routes are registered before either server binds or listens, so no request can arrive at
    // a server with missing handlers.
    registerAccountRoutes(service);
    registerTestRoutes(service);
    registerCategoryRoutes(service);
    registerUploadRoutes(service);
    registerOssRoutes(service);
    registerLibraryRoutes(service);
    registerUpdateRoutes(service, parser.isSet(QStringLiteral("announce-update")),
                         parser.isSet(QStringLiteral("tamper-installer")));

    // QString::toInt yields 0 for text that is not a number, so an unparsable port falls back to a
    // free one.
    service.apiPort = bindServer(service.api, parser.value(QStringLiteral("port")).toInt());
    service.ossPort = bindServer(service.oss, parser.value(QStringLiteral("oss-port")).toInt());
    if (service.apiPort <= 0 || service.ossPort <= 0) {
        std::fprintf(stderr, "tavix-localservice: cannot bind to 127.0.0.1\n");
        return 1;
    }
    // The lambdas capture service by reference. That is sound because both threads are joined
    // before main returns.
    std::thread apiThread([&] { service.api.listen_after_bind(); });
    std::thread ossThread([&] { service.oss.listen_after_bind(); });
    // The sockets already listen after binding; the kernel queues connections until the loops run.

    const QJsonObject ready{{QStringLiteral("port"), service.apiPort},
                            {QStringLiteral("ossPort"), service.ossPort},
                            {QStringLiteral("demo"), demoList()}};
    // The line is printed only after both binds succeed, so a parent that reads it can connect at
    // once. The flush matters because stdout to a pipe is fully buffered.
    std::printf("%s\n", QJsonDocument(ready).toJson(QJsonDocument::Compact).constData());
    std::fflush(stdout);

    if (parser.isSet(QStringLiteral("exit-with-stdin"))) {
        // A test that crashes never sends SIGTERM; the end of its pipe to us is the last word it says.
        std::thread([] {
            char ignored[256];
            // read returns 0 at end of file and a negative value on error, and either one ends the
            // loop. The SIGTERM is then sent to the whole process, and the sigwait below takes it.
            while (::read(STDIN_FILENO, ignored, sizeof ignored) > 0) {
            }
            ::kill(::getpid(), SIGTERM);
        }).detach();
    }

    int received = 0;
    // Blocks until SIGTERM or SIGINT is pending, and received holds the one that arrived.
    sigwait(&stopSignals, &received);
    // Both listen loops must be stopped before joining, otherwise the joins would wait forever.
    service.stop();
    apiThread.join();
    ossThread.join();
    return 0;
}
