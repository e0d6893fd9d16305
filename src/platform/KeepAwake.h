#pragma once

#include <QDBusConnection>
#include <QDBusUnixFileDescriptor>
#include <QObject>

// Keeps the computer from suspending while uploads run. On Linux it takes a logind "sleep" inhibitor
// (mode "block") on the system bus, or, where logind does not answer, the desktop's screen-saver
// inhibition on the session bus; on Windows it sets the thread's execution state. Without either
// the program carries on and says so once in the log.
class KeepAwake : public QObject {
    Q_OBJECT

public:
    explicit KeepAwake(QObject *parent = nullptr);
    // The buses to ask; tests hand in a private bus.
    KeepAwake(const QDBusConnection &systemBus, const QDBusConnection &sessionBus, QObject *parent = nullptr);
    ~KeepAwake() override;

    bool isHeld() const;
    // False once neither logind nor the screen saver could be asked; the program then goes without.
    bool isAvailable() const;

public slots:
    // Held while uploads are active (running, or one failed and waits for its retry), released after.
    void uploadsActiveChangedSlot(bool active);

signals:
    void heldChanged(bool held);

private:
    enum class Holder { None, Logind, ScreenSaver, ExecutionState };

    void reconcile();
    void askLogind();
    void askScreenSaver();
    void watchReply(const QDBusConnection &bus, const QDBusMessage &call, void (KeepAwake::*onReply)(const QDBusMessage &));
    void logindReplied(const QDBusMessage &reply);
    void screenSaverReplied(const QDBusMessage &reply);
    void hold(Holder holder);
    void release();

    QDBusConnection systemBus;
    QDBusConnection sessionBus;
    bool wanted = false;
    bool asking = false;
    bool unavailable = false;
    Holder holder = Holder::None;
    QDBusUnixFileDescriptor logindLock;
    uint screenSaverCookie = 0;
    QString logindFailure;
};
