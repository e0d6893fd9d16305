/*
 * Runs a separate service program for tests and talks to it over HTTP or HTTPS. The constructor
 * starts the binary named by TAVIX_LOCALSERVICE, reads one JSON ready line from its stdout, takes
 * the API port, storage port and demo accounts from it, and points TAVIX_SERVICE_URL at the
 * service. The destructor stops the process. The helpers send JSON requests through libcurl to
 * /__test paths to arm, query and reset faults and to add accounts.
 */
#include "support/LocalService.h"

#include "api/Curl.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

namespace {

// Directory of the test certificates, fixed at build time by TAVIX_TEST_TLS_DIR.
const QString tlsDir = QStringLiteral(TAVIX_TEST_TLS_DIR);

} // namespace

LocalService::LocalService(Protocol protocol, const QStringList &extraArguments) : protocol(protocol)
{
    const QString binary = QString::fromLocal8Bit(qgetenv("TAVIX_LOCALSERVICE"));
    process.setProgram(binary);
    QStringList arguments{QStringLiteral("--data-dir"), data.path(), QStringLiteral("--exit-with-stdin")};
    // HTTPS adds the server certificate, the key and the test CA; extraArguments are appended
    // after the built-in arguments.
    if (protocol == Protocol::Https)
        arguments << QStringLiteral("--tls-cert") << tlsDir + QStringLiteral("/server.pem") << QStringLiteral("--tls-key")
                  << tlsDir + QStringLiteral("/server.key") << QStringLiteral("--tls-ca") << testCaFile();
    process.setArguments(arguments + extraArguments);
    // Only stderr is forwarded to the test output; stdout stays readable for the ready line.
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start();
    if (!process.waitForStarted(10000)) {
        qWarning("LocalService: cannot start '%s'", qPrintable(binary));
        return;
    }
    QByteArray line;
    // Reads until a full line arrives. Each wait gives up after 20 s without new data, leaving a
    // partial or empty line that parses to an empty object and port 0.
    while (!line.endsWith('\n') && process.waitForReadyRead(20000))
        line += process.readLine();
    ready = QJsonDocument::fromJson(line).object();
    apiPort = ready.value(QStringLiteral("port")).toInt();
    ossPort = ready.value(QStringLiteral("ossPort")).toInt();
    // TAVIX_SERVICE_URL is set only when the ready line reported a port.
    if (apiPort > 0)
        qputenv("TAVIX_SERVICE_URL", baseUrl().toUtf8());
    else
        qWarning("LocalService: no ready line, got '%s'", line.constData());
}

// Asks the process to stop and waits up to 10 s, then kills it and waits up to 5 s more.
LocalService::~LocalService()
{
    if (process.state() == QProcess::NotRunning)
        return;
    process.terminate();
    if (!process.waitForFinished(10000)) {
        process.kill();
        process.waitForFinished(5000);
    }
}

QString LocalService::urlOf(int port) const
{
    return QStringLiteral("%1://127.0.0.1:%2")
        .arg(protocol == Protocol::Https ? QLatin1String("https") : QLatin1String("http"))
        .arg(port);
}

QString LocalService::baseUrl() const { return urlOf(apiPort); }

QString LocalService::ossEndpoint() const { return urlOf(ossPort); }

QString LocalService::testCaFile() { return tlsDir + QStringLiteral("/ca.pem"); }

QString LocalService::demoEmail(int index) const
{
    // An index beyond the demo array yields an empty string.
    return ready.value(QStringLiteral("demo")).toArray().at(index).toObject().value(QStringLiteral("email")).toString();
}

QString LocalService::demoPassword(int index) const
{
    return ready.value(QStringLiteral("demo")).toArray().at(index).toObject().value(QStringLiteral("password")).toString();
}

void LocalService::setFault(const QString &endpoint, const QString &kind, int count, int seconds, const QString &value)
{
    const QJsonObject answer = post(QStringLiteral("/__test/fault"),
                                    {{QStringLiteral("endpoint"), endpoint}, {QStringLiteral("kind"), kind},
                                     {QStringLiteral("count"), count}, {QStringLiteral("seconds"), seconds},
                                     {QStringLiteral("value"), value}});
    // A failed QVERIFY2 here records the failure and returns from this helper only, so the calling
    // test carries on.
    QVERIFY2(answer.value(QStringLiteral("code")).toInt() == 200, "the service refused the fault");
}

void LocalService::resetFaults() { post(QStringLiteral("/__test/reset"), {}); }

bool LocalService::faultArmed(const QString &endpoint) const
{
    const QByteArray answer = get(QStringLiteral("/__test/fault?endpoint=") + endpoint);
    // A missing data or armed field reads as false.
    return QJsonDocument::fromJson(answer).object().value(QStringLiteral("data")).toObject()
        .value(QStringLiteral("armed")).toBool();
}

void LocalService::putAccount(const QJsonObject &account)
{
    const QJsonObject answer = post(QStringLiteral("/__test/account"), account);
    QVERIFY2(answer.value(QStringLiteral("code")).toInt() == 200, "the service refused the account");
}

namespace {

// Performs one blocking request: a JSON POST when postBody is non-null, otherwise a GET. The
// result of curl_easy_perform is not checked, so a failed transfer shows up as an empty or partial
// answer.
QByteArray transfer(const QString &url, const QByteArray *postBody, long *status)
{
    QByteArray answer;
    CurlHandle curl;
    const QByteArray urlBytes = url.toUtf8();
    CurlHeaders headers;
    curl_easy_setopt(curl.get(), CURLOPT_URL, urlBytes.constData());
    // Unary + turns the non-capturing lambda into the plain function pointer curl needs. It
    // appends each chunk to the QByteArray set as WRITEDATA and returns the full size so the
    // transfer continues.
    curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, +[](char *d, size_t s, size_t n, void *u) {
        static_cast<QByteArray *>(u)->append(d, static_cast<int>(s * n));
        return s * n;
    });
    curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &answer);
    curl_easy_setopt(curl.get(), CURLOPT_TIMEOUT, 30L);
    if (postBody) {
        headers.append("Content-Type: application/json");
        curl_easy_setopt(curl.get(), CURLOPT_HTTPHEADER, headers.get());
        curl_easy_setopt(curl.get(), CURLOPT_POSTFIELDS, postBody->constData());
        // An explicit size makes curl send the buffer as given instead of measuring it as a C
        // string.
        curl_easy_setopt(curl.get(), CURLOPT_POSTFIELDSIZE, static_cast<long>(postBody->size()));
    }
    curl_easy_perform(curl.get());
    if (status)
        *status = responseStatus(curl.get());
    return answer;
}

} // namespace

QJsonObject LocalService::post(const QString &path, const QJsonObject &body) const
{
    const QByteArray bytes = QJsonDocument(body).toJson(QJsonDocument::Compact);
    // An answer that is not a JSON object becomes an empty object, whose "code" reads as 0.
    return QJsonDocument::fromJson(transfer(baseUrl() + path, &bytes, nullptr)).object();
}

QByteArray LocalService::get(const QString &pathAndQuery, long *status) const
{
    return transfer(baseUrl() + pathAndQuery, nullptr, status);
}
