/*
 * Checks the upload transport helpers from a QtTest class whose data tables feed each case row by
 * row. The checks cover how a task is described and named, how its signed service URLs are built,
 * how the first phase ends against a local service with injected faults, and how service answers
 * are read or masked. init pins the clock and service URL before each test function, and cleanup
 * undoes them. Network cases clear the pinned clock and run against a LocalService, since its
 * answers depend on real time and on faults set per endpoint.
 */
#include "api/Clock.h"
#include "api/Curl.h"
#include "support/LocalService.h"
#include "support/TestFiles.h"
#include "upload/UploadInfo.h"
#include "upload/transport/BlockAnswers.h"
#include "upload/transport/FirstPhase.h"
#include "upload/transport/UploadIdentity.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QtTest>

// These types can be used as addColumn and QFETCH column types only after they are declared as
// metatypes.
Q_DECLARE_METATYPE(Transport)
Q_DECLARE_METATYPE(FirstPhaseOutcome::Step)
Q_DECLARE_METATYPE(BlockAnswers::MadeFile)

namespace {

// The clock returns this instant during the pure tests, so timestamps in uuids and URLs stay
// reproducible. The ptime=1700000000000 expected in initUrl_data is this value in milliseconds.
const QDateTime fixedNow = QDateTime::fromMSecsSinceEpoch(1700000000000, Qt::UTC);
// init exports this as TAVIX_SERVICE_URL, and every expected console and init URL below is written
// as this prefix plus a path.
const QString serviceUrl = QStringLiteral("http://svc.test");

// Aggregate order is userId, childUserId, secretKey, transport, luping, the same order as the
// brace-built accounts in firstPhase. The secret is always "KEY" here, so signed URLs vary only
// with the other inputs.
UploadAccount accountOf(const QString &userId, const QString &childUserId, Transport transport, bool luping = false)
{
    return {userId, childUserId, QStringLiteral("KEY"), transport, luping};
}

// Asks the OS for a free local port and reads its number. The probe closes when it goes out of
// scope, leaving a port with no listener, so connecting to it should be refused.
int closedPort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost);
    return probe.serverPort();
}

} // namespace

// QtTest runs each private slot in turn. For a name with a matching _data slot, the _data slot
// fills a table and the test slot runs once per row.
class TestUploadTransport : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void title_data();
    void title();
    void blockUrlsKeepTheHostAsGiven_data();
    void blockUrlsKeepTheHostAsGiven();
    void transportOfTheAccount_data();
    void transportOfTheAccount();
    void vid_data();
    void vid();
    void batchUuid();
    void consoleUrls_data();
    void consoleUrls();
    void newTaskStartsAtTheBeginning_data();
    void newTaskStartsAtTheBeginning();
    void initUrl_data();
    void initUrl();
    void firstPhase_data();
    void firstPhase();
    void maskedAnswerHidesCredentials();
    void maskedUnreadableAnswer_data();
    void maskedUnreadableAnswer();
    void stopEndsAStalledFirstPhase_data();
    void stopEndsAStalledFirstPhase();
    void blockContext_data();
    void blockContext();
    void madeFile_data();
    void madeFile();
};

void TestUploadTransport::init()
{
    // The URL builders take their base from this variable. Unsetting the sign prefix makes the
    // default prefix apply unless a row of consoleUrls sets one.
    qputenv("TAVIX_SERVICE_URL", serviceUrl.toUtf8());
    qunsetenv("TAVIX_CONSOLE_SIGN_PREFIX");
    // Pins the clock to fixedNow so uuids, dates and ptime values match the expected strings.
    Clock::setForTest([] { return fixedNow; });
}

void TestUploadTransport::cleanup()
{
    // Passing an empty function clears the test clock installed in init.
    Clock::setForTest({});
    // Drops a prefix set by consoleUrls so it cannot change the signatures of a later test.
    qunsetenv("TAVIX_CONSOLE_SIGN_PREFIX");
}

