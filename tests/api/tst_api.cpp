/*
 * Tests the request layer. URL encoding and SHA-1 request signatures are checked as pure functions
 * against text computed by hand in each row. GetJsonThread, WorkerOwner and the answer size cap
 * run against a LocalService or a raw QTcpServer on localhost. runGet starts one worker, waits for
 * it and returns its single Result. Stalled workers are ended either through the process-wide
 * quitting flag, which its test clears again because later tests share it, or through WorkerOwner,
 * which must leave that flag alone.
 */
#include "api/Clock.h"
#include "api/Curl.h"
#include "api/GetJsonThread.h"
#include "api/RequestSignature.h"
#include "api/ServiceConfig.h"
#include "api/WorkerOwner.h"
#include "support/LocalService.h"

#include <QCryptographicHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>
#include <mutex>

namespace {

// Upper-case hex SHA-1 of the UTF-8 text, the form requestSignature must return.
QString sha1Upper(const QString &text)
{
    return QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha1).toHex().toUpper());
}

QString runGet(const QString &url)
{
    // Lives on this stack frame, so wait() below must return before the function leaves.
    GetJsonThread thread(url);
    // The slot runs on the worker's thread. The lock hands the answers over in a way
    // ThreadSanitizer sees; QThread::wait() synchronises inside Qt, which it cannot see.
    std::mutex answersMutex;
    QStringList answers;
    QObject::connect(&thread, &GetJsonThread::Result, [&](const QString &body) {
        const std::lock_guard<std::mutex> lock(answersMutex);
        answers.append(body);
    });
    thread.start();
    thread.wait();
    const std::lock_guard<std::mutex> lock(answersMutex);
    // Exactly one Result is expected; none or several give "<no result>", so the comparison fails
    // visibly.
    return answers.size() == 1 ? answers.first() : QStringLiteral("<no result>");
}

} // namespace

class TestApi : public QObject {
    Q_OBJECT

private slots:
    void urlEncode_data();
    void urlEncode();
    void signature_data();
    void signature();
    void signedUrlPlacesSignAlphabetically();
    void signedUrlEncodesOnlyInTheUrl();
    void getJsonThread_data();
    void getJsonThread();
    void getJsonThreadNothingListening();
    void quittingFlagAbortsTransfer();
    void ownerEndsAStalledWorker();
    void ownerLeavesAnUnstoppableWorkerToFinish();
    void ownerDropsResultsOfAnEndedWorker_data();
    void ownerDropsResultsOfAnEndedWorker();
    void oversizedAnswerIsRefused_data();
    void oversizedAnswerIsRefused();
    void configPrefersOwnVariable();
};

void TestApi::urlEncode_data()
{
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("expected");
    // Percent, blank, plus, slash, question mark, hash, ampersand and equals are escaped; the
    // other rows show that non-ASCII text and other punctuation pass unchanged.
    QTest::newRow("blank, ampersand, equals") << "a b&c=d" << "a%20b%26c%3Dd";
    // Percent is escaped too, so encoding "%20" gives "%2520".
    QTest::newRow("already escaped is escaped again") << "%20" << "%2520";
    QTest::newRow("all eight") << "% +/?#&=" << "%25%20%2B%2F%3F%23%26%3D";
    QTest::newRow("chinese passes") << QStringLiteral("教学 视频") << QStringLiteral("教学%20视频");
    QTest::newRow("other punctuation untouched") << "a@b.c!~*'();:,$" << "a@b.c!~*'();:,$";
    QTest::newRow("empty") << "" << "";
}

void TestApi::urlEncode()
{
    QFETCH(QString, input);
    QFETCH(QString, expected);
    QCOMPARE(::urlEncode(input), expected);
}

