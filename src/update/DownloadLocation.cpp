#include "update/DownloadLocation.h"

#include "platform/Installer.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

std::optional<DownloadLocation> DownloadLocation::create(const QString &tempDirectory)
{
    if (tempDirectory.isEmpty())
        return std::nullopt;
    // QTemporaryDir makes the directory with a unique name and owner-only access.
    QTemporaryDir made(tempDirectory + QStringLiteral("/TavixUploadClient2017-XXXXXX"));
    if (!made.isValid())
        return std::nullopt;
    // The installer runs from here after the program has ended.
    made.setAutoRemove(false);
    const QString installerPath = made.filePath(Installer::localFileName());
    return DownloadLocation{made.path(), installerPath + QStringLiteral(".part"), installerPath};
}

void DownloadLocation::discard() const
{
    QFile::remove(partialPath);
    QFile::remove(installerPath);
    QDir().rmdir(directory);
}