// Rows show that uploadTitle removes everything from the last dot on. A name with no dot loses its
// last character instead ("noext" becomes "noex"), and ".hidden" becomes an empty title.
void TestUploadTransport::title_data()
{
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QString>("title");
    QTest::newRow("one suffix") << "movie.mp4" << "movie";
    QTest::newRow("two dots: only the last suffix goes") << "archive.tar.gz" << "archive.tar";
    QTest::newRow("no dot: the last character goes") << "noext" << "noex";
    QTest::newRow("trailing dot") << "a.b." << "a.b";
    QTest::newRow("only a suffix") << ".hidden" << "";
    QTest::newRow("chinese") << QStringLiteral("课堂 实录.avi") << QStringLiteral("课堂 实录");
}

void TestUploadTransport::title()
{
    QFETCH(QString, fileName);
    QFETCH(QString, title);
    QCOMPARE(uploadTitle(fileName), title);
}

// Each vid starts with the user id and ends in an underscore and a digit. The first two rows
// differ only in cataid, and their vids differ, so the category enters the hash.
void TestUploadTransport::vid_data()
{
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("userId");
    QTest::addColumn<QString>("cataid");
    QTest::addColumn<QString>("vid");
    QTest::newRow("short file") << "movie.mp4" << QByteArray("abc") << "10001" << "12"
                                << "1000175499f626dcd24fb0d6963_1";
    QTest::newRow("same file, other category") << "movie.mp4" << QByteArray("abc") << "10001" << "13"
                                               << "10001486a4868b71d24fb0d6963_1";
    QTest::newRow("name without dot") << "noext" << QByteArray("hello") << "20002" << "12"
                                      << "200028df6f206f474b2a76b9719_2";
    // The content is 4194304 bytes (4 MiB) of 'x' followed by four more bytes past that limit.
    QTest::newRow("only the first 4 MiB count") << "archive.tar.gz" << QByteArray(4194304, 'x') + "tail" << "10001"
                                                << "12" << "100013b79dcc59c1ba9b5bacaf0_1";
    // Text mode drops every '\r' and reads on, up to the end of the file or 4 MiB of what is left.
    QTest::newRow("carriage returns, file ends first") << "lines.txt" << QByteArray("\r\n").repeated(2500000)
                                                       << "10001" << "12" << "10001948851cf643fb9056142e9_1";
    // 1,500,000 copies of "abc\r" make 6,000,000 bytes. Without '\r' that is 4,500,000 bytes, so
    // here the 4 MiB limit stops the read.
    QTest::newRow("carriage returns, 4 MiB kept") << "text.log" << QByteArray("abc\r").repeated(1500000) << "10001"
                                                  << "12" << "100013033a4c254713f1f4a7f77_1";
}

void TestUploadTransport::vid()
{
    QFETCH(QString, fileName);
    QFETCH(QByteArray, content);
    QFETCH(QString, userId);
    QFETCH(QString, cataid);
    QFETCH(QString, vid);
    QTemporaryDir dir;
    const QString path = writeFile(dir, fileName, content);
    // The size passed is the raw byte count including every '\r', not the shorter text the hash
    // reads. The temporary directory and file are removed when dir leaves scope.
    QCOMPARE(uploadVid(userId, uploadTitle(fileName), cataid, content.size(), path), vid);
}

void TestUploadTransport::batchUuid()
{
    // The batch uuid depends only on the file name and a millisecond timestamp, so this fixed pair
    // always gives the same string.
    QCOMPARE(newBatchUuid(QStringLiteral("movie.mp4"), 1700000000000),
             QStringLiteral("b1fe960f4b49e6efd471dbbfcdca6368c7a723f6"));
}

// An empty prefix leaves the variable unset by init, so the default applies. childParam is empty
// when childUserId equals the account's own id 10001 and carries the child id otherwise.
void TestUploadTransport::consoleUrls_data()
{
    QTest::addColumn<QString>("prefix");
    QTest::addColumn<QString>("childUserId");
    QTest::addColumn<QString>("sign");
    QTest::addColumn<QString>("childParam");
    QTest::newRow("own account, default prefix") << "" << "10001" << "02e1dec140ef199594ee889d426ad359" << "";
    QTest::newRow("child account, other prefix") << "otherprefix0000x" << "10009" << "e844f0da8ac3a5284011b7f6d6f93eff"
                                                 << "10009";
}

