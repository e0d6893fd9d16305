#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>

// The file readers take a path: each input is written to one scratch file of the process first. In
// memory where the system offers it: the stores' saves sync to disk, which would dominate a run.
inline QString scratchFileWith(const uint8_t *data, size_t size)
{
    static const QTemporaryDir dir(QDir(QStringLiteral("/dev/shm")).exists()
                                       ? QStringLiteral("/dev/shm/tavix-fuzz-XXXXXX")
                                       : QDir::temp().filePath(QStringLiteral("tavix-fuzz-XXXXXX")));
    const QString path = dir.filePath(QStringLiteral("input"));
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(reinterpret_cast<const char *>(data), static_cast<qint64>(size));
    return path;
}

inline QByteArray bytesOf(const uint8_t *data, size_t size)
{
    return QByteArray(reinterpret_cast<const char *>(data), static_cast<int>(size));
}
