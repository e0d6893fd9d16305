// The OSS worker against the local service's OSS endpoint over real HTTP.
#include "support/LocalService.h"
#include "support/TestFiles.h"
#include "upload/UploadInfoStore.h"
#include "upload/transport/OssUploadThread.h"

extern "C" {
#include "ossclient/aos_http_io.h"
}

#include <QDateTime>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtTest>
#include <functional>

namespace {

constexpr qint64 mib = 1048576;
constexpr qint64 part = 4 * mib;
using Results = QList<QPair<bool, int>>;
const Results succeeded{{true, 0}};
const Results failed{{false, 0}};
const Results stopped{{false, 6}};
const Results refused{{false, 7}};

QList<int> range(int from, int to)
{
    QList<int> list;
    for (int i = from; i <= to; ++i)
        list << i;
    return list;
}

} // namespace

// The OSS account on the test's service, files in a temporary directory, one worker run at a time.
// The service lives as long as the test: the library's cached connections would hold up a service
// stopped after every case. Each harness files its task under a category of its own, so its vid,
// object and requests are its own.
class Harness {
public:
    using ProgressHook = std::function<void(OssUploadThread &, qint64 done, qint64 total)>;

    explicit Harness(LocalService &service) : service(service) { service.resetFaults(); }

    std::unique_ptr<UploadInfo> newTask(const QString &path)
    {
        static int category = 100;
        auto task = std::make_unique<UploadInfo>();
        describeNewTask(*task, path, QString::number(++category), QStringLiteral("第一章"), account);
        vid = task->vid;
        return task;
    }

    // Builds the init URL as the scheduler does before every start and runs one worker to its end;
    // `onProgress` runs on the worker thread inside the part's transfer.
    Results run(UploadInfo &task, const ProgressHook &onProgress = {})
    {
        task.initUrl = buildInitUrl(account, task.path, task.cataid, task.vid, QString(), QString());
        OssUploadThread worker(&task);
        Results results;
        QObject::connect(&worker, &OssUploadThread::Result, [&](bool ok, int code) { results.append({ok, code}); });
        QObject::connect(&worker, &OssUploadThread::Progress, [&](qint64 done, qint64 total) {
            lastProgress = {done, total};
            if (onProgress)
                onProgress(worker, done, total);
        });
        worker.start();
        worker.wait();
        return results;
    }

    QString storedSha256(const QString &vid) const
    {
        const QJsonObject answer = QJsonDocument::fromJson(service.get("/__test/video?vid=" + vid)).object();
        return answer.value("data").toObject().value("sha256").toString();
    }

    QJsonArray data(const QString &path) const
    {
        return QJsonDocument::fromJson(service.get(path)).object().value("data").toArray();
    }

    // Every OSS request the service answered for this harness's object: method, object, uploadId,
    // partNumber, contentType, callback, status, etag.
    QJsonArray requests() const
    {
        QJsonArray own;
        for (const QJsonValue &request : data("/__test/oss/requests")) {
            if (request.toObject()["object"].toString().contains("/" + vid + "."))
                own.append(request);
        }
        return own;
    }

    QString callbackBody() const
    {
        for (const QJsonValue &body : data("/__test/oss/callbacks")) {
            if (body.toString().startsWith("vid=" + vid + "&"))
                return body.toString();
        }
        return QString();
    }

    QList<QJsonObject> requestsWhere(const std::function<bool(const QJsonObject &)> &test) const
    {
        QList<QJsonObject> list;
        for (const QJsonValue &request : requests()) {
            if (test(request.toObject()))
                list << request.toObject();
        }
        return list;
    }

    QList<QJsonObject> initiates() const
    {
        return requestsWhere([](const QJsonObject &r) { return r["method"] == "POST" && r["uploadId"] == ""; });
    }

    // The part numbers the service stored (answered with an ETag), in arrival order.
    QList<int> confirmedParts() const
    {
        QList<int> numbers;
        for (const QJsonObject &r : requestsWhere([](const QJsonObject &r) { return r["method"] == "PUT"; })) {
            if (r["status"].toInt() == 200 && r["etag"].toBool())
                numbers << r["partNumber"].toInt();
        }
        return numbers;
    }

    QStringList refusals() const
    {
        QStringList list;
        for (const QJsonObject &r : requestsWhere([](const QJsonObject &r) { return r["status"].toInt() != 200; }))
            list << QString::fromUtf8(QJsonDocument(r).toJson(QJsonDocument::Compact));
        return list;
    }

