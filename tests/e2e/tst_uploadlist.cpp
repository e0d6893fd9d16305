#include "UploadListDriver.h"
#include "account/AccountInfo.h"
#include "api/Curl.h"
#include "ossclient/aos_http_io.h"
#include "support/LocalService.h"
#include "support/TestFiles.h"
#include "ui/TavixUploadClient.h"
#include "upload/UploadInfo.h"
#include "upload/UploadInfoStore.h"
#include "upload/UploadPage.h"
#include "upload/UploadRow.h"
#include "upload/UploadScheduler.h"
#include "upload/transport/UploadThread.h"

#include <QJsonArray>
#include <QLabel>
#include <QRegularExpression>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QtTest>
#include <algorithm>

namespace {

// Both transports move the file in 4 MiB pieces at these sizes: blocks, or OSS parts.
constexpr qint64 piece = UploadThread::BLOCK_SIZE;
static_assert(piece == 4194304, "the sizes below are planned in 4 MiB pieces");
constexpr int uploadTimeoutMs = 180000;

// Presses "确定" in every box that opens while it lives.
class BoxConfirmer : public QObject {
public:
    BoxConfirmer()
    {
        connect(&timer, &QTimer::timeout, this, [] {
            if (QWidget *modal = QApplication::activeModalWidget()) {
                if (auto *ok = modal->findChild<QPushButton *>(QStringLiteral("addBtn")))
                    ok->click();
            }
        });
        timer.start(10);
    }

private:
    QTimer timer;
};

QJsonArray categories()
{
    return {QJsonObject{{"cataid", 10}, {"parentid", 1}, {"cataname", QStringLiteral("教学视频")}}};
}

AccountInfo listAccount(const QString &uploadType)
{
    AccountInfo account;
    account.usrName = QStringLiteral("list%1@tavix.local").arg(uploadType);
    account.userId = account.childUserId = QStringLiteral("5000") + uploadType;
    account.secretKey = QStringLiteral("list-test-key-") + uploadType;
    account.uploadType = uploadType;
    return account;
}

Transport transportOf(const AccountInfo &account)
{
    return account.uploadType == QLatin1String("0") ? Transport::Oss : Transport::Block;
}

// How far a saved task had got: the pieces the service had confirmed, and the upload they belong to.
struct ResumePoint {
    int piecesDone = 0;
    QString uploadId;
};

ResumePoint resumePointOf(const UploadInfo &task)
{
    if (task.uploadType == 1) {
        const BlockResume block = task.blockResume();
        return {block.blockIndex, block.fileid};
    }
    const OssResume oss = task.ossResume();
    return {oss.partNum - 1, oss.uploadID};
}

// The highest percentage any row has shown.
int percentShown(const UploadRow &row)
{
    const QString label = row.statusLabel();
    const int digits = label.indexOf(QRegularExpression(QStringLiteral("\\d+%$")));
    return digits < 0 ? 0 : label.mid(digits, label.size() - digits - 1).toInt();
}

} // namespace

// The upload list driven through the main window against the local service with the real workers
// of both transports: several files at once, a pause, a restart in the middle, and a killed process.
class TestUploadList : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void threeFilesTwoAtATime_data() { addTransportRows(); }
    void threeFilesTwoAtATime();
    void dropsOnlyOnTheListPanel();
    void closedInTheMiddleResumesAfterRestart_data() { addTransportRows(); }
    void closedInTheMiddleResumesAfterRestart();
    void killedInTheMiddleFinishesAfterRestart_data() { addTransportRows(); }
    void killedInTheMiddleFinishesAfterRestart();
    void pausedOssRowContinuesUnderTheSameUpload();
    void failedOssRowIsRetriedOrWaitsForTheUser_data();
    void failedOssRowIsRetriedOrWaitsForTheUser();

