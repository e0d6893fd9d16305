#pragma once

// The release this build is. An installation's version.ini names exactly this text (Base64-wrapped),
// and the Debian package takes its version number from it.
inline constexpr char clientVersionText[] = "V4.1.2.20171128";
