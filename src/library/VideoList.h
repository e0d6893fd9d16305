#pragma once

#include <QList>
#include <QString>

// One video of a list or search answer, as its row holds it. The title is already decoded.
struct VideoInfo {
    QString vid;
    QString title;
    QString duration;
    QString times;
    QString status;
    QString ptime;
    QString playerwidth;
    QString playerheight;
    QString cataid;    // search answers only
    QString cataname;  // search answers only
};

enum class ListOutcome {
    Listed,        // status "200" with a data array (possibly empty)
    ClockRefused,  // the service rejected the request's time stamp
    Failed,        // no answer, not JSON, or any other refusal
};

struct VideoListAnswer {
    ListOutcome outcome = ListOutcome::Failed;
    QList<VideoInfo> videos;
};

// Reads a list or search answer; "error" (the worker's failure word) and any malformed text fail.
VideoListAnswer parseVideoList(const QString &json);

// The service escapes four characters in titles; "&amp;" goes last so its result is not decoded again.
QString decodeTitle(QString title);

QString videoStatusText(const QString &status);

// "yyyy-M-d hh:mm:ss" in local time from the first ten characters of `ptime` taken as seconds.
QString timeStampText(const QString &ptime);

// Address of a video's thumbnail on the image host; a short vid gives short pieces.
QString thumbnailUrl(const QString &imageHost, const QString &vid);

// The page counter with the number highlighted.
QString fileCountText(int count);