void TestApi::signature_data()
{
    QTest::addColumn<SignedPairs>("pairs");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("signedText");
    // Signed text is name=value pairs joined with & in name order, with the key appended, e.g.
    // "ptime=1700000000000" + "KEY".
    QTest::newRow("ptime only") << SignedPairs{{"ptime", "1700000000000"}} << "KEY" << "ptime=1700000000000KEY";
    QTest::newRow("sorted by name") << SignedPairs{{"ptime", "5"}, {"cataid", "1"}, {"numPerPage", "20"}}
                                    << "k" << "cataid=1&numPerPage=20&ptime=5k";
    // Names sort by byte value: "B" (0x42) comes before "a" (0x61), which comes before "b".
    QTest::newRow("byte order: upper before lower") << SignedPairs{{"b", "1"}, {"B", "2"}, {"a", "3"}}
                                                    << "" << "B=2&a=3&b=1";
    QTest::newRow("empty key") << SignedPairs{{"ptime", "1"}} << "" << "ptime=1";
    // Values enter the signed text raw, with no encoding.
    QTest::newRow("raw values, not encoded") << SignedPairs{{"cataname", QStringLiteral("a&b 教")}} << "s"
                                             << QStringLiteral("cataname=a&b 教s");
}

void TestApi::signature()
{
    QFETCH(SignedPairs, pairs);
    QFETCH(QString, key);
    QFETCH(QString, signedText);
    const QString sign = requestSignature(pairs, key);
    QCOMPARE(sign, sha1Upper(signedText));
    // Forty hex digits are the 160 bits of a SHA-1 digest.
    QCOMPARE(sign.size(), 40);
    QVERIFY(QRegularExpression(QStringLiteral("^[0-9A-F]{40}$")).match(sign).hasMatch());
}

void TestApi::signedUrlPlacesSignAlphabetically()
{
    // The pair marked false stays out of the signed text but still appears in the URL; "sign"
    // takes its alphabetical place between ptime and zeta.
    const QString url = signedUrl(QStringLiteral("http://h/v2/video/7/list"),
                                  {{"ptime", "123"}, {"cataflag", "1"}, {"pageNum", "1"}, {"zeta", "z", false}},
                                  QStringLiteral("key"));
    const QString sign = sha1Upper(QStringLiteral("cataflag=1&pageNum=1&ptime=123key"));
    QCOMPARE(url, QStringLiteral("http://h/v2/video/7/list?cataflag=1&pageNum=1&ptime=123&sign=%1&zeta=z").arg(sign));
}

void TestApi::signedUrlEncodesOnlyInTheUrl()
{
    const QString name = QStringLiteral("a&b=c?%2 d");
    // UrlEncoded escapes all eight characters, e.g. "%2" becomes "%252"; BlanksOnly turns only
    // blanks into %20. The signature uses the raw values.
    const QString url = signedUrl(QStringLiteral("http://h/add"),
                                  {{"cataname", name, true, UrlValueEncoding::UrlEncoded},
                                   {"keyword", "x y", true, UrlValueEncoding::BlanksOnly},
                                   {"ptime", "9"}},
                                  QStringLiteral("K"));
    const QString sign = sha1Upper(QStringLiteral("cataname=%1&keyword=x y&ptime=9K").arg(name));
    QCOMPARE(url, QStringLiteral("http://h/add?cataname=a%26b%3Dc%3F%252%20d&keyword=x%20y&ptime=9&sign=") + sign);
}

void TestApi::getJsonThread_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("fault");
    QTest::addColumn<bool>("expectError");
    const QString login = QStringLiteral("/v2/user/login?email=x@y&password=1&passwordMd5=2");
    QTest::newRow("200 answer") << login << "" << false;
    // A test endpoint that answers 404 with a JSON body.
    QTest::newRow("404 with JSON body") << "/__test/video?vid=missing" << "" << true;
    QTest::newRow("500 with JSON body") << login << "status500" << true;
    QTest::newRow("connection cut") << login << "drop" << true;
    // A 200 answer that is not JSON is still handed on unchanged.
    QTest::newRow("garbage 200 is handed on") << login << "garbage" << false;
}

void TestApi::getJsonThread()
{
    QFETCH(QString, path);
    QFETCH(QString, fault);
    QFETCH(bool, expectError);
    LocalService service;
    QVERIFY(service.isRunning());
    if (!fault.isEmpty())
        service.setFault(QStringLiteral("login"), fault);
    if (expectError && fault.isEmpty()) { // the row's premise: a JSON body that must not be handed on
        long status = 0;
        // Confirms the 404 body really is JSON, so an "error" result shows that the status alone
        // decides.
        QVERIFY(QJsonDocument::fromJson(service.get(path, &status)).isObject());
        QCOMPARE(status, 404L);
    }
    const QString body = runGet(service.baseUrl() + path);
    if (expectError) {
        QCOMPARE(body, QStringLiteral("error"));
    } else {
        QVERIFY(body != QLatin1String("error"));
        QVERIFY(!body.isEmpty());
    }
}

