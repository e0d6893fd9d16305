/*
 * Turns upload events into desktop notifications. The three slots decide whether an event is news,
 * and notify sends a Notify call over the session bus unless the user is looking at the window.
 * The reply either stores the id of the new notification, so the next one replaces it, or sends
 * the same text to a tray message. The tray icon is created on first use, and a missing tray is
 * logged only once.
 */
#include "platform/DesktopNotifier.h"

#include "platform/DBusCall.h"

#include <QDBusMessage>
#include <QDebug>
#include <QIcon>
#include <QSystemTrayIcon>
#include <QVariantMap>
#include <QWidget>

namespace {

const QString appName = QStringLiteral("TAVIX上传客户端");
const QString appId = QStringLiteral("cn.tavix.TavixUpload");

} // namespace

// The QPointer turns a destroyed window into null, and userIsLookingAt then returns false.
DesktopNotifier::DesktopNotifier(QWidget *window)
    : DesktopNotifier(desktopBus(QDBusConnection::SessionBus),
                      [window = QPointer<QWidget>(window)] { return userIsLookingAt(window); }, window)
{
}

DesktopNotifier::DesktopNotifier(const QDBusConnection &sessionBus, std::function<bool()> userIsLooking, QObject *parent)
    : QObject(parent), sessionBus(sessionBus), userIsLooking(std::move(userIsLooking))
{
}

std::optional<QString> DesktopNotifier::lastingFailureReason(int code)
{
    // Code 1 means there is no upload space, 3 a rejected system timestamp and 7 a file larger
    // than 39G. Every other code is left to the upload list.
    switch (code) {
    case 1:
        return QStringLiteral("上传空间不足，无法进行上传，请联系管理员");
    case 3:
        return QStringLiteral("系统时间戳失效，请检查您的系统时间");
    case 7:
        return QStringLiteral("不接受大于39G的文件上传！");
    default:
        return std::nullopt;
    }
}

bool DesktopNotifier::userIsLookingAt(const QWidget *window)
{
    return window && window->isVisible() && window->isActiveWindow() && !window->isMinimized();
}

void DesktopNotifier::uploadFinishedSlot() { finishedSinceLastEmpty = true; }

void DesktopNotifier::listEmptiedSlot()
{
    // An empty list counts only when at least one upload finished since the last time the list
    // emptied; the flag is then cleared.
    if (!finishedSinceLastEmpty)
        return;
    finishedSinceLastEmpty = false;
    notify(QStringLiteral("上传完成"), QStringLiteral("上传列表中的视频已全部上传完成"));
}

void DesktopNotifier::uploadFailedSlot(const QString &fileName, int code)
{
    const std::optional<QString> reason = lastingFailureReason(code);
    if (reason)
        notify(QStringLiteral("上传失败：%1").arg(fileName), *reason);
}

void DesktopNotifier::notify(const QString &summary, const QString &body)
{
    // Checked at send time, so news that arrives while the window is active is dropped rather than
    // held back.
    if (userIsLooking())
        return;
    QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.Notifications"),
        QStringLiteral("/org/freedesktop/Notifications"), QStringLiteral("org.freedesktop.Notifications"),
        QStringLiteral("Notify"));
    const QVariantMap hints{{QStringLiteral("desktop-entry"), appId}};
    // The arguments of Notify, in order: application name, id to replace (0 for a new one), icon,
    // summary, body, no actions, hints and -1 so the server picks the timeout.
    call << appName << shownId << appId << summary << body << QStringList() << hints << -1;
    callDBus(sessionBus, call, this, [this, summary, body](const QDBusMessage &reply) {
        notifyReplied(reply, summary, body);
    });
}

void DesktopNotifier::notifyReplied(const QDBusMessage &reply, const QString &summary, const QString &body)
{
    // A successful reply carries the new notification's id. Any error, including a bus that is not
    // connected, falls back to the tray.
    if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty())
        shownId = reply.arguments().constFirst().toUInt();
    else
        showInTray(summary, body, reply.errorMessage());
}

void DesktopNotifier::showInTray(const QString &summary, const QString &body, const QString &whyNoService)
{
    if (!QSystemTrayIcon::isSystemTrayAvailable()) {
        // Warns only once, however many notifications are lost afterwards.
        if (!reportedNoService)
            qWarning().noquote() << "DesktopNotifier--no notification service and no tray:" << whyNoService;
        reportedNoService = true;
        return;
    }
    if (!tray) {
        // Made once and owned by this object; the QPointer becomes null if the icon is destroyed,
        // and the next message then makes a new one.
        tray = new QSystemTrayIcon(QIcon(QStringLiteral(":/res/Resources/TAVIX-Desktop.png")), this);
        tray->setToolTip(appName);
        tray->show();
    }
    tray->showMessage(summary, body);
}
