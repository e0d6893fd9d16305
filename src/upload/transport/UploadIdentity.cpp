/*
 * Derives what identifies an upload and where its requests go. describeNewTask fills a new task
 * once: path, size and modification time, a title from the file name, a fresh resume state for the
 * account's transport, the vid, and the signed check, insert and cancel URLs built from that vid.
 * The vid mixes an MD5 of title, category and size with an MD5 of the file's first bytes, so the
 * same file queued again by the same user with the same title and category gets the same vid.
 * buildInitUrl reads the file size and the time again on each call.
 */
#include "upload/transport/UploadIdentity.h"

#include "api/Clock.h"
#include "api/RequestSignature.h"
#include "api/ServiceConfig.h"
#include "upload/UploadInfo.h"

#include <QCryptographicHash>
#include <QDebug>
#include <QFile>
#include <QFileInfo>

namespace {

constexpr qint64 vidSampleBytes = 4194304;

QByteArray leadingBytes(const QString &path, qint64 fileSize)
{
    QFile file(path);
    // Text mode as the service's own client has always opened it, so vids stay what they were.
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return QByteArray();
    return file.read(qMin(fileSize, vidSampleBytes));
}

QString consoleUrl(const QString &path, const QString &vid, const QString &title, const UploadAccount &account,
                   const QString &cataid)
{
    // childuserid is left empty when the account is its own child, e.g. userId and childUserId
    // both "u1".
    const QString child = account.childUserId != account.userId ? account.childUserId : QString();
    // Only the title is URL-encoded; the multi-argument arg fills all five places in one pass, so
    // a "%1" inside a value is not substituted again.
    return ServiceConfig::consoleUrl() + path
           + QStringLiteral("?vid=%1&sign=%2&title=%3&childuserid=%4&cataid=%5")
                 .arg(vid, consoleSignature(vid), urlEncode(title), child, cataid);
}

QString lupingValue(const UploadAccount &account) { return account.luping ? QStringLiteral("1") : QStringLiteral("0"); }

QString initBaseUrl(const UploadAccount &account)
{
    const QString path = account.transport == Transport::Block ? QStringLiteral("/v2/uploadvideo_block/%1/init")
                                                               : QStringLiteral("/v2/ossupload/%1/init");
    // The child user id, not the main one, names the account in the init path.
    return ServiceConfig::apiUrl() + path.arg(account.childUserId);
}

} // namespace

UploadAccount uploadAccountFor(const AccountInfo &account)
{
    // Any uploadType other than "0", an empty one included, selects the block transport; luping
    // always starts false.
    const Transport transport = account.uploadType != QLatin1String("0") ? Transport::Block : Transport::Oss;
    return {account.userId, account.childUserId, account.secretKey, transport, false};
}

QString mkblkUrl(const QString &host, int blockSize, int blockIndex)
{
    return QStringLiteral("%1/mkblk/%2/%3").arg(host, QString::number(blockSize), QString::number(blockIndex));
}

QString mkfileUrl(const QString &host, qint64 fileSize)
{
    return QStringLiteral("%1/mkfile/%2").arg(host, QString::number(fileSize));
}

QString uploadTitle(const QString &fileName)
{
    const QString suffix = QFileInfo(fileName).suffix();
    // Drops the last suffix and its dot: "a.b.mp4" has suffix "mp4", so 7 − 3 − 1 = 3 characters,
    // "a.b", remain.
    return fileName.left(fileName.size() - suffix.size() - 1);
}

QString newBatchUuid(const QString &fileName, qint64 nowMs)
{
    // SHA-1 of "uuid:" plus name plus time: "a.mp4" at 1000 ms hashes "uuid:a.mp41000", so the
    // same name in the same millisecond gives the same uuid.
    return hexDigest(QStringLiteral("uuid:%1%2").arg(fileName, QString::number(nowMs)).toUtf8(), QCryptographicHash::Sha1);
}

BlockResume freshBlockResume(const QString &fileName, qint64 fileSize, qint64 nowMs)
{
    BlockResume block;
    block.uuid = newBatchUuid(fileName, nowMs);
    block.LeftSize = fileSize;
    return block;
}

OssResume freshOssResume()
{
    OssResume oss;
    // This date later names the object's folder through objectKey, and a resumed OSS upload keeps
    // the date it started on.
    oss.date = Clock::now().toString(QStringLiteral("yyyyMMdd"));
    oss.partNum = 1;
    return oss;
}

