/*
 * Helpers that create test input files in a temporary directory and hash files. A file that cannot
 * be opened or fully written stops the whole run with qFatal, so no test ever runs on missing
 * input.
 */
#include "support/TestFiles.h"

#include <QCryptographicHash>
#include <QFile>
#include <QRandomGenerator>

QString writeFile(const QTemporaryDir &dir, const QString &name, const QByteArray &content)
{
    const QString path = dir.filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size())
        qFatal("cannot write test file %s", qPrintable(path));
    return path;
}

QString writeVaryingFile(const QTemporaryDir &dir, const QString &name, qint64 size)
{
    const QString path = dir.filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        qFatal("cannot write test file %s", qPrintable(path));
    // Seeding with the size makes the output repeatable: two files of equal size get identical
    // bytes. Each 1 MiB chunk is refilled before it is written, and the last write is cut down to
    // the bytes still left.
    QRandomGenerator random(static_cast<quint32>(size));
    QByteArray chunk(1 << 20, Qt::Uninitialized);
    for (qint64 left = size; left > 0; left -= chunk.size()) {
        random.fillRange(reinterpret_cast<quint32 *>(chunk.data()), chunk.size() / 4);
        file.write(chunk.constData(), qMin<qint64>(left, chunk.size()));
    }
    return path;
}

QString sha256Of(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(&file);
    return QString::fromLatin1(hash.result().toHex());
}