void TestUploadTransport::consoleUrls()
{
    QFETCH(QString, prefix);
    QFETCH(QString, childUserId);
    QFETCH(QString, sign);
    QFETCH(QString, childParam);
    // Only set when a prefix is given; cleanup removes it again.
    if (!prefix.isEmpty())
        qputenv("TAVIX_CONSOLE_SIGN_PREFIX", prefix.toUtf8());
    const UploadAccount account = accountOf(QStringLiteral("10001"), childUserId, Transport::Block);
    const QString vid = QStringLiteral("10001abc_1");
    const QString title = QStringLiteral("a b&c");
    // checkUploadUrl takes only the vid, yet its sign matches the one in the insert and cancel
    // URLs. So the sign comes from the vid and the prefix, not from the title, account or
    // category.
    QCOMPARE(checkUploadUrl(vid), serviceUrl + "/uc/video/checkUploadingVideo?vid=10001abc_1&sign=" + sign);
    // The title is percent-encoded: the space becomes %20 and '&' becomes %26, so it cannot split
    // the query. Insert and cancel share the same query and differ only in path.
    const QString query = "?vid=10001abc_1&sign=" + sign + "&title=a%20b%26c&childuserid=" + childParam + "&cataid=12";
    QCOMPARE(insertUploadUrl(vid, title, account, QStringLiteral("12")),
             serviceUrl + "/uc/video/insertUploadingVideo" + query);
    QCOMPARE(cancelUploadUrl(vid, title, account, QStringLiteral("12")),
             serviceUrl + "/uc/video/cancelUploadingVideo" + query);
}

void TestUploadTransport::newTaskStartsAtTheBeginning_data()
{
    QTest::addColumn<Transport>("transport");
    QTest::newRow("block") << Transport::Block;
    QTest::newRow("oss") << Transport::Oss;
}

void TestUploadTransport::newTaskStartsAtTheBeginning()
{
    QFETCH(Transport, transport);
    QTemporaryDir dir;
    const QString path = writeFile(dir, "movie.mp4", "abc");
    const UploadAccount account = accountOf(QStringLiteral("10001"), QStringLiteral("10001"), transport);
    UploadInfo task;
    // describeNewTask fills the task from the file on disk, the category, the account and the
    // clock. The transport then decides which resume record is started.
    describeNewTask(task, path, QStringLiteral("12"), QStringLiteral("第一章"), account);
    QCOMPARE(task.fileName, QStringLiteral("movie.mp4"));
    QCOMPARE(task.fileSize, qint64(3));
    QCOMPARE(task.title, QStringLiteral("movie"));
    QCOMPARE(task.uploadType, int(transport));
    QCOMPARE(task.vid, QStringLiteral("1000175499f626dcd24fb0d6963_1"));
    QCOMPARE(task.checkUrl, checkUploadUrl(task.vid));
    QCOMPARE(task.insertUrl, insertUploadUrl(task.vid, task.title, account, QStringLiteral("12")));
    QCOMPARE(task.deleteUrl, cancelUploadUrl(task.vid, task.title, account, QStringLiteral("12")));
    // A fresh task has never been uploaded, so a first phase will run the check step.
    QVERIFY(!task.everUploaded());
    if (transport == Transport::Block) {
        // Block resume starts with a batch uuid from the file name and the pinned time, with all 3
        // bytes left to send.
        QCOMPARE(task.blockResume().uuid, newBatchUuid(task.fileName, fixedNow.toMSecsSinceEpoch()));
        QCOMPARE(task.blockResume().LeftSize, qint64(3));
    } else {
        // OSS resume stores the pinned instant as a local-time yyyyMMdd date and starts at part 1.
        QCOMPARE(task.ossResume().date, fixedNow.toLocalTime().toString(QStringLiteral("yyyyMMdd")));
        QCOMPARE(task.ossResume().partNum, 1);
    }
}

