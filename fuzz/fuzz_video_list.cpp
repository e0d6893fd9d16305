// The list and search answers of the library pages, and every text a row makes of a video.
#include "ScratchFile.h"
#include "library/VideoList.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const VideoListAnswer answer = parseVideoList(QString::fromUtf8(bytesOf(data, size)));
    if (answer.outcome != ListOutcome::Listed && !answer.videos.isEmpty())
        __builtin_trap();
    for (const VideoInfo &video : answer.videos) {
        videoStatusText(video.status);
        timeStampText(video.ptime);
        thumbnailUrl(QStringLiteral("http://img.example.com"), video.vid);
    }
    return 0;
}
