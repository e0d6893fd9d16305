#pragma once

#include "upload/UploadInfo.h"
#include "upload/transport/UploadIdentity.h"

#include <QList>
#include <QString>
#include <memory>
#include <vector>

struct LoadedUploads {
    std::vector<std::unique_ptr<UploadInfo>> tasks;   // in file order; entries whose file is gone are dropped
    int entriesRead = 0;                              // array elements read, dropped ones included
};

// uploadInfo.json: the pending uploads of one account, the Base64 text of an indented JSON array.
// The keys written follow the account's transport, not each task's.
namespace UploadInfoStore {

// Replaces the file atomically, so a crash or a full disk mid-save keeps the previous content.
// False when nothing could be written (logged; the previous file stays intact).
bool save(const QString &filePath, const QList<const UploadInfo *> &tasks, Transport accountTransport);

// A missing, unreadable or malformed file gives no tasks. Every task gets the account's transport;
// one saved for the other transport, or whose file changed size or time, starts with a fresh
// resume state.
LoadedUploads load(const QString &filePath, Transport accountTransport);

} // namespace UploadInfoStore
