#pragma once

#include <QList>
#include <QString>

struct FinishedUpload;

// One finished upload as the history page shows it and historyInfo.json keeps it.
struct HistoryEntry {
    QString path;
    QString cataname;
    QString fileSize;     // as the upload list showed it
    QString cataid;
    QString finishTime;   // local time, "yyyy-MM-dd hh:mm:ss"
    QString status;       // "已完成", or "已秒传" when the service already had the file
    QString vid;

    bool operator==(const HistoryEntry &other) const;
};

// The history keeps the newest uploads only.
constexpr int historyLimit = 500;

HistoryEntry historyEntryFor(const FinishedUpload &upload);

// historyInfo.json: the Base64 text of an indented JSON array, newest entry first.
namespace HistoryStore {

// False when nothing could be written (logged; the previous file stays intact).
bool save(const QString &filePath, const QList<HistoryEntry> &entries);

// A missing, unreadable or malformed file gives an empty history. Every entry of the file is read,
// beyond the limit too.
QList<HistoryEntry> load(const QString &filePath);

} // namespace HistoryStore
