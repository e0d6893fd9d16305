// The four multipart operations against the local service's OSS endpoint over real HTTP.
#include "OssTestSupport.h"
#include "support/LocalService.h"
#include "support/TestFiles.h"

extern "C" {
#include "ossclient/aos_crc64.h"
#include "ossclient/oss_api.h"
}

#include <QCryptographicHash>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QtTest>
#include <arpa/inet.h>
#include <atomic>
#include <functional>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// Every request an Operation makes names this bucket, and storedObject asks the service about
// objects in it too.
const QByteArray bucketName = "tavixupload";

// The access key pair and security token that newCredentials gets from the service; the token
// becomes the configuration's STS token on every request.
struct Credentials {
    QByteArray id;
    QByteArray secret;
    QByteArray token;
};

// One operation's pool, options, config and controller, as the upload worker makes them.
class Operation {
public:
    // Everything is allocated from this object's own pool, so the options, configuration and
    // controller live exactly as long as the Operation and die with it; nothing here may be used
    // after the Operation goes out of scope.
    Operation(const QByteArray &endpoint, const Credentials &credentials)
    {
        options = oss_request_options_create(pool.get());
        options->config = oss_config_create(pool.get());
        options->config->endpoint = poolString(pool.get(), endpoint);
        options->config->access_key_id = poolString(pool.get(), credentials.id);
        options->config->access_key_secret = poolString(pool.get(), credentials.secret);
        options->config->sts_token = poolString(pool.get(), credentials.token);
        options->ctl = aos_http_controller_create(pool.get(), 0);
    }
    aos_pool_t *p() const { return pool.get(); }
    aos_string_t str(const QByteArray &text) const { return poolString(pool.get(), text); }
    // Request options of this operation only, so a test can shorten the low-speed window.
    aos_http_request_options_t *ownRequestOptions()
    {
        // Copies the controller's current request options into this pool and points the controller
        // at the copy, so a test can change speed_time here while whatever the controller pointed
        // at before stays as it was.
        auto *own = static_cast<aos_http_request_options_t *>(apr_palloc(pool.get(), sizeof(aos_http_request_options_t)));
        *own = *options->ctl->options;
        options->ctl->options = own;
        return own;
    }

    // The upload id is overwritten even when the call fails;
    // refusedRequestsCarryTheServiceErrorCode starts it as "unchanged" and expects it empty
    // afterwards.
    aos_status_t *initiate(const QByteArray &object, QByteArray *uploadId, aos_table_t *headers = nullptr)
    {
        const aos_string_t bucket = str(bucketName), key = str(object);
        aos_string_t id = aos_null_string;
        aos_status_t *s = oss_init_multipart_upload(options, &bucket, &key, &id, headers, nullptr);
        *uploadId = bytes(id);
        return s;
    }
    // Sends bytes [from, to) of the file as part `number`: uploadWhole passes (0, 4194304) then
    // (4194304, 8388608), and equal bounds such as (4, 4) make an empty part; `cancel`, `user` and
    // `progress` go straight to the library, which hands `user` to the progress callback.
    aos_status_t *uploadPart(const QByteArray &object, const QByteArray &uploadId, int number, const QString &path,
                             qint64 from, qint64 to, const int *cancel = nullptr, void *user = nullptr,
                             oss_progress_callback progress = nullptr)
    {
        const aos_string_t bucket = str(bucketName), key = str(object), id = str(uploadId);
        oss_upload_file_t *file = oss_create_upload_file(pool.get());
        file->filename = str(path.toUtf8());
        file->file_pos = from;
        file->file_last = to;
        return oss_upload_part_from_file(user, cancel, options, &bucket, &key, &id, number, file, progress, nullptr);
    }
    // The listing parameters come from this pool and stay readable after the call, so callers can
    // inspect part_list and truncated.
    aos_status_t *list(const QByteArray &object, const QByteArray &uploadId, oss_list_upload_part_params_t **params)
    {
        const aos_string_t bucket = str(bucketName), key = str(object), id = str(uploadId);
        *params = oss_create_list_upload_part_params(pool.get());
        return oss_list_upload_part(options, &bucket, &key, &id, *params, nullptr);
    }
    // Completes with every part the service lists, in list order.
    aos_status_t *completeListed(const QByteArray &object, const QByteArray &uploadId, aos_table_t *headers = nullptr)
    {
        oss_list_upload_part_params_t *params = nullptr;
        aos_status_t *s = list(object, uploadId, &params);
        // A listing failure is handed back as it stands, which is how the listParts rows of
        // faultsBecomeStatuses see their fault as the final status.
        if (!aos_status_is_ok(s))
            return s;
        // The list head lives on the stack, but its entries come from the pool; adding at the tail
        // keeps them in listing order.
        aos_list_t parts;
        aos_list_init(&parts);
        aos_list_t *node;
        aos_list_for_each(node, &params->part_list)
        {
            auto *listed = aos_list_entry(node, oss_list_part_content_t);
            oss_complete_part_content_t *entry = oss_create_complete_part_content(pool.get());
            entry->part_number = listed->part_number;
            // Only the string structure is copied, so the entry points at the same ETag bytes as
            // the listing; both belong to this Operation's pool.
            entry->etag = listed->etag;
            aos_list_add_tail(&entry->node, &parts);
        }
        const aos_string_t bucket = str(bucketName), key = str(object), id = str(uploadId);
        return oss_complete_multipart_upload(options, &bucket, &key, &id, &parts, headers, nullptr);
    }

