#include "platform/PowerOff.h"

#include <QDebug>
#include <QProcess>
#include <QStringList>

namespace {

const char replacementVariable[] = "TAVIX_POWEROFF_COMMAND";

QStringList systemCommand()
{
#ifdef Q_OS_WIN
    return {QStringLiteral("shutdown.exe"), QStringLiteral("-s"), QStringLiteral("-t"), QStringLiteral("1")};
#else
    // systemctl hands the request to logind, whose policy lets the desktop ask for authorisation.
    return {QStringLiteral("systemctl"), QStringLiteral("poweroff")};
#endif
}

QStringList powerOffCommand()
{
    if (!qEnvironmentVariableIsSet(replacementVariable))
        return systemCommand();
    return QProcess::splitCommand(qEnvironmentVariable(replacementVariable));
}

} // namespace

bool startPowerOff()
{
    QStringList command = powerOffCommand();
    if (command.isEmpty()) {
        qWarning() << "startPowerOff -- empty command in" << replacementVariable;
        return false;
    }
    const QString program = command.takeFirst();
    // Detached: the program keeps running until the system ends it and never waits for the command.
    if (!QProcess::startDetached(program, command)) {
        qWarning().noquote() << "startPowerOff -- could not start" << program;
        return false;
    }
    qDebug().noquote() << "startPowerOff -- started" << program;
    return true;
}