private:
    static void addTransportRows();
    void useTransportOfTheRow();
    void useAccount(const QString &uploadType);
    void openWindow();
    void closeWindow();
    UploadScheduler &scheduler() const { return window->uploadPage->scheduler(); }
    UploadRow *rowOf(const QString &path) const;
    bool clickPauseButton(const QString &path) const;
    QString uploadInfoFile() const { return window->userDataDir + QStringLiteral("uploadInfo.json"); }
    QString storedSha256(const QString &vid) const;
    void slowDownEveryPiece();
    QList<int> piecesConfirmed(const QString &vid) const;
    QJsonArray ossRequests(const QString &vid) const;
    QSet<QString> ossUploadIdsUsed(const QString &vid) const;
    QStringList ossRefusals(const QString &vid) const;
    LoadedUploads loadSaved(const QString &infoFile) const { return UploadInfoStore::load(infoFile, transportOf(account)); }
    QString savedVid(const QString &infoFile) const;
    void verifyResumedFromThePoint(const QString &vid, const ResumePoint &point, int pieces) const;

    LocalService service;
    QTemporaryDir workingDir;
    QTemporaryDir files;
    AccountInfo account;
    TavixUploadClient *window = nullptr;
};

void TestUploadList::initTestCase()
{
    QVERIFY(service.isRunning());
    QVERIFY(QDir::setCurrent(workingDir.path()));
    for (const QString &uploadType : {QStringLiteral("1"), QStringLiteral("0")}) {
        const AccountInfo each = listAccount(uploadType);
        service.putAccount({{"email", each.usrName}, {"password", "pw"}, {"userId", each.userId},
                            {"childUserId", each.childUserId}, {"secretKey", each.secretKey},
                            {"uploadType", uploadType}, {"cataid", 0}, {"cataList", categories()}});
    }
    useAccount(QStringLiteral("1"));
}

void TestUploadList::cleanup()
{
    closeWindow();
    service.resetFaults();
    QDir(workingDir.filePath(QStringLiteral("users"))).removeRecursively();
}

void TestUploadList::addTransportRows()
{
    QTest::addColumn<QString>("uploadType");
    QTest::newRow("block") << QStringLiteral("1");
    QTest::newRow("oss") << QStringLiteral("0");
}

void TestUploadList::useTransportOfTheRow()
{
    QFETCH(QString, uploadType);
    useAccount(uploadType);
}

void TestUploadList::useAccount(const QString &uploadType) { account = listAccount(uploadType); }

void TestUploadList::openWindow()
{
    window = new TavixUploadClient(&account);
    window->show();
    window->loadUploadData();
    QTRY_VERIFY(categoriesLoaded(window));
    QTRY_VERIFY(!window->uploadPage->isBusy());
}

void TestUploadList::closeWindow()
{
    if (!window)
        return;
    delete window;
    window = nullptr;
    aos_http_io_deinitialize();
    // Process-wide: the next window's transfers must run.
    quittingFlag().store(false);
}

UploadRow *TestUploadList::rowOf(const QString &path) const
{
    for (UploadRow *row : scheduler().rows()) {
        if (row->task().path == path)
            return row;
    }
    return nullptr;
}

// The row's own "暂停"/"开始" button, as the user presses it; false when no row shows the file.
bool TestUploadList::clickPauseButton(const QString &path) const
{
    const QString fileName = QFileInfo(path).fileName();
    for (auto *widget : window->findChildren<QWidget *>(QStringLiteral("UploadWidget"))) {
        if (widget->findChild<QLabel *>(QStringLiteral("fileNameLbl"))->toolTip() == fileName) {
            widget->findChild<QPushButton *>(QStringLiteral("suspendBtn"))->click();
            return true;
        }
    }
    return false;
}

QString TestUploadList::storedSha256(const QString &vid) const
{
    const QJsonObject answer = QJsonDocument::fromJson(service.get("/__test/video?vid=" + vid)).object();
    return answer.value("data").toObject().value("sha256").toString();
}

// Every block or part then takes the service a second, so a test can act while some are in and some to go.
void TestUploadList::slowDownEveryPiece()
{
    service.setFault(transportOf(account) == Transport::Oss ? "oss.uploadPart" : "mkblk", "stall", -1, 1);
}