    oss_request_options_t *options = nullptr;

private:
    ScopedPool pool;
};

// Formats a status for failure messages, turning a missing error code or message into an empty
// string, for example "code 403 SignatureDoesNotMatch ...".
QString describe(const aos_status_t *s)
{
    return QStringLiteral("code %1 %2 %3").arg(s->code).arg(QString::fromUtf8(s->error_code ? s->error_code : ""),
                                                       QString::fromUtf8(s->error_msg ? s->error_msg : ""));
}

// Sets the cancel flag the way the worker's GUI thread does: an atomic store.
void cancelOnFirstProgress(void *user, int64_t, int64_t)
{
    // The callers pass the same int as both the cancel flag and the user data, so the first
    // progress report raises the very flag the library is polling.
    __atomic_store_n(static_cast<int *>(user), 1, __ATOMIC_RELEASE);
}

// Sets the cancel flag once the whole body has gone: from then on only the answer is awaited.
void cancelOnLastByte(void *user, int64_t consumed, int64_t total)
{
    // consumed equals total only on the report for the final byte; for a 1000-byte part that is
    // the report of 1000 of 1000.
    if (consumed == total)
        __atomic_store_n(static_cast<int *>(user), 1, __ATOMIC_RELEASE);
}

// A loopback HTTP peer whose every connection follows a script: it shows what the local service
// cannot be made to do, such as closing a kept-alive connection under a request. Connections are
// served one after another on a thread of its own; each gets its number, counting from 0.
class ScriptedPeer {
public:
    using Script = std::function<void(int fd, int connection)>;

    explicit ScriptedPeer(Script script) : script(std::move(script))
    {
        // Bound to the loopback address with port 0, so the kernel picks a free port, and
        // getsockname below reads it back for endpoint().
        listener = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        ::bind(listener, reinterpret_cast<sockaddr *>(&address), sizeof address);
        ::listen(listener, 8);
        ::getsockname(listener, reinterpret_cast<sockaddr *>(&address), &length);
        port = ntohs(address.sin_port);
        // The serving thread starts only after the port is known, so endpoint() is already valid
        // when the constructor returns.
        serving = std::thread([this] { serve(); });
    }
    // stopping is set first, so a connection accepted during teardown is closed without running
    // the script; shutting down the current socket wakes a script blocked in recv, and shutting
    // down the listener makes accept fail, which ends serve and allows the join.
    ~ScriptedPeer()
    {
        // The client keeps its last connection open; the script may be waiting on it.
        stopping.store(true);
        ::shutdown(current.load(), SHUT_RDWR);
        ::shutdown(listener, SHUT_RDWR);
        serving.join();
        ::close(listener);
    }

    QByteArray endpoint() const { return "http://127.0.0.1:" + QByteArray::number(port); }

    // The body of the next request on `fd` (headers up to the blank line, then Content-Length
    // bytes); empty when the peer closed first. `headOut` receives the request line and headers.
    static QByteArray readRequestBody(int fd, QByteArray *headOut = nullptr)
    {
        QByteArray head;
        char c;
        while (!head.endsWith("\r\n\r\n")) {
            // A peer that closes, or a shutdown from the destructor, ends the head early and
            // returns an empty body.
            if (::recv(fd, &c, 1, 0) != 1)
                return QByteArray();
            head.append(c);
        }
        if (headOut)
            *headOut = head;
        qint64 length = 0;
        for (const QByteArray &line : head.split('\n')) {
            // The match is case-insensitive and mid(15) skips the fifteen characters of
            // "content-length:"; trimmed drops the space and the trailing carriage return. Without
            // this header the length stays 0, the body comes back empty, and the scripts treat
            // that request as the end.
            if (line.toLower().startsWith("content-length:"))
                length = line.mid(15).trimmed().toLongLong();
        }
        QByteArray body;
        while (body.size() < length) {
            char chunk[65536];
            // Each read asks for no more than the bytes still owed, so the body never swallows the
            // start of the next request.
            const ssize_t n = ::recv(fd, chunk, size_t(qMin<qint64>(sizeof chunk, length - body.size())), 0);
            // A connection cut mid-body returns the bytes that did arrive.
            if (n <= 0)
                break;
            body.append(chunk, int(n));
        }
        return body;
    }
    // Loops until every byte is written, because one send may write only part of the buffer.
    static void send(int fd, const QByteArray &bytes)
    {
        for (qint64 sent = 0; sent < bytes.size();) {
            // MSG_NOSIGNAL turns a write to a closed client into an error return rather than
            // SIGPIPE; the rest of the answer is then dropped without notice.
            const ssize_t n = ::send(fd, bytes.constData() + sent, size_t(bytes.size() - sent), MSG_NOSIGNAL);
            if (n <= 0)
                return;
            sent += n;
        }
    }

private:
    // Connections are taken one at a time, so the script of connection 1 begins only after
    // connection 0 has been closed; the loop ends when accept fails after the destructor shuts the
    // listener.
    void serve()
    {
        for (int connection = 0;; ++connection) {
            const int fd = ::accept(listener, nullptr, nullptr);
            if (fd < 0)
                return;
            // Published so that the destructor can shut down the connection the script is blocked
            // on.
            current.store(fd);
            if (!stopping.load())
                script(fd, connection);
            current.store(-1);
            ::close(fd);
        }
    }

    // Runs on the serving thread, not on the test's thread.
    Script script;
    std::atomic<bool> stopping{false};
    // The socket being served, or -1 between connections.
    std::atomic<int> current{-1};
    int listener = -1;
    quint16 port = 0;
    std::thread serving;
};

