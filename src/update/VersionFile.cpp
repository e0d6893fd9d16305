#include "update/VersionFile.h"

#include <QFileInfo>
#include <QSettings>

namespace {

const QString versionKey = QStringLiteral("VERSION");

} // namespace

VersionFile::VersionFile(QString path) : path(std::move(path)) {}

bool VersionFile::exists() const
{
    return QFileInfo::exists(path);
}

QString VersionFile::version() const
{
    const QSettings settings(path, QSettings::IniFormat);
    const QByteArray encoded = settings.value(versionKey).toString().toLocal8Bit();
    // Strict decoding: text that is not Base64 at all must read as damaged, not as some other bytes.
    const QByteArray::FromBase64Result decoded =
        QByteArray::fromBase64Encoding(encoded, QByteArray::AbortOnBase64DecodingErrors);
    return decoded ? QString::fromUtf8(*decoded) : QString();
}