// Expected init URLs list their parameters in alphabetical order and use the child id 10009 in the
// path, not the user id. filesize=5 comes from the five-byte file, and ptime is fixedNow.
void TestUploadTransport::initUrl_data()
{
    QTest::addColumn<Transport>("transport");
    QTest::addColumn<bool>("luping");
    QTest::addColumn<QString>("fileid");
    QTest::addColumn<QString>("dateStr");
    QTest::addColumn<QString>("url");
    // %1 is the luping flag as 0 or 1, and %2 is the per-row signature, which changes whenever any
    // other parameter changes.
    const QString tail = "&filesize=5&luping=%1&ptime=1700000000000&sign=%2";
    // With no fileid the block URL has neither fileid nor dateStr, even though a dateStr is given.
    QTest::newRow("block first") << Transport::Block << false << "" << "20261212"
                                 << "/v2/uploadvideo_block/10009/init?cataid=12&describ=&filename=my%20film.mp4"
                                        + tail.arg("0", "C99B099E3B150219FBA5C73F45EFAB73132A0A51")
                                        + "&tag=&title=my%20film&uploadType=client_block_chunk&vid=V1";
    QTest::newRow("block resume") << Transport::Block << true << "F7" << "20261212"
                                  << "/v2/uploadvideo_block/10009/init?cataid=12&dateStr=20261212&describ=&fileid=F7"
                                         "&filename=my%20film.mp4"
                                         + tail.arg("1", "51F5C21AF971E5365950906AED53522F37CAD12A")
                                         + "&tag=&title=my%20film&uploadType=client_block_chunk&vid=V1";
    // Once a fileid is present, dateStr is sent even when empty, as "dateStr=".
    QTest::newRow("block resume, empty dateStr")
        << Transport::Block << false << "F7" << ""
        << "/v2/uploadvideo_block/10009/init?cataid=12&dateStr=&describ=&fileid=F7&filename=my%20film.mp4"
               + tail.arg("0", "19D95B4840FC7A88A26C2685A86A9E0FA8916A22")
               + "&tag=&title=my%20film&uploadType=client_block_chunk&vid=V1";
    // OSS uses its own path and upload type and never sends fileid, dateStr, describ or tag.
    QTest::newRow("oss ignores fileid") << Transport::Oss << false << "F7" << "20261212"
                                        << "/v2/ossupload/10009/init?cataid=12&filename=my%20film.mp4"
                                               + tail.arg("0", "0D3216FF4EC4F15882D6EBCCE6781E01A6052D94")
                                               + "&title=my%20film&uploadType=client_oss_chunk&vid=V1";
}

void TestUploadTransport::initUrl()
{
    QFETCH(Transport, transport);
    QFETCH(bool, luping);
    QFETCH(QString, fileid);
    QFETCH(QString, dateStr);
    QFETCH(QString, url);
    QTemporaryDir dir;
    // The space in the file name becomes %20 in filename and title, and the title drops the ".mp4"
    // suffix.
    const QString path = writeFile(dir, "my film.mp4", "12345");
    const UploadAccount account = accountOf(QStringLiteral("10001"), QStringLiteral("10009"), transport, luping);
    QCOMPARE(buildInitUrl(account, path, QStringLiteral("12"), QStringLiteral("V1"), fileid, dateStr), serviceUrl + url);
}