// A part accepted the way OSS answers it, with the CRC-64 of the bytes that arrived.
QByteArray partAccepted(const QByteArray &body)
{
    const uint64_t crc = aos_crc64(0, body.constData(), size_t(body.size()));
    return "HTTP/1.1 200 OK\r\nETag: \"e\"\r\nx-oss-hash-crc64ecma: " + QByteArray::number(quint64(crc))
           + "\r\nContent-Length: 0\r\n\r\n";
}

} // namespace

// Drives the library against the local service, or against a ScriptedPeer, and checks both the
// statuses it returns and what the service ended up storing.
class TestOssClientMultipart : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    // Pairs the single library initialisation in initTestCase; it runs once, after the last test.
    void cleanupTestCase() { aos_http_io_deinitialize(); }
    // Runs before each test, so a fault set by one test never reaches the next.
    void init() { service.resetFaults(); }

    void wholeFileInPartsMatchesByHash_data();
    void wholeFileInPartsMatchesByHash();
    void contentTypeOfInitiateAndComplete();
    void hostileObjectNameStaysInTheDataDirectory();
    void bothFramingsAreRefused();
    void refusedRequestsCarryTheServiceErrorCode_data();
    void refusedRequestsCarryTheServiceErrorCode();
    void faultsBecomeStatuses_data();
    void faultsBecomeStatuses();
    void invalidArgumentHitsOnlyTheChosenPart();
    void cancelFlagAbortsAPart();
    void lowSpeedLimitEndsAStall();
    void cancelFlagEndsAWaitForTheAnswer();
    void emptyPartSendsNoBytes();
    void completeDocumentLongerThanTheFirstBuffer();
    void missingFileIsOpenFileFail();
    void severalUploadsFromSeveralThreads();
    void logNeverShowsCredentials();
    void closedKeptAliveConnectionIsSentAgain();
    void largePartsShareOneConnectionWithoutExpect();
    void oversizedErrorAnswerIsRefused();
    void xmlParseErrorsGoThroughTheLogWriter();

private:
    // Asks the service's test endpoint for a fresh key pair and token; initTestCase fails if the
    // id comes back empty.
    Credentials newCredentials();
    QByteArray pathStyleEndpoint() const { return service.ossEndpoint().toUtf8(); }
    QByteArray virtualHostEndpoint() const
    {
        return QByteArray("http://localhost:") + QByteArray::number(service.ossPortNumber());
    }
    // The key is percent-encoded in full, so "../../../escaped-object.mp4" reaches the query as
    // "..%2F..%2F..%2Fescaped-object.mp4".
    QJsonObject storedObject(const QByteArray &key);
    // Initiate, all parts of `partSize`, list, complete: the status of the first failing step.
    QString uploadWhole(const QByteArray &endpoint, const Credentials &c, const QByteArray &key, const QString &path,
                        qint64 size, qint64 partSize, aos_table_t *(*completeHeaders)(aos_pool_t *) = nullptr);

    LocalService service;
    QTemporaryDir dir;
    Credentials credentials;
};

void TestOssClientMultipart::initTestCase()
{
    QVERIFY(service.isRunning());
    QCOMPARE(aos_http_io_initialize("tests", 0), 0);
    credentials = newCredentials();
    QVERIFY(!credentials.id.isEmpty());
}

Credentials TestOssClientMultipart::newCredentials()
{
    // The service wraps its answer in a "data" object; missing fields give empty strings.
    const QJsonObject data = service.post(QStringLiteral("/__test/oss/credentials"), {}).value(QStringLiteral("data")).toObject();
    return {data.value(QStringLiteral("accessKeyId")).toString().toUtf8(),
            data.value(QStringLiteral("accessKeySecret")).toString().toUtf8(),
            data.value(QStringLiteral("securityToken")).toString().toUtf8()};
}

QJsonObject TestOssClientMultipart::storedObject(const QByteArray &key)
{
    const QByteArray answer = service.get(QStringLiteral("/__test/oss/object?bucket=%1&key=%2")
                                              .arg(QString::fromUtf8(bucketName), QString::fromUtf8(QUrl::toPercentEncoding(QString::fromUtf8(key)))));
    return QJsonDocument::fromJson(answer).object().value(QStringLiteral("data")).toObject();
}

// Returns an empty string on success, otherwise the failing step with its status, for example
// "part 2 code 400 ...". Each call builds its own Operation, so concurrent calls share no pool.
QString TestOssClientMultipart::uploadWhole(const QByteArray &endpoint, const Credentials &c, const QByteArray &key,
                                            const QString &path, qint64 size, qint64 partSize,
                                            aos_table_t *(*completeHeaders)(aos_pool_t *))
{
    Operation op(endpoint, c);
    QByteArray uploadId;
    aos_status_t *s = op.initiate(key, &uploadId);
    if (!aos_status_is_ok(s))
        return QStringLiteral("initiate ") + describe(s);
    int number = 1;
    // Parts are numbered from 1 and the last one is cut short at size: size 120 with partSize 1
    // gives parts 1 to 120 of one byte each.
    for (qint64 at = 0; at < size; at += partSize, ++number) {
        s = op.uploadPart(key, uploadId, number, path, at, qMin(size, at + partSize));
        if (!aos_status_is_ok(s))
            return QStringLiteral("part %1 ").arg(number) + describe(s);
    }
    // The headers are built in the Operation's pool, so they live until the complete request has
    // been sent.
    s = op.completeListed(key, uploadId, completeHeaders ? completeHeaders(op.p()) : nullptr);
    return aos_status_is_ok(s) ? QString() : QStringLiteral("complete ") + describe(s);
}