void TestApi::getJsonThreadNothingListening()
{
    // Listening then closing gives a local port that now has no listener.
    QTcpServer probe;
    QVERIFY(probe.listen(QHostAddress::LocalHost));
    const quint16 port = probe.serverPort();
    probe.close();
    QCOMPARE(runGet(QStringLiteral("http://127.0.0.1:%1/x").arg(port)), QStringLiteral("error"));
}

void TestApi::quittingFlagAbortsTransfer()
{
    LocalService service;
    QVERIFY(service.isRunning());
    // The server stays silent far longer than the wait below: the transfer must end without a chunk.
    service.setFault(QStringLiteral("login"), QStringLiteral("stall"), 1, 600);
    GetJsonThread thread(service.baseUrl() + QStringLiteral("/v2/user/login?email=a@b"));
    QSignalSpy spy(&thread, &GetJsonThread::Result);
    thread.start();
    // Waits until the request has reached the silent server before raising the flag.
    QTRY_VERIFY_WITH_TIMEOUT(!service.faultArmed(QStringLiteral("login")), 20000);
    // Raising the flag ends the transfer; Result still fires once, with "error".
    quittingFlag().store(true);
    QVERIFY(thread.wait(20000));
    quittingFlag().store(false); // the process-wide flag is one-way in the program; tests share it
    QTRY_COMPARE(spy.count(), 1);
    QCOMPARE(spy.at(0).at(0).toString(), QStringLiteral("error"));
}

// The window's owner must end a request on a server that accepted it and stays silent, through
// the worker's own stop flag, within its limit; the quitting flag stays untouched.
void TestApi::ownerEndsAStalledWorker()
{
    LocalService service;
    QVERIFY(service.isRunning());
    service.setFault(QStringLiteral("login"), QStringLiteral("stall"), 1, 600);
    // QPointer turns null when the worker is deleted, which the owner's end is expected to cause.
    QPointer<GetJsonThread> worker = new GetJsonThread(service.baseUrl() + QStringLiteral("/v2/user/login?email=a@b"));
    QSignalSpy spy(worker.data(), &GetJsonThread::Result);
    WorkerOwner owner;
    owner.start(worker);
    QVERIFY(!owner.isIdle());
    QTRY_VERIFY_WITH_TIMEOUT(!service.faultArmed(QStringLiteral("login")), 20000);
    // end returns true because the worker stopped within the owner's limit.
    QVERIFY(owner.end());
    QVERIFY(owner.isIdle());
    QVERIFY(worker.isNull());
    // Ending through the owner leaves the process-wide flag false.
    QVERIFY(!quittingFlag().load());
}

namespace {

// Ignores its stop flag until released: stands in for a worker stuck where no abort check runs.
class DeafWorker : public StoppableWorker {
public:
    // Set from the test thread while run() polls it on the worker thread, hence atomic.
    std::atomic<bool> release{false};

protected:
    void run() override
    {
        while (!release.load())
            QThread::msleep(5);
    }
};

} // namespace

void TestApi::ownerLeavesAnUnstoppableWorkerToFinish()
{
    auto *deaf = new DeafWorker;
    QPointer<DeafWorker> worker = deaf;
    int heard = 0;
    // Counts finished signals that reach this test object.
    connect(deaf, &QThread::finished, this, [&heard] { ++heard; });
    WorkerOwner owner;
    owner.start(deaf);
    QVERIFY(!owner.end()); // bounded: the GUI thread gets back control while the worker still runs
    QVERIFY(owner.isIdle());
    QVERIFY(!worker.isNull());
    deaf->release.store(true);
    // Once released the worker finishes and is deleted without the test deleting it.
    QTRY_VERIFY_WITH_TIMEOUT(worker.isNull(), 20000);
    QCOMPARE(heard, 0); // its late result reaches nobody
}