QString uploadVid(const QString &userId, const QString &title, const QString &cataid, qint64 fileSize,
                  const QString &path)
{
    const QString a = hexDigest((title + cataid + QString::number(fileSize)).toUtf8(), QCryptographicHash::Md5);
    const QString b = hexDigest(leadingBytes(path, fileSize), QCryptographicHash::Md5);
    // Characters 10 to 20 of each 32-digit digest: for userId "abc" the vid is "abc", 22 hex
    // digits and "_a", 27 characters in all.
    return userId + a.mid(10, 11) + b.mid(10, 11) + QLatin1Char('_') + userId.left(1);
}

QString consoleSignature(const QString &vid)
{
    return hexDigest((ServiceConfig::consoleSignPrefix() + vid).toUtf8(), QCryptographicHash::Md5);
}

QString checkUploadUrl(const QString &vid)
{
    return ServiceConfig::consoleUrl()
           + QStringLiteral("/uc/video/checkUploadingVideo?vid=%1&sign=%2").arg(vid, consoleSignature(vid));
}

QString insertUploadUrl(const QString &vid, const QString &title, const UploadAccount &account, const QString &cataid)
{
    return consoleUrl(QStringLiteral("/uc/video/insertUploadingVideo"), vid, title, account, cataid);
}

QString cancelUploadUrl(const QString &vid, const QString &title, const UploadAccount &account, const QString &cataid)
{
    return consoleUrl(QStringLiteral("/uc/video/cancelUploadingVideo"), vid, title, account, cataid);
}

void describeNewTask(UploadInfo &task, const QString &path, const QString &cataid, const QString &cataStr,
                     const UploadAccount &account)
{
    const qint64 nowMs = Clock::currentPtime();
    const QFileInfo file(path);
    task.path = path;
    task.fileName = file.fileName();
    task.fileSize = file.size();
    // Size and modification time are recorded so the OSS worker can refuse to resume once the file
    // has changed.
    task.fileModifiedMs = file.lastModified().toMSecsSinceEpoch();
    task.title = uploadTitle(task.fileName);
    task.cataid = cataid;
    task.cataStr = cataStr;
    task.uploadType = static_cast<int>(account.transport);
    if (account.transport == Transport::Block)
        task.setBlockResume(freshBlockResume(task.fileName, task.fileSize, nowMs));
    else
        task.setOssResume(freshOssResume());
    // Order matters here: the vid needs the title and size, and the three URLs need the vid.
    task.vid = uploadVid(account.userId, task.title, cataid, task.fileSize, path);
    task.checkUrl = checkUploadUrl(task.vid);
    task.insertUrl = insertUploadUrl(task.vid, task.title, account, cataid);
    task.deleteUrl = cancelUploadUrl(task.vid, task.title, account, cataid);
    task.setEverUploaded(false);
}

QString buildInitUrl(const UploadAccount &account, const QString &path, const QString &cataid, const QString &vid,
                     const QString &fileid, const QString &dateStr)
{
    // The size comes from the file as it is now, not from the task, and ptime from the current
    // time, so each call signs fresh values.
    const QFileInfo file(path);
    const QString fileName = file.fileName();
    const bool block = account.transport == Transport::Block;
    QList<UrlParam> params{
        {QStringLiteral("cataid"), cataid},
        {QStringLiteral("filename"), fileName, true, UrlValueEncoding::UrlEncoded},
        {QStringLiteral("filesize"), QString::number(file.size())},
        {QStringLiteral("luping"), lupingValue(account)},
        {QStringLiteral("ptime"), QString::number(Clock::currentPtime())},
        {QStringLiteral("title"), uploadTitle(fileName), true, UrlValueEncoding::UrlEncoded},
        {QStringLiteral("uploadType"), block ? QStringLiteral("client_block_chunk") : QStringLiteral("client_oss_chunk")},
        {QStringLiteral("vid"), vid},
    };
    if (block) {
        // The service expects these two in the query although they are not signed.
        params.append({QStringLiteral("describ"), QString(), false});
        params.append({QStringLiteral("tag"), QString(), false});
        // With a fileid, it and dateStr join the signed parameters; without one both are left out.
        if (!fileid.isEmpty()) {
            params.append({QStringLiteral("fileid"), fileid});
            params.append({QStringLiteral("dateStr"), dateStr});
        }
    }
    qDebug().nospace().noquote() << fileName << "--fileid=" << fileid << "--vid=" << vid;
    return signedUrl(initBaseUrl(account), params, account.secretKey);
}