void TestOssClientMultipart::wholeFileInPartsMatchesByHash_data()
{
    QTest::addColumn<bool>("virtualHost");
    QTest::addColumn<qint64>("size");
    // With 4194304-byte parts: 8388609 bytes give three parts, the last of one byte; 8388608 give
    // exactly two; 4194303 give a single short part. The virtual-host row reaches the service
    // under the name localhost rather than the address.
    QTest::newRow("virtual host, one byte over two parts") << true << qint64(2 * 4194304 + 1);
    QTest::newRow("path-style, exactly two parts") << false << qint64(2 * 4194304);
    QTest::newRow("path-style, one byte below one part") << false << qint64(4194303);
}

static aos_table_t *callbackHeaders(aos_pool_t *pool)
{
    // The service fills ${object} and ${size} when it makes the callback; the test then looks for
    // the filled-in body among the callbacks it recorded.
    const QJsonObject callback{{QStringLiteral("callbackUrl"), QStringLiteral("http://127.0.0.1/v2/ossupload/callback")},
                               {QStringLiteral("callbackBody"), QStringLiteral("object=${object}&size=${size}&vid=v1")},
                               {QStringLiteral("callbackBodyType"), QStringLiteral("application/x-www-form-urlencoded")}};
    aos_table_t *headers = apr_table_make(pool, 2);
    // The callback JSON travels in compact form and base64-encoded in the x-oss-callback header of
    // the complete request.
    apr_table_set(headers, "x-oss-callback",
                  QJsonDocument(callback).toJson(QJsonDocument::Compact).toBase64().constData());
    return headers;
}

void TestOssClientMultipart::wholeFileInPartsMatchesByHash()
{
    QFETCH(bool, virtualHost);
    QFETCH(qint64, size);
    const QString path = writeVaryingFile(dir, QStringLiteral("whole.bin"), size);
    const QByteArray key = "uploadvideo/20261212/v" + QByteArray::number(size) + ".mp4";
    QCOMPARE(uploadWhole(virtualHost ? virtualHostEndpoint() : pathStyleEndpoint(), credentials, key, path, size,
                         4194304, callbackHeaders),
             QString());
    const QJsonObject stored = storedObject(key);
    // JSON numbers arrive as doubles; sizes of a few megabytes convert back exactly.
    QCOMPARE(qint64(stored.value(QStringLiteral("size")).toDouble()), size);
    QCOMPARE(stored.value(QStringLiteral("sha256")).toString(), sha256Of(path));
    const QJsonArray callbacks = QJsonDocument::fromJson(service.get(QStringLiteral("/__test/oss/callbacks")))
                                     .object().value(QStringLiteral("data")).toArray();
    // For the first row this looks for
    // "object=uploadvideo/20261212/v8388609.mp4&size=8388609&vid=v1".
    QVERIFY(callbacks.contains(QStringLiteral("object=%1&size=%2&vid=v1").arg(QString::fromUtf8(key)).arg(size)));
}

void TestOssClientMultipart::contentTypeOfInitiateAndComplete()
{
    // The service signs over Content-Type, so each success also shows the type reached the wire.
    const QString path = writeVaryingFile(dir, QStringLiteral("type.bin"), 10);
    Operation op(pathStyleEndpoint(), credentials);
    QByteArray uploadId;
    // An empty table: the library writes the type it derives from the extension into it, and
    // ".MP4" in upper case still gives video/mp4.
    aos_table_t *derived = apr_table_make(op.p(), 1);
    QVERIFY(aos_status_is_ok(op.initiate("a/clip.MP4", &uploadId, derived)));
    QCOMPARE(QByteArray(apr_table_get(derived, "Content-Type")), QByteArray("video/mp4"));
    aos_table_t *given = apr_table_make(op.p(), 1);
    apr_table_set(given, "Content-Type", "text/plain");
    // A second upload is started here, and its id replaces the first in uploadId; the part and the
    // complete below belong to this second upload.
    QVERIFY(aos_status_is_ok(op.initiate("a/clip.mp4", &uploadId, given)));
    QCOMPARE(QByteArray(apr_table_get(given, "Content-Type")), QByteArray("text/plain"));

    QVERIFY(aos_status_is_ok(op.uploadPart("a/clip.mp4", uploadId, 1, path, 0, 10)));
    aos_table_t *completeHeaders = apr_table_make(op.p(), 1);
    apr_table_set(completeHeaders, "Content-Type", "text/plain");
    QVERIFY(aos_status_is_ok(op.completeListed("a/clip.mp4", uploadId, completeHeaders)));
    // The complete request's Content-Type ends up as the form type even though text/plain was set,
    // and the table passed in shows the replaced value.
    QCOMPARE(QByteArray(apr_table_get(completeHeaders, "Content-Type")), QByteArray("application/x-www-form-urlencoded"));
}

void TestOssClientMultipart::hostileObjectNameStaysInTheDataDirectory()
{
    const QString path = writeVaryingFile(dir, QStringLiteral("hostile.bin"), 100);
    const QByteArray key = "../../../escaped-object.mp4";
    QCOMPARE(uploadWhole(pathStyleEndpoint(), credentials, key, path, 100, 100), QString());
    QCOMPARE(storedObject(key).value(QStringLiteral("sha256")).toString(), sha256Of(path));
    // The key climbs at most three levels, so the data directory and its three parents are each
    // checked for the escaped file.
    QDir outside(service.dataDir());
    for (int up = 0; up < 3; ++up) {
        outside.cdUp();
        QVERIFY(!outside.exists(QStringLiteral("escaped-object.mp4")));
    }
}

