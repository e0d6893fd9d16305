#include "api/AtomicFile.h"

#include <QDebug>
#include <QDir>
#include <QSaveFile>

namespace {

// The reason of the first failure, empty on success. An uncommitted QSaveFile removes its new file.
// Unbuffered: Qt 5's QSaveFile::commit() ignores a failure to flush its buffer and renames the cut
// file into place, so every byte must reach the file in write(), where a failure is seen.
QString replaceFailure(const QString &filePath, const QByteArray &content)
{
    QSaveFile file(filePath);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return file.errorString();
    if (file.write(content) != content.size())
        return file.errorString();
    if (!file.commit())
        return file.errorString();
    return QString();
}

} // namespace

namespace AtomicFile {

bool replace(const QString &filePath, const QByteArray &content)
{
    const QString failure = replaceFailure(filePath, content);
    if (failure.isEmpty())
        return true;
    qCritical().noquote() << "could not write" << QDir::toNativeSeparators(filePath) << "(the previous file is kept):"
                          << failure;
    return false;
}

QStringList unwritable(const QStringList &directories)
{
    QStringList refused;
    for (const QString &directory : directories) {
        QDir().mkpath(directory);
        // One byte needs a block of its own: a full disk refuses it like a larger file.
        const QString probe = QDir(directory).filePath(QStringLiteral(".write-check"));
        const QString failure = replaceFailure(probe, QByteArray("1"));
        QFile::remove(probe);
        if (!failure.isEmpty())
            refused.append(QDir::toNativeSeparators(directory) + QStringLiteral(": ") + failure);
    }
    return refused;
}

} // namespace AtomicFile
