#pragma once

#include "account/AccountInfo.h"
#include "upload/UploadInfo.h"

#include <QString>

// Which way an account's files travel; decided by the service at login.
enum class Transport { Oss = 0, Block = 1 };

// What the transport needs to know about the signed-in account.
struct UploadAccount {
    QString userId;
    QString childUserId;   // the effective id of the API paths: the login's childUserId, else userId
    QString secretKey;
    Transport transport = Transport::Block;
    bool luping = false;   // the service's lecture-video optimisation for new uploads
};

// The signed-in account as the transport sees it: "0" in uploadType selects OSS, anything else
// the block transport.
UploadAccount uploadAccountFor(const AccountInfo &account);

// The block endpoint's requests below the service-given `host`, filled in one pass so that a place
// marker inside `host` stays as it is.
QString mkblkUrl(const QString &host, int blockSize, int blockIndex);
QString mkfileUrl(const QString &host, qint64 fileSize);

// `fileName` cut before its last suffix; a name without a dot loses its last character.
QString uploadTitle(const QString &fileName);

// The batch id of a block upload: SHA-1 of "uuid:" + file name + the time in ms.
QString newBatchUuid(const QString &fileName, qint64 nowMs);

// A block task that has sent nothing yet, under a new batch made from `nowMs`.
BlockResume freshBlockResume(const QString &fileName, qint64 fileSize, qint64 nowMs);
// An OSS task that has sent nothing yet: today's folder, first part.
OssResume freshOssResume();

// Depends only on the account, title, category, size and the first 4 MiB, so the same file added
// twice into one category gets the same vid and is recognised as a duplicate.
QString uploadVid(const QString &userId, const QString &title, const QString &cataid, qint64 fileSize,
                  const QString &path);

// MD5 of the prefix agreed with the console server followed by the vid.
QString consoleSignature(const QString &vid);

QString checkUploadUrl(const QString &vid);
QString insertUploadUrl(const QString &vid, const QString &title, const UploadAccount &account,
                        const QString &cataid);
QString cancelUploadUrl(const QString &vid, const QString &title, const UploadAccount &account,
                        const QString &cataid);

// Fills a new task's identity, console URLs and starting resume state for the account's transport.
void describeNewTask(UploadInfo &task, const QString &path, const QString &cataid, const QString &cataStr,
                     const UploadAccount &account);

// The signed initialisation request of a start; `ptime` is taken now, so build it right before the
// worker starts. A non-empty `fileid` selects the block resume variant.
QString buildInitUrl(const UploadAccount &account, const QString &path, const QString &cataid, const QString &vid,
                     const QString &fileid, const QString &dateStr);
