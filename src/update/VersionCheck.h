#pragma once

#include "api/Curl.h"

#include <QString>
#include <optional>

// The decisions of the version check, apart from the boxes and the dialog that show them.
namespace VersionCheck {

// The version of this build.
QString builtInVersion();

enum class Installation { Intact, Missing, Damaged };

// Whether the version.ini at `path` names this very build.
Installation installation(const QString &versionIniPath);
// The message for a broken installation (not for Intact).
QString installationFailureText(Installation state);

// The release the service announces: the first element of the version list.
struct Release {
    QString version;
    // Lower-case hex SHA-256 of the installer, empty when none (or no valid one) is published.
    QString sha256;
};

// The announced release of a version list answer; nothing when the request failed or the body is
// not JSON, which lets the program start as usual. An answer without a first element announces an
// empty version.
std::optional<Release> announcedRelease(const HttpAnswer &answer);
// Any announced version other than this build's, older ones included, offers the update.
bool offersUpdate(const Release &release);

// Asks the video console server for the version list on a worker thread and waits for it, at most
// for the request's time limits, with the caller's event loop running.
HttpAnswer requestVersionList();

QString versionListUrl();
QString downloadPageUrl();
QString installerUrl();
// The installer runs with the user's rights, so it and its digest are only taken over TLS, or from
// this machine itself (where the local stand-in of the service answers plain HTTP).
bool isTrustedSource(const QString &url);

// Progress in whole percent; 0 while the total is unknown.
int downloadPercent(qint64 received, qint64 total);

} // namespace VersionCheck
