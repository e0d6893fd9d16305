/*
 * Runs one benchmark program in one of three roles: a measured child that runs a single named
 * client, the loopback driver, or the slow-link driver. Each driver writes a random file into a
 * temporary directory, starts the sink (and, for the slow link, the delay proxy), then builds
 * Variants that re-run this same program with --child, so each client is measured as a fresh
 * process. Loopback results are set against the libcurl, curl-cli and floor baselines and an idle
 * child. Slow-link results are set against the line rate.
 */
#include "BenchDriver.h"

#include "BenchSupport.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <cstdio>
#include <curl/curl.h>

namespace bench {
namespace {

// The "idle" client uploads nothing and succeeds, so its sample is only the cost of starting and
// ending the process.
int runIdle(const QString &, const QString &) { return 0; }

int runChild(const Suite &suite, const QString &name, const QString &server, const QString &path)
{
    curl_global_init(CURL_GLOBAL_ALL);
    // "idle" is checked before the map, so no suite has to register it; a name missing from the
    // map gives a null Client and exit code 2.
    const Client client = name == QLatin1String("idle") ? runIdle : suite.clients.value(name);
    const int rc = client ? client(server, path) : 2;
    curl_global_cleanup();
    return rc;
}

Variant childVariant(const QString &name, const QString &server, const QString &path)
{
    return {name, {selfPath(), QStringLiteral("--child"), name, server, path}};
}

bool writeCurlConfig(const Suite &suite, const QString &configPath, const QString &sink, const QString &path,
                     qint64 bytes)
{
    // The pieces go beside the config in the temporary directory; an empty list means splitting
    // failed, and then no config is written.
    const QStringList pieces = splitIntoFiles(path, QFileInfo(configPath).path(), suite.pieceSize);
    QFile file(configPath);
    if (pieces.isEmpty() || !file.open(QIODevice::WriteOnly))
        return false;
    QTextStream out(&file);
    suite.writeCurlConfig(out, sink, pieces, bytes);
    return true;
}

int driveLoopback(const Suite &suite)
{
    // Defaults are 256 MiB per run and 7 measured rounds.
    const Plan plan = planFromEnvironment(256, 7);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("bench.mp4"));
    const QString config = dir.filePath(QStringLiteral("curl.config"));
    Sink sink(QStringLiteral(TAVIX_BENCH_SINK_PATH));
    if (!sink.isRunning() || !writeRandomFile(path, plan.bytes) ||
        !writeCurlConfig(suite, config, sink.url(), path, plan.bytes))
        return 1;
    const auto child = [&](const QString &name) { return childVariant(name, sink.url(), path); };
    QList<Variant> variants;
    for (const Tested &tested : suite.tested)
        variants << child(tested.client);
    // The order of this list fixes the order of the summary lines and the alternation in
    // runRounds.
    variants << child(QStringLiteral("libcurl")) << curlCommandLine(config) << child(QStringLiteral("floor"));
    Results results, idle;
    // The idle child runs with 0 expected bytes, so the sink check passes although nothing is
    // sent; it gets 3 rounds after its warm-up.
    if (!runRounds(variants, plan.pairs, sink, plan.bytes, results) ||
        !runRounds({child(QStringLiteral("idle"))}, 3, sink, 0, idle))
        return 1;
    printSummary(variants, results, plan.bytes);
    printIdle(idle[QStringLiteral("idle")]);
    for (const Tested &tested : suite.tested) {
        const QVector<Sample> &samples = results[tested.client];
        // Each baseline name matches a Variant name built above, so these lookups find measured
        // samples.
        for (const char *baseline : {"libcurl", "curl-cli", "floor"})
            printComparison(tested.prefix, QLatin1String(baseline), samples, results[QLatin1String(baseline)], plan.bytes);
        // Subtracting the idle child's peak leaves the memory the upload itself adds.
        printRatio(tested.prefix + QStringLiteral("-peak-rss-above-idle-mib"),
                   medianPeakMiB(samples) - medianPeakMiB(idle[QStringLiteral("idle")]));
    }
    return 0;
}

int driveSlowLink(const Suite &suite)
{
    // Defaults are 128 MiB and a single round, because each run through the proxy takes seconds.
    const Plan plan = planFromEnvironment(128, 1);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("bench.mp4"));
    Sink sink(QStringLiteral(TAVIX_BENCH_SINK_PATH));
    DelayProxy proxy(QStringLiteral(TAVIX_BENCH_PROXY_PATH), sink);
    if (!sink.isRunning() || !proxy.isRunning() || !writeRandomFile(path, plan.bytes))
        return 1;
    QList<Variant> variants;
    for (const Tested &tested : suite.tested)
        variants << childVariant(tested.client, proxy.url(), path);
    variants << childVariant(suite.slowLinkBaseline, proxy.url(), path);
    Results results;
    for (int round = 0; round < plan.pairs; ++round) {
        if (!runOnce(variants, sink, plan.bytes, results))
            return 1;
    }
    std::printf("through a link of %.0f ms each way and %.0f Mbit/s, slow start modelled\n", DelayProxy::delayMs,
                DelayProxy::megabits);
    for (const Tested &tested : suite.tested)
        printAgainstLineRate(tested.prefix, results[tested.client], plan.bytes);
    printAgainstLineRate(suite.slowLinkLabel, results[suite.slowLinkBaseline], plan.bytes);
    return 0;
}

} // namespace

int benchMain(int argc, char **argv, const Suite &suite)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    // A child is recognised only with exactly four arguments after the program, the shape
    // childVariant builds.
    if (args.size() == 5 && args[1] == QLatin1String("--child"))
        return runChild(suite, args[2], args[3], args[4]);
    // The block worker logs every answer; keep the children quiet.
    qputenv("QT_LOGGING_RULES", "*.debug=false;*.warning=false");
    // Any other argument list runs the loopback rounds.
    return args.contains(QLatin1String("--slow-link")) ? driveSlowLink(suite) : driveLoopback(suite);
}

} // namespace bench
