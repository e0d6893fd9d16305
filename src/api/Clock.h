#pragma once

#include <QDateTime>
#include <functional>

// The one source of "now" for request time stamps and dates, so tests can move time.
namespace Clock {

QDateTime now();
// Milliseconds since the epoch in UTC: the `ptime` of every signed request.
qint64 currentPtime();
// Replaces the clock until called again with an empty function.
void setForTest(std::function<QDateTime()> source);

} // namespace Clock
