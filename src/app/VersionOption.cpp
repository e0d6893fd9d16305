/*
 * Scans every argument after the program name for an exact "--version" and prints the version text
 * once.
 */
#include "app/VersionOption.h"

#include "app/ClientVersion.h"

#include <cstdio>
#include <cstring>

bool printVersionWhenAsked(int argc, char *argv[])
{
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("%s\n", clientVersionText);
            return true;
        }
    }
    return false;
}
