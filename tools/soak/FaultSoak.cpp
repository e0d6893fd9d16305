// Fault soak: many uploads while the local service injects faults on a share of the upload requests;
// the scheduler's retries must finish every one, byte-identical, or the client must say it did not.
#include "Soak.h"
#include "SoakSupport.h"

#include "support/LocalService.h"
#include "support/TestFiles.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

// Sizes straddle 4 MiB by one byte each way, plus a larger odd size. Uploads cycle through them by
// index, e.g. 100 uploads use each size 20 times.
constexpr qint64 mib = 1048576;
const QList<qint64> cycleSizes{1, 4 * mib - 1, 4 * mib, 4 * mib + 1, 9 * mib + 3};

// Per-transport results. wrong counts both files reported finished whose stored bytes differ and
// files neither finished, saved nor reported.
struct FaultFigures {
    int uploads = 0;
    int finished = 0;
    int identical = 0;
    int failedAndSaid = 0;
    int wrong = 0;
    int workerErrors = 0;
    int injected = 0;
    int requests = 0;   // upload requests the service drew a fault for
    bool clientFailed = false;
    QStringList injectedKinds;
};

// Sums the service's per-kind injection counts into `injected` and keeps "kind count" strings for
// printing. It adds to whatever is in `f`, so it expects a fresh figure.
void countInjected(const LocalService &service, FaultFigures *f)
{
    const QJsonObject data = QJsonDocument::fromJson(service.get(QStringLiteral("/__test/randomFaults"))).object()
                                 .value(QStringLiteral("data")).toObject();
    f->requests = data.value(QStringLiteral("requests")).toInt();
    const QJsonObject counts = data.value(QStringLiteral("injected")).toObject();
    for (auto it = counts.constBegin(); it != counts.constEnd(); ++it) {
        f->injected += it.value().toInt();
        f->injectedKinds << QStringLiteral("%1 %2").arg(it.key()).arg(it.value().toInt());
    }
}

// Classifies each file once: journal says finished; not finished but still in the saved list or
// reported by name in a box (failed and said); or neither (lost).
FaultFigures tally(const LocalService &service, const QStringList &files, const Journal &journal, const SavedList &saved)
{
    FaultFigures f;
    f.workerErrors = journal.workerErrors;
    for (const QString &path : files) {
        ++f.uploads;
        const bool reportedDone = journal.finished.contains(path);
        // The vid comes from the journal when finished, otherwise from the saved list. A missing
        // one is empty, and storedSha256 then returns empty.
        const QString vid = reportedDone ? journal.finished.value(path) : saved.vids.value(path);
        const bool identical = storedSha256(service, vid) == sha256Of(path);
        f.identical += identical ? 1 : 0;
        if (reportedDone) {
            ++f.finished;
            if (!identical) {
                ++f.wrong;
                say(QStringLiteral("reported finished but not identical: ") + path);
            }
        } else if (saved.vids.contains(path) || journal.reportedFailures.contains(QFileInfo(path).fileName())) {
            ++f.failedAndSaid;
        } else {
            ++f.wrong;
            say(QStringLiteral("lost: ") + path);
        }
    }
    return f;
}

FaultFigures runTransport(LocalService &service, Transport transport, const SoakOptions &options, const QString &root)
{
    const SoakAccount account = addSoakAccount(service, transport);
    const ClientHome home(root + QLatin1Char('/') + account.name(), account);
    const QString filesDir = home.workDir() + QStringLiteral("/files");
    QDir().mkpath(filesDir);
    // Each transport restarts the generator from the same seed, so both transports upload the same
    // bytes under their own accounts.
    QRandomGenerator random(options.seed);
    QStringList files;
    for (int i = 0; i < options.uploads; ++i) {
        const qint64 size = cycleSizes.at(i % cycleSizes.size());
        files << writeRandomFile(filesDir, QStringLiteral("f%1-%2.mp4").arg(i).arg(size), size, random);
    }
    // Faults are switched on after the files are written and before the client starts, so every
    // upload request of this run can draw one.
    service.post(QStringLiteral("/__test/randomFaults"),
                 {{"probability", options.probability}, {"seed", static_cast<int>(options.seed)},
                  {"stallSeconds", options.stallSeconds}});
    const QString journalFile = home.workDir() + QStringLiteral("/journal.txt");
    QProcess client;
    startClient(client, home, account, options.retryMs, journalFile, files);
    const bool ended = waitForExit(client, options.timeLimitSeconds * 1000);
    // A client killed at the time limit does not count as clientFailed. Whatever it left
    // unfinished still shows in the tally as not finished.
    if (!ended) {
        say(QStringLiteral("%1: time limit reached; the client is closed as it is").arg(account.name()));
        client.kill();
        client.waitForFinished(30000);
    }
    FaultFigures f = tally(service, files, readJournal(journalFile), readSavedList(home.uploadInfoFile()));
    countInjected(service, &f);
    f.clientFailed = ended && (client.exitStatus() != QProcess::NormalExit || client.exitCode() != 0);
    // Faults are switched off again once the tally has read everything from the service.
    service.post(QStringLiteral("/__test/randomFaults"), {{"probability", 0}});
    return f;
}

} // namespace

int runFaultSoak(const SoakOptions &options, const QString &root)
{
    LocalService service;
    if (!service.isRunning())
        return 1;
    bool clean = true;
    for (const Transport transport : options.transports) {
        const FaultFigures f = runTransport(service, transport, options, root);
        // A throwaway account is built only to get the transport's name for the report.
        const SoakAccount account{QString(), QString(), QString(), transport};
        say(QStringLiteral("fault %1: uploads %2, finished %3, identical %4, failed and said so %5, wrong %6; "
                           "faults injected %7 of %8 upload requests, worker runs failed and retried %9%10")
                .arg(account.name()).arg(f.uploads).arg(f.finished).arg(f.identical).arg(f.failedAndSaid)
                .arg(f.wrong).arg(f.injected).arg(f.requests).arg(f.workerErrors)
                .arg(f.clientFailed ? QStringLiteral(", the client ended with an error") : QString()));
        say(QStringLiteral("  injected: ") + f.injectedKinds.join(QStringLiteral(", ")));
        // A run is clean only if every upload was reported finished, none is wrong and the client
        // exited normally with code 0. Failed-and-said files therefore still make it unclean.
        clean = clean && f.wrong == 0 && f.finished == f.uploads && !f.clientFailed;
    }
    return clean ? 0 : 1;
}
