/*
 * Shared helpers for the soak driver. Creates accounts on the local service, writes random test
 * files, and asks the service for stored hashes. Reads back what a client left: its saved list and
 * its journal. Also launches this executable in its client role with output going to a log.
 */
#include "SoakSupport.h"

#include "support/LocalService.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <cstdio>

SoakAccount addSoakAccount(LocalService &service, Transport transport)
{
    SoakAccount account;
    account.transport = transport;
    account.email = QStringLiteral("soak-%1@tavix.local").arg(account.name());
    account.userId = transport == Transport::Block ? QStringLiteral("71001") : QStringLiteral("71002");
    account.secretKey = QStringLiteral("soak-key-") + account.name();
    const QJsonArray categories{QJsonObject{{"cataid", 10}, {"parentid", 1}, {"cataname", QStringLiteral("耐久测试")}}};
    service.putAccount({{"email", account.email}, {"password", "pw"}, {"userId", account.userId},
                        {"childUserId", account.userId}, {"secretKey", account.secretKey},
                        {"uploadType", account.uploadType()}, {"cataid", 0}, {"cataList", categories}});
    return account;
}

QString writeRandomFile(const QString &dir, const QString &name, qint64 size, QRandomGenerator &random)
{
    const QString path = dir + QLatin1Char('/') + name;
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        qFatal("cannot write %s", qPrintable(path));
    // Writes in 1 MiB chunks, each fully refilled with random 32-bit words (262144 of them). Only
    // min(left, chunk) bytes are written, e.g. 4 MiB + 1 takes five passes and the last writes 1
    // byte. Size 0 skips the loop and leaves an empty file.
    QByteArray chunk(1 << 20, Qt::Uninitialized);
    for (qint64 left = size; left > 0; left -= chunk.size()) {
        random.fillRange(reinterpret_cast<quint32 *>(chunk.data()), chunk.size() / 4);
        file.write(chunk.constData(), qMin<qint64>(left, chunk.size()));
    }
    return path;
}

QString storedSha256(const LocalService &service, const QString &vid)
{
    // An empty vid (never finished or never saved) returns an empty hash without asking the
    // service.
    if (vid.isEmpty())
        return QString();
    const QJsonObject answer = QJsonDocument::fromJson(service.get(QStringLiteral("/__test/video?vid=") + vid)).object();
    return answer.value(QStringLiteral("data")).toObject().value(QStringLiteral("sha256")).toString();
}

SavedList readSavedList(const QString &path)
{
    SavedList list;
    QFile file(path);
    // exists is taken before opening, so a file that exists but cannot be opened reads as existing
    // and unreadable.
    list.exists = file.exists();
    if (!file.open(QIODevice::ReadOnly))
        return list;
    const auto decoded = QByteArray::fromBase64Encoding(file.readAll(), QByteArray::AbortOnBase64DecodingErrors);
    QJsonParseError error{};
    const QJsonDocument document = decoded ? QJsonDocument::fromJson(*decoded, &error) : QJsonDocument();
    // Readable only if the whole content is valid Base64, parses without error and is a JSON
    // array. Otherwise array() is empty and vids stay empty; a path that occurs twice keeps its
    // last vid.
    list.readable = decoded && error.error == QJsonParseError::NoError && document.isArray();
    for (const QJsonValue &entry : document.array()) {
        const QJsonObject object = entry.toObject();
        list.vids.insert(object.value(QStringLiteral("path")).toString(), object.value(QStringLiteral("vid")).toString());
    }
    return list;
}

Journal readJournal(const QString &path)
{
    Journal journal;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return journal;
    while (!file.atEnd()) {
        const QStringList fields = QString::fromUtf8(file.readLine()).trimmed().split(QLatin1Char('\t'));
        // Only lines of exactly three tab-separated fields count. For finished the vid is field 1
        // and the path field 2, a later line for the same path wins, and reported keeps only the
        // file name.
        if (fields.size() != 3)
            continue;
        if (fields.at(0) == QLatin1String("finished"))
            journal.finished.insert(fields.at(2), fields.at(1));
        else if (fields.at(0) == QLatin1String("reported"))
            journal.reportedFailures.insert(fields.at(2));
        else if (fields.at(0) == QLatin1String("error"))
            ++journal.workerErrors;
    }
    return journal;
}

// dataDir is workDir/users/ followed by the hex MD5 of the account e-mail, with a trailing slash
// so uploadInfoFile can simply append the name.
ClientHome::ClientHome(QString workDir, const SoakAccount &account)
    : dir(std::move(workDir)),
      userDir(dir + QStringLiteral("/users/") +
              QString::fromLatin1(QCryptographicHash::hash(account.email.toUtf8(), QCryptographicHash::Md5).toHex()) +
              QLatin1Char('/'))
{
}

void startClient(QProcess &process, const ClientHome &home, const SoakAccount &account, int retryMs,
                 const QString &journal, const QStringList &files)
{
    // The client's own log (qDebug and sanitizer reports) is kept, not shown.
    process.setStandardOutputFile(home.workDir() + QStringLiteral("/client.log"), QIODevice::Append);
    process.setStandardErrorFile(home.workDir() + QStringLiteral("/client.log"), QIODevice::Append);
    // Starts this same executable with "client" first; the remaining arguments follow the order
    // SoakClient::run reads them. stdout and stderr both append to client.log, which survives
    // restarts.
    process.start(QCoreApplication::applicationFilePath(),
                  QStringList{QStringLiteral("client"), home.workDir(), account.email, account.userId,
                              account.secretKey, account.uploadType(), QString::number(retryMs), journal} + files);
    // A client that has not started within 30 s aborts the whole soak.
    if (!process.waitForStarted(30000))
        qFatal("cannot start the client process");
}

bool waitForExit(QProcess &process, int ms)
{
    // An already ended process returns true at once without waiting.
    return process.state() == QProcess::NotRunning || process.waitForFinished(ms);
}

void say(const QString &line)
{
    std::fprintf(stdout, "%s\n", line.toUtf8().constData());
    // Flushed at once so lines show up in order even when stdout is a pipe or file.
    std::fflush(stdout);
}
