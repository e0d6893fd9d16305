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
bool curlVerbose();
// TAVIX_CA_BUNDLE: a PEM file of the certificate authorities to trust instead of the system's (a
// company proxy's CA, the local service's test CA); empty for the system's. Peers are always verified.
QByteArray caBundle();

} // namespace ServiceConfig
