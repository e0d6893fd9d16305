#pragma once

#include <QString>

// Sends the object storage library's log lines into the program's daily log. Call once, before any
// thread uses the library.
void routeOssLogToProgramLog();

// A library line as the program's log takes it: without its line feed, and with the contents of the
// credential elements an OSS error document may echo (the key id, the signature, the string that
// was signed, which holds the security token) replaced by "***". The library itself masks header
// and parameter values such as Authorization and the security token.
QString maskedOssLogLine(const QString &line);
