#pragma once

// Prints the client's version on standard output when the command line asks for it with "--version".
// Returns whether it did; the caller then ends the process before any window or instance guard, so
// packaging scripts can ask an installed program what it is without a display or a running copy.
bool printVersionWhenAsked(int argc, char *argv[]);
