/*
 * Resolves each service address and deployment value from the environment on every call, with
 * blanks trimmed. When a variable is unset or blank it falls back to the built-in production
 * value.
 */
#include "api/ServiceConfig.h"

#include <QByteArray>

namespace {

QString environment(const char *name)
{
    return QString::fromUtf8(qgetenv(name)).trimmed();
}

// Removes every trailing slash, so "x//" and "x" give the same base for appending paths.
QString withoutTrailingSlash(QString url)
{
    while (url.endsWith(QLatin1Char('/')))
        url.chop(1);
    return url;
}

// A server's own variable wins, then the one base URL for all servers, then production.
QString serverUrl(const char *ownVariable, const char *productionUrl)
{
    QString url = environment(ownVariable);
    if (url.isEmpty())
        url = environment("TAVIX_SERVICE_URL");
    if (url.isEmpty())
        url = QString::fromLatin1(productionUrl);
    return withoutTrailingSlash(url);
}

} // namespace

namespace ServiceConfig {

QString apiUrl() { return serverUrl("TAVIX_API_URL", "https://api.tavix.cn"); }
QString consoleUrl() { return serverUrl("TAVIX_CONSOLE_URL", "https://console.tavix.cn"); }
QString downloadUrl() { return serverUrl("TAVIX_DOWNLOAD_URL", "https://download.tavix.cn"); }
QString imageUrl() { return serverUrl("TAVIX_IMAGE_URL", "https://img.tavix.cn"); }
QString webUrl() { return serverUrl("TAVIX_WEB_URL", "https://www.tavix.cn"); }
QString accountUrl() { return serverUrl("TAVIX_ACCOUNT_URL", "https://account.tavix.cn"); }
QString chatUrl() { return serverUrl("TAVIX_CHAT_URL", "https://chat.tavix.cn"); }

// Unlike the URLs, the host ignores TAVIX_SERVICE_URL and keeps any trailing slash.
QString playerHost()
{
    const QString host = environment("TAVIX_PLAYER_HOST");
    return host.isEmpty() ? QStringLiteral("player.tavix.cn") : host;
}

QString consoleSignPrefix()
{
    const QString prefix = environment("TAVIX_CONSOLE_SIGN_PREFIX");
    return prefix.isEmpty() ? QStringLiteral("qrvttlbureqlltvu") : prefix;
}


// Only exactly "1", after trimming, turns the trace on.
bool curlVerbose() { return environment("TAVIX_CURL_VERBOSE") == QLatin1String("1"); }

// Read untrimmed, unlike the other values; empty means the system's authorities.
QByteArray caBundle() { return qgetenv("TAVIX_CA_BUNDLE"); }

} // namespace ServiceConfig