void TestOssClientMultipart::bothFramingsAreRefused()
{
    // A hand-made request with Content-Length and chunked framing at once, as the library once sent.
    CURL *curl = curl_easy_init();
    curl_slist *headers = curl_slist_append(nullptr, "Content-Length: 5");
    headers = curl_slist_append(headers, "Transfer-Encoding: chunked");
    // Aims at the part upload path of the bucket with query parameters, using curl directly so the
    // library cannot correct the framing.
    const QByteArray url = pathStyleEndpoint() + "/tavixupload/x.mp4?uploadId=U&partNumber=1";
    QByteArray answer;
    curl_easy_setopt(curl, CURLOPT_URL, url.constData());
    curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, "PUT");
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, "hello");
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    // The unary plus turns the capture-less lambda into a plain function pointer, which the
    // variadic curl_easy_setopt needs for a write callback.
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, +[](char *data, size_t size, size_t count, void *out) {
        static_cast<QByteArray *>(out)->append(data, int(size * count));
        return size * count;
    });
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &answer);
    long status = 0;
    const CURLcode code = curl_easy_perform(curl);
    // The response code is read whatever perform returned; the comparisons below check the
    // transfer result first.
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    curl_slist_free_all(headers);
    curl_easy_cleanup(curl);
    QCOMPARE(code, CURLE_OK);
    QCOMPARE(status, 400L);
    QVERIFY(answer.contains("<Code>InvalidRequest</Code>"));
}

void TestOssClientMultipart::refusedRequestsCarryTheServiceErrorCode_data()
{
    QTest::addColumn<QByteArray>("secret");
    QTest::addColumn<QByteArray>("token");
    QTest::addColumn<QByteArray>("errorCode");
    // An empty column keeps the working value, so each row spoils exactly one credential.
    QTest::newRow("wrong secret") << QByteArray("not-the-secret") << QByteArray() << QByteArray("SignatureDoesNotMatch");
    QTest::newRow("wrong token") << QByteArray() << QByteArray("stale-token") << QByteArray("InvalidSecurityToken");
}

void TestOssClientMultipart::refusedRequestsCarryTheServiceErrorCode()
{
    QFETCH(QByteArray, secret);
    QFETCH(QByteArray, token);
    QFETCH(QByteArray, errorCode);
    Credentials bad = credentials;
    if (!secret.isEmpty())
        bad.secret = secret;
    if (!token.isEmpty())
        bad.token = token;
    Operation op(virtualHostEndpoint(), bad);
    QByteArray uploadId = "unchanged";
    aos_status_t *s = op.initiate("v.mp4", &uploadId);
    QCOMPARE(s->code, 403);
    QCOMPARE(QByteArray(s->error_code), errorCode);
    QVERIFY(QByteArray(s->error_msg).size() > 0);
    // The request id is still parsed from a refused answer and has 24 characters.
    QCOMPARE(QByteArray(s->req_id).size(), 24);
    QVERIFY(uploadId.isEmpty());
}

void TestOssClientMultipart::faultsBecomeStatuses_data()
{
    QTest::addColumn<QString>("endpoint");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("code");
    QTest::addColumn<QByteArray>("errorCode");
    // Answers of the OSS endpoint carry "x-oss-request-id"; the generic faults answer without one.
    QTest::addColumn<bool>("withRequestId");
    // The kind names what the service does to the next request on that endpoint; withRequestId
    // records whether the answer comes from the OSS handler, which sets the request id.
    QTest::newRow("initiate: error XML") << "oss.initiate" << "errorXml" << 400 << QByteArray("AccessDenied") << true;
    QTest::newRow("initiate: non-Error root") << "oss.initiate" << "notErrorRoot" << 400 << QByteArray("UnknownError")
                                              << true;
    // A 2xx answer whose XML cannot be read becomes a library error code, not an HTTP status.
    QTest::newRow("initiate: unparsable 2xx") << "oss.initiate" << "badXml" << int(AOSE_XML_PARSE_ERROR)
                                              << QByteArray("ParseXmlError") << true;
    QTest::newRow("initiate: status 500") << "oss.initiate" << "status500" << 500 << QByteArray("UnknownError") << false;
    QTest::newRow("part: error XML") << "oss.uploadPart" << "errorXml" << 400 << QByteArray("AccessDenied") << true;
    QTest::newRow("part: CRC mismatch") << "oss.uploadPart" << "badCrc" << int(AOSE_CRC_INCONSISTENT_ERROR)
                                        << QByteArray("InconsistentError") << true;
    QTest::newRow("part: status 500") << "oss.uploadPart" << "status500" << 500 << QByteArray("UnknownError") << false;
    QTest::newRow("list: error XML") << "oss.listParts" << "errorXml" << 400 << QByteArray("AccessDenied") << true;
    QTest::newRow("list: unparsable 2xx") << "oss.listParts" << "badXml" << int(AOSE_XML_PARSE_ERROR)
                                          << QByteArray("ParseXmlError") << true;
    // Cut after its headers: a failed transfer, whatever its status said.
    QTest::newRow("list: dropped answer") << "oss.listParts" << "drop" << int(AOSE_CONNECTION_FAILED)
                                          << QByteArray("HttpIoError") << false;
    QTest::newRow("complete: error XML") << "oss.complete" << "errorXml" << 400 << QByteArray("AccessDenied") << true;
    QTest::newRow("complete: non-Error root") << "oss.complete" << "notErrorRoot" << 400 << QByteArray("UnknownError")
                                              << true;
}

