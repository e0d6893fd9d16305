#pragma once

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

// Writes `content` to dir/name and returns the path.
QString writeFile(const QTemporaryDir &dir, const QString &name, const QByteArray &content);
// A file of `size` bytes whose content differs everywhere, so a misplaced block or part changes its hash.
QString writeVaryingFile(const QTemporaryDir &dir, const QString &name, qint64 size);
// Lower-case hex SHA-256 of a file's bytes, as the local service reports stored uploads.
QString sha256Of(const QString &path);