// The pieces the service has stored for the video, counted from 0, once for every time one was stored.
QList<int> TestUploadList::piecesConfirmed(const QString &vid) const
{
    QList<int> list;
    if (transportOf(account) == Transport::Oss) {
        for (const QJsonValue &value : ossRequests(vid)) {
            const QJsonObject request = value.toObject();
            if (request["method"] == "PUT" && request["status"].toInt() == 200 && request["etag"].toBool())
                list << request["partNumber"].toInt() - 1;
        }
        return list;
    }
    const QJsonObject answer = QJsonDocument::fromJson(service.get("/__test/blocks?vid=" + vid)).object();
    for (const QJsonValue &index : answer.value("data").toArray())
        list << index.toInt();
    return list;
}

// The service's journal of OSS requests for the video's object.
QJsonArray TestUploadList::ossRequests(const QString &vid) const
{
    QJsonArray own;
    const QJsonObject answer = QJsonDocument::fromJson(service.get("/__test/oss/requests")).object();
    for (const QJsonValue &request : answer.value("data").toArray()) {
        if (request.toObject()["object"].toString().contains("/" + vid + "."))
            own.append(request);
    }
    return own;
}

QSet<QString> TestUploadList::ossUploadIdsUsed(const QString &vid) const
{
    QSet<QString> ids;
    for (const QJsonValue &request : ossRequests(vid)) {
        if (request.toObject()["method"] == "PUT")
            ids.insert(request.toObject()["uploadId"].toString());
    }
    return ids;
}

QStringList TestUploadList::ossRefusals(const QString &vid) const
{
    QStringList list;
    for (const QJsonValue &request : ossRequests(vid)) {
        if (request.toObject()["status"].toInt() != 200)
            list << QString::fromUtf8(QJsonDocument(request.toObject()).toJson(QJsonDocument::Compact));
    }
    return list;
}

QString TestUploadList::savedVid(const QString &infoFile) const
{
    const LoadedUploads saved = loadSaved(infoFile);
    return saved.tasks.size() == 1 ? saved.tasks.front()->vid : QString();
}

// Pieces the service had confirmed at the resume point are not sent again; every later one arrives;
// an OSS upload goes on under the upload id it was started with.
void TestUploadList::verifyResumedFromThePoint(const QString &vid, const ResumePoint &point, int pieces) const
{
    const QList<int> confirmed = piecesConfirmed(vid);
    for (int index = 0; index < point.piecesDone; ++index)
        QCOMPARE(confirmed.count(index), 1);
    for (int index = point.piecesDone; index < pieces; ++index)
        QVERIFY(confirmed.contains(index));
    if (transportOf(account) == Transport::Oss) {
        QCOMPARE(ossUploadIdsUsed(vid), QSet<QString>{point.uploadId});
        QCOMPARE(ossRefusals(vid), QStringList());
    }
}