void TestOssClientMultipart::faultsBecomeStatuses()
{
    QFETCH(QString, endpoint);
    QFETCH(QString, kind);
    QFETCH(int, code);
    QFETCH(QByteArray, errorCode);
    QFETCH(bool, withRequestId);
    const QString path = writeVaryingFile(dir, QStringLiteral("small.bin"), 1000);
    // Every step runs only while the previous one succeeded, so s ends as the first failing
    // status; the fault sits on one endpoint, so the steps before it succeed. A fault that never
    // fired would leave an ok status, and the code comparison below fails.
    Operation op(pathStyleEndpoint(), credentials);
    service.setFault(endpoint, kind, 1, 0, QStringLiteral("AccessDenied"));
    QByteArray uploadId;
    aos_status_t *s = op.initiate("f.mp4", &uploadId);
    if (aos_status_is_ok(s))
        s = op.uploadPart("f.mp4", uploadId, 1, path, 0, 1000);
    if (aos_status_is_ok(s))
        s = op.completeListed("f.mp4", uploadId);
    QCOMPARE(s->code, code);
    QCOMPARE(QByteArray(s->error_code), errorCode);
    QCOMPARE(QByteArray(s->req_id).size(), withRequestId ? 24 : 0);
}

void TestOssClientMultipart::invalidArgumentHitsOnlyTheChosenPart()
{
    const QString path = writeVaryingFile(dir, QStringLiteral("three.bin"), 3000);
    Operation op(pathStyleEndpoint(), credentials);
    QByteArray uploadId;
    QVERIFY(aos_status_is_ok(op.initiate("ia.mp4", &uploadId)));
    // The fault stays set for all three part requests; the test shows that only part number 2 is
    // refused and the parts on either side go through.
    service.setFault(QStringLiteral("oss.uploadPart"), QStringLiteral("InvalidArgument"), -1, 0, QStringLiteral("2"));
    QVERIFY(aos_status_is_ok(op.uploadPart("ia.mp4", uploadId, 1, path, 0, 1000)));
    aos_status_t *s = op.uploadPart("ia.mp4", uploadId, 2, path, 1000, 2000);
    QCOMPARE(s->code, 400);
    QCOMPARE(QByteArray(s->error_code), QByteArray("InvalidArgument"));
    QVERIFY(aos_status_is_ok(op.uploadPart("ia.mp4", uploadId, 3, path, 2000, 3000)));
}

void TestOssClientMultipart::cancelFlagAbortsAPart()
{
    const QString path = writeVaryingFile(dir, QStringLiteral("cancel.bin"), 4194304);
    Operation op(pathStyleEndpoint(), credentials);
    QByteArray uploadId;
    QVERIFY(aos_status_is_ok(op.initiate("c.mp4", &uploadId)));
    int cancel = 0;
    // The same int is the cancel flag and the callback's user data, so the flag goes up at the
    // first progress report of a 4 MiB part.
    aos_status_t *s = op.uploadPart("c.mp4", uploadId, 1, path, 0, 4194304, &cancel, &cancel, cancelOnFirstProgress);
    // A negative code is a client-side failure: no HTTP status was received.
    QVERIFY2(s->code < 0, qPrintable(describe(s)));
    QCOMPARE(QByteArray(s->error_code), QByteArray("HttpIoError"));
    oss_list_upload_part_params_t *params = nullptr;
    s = op.list("c.mp4", uploadId, &params);
    QVERIFY2(aos_status_is_ok(s), qPrintable(describe(s)));
    // An empty listing shows the service never stored the cancelled part.
    QVERIFY(aos_list_empty(&params->part_list));
}

void TestOssClientMultipart::lowSpeedLimitEndsAStall()
{
    const QString path = writeVaryingFile(dir, QStringLiteral("stall.bin"), 1000);
    Operation op(pathStyleEndpoint(), credentials);
    QByteArray uploadId;
    QVERIFY(aos_status_is_ok(op.initiate("s.mp4", &uploadId)));
    // A one-second low-speed window, set only on this Operation's copy of the request options.
    op.ownRequestOptions()->speed_time = 1;
    // The endpoint stalls for five seconds, longer than the window, so the client gives up first
    // and reports a connection failure.
    service.setFault(QStringLiteral("oss.uploadPart"), QStringLiteral("stall"), 1, 5);
    aos_status_t *s = op.uploadPart("s.mp4", uploadId, 1, path, 0, 1000);
    QCOMPARE(s->code, int(AOSE_CONNECTION_FAILED));
    QCOMPARE(QByteArray(s->error_code), QByteArray("HttpIoError"));
}

