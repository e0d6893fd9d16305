#pragma once

// Asks the operating system to turn the computer off and returns without waiting. When the
// environment names TAVIX_POWEROFF_COMMAND, that command (a program and its arguments, run without a
// shell) is started instead, even when it is empty: a test machine must never be powered off.
// False, after a log line, when nothing could be started.
bool startPowerOff();
