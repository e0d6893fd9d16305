// version.ini beside the program: the installed version, and whether it names this build.
#include "ScratchFile.h"
#include "update/VersionCheck.h"
#include "update/VersionFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // QSettings keeps what it read of a file by path and trusts the file's time stamp, which two
    // inputs written within one tick share: every input gets a file of its own.
    static int inputs = 0;
    const QString path = scratchFileWith(data, size, QStringLiteral("version-%1.ini").arg(inputs++));
    const QString version = VersionFile(path).version();
    const VersionCheck::Installation state = VersionCheck::installation(path);
    if ((state == VersionCheck::Installation::Intact) != (version == VersionCheck::builtInVersion()))
        __builtin_trap();
    QFile::remove(path);
    return 0;
}
