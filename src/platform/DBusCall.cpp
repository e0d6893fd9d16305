/*
 * Gives the desktop bus for each platform and runs D-Bus method calls without blocking, so that
 * every answer, a reply or an error, reaches one callback.
 */
#include "platform/DBusCall.h"

#include <QDBusPendingCallWatcher>

QDBusConnection desktopBus(QDBusConnection::BusType type)
{
#ifdef Q_OS_WIN
    Q_UNUSED(type)
    return QDBusConnection(QString());
#else
    return type == QDBusConnection::SystemBus ? QDBusConnection::systemBus() : QDBusConnection::sessionBus();
#endif
}

void callDBus(const QDBusConnection &bus, const QDBusMessage &call, QObject *context,
              std::function<void(const QDBusMessage &)> onReply, int timeoutMs)
{
    // QtDBus gives a pending call that never finishes when there is no connection.
    if (!bus.isConnected()) {
        onReply(QDBusMessage::createError(QDBusError::Disconnected, QStringLiteral("not connected to D-Bus")));
        return;
    }
    // Parenting the watcher to `context` deletes it together with `context`, so no answer reaches
    // a destroyed object.
    auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, timeoutMs), context);
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, context, [watcher, onReply = std::move(onReply)] {
        // deleteLater only takes effect after this handler returns, so the reply can still be read
        // below.
        watcher->deleteLater();
        onReply(watcher->reply());
    });
}
