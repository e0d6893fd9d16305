// Every engine verifies its peer: the API requests (and so the block transport and the download,
// which use the same handles) and the OSS library, against a server whose certificate comes from a
// test authority that only TAVIX_CA_BUNDLE makes trusted.
#define CPPHTTPLIB_OPENSSL_SUPPORT
#include <httplib.h>

#include "../ossclient/OssTestSupport.h"
#include "api/Curl.h"
#include "api/ServiceConfig.h"

extern "C" {
#include "ossclient/oss_api.h"
}

#include <QtTest>
#include <thread>

namespace {

const QByteArray tlsDir = TAVIX_TLS_DIR;
const char initiateAnswer[] = "<InitiateMultipartUploadResult><UploadId>tls-upload</UploadId></InitiateMultipartUploadResult>";

// An HTTPS server on a free loopback port with the test authority's certificate for 127.0.0.1.
class TlsServer {
public:
    TlsServer() : server((tlsDir + "/server.pem").constData(), (tlsDir + "/server.key").constData())
    {
        server.Get(".*", [](const httplib::Request &, httplib::Response &res) { res.set_content("ok", "text/plain"); });
        server.Post(".*", [](const httplib::Request &, httplib::Response &res) {
            res.set_content(initiateAnswer, "application/xml");
        });
        port = server.bind_to_any_port("127.0.0.1");
        // Bound and listening already: a connection made before the loop starts waits in the backlog.
        thread = std::thread([this] { server.listen_after_bind(); });
    }
    ~TlsServer()
    {
        server.stop();
        thread.join();
    }
    QByteArray url() const { return "https://127.0.0.1:" + QByteArray::number(port); }

private:
    httplib::SSLServer server;
    std::thread thread;
    int port = 0;
};

QByteArray apiAnswer(const QByteArray &url)
{
    CurlHandle curl;
    curl_easy_setopt(curl.get(), CURLOPT_URL, url.constData());
    const HttpAnswer answer = performCollecting(curl.get());
    return answer.transferred ? answer.body : QByteArray();
}

QByteArray initiatedUploadId(const QByteArray &endpoint)
{
    ScopedPool pool;
    oss_request_options_t *options = oss_request_options_create(pool.get());
    options->config = oss_config_create(pool.get());
    options->config->endpoint = poolString(pool.get(), endpoint);
    options->config->access_key_id = poolString(pool.get(), "id");
    options->config->access_key_secret = poolString(pool.get(), "secret");
    options->ctl = aos_http_controller_create(pool.get(), 0);
    const aos_string_t bucket = poolString(pool.get(), "tavixupload");
    const aos_string_t key = poolString(pool.get(), "clip.mp4");
    aos_string_t id = aos_null_string;
    const aos_status_t *s = oss_init_multipart_upload(options, &bucket, &key, &id, nullptr, nullptr);
    return aos_status_is_ok(s) ? bytes(id) : QByteArray();
}

// The library takes TAVIX_CA_BUNDLE when it is initialised.
QByteArray ossUploadId(const QByteArray &endpoint)
{
    if (aos_http_io_initialize("tests", 0) != 0)
        return "<no library>";
    const QByteArray uploadId = initiatedUploadId(endpoint);
    aos_http_io_deinitialize();
    return uploadId;
}

} // namespace

class TestTls : public QObject {
    Q_OBJECT

private slots:
    void cleanup() { qunsetenv("TAVIX_CA_BUNDLE"); }
    void onlyAVerifiedPeerAnswers_data();
    void onlyAVerifiedPeerAnswers();
};

void TestTls::onlyAVerifiedPeerAnswers_data()
{
    QTest::addColumn<QByteArray>("authorities");
    QTest::addColumn<bool>("verified");
    QTest::newRow("the system's authorities") << QByteArray() << false;
    QTest::newRow("another authority") << tlsDir + "/other-ca.pem" << false;
    QTest::newRow("the test authority") << tlsDir + "/ca.pem" << true;
}

void TestTls::onlyAVerifiedPeerAnswers()
{
    QFETCH(QByteArray, authorities);
    QFETCH(bool, verified);
    TlsServer server;
    if (!authorities.isEmpty())
        qputenv("TAVIX_CA_BUNDLE", authorities);
    QCOMPARE(ServiceConfig::caBundle(), authorities);

    QCOMPARE(apiAnswer(server.url()), verified ? QByteArray("ok") : QByteArray());
    QCOMPARE(ossUploadId(server.url()), verified ? QByteArray("tls-upload") : QByteArray());
}

QTEST_GUILESS_MAIN(TestTls)
#include "tst_tls.moc"
