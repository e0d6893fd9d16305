#pragma once

#include <QString>

// The texts the upload list shows, kept apart from the widgets so they can be checked on their own.
namespace RowText {

// "512B", "1.00K", "1.50M", "2.00G": single precision, two decimals.
QString sizeText(qint64 bytes);
// "hh:mm:ss" below one day, else "超过一天" (also for negative values).
QString remainingTime(qint64 seconds);
// Remaining time of `remainingBytes` at `speedKBps`; speed 0 gives "超过一天".
QString remainingTimeAt(qint64 remainingBytes, int speedKBps);
// The network word of the status line for a total speed in KB/s.
QString networkWord(qint64 totalKBps, int runningCount);
// "512KB/S" below 1024 KB/s, "2.00MB/S" from there on.
QString totalSpeed(qint64 totalKBps);
// The rich-text status line below the list.
QString statusLine(int running, int waiting, const QString &network, const QString &speed);
QString resetStatusLine();

} // namespace RowText
