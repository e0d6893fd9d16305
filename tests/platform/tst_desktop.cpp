/*
 * Tests KeepAwake, DesktopNotifier and startPowerOff against D-Bus fakes of logind, the screen
 * saver and the notification service. init gives each test a fresh PrivateBus with two
 * connections: peer owns the fakes, and client is handed to the code under test as its bus. init
 * also resets the fakes' state, the captured log, a scratch directory and the power-off results.
 * cleanup restores the message handler, unregisters the fakes and shuts the bus down. Replies
 * arrive asynchronously, so most checks poll with QTRY_ macros, and answersHandled waits for a
 * round trip queued behind earlier answers.
 */
#include "PrivateBus.h"
#include "platform/DBusCall.h"
#include "platform/DesktopNotifier.h"
#include "platform/KeepAwake.h"
#include "platform/PowerOff.h"
#include "support/TestFiles.h"

#include <QDBusContext>
#include <QDBusMessage>
#include <QDBusUnixFileDescriptor>
#include <QTemporaryDir>
#include <QWidget>
#include <QtTest>

#include <fcntl.h>
#include <memory>
#include <unistd.h>

// Stand-ins for the session's services, owned by a connection of their own on a private bus, so the
// code under test talks real D-Bus to a peer that records what it was asked.
class FakeLogind : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.login1.Manager")

public:
    // Closing the read end here ends the pipe whose write end was handed out as the inhibitor.
    ~FakeLogind() override { closeReadEnd(); }

    // Each call is recorded as its arguments joined by '|', e.g. "PowerOff|true".
    QStringList calls;
    // When set, Inhibit keeps its reply back until answerHeldCall, so a test can change state
    // while the caller waits.
    bool holdAnswer = false;
    // When set, PowerOff answers with an AccessDenied error instead of an empty reply.
    bool refusePowerOff = false;

    // A default QDBusMessage is not a method call, so this is true only once a held Inhibit has
    // stored its message.
    bool hasHeldCall() const { return heldCall.type() == QDBusMessage::MethodCallMessage; }
    void answerHeldCall(const QDBusConnection &bus)
    {
        // Sends the stored descriptor as the delayed reply, then drops this object's copy so that
        // only the receiver's copies keep the write end open.
        bus.send(heldCall.createReply(QVariant::fromValue(heldLock)));
        heldLock = QDBusUnixFileDescriptor();
    }

    // True once every copy of the last inhibitor descriptor has been closed.
    bool inhibitorClosed() const
    {
        char byte;
        // The pipe is non-blocking: read returns 0 only when no write end is open anywhere, and -1
        // while any is, so a lock still held reads as false.
        return readEnd >= 0 && ::read(readEnd, &byte, 1) == 0;
    }

public slots:
    // Returns the write end of a fresh pipe as the lock and keeps the read end, so inhibitorClosed
    // can tell when the caller lets go. If the pipe cannot be made, the answer is an invalid
    // descriptor.
    QDBusUnixFileDescriptor Inhibit(const QString &what, const QString &who, const QString &why, const QString &mode)
    {
        calls << QStringList{what, who, why, mode}.join(QLatin1Char('|'));
        int ends[2];
        if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0)
            return {};
        // Only the latest lock is watched; an earlier read end is closed first.
        closeReadEnd();
        readEnd = ends[0];
        QDBusUnixFileDescriptor lock(ends[1]); // keeps its own duplicate
        ::close(ends[1]);
        if (!holdAnswer)
            return lock;
        // With a delayed reply, the value returned below is not sent; heldCall and heldLock carry
        // the answer until answerHeldCall.
        setDelayedReply(true);
        heldCall = message();
        heldLock = lock;
        return {};
    }

    void PowerOff(bool interactive)
    {
        calls << QStringLiteral("PowerOff|") + QLatin1String(interactive ? "true" : "false");
        // The error reply takes the place of the automatic empty reply, so the caller sees the
        // call fail.
        if (refusePowerOff)
            sendErrorReply(QDBusError::AccessDenied, QStringLiteral("Interactive authentication required."));
    }

