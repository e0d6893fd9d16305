#include "api/Clock.h"

#include <mutex>

namespace {

// A standard mutex, so ThreadSanitizer sees the lock (QMutex's contended path runs inside Qt).
std::mutex sourceMutex;
std::function<QDateTime()> testSource;

} // namespace

namespace Clock {

QDateTime now()
{
    const std::lock_guard<std::mutex> lock(sourceMutex);
    return testSource ? testSource() : QDateTime::currentDateTime();
}

qint64 currentPtime() { return now().toMSecsSinceEpoch(); }

void setForTest(std::function<QDateTime()> source)
{
    const std::lock_guard<std::mutex> lock(sourceMutex);
    testSource = std::move(source);
}

} // namespace Clock