// A worker paused while the endpoint sits on a part it has read whole must not wait for the answer:
// the GUI thread waits for that worker. The low-speed limit is pushed out of reach, so only the
// cancel flag can end the request before the endpoint's ten-minute stall does.
void TestOssClientMultipart::cancelFlagEndsAWaitForTheAnswer()
{
    const QString path = writeVaryingFile(dir, QStringLiteral("answer.bin"), 1000);
    Operation op(pathStyleEndpoint(), credentials);
    QByteArray uploadId;
    QVERIFY(aos_status_is_ok(op.initiate("w.mp4", &uploadId)));
    // The low-speed window is far longer than the 600-second stall, so only the cancel flag can
    // end the request in time.
    op.ownRequestOptions()->speed_time = 3600;
    service.setFault(QStringLiteral("oss.uploadPart"), QStringLiteral("stall"), 1, 600);
    int cancel = 0;
    aos_status_t *s = op.uploadPart("w.mp4", uploadId, 1, path, 0, 1000, &cancel, &cancel, cancelOnLastByte);
    QVERIFY2(s->code < 0, qPrintable(describe(s)));
    QCOMPARE(QByteArray(s->error_code), QByteArray("HttpIoError"));
}

void TestOssClientMultipart::emptyPartSendsNoBytes()
{
    const QString path = writeVaryingFile(dir, QStringLiteral("empty.bin"), 10);
    Operation op(virtualHostEndpoint(), credentials);
    QByteArray uploadId;
    QVERIFY(aos_status_is_ok(op.initiate("e.mp4", &uploadId)));
    // Equal bounds give a part of zero bytes, and the service accepts it.
    QVERIFY(aos_status_is_ok(op.uploadPart("e.mp4", uploadId, 1, path, 4, 4)));
    oss_list_upload_part_params_t *params = nullptr;
    QVERIFY(aos_status_is_ok(op.list("e.mp4", uploadId, &params)));
    // Not truncated, so the single listed part is the whole listing; its size is reported as the
    // text "0".
    QCOMPARE(params->truncated, 0);
    QVERIFY(!aos_list_empty(&params->part_list));
    QCOMPARE(bytes(aos_list_entry(params->part_list.next, oss_list_part_content_t)->size), QByteArray("0"));
}

void TestOssClientMultipart::completeDocumentLongerThanTheFirstBuffer()
{
    // 120 one-byte parts make a CompleteMultipartUpload document of about 9 KB.
    const int parts = 120;
    // A 120-byte file cut into 1-byte parts gives parts 1 to 120, hence the long complete
    // document.
    const QString path = writeVaryingFile(dir, QStringLiteral("many.bin"), parts);
    QCOMPARE(uploadWhole(pathStyleEndpoint(), credentials, "many/parts.bin", path, parts, 1), QString());
    QCOMPARE(storedObject("many/parts.bin").value(QStringLiteral("sha256")).toString(), sha256Of(path));
}

void TestOssClientMultipart::missingFileIsOpenFileFail()
{
    Operation op(pathStyleEndpoint(), credentials);
    QByteArray uploadId;
    QVERIFY(aos_status_is_ok(op.initiate("m.mp4", &uploadId)));
    // The upload was started with success, so the failure can only come from the file that does
    // not exist.
    aos_status_t *s = op.uploadPart("m.mp4", uploadId, 1, dir.filePath(QStringLiteral("absent.bin")), 0, 10);
    QCOMPARE(s->code, int(AOSE_OPEN_FILE_ERROR));
    QCOMPARE(QByteArray(s->error_code), QByteArray("OpenFileFail"));
}

void TestOssClientMultipart::severalUploadsFromSeveralThreads()
{
    const int threads = 4;
    // 3145745 bytes in 1 MiB parts give four parts per upload, the last of 17 bytes.
    const qint64 size = 3 * 1048576 + 17;
    const QString path = writeVaryingFile(dir, QStringLiteral("shared.bin"), size);
    std::vector<QString> outcomes(threads);
    std::vector<std::thread> workers;
    for (int i = 0; i < threads; ++i) {
        // Even threads use path-style addressing and odd threads use virtual-host addressing, so
        // both run at once.
        const QByteArray endpoint = i % 2 ? virtualHostEndpoint() : pathStyleEndpoint();
        workers.emplace_back([&, i, endpoint] {
            // Each thread has its own key, its own Operation and its own slot in outcomes; the
            // results are compared on the test thread, because QCOMPARE must run in the test
            // function itself.
            outcomes[size_t(i)] = uploadWhole(endpoint, credentials, "par/" + QByteArray::number(i), path, size, 1048576);
        });
    }
    for (std::thread &worker : workers)
        worker.join();
    for (int i = 0; i < threads; ++i) {
        QCOMPARE(outcomes[size_t(i)], QString());
        QCOMPARE(storedObject("par/" + QByteArray::number(i)).value(QStringLiteral("sha256")).toString(), sha256Of(path));
    }
}

void TestOssClientMultipart::logNeverShowsCredentials()
{
    // Captures the library's log output for the whole test.
    LogCapture log;
    // A non-Error root makes the library log the XML it received, so a logged request or answer
    // would be in the captured text.
    service.setFault(QStringLiteral("oss.initiate"), QStringLiteral("notErrorRoot"));
    Operation op(pathStyleEndpoint(), credentials);
    QByteArray uploadId;
    QCOMPARE(QByteArray(op.initiate("log.mp4", &uploadId)->error_code), QByteArray("UnknownError"));
    Credentials bad = credentials;
    bad.secret = "wrong";
    Operation refused(pathStyleEndpoint(), bad);
    // A signature refusal is the second path that logs; its status is not checked here.
    refused.initiate("log.mp4", &uploadId);
    const QString text = log.text();
    QVERIFY(text.contains(QLatin1String("root node name is not Error")));
    QVERIFY(text.contains(QLatin1String("Xml Content:")));
    // Only the working secret and token are checked; the deliberately wrong secret is not.
    QVERIFY(!text.contains(QString::fromUtf8(credentials.secret)));
    QVERIFY(!text.contains(QString::fromUtf8(credentials.token)));
}

