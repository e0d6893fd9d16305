#pragma once

#include <QHash>
#include <QJsonObject>
#include <QMutex>
#include <QRandomGenerator>
#include <QString>
#include <QStringList>
#include <optional>

// A misbehaviour a test switched on for one endpoint. Generic kinds are handled by the HTTP layer:
// "status500", "drop" (connection cut after the headers), "stall" (`seconds` of silence before the
// answer), "garbage" (200 with a non-JSON body). Any other kind is a protocol refusal that the
// endpoint itself acts out; `value` carries its parameter.
struct Fault {
    QString kind;
    int seconds = 0;
    QString value;
};

class Faults {
public:
    // count < 0: until cleared.
    void set(const QString &endpoint, const Fault &fault, int count);
    void clear();
    // Consumes one occurrence of the endpoint's fault, if any.
    std::optional<Fault> take(const QString &endpoint);
    // True while the endpoint has a fault left; a test waits on it to know its request arrived.
    bool isArmed(const QString &endpoint);

    // Random mode for soak runs: a request to an upload endpoint that has no armed fault gets one of
    // that endpoint's fault kinds with `probability`, drawn from a generator seeded with `seed`, so a
    // run can be repeated. Stalls last `stallSeconds`. Probability 0 ends the mode; clear() too.
    void setRandom(double probability, quint32 seed, int stallSeconds);
    // What the random mode has seen: {"requests": upload requests it drew for, "injected": faults
    // injected per "endpoint kind"}.
    QJsonObject randomCounts();

private:
    struct Armed {
        Fault fault;
        int remaining;
    };
    std::optional<Fault> randomFault(const QString &endpoint);

    QMutex mutex;
    QHash<QString, Armed> armed;
    double probability = 0;
    int stallSeconds = 0;
    QRandomGenerator random;
    QHash<QString, int> injected;
    int requestsSeen = 0;
};
