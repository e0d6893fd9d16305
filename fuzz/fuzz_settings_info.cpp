// settingsInfo.json: the settings of an account.
#include "ScratchFile.h"
#include "settings/SettingsStore.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString path = scratchFileWith(data, size);
    const AppSettings settings = SettingsStore::load(path);
    // Whatever the file holds, the loaded parallel task count must lie between minParallelTasks
    // and maxParallelTasks inclusive.
    if (settings.parallelTask < minParallelTasks || settings.parallelTask > maxParallelTasks)
        __builtin_trap();
    const QString saved = path + QStringLiteral(".saved");
    // Saving and then reloading must give equal settings, or the run traps.
    if (!SettingsStore::save(saved, settings) || !(SettingsStore::load(saved) == settings))
        __builtin_trap();
    return 0;
}
