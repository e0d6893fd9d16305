#pragma once

#include <QJsonValue>
#include <limits>

// A JSON number read as a 64-bit integer, truncated. A damaged file or a strange answer may hold any
// number; beyond the range it saturates instead of reaching an undefined conversion.
inline qint64 truncatedInteger(const QJsonValue &value)
{
    const double number = value.toDouble();
    if (number >= 9223372036854775807.0)
        return std::numeric_limits<qint64>::max();
    if (number <= -9223372036854775808.0)
        return std::numeric_limits<qint64>::min();
    return static_cast<qint64>(number);
}