// The fault columns set up an injected fault on one service endpoint. inserted marks the task as
// uploaded before, clockShiftMs moves the time baked into the init URL, and nothingListening sends
// the init request to a closed port. spaceLow says whether the warning callback should fire.
void TestUploadTransport::firstPhase_data()
{
    QTest::addColumn<Transport>("transport");
    QTest::addColumn<QString>("faultEndpoint");
    QTest::addColumn<QString>("faultKind");
    QTest::addColumn<QString>("faultValue");
    QTest::addColumn<bool>("inserted");
    QTest::addColumn<qint64>("clockShiftMs");
    QTest::addColumn<bool>("nothingListening");
    QTest::addColumn<FirstPhaseOutcome::Step>("step");
    QTest::addColumn<int>("code");
    QTest::addColumn<bool>("spaceLow");
    const auto go = FirstPhaseOutcome::Transfer;
    const auto fail = FirstPhaseOutcome::Failed;
    QTest::newRow("block accepted") << Transport::Block << "" << "" << "" << false << qint64(0) << false << go << 0 << false;
    QTest::newRow("oss accepted") << Transport::Oss << "" << "" << "" << false << qint64(0) << false << go << 0 << false;
    QTest::newRow("held video: 4") << Transport::Block << "check" << "held" << "" << false << qint64(0) << false
                                   << FirstPhaseOutcome::AlreadyThere << 4 << false;
    QTest::newRow("check skipped once inserted") << Transport::Block << "check" << "held" << "" << true << qint64(0)
                                                 << false << go << 0 << false;
    // The file is 5 bytes, so a remaining space of exactly 5 fails with code 1.
    QTest::newRow("space equal to size: 1") << Transport::Block << "init" << "remainSpace" << "5" << false << qint64(0)
                                            << false << fail << 1 << false;
    // With 6 bytes left the upload goes ahead, but the low-space callback fires.
    QTest::newRow("one byte more: 5 then go") << Transport::Block << "init" << "remainSpace" << "6" << false
                                              << qint64(0) << false << go << 0 << true;
    // 1e19 is beyond the qint64 range, yet it still reads as enough space with no warning.
    QTest::newRow("space beyond 64 bits: go") << Transport::Block << "init" << "remainSpace" << "1e19" << false
                                              << qint64(0) << false << go << 0 << false;
    // A ptime one hour (3,600,000 ms) in the past is refused with code 3 on both transports.
    QTest::newRow("stale clock: 3") << Transport::Block << "" << "" << "" << false << qint64(-3600000) << false << fail
                                    << 3 << false;
    QTest::newRow("oss stale clock: 3") << Transport::Oss << "" << "" << "" << false << qint64(-3600000) << false
                                        << fail << 3 << false;
    QTest::newRow("refused otherwise: 200") << Transport::Block << "init" << "refuse" << "" << false << qint64(0)
                                            << false << fail << 200 << false;
    QTest::newRow("not JSON: 200") << Transport::Block << "init" << "garbage" << "" << false << qint64(0) << false
                                   << fail << 200 << false;
    QTest::newRow("HTTP status") << Transport::Block << "init" << "status500" << "" << false << qint64(0) << false
                                 << fail << 500 << false;
    // A connection that never opens fails with code 0, while a refusal or unreadable body reports
    // 200 and an HTTP error reports its status.
    QTest::newRow("nothing listening: 0") << Transport::Block << "" << "" << "" << false << qint64(0) << true << fail
                                          << 0 << false;
}

