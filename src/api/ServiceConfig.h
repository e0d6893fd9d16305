#pragma once

#include <QString>

// Every address of the service and every deployment value lives here, read from the environment
// once per call so tests can point the client at the local service.
namespace ServiceConfig {

QString apiUrl();
QString consoleUrl();
QString downloadUrl();
QString imageUrl();
QString webUrl();
QString accountUrl();
QString chatUrl();
QString playerHost();
QString consoleSignPrefix();
// Empty when the system's own power-off is to be used.
QString powerOffCommand();
bool curlVerbose();

} // namespace ServiceConfig