private:
    void closeReadEnd()
    {
        if (readEnd >= 0)
            ::close(readEnd);
        readEnd = -1;
    }

    // -1 while no lock is being watched.
    int readEnd = -1;
    QDBusMessage heldCall;
    QDBusUnixFileDescriptor heldLock;
};

class FakeScreenSaver : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.ScreenSaver")

public:
    QStringList inhibitCalls;
    QList<uint> released;

public slots:
    uint Inhibit(const QString &app, const QString &reason)
    {
        inhibitCalls << app + QLatin1Char('|') + reason;
        // Cookies start at 41 for the first call, the value keepAwakeUsesScreenSaverWithoutLogind
        // expects back in UnInhibit.
        return 40 + inhibitCalls.size();
    }
    void UnInhibit(uint cookie) { released << cookie; }
};

class FakeNotifications : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

public:
    // Holds only the arguments the tests compare; Notify drops its unnamed arguments.
    struct Call {
        QString appName;
        uint replacesId;
        QString summary;
        QString body;
        QVariantMap hints;
    };
    QList<Call> calls;

public slots:
    uint Notify(const QString &appName, uint replacesId, const QString &, const QString &summary,
                const QString &body, const QStringList &, const QVariantMap &hints, int)
    {
        calls << Call{appName, replacesId, summary, body, hints};
        // Ids start at 101 for the first call, so a notification replacing the first one carries
        // replacesId 101.
        return 100 + calls.size();
    }
    // Not a notification: answered after every call that came before it, see answersHandled().
    void RoundTrip() {}
};

namespace {

// Filled by captureLog while a test runs; init clears it and installs the handler.
QStringList capturedLog;

// Keeps only the text and does not pass it on, so messages logged during a test do not reach the
// previous handler.
void captureLog(QtMsgType, const QMessageLogContext &, const QString &text)
{
    capturedLog << text;
}

// Matches tag anywhere in a line, so a prefix is enough to count a longer message.
QStringList logLinesWith(const QString &tag)
{
    return capturedLog.filter(tag);
}

// A program that appends its arguments to a record file, standing in for every power-off command.
QString recordingScript(const QTemporaryDir &dir)
{
    // The script appends all its arguments to the file named by its first argument, so running it
    // with the record path and poweroff writes "<record> poweroff".
    const QString path = writeFile(dir, QStringLiteral("poweroff.sh"), "#!/bin/sh\necho \"$@\" >> \"$1\"\n");
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return path;
}

QStringList recordedLines(const QString &path)
{
    QFile file(path);
    // A record that was never written reads as no lines, which is what tests expecting nothing to
    // run compare against.
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

} // namespace

// Lets PowerOffResult be used as a test data column and be compared by QCOMPARE.
Q_DECLARE_METATYPE(PowerOffResult)

class TestDesktop : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void keepAwakeFollowsRunningUploads();
    void keepAwakeUsesScreenSaverWithoutLogind();
    void keepAwakeReleasesWhenUploadsEndBeforeTheAnswer();
    void keepAwakeReleasesOnExit();
    void keepAwakeWithoutInhibitorCarriesOn_data();
    void keepAwakeWithoutInhibitorCarriesOn();

    void notifiesOncePerFinishedList();
    void noNotificationWhileUserIsLooking();
    void notifiesOnlyLastingFailures_data();
    void notifiesOnlyLastingFailures();
    void notificationsWithoutServiceCarryOn();
    void userIsLookingOnlyAtTheActiveWindow();

    void powerOffAsksLogind();
    void powerOffFallsBackToTheCommand_data();
    void powerOffFallsBackToTheCommand();
    void powerOffReplacementCommandWins_data();
    void powerOffReplacementCommandWins();

private:
    template <typename Fake>
    void serve(Fake &fake, const QString &service, const QString &path);
    QDBusConnection unreachableBus();
    void answersHandled();
    void startRecordedPowerOff(const QDBusConnection &systemBus, const QString &fallbackProgram);
    // The space in the name checks that the path reaches the script as a single argument.
    QString record() const { return scratch->filePath(QStringLiteral("record with space.txt")); }

