#pragma once

#include "settings/AppSettings.h"

#include <QString>

// settingsInfo.json: the Base64 text of an indented JSON object with the four values.
namespace SettingsStore {

// False when nothing could be written (logged; the previous file stays intact).
bool save(const QString &filePath, const AppSettings &settings);

// A missing, empty or malformed file gives the defaults of AppSettings. A readable one gives false
// for a missing flag (so autoStart differs from the missing file) and 2 for a missing or zero
// parallelTask; other counts are brought into 1 to 5, the only values the page can show.
AppSettings load(const QString &filePath);

} // namespace SettingsStore