// The first part leaves its connection open; the peer takes the second part on it and closes
// without an answer, as a server does whose idle time-out ran out just then. libcurl sends the
// part again on a new connection: the body is rewound and the integrity check sees that send only.
void TestOssClientMultipart::closedKeptAliveConnectionIsSentAgain()
{
    QList<QByteArray> received;
    // Connection 0 answers the first part, then reads the second and closes without an answer;
    // every later connection answers normally.
    ScriptedPeer peer([&received](int fd, int connection) {
        for (;;) {
            const QByteArray body = ScriptedPeer::readRequestBody(fd);
            if (body.isEmpty())
                return;
            received.append(body);
            if (connection == 0 && received.size() == 2)
                return; // closed under the second part
            ScriptedPeer::send(fd, partAccepted(body));
        }
    });
    const QString path = writeVaryingFile(dir, QStringLiteral("reuse.bin"), 2000);
    Operation op(peer.endpoint(), credentials);
    // The peer never checks ids, so no upload is started and the id is a fixed word.
    aos_status_t *first = op.uploadPart("r.mp4", "id", 1, path, 0, 1000);
    QVERIFY2(aos_status_is_ok(first), qPrintable(describe(first)));
    aos_status_t *second = op.uploadPart("r.mp4", "id", 2, path, 1000, 2000);
    QVERIFY2(aos_status_is_ok(second), qPrintable(describe(second)));
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    // Three bodies: part 1, the part 2 lost with the closed connection, and part 2 again on a new
    // connection, identical to the first send.
    QCOMPARE(received, (QList<QByteArray>{bytes.left(1000), bytes.mid(1000), bytes.mid(1000)}));
}

// Over 1 MiB libcurl would announce a body with "Expect: 100-continue" and wait for the answer to
// it (a round trip, or a second behind a peer that ignores it); the handle cache keeps the
// connection of one part for the next.
void TestOssClientMultipart::largePartsShareOneConnectionWithoutExpect()
{
    struct Request {
        int connection;
        QByteArray head, body;
    };
    QList<Request> received;
    ScriptedPeer peer([&received](int fd, int connection) {
        for (;;) {
            Request request{connection, {}, {}};
            request.body = ScriptedPeer::readRequestBody(fd, &request.head);
            if (request.body.isEmpty())
                return;
            received.append(request);
            ScriptedPeer::send(fd, partAccepted(request.body));
        }
    });
    // 1572864 bytes, 1.5 MiB, above the size at which libcurl would otherwise send Expect.
    const qint64 partBytes = 3 * 512 * 1024;
    const QString path = writeVaryingFile(dir, QStringLiteral("large.bin"), 2 * partBytes);
    Operation op(peer.endpoint(), credentials);
    for (int number = 1; number <= 2; ++number) {
        aos_status_t *s = op.uploadPart("l.mp4", "id", number, path, (number - 1) * partBytes, number * partBytes);
        QVERIFY2(aos_status_is_ok(s), qPrintable(describe(s)));
    }
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    QCOMPARE(received.size(), 2);
    for (int i = 0; i < 2; ++i) {
        // Connection 0 for both parts shows the second reused the first's connection.
        QCOMPARE(received[i].connection, 0);
        // The leading CRLF makes the match an Expect header at the start of a line, never text
        // inside another header.
        QVERIFY2(!received[i].head.toLower().contains("\r\nexpect:"), received[i].head.constData());
        QCOMPARE(received[i].body, bytes.mid(int(i * partBytes), int(partBytes)));
    }
}

void TestOssClientMultipart::oversizedErrorAnswerIsRefused()
{
    // One byte past the library's limit on an error body.
    const int bodyBytes = AOS_MAX_ERROR_BODY_SIZE + 1;
    ScriptedPeer peer([bodyBytes](int fd, int) {
        ScriptedPeer::readRequestBody(fd);
        ScriptedPeer::send(fd, "HTTP/1.1 500 Internal Server Error\r\nContent-Length: " + QByteArray::number(bodyBytes)
                                   + "\r\n\r\n" + QByteArray(bodyBytes, 'x'));
    });
    Operation op(peer.endpoint(), credentials);
    QByteArray uploadId;
    aos_status_t *s = op.initiate("big.mp4", &uploadId);
    // The oversized error body is refused by the client as a memory limit, not reported as status
    // 500.
    QCOMPARE(s->code, int(AOSE_OVER_MEMORY));
}

void TestOssClientMultipart::xmlParseErrorsGoThroughTheLogWriter()
{
    LogCapture log;
    ScriptedPeer peer([](int fd, int) {
        ScriptedPeer::readRequestBody(fd);
        // The XML is cut in the middle of the Message element.
        const QByteArray cut = "<Error><Code>AccessDenied</Code><Message>no";
        ScriptedPeer::send(fd, "HTTP/1.1 403 Forbidden\r\nContent-Length: " + QByteArray::number(cut.size())
                                   + "\r\n\r\n" + cut);
    });
    Operation op(peer.endpoint(), credentials);
    QByteArray uploadId;
    // The HTTP status is still reported although the body could not be parsed.
    QCOMPARE(op.initiate("cut.mp4", &uploadId)->code, 403);
    QVERIFY2(log.text().contains(QLatin1String("xml parse error")), qPrintable(log.text()));
}

// Runs the tests under a core application without a GUI.
QTEST_GUILESS_MAIN(TestOssClientMultipart)
#include "tst_ossclient_multipart.moc"
