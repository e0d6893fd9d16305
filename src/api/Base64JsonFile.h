#pragma once

#include <QJsonDocument>
#include <QString>
#include <optional>

// The per-account files (history, settings) hold the Base64 text of one indented JSON document.
namespace Base64JsonFile {

// Nothing when the file is missing, empty, unreadable, not Base64 or not JSON.
std::optional<QJsonDocument> read(const QString &filePath);

// Replaces the file atomically, so a crash or a full disk mid-save keeps the previous content.
// False when nothing could be written.
bool write(const QString &filePath, const QJsonDocument &document);

} // namespace Base64JsonFile
