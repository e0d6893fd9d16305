/*
 * Keeps the computer from suspending while uploads are active. reconcile compares `wanted` with
 * the current holder. On Windows it sets the thread execution state; elsewhere it asks logind over
 * the system bus and, when that fails, the screen saver over the session bus. Both requests are
 * asynchronous, and the `asking` flag lets only one be in flight at a time. Once both have failed,
 * `unavailable` stays set, and reconcile tries nothing more.
 */
#include "platform/KeepAwake.h"

#include "platform/DBusCall.h"

#include <QDBusMessage>
#include <QDebug>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

namespace {

const QString inhibitorWho = QStringLiteral("TAVIX上传客户端");
const QString inhibitorWhy = QStringLiteral("正在上传视频");

const QString screenSaverService = QStringLiteral("org.freedesktop.ScreenSaver");
const QString screenSaverPath = QStringLiteral("/org/freedesktop/ScreenSaver");

QDBusMessage screenSaverCall(const QString &method)
{
    return QDBusMessage::createMethodCall(screenSaverService, screenSaverPath, screenSaverService, method);
}

} // namespace

KeepAwake::KeepAwake(QObject *parent)
    : KeepAwake(desktopBus(QDBusConnection::SystemBus), desktopBus(QDBusConnection::SessionBus), parent)
{
}

KeepAwake::KeepAwake(const QDBusConnection &systemBus, const QDBusConnection &sessionBus, QObject *parent)
    : QObject(parent), systemBus(systemBus), sessionBus(sessionBus)
{
}

KeepAwake::~KeepAwake()
{
    // Gives up the inhibitor without emitting heldChanged.
    release();
}

bool KeepAwake::isHeld() const
{
    return holder != Holder::None;
}

bool KeepAwake::isAvailable() const
{
    return !unavailable;
}

void KeepAwake::uploadsActiveChangedSlot(bool active)
{
    wanted = active;
    reconcile();
}

void KeepAwake::reconcile()
{
    // While a request is on its way, its answer decides and calls this again.
    if (asking)
        return;
    // After a failure of both logind and the screen saver, `unavailable` stops further attempts
    // for the life of this object.
    if (wanted && holder == Holder::None && !unavailable) {
#ifdef Q_OS_WIN
        SetThreadExecutionState(ES_CONTINUOUS | ES_SYSTEM_REQUIRED);
        hold(Holder::ExecutionState);
#else
        askLogind();
#endif
    } else if (!wanted && holder != Holder::None) {
        release();
        // release alone does not signal, so the signal is sent here.
        emit heldChanged(false);
    }
}

void KeepAwake::askLogind()
{
    QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.login1"),
        QStringLiteral("/org/freedesktop/login1"), QStringLiteral("org.freedesktop.login1.Manager"),
        QStringLiteral("Inhibit"));
    // The arguments logind's Inhibit takes: what to block, who, why and the mode; "block" stops
    // suspend outright rather than delaying it.
    call << QStringLiteral("sleep") << inhibitorWho << inhibitorWhy << QStringLiteral("block");
    watchReply(systemBus, call, &KeepAwake::logindReplied);
}

void KeepAwake::askScreenSaver()
{
    QDBusMessage call = screenSaverCall(QStringLiteral("Inhibit"));
    call << inhibitorWho << inhibitorWhy;
    watchReply(sessionBus, call, &KeepAwake::screenSaverReplied);
}

void KeepAwake::watchReply(const QDBusConnection &bus, const QDBusMessage &call,
                           void (KeepAwake::*onReply)(const QDBusMessage &))
{
    asking = true;
    callDBus(bus, call, this, [this, onReply](const QDBusMessage &reply) {
        // Cleared before the handler runs, so the reconcile that hold calls is not stopped by the
        // early return for a request in flight.
        asking = false;
        (this->*onReply)(reply);
    });
}

void KeepAwake::logindReplied(const QDBusMessage &reply)
{
    if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty()) {
        // logind keeps the inhibitor for as long as this descriptor stays open.
        logindLock = reply.arguments().constFirst().value<QDBusUnixFileDescriptor>();
        if (logindLock.isValid()) {
            hold(Holder::Logind);
            return;
        }
    }
    // Kept only for the warning that is logged if the screen saver fails as well.
    logindFailure = reply.errorMessage();
    askScreenSaver();
}

void KeepAwake::screenSaverReplied(const QDBusMessage &reply)
{
    if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty()) {
        screenSaverCookie = reply.arguments().constFirst().toUInt();
        hold(Holder::ScreenSaver);
        return;
    }
    // Both ways have failed; nothing is held, and reconcile will not ask again.
    unavailable = true;
    qWarning().noquote() << "KeepAwake--no suspend inhibitor, the computer may sleep during uploads; logind:"
                         << logindFailure << "screen saver:" << reply.errorMessage();
}

void KeepAwake::hold(Holder by)
{
    holder = by;
    static const char *const names[] = {"", "logind", "the screen saver", "the execution state"};
    qDebug() << "KeepAwake--suspend inhibited through" << names[static_cast<int>(by)];
    emit heldChanged(true);
    // The last upload may have ended while the request was on its way.
    reconcile();
}

void KeepAwake::release()
{
    switch (holder) {
    case Holder::None:
        return;
    case Holder::Logind:
        logindLock = QDBusUnixFileDescriptor();
        break;
    case Holder::ScreenSaver:
        // Sent without waiting for an answer; the cookie names the inhibitor the screen saver
        // handed out.
        sessionBus.send(screenSaverCall(QStringLiteral("UnInhibit")) << screenSaverCookie);
        break;
    case Holder::ExecutionState:
#ifdef Q_OS_WIN
        // ES_CONTINUOUS alone clears the earlier system-required request for this thread.
        SetThreadExecutionState(ES_CONTINUOUS);
#endif
        break;
    }
    holder = Holder::None;
    qDebug() << "KeepAwake--suspend allowed again";
}
