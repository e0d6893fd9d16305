#include "api/Clock.h"

#include <QMutex>

namespace {

QMutex sourceMutex;
std::function<QDateTime()> testSource;

} // namespace

namespace Clock {

QDateTime now()
{
    QMutexLocker lock(&sourceMutex);
    return testSource ? testSource() : QDateTime::currentDateTime();
}

qint64 currentPtime() { return now().toMSecsSinceEpoch(); }

void setForTest(std::function<QDateTime()> source)
{
    QMutexLocker lock(&sourceMutex);
    testSource = std::move(source);
}

} // namespace Clock
