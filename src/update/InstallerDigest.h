#pragma once

#include <QString>

// The SHA-256 that the version list publishes for the installer, and the check of a downloaded file
// against it. Only a file that passes is ever started.
namespace InstallerDigest {

// The published digest as lower-case hex; empty unless it is exactly 64 hex digits.
QString published(const QString &text);
// True only when `digest` is a published digest and the file's bytes hash to it.
bool fileMatches(const QString &path, const QString &digest);

} // namespace InstallerDigest
