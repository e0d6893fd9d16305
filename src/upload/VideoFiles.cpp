/*
 * Decides which paths count as video files by one fixed list of lower-case suffixes, and builds
 * the open dialog's filter from that same list so both agree.
 */
#include "upload/VideoFiles.h"

#include <QFileInfo>

namespace VideoFiles {

const QStringList &extensions()
{
    static const QStringList list{"avi", "f4v", "mpg", "mp4", "mkv", "flv", "wmv", "mov", "3gp", "rmvb", "rm",
                                  "asf", "264", "ts",  "mts", "dat", "vob", "mp3", "wav", "m4v", "webm"};
    return list;
}

// The whole suffix must match: a part of one ("v", "mp") names no video format.
bool hasVideoExtension(const QString &path)
{
    // Lower-casing lets "MP4" match, and only the part after the last dot counts, so "a.tar.mp4"
    // gives "mp4".
    const QString suffix = QFileInfo(path).suffix().toLower();
    return !suffix.isEmpty() && extensions().contains(suffix);
}

QStringList acceptedFiles(const QStringList &paths)
{
    QStringList accepted;
    for (const QString &path : paths) {
        // A directory named like "clip.mp4" is dropped by the isFile check.
        if (hasVideoExtension(path) && QFileInfo(path).isFile())
            accepted.append(path);
    }
    return accepted;
}

QString dialogFilter()
{
    QStringList patterns;
    for (const QString &extension : extensions())
        patterns.append(QStringLiteral("*.") + extension);
    return QStringLiteral("视频文件 (%1)").arg(patterns.join(QLatin1Char(' ')));
}

} // namespace VideoFiles
