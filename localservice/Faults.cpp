#include "Faults.h"

void Faults::set(const QString &endpoint, const Fault &fault, int count)
{
    QMutexLocker lock(&mutex);
    if (count == 0)
        armed.remove(endpoint);
    else
        armed.insert(endpoint, {fault, count});
}

void Faults::clear()
{
    QMutexLocker lock(&mutex);
    armed.clear();
}

std::optional<Fault> Faults::take(const QString &endpoint)
{
    QMutexLocker lock(&mutex);
    auto it = armed.find(endpoint);
    if (it == armed.end())
        return std::nullopt;
    const Fault fault = it->fault;
    if (it->remaining > 0 && --it->remaining == 0)
        armed.erase(it);
    return fault;
}

bool Faults::isArmed(const QString &endpoint)
{
    QMutexLocker lock(&mutex);
    return armed.contains(endpoint);
}