    std::unique_ptr<PrivateBus> bus;
    // Empty-named placeholders until init connects them to the test's bus.
    QDBusConnection peer{QString()};
    QDBusConnection client{QString()};
    // The fakes live as long as the test object; init resets their state and cleanup unregisters
    // them from peer.
    FakeLogind logind;
    FakeScreenSaver screenSaver;
    FakeNotifications notifications;
    std::unique_ptr<QTemporaryDir> scratch;
    QList<PowerOffResult> powerOffResults;
    QtMessageHandler previousHandler = nullptr;
};

void TestDesktop::init()
{
    // A fresh daemon per test, so names owned in one test are gone in the next.
    bus = std::make_unique<PrivateBus>();
    QVERIFY(bus->isRunning());
    peer = bus->connect();
    client = bus->connect();
    QVERIFY(peer.isConnected());
    QVERIFY(client.isConnected());
    logind.calls.clear();
    logind.holdAnswer = false;
    logind.refusePowerOff = false;
    screenSaver.inhibitCalls.clear();
    screenSaver.released.clear();
    notifications.calls.clear();
    capturedLog.clear();
    scratch = std::make_unique<QTemporaryDir>();
    powerOffResults.clear();
    // Only the power-off tests set it; the calls below never reach the real system bus or systemctl.
    qunsetenv("TAVIX_POWEROFF_COMMAND");
    // From here on, every message goes to capturedLog; cleanup puts the previous handler back.
    previousHandler = qInstallMessageHandler(captureLog);
}

void TestDesktop::cleanup()
{
    qInstallMessageHandler(previousHandler);
    peer.unregisterObject(QStringLiteral("/org/freedesktop/login1"));
    peer.unregisterObject(QStringLiteral("/org/freedesktop/ScreenSaver"));
    peer.unregisterObject(QStringLiteral("/org/freedesktop/Notifications"));
    // Destroying the bus disconnects peer and client and stops the daemon.
    bus.reset();
    qputenv("TAVIX_POWEROFF_COMMAND", QByteArray());
}

template <typename Fake>
void TestDesktop::serve(Fake &fake, const QString &service, const QString &path)
{
    // Every public slot of the fake becomes a D-Bus method at path, and the well-known service
    // name lets client address it.
    QVERIFY(peer.registerObject(path, &fake, QDBusConnection::ExportAllSlots));
    QVERIFY(peer.registerService(service));
}

QDBusConnection TestDesktop::unreachableBus()
{
    // The path does not exist, so this connection never connects and calls on it fail. The fixed
    // name means later calls get the same connection back.
    return QDBusConnection::connectToBus(QStringLiteral("unix:path=/nonexistent/tavix-test-bus"),
                                         QStringLiteral("unreachable"));
}

