// Crash soak: real uploads of files of odd sizes, the uploading process killed with SIGKILL at
// random moments and while a save of its list is open, restarted from what it saved, until every file is done.
#include "Soak.h"
#include "SoakSupport.h"

#include "support/LocalService.h"
#include "support/TestFiles.h"

#include <QDir>
#include <QElapsedTimer>
#include <csignal>
#include <climits>
#include <dirent.h>
#include <unistd.h>

namespace {

constexpr qint64 mib = 1048576;
const QList<qint64> roundSizes{0, 1, 4 * mib - 1, 4 * mib, 4 * mib + 1, 30 * mib};
constexpr int shortestLifeMs = 300;
constexpr int longestLifeMs = 8000;
constexpr int roundLimitMs = 15 * 60 * 1000;

struct CrashFigures {
    int kills = 0;
    int killsMidSave = 0;       // delivered while a save of the list was open
    int unreadable = 0;         // uploadInfo.json not readable after a kill
    int droppedFromList = 0;    // left the saved list without being on the service
    int diedOnTheirOwn = 0;     // client processes that ended with an error we did not cause
    int rounds = 0;
    int uploads = 0;
    int finished = 0;
    int identical = 0;
    int lost = 0;
    int emptyAccepted = 0;      // the 0-byte file made it into the list
};

// True while the client holds an unfinished save of its list open: the program writes it through
// QSaveFile, which on Linux opens an unnamed file in the same folder ("<folder>/#<inode> (deleted)")
// and links it over uploadInfo.json only once it is complete.
bool saveIsOpen(const QString &folder, qint64 pid)
{
    const QString fdDir = QStringLiteral("/proc/%1/fd").arg(pid);
    const QByteArray unnamed = QFile::encodeName(folder + QLatin1Char('#'));
    DIR *fds = ::opendir(QFile::encodeName(fdDir).constData());
    if (!fds)
        return false;
    bool open = false;
    char target[PATH_MAX];
    while (const dirent *entry = ::readdir(fds)) {
        const QByteArray link = QFile::encodeName(fdDir) + '/' + entry->d_name;
        const ssize_t length = ::readlink(link.constData(), target, sizeof target - 1);
        if (length > 0 && QByteArray(target, static_cast<int>(length)).startsWith(unnamed)) {
            open = true;
            break;
        }
    }
    ::closedir(fds);
    return open;
}

// Waits until the client is in the middle of a save of its list; false when it ended or no save
// began in time.
bool waitForOpenSave(const ClientHome &home, QProcess &client, int timeoutMs)
{
    const QString folder = QFileInfo(home.dataDir()).canonicalFilePath() + QLatin1Char('/');
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < timeoutMs && !client.waitForFinished(0)) {
        if (client.state() == QProcess::Running && saveIsOpen(folder, client.processId()))
            return true;
        ::usleep(300);
    }
    return false;
}

class CrashRun {
public:
    CrashRun(LocalService &service, Transport transport, const SoakOptions &options, const QString &root)
        : service(service), account(addSoakAccount(service, transport)), options(options),
          home(root + QLatin1Char('/') + account.name(), account), random(options.seed),
          journalFile(home.workDir() + QStringLiteral("/journal.txt"))
    {
        QDir().mkpath(home.workDir());
        filesDir = home.workDir() + QStringLiteral("/files");
        QDir().mkpath(filesDir);
    }

    CrashFigures run()
    {
        while (figures.kills < options.kills)
            runRound();
        return figures;
    }

private:
    void runRound();
    // One life of the client; true when it ended by itself after emptying the list.
    bool runLife(const QStringList &toAdd);
    void killNow(QProcess &client);
    void checkAfterKill(const QStringList &roundFiles);
    void tally(const QStringList &roundFiles);
    QStringList stillToAdd(const QStringList &roundFiles) const;

    LocalService &service;
    SoakAccount account;
    SoakOptions options;
    ClientHome home;
    QRandomGenerator random;
    QString journalFile;
    QString filesDir;
    CrashFigures figures;
    QHash<QString, QString> vidOf;
    QSet<QString> seenInList;
    QSet<QString> dropped;
    bool listSaved = false;
};

void CrashRun::runRound()
{
    ++figures.rounds;
    QStringList files;
    for (const qint64 size : roundSizes)
        files << writeRandomFile(filesDir, QStringLiteral("r%1-%2.mp4").arg(figures.rounds).arg(size), size, random);
    QStringList toAdd = files;
    while (!runLife(toAdd)) {
        checkAfterKill(files);
        toAdd = stillToAdd(files);
    }
    tally(files);
    say(QStringLiteral("%1: round %2 done, %3 kills so far").arg(account.name()).arg(figures.rounds).arg(figures.kills));
}

