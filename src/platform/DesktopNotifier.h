#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QPointer>

#include <functional>
#include <optional>

class QDBusMessage;
class QSystemTrayIcon;
class QWidget;

// Tells the user through the desktop's notifications (org.freedesktop.Notifications on the session
// bus) that the upload list is done or that an upload has stopped for good; falls back to a tray
// message where no notification service answers, and to one log line where there is no tray either.
// Nothing is shown while the user is looking at the main window, which shows the same news itself.
class DesktopNotifier : public QObject {
    Q_OBJECT

public:
    // Held back while `window` is the active window and not minimised.
    explicit DesktopNotifier(QWidget *window);
    // `userIsLooking` says whether to hold back; tests hand in a private bus.
    DesktopNotifier(const QDBusConnection &sessionBus, std::function<bool()> userIsLooking,
                    QObject *parent = nullptr);

    // Why an upload ended with `code` when that failure needs the user (no space, the clock refused,
    // the file refused); nothing for failures the list retries by itself.
    static std::optional<QString> lastingFailureReason(int code);
    // Whether `window` is the active window and not minimised: the user sees its own messages.
    static bool userIsLookingAt(const QWidget *window);

public slots:
    // An upload finished; the next empty list is news only after one did (a list emptied by
    // deleting its last row is not "done").
    void uploadFinishedSlot();
    void listEmptiedSlot();
    void uploadFailedSlot(const QString &fileName, int code);

private:
    void notify(const QString &summary, const QString &body);
    void notifyReplied(const QDBusMessage &reply, const QString &summary, const QString &body);
    void showInTray(const QString &summary, const QString &body, const QString &whyNoService);

    QDBusConnection sessionBus;
    std::function<bool()> userIsLooking;
    // Each notification replaces the previous one, so a burst of failures leaves one on the screen.
    uint shownId = 0;
    QPointer<QSystemTrayIcon> tray;
    bool reportedNoService = false;
    bool finishedSinceLastEmpty = false;
};