void TestUploadTransport::firstPhase()
{
    QFETCH(Transport, transport);
    QFETCH(QString, faultEndpoint);
    QFETCH(QString, faultKind);
    QFETCH(QString, faultValue);
    QFETCH(bool, inserted);
    QFETCH(qint64, clockShiftMs);
    QFETCH(bool, nothingListening);
    QFETCH(FirstPhaseOutcome::Step, step);
    QFETCH(int, code);
    QFETCH(bool, spaceLow);
    // Drops the pinned clock so the task and the service both use real time, and only clockShiftMs
    // moves the two apart.
    Clock::setForTest({});
    LocalService service;
    QVERIFY(service.isRunning());
    // The service account uses the same id and secret as the client account below, so signatures
    // match. uploadType "1" means block and "0" means OSS, as in transportOfTheAccount.
    service.putAccount({{"email", "t@tavix.local"}, {"password", "p"}, {"userId", "30001"},
                        {"uploadType", transport == Transport::Block ? "1" : "0"}, {"secretKey", "secret-30001"}});
    // The service names the OSS init endpoint "ossinit", so an "init" fault is redirected for OSS
    // rows. The 1 arms the fault for a single request.
    if (!faultEndpoint.isEmpty())
        service.setFault(faultEndpoint == "init" && transport == Transport::Oss ? "ossinit" : faultEndpoint, faultKind,
                         1, 0, faultValue);
    QTemporaryDir dir;
    const UploadAccount account{"30001", "30001", "secret-30001", transport, false};
    UploadInfo task;
    describeNewTask(task, writeFile(dir, "clip.mp4", "12345"), QStringLiteral("12"), QStringLiteral("c"), account);
    task.setEverUploaded(inserted);
    // The shift applies only while the init URL is built, so ptime and sign carry it. The clock is
    // cleared again so runFirstPhase itself runs on real time.
    const QDateTime shifted = QDateTime::currentDateTime().addMSecs(clockShiftMs);
    Clock::setForTest([shifted] { return shifted; });
    task.initUrl = buildInitUrl(account, task.path, task.cataid, task.vid, QString(), QString());
    Clock::setForTest({});
    // Swapping only the port keeps the rest of the signed URL intact while making the connection
    // fail.
    if (nothingListening)
        task.initUrl.replace(QStringLiteral(":%1/").arg(service.port()), QStringLiteral(":%1/").arg(closedPort()));

    CurlHandle curl;
    bool warned = false;
    const std::atomic<bool> notStopped{false};
    // notStopped stays false throughout, so stopping never ends these runs. The callback records
    // the low-space warning.
    const FirstPhaseOutcome outcome = runFirstPhase(curl.get(), task, transport, notStopped,
                                                    [&warned] { warned = true; });
    QCOMPARE(outcome.step, step);
    // The code is checked only for outcomes that do not transfer.
    if (step != FirstPhaseOutcome::Transfer)
        QCOMPARE(outcome.code, code);
    QCOMPARE(warned, spaceLow);
    // After the run, everUploaded is true for every outcome except AlreadyThere, failures
    // included.
    QCOMPARE(task.everUploaded(), step != FirstPhaseOutcome::AlreadyThere);
    if (step == FirstPhaseOutcome::Transfer && transport == Transport::Block) {
        QVERIFY(!outcome.answer.fileid.isEmpty());
        QVERIFY(!outcome.answer.uploadToken.isEmpty());
        QCOMPARE(outcome.answer.dateStr.size(), 8);
        // A block answer must carry a fileid, an upload token, an eight-character dateStr and the
        // service's own base URL as the host for later block requests.
        QCOMPARE(outcome.answer.host, service.baseUrl());
    }
    if (step == FirstPhaseOutcome::Transfer && transport == Transport::Oss) {
        QCOMPARE(outcome.answer.endpoint, service.ossEndpoint());
        QVERIFY(!outcome.answer.accessId.isEmpty() && !outcome.answer.accessKey.isEmpty());
        QVERIFY(!outcome.answer.token.isEmpty() && !outcome.answer.callback.isEmpty());
    }
}

// The host strings contain %1, %2, %3 and a lone %. Any builder that passed the host through
// QString::arg would substitute or mangle them, so these rows catch that.
void TestUploadTransport::blockUrlsKeepTheHostAsGiven_data()
{
    QTest::addColumn<QString>("host");
    QTest::newRow("plain") << "http://up.test";
    QTest::newRow("place markers in the host") << "http://up.test/%1%2%3";
    QTest::newRow("a lone percent") << "http://up.test/%";
}

void TestUploadTransport::blockUrlsKeepTheHostAsGiven()
{
    QFETCH(QString, host);
    QCOMPARE(mkblkUrl(host, 4194304, 7), host + QStringLiteral("/mkblk/4194304/7"));
    // 8589934592 is 8 GiB, above the 32-bit range, so the file size must reach the URL as a full
    // 64-bit number.
    QCOMPARE(mkfileUrl(host, 8589934592LL), host + QStringLiteral("/mkfile/8589934592"));
}

// Only "0" selects OSS; any other value, including an empty one, falls back to block.
void TestUploadTransport::transportOfTheAccount_data()
{
    QTest::addColumn<QString>("uploadType");
    QTest::addColumn<Transport>("transport");
    QTest::newRow("0 is OSS") << "0" << Transport::Oss;
    QTest::newRow("1 is block") << "1" << Transport::Block;
    QTest::newRow("anything else is block") << "2" << Transport::Block;
    QTest::newRow("missing is block") << "" << Transport::Block;
}

void TestUploadTransport::transportOfTheAccount()
{
    QFETCH(QString, uploadType);
    QFETCH(Transport, transport);
    AccountInfo info;
    info.userId = QStringLiteral("1");
    info.childUserId = QStringLiteral("2");
    info.secretKey = QStringLiteral("K");
    info.uploadType = uploadType;
    // uploadAccountFor copies the ids and secret unchanged and only maps uploadType to a
    // transport.
    const UploadAccount account = uploadAccountFor(info);
    QCOMPARE(account.transport, transport);
    QCOMPARE(account.userId, info.userId);
    QCOMPARE(account.childUserId, info.childUserId);
    QCOMPARE(account.secretKey, info.secretKey);
}

