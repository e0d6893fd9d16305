// historyInfo.json: the finished uploads of an account.
#include "ScratchFile.h"
#include "library/HistoryEntry.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString path = scratchFileWith(data, size);
    const QList<HistoryEntry> entries = HistoryStore::load(path);
    const QString saved = path + QStringLiteral(".saved");
    // The loaded entries must save and then read back equal, so a failed save or any change in the
    // round trip traps.
    if (!HistoryStore::save(saved, entries) || HistoryStore::load(saved) != entries)
        __builtin_trap();
    return 0;
}
