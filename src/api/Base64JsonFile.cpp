/*
 * Reads and writes one JSON document stored as Base64 text; writes go through AtomicFile::replace.
 */
#include "api/Base64JsonFile.h"

#include "api/AtomicFile.h"

#include <QFile>

namespace Base64JsonFile {

std::optional<QJsonDocument> read(const QString &filePath)
{
    QFile file(filePath);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return std::nullopt;
    // Strict decoding: a single invalid Base64 character refuses the whole file.
    const auto decoded = QByteArray::fromBase64Encoding(file.readAll(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return std::nullopt;
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(*decoded, &error);
    // An empty file decodes to no bytes, which fails to parse and so gives nullopt.
    if (error.error != QJsonParseError::NoError)
        return std::nullopt;
    return document;
}

bool write(const QString &filePath, const QJsonDocument &document)
{
    return AtomicFile::replace(filePath, document.toJson(QJsonDocument::Indented).toBase64());
}

} // namespace Base64JsonFile