void TestUploadList::threeFilesTwoAtATime()
{
    useTransportOfTheRow();
    openWindow();
    QSignalSpy running(&scheduler(), &UploadScheduler::runningCountChanged);
    QSignalSpy finished(&scheduler(), &UploadScheduler::uploadFinished);
    QSignalSpy emptied(&scheduler(), &UploadScheduler::listEmptied);
    int highestPercent = 0;
    connect(&scheduler(), &UploadScheduler::rowAdded, this, [&highestPercent](UploadRow *row) {
        connect(row, &UploadRow::changed, row, [&highestPercent, row] {
            highestPercent = qMax(highestPercent, percentShown(*row));
        });
    });
    const QStringList paths{writeVaryingFile(files, "one.mp4", 2 * piece + 5),
                            writeVaryingFile(files, "two.mkv", piece + 1), writeVaryingFile(files, "three.avi", 100)};
    const QList<int> pieces{3, 2, 1};
    QVERIFY(dropFiles(window, paths));
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 3, uploadTimeoutMs);
    QCOMPARE(emptied.count(), 1);
    int most = 0;
    for (const QVariantList &change : running)
        most = qMax(most, change.at(0).toInt());
    QCOMPARE(most, 2);
    QVERIFY2(highestPercent <= 100, qPrintable(QString::number(highestPercent)));
    QStringList finishedPaths;
    for (const QVariantList &signal : finished) {
        const auto upload = signal.at(0).value<FinishedUpload>();
        QCOMPARE(storedSha256(upload.vid), sha256Of(upload.path));
        QCOMPARE(upload.cataName, QStringLiteral("默认分类"));
        // Each piece went over once.
        QList<int> confirmed = piecesConfirmed(upload.vid);
        std::sort(confirmed.begin(), confirmed.end());
        QList<int> expected;
        for (int index = 0; index < pieces.at(paths.indexOf(upload.path)); ++index)
            expected << index;
        QCOMPARE(confirmed, expected);
        if (transportOf(account) == Transport::Oss)
            QCOMPARE(ossRefusals(upload.vid), QStringList());
        finishedPaths << upload.path;
    }
    QCOMPARE(QSet<QString>(finishedPaths.begin(), finishedPaths.end()), QSet<QString>(paths.begin(), paths.end()));
    // The list left empty is what the file holds.
    QTRY_VERIFY(loadSaved(uploadInfoFile()).entriesRead == 0);
}

void TestUploadList::dropsOnlyOnTheListPanel()
{
    useAccount(QStringLiteral("1"));
    openWindow();
    const QString clip = writeVaryingFile(files, "drop.mp4", 10);
    const QString text = writeFile(files, "notes.txt", "text");
    QVERIFY(!dropFiles(window, {clip}, QPoint(100, 300)));
    QVERIFY(!dropFiles(window, {clip}, QPoint(261, 200)));
    window->findChild<QStackedWidget *>(QStringLiteral("stackedWidget"))->setCurrentIndex(1);
    QVERIFY(!dropFiles(window, {clip}, QPoint(400, 300)));
    QCOMPARE(scheduler().tasks().size(), 0);
    QVERIFY(!window->uploadPage->isBusy());

    window->findChild<QStackedWidget *>(QStringLiteral("stackedWidget"))->setCurrentIndex(0);
    QSignalSpy finished(&scheduler(), &UploadScheduler::uploadFinished);
    QVERIFY(dropFiles(window, {text, clip}, QPoint(262, 144)));
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, uploadTimeoutMs);
    QCOMPARE(finished.at(0).at(0).value<FinishedUpload>().path, clip);
}

void TestUploadList::closedInTheMiddleResumesAfterRestart()
{
    useTransportOfTheRow();
    openWindow();
    const QString path = writeVaryingFile(files, "lecture.mp4", 6 * piece - 7);
    slowDownEveryPiece();
    QVERIFY(dropFiles(window, {path}));
    QTRY_COMPARE_WITH_TIMEOUT(scheduler().tasks().size(), 1, uploadTimeoutMs);
    const UploadInfo &task = *scheduler().tasks().constFirst();
    const QString vid = task.vid;
    // The worker's own record, not the service's journal: the service journals a piece before its
    // answer reaches the worker, and a close in between aborts that answer (the piece goes again).
    QTRY_VERIFY_WITH_TIMEOUT(resumePointOf(task).piecesDone >= 2, uploadTimeoutMs);
    const QString infoFile = uploadInfoFile();
    {
        BoxConfirmer confirmer;
        QVERIFY(window->close());
    }
    closeWindow();
    service.resetFaults();

    const LoadedUploads saved = loadSaved(infoFile);
    QCOMPARE(saved.tasks.size(), size_t(1));
    const ResumePoint point = resumePointOf(*saved.tasks.front());
    QVERIFY(point.piecesDone >= 1);
    QVERIFY(!point.uploadId.isEmpty());

    openWindow();
    QSignalSpy finished(&scheduler(), &UploadScheduler::uploadFinished);
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, uploadTimeoutMs);
    QCOMPARE(storedSha256(vid), sha256Of(path));
    verifyResumedFromThePoint(vid, point, 6);
}

