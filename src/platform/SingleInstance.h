#pragma once

// True when no other copy of the program runs for this user. The guard is held until the process
// ends or releaseSingleInstance() gives it up (before starting a fresh copy after a log-out).
bool acquireSingleInstance();
void releaseSingleInstance();
