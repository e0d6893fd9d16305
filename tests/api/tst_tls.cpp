// Every engine verifies its peer: the API requests (and so the block transport and the download,
// which make their handles the same way) and the OSS library, against the local service over HTTPS,
// whose certificate comes from a test authority that only TAVIX_CA_BUNDLE makes trusted.
#include "../ossclient/OssTestSupport.h"
#include "api/Curl.h"
#include "api/ServiceConfig.h"
#include "support/LocalService.h"

extern "C" {
#include "ossclient/oss_api.h"
}

#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

namespace {

// Temporary credentials for the object storage library, fetched once from the local service in
// initTestCase.
struct Credentials {
    QByteArray id;
    QByteArray secret;
    QByteArray token;
};

// Returns an empty array whenever the transfer did not complete, so an unverified peer yields no
// body for the login check.
QByteArray apiAnswer(const QString &url)
{
    CurlHandle curl;
    const QByteArray urlBytes = url.toUtf8();
    curl_easy_setopt(curl.get(), CURLOPT_URL, urlBytes.constData());
    const HttpAnswer answer = performCollecting(curl.get());
    return answer.transferred ? answer.body : QByteArray();
}

// The options, config and strings all live in the pool, which is freed when the function returns.
// The upload id is turned into a QByteArray while the pool still exists.
QByteArray initiatedUploadId(const QByteArray &endpoint, const Credentials &credentials)
{
    ScopedPool pool;
    oss_request_options_t *options = oss_request_options_create(pool.get());
    options->config = oss_config_create(pool.get());
    options->config->endpoint = poolString(pool.get(), endpoint);
    options->config->access_key_id = poolString(pool.get(), credentials.id);
    options->config->access_key_secret = poolString(pool.get(), credentials.secret);
    options->config->sts_token = poolString(pool.get(), credentials.token);
    options->ctl = aos_http_controller_create(pool.get(), 0);
    const aos_string_t bucket = poolString(pool.get(), "tavixupload");
    const aos_string_t key = poolString(pool.get(), "clip.mp4");
    aos_string_t id = aos_null_string;
    const aos_status_t *s = oss_init_multipart_upload(options, &bucket, &key, &id, nullptr, nullptr);
    // Any failed status, a refused handshake included, gives an empty id.
    return aos_status_is_ok(s) ? bytes(id) : QByteArray();
}

// The library takes TAVIX_CA_BUNDLE when it is initialised.
QByteArray ossUploadId(const QByteArray &endpoint, const Credentials &credentials)
{
    // Initialisation runs fresh for each call, and deinitialisation follows it, so each data row's
    // TAVIX_CA_BUNDLE is read again.
    if (aos_http_io_initialize("tests", 0) != 0)
        return QByteArray();
    const QByteArray uploadId = initiatedUploadId(endpoint, credentials);
    aos_http_io_deinitialize();
    return uploadId;
}

} // namespace

class TestTls : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup() { qunsetenv("TAVIX_CA_BUNDLE"); }
    void onlyAVerifiedPeerAnswers_data();
    void onlyAVerifiedPeerAnswers();

private:
    // Started when the test object is built; initTestCase only checks that it runs over HTTPS.
    LocalService service{LocalService::Protocol::Https};
    Credentials credentials;
};

void TestTls::initTestCase()
{
    QVERIFY(service.isRunning());
    QVERIFY(service.baseUrl().startsWith(QLatin1String("https://")));
    // The credential request goes through the same verification, so it needs the test authority;
    // the variable is removed straight afterwards.
    qputenv("TAVIX_CA_BUNDLE", QFile::encodeName(LocalService::testCaFile()));
    const QJsonObject data = service.post(QStringLiteral("/__test/oss/credentials"), {}).value(QStringLiteral("data")).toObject();
    credentials = {data.value(QStringLiteral("accessKeyId")).toString().toUtf8(),
                   data.value(QStringLiteral("accessKeySecret")).toString().toUtf8(),
                   data.value(QStringLiteral("securityToken")).toString().toUtf8()};
    qunsetenv("TAVIX_CA_BUNDLE");
    QVERIFY(!credentials.id.isEmpty());
}

void TestTls::onlyAVerifiedPeerAnswers_data()
{
    QTest::addColumn<QByteArray>("authorities");
    QTest::addColumn<bool>("verified");
    QTest::newRow("the system's authorities") << QByteArray() << false;
    // A PEM file beside the test authority that did not sign the service's certificate.
    QTest::newRow("another authority") << QFile::encodeName(QFileInfo(LocalService::testCaFile()).path() + "/other-ca.pem")
                                       << false;
    QTest::newRow("the test authority") << QFile::encodeName(LocalService::testCaFile()) << true;
}

void TestTls::onlyAVerifiedPeerAnswers()
{
    QFETCH(QByteArray, authorities);
    QFETCH(bool, verified);
    // The first row leaves the variable unset, so no bundle is configured; cleanup unsets it after
    // every row.
    if (!authorities.isEmpty())
        qputenv("TAVIX_CA_BUNDLE", authorities);
    // ServiceConfig must report exactly what the environment holds, which is empty when nothing is
    // set.
    QCOMPARE(ServiceConfig::caBundle(), authorities);

    const QByteArray login = apiAnswer(service.baseUrl() + QStringLiteral("/v2/user/login?email=nobody%40tavix.local"));
    // Only a verified connection reaches the service, which then answers that the unknown user
    // does not exist.
    QCOMPARE(login.contains("user is not exist"), verified);
    QCOMPARE(!ossUploadId(service.ossEndpoint().toUtf8(), credentials).isEmpty(), verified);
}

QTEST_GUILESS_MAIN(TestTls)
#include "tst_tls.moc"
