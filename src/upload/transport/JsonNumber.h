#pragma once

#include <QJsonValue>
#include <limits>

// A JSON number holding a 64-bit byte count, truncated. A damaged file or a strange answer may hold
// any number; beyond the range it saturates instead of reaching an undefined conversion.
inline qint64 truncatedCount(const QJsonValue &value)
{
    const double number = value.toDouble();
    if (number >= 9223372036854775807.0)
        return std::numeric_limits<qint64>::max();
    if (number <= -9223372036854775808.0)
        return std::numeric_limits<qint64>::min();
    return static_cast<qint64>(number);
}