    LocalService &service;
    QTemporaryDir dir;
    QString vid;
    const UploadAccount account{"50001", "50001", "secret-50001", Transport::Oss, false};
    QPair<qint64, qint64> lastProgress;
};

class TestOssUploadThread : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY(service.isRunning());
        service.putAccount({{"email", "oss-worker@tavix.local"}, {"password", "p"}, {"userId", "50001"},
                            {"uploadType", "0"}, {"secretKey", "secret-50001"}});
        QCOMPARE(aos_http_io_initialize("tests", 0), 0);
    }
    void cleanupTestCase() { aos_http_io_deinitialize(); }

    void partPlan_data();
    void partPlan();
    void objectKey();
    void uploadsWholeFile_data();
    void uploadsWholeFile();
    void stopThenResumeAfterRestart_data();
    void stopThenResumeAfterRestart();
    void failedPartIsSentAgainUnderTheSameId_data();
    void failedPartIsSentAgainUnderTheSameId();
    void droppedUploadIdStartsOver();
    void failureOutsideThePartsStartsOver_data();
    void failureOutsideThePartsStartsOver();
    void longCallbackIsSentWhole();
    void stopEndsAWaitForAnAnswer_data();
    void stopEndsAWaitForAnAnswer();
    void slowCompleteIsWaitedFor();
    void tooLargeFileIsRefusedBeforeAnyRequest();
    void changedFileStartsANewUpload();

private:
    LocalService service;
};

void TestOssUploadThread::partPlan_data()
{
    QTest::addColumn<qint64>("fileSize");
    QTest::addColumn<qint64>("partSize");
    QTest::newRow("1 byte") << qint64(1) << 4 * mib;
    QTest::newRow("999 x 4 MiB - 1") << qint64(4190109695) << 4 * mib;
    QTest::newRow("999 x 4 MiB") << qint64(4190109696) << 8 * mib;
    QTest::newRow("999 x 8 MiB - 1") << qint64(8380219391) << 8 * mib;
    QTest::newRow("999 x 8 MiB") << qint64(8380219392) << 12 * mib;
    QTest::newRow("999 x 12 MiB") << qint64(12570329088) << 16 * mib;
    QTest::newRow("999 x 16 MiB - 1") << qint64(16760438783) << 16 * mib;
    QTest::newRow("999 x 16 MiB") << qint64(16760438784) << 40 * mib;
    QTest::newRow("39 GiB") << qint64(41875931136) << 40 * mib;
    QTest::newRow("39 GiB + 1: refused") << qint64(41875931137) << qint64(0);
}

void TestOssUploadThread::partPlan()
{
    QFETCH(qint64, fileSize);
    QFETCH(qint64, partSize);
    QCOMPARE(OssUploadThread::partSizeFor(fileSize), partSize);
    if (partSize > 0)
        QVERIFY((fileSize + partSize - 1) / partSize <= 999);
}

void TestOssUploadThread::objectKey()
{
    QCOMPARE(OssUploadThread::objectKey("20261212", "50001abc_5", "/home/u/课堂.MP4"),
             QStringLiteral("uploadvideo/20261212/50001abc_5.MP4"));
}

void TestOssUploadThread::uploadsWholeFile_data()
{
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<qint64>("size");
    QTest::addColumn<QString>("contentType");
    QTest::newRow("10 MiB in 4, 4 and 2 MiB") << "lecture.mp4" << 10 * mib << "video/mp4";
    QTest::newRow("1 byte") << "clip.mp4" << qint64(1) << "video/mp4";
    QTest::newRow("one part exactly") << "clip.flv" << part << "video/x-flv";
    QTest::newRow("one byte over a part") << "clip.mp4" << part + 1 << "video/mp4";
    QTest::newRow("suffix without a type") << QStringLiteral("课堂 实录.zzz") << qint64(9) << "application/octet-stream";
}