void TestApi::ownerDropsResultsOfAnEndedWorker_data()
{
    QTest::addColumn<bool>("endedBeforeDelivery");
    QTest::newRow("result delivered, then ended") << false;
    QTest::newRow("ended with the result queued") << true;
}

// A result already queued when the owner ends its worker (a new search replacing the last one)
// must not reach the slot, which would take it for the new worker's.
void TestApi::ownerDropsResultsOfAnEndedWorker()
{
    QFETCH(bool, endedBeforeDelivery);
    // Nothing listens on this port, so the worker quickly ends with "error".
    QTcpServer probe;
    QVERIFY(probe.listen(QHostAddress::LocalHost));
    const quint16 port = probe.serverPort();
    probe.close();
    WorkerOwner owner;
    auto *worker = new GetJsonThread(QStringLiteral("http://127.0.0.1:%1/x").arg(port));
    QStringList heard;
    // Connected with owner.receiver() as context, which lets the owner cut off delivery when it
    // ends the worker.
    connect(worker, &GetJsonThread::Result, owner.receiver(), [&heard](QString body) { heard << body; });
    owner.start(worker);
    QVERIFY(worker->wait(20000)); // run() has returned: its result is queued, not yet delivered
    if (endedBeforeDelivery)
        QVERIFY(owner.end());
    // Delivers everything queued; after end() the queued Result must not reach the slot.
    QCoreApplication::sendPostedEvents();
    QCOMPARE(heard, endedBeforeDelivery ? QStringList() : QStringList{QStringLiteral("error")});
    // end on an owner whose worker has already finished or been ended still returns true.
    QVERIFY(owner.end());
    // Runs the pending deferred deletions so the worker is freed before the test returns.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

void TestApi::oversizedAnswerIsRefused_data()
{
    QTest::addColumn<int>("bodyBytes");
    QTest::addColumn<bool>("refused");
    // A body of exactly maxAnswerBytes is accepted; one more byte is refused.
    QTest::newRow("at the cap") << maxAnswerBytes << false;
    QTest::newRow("one byte over the cap") << maxAnswerBytes + 1 << true;
}

void TestApi::oversizedAnswerIsRefused()
{
    QFETCH(int, bodyBytes);
    QFETCH(bool, refused);
    QTcpServer server;
    QVERIFY(server.listen(QHostAddress::LocalHost));
    // Answers each connection with a minimal HTTP/1.1 response: a Content-Length header and
    // bodyBytes bytes of 'a'.
    connect(&server, &QTcpServer::newConnection, &server, [&server, bodyBytes] {
        QTcpSocket *socket = server.nextPendingConnection();
        socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: "
                      + QByteArray::number(bodyBytes) + "\r\nConnection: close\r\n\r\n");
        socket->write(QByteArray(bodyBytes, 'a'));
    });
    GetJsonThread thread(QStringLiteral("http://127.0.0.1:%1/big").arg(server.serverPort()));
    QSignalSpy spy(&thread, &GetJsonThread::Result);
    thread.start();
    QVERIFY(spy.wait(60000));
    QVERIFY(thread.wait(20000));
    const QString body = spy.at(0).at(0).toString();
    QCOMPARE(body == QLatin1String("error"), refused);
    if (!refused)
        QCOMPARE(body.size(), bodyBytes);
}

void TestApi::configPrefersOwnVariable()
{
    // The trailing slash is dropped from apiUrl.
    qputenv("TAVIX_SERVICE_URL", "http://base:1/");
    qputenv("TAVIX_CONSOLE_URL", "http://console:2");
    QCOMPARE(ServiceConfig::apiUrl(), QStringLiteral("http://base:1"));
    QCOMPARE(ServiceConfig::consoleUrl(), QStringLiteral("http://console:2"));
    qunsetenv("TAVIX_CONSOLE_URL");
    qunsetenv("TAVIX_SERVICE_URL");
    // With both variables unset, apiUrl and consoleSignPrefix fall back to fixed built-in values.
    QCOMPARE(ServiceConfig::apiUrl(), QStringLiteral("https://api.tavix.cn"));
    QCOMPARE(ServiceConfig::consoleSignPrefix(), QStringLiteral("qrvttlbureqlltvu"));
}

QTEST_GUILESS_MAIN(TestApi)
#include "tst_api.moc"
