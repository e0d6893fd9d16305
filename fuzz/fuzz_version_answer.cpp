// The version list answer: the announced release and its installer digest.
#include "ScratchFile.h"
#include "update/VersionCheck.h"

namespace {

bool isPublishedDigest(const QString &digest)
{
    if (digest.isEmpty())
        return true;
    if (digest.size() != 64)
        return false;
    for (const QChar c : digest) {
        if (!(c.isDigit() || (c >= QLatin1Char('a') && c <= QLatin1Char('f'))))
            return false;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    HttpAnswer answer;
    answer.transferred = true;
    answer.status = 200;
    answer.body = bytesOf(data, size);
    if (const std::optional<VersionCheck::Release> release = VersionCheck::announcedRelease(answer)) {
        // Only a digest of exactly 64 lower-case hex digits may ever be checked against a download.
        if (!isPublishedDigest(release->sha256))
            __builtin_trap();
        VersionCheck::offersUpdate(*release);
    }
    return 0;
}