void TestOssUploadThread::uploadsWholeFile()
{
    QFETCH(QString, fileName);
    QFETCH(qint64, size);
    QFETCH(QString, contentType);
    Harness h(service);
    const auto task = h.newTask(writeVaryingFile(h.dir, fileName, size));
    // A save taken at any moment names the upload id and exactly the parts the service confirmed.
    QAtomicInt inconsistentSnapshots;
    QCOMPARE(h.run(*task,
                   [&](OssUploadThread &, qint64, qint64) {
                       const OssResume snapshot = task->ossResume();
                       if (snapshot.uploadID.isEmpty() || snapshot.alreadyUploadSize != (snapshot.partNum - 1) * part)
                           inconsistentSnapshots.ref();
                   }),
             succeeded);
    QCOMPARE(inconsistentSnapshots.loadRelaxed(), 0);
    QCOMPARE(h.storedSha256(task->vid), sha256Of(task->path));

    const int parts = int((size + part - 1) / part);
    QCOMPARE(h.confirmedParts(), range(1, parts));
    QCOMPARE(h.lastProgress, qMakePair(size - (parts - 1) * part, size - (parts - 1) * part));
    const OssResume state = task->ossResume();
    QCOMPARE(state.partNum, parts + 1);
    QCOMPARE(state.alreadyUploadSize, size);
    QVERIFY(task->everUploaded());

    // initiate, the parts, list, complete; the callback only on the first and the last
    const QJsonArray requests = h.requests();
    QCOMPARE(requests.size(), parts + 3);
    const QJsonObject initiate = requests.first().toObject();
    QCOMPARE(initiate["method"].toString(), QStringLiteral("POST"));
    QCOMPARE(initiate["contentType"].toString(), contentType);
    QCOMPARE(initiate["object"].toString(), OssUploadThread::objectKey(state.date, task->vid, task->path));
    const QJsonObject complete = requests.last().toObject();
    QCOMPARE(complete["method"].toString(), QStringLiteral("POST"));
    for (int i = 0; i < requests.size(); ++i)
        QCOMPARE(requests[i].toObject()["callback"].toBool(), i == 0 || i == requests.size() - 1);
    QCOMPARE(h.refusals(), QStringList());
    QVERIFY(!h.callbackBody().isEmpty());
}

// The fifth of six parts is stopped while its body is read, or right after the service stored it: the resume point
// survives a save and a load, and the next start sends only the parts the service lacks.
void TestOssUploadThread::stopThenResumeAfterRestart_data()
{
    QTest::addColumn<bool>("afterPartFive");
    QTest::addColumn<int>("partNum");
    QTest::newRow("during part 5") << false << 5;
    QTest::newRow("right after part 5") << true << 6;
}

void TestOssUploadThread::stopThenResumeAfterRestart()
{
    QFETCH(bool, afterPartFive);
    QFETCH(int, partNum);
    Harness h(service);
    const auto task = h.newTask(writeVaryingFile(h.dir, "lecture.mp4", 5 * part + 2 * mib));
    // Right after part 5 succeeded is the first report once the worker has recorded it, that is
    // while part 6 goes out: the stop ends part 6, which counts for nothing.
    const Results first = h.run(*task, [&](OssUploadThread &worker, qint64 done, qint64 total) {
        const int next = task->ossResume().partNum;
        if (afterPartFive ? next == 6 : next == 5 && done < total)
            worker.requestStop();
    });
    QCOMPARE(first, stopped);
    const OssResume state = task->ossResume();
    QCOMPARE(state.partNum, partNum);
    QCOMPARE(state.alreadyUploadSize, (partNum - 1) * part);
    QVERIFY(!state.uploadID.isEmpty());
    QCOMPARE(h.confirmedParts(), range(1, partNum - 1));

    const QString file = h.dir.filePath("uploadInfo.json");
    QVERIFY(UploadInfoStore::save(file, {task.get()}, Transport::Oss));
    LoadedUploads loaded = UploadInfoStore::load(file, Transport::Oss);
    QCOMPARE(int(loaded.tasks.size()), 1);
    UploadInfo &restored = *loaded.tasks[0];
    QCOMPARE(restored.ossResume().uploadID, state.uploadID);
    QCOMPARE(h.run(restored), succeeded);
    QCOMPARE(h.confirmedParts(), range(1, 6));
    QCOMPARE(h.initiates().size(), 1);
    QCOMPARE(h.storedSha256(task->vid), sha256Of(task->path));
}

void TestOssUploadThread::failedPartIsSentAgainUnderTheSameId_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("value");
    QTest::addColumn<int>("failedPart");
    QTest::addColumn<Results>("result");
    QTest::newRow("InvalidArgument") << "InvalidArgument" << "2" << 2 << refused;
    QTest::newRow("server error") << "status500" << "" << 1 << failed;
    QTest::newRow("connection cut") << "drop" << "" << 1 << failed;
}

