#include "platform/PowerOff.h"

#include "platform/DBusCall.h"

#include <QCoreApplication>
#include <QDBusMessage>
#include <QDebug>
#include <QProcess>

namespace {

const char replacementVariable[] = "TAVIX_POWEROFF_COMMAND";

// logind answers an interactive call only once the desktop's authorisation dialog is done; the bus's
// default 25 seconds would fall back (and ask a second time) while the user is still typing.
constexpr int authorisationTimeoutMs = 5 * 60 * 1000;

void report(const std::function<void(PowerOffResult)> &done, PowerOffResult result)
{
    if (done)
        done(result);
}

PowerOffResult startCommand(QStringList command)
{
    if (command.isEmpty()) {
        qWarning() << "startPowerOff -- empty command in" << replacementVariable;
        return PowerOffResult::Failed;
    }
    const QString program = command.takeFirst();
    // Detached: the program keeps running until the system ends it and never waits for the command.
    if (!QProcess::startDetached(program, command)) {
        qWarning().noquote() << "startPowerOff -- could not start" << program;
        return PowerOffResult::Failed;
    }
    qDebug().noquote() << "startPowerOff -- started" << program;
    return PowerOffResult::CommandStarted;
}

// True when the variable is set; its command has then been started (or refused) instead of the
// system's power-off.
bool startReplacement(const std::function<void(PowerOffResult)> &done)
{
    if (!qEnvironmentVariableIsSet(replacementVariable))
        return false;
    report(done, startCommand(QProcess::splitCommand(qEnvironmentVariable(replacementVariable))));
    return true;
}

void askLogind(const QDBusConnection &systemBus, const QStringList &fallbackCommand,
               std::function<void(PowerOffResult)> done)
{
    QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.login1"),
        QStringLiteral("/org/freedesktop/login1"), QStringLiteral("org.freedesktop.login1.Manager"),
        QStringLiteral("PowerOff"));
    call << true; // interactive
    callDBus(systemBus, call, QCoreApplication::instance(),
             [fallbackCommand, done = std::move(done)](const QDBusMessage &reply) {
                 if (reply.type() == QDBusMessage::ReplyMessage) {
                     qDebug() << "startPowerOff -- logind is powering off";
                     report(done, PowerOffResult::LogindAccepted);
                     return;
                 }
                 qWarning().noquote() << "startPowerOff -- logind did not power off:" << reply.errorName()
                                      << reply.errorMessage() << "-- falling back to" << fallbackCommand.join(' ');
                 report(done, startCommand(fallbackCommand));
             },
             authorisationTimeoutMs);
}

} // namespace

void startPowerOff()
{
#ifdef Q_OS_WIN
    // Windows has no logind; this command is its own power-off request.
    if (!startReplacement({}))
        startCommand({QStringLiteral("shutdown.exe"), QStringLiteral("-s"), QStringLiteral("-t"), QStringLiteral("1")});
#else
    startPowerOff(desktopBus(QDBusConnection::SystemBus), {QStringLiteral("systemctl"), QStringLiteral("poweroff")});
#endif
}

void startPowerOff(const QDBusConnection &systemBus, const QStringList &fallbackCommand,
                   std::function<void(PowerOffResult)> done)
{
    if (!startReplacement(done))
        askLogind(systemBus, fallbackCommand, std::move(done));
}
