/*
 * Keeps, under one mutex, the faults tests arm per endpoint with a remaining count, plus a seeded
 * random mode for soak runs. take() is the single point handlers consult: an armed fault for the
 * endpoint wins, and only when none is armed does randomFault() draw one from that endpoint's
 * kinds in the randomKinds() table and count what it saw. randomFault() runs inside take()'s lock
 * and takes no lock of its own.
 */
#include "Faults.h"

namespace {

// What can go wrong at each upload endpoint: the generic kinds everywhere, and the protocol's own
// refusals where the client has to recognise them (a part whose CRC does not match, an mkfile
// answer with data 0). The callback only fails, which turns the complete into a 203.
const QHash<QString, QStringList> &randomKinds()
{
    static const QStringList generic{QStringLiteral("status500"), QStringLiteral("drop"), QStringLiteral("stall"),
                                     QStringLiteral("garbage")};
    // Endpoints absent from this table never get random faults, and random mode does not count
    // their requests.
    static const QHash<QString, QStringList> kinds{
        {QStringLiteral("check"), generic},
        {QStringLiteral("insert"), generic},
        {QStringLiteral("init"), generic},
        {QStringLiteral("ossinit"), generic},
        {QStringLiteral("mkblk"), generic},
        {QStringLiteral("mkfile"), generic + QStringList{QStringLiteral("dataZero")}},
        {QStringLiteral("oss.initiate"), generic},
        {QStringLiteral("oss.uploadPart"), generic + QStringList{QStringLiteral("badCrc")}},
        {QStringLiteral("oss.listParts"), generic},
        {QStringLiteral("oss.complete"), generic},
        {QStringLiteral("oss.callback"), {QStringLiteral("status500")}},
    };
    return kinds;
}

} // namespace

void Faults::set(const QString &endpoint, const Fault &fault, int count)
{
    QMutexLocker lock(&mutex);
    if (count == 0)
        armed.remove(endpoint);
    else
        armed.insert(endpoint, {fault, count});
}

// Clearing ends random mode through probability 0 but leaves the counters and the generator as
// they were; only setRandom() resets those.
void Faults::clear()
{
    QMutexLocker lock(&mutex);
    armed.clear();
    probability = 0;
}

std::optional<Fault> Faults::take(const QString &endpoint)
{
    QMutexLocker lock(&mutex);
    auto it = armed.find(endpoint);
    if (it == armed.end())
        return randomFault(endpoint);
    const Fault fault = it->fault;
    // Only a positive count runs down: armed with 2, two takes return the fault and the second
    // erases it. A negative count never changes, so that fault stays until cleared.
    if (it->remaining > 0 && --it->remaining == 0)
        armed.erase(it);
    return fault;
}

bool Faults::isArmed(const QString &endpoint)
{
    QMutexLocker lock(&mutex);
    return armed.contains(endpoint);
}

void Faults::setRandom(double chance, quint32 seed, int seconds)
{
    QMutexLocker lock(&mutex);
    probability = chance;
    stallSeconds = seconds;
    random.seed(seed);
    injected.clear();
    requestsSeen = 0;
}

QJsonObject Faults::randomCounts()
{
    QMutexLocker lock(&mutex);
    QJsonObject injectedCounts;
    for (auto it = injected.cbegin(); it != injected.cend(); ++it)
        injectedCounts.insert(it.key(), it.value());
    return {{QStringLiteral("requests"), requestsSeen}, {QStringLiteral("injected"), injectedCounts}};
}

std::optional<Fault> Faults::randomFault(const QString &endpoint)
{
    const auto kinds = randomKinds().constFind(endpoint);
    if (probability <= 0 || kinds == randomKinds().constEnd())
        return std::nullopt;
    ++requestsSeen;
    // generateDouble() lies in [0, 1), so probability 0.25 injects on about one request in four
    // and 1 on every one. Each injection uses a second draw for the kind, so a seeded run repeats
    // only when its requests arrive in the same order.
    if (random.generateDouble() >= probability)
        return std::nullopt;
    const QString kind = kinds->at(static_cast<int>(random.bounded(static_cast<quint32>(kinds->size()))));
    // Counters are keyed like "mkfile dataZero".
    ++injected[endpoint + QLatin1Char(' ') + kind];
    return Fault{kind, stallSeconds, QString()};
}
