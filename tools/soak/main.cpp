// tavix_soak crash [--transport block|oss] [--kills N] [--seed N] [--retry-ms N] [--dir DIR]
// tavix_soak fault [--transport block|oss] [--uploads N] [--probability P] [--stall-seconds N]
//                  [--time-limit SECONDS] [--seed N] [--retry-ms N] [--dir DIR]
// (tavix_soak client ... is the uploading process both start.)
// Needs TAVIX_LOCALSERVICE (the local service binary) and QT_QPA_PLATFORM=offscreen; scripts/soak.sh
// sets both.
#include "Soak.h"
#include "SoakClient.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QTemporaryDir>
#include <cstring>

namespace {

// Builds the parser, reads every soak setting from it and returns them in a SoakOptions; it does
// not check the mode, which main does.
SoakOptions parseOptions(const QCoreApplication &app)
{
    QCommandLineParser parser;
    const QCommandLineOption transport(QStringLiteral("transport"), QStringLiteral("block or oss (default both)."),
                                       QStringLiteral("name"));
    const QCommandLineOption kills(QStringLiteral("kills"), QStringLiteral("Kills per transport."), QStringLiteral("n"),
                                   QStringLiteral("50"));
    const QCommandLineOption uploads(QStringLiteral("uploads"), QStringLiteral("Uploads per transport."),
                                     QStringLiteral("n"), QStringLiteral("100"));
    const QCommandLineOption probability(QStringLiteral("probability"), QStringLiteral("Share of faulty requests."),
                                         QStringLiteral("p"), QStringLiteral("0.1"));
    const QCommandLineOption stall(QStringLiteral("stall-seconds"), QStringLiteral("Length of a stall."),
                                   QStringLiteral("s"), QStringLiteral("40"));
    const QCommandLineOption limit(QStringLiteral("time-limit"), QStringLiteral("Seconds a fault run may take."),
                                   QStringLiteral("s"), QStringLiteral("1800"));
    const QCommandLineOption seed(QStringLiteral("seed"), QStringLiteral("Random seed."), QStringLiteral("n"),
                                  QStringLiteral("1"));
    const QCommandLineOption retry(QStringLiteral("retry-ms"), QStringLiteral("The scheduler's retry interval."),
                                   QStringLiteral("ms"), QStringLiteral("200"));
    const QCommandLineOption dir(QStringLiteral("dir"), QStringLiteral("Where the clients and files live."),
                                 QStringLiteral("dir"));
    parser.addOptions({transport, kills, uploads, probability, stall, limit, seed, retry, dir});
    parser.addPositionalArgument(QStringLiteral("mode"), QStringLiteral("crash or fault"));
    parser.addHelpOption();
    // process() prints help and exits on --help, and prints an error and exits on an unknown
    // option or a missing option value, so the reads below see only accepted options.
    parser.process(app);
    SoakOptions options;
    // Only the exact words block and oss narrow the list; any other value, or no --transport at
    // all, keeps the transports SoakOptions starts with.
    if (parser.value(transport) == QLatin1String("block"))
        options.transports = {Transport::Block};
    else if (parser.value(transport) == QLatin1String("oss"))
        options.transports = {Transport::Oss};
    options.kills = parser.value(kills).toInt();
    options.uploads = parser.value(uploads).toInt();
    options.probability = parser.value(probability).toDouble();
    options.stallSeconds = parser.value(stall).toInt();
    options.timeLimitSeconds = parser.value(limit).toInt();
    options.seed = parser.value(seed).toUInt();
    options.retryMs = parser.value(retry).toInt();
    options.root = parser.value(dir);
    // With no positional argument value(0) yields an empty string, which matches neither mode and
    // ends in the usage warning below.
    options.mode = parser.positionalArguments().value(0);
    return options;
}

} // namespace

int main(int argc, char *argv[])
{
    // The raw argv is checked before any application object exists, so a client process gets a
    // QApplication while the crash and fault drivers get only a QCoreApplication; mid(2) drops the
    // program name and the word client.
    if (argc > 1 && std::strcmp(argv[1], "client") == 0) {
        QApplication app(argc, argv);
        return SoakClient::run(app.arguments().mid(2));
    }
    QCoreApplication app(argc, argv);
    const SoakOptions options = parseOptions(app);
    // The temporary directory is created even when --dir is given; it lives until main returns, so
    // a default run's files are removed when the soak finishes.
    QTemporaryDir scratch;
    const QString root = options.root.isEmpty() ? scratch.path() : options.root;
    if (options.mode == QLatin1String("crash"))
        return runCrashSoak(options, root);
    if (options.mode == QLatin1String("fault"))
        return runFaultSoak(options, root);
    qWarning("tavix_soak: the mode is crash or fault");
    // Exit code 2 marks a bad mode, apart from whatever codes the soak runs return.
    return 2;
}
