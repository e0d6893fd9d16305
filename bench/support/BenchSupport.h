#pragma once
// What every upload benchmark shares: the sink as a child process, fresh measured processes run in
// alternating rounds, and the summary with its RATIO lines.

#include <QMap>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QVector>

namespace bench {

// Bytes per run and measured rounds, from BENCH_MIB and BENCH_PAIRS.
struct Plan {
    qint64 bytes;
    int pairs;
};
Plan planFromEnvironment(qint64 defaultMiB, int defaultPairs);

struct SinkCounters {
    qint64 bytes = 0, requests = 0, connections = 0, refused = 0;
    double cpu = 0;
};

// A helper server started as a child on a free loopback port, which it prints as {"port":N};
// ended with SIGTERM, whatever it prints then is shown.
class PortProcess {
public:
    PortProcess(const QString &program, const QStringList &arguments);
    ~PortProcess();
    bool isRunning() const { return portNumber != 0; }
    int port() const { return portNumber; }
    QString url() const { return QStringLiteral("http://127.0.0.1:%1").arg(portNumber); }

private:
    QProcess process;
    int portNumber = 0;
};

// bench_sink; its counters are read over HTTP.
class Sink : public PortProcess {
public:
    explicit Sink(const QString &program) : PortProcess(program, {QStringLiteral("0")}) {}
    SinkCounters counters() const;
};

// bench_delay_proxy in front of `target`: 20 ms each way, 100 Mbit/s towards the target.
class DelayProxy : public PortProcess {
public:
    static constexpr double delayMs = 20;
    static constexpr double megabits = 100;
    DelayProxy(const QString &program, const PortProcess &target);
    // The time the link needs for `bytes` at its full rate.
    static double lineRateSeconds(qint64 bytes) { return double(bytes) * 8 / (megabits * 1e6); }
};

// One client run: a fresh process measured from its start to its exit.
struct Sample {
    bool ok = false;
    double seconds = 0;
    double cpu = 0; // user + system of the process
    double peakMiB = 0;
    SinkCounters sink; // what the sink saw and spent during the run
};

struct Variant {
    QString name;
    QStringList argv; // argv[0] is looked up in PATH when it has no slash
};

using Results = QMap<QString, QVector<Sample>>;

// One run of each variant, no warm-up, for the slow link where a run takes seconds.
bool runOnce(const QList<Variant> &variants, const Sink &sink, qint64 bytes, Results &results);

// A warm-up run of every variant, then `pairs` rounds, each in the reverse order of the one before.
// A run fails unless its process exits 0, the sink received at least `bytes` body bytes and refused
// nothing; the first failure ends the benchmark (false).
bool runRounds(const QList<Variant> &variants, int pairs, const Sink &sink, qint64 bytes, Results &results);

// One line per variant: throughput, CPU s/GiB and peak RSS as median [min-max], and the sink's CPU.
void printSummary(const QList<Variant> &variants, const Results &results, qint64 bytes);

// The cost of a client process that starts and ends without uploading, which every figure includes.
void printIdle(const QVector<Sample> &idle);

double medianThroughput(const QVector<Sample> &samples, qint64 bytes);
double medianCpuPerGiB(const QVector<Sample> &samples, qint64 bytes);
double medianPeakMiB(const QVector<Sample> &samples);

// "RATIO <what> <value>", the line scripts read.
void printRatio(const QString &what, double value);

// Throughput and CPU ratios of `client` against `baseline`, named "<prefix>-throughput-vs-<suffix>".
void printComparison(const QString &prefix, const QString &suffix, const QVector<Sample> &client,
                     const QVector<Sample> &baseline, qint64 bytes);

// Seconds through the delay proxy and "RATIO <name>-time-vs-line-rate".
void printAgainstLineRate(const QString &name, const QVector<Sample> &samples, qint64 bytes);

// Random bytes, written once; and the same bytes cut into files of `blockSize` for the curl command line.
bool writeRandomFile(const QString &path, qint64 bytes);
QStringList splitIntoFiles(const QString &path, const QString &directory, qint64 blockSize);

// A read callback sending the bytes [at, end) of an open file, and a write callback dropping the answer.
struct FileWindow {
    int fd;
    qint64 at, end;
};
size_t readFileWindow(char *buffer, size_t size, size_t count, void *window);
size_t discardBody(char *data, size_t size, size_t count, void *userdata);

// This program, for re-running it as a measured child.
QString selfPath();

// The curl command line run on a config file (-K) that the caller has written.
Variant curlCommandLine(const QString &configPath);

// A quoted value for a curl config file.
QString curlConfigValue(const QString &text);

} // namespace bench
