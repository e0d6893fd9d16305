/*
 * Turns published SHA-256 text into lower-case hex and checks a file against it; an ill-formed
 * digest rejects every file before the file is even opened.
 */
#include "update/InstallerDigest.h"

#include <QCryptographicHash>
#include <QFile>
#include <QRegularExpression>

namespace InstallerDigest {

QString published(const QString &text)
{
    static const QRegularExpression sha256Hex(QStringLiteral("^[0-9a-f]{64}$"));
    const QString digest = text.trimmed().toLower();
    return sha256Hex.match(digest).hasMatch() ? digest : QString();
}

bool fileMatches(const QString &path, const QString &digest)
{
    if (published(digest).isEmpty())
        return false;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    QCryptographicHash hash(QCryptographicHash::Sha256);
    // A read failure returns false instead of comparing a partial hash.
    if (!hash.addData(&file))
        return false;
    return QString::fromLatin1(hash.result().toHex()) == published(digest);
}

} // namespace InstallerDigest
