#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace AtomicFile {

// Writes `content` to a new file beside `filePath` and renames it into place, so a crash, a full
// disk or a write that fails half-way keeps the previous content. A failure is logged with the path
// and the system's reason (never the content, which may hold account data); false then.
bool replace(const QString &filePath, const QByteArray &content);

// The directories of `directories` in which no file can be written right now (full disk, no
// rights), each with the system's reason: "<directory>: <reason>". Nothing is left behind.
QStringList unwritable(const QStringList &directories);

} // namespace AtomicFile