void TestUploadTransport::maskedAnswerHidesCredentials()
{
    const QByteArray body = R"({"code":200,"data":{"fileid":"F","uploadToken":"T0ken","accessId":"I","accessKey":"K3y","token":"S3c","remainSpace":9}})";
    // The masked answer must still be valid JSON, since its data object is read back here.
    const QJsonObject data = QJsonDocument::fromJson(maskedInitAnswer(body)).object().value("data").toObject();
    QCOMPARE(data.value("fileid").toString(), QStringLiteral("F"));
    // Each credential field is replaced by "***", while fileid stays readable.
    for (const char *secret : {"uploadToken", "accessId", "accessKey", "token"})
        QCOMPARE(data.value(QLatin1String(secret)).toString(), QStringLiteral("***"));
}

// These bodies cannot be masked field by field: one is cut off, one has no data object, and one is
// not JSON.
void TestUploadTransport::maskedUnreadableAnswer_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::newRow("cut mid-answer") << QByteArray(R"({"code":200,"data":{"uploadToken":"T0ken","accessKey":"K3y)");
    QTest::newRow("no data object") << QByteArray(R"({"code":500,"token":"S3c","accessKey":"K3y"})");
    QTest::newRow("not json") << QByteArray("token=S3c uploadToken=T0ken");
}

void TestUploadTransport::maskedUnreadableAnswer()
{
    QFETCH(QByteArray, body);
    const QByteArray masked = maskedInitAnswer(body);
    for (const char *secret : {"T0ken", "K3y", "S3c"})
        QVERIFY2(!masked.contains(secret), masked.constData());
    // Instead of the content, the masked text must report the body's length in bytes.
    QVERIFY(masked.contains(QByteArray::number(body.size())));
}

void TestUploadTransport::stopEndsAStalledFirstPhase_data()
{
    QTest::addColumn<QString>("stalledEndpoint");
    QTest::addColumn<bool>("inserted");
    // A task not yet inserted stalls at the check request.
    QTest::newRow("check") << "check" << false;
    // An inserted task skips the check, so the stall has to sit on the init request.
    QTest::newRow("init") << "init" << true;
}

// The scheduler pauses or deletes a task by setting its stop flag and waiting for the worker.
void TestUploadTransport::stopEndsAStalledFirstPhase()
{
    QFETCH(QString, stalledEndpoint);
    QFETCH(bool, inserted);
    // The local service answers on real time, so the pinned clock is cleared.
    Clock::setForTest({});
    LocalService service;
    QVERIFY(service.isRunning());
    service.putAccount({{"email", "t@tavix.local"}, {"password", "p"}, {"userId", "30001"},
                        {"uploadType", "1"}, {"secretKey", "secret-30001"}});
    // Far longer than the test's wait: only the stop flag can end the request in time.
    service.setFault(stalledEndpoint, QStringLiteral("stall"), 1, 600);
    QTemporaryDir dir;
    const UploadAccount account{"30001", "30001", "secret-30001", Transport::Block, false};
    UploadInfo task;
    describeNewTask(task, writeFile(dir, "clip.mp4", "12345"), QStringLiteral("12"), QStringLiteral("c"), account);
    // With inserted true, check is skipped and the request that stalls is init.
    task.setEverUploaded(inserted);
    task.initUrl = buildInitUrl(account, task.path, task.cataid, task.vid, QString(), QString());

    // The stop flag is shared between this thread and the worker, so it is atomic.
    std::atomic<bool> stopRequested{false};
    FirstPhaseOutcome outcome;
    // Starting from Transfer means a Failed result can only come from runFirstPhase having
    // returned.
    outcome.step = FirstPhaseOutcome::Transfer;
    std::unique_ptr<QThread> worker(QThread::create([&] {
        // The curl handle is created and used only on the worker thread.
        CurlHandle curl;
        outcome = runFirstPhase(curl.get(), task, Transport::Block, stopRequested, [] {});
    }));
    worker->start();
    // The stall is armed for one request: it is gone once the request has reached the service.
    QTRY_VERIFY_WITH_TIMEOUT(!service.faultArmed(stalledEndpoint), 20000);
    // The flag is raised only after the stalled request has reached the service. That way the test
    // shows a request already in flight being cut short, not a stop seen before sending.
    stopRequested.store(true);
    // Well inside the 30 s after which a stalled request ends by itself: only the flag ends it this soon.
    const bool ended = worker->wait(10000);
    if (!ended) { // let the process end cleanly even when the flag is not heard
        quittingFlag().store(true);
        worker->wait();
        // Lowers the flag again so later tests in the same process are not told to quit.
        quittingFlag().store(false);
    }
    QVERIFY(ended);
    // A stopped first phase reports Failed, not Transfer.
    QCOMPARE(outcome.step, FirstPhaseOutcome::Failed);
}

