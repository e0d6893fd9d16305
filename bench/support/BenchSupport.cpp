/*
 * Measures client processes against the sink and reports them. Each run goes through
 * bench_measure, whose one-line report becomes a Sample. The sink's counters are read before and
 * after each run, and their difference is attached, so a run counts only if the sink saw the
 * bytes. runRounds and runOnce collect Samples by variant name into Results, which the print
 * functions reduce to medians and ratios. PortProcess starts a helper server, reads its port from
 * the first output line and terminates it on destruction.
 */
#include "BenchSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <algorithm>
#include <cstdio>
#include <curl/curl.h>
#include <unistd.h>

namespace bench {
namespace {

constexpr double gib = 1024.0 * 1024 * 1024;
constexpr double mib = 1024.0 * 1024;

// libcurl write callback: appends the body to the QByteArray in userdata and returns the full
// count so libcurl treats it as consumed.
size_t collect(char *data, size_t size, size_t count, void *userdata)
{
    static_cast<QByteArray *>(userdata)->append(data, int(size * count));
    return size * count;
}

// The sink's counters are cumulative, so one run's share is the difference of two readings.
SinkCounters minus(const SinkCounters &after, const SinkCounters &before)
{
    return {after.bytes - before.bytes, after.requests - before.requests, after.connections - before.connections,
            after.refused - before.refused, after.cpu - before.cpu};
}

// Runs argv under bench_measure and reads its account of the run.
Sample runProcess(const QStringList &argv)
{
    QProcess measure;
    measure.start(QStringLiteral(TAVIX_BENCH_MEASURE_PATH), argv);
    Sample sample;
    // A failed or nonzero measure run leaves the default Sample, with ok false and all figures
    // zero.
    if (!measure.waitForFinished(-1) || measure.exitCode() != 0)
        return sample;
    // "exit N seconds S cpu S peak-kib K"
    const QList<QByteArray> words = measure.readAllStandardOutput().trimmed().split(' ');
    // "exit 0 seconds 1.2 cpu 0.3 peak-kib 20480" splits into 8 words and gives ok, 1.2 s, 0.3 CPU
    // s and 20 MiB.
    if (words.size() != 8)
        return sample;
    sample.ok = words[1] == "0";
    sample.seconds = words[3].toDouble();
    sample.cpu = words[5].toDouble();
    sample.peakMiB = words[7].toDouble() / 1024.0;
    return sample;
}

QString range(const QVector<double> &values, const char *format)
{
    QVector<double> sorted = values;
    std::sort(sorted.begin(), sorted.end());
    const int n = sorted.size();
    // For an even count the two middle values are averaged: {1,3,5,9} gives (3+5)/2 = 4. Expects
    // at least one value.
    const double median = n % 2 ? sorted[n / 2] : (sorted[n / 2 - 1] + sorted[n / 2]) / 2;
    return QString::asprintf(format, median, sorted.first(), sorted.last());
}

double median(QVector<double> values)
{
    std::sort(values.begin(), values.end());
    const int n = values.size();
    // Unlike range, an empty list yields 0.
    return n == 0 ? 0 : n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

template <typename F> QVector<double> each(const QVector<Sample> &samples, F value)
{
    QVector<double> values;
    for (const Sample &s : samples)
        values << value(s);
    return values;
}

} // namespace

Plan planFromEnvironment(qint64 defaultMiB, int defaultPairs)
{
    // An unset variable takes the default; a non-numeric one reads as 0, and the floors below turn
    // it into 4 MiB or 1 round.
    const qint64 mebibytes = qEnvironmentVariableIsSet("BENCH_MIB") ? qEnvironmentVariableIntValue("BENCH_MIB") : defaultMiB;
    const int pairs = qEnvironmentVariableIsSet("BENCH_PAIRS") ? qEnvironmentVariableIntValue("BENCH_PAIRS") : defaultPairs;
    return {qMax<qint64>(4, mebibytes) * 1024 * 1024, qMax(1, pairs)};
}

PortProcess::PortProcess(const QString &program, const QStringList &arguments)
{
    process.setReadChannel(QProcess::StandardOutput);
    process.start(program, arguments);
    // If nothing is printed within 10 s, portNumber stays 0 and isRunning reports false.
    if (!process.waitForReadyRead(10000))
        return;
    // {"port":N}
    const QByteArray line = process.readLine();
    // From {"port":43210} the text after ':' is "43210}"; trimming and dropping the last character
    // leaves 43210.
    portNumber = line.mid(line.indexOf(':') + 1).trimmed().chopped(1).toInt();
}

PortProcess::~PortProcess()
{
    // Nothing to stop if the helper never started or has already exited.
    if (process.state() == QProcess::NotRunning)
        return;
    process.terminate();
    process.waitForFinished(10000);
    // Output written while the helper shuts down is shown, prefixed with the program's file name.
    const QByteArray last = process.readAllStandardOutput();
    if (!last.isEmpty())
        std::printf("%s at exit: %s", qPrintable(QFileInfo(process.program()).fileName()), last.constData());
}

DelayProxy::DelayProxy(const QString &program, const PortProcess &target)
    : PortProcess(program, {QString::number(target.port()), QString::number(delayMs), QString::number(megabits)})
{
}

SinkCounters Sink::counters() const
{
    QByteArray body;
    CURL *curl = curl_easy_init();
    // The sink reports its counters at this path on its own port.
    const QByteArray address = (url() + QStringLiteral("/__sink/stats")).toLatin1();
    curl_easy_setopt(curl, CURLOPT_URL, address.constData());
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, collect);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
    curl_easy_perform(curl);
    curl_easy_cleanup(curl);
    // "bytes R requests R connections R refused R cpu S"
    const QList<QByteArray> words = body.split(' ');
    SinkCounters c;
    // A failed request or short body yields all-zero counters.
    if (words.size() < 10)
        return c;
    c.bytes = words[1].toLongLong();
    c.requests = words[3].toLongLong();
    c.connections = words[5].toLongLong();
    c.refused = words[7].toLongLong();
    c.cpu = words[9].toDouble();
    return c;
}

namespace {

bool runChecked(const Variant &variant, const Sink &sink, qint64 bytes, Sample &sample)
{
    const SinkCounters before = sink.counters();
    sample = runProcess(variant.argv);
    sample.sink = minus(sink.counters(), before);
    // At least, not exactly, `bytes`, because the sink also counts the small first-phase and
    // mkfile bodies.
    if (sample.ok && sample.sink.bytes >= bytes && sample.sink.refused == 0)
        return true;
    std::fprintf(stderr, "%s failed: exit ok=%d, sink got %lld of %lld bytes, refused %lld\n", qPrintable(variant.name),
                 sample.ok, sample.sink.bytes, bytes, sample.sink.refused);
    return false;
}

} // namespace

bool runOnce(const QList<Variant> &variants, const Sink &sink, qint64 bytes, Results &results)
{
    for (const Variant &variant : variants) {
        Sample sample;
        if (!runChecked(variant, sink, bytes, sample))
            return false;
        results[variant.name] << sample;
    }
    return true;
}

bool runRounds(const QList<Variant> &variants, int pairs, const Sink &sink, qint64 bytes, Results &results)
{
    // Round -1 is the unrecorded warm-up. Since -1 % 2 is -1 in C++, it runs reversed, and later
    // rounds alternate: for A,B,C the order is C,B,A, then A,B,C, then C,B,A.
    for (int round = -1; round < pairs; ++round) {
        QList<Variant> order = variants;
        if (round % 2 != 0)
            std::reverse(order.begin(), order.end());
        for (const Variant &variant : order) {
            Sample sample;
            if (!runChecked(variant, sink, bytes, sample))
                return false;
            if (round >= 0) // the first round warms caches and the page cache up
                results[variant.name] << sample;
        }
    }
    return true;
}

double medianThroughput(const QVector<Sample> &samples, qint64 bytes)
{
    // MiB per second: 256 MiB in 2 s gives 128.
    return median(each(samples, [bytes](const Sample &s) { return double(bytes) / mib / s.seconds; }));
}

double medianCpuPerGiB(const QVector<Sample> &samples, qint64 bytes)
{
    // CPU seconds per GiB: 0.5 s for 256 MiB gives 2.0.
    return median(each(samples, [bytes](const Sample &s) { return s.cpu / (double(bytes) / gib); }));
}

double medianPeakMiB(const QVector<Sample> &samples)
{
    return median(each(samples, [](const Sample &s) { return s.peakMiB; }));
}

void printSummary(const QList<Variant> &variants, const Results &results, qint64 bytes)
{
    const double gibs = double(bytes) / gib;
    std::printf("%.0f MiB per run, %d measured rounds after one warm-up; median [min-max]; each run a fresh process\n",
                double(bytes) / mib, int(results.first().size()));
    for (const Variant &variant : variants) {
        const QVector<Sample> &samples = results[variant.name];
        std::printf("%-22s %s MiB/s  %s CPU s/GiB  peak RSS %s MiB  sink %s CPU s/GiB, %lld connections\n",
                    qPrintable(variant.name),
                    qPrintable(range(each(samples, [bytes](const Sample &s) { return double(bytes) / mib / s.seconds; }),
                                     "%7.1f [%.1f-%.1f]")),
                    qPrintable(range(each(samples, [gibs](const Sample &s) { return s.cpu / gibs; }), "%5.3f [%.3f-%.3f]")),
                    qPrintable(range(each(samples, [](const Sample &s) { return s.peakMiB; }), "%5.1f [%.1f-%.1f]")),
                    qPrintable(range(each(samples, [gibs](const Sample &s) { return s.sink.cpu / gibs; }), "%5.3f [%.3f-%.3f]")),
                    samples.last().sink.connections);
    }
}

void printIdle(const QVector<Sample> &idle)
{
    std::printf("idle client (start and exit): %.3f s, %.3f CPU s, peak RSS %.1f MiB\n", median(each(idle, [](const Sample &s) { return s.seconds; })),
                median(each(idle, [](const Sample &s) { return s.cpu; })), medianPeakMiB(idle));
}

void printRatio(const QString &what, double value) { std::printf("RATIO %s %.2f\n", qPrintable(what), value); }

void printComparison(const QString &prefix, const QString &suffix, const QVector<Sample> &client,
                     const QVector<Sample> &baseline, qint64 bytes)
{
    printRatio(prefix + QStringLiteral("-throughput-vs-") + suffix,
               medianThroughput(client, bytes) / medianThroughput(baseline, bytes));
    // Above 1 means the client spent more CPU per GiB than the baseline.
    printRatio(prefix + QStringLiteral("-cpu-vs-") + suffix, medianCpuPerGiB(client, bytes) / medianCpuPerGiB(baseline, bytes));
}

void printAgainstLineRate(const QString &name, const QVector<Sample> &samples, qint64 bytes)
{
    const double seconds = median(each(samples, [](const Sample &s) { return s.seconds; }));
    std::printf("%-22s %.2f s for %.0f MiB (line rate: %.2f s)\n", qPrintable(name), seconds, double(bytes) / mib,
                DelayProxy::lineRateSeconds(bytes));
    // 128 MiB at 100 Mbit/s needs about 10.74 s, so a 12 s median gives about 1.12.
    printRatio(name + QStringLiteral("-time-vs-line-rate"), seconds / DelayProxy::lineRateSeconds(bytes));
}

bool writeRandomFile(const QString &path, qint64 bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    QByteArray chunk(1 << 20, Qt::Uninitialized);
    // The fixed seed makes every run of the program write the same bytes; the last chunk is cut to
    // the remaining length.
    QRandomGenerator random(42);
    for (qint64 written = 0; written < bytes; written += chunk.size()) {
        // Fills 1 MiB as 262144 32-bit words.
        random.fillRange(reinterpret_cast<quint32 *>(chunk.data()), chunk.size() / 4);
        if (file.write(chunk.constData(), qMin<qint64>(chunk.size(), bytes - written)) < 0)
            return false;
    }
    return true;
}

QStringList splitIntoFiles(const QString &path, const QString &directory, qint64 blockSize)
{
    QFile whole(path);
    if (!whole.open(QIODevice::ReadOnly))
        return {};
    QStringList pieces;
    // Pieces are named piece.0, piece.1 and so on, in file order; an empty source yields an empty
    // list.
    while (!whole.atEnd()) {
        QFile piece(QDir(directory).filePath(QStringLiteral("piece.%1").arg(pieces.size())));
        if (!piece.open(QIODevice::WriteOnly) || piece.write(whole.read(blockSize)) <= 0)
            return {};
        pieces << piece.fileName();
    }
    return pieces;
}

size_t readFileWindow(char *buffer, size_t size, size_t count, void *data)
{
    auto *window = static_cast<FileWindow *>(data);
    // Reads at most what is left of the window, so it returns 0 at the window's end and libcurl
    // ends the body there. pread leaves the descriptor's offset alone, so one fd serves every
    // window.
    const ssize_t n = pread(window->fd, buffer, size_t(qMin<qint64>(qint64(size * count), window->end - window->at)),
                            window->at);
    if (n < 0)
        return CURL_READFUNC_ABORT;
    window->at += n;
    return size_t(n);
}

size_t discardBody(char *, size_t size, size_t count, void *) { return size * count; }

// Resolves the running executable through Linux's /proc.
QString selfPath() { return QFile::symLinkTarget(QStringLiteral("/proc/self/exe")); }

Variant curlCommandLine(const QString &configPath)
{
    return {QStringLiteral("curl-cli"), {QStringLiteral("curl"), QStringLiteral("-sS"), QStringLiteral("-K"), configPath}};
}

QString curlConfigValue(const QString &text)
{
    QString quoted = text;
    // Backslashes are doubled before quotes are escaped, so the backslashes added for quotes are
    // not doubled again: a"b\c becomes "a\"b\\c".
    quoted.replace(QLatin1Char('\\'), QStringLiteral("\\\\")).replace(QLatin1Char('"'), QStringLiteral("\\\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

} // namespace bench
