#pragma once
// A worker's task for a run against the sink, filled in by hand: describing a new task hashes the
// file's leading bytes for its id, which happens once when a file is added, not in an upload run.

#include "upload/UploadInfo.h"

#include <QDateTime>
#include <QFileInfo>

namespace bench {

// The first phase goes to the sink; the caller sets the transport's resume state.
inline void fillSinkTask(UploadInfo &task, const QString &sink, const QString &path, const QString &vid)
{
    const QFileInfo file(path);
    task.path = path;
    task.fileName = file.fileName();
    task.fileSize = file.size();
    task.fileModifiedMs = file.lastModified().toMSecsSinceEpoch();
    task.vid = vid;
    task.checkUrl = sink + QStringLiteral("/check");
    task.insertUrl = sink + QStringLiteral("/insert");
    task.initUrl = sink + QStringLiteral("/init");
}

} // namespace bench