// A context is confirmed only when "ctx" is a JSON string, even an empty one. A number, a missing
// key, an array, a non-JSON body or an empty body all give no value.
void TestUploadTransport::blockContext_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("confirmed");
    QTest::addColumn<QString>("context");
    QTest::newRow("the service's answer") << QByteArray(R"({"ctx":"ea46cb1b9c9d","offset":4194304})") << true
                                          << "ea46cb1b9c9d";
    QTest::newRow("empty context is still a context") << QByteArray(R"({"ctx":""})") << true << "";
    QTest::newRow("number") << QByteArray(R"({"ctx":12})") << false << "";
    QTest::newRow("no ctx") << QByteArray(R"({"offset":5})") << false << "";
    QTest::newRow("array") << QByteArray(R"(["ctx"])") << false << "";
    QTest::newRow("not JSON") << QByteArray("<html>garbage</html>") << false << "";
    QTest::newRow("empty") << QByteArray() << false << "";
}

void TestUploadTransport::blockContext()
{
    QFETCH(QByteArray, body);
    QFETCH(bool, confirmed);
    QFETCH(QString, context);
    const std::optional<QString> read = BlockAnswers::blockContext(body);
    QCOMPARE(read.has_value(), confirmed);
    if (confirmed)
        QCOMPARE(*read, context);
}

// madeFile reads the "response" field as a JSON text nested inside the outer JSON. Made needs data
// to be the number 1 there. Any other data, an unreadable or missing response gives DataZero as
// long as "hash" is present. A missing hash or a non-JSON body gives Failed.
void TestUploadTransport::madeFile_data()
{
    using BlockAnswers::MadeFile;
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<MadeFile>("made");
    QTest::newRow("the service's answer")
        << QByteArray(R"({"hash":"7699","key":"v","response":"{\"code\":200,\"data\":1}"})") << MadeFile::Made;
    QTest::newRow("data 0") << QByteArray(R"({"hash":"0","key":"","response":"{\"code\":200,\"data\":0}"})")
                            << MadeFile::DataZero;
    QTest::newRow("data as text reads as 0") << QByteArray(R"({"hash":"1","response":"{\"data\":\"1\"}"})")
                                             << MadeFile::DataZero;
    QTest::newRow("response not JSON") << QByteArray(R"({"hash":"1","response":"garbage"})") << MadeFile::DataZero;
    QTest::newRow("no response") << QByteArray(R"({"hash":"1"})") << MadeFile::DataZero;
    QTest::newRow("no hash") << QByteArray(R"({"response":"{\"data\":1}"})") << MadeFile::Failed;
    QTest::newRow("not JSON") << QByteArray("<html>garbage</html>") << MadeFile::Failed;
}

void TestUploadTransport::madeFile()
{
    QFETCH(QByteArray, body);
    QFETCH(BlockAnswers::MadeFile, made);
    QCOMPARE(BlockAnswers::madeFile(body), made);
}

// Runs the tests under a QCoreApplication with no GUI. The moc include is needed because the
// Q_OBJECT class is declared in this .cpp file.
QTEST_GUILESS_MAIN(TestUploadTransport)
#include "tst_uploadtransport.moc"