void TestUploadList::killedInTheMiddleFinishesAfterRestart()
{
    useTransportOfTheRow();
    const QString path = writeVaryingFile(files, "killed.mp4", 6 * piece + 11);
    const QString infoDir = workingDir.filePath(QStringLiteral("users/")) +
                            QString::fromLatin1(QCryptographicHash::hash(account.usrName.toUtf8(),
                                                                         QCryptographicHash::Md5).toHex());
    const QString infoFile = infoDir + QStringLiteral("/uploadInfo.json");
    const QStringList args{workingDir.path(), account.usrName, account.userId, account.secretKey, account.uploadType};
    slowDownEveryPiece();
    QProcess client;
    client.setProcessChannelMode(QProcess::ForwardedChannels);
    client.start(QStringLiteral(UPLOAD_LIST_HELPER), args + QStringList{path});
    QVERIFY(client.waitForStarted(10000));
    QString vid;
    QTRY_VERIFY_WITH_TIMEOUT(!(vid = savedVid(infoFile)).isEmpty(), uploadTimeoutMs);
    QTRY_VERIFY_WITH_TIMEOUT(piecesConfirmed(vid).size() >= 3, uploadTimeoutMs);
    client.kill();
    QVERIFY(client.waitForFinished(10000));
    const LoadedUploads saved = loadSaved(infoFile);
    QCOMPARE(saved.tasks.size(), size_t(1));
    QCOMPARE(saved.tasks.front()->vid, vid);
    const ResumePoint point = resumePointOf(*saved.tasks.front());
    service.resetFaults();

    client.start(QStringLiteral(UPLOAD_LIST_HELPER), args);
    QVERIFY(client.waitForFinished(uploadTimeoutMs));
    QCOMPARE(client.exitStatus(), QProcess::NormalExit);
    QCOMPARE(client.exitCode(), 0);
    QCOMPARE(storedSha256(vid), sha256Of(path));
    QCOMPARE(loadSaved(infoFile).entriesRead, 0);
    // A save taken before the first piece names no upload yet; the restart then begins one.
    if (!point.uploadId.isEmpty())
        verifyResumedFromThePoint(vid, point, 7);
}

// Pausing an OSS row ends its worker, whose stop result must not give up the row's slot a second
// time; the start after it continues with the next part the service has not confirmed.
void TestUploadList::pausedOssRowContinuesUnderTheSameUpload()
{
    useAccount(QStringLiteral("0"));
    openWindow();
    const QString paused = writeVaryingFile(files, "paused.mp4", 4 * piece + 3);
    const QString other = writeVaryingFile(files, "other.mp4", 4 * piece + 5);
    slowDownEveryPiece();
    QSignalSpy finished(&scheduler(), &UploadScheduler::uploadFinished);
    QVERIFY(dropFiles(window, {paused, other}));
    QTRY_COMPARE_WITH_TIMEOUT(scheduler().rows().size(), 2, uploadTimeoutMs);
    QTRY_COMPARE_WITH_TIMEOUT(scheduler().currentLinks(), 2, uploadTimeoutMs);
    const QString vid = rowOf(paused)->task().vid;
    // As above: a pause that aborts the first part's answer would leave nothing to resume from.
    QTRY_VERIFY_WITH_TIMEOUT(resumePointOf(rowOf(paused)->task()).piecesDone >= 1, uploadTimeoutMs);

    // Every change of the running count from the pause until the other row finishes.
    QList<int> counts;
    const QMetaObject::Connection countChanges = connect(&scheduler(), &UploadScheduler::runningCountChanged, this,
                                                         [&counts](int links) { counts << links; });
    connect(&scheduler(), &UploadScheduler::uploadFinished, this, [countChanges] { disconnect(countChanges); });
    QVERIFY(clickPauseButton(paused));
    QTRY_VERIFY_WITH_TIMEOUT(!rowOf(paused)->hasWorker(), uploadTimeoutMs);
    QCOMPARE(rowOf(paused)->statusText(), QStringLiteral("暂停中"));
    QCOMPARE(rowOf(paused)->buttonText(), QStringLiteral("开始"));
    const ResumePoint point = resumePointOf(rowOf(paused)->task());
    QVERIFY(point.piecesDone >= 1);
    QVERIFY(point.piecesDone < 5);

    // The other row runs on alone in its slot until it is done; the paused one stays where it was.
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, uploadTimeoutMs);
    QCOMPARE(finished.at(0).at(0).value<FinishedUpload>().path, other);
    QCOMPARE(counts, QList<int>{1});
    QCOMPARE(resumePointOf(rowOf(paused)->task()).piecesDone, point.piecesDone);
    QCOMPARE(rowOf(paused)->statusText(), QStringLiteral("暂停中"));

    service.resetFaults();
    QVERIFY(clickPauseButton(paused));
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 2, uploadTimeoutMs);
    QCOMPARE(storedSha256(vid), sha256Of(paused));
    verifyResumedFromThePoint(vid, point, 5);
}

