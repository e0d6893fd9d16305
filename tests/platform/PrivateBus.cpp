/*
 * Starts a dedicated dbus-daemon configured in a temporary directory and hands out named
 * connections to it. The constructor writes the config, starts the daemon and takes the first line
 * it prints as the bus address; an early failure leaves the address empty, which isRunning
 * reports. The destructor disconnects every connection made through connect before terminating the
 * daemon.
 */
#include "PrivateBus.h"

#include <QFile>

namespace {

// Like a session bus, without the service files that would start real notification or screen-saver
// services on demand.
const char busConfig[] = R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:dir=%1</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)";

// Shared by every PrivateBus, so connection names never repeat within one process, even across
// buses.
int connectionCount = 0;

} // namespace

PrivateBus::PrivateBus()
{
    QFile config(dir.filePath(QStringLiteral("bus.conf")));
    if (!config.open(QIODevice::WriteOnly))
        return;
    config.write(QString::fromLatin1(busConfig).arg(dir.path()).toUtf8());
    config.close();
    daemon.start(QStringLiteral("dbus-daemon"), {QStringLiteral("--nofork"), QStringLiteral("--print-address"),
                                                 QStringLiteral("--config-file=") + config.fileName()});
    if (!daemon.waitForStarted(30000))
        return;
    // The daemon prints its address once it listens.
    while (!daemon.canReadLine() && daemon.waitForReadyRead(30000)) {
    }
    address = QString::fromUtf8(daemon.readLine()).trimmed();
}

PrivateBus::~PrivateBus()
{
    for (const QString &name : qAsConst(connectionNames))
        QDBusConnection::disconnectFromBus(name);
    daemon.terminate();
    daemon.waitForFinished(30000);
}

QDBusConnection PrivateBus::connect()
{
    const QString name = QStringLiteral("private-bus-%1").arg(++connectionCount);
    connectionNames << name;
    return QDBusConnection::connectToBus(address, name);
}