bool CrashRun::runLife(const QStringList &toAdd)
{
    QProcess client;
    startClient(client, home, account, options.retryMs, journalFile, toAdd);
    bool ended = false;
    if (figures.kills >= options.kills) {
        ended = waitForExit(client, roundLimitMs);
    } else if (random.bounded(3) == 0) {
        QDir().mkpath(home.dataDir());
        const bool inSave = waitForOpenSave(home, client, longestLifeMs * 2);
        ended = !inSave && client.state() == QProcess::NotRunning;
        figures.killsMidSave += inSave ? 1 : 0;
    } else {
        ended = waitForExit(client, shortestLifeMs + static_cast<int>(random.bounded(longestLifeMs - shortestLifeMs)));
    }
    if (!ended) {
        killNow(client);
        return false;
    }
    if (client.exitStatus() != QProcess::NormalExit || client.exitCode() != 0) {
        ++figures.diedOnTheirOwn;
        say(QStringLiteral("%1: the client ended with status %2 code %3 (see %4/client.log)")
                .arg(account.name()).arg(client.exitStatus()).arg(client.exitCode()).arg(home.workDir()));
        return false;
    }
    return true;
}

void CrashRun::killNow(QProcess &client)
{
    ::kill(static_cast<pid_t>(client.processId()), SIGKILL);
    client.waitForFinished(30000);
    ++figures.kills;
}

// The saved list must be readable, and hold every file it ever held until the service has it.
void CrashRun::checkAfterKill(const QStringList &roundFiles)
{
    const SavedList list = readSavedList(home.uploadInfoFile());
    if ((list.exists || listSaved) && !list.readable) {
        ++figures.unreadable;
        say(QStringLiteral("%1: uploadInfo.json unreadable after kill %2").arg(account.name()).arg(figures.kills));
        return;
    }
    listSaved = listSaved || list.exists;
    for (auto it = list.vids.cbegin(); it != list.vids.cend(); ++it) {
        seenInList.insert(it.key());
        vidOf.insert(it.key(), it.value());
    }
    const Journal journal = readJournal(journalFile);
    for (auto it = journal.finished.cbegin(); it != journal.finished.cend(); ++it)
        vidOf.insert(it.key(), it.value());
    for (const QString &path : roundFiles) {
        if (!seenInList.contains(path) || list.vids.contains(path) || dropped.contains(path))
            continue;
        if (storedSha256(service, vidOf.value(path)).isEmpty()) {
            dropped.insert(path);
            ++figures.droppedFromList;
            say(QStringLiteral("%1: %2 left the saved list but is not on the service").arg(account.name(), path));
        }
    }
}

// As a user would: files the client never saved in its list and the service does not hold are
// added again.
QStringList CrashRun::stillToAdd(const QStringList &roundFiles) const
{
    QStringList files;
    for (const QString &path : roundFiles) {
        if (!seenInList.contains(path) && storedSha256(service, vidOf.value(path)).isEmpty())
            files << path;
    }
    return files;
}

void CrashRun::tally(const QStringList &roundFiles)
{
    checkAfterKill(roundFiles);
    for (const QString &path : roundFiles) {
        if (QFileInfo(path).size() == 0) {
            figures.emptyAccepted += seenInList.contains(path) ? 1 : 0;
            continue;
        }
        ++figures.uploads;
        const QString stored = storedSha256(service, vidOf.value(path));
        if (stored.isEmpty()) {
            ++figures.lost;
            say(QStringLiteral("%1: %2 lost").arg(account.name(), path));
            continue;
        }
        ++figures.finished;
        if (stored == sha256Of(path))
            ++figures.identical;
        else
            say(QStringLiteral("%1: %2 differs on the service").arg(account.name(), path));
    }
}

} // namespace

int runCrashSoak(const SoakOptions &options, const QString &root)
{
    LocalService service;
    if (!service.isRunning())
        return 1;
    // A slow link: every block and part takes a second, so kills land in the middle of transfers
    // and the periodic saves have progress to record.
    service.setFault(QStringLiteral("mkblk"), QStringLiteral("stall"), -1, 1);
    service.setFault(QStringLiteral("oss.uploadPart"), QStringLiteral("stall"), -1, 1);
    bool clean = true;
    for (const Transport transport : options.transports) {
        CrashRun run(service, transport, options, root);
        const CrashFigures f = run.run();
        const SoakAccount account{QString(), QString(), QString(), transport};
        say(QStringLiteral("crash %1: kills survived %2 (%3 in the middle of a save), uploadInfo.json unreadable "
                           "after a kill %4, rounds %5, uploads %6, finished %7, identical %8, lost %9, dropped from "
                           "the list %10, 0-byte accepted %11, client errors %12")
                .arg(account.name()).arg(f.kills).arg(f.killsMidSave).arg(f.unreadable)
                .arg(f.rounds).arg(f.uploads).arg(f.finished).arg(f.identical).arg(f.lost).arg(f.droppedFromList)
                .arg(f.emptyAccepted).arg(f.diedOnTheirOwn));
        clean = clean && f.unreadable == 0 && f.lost == 0 && f.droppedFromList == 0 && f.emptyAccepted == 0
                && f.identical == f.uploads && f.diedOnTheirOwn == 0;
    }
    return clean ? 0 : 1;
}