void TestUploadList::failedOssRowIsRetriedOrWaitsForTheUser_data()
{
    QTest::addColumn<QString>("endpoint");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("count");
    QTest::addColumn<QString>("value");
    QTest::addColumn<int>("reported");   // the code the user is told about; 0: none, retried by itself
    QTest::addColumn<int>("uploadIds");
    QTest::newRow("part refused: waits for the user") << "oss.uploadPart" << "InvalidArgument" << -1 << "2" << 7 << 1;
    QTest::newRow("part failed: same upload") << "oss.uploadPart" << "status500" << 1 << "" << 0 << 1;
    QTest::newRow("complete failed: a new upload") << "oss.complete" << "status500" << 1 << "" << 0 << 2;
}

// The real worker's failures through the scheduler: a passing one comes back by itself after the
// retry wait, a refused part stays stopped until the user starts it again.
void TestUploadList::failedOssRowIsRetriedOrWaitsForTheUser()
{
    QFETCH(QString, endpoint);
    QFETCH(QString, kind);
    QFETCH(int, count);
    QFETCH(QString, value);
    QFETCH(int, reported);
    QFETCH(int, uploadIds);
    useAccount(QStringLiteral("0"));
    openWindow();
    scheduler().setRetryInterval(50);
    BoxConfirmer confirmer;
    QSignalSpy failed(&scheduler(), &UploadScheduler::uploadFailed);
    QSignalSpy finished(&scheduler(), &UploadScheduler::uploadFinished);
    // Contents of their own, so each row's file is a video of its own on the service.
    const QString path = writeVaryingFile(files, "retried.mp4", 2 * piece + 9);
    QFile clip(path);
    QVERIFY(clip.open(QIODevice::Append) && clip.write(QTest::currentDataTag()) > 0);
    clip.close();
    service.setFault(endpoint, kind, count, 0, value);
    QVERIFY(dropFiles(window, {path}));
    QTRY_COMPARE_WITH_TIMEOUT(scheduler().rows().size(), 1, uploadTimeoutMs);
    const QString vid = rowOf(path)->task().vid;
    if (reported != 0) {
        QTRY_COMPARE_WITH_TIMEOUT(failed.count(), 1, uploadTimeoutMs);
        QCOMPARE(failed.at(0).at(1).toInt(), reported);
        QCOMPARE(rowOf(path)->statusText(), QStringLiteral("连接中"));
        QCOMPARE(rowOf(path)->buttonText(), QStringLiteral("开始"));
        QCOMPARE(scheduler().currentLinks(), 0);
        QVERIFY(!scheduler().isRetryPending());
        service.resetFaults();
        QVERIFY(clickPauseButton(path));
    }
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, uploadTimeoutMs);
    QCOMPARE(failed.count(), reported != 0 ? 1 : 0);
    QCOMPARE(storedSha256(vid), sha256Of(path));
    QCOMPARE(ossUploadIdsUsed(vid).size(), uploadIds);
    QCOMPARE(ossRefusals(vid).size(), 1);
}

QTEST_MAIN(TestUploadList)
#include "tst_uploadlist.moc"
