/*
 * Turns the service's JSON list or search answer into an outcome and VideoInfo values, and formats
 * single fields for the rows: status text, local time stamp, thumbnail address and page counter.
 * `parseVideoList` checks the top-level status and data array first, then builds one VideoInfo per
 * array element through `videoFrom`.
 */
#include "library/VideoList.h"

#include <QDate>
#include <QHash>
#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

// Every element value is read as a string; another JSON type counts as missing.
QString text(const QJsonObject &object, const char *key)
{
    return object.value(QLatin1String(key)).toString();
}

VideoInfo videoFrom(const QJsonObject &element)
{
    VideoInfo video;
    video.vid = text(element, "vid");
    // The title is decoded once here, so every consumer of VideoInfo gets the plain title.
    video.title = decodeTitle(text(element, "title"));
    video.duration = text(element, "duration");
    video.times = text(element, "times");
    video.status = text(element, "status");
    video.ptime = text(element, "ptime");
    video.playerwidth = text(element, "playerwidth");
    video.playerheight = text(element, "playerheight");
    video.cataid = text(element, "cataid");
    video.cataname = text(element, "cataname");
    return video;
}

} // namespace

VideoListAnswer parseVideoList(const QString &json)
{
    VideoListAnswer answer;
    // Text that is not a JSON object, such as the worker's "error", leaves the outcome Failed.
    const QJsonDocument document = QJsonDocument::fromJson(json.toUtf8());
    if (!document.isObject())
        return answer;
    const QJsonObject object = document.object();
    const QJsonValue data = object.value(QLatin1String("data"));
    // Status is compared as a string: a numeric 200 reads as empty and fails.
    if (text(object, "status") != QLatin1String("200") || !data.isArray()) {
        // The time-stamp refusal is recognized only by this wording in a failed answer.
        if (text(object, "message").contains(QLatin1String("ptime is")))
            answer.outcome = ListOutcome::ClockRefused;
        return answer;
    }
    answer.outcome = ListOutcome::Listed;
    const QJsonArray elements = data.toArray();
    for (const QJsonValue &element : elements)
        answer.videos.append(videoFrom(element.toObject()));
    return answer;
}

QString decodeTitle(QString title)
{
    static const char *const entities[][2] = {
        {"&#040;", "("}, {"&#041;", ")"}, {"&#039;", "'"}, {"&amp;", "&"},
    };
    for (const auto &entity : entities)
        title.replace(QLatin1String(entity[0]), QLatin1String(entity[1]));
    return title;
}

QString videoStatusText(const QString &status)
{
    static const QHash<QString, QString> texts{
        {QStringLiteral("5"), QStringLiteral("上传中")},     {QStringLiteral("60"), QStringLiteral("已发布")},
        {QStringLiteral("61"), QStringLiteral("已发布")},    {QStringLiteral("10"), QStringLiteral("等待编码")},
        {QStringLiteral("20"), QStringLiteral("正在编码")},  {QStringLiteral("50"), QStringLiteral("等待审核")},
        {QStringLiteral("51"), QStringLiteral("审核不通过")}, {QStringLiteral("-1"), QStringLiteral("已删除")},
    };
    // An empty or unknown status gets the fallback text.
    return texts.value(status, QStringLiteral("文件损坏或其它"));
}

QString timeStampText(const QString &ptime)
{
    // Only ten characters are kept, so a longer stamp such as "1234567890123" is read as
    // 1234567890 seconds. Text that is not a number, or is above the unsigned range such as
    // "9999999999", gives 0.
    const qint64 seconds = static_cast<qint64>(ptime.left(10).toUInt());
    const QDateTime local = QDateTime::fromSecsSinceEpoch(seconds, Qt::LocalTime);
    const QDate date = local.date();
    // Month and day are not zero-padded, so March shows as 3.
    return QStringLiteral("%1-%2-%3 %4")
        .arg(date.year())
        .arg(date.month())
        .arg(date.day())
        .arg(local.time().toString(Qt::TextDate));
}

QString thumbnailUrl(const QString &imageHost, const QString &vid)
{
    // The pieces are the first character, the first ten, the character at index 31 and the first
    // 32. A vid shorter than 32 characters leaves the index-31 piece empty, which gives "//".
    return imageHost + QStringLiteral("/uimage/") + vid.left(1) + QLatin1Char('/') + vid.left(10) + QLatin1Char('/') +
           vid.mid(31, 1) + QLatin1Char('/') + vid.left(32) + QStringLiteral("_0.jpg");
}

QString fileCountText(int count)
{
    // The number sits inside a font tag, so the counter label must render rich text; 37 gives
    // ".../37/100...".
    return QStringLiteral("(文件数量:%1/100个)").arg(QStringLiteral("<font color = #26a0f5>%1</font>").arg(count));
}
