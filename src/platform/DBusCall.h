#pragma once

#include <QDBusConnection>
#include <QDBusMessage>

#include <functional>

class QObject;

// The session's system or session bus. Windows desktops offer neither, so there this is a connection
// that never connects, and the callers fall back to what Windows has.
QDBusConnection desktopBus(QDBusConnection::BusType type);

// Sends a method call without waiting and hands its answer (a reply or an error) to `onReply`, run
// in `context`'s thread unless `context` is gone by then. A bus that is not connected answers at once
// with an error, before this returns. `timeoutMs` -1 is the bus's default (25 seconds).
void callDBus(const QDBusConnection &bus, const QDBusMessage &call, QObject *context,
              std::function<void(const QDBusMessage &)> onReply, int timeoutMs = -1);
