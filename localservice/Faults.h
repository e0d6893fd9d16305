#pragma once

#include <QHash>
#include <QMutex>
#include <QString>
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

private:
    struct Armed {
        Fault fault;
        int remaining;
    };
    QMutex mutex;
    QHash<QString, Armed> armed;
};