void TestDesktop::keepAwakeFollowsRunningUploads()
{
    serve(logind, QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"));
    // client serves as both buses here.
    KeepAwake keepAwake(client, client);

    keepAwake.uploadsActiveChangedSlot(true);
    QTRY_VERIFY(keepAwake.isHeld());
    // One Inhibit for sleep in block mode, recorded as what|who|why|mode.
    QCOMPARE(logind.calls, QStringList{QStringLiteral("sleep|TAVIX上传客户端|正在上传视频|block")});

    keepAwake.uploadsActiveChangedSlot(true); // a repeated report asks nothing more
    QVERIFY(keepAwake.isHeld());

    keepAwake.uploadsActiveChangedSlot(false);
    QVERIFY(!keepAwake.isHeld());
    // Releasing drops the descriptor, and the pipe's read end then sees end of file.
    QTRY_VERIFY(logind.inhibitorClosed());
    QCOMPARE(logind.calls.size(), 1);

    keepAwake.uploadsActiveChangedSlot(true);
    QTRY_VERIFY(keepAwake.isHeld());
    QCOMPARE(logind.calls.size(), 2);
    // The second Inhibit made a new pipe whose write end is held again.
    QVERIFY(!logind.inhibitorClosed());
}

void TestDesktop::keepAwakeUsesScreenSaverWithoutLogind()
{
    serve(screenSaver, QStringLiteral("org.freedesktop.ScreenSaver"), QStringLiteral("/org/freedesktop/ScreenSaver"));
    KeepAwake keepAwake(client, client);

    keepAwake.uploadsActiveChangedSlot(true);
    QTRY_VERIFY(keepAwake.isHeld());
    QCOMPARE(screenSaver.inhibitCalls, QStringList{QStringLiteral("TAVIX上传客户端|正在上传视频")});

    keepAwake.uploadsActiveChangedSlot(false);
    // 41 is the cookie FakeScreenSaver gave the first Inhibit, so release hands back exactly what
    // it got.
    QTRY_COMPARE(screenSaver.released, QList<uint>{41});
}

void TestDesktop::keepAwakeReleasesWhenUploadsEndBeforeTheAnswer()
{
    serve(logind, QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"));
    logind.holdAnswer = true;
    KeepAwake keepAwake(client, client);
    QSignalSpy held(&keepAwake, &KeepAwake::heldChanged);

    keepAwake.uploadsActiveChangedSlot(true);
    QTRY_VERIFY(logind.hasHeldCall());
    // Uploads end while Inhibit is still unanswered, so the lock arrives for an idle KeepAwake.
    keepAwake.uploadsActiveChangedSlot(false);
    logind.answerHeldCall(peer);

    // The late answer must not leave the lock held: heldChanged fires twice, the state ends not
    // held and the inhibitor's pipe closes.
    QTRY_COMPARE(held.size(), 2);
    QVERIFY(!keepAwake.isHeld());
    QTRY_VERIFY(logind.inhibitorClosed());
    // No second Inhibit was made because of the late answer.
    QCOMPARE(logind.calls.size(), 1);
}

void TestDesktop::keepAwakeReleasesOnExit()
{
    serve(logind, QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"));
    auto keepAwake = std::make_unique<KeepAwake>(client, client);
    keepAwake->uploadsActiveChangedSlot(true);
    QTRY_VERIFY(keepAwake->isHeld());

    // Destroying KeepAwake while it holds the lock must close the inhibitor.
    keepAwake.reset();
    QTRY_VERIFY(logind.inhibitorClosed());
}

void TestDesktop::keepAwakeWithoutInhibitorCarriesOn_data()
{
    // Three ways to have no inhibitor: a bus with none of the services, a connection that never
    // connected, and the default-constructed KeepAwake with both bus addresses pointing nowhere.
    QTest::addColumn<QString>("buses");
    QTest::newRow("bus without the services") << QStringLiteral("private");
    QTest::newRow("no bus at all") << QStringLiteral("unreachable");
    QTest::newRow("the session's own buses, unreachable") << QStringLiteral("default");
}

void TestDesktop::keepAwakeWithoutInhibitorCarriesOn()
{
    QFETCH(QString, buses);
    std::unique_ptr<KeepAwake> keepAwake;
    if (buses == QLatin1String("default")) {
        // The program's own constructor, on a machine where neither bus can be reached.
        qputenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/tavix-system-bus");
        qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/tavix-session-bus");
        keepAwake = std::make_unique<KeepAwake>();
    } else {
        const QDBusConnection connection = buses == QLatin1String("private") ? client : unreachableBus();
        keepAwake = std::make_unique<KeepAwake>(connection, connection);
    }

    keepAwake->uploadsActiveChangedSlot(true);
    // Availability settles asynchronously, hence the polling.
    QTRY_VERIFY(!keepAwake->isAvailable());
    QVERIFY(!keepAwake->isHeld());
    keepAwake->uploadsActiveChangedSlot(false);
    keepAwake->uploadsActiveChangedSlot(true);
    QVERIFY(!keepAwake->isHeld());
    // Starting again after the failure logs the missing inhibitor only once in all.
    QCOMPARE(logLinesWith(QStringLiteral("KeepAwake--no suspend inhibitor")).size(), 1);
}

// The peer answers in order, and the answers reach this process in order on one connection: once a
// round trip to the notification fake is back, the code under test has handled every earlier answer.
void TestDesktop::answersHandled()
{
    bool back = false;
    QObject context; // drops a late answer after a failed wait
    // Addressed to peer's unique name, so the call does not depend on a registered service name.
    callDBus(client, QDBusMessage::createMethodCall(peer.baseService(), QStringLiteral("/org/freedesktop/Notifications"),
                                                    QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("RoundTrip")),
             &context, [&back](const QDBusMessage &) { back = true; });
    // Polls the event loop, during which the callback sets back.
    QTRY_VERIFY(back);
}

void TestDesktop::notifiesOncePerFinishedList()
{
    serve(notifications, QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("/org/freedesktop/Notifications"));
    // The lambda answers whether the user is looking; false here lets every notification through.
    DesktopNotifier notifier(client, [] { return false; });

    // A list emptied only by deleting its rows is not news.
    notifier.listEmptiedSlot();
    notifier.uploadFinishedSlot();
    notifier.listEmptiedSlot();
    // Only the list emptied after an upload finished produced a Notify.
    QTRY_COMPARE(notifications.calls.size(), 1);
    const FakeNotifications::Call first = notifications.calls.constFirst();
    QCOMPARE(first.appName, QStringLiteral("TAVIX上传客户端"));
    QCOMPARE(first.summary, QStringLiteral("上传完成"));
    QCOMPARE(first.replacesId, 0u);
    QCOMPARE(first.hints.value(QStringLiteral("desktop-entry")).toString(), QStringLiteral("cn.tavix.TavixUpload"));
    answersHandled(); // the next one may only replace this one once its id is known

    // The next finished list takes the place of the first on the screen.
    notifier.listEmptiedSlot();
    notifier.uploadFinishedSlot();
    notifier.listEmptiedSlot();
    QTRY_COMPARE(notifications.calls.size(), 2);
    // 101 is the id FakeNotifications returned to the first Notify.
    QCOMPARE(notifications.calls.at(1).replacesId, 101u);
    // Calls arrive in order on one connection: once this one is in, any earlier one would be too.
    notifier.uploadFailedSlot(QStringLiteral("a.mp4"), 1);
    QTRY_VERIFY(notifications.calls.constLast().summary.startsWith(QStringLiteral("上传失败")));
    QCOMPARE(notifications.calls.size(), 3);
}

void TestDesktop::noNotificationWhileUserIsLooking()
{
    serve(notifications, QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("/org/freedesktop/Notifications"));
    bool looking = true;
    // The lambda reads looking each time, so flipping it mid-test takes effect at once.
    DesktopNotifier notifier(client, [&looking] { return looking; });

    notifier.uploadFinishedSlot();
    notifier.listEmptiedSlot();
    notifier.uploadFailedSlot(QStringLiteral("a.mp4"), 1);
    looking = false;
    notifier.uploadFailedSlot(QStringLiteral("b.mp4"), 3);

    // Only the failure reported after looking turned false was notified.
    QTRY_COMPARE(notifications.calls.size(), 1);
    QCOMPARE(notifications.calls.constFirst().summary, QStringLiteral("上传失败：b.mp4"));
}

void TestDesktop::notifiesOnlyLastingFailures_data()
{
    // A code with a reason must notify with that reason as its body; an empty reason means the
    // code must stay silent.
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("reason");
    QTest::newRow("no space") << 1 << QStringLiteral("上传空间不足，无法进行上传，请联系管理员");
    QTest::newRow("clock refused") << 3 << QStringLiteral("系统时间戳失效，请检查您的系统时间");
    QTest::newRow("file refused") << 7 << QStringLiteral("不接受大于39G的文件上传！");
    QTest::newRow("network, retried") << 0 << QString();
    QTest::newRow("file open, row removed") << 2 << QString();
    QTest::newRow("space low, goes on") << 5 << QString();
    QTest::newRow("stopped") << 6 << QString();
    QTest::newRow("server refused, retried") << 200 << QString();
}

void TestDesktop::notifiesOnlyLastingFailures()
{
    QFETCH(int, code);
    QFETCH(QString, reason);
    serve(notifications, QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("/org/freedesktop/Notifications"));
    DesktopNotifier notifier(client, [] { return false; });

    notifier.uploadFailedSlot(QStringLiteral("讲座 1.mp4"), code);
    // The list's own notification comes after any failure's, on the same connection.
    notifier.uploadFinishedSlot();
    notifier.listEmptiedSlot();
    QTRY_VERIFY(!notifications.calls.isEmpty() && notifications.calls.constLast().summary == QStringLiteral("上传完成"));

    // A silent code leaves only the finished-list notification.
    if (reason.isEmpty()) {
        QCOMPARE(notifications.calls.size(), 1);
        return;
    }
    QCOMPARE(notifications.calls.size(), 2);
    QCOMPARE(notifications.calls.constFirst().summary, QStringLiteral("上传失败：讲座 1.mp4"));
    QCOMPARE(notifications.calls.constFirst().body, reason);
}

void TestDesktop::notificationsWithoutServiceCarryOn()
{
    {
        // With nothing to talk to, the failure is logged once and the notifier keeps going.
        DesktopNotifier notifier(unreachableBus(), [] { return false; });
        notifier.uploadFinishedSlot();
        notifier.listEmptiedSlot();
        QTRY_COMPARE(logLinesWith(QStringLiteral("DesktopNotifier--")).size(), 1);
    }

    // A service that turns up later is used from then on; the failures before it are logged once.
    capturedLog.clear();
    DesktopNotifier notifier(client, [] { return false; });
    notifier.uploadFinishedSlot();
    notifier.listEmptiedSlot();
    notifier.uploadFailedSlot(QStringLiteral("a.mp4"), 1);
    // Three attempts without a service still log a single line.
    QTRY_COMPARE(logLinesWith(QStringLiteral("DesktopNotifier--")).size(), 1);
    serve(notifications, QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("/org/freedesktop/Notifications"));
    notifier.uploadFinishedSlot();
    notifier.listEmptiedSlot();
    QTRY_COMPARE(notifications.calls.size(), 1);
    // Success after the service appeared adds no further log line.
    QCOMPARE(logLinesWith(QStringLiteral("DesktopNotifier--")).size(), 1);
}

void TestDesktop::userIsLookingOnlyAtTheActiveWindow()
{
    // A null window and a hidden one are never counted as looked at.
    QVERIFY(!DesktopNotifier::userIsLookingAt(nullptr));
    QWidget window;
    QVERIFY(!DesktopNotifier::userIsLookingAt(&window));
    window.show();
    // The window is activated explicitly and waited for before the check.
    QApplication::setActiveWindow(&window);
    QVERIFY(QTest::qWaitForWindowActive(&window));
    QVERIFY(DesktopNotifier::userIsLookingAt(&window));
    window.showMinimized();
    // Minimizing ends it, once the window system reports the change.
    QTRY_VERIFY(!DesktopNotifier::userIsLookingAt(&window));
}

void TestDesktop::startRecordedPowerOff(const QDBusConnection &systemBus, const QString &fallbackProgram)
{
    // The fallback runs with the record path and poweroff as arguments; each result the callback
    // reports is appended to powerOffResults.
    startPowerOff(systemBus, {fallbackProgram, record(), QStringLiteral("poweroff")},
                  [this](PowerOffResult result) { powerOffResults << result; });
}

void TestDesktop::powerOffAsksLogind()
{
    serve(logind, QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"));
    startRecordedPowerOff(client, recordingScript(*scratch));

    QTRY_COMPARE(powerOffResults.size(), 1);
    QCOMPARE(powerOffResults.constFirst(), PowerOffResult::LogindAccepted);
    // PowerOff was called once, with interactive set to true.
    QCOMPARE(logind.calls, QStringList{QStringLiteral("PowerOff|true")});
    // The fallback script never ran, so the record file was never created.
    QVERIFY(!QFile::exists(record()));
    QVERIFY(logLinesWith(QStringLiteral("startPowerOff -- logind is powering off")).size() == 1);
}

void TestDesktop::powerOffFallsBackToTheCommand_data()
{
    // systemBus chooses a refusing fake logind, the private bus without logind, or a connection
    // that never connected; fallbackExists swaps the script for a program that does not exist.
    QTest::addColumn<QString>("systemBus");
    QTest::addColumn<bool>("fallbackExists");
    QTest::newRow("logind refuses") << QStringLiteral("refusing logind") << true;
    QTest::newRow("no logind on the bus") << QStringLiteral("private") << true;
    QTest::newRow("no bus at all") << QStringLiteral("unreachable") << true;
    QTest::newRow("logind refuses, fallback missing") << QStringLiteral("refusing logind") << false;
}

void TestDesktop::powerOffFallsBackToTheCommand()
{
    QFETCH(QString, systemBus);
    QFETCH(bool, fallbackExists);
    if (systemBus == QLatin1String("refusing logind")) {
        logind.refusePowerOff = true;
        serve(logind, QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"));
    }
    const QString fallback = fallbackExists ? recordingScript(*scratch) : QStringLiteral("/no/such/program");
    startRecordedPowerOff(systemBus == QLatin1String("unreachable") ? unreachableBus() : client, fallback);

    QTRY_COMPARE(powerOffResults.size(), 1);
    QCOMPARE(logLinesWith(QStringLiteral("startPowerOff -- logind did not power off")).size(), 1);
    if (systemBus == QLatin1String("refusing logind"))
        QCOMPARE(logind.calls, QStringList{QStringLiteral("PowerOff|true")});
    if (!fallbackExists) {
        QCOMPARE(powerOffResults.constFirst(), PowerOffResult::Failed);
        QCOMPARE(logLinesWith(QStringLiteral("startPowerOff -- could not start /no/such/program")).size(), 1);
        return;
    }
    QCOMPARE(powerOffResults.constFirst(), PowerOffResult::CommandStarted);
    // The script wrote its own arguments: the record path, then poweroff.
    QTRY_COMPARE(recordedLines(record()), QStringList{record() + QStringLiteral(" poweroff")});
}

void TestDesktop::powerOffReplacementCommandWins_data()
{
    // Each result comes with the log line it must produce exactly once.
    QTest::addColumn<QString>("replacement"); // %1 the recording script, %2 the record
    QTest::addColumn<PowerOffResult>("result");
    QTest::addColumn<QString>("logged");
    // Quotes keep the record path, with its space, as one argument.
    QTest::newRow("quoted arguments") << QStringLiteral("\"%1\" \"%2\" now") << PowerOffResult::CommandStarted
                                      << QStringLiteral("startPowerOff -- started");
    // A command of blanks counts as empty: Failed, and nothing runs.
    QTest::newRow("empty: nothing runs") << QStringLiteral("  ") << PowerOffResult::Failed
                                         << QStringLiteral("startPowerOff -- empty command");
    QTest::newRow("missing program") << QStringLiteral("/no/such/program --now") << PowerOffResult::Failed
                                     << QStringLiteral("startPowerOff -- could not start");
}

void TestDesktop::powerOffReplacementCommandWins()
{
    QFETCH(QString, replacement);
    QFETCH(PowerOffResult, result);
    QFETCH(QString, logged);
    serve(logind, QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"));
    const QString script = recordingScript(*scratch);
    // Fills in the script and record paths in place.
    replacement.replace(QLatin1String("%1"), script).replace(QLatin1String("%2"), record());
    // With this variable set, logind is never asked, as the last check shows; init unsets it for
    // the other tests.
    qputenv("TAVIX_POWEROFF_COMMAND", replacement.toUtf8());
    startRecordedPowerOff(client, script);

    QTRY_COMPARE(powerOffResults.size(), 1);
    QCOMPARE(powerOffResults.constFirst(), result);
    QCOMPARE(logLinesWith(logged).size(), 1);
    // Only a started command writes a line, ending in now; an empty or missing command leaves no
    // record.
    const QStringList expected = result == PowerOffResult::CommandStarted ? QStringList{record() + QStringLiteral(" now")}
                                                                          : QStringList{};
    QTRY_COMPARE(recordedLines(record()), expected);
    QVERIFY(logind.calls.isEmpty());
}

QTEST_MAIN(TestDesktop)
#include "tst_desktop.moc"