void TestOssUploadThread::failedPartIsSentAgainUnderTheSameId()
{
    QFETCH(QString, kind);
    QFETCH(QString, value);
    QFETCH(int, failedPart);
    QFETCH(Results, result);
    Harness h(service);
    const auto task = h.newTask(writeVaryingFile(h.dir, "lecture.mp4", 10 * mib));
    h.service.setFault("oss.uploadPart", kind, -1, 0, value);
    QCOMPARE(h.run(*task), result);
    const OssResume state = task->ossResume();
    QCOMPARE(state.partNum, failedPart);
    QCOMPARE(state.alreadyUploadSize, (failedPart - 1) * part);
    QVERIFY(!state.uploadID.isEmpty());

    h.service.resetFaults();
    QCOMPARE(h.run(*task), succeeded);
    QCOMPARE(task->ossResume().uploadID, state.uploadID);
    QCOMPARE(h.confirmedParts(), range(1, 3));
    QCOMPARE(h.initiates().size(), 1);
    QCOMPARE(h.storedSha256(task->vid), sha256Of(task->path));
}

// Sending under an id the service dropped can never succeed: the task starts over with a new id.
void TestOssUploadThread::droppedUploadIdStartsOver()
{
    Harness h(service);
    const auto task = h.newTask(writeVaryingFile(h.dir, "lecture.mp4", 10 * mib));
    h.service.setFault("oss.uploadPart", "InvalidArgument", -1, 0, "3");
    QCOMPARE(h.run(*task), refused);
    const QString droppedId = task->ossResume().uploadID;
    h.service.resetFaults();
    h.service.setFault("oss.uploadPart", "dropUpload");
    QCOMPARE(h.run(*task), failed);
    QCOMPARE(task->ossResume().uploadID, QString());
    QCOMPARE(task->ossResume().partNum, 1);
    QCOMPARE(task->ossResume().alreadyUploadSize, qint64(0));

    QCOMPARE(h.run(*task), succeeded);
    QVERIFY(task->ossResume().uploadID != droppedId);
    QCOMPARE(h.initiates().size(), 2);
    QCOMPARE(h.storedSha256(task->vid), sha256Of(task->path));
}

// After a failed initiate, list or complete (also a complete whose callback to the service failed)
// the task holds no upload id, and the next start uploads the whole file again.
void TestOssUploadThread::failureOutsideThePartsStartsOver_data()
{
    QTest::addColumn<QString>("endpoint");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("partsBefore");
    QTest::newRow("initiate") << "oss.initiate" << "status500" << 0;
    QTest::newRow("list") << "oss.listParts" << "status500" << 3;
    QTest::newRow("complete") << "oss.complete" << "status500" << 3;
    QTest::newRow("callback: 203 CallbackFailed") << "oss.callback" << "status500" << 3;
    // Neither is a completed upload, though both come with the status 200.
    QTest::newRow("complete answer cut short") << "oss.complete" << "drop" << 3;
    QTest::newRow("complete answered by something else") << "oss.complete" << "garbage" << 3;
}

void TestOssUploadThread::failureOutsideThePartsStartsOver()
{
    QFETCH(QString, endpoint);
    QFETCH(QString, kind);
    QFETCH(int, partsBefore);
    Harness h(service);
    const auto task = h.newTask(writeVaryingFile(h.dir, "lecture.mp4", 10 * mib));
    h.service.setFault(endpoint, kind);
    QCOMPARE(h.run(*task), failed);
    QCOMPARE(task->ossResume().uploadID, QString());
    QCOMPARE(task->ossResume().partNum, 1);
    QCOMPARE(task->ossResume().alreadyUploadSize, qint64(0));
    QCOMPARE(h.confirmedParts(), range(1, partsBefore));
    QCOMPARE(h.storedSha256(task->vid), QString());

    QCOMPARE(h.run(*task), succeeded);
    QCOMPARE(h.confirmedParts(), range(1, partsBefore) + range(1, 3));
    QCOMPARE(h.storedSha256(task->vid), sha256Of(task->path));
}

// A pause waits for the worker on the GUI thread, so a stop must also end a request whose answer the
// endpoint sits on, long before the library's own low-speed limit (15 s) would.
void TestOssUploadThread::stopEndsAWaitForAnAnswer_data()
{
    QTest::addColumn<QString>("endpoint");
    QTest::newRow("initiate") << "oss.initiate";
    QTest::newRow("part, read whole") << "oss.uploadPart";
    QTest::newRow("list") << "oss.listParts";
    QTest::newRow("complete") << "oss.complete";
}

