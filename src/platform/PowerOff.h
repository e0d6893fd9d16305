#pragma once

#include <QStringList>

#include <functional>

class QDBusConnection;

// How a power-off request went. Failures are also logged where they happen.
enum class PowerOffResult {
    LogindAccepted, // logind took the request (after the desktop's authorisation, if it asked)
    CommandStarted, // the command runs; it may still fail on its own
    Failed,         // nothing could be asked or started
};

// Asks the operating system to turn the computer off and returns without waiting. On Linux that is
// logind's PowerOff on the system bus, interactive so the desktop may ask for authorisation, and
// `systemctl poweroff` when the call fails; on Windows "shutdown.exe". When the environment names
// TAVIX_POWEROFF_COMMAND, that command (a program and its arguments, run without a shell) is started
// instead, even when it is empty: a test machine must never be powered off.
void startPowerOff();

// The same with logind looked for on `systemBus` and `fallbackCommand` run when it cannot be asked;
// TAVIX_POWEROFF_COMMAND still wins over both. `done`, if given, hears the result once, later or
// before this returns; the answer is handled in the application's thread.
void startPowerOff(const QDBusConnection &systemBus, const QStringList &fallbackCommand,
                   std::function<void(PowerOffResult)> done = {});
