#pragma once

#include <QString>
#include <optional>

// Where one download attempt writes. Nothing of it comes from the server: a fresh directory that
// only this user may enter, made inside the temporary directory, so no other account on the machine
// can plant or swap a file under the installer's name. The download is written under a partial name
// and gets the installer's name only once it is complete and verified.
struct DownloadLocation {
    QString directory;
    QString partialPath;
    QString installerPath;

    // Nothing when the directory cannot be made.
    static std::optional<DownloadLocation> create(const QString &tempDirectory);
    // Removes what the attempt left behind and its directory; after a cancel or a failure.
    void discard() const;
};
