#pragma once

#include "upload/transport/UploadIdentity.h"

#include <QHash>
#include <QProcess>
#include <QRandomGenerator>
#include <QSet>
#include <QString>
#include <QStringList>

class LocalService;

// One transport's account on the local service.
struct SoakAccount {
    QString email;
    QString userId;
    QString secretKey;
    Transport transport = Transport::Block;

    QString uploadType() const { return transport == Transport::Block ? QStringLiteral("1") : QStringLiteral("0"); }
    QString name() const { return transport == Transport::Block ? QStringLiteral("block") : QStringLiteral("oss"); }
};

// Creates the transport's account (one category) on `service`.
SoakAccount addSoakAccount(LocalService &service, Transport transport);

// A file of `size` random bytes, so every run uploads videos the service has never seen.
QString writeRandomFile(const QString &dir, const QString &name, qint64 size, QRandomGenerator &random);

// The SHA-256 of the video the service holds for `vid`; empty when it holds none.
QString storedSha256(const LocalService &service, const QString &vid);

// uploadInfo.json as the driver sees it after a kill.
struct SavedList {
    bool exists = false;
    bool readable = false;          // Base64 of a JSON array, as the program writes it
    QHash<QString, QString> vids;   // path -> vid of every entry
};
SavedList readSavedList(const QString &file);

// What a client process said before it ended, read from its journal.
struct Journal {
    QHash<QString, QString> finished;   // path -> vid reported as finished
    QSet<QString> reportedFailures;     // file names the user was told about in a box
    int workerErrors = 0;               // worker runs that ended in a failure the list retried
};
Journal readJournal(const QString &file);

// The working directory of a client process and where it keeps the account's files.
class ClientHome {
public:
    ClientHome(QString workDir, const SoakAccount &account);
    QString workDir() const { return dir; }
    QString dataDir() const { return userDir; }
    QString uploadInfoFile() const { return userDir + QStringLiteral("uploadInfo.json"); }

private:
    QString dir;
    QString userDir;
};

// Starts the uploading process (this program's "client" role) for `account` in `home`.
void startClient(QProcess &process, const ClientHome &home, const SoakAccount &account, int retryMs,
                 const QString &journal, const QStringList &files);

// Waits up to `ms` for a process that must end by itself; false when it did not end in time.
bool waitForExit(QProcess &process, int ms);

// Prints one line to stdout at once.
void say(const QString &line);
