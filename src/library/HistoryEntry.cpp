/*
 * Converts finished uploads into history entries and stores lists of them through Base64JsonFile
 * as a JSON array. Each entry is one object with seven string fields. entryObject and savedEntry
 * use the same keys, so every field written is read back under its own name.
 */
#include "library/HistoryEntry.h"

#include "api/Base64JsonFile.h"
#include "upload/FinishedUpload.h"

#include <QJsonArray>
#include <QJsonObject>

namespace {

QJsonObject entryObject(const HistoryEntry &entry)
{
    return {{QStringLiteral("path"), entry.path},         {QStringLiteral("cataname"), entry.cataname},
            {QStringLiteral("fileSize"), entry.fileSize}, {QStringLiteral("cataid"), entry.cataid},
            {QStringLiteral("finishTime"), entry.finishTime}, {QStringLiteral("status"), entry.status},
            {QStringLiteral("vid"), entry.vid}};
}

HistoryEntry savedEntry(const QJsonObject &object)
{
    // A missing or non-string key reads as an empty string, so an entry with absent fields still
    // loads.
    const auto text = [&object](const char *key) { return object.value(QLatin1String(key)).toString(); };
    return {text("path"), text("cataname"), text("fileSize"), text("cataid"),
            text("finishTime"), text("status"), text("vid")};
}

} // namespace

bool HistoryEntry::operator==(const HistoryEntry &other) const
{
    return path == other.path && cataname == other.cataname && fileSize == other.fileSize
           && cataid == other.cataid && finishTime == other.finishTime && status == other.status
           && vid == other.vid;
}

HistoryEntry historyEntryFor(const FinishedUpload &upload)
{
    return {upload.path,
            upload.cataName,
            upload.sizeText,
            upload.cataId,
            upload.finishedAt.toLocalTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")),
            upload.instant ? QStringLiteral("已秒传") : QStringLiteral("已完成"),
            upload.vid};
}

namespace HistoryStore {

bool save(const QString &filePath, const QList<HistoryEntry> &entries)
{
    QJsonArray array;
    for (const HistoryEntry &entry : entries)
        array.append(entryObject(entry));
    return Base64JsonFile::write(filePath, QJsonDocument(array));
}

QList<HistoryEntry> load(const QString &filePath)
{
    const std::optional<QJsonDocument> document = Base64JsonFile::read(filePath);
    QList<HistoryEntry> entries;
    // A file that cannot be read gives an empty list. A document that is not an array reads as an
    // empty array, and an element that is not an object becomes an entry with every field empty.
    if (!document)
        return entries;
    const QJsonArray array = document->array();
    for (const QJsonValue &element : array)
        entries.append(savedEntry(element.toObject()));
    return entries;
}

} // namespace HistoryStore
