#pragma once

#include <QDBusConnection>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

// A D-Bus daemon of its own for one test: no services to activate, every name free to own, gone
// with the object. Connections made here are closed on destruction.
class PrivateBus {
public:
    PrivateBus();
    ~PrivateBus();
    PrivateBus(const PrivateBus &) = delete;
    PrivateBus &operator=(const PrivateBus &) = delete;

    bool isRunning() const { return !address.isEmpty(); }
    // A new connection of this process to the bus, e.g. one for the code under test, one for a peer.
    QDBusConnection connect();

private:
    QTemporaryDir dir;
    QProcess daemon;
    QString address;
    QStringList connectionNames;
};