void TestOssUploadThread::stopEndsAWaitForAnAnswer()
{
    QFETCH(QString, endpoint);
    Harness h(service);
    const auto task = h.newTask(writeVaryingFile(h.dir, "lecture.mp4", 2 * mib));
    task->initUrl = buildInitUrl(h.account, task->path, task->cataid, task->vid, QString(), QString());
    h.service.setFault(endpoint, "stall", 1, 600);
    OssUploadThread worker(task.get());
    worker.start();
    // The stall is armed for one request: it is gone once the request has reached the endpoint.
    QTRY_VERIFY_WITH_TIMEOUT(!h.service.faultArmed(endpoint), 20000);
    worker.requestStop();
    const bool ended = worker.wait(5000);
    if (!ended)
        worker.wait(); // the low-speed limit ends it in the end
    QVERIFY(ended);

    // The stop ended a request, not the upload: the next start goes on under the same upload id.
    QCOMPARE(task->ossResume().uploadID.isEmpty(), endpoint == "oss.initiate");
    QCOMPARE(h.run(*task), succeeded);
    QCOMPARE(h.initiates().size(), 1);
    QCOMPARE(h.confirmedParts(), QList<int>{1});
    QCOMPARE(h.storedSha256(task->vid), sha256Of(task->path));
}

// Assembling a large video and calling the service back can keep the complete's answer back longer
// than the library lets other requests stay silent; giving up then would upload everything again.
void TestOssUploadThread::slowCompleteIsWaitedFor()
{
    Harness h(service);
    const auto task = h.newTask(writeVaryingFile(h.dir, "lecture.mp4", 2 * mib));
    const int usualLimit = aos_default_http_request_options->speed_time;
    aos_default_http_request_options->speed_time = 2;
    h.service.setFault("oss.complete", "stall", 1, 5);
    const Results results = h.run(*task);
    aos_default_http_request_options->speed_time = usualLimit;
    QCOMPARE(results, succeeded);
    QCOMPARE(h.initiates().size(), 1);
    QCOMPARE(h.storedSha256(task->vid), sha256Of(task->path));
}

void TestOssUploadThread::longCallbackIsSentWhole()
{
    Harness h(service);
    const auto task = h.newTask(writeVaryingFile(h.dir, "clip.mp4", 100));
    h.service.setFault("ossinit", "longCallback", 1, 0, "1500");
    QCOMPARE(h.run(*task), succeeded);
    QVERIFY(h.callbackBody().endsWith("&pad=" + QString(1500, 'x')));
    QCOMPARE(h.storedSha256(task->vid), sha256Of(task->path));
}

void TestOssUploadThread::tooLargeFileIsRefusedBeforeAnyRequest()
{
    Harness h(service);
    QFile sparse(h.dir.filePath("huge.mp4"));
    QVERIFY(sparse.open(QIODevice::WriteOnly));
    QVERIFY(sparse.resize(OssUploadThread::LARGEST_FILE + 1));
    sparse.close();
    const auto task = h.newTask(sparse.fileName());
    QCOMPARE(h.run(*task), refused);
    QCOMPARE(h.requests().size(), 0);
    QVERIFY(!task->everUploaded());
}

// Parts held under the old id are pieces of the file as it was; a rewritten file starts anew.
void TestOssUploadThread::changedFileStartsANewUpload()
{
    Harness h(service);
    const auto task = h.newTask(writeVaryingFile(h.dir, "lecture.mp4", 10 * mib));
    h.service.setFault("oss.uploadPart", "InvalidArgument", -1, 0, "2");
    QCOMPARE(h.run(*task), refused);
    h.service.resetFaults();
    QFile file(task->path);
    QVERIFY(file.open(QIODevice::ReadWrite));
    QVERIFY(file.write("changed") == 7);
    QVERIFY(file.setFileTime(QDateTime::currentDateTime().addSecs(60), QFileDevice::FileModificationTime));
    file.close();

    QCOMPARE(h.run(*task), succeeded);
    QCOMPARE(h.initiates().size(), 2);
    QCOMPARE(h.storedSha256(task->vid), sha256Of(task->path));
}

QTEST_GUILESS_MAIN(TestOssUploadThread)
#include "tst_ossuploadthread.moc"
