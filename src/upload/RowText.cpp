/*
 * Formats the upload list's texts from plain numbers: sizes, remaining times, speeds and the
 * network word, joined into one rich-text status line with each value wrapped in a coloured font
 * tag.
 */
#include "upload/RowText.h"

namespace RowText {

namespace {

QString twoDigits(qint64 value) { return QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0')); }

QString highlighted(const QString &text) { return QStringLiteral("<font color = #26a0f5>%1</font>").arg(text); }

const QString overADay = QStringLiteral("超过一天");

} // namespace

QString sizeText(qint64 bytes)
{
    const char *units = "BKMG";
    if (bytes < 1024)
        return QString::number(bytes) + QLatin1Char(units[0]);
    int unit = 1;
    // Scales by multiplying with a float reciprocal: 1536 bytes stays in unit 1 and gives 1.50K,
    // while 1048576 moves to unit 2 and gives 1.00M.
    float scale = 1.0f / 1024;
    if (bytes >= 1073741824) {
        unit = 3;
        scale = 1.0f / 1073741824;
    } else if (bytes >= 1048576) {
        unit = 2;
        scale = 1.0f / 1048576;
    }
    return QString::number(static_cast<float>(bytes) * scale, 'f', 2) + QLatin1Char(units[unit]);
}

QString remainingTime(qint64 seconds)
{
    // 86399 seconds is 23:59:59, the last value the format holds.
    if (seconds < 0 || seconds > 86399)
        return overADay;
    return QStringLiteral("%1:%2:%3").arg(twoDigits(seconds / 3600), twoDigits((seconds % 3600) / 60),
                                          twoDigits(seconds % 60));
}

QString remainingTimeAt(qint64 remainingBytes, int speedKBps)
{
    if (speedKBps <= 0)
        return overADay;
    // Integer division throughout: 10485760 bytes at 100 KB/s is 10240 KB / 100 = 102 seconds,
    // shown as 00:01:42.
    return remainingTime((remainingBytes / 1024) / speedKBps);
}

QString networkWord(qint64 totalKBps, int runningCount)
{
    // A zero total with uploads running reads like a slow network; with none running it gives the
    // same word the reset line uses.
    if (totalKBps <= 0)
        return runningCount != 0 ? QStringLiteral("欠佳") : QStringLiteral("未知");
    if (totalKBps < 50)
        return QStringLiteral("欠佳");
    if (totalKBps < 500)
        return QStringLiteral("良好");
    return QStringLiteral("优秀");
}

QString totalSpeed(qint64 totalKBps)
{
    if (totalKBps < 1024)
        return QString::number(totalKBps) + QStringLiteral("KB/S");
    return QString::number(static_cast<float>(totalKBps) * (1.0f / 1024), 'f', 2) + QStringLiteral("MB/S");
}

QString statusLine(int running, int waiting, const QString &network, const QString &speed)
{
    // The multi-argument arg() fills all four markers in one pass, so a value containing a percent
    // marker is not substituted again.
    return QStringLiteral("正在上传(%1)，等待上传(%2)，网络情况(%3)，上传速度(%4)")
        .arg(highlighted(QString::number(running)), highlighted(QString::number(waiting)), highlighted(network),
             highlighted(speed));
}

QString resetStatusLine() { return statusLine(0, 0, QStringLiteral("未知"), totalSpeed(0)); }

} // namespace RowText
