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
#include "upload/UploadScheduler.h"
#include "upload/transport/UploadThread.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QtTest>

namespace {

constexpr qint64 block = UploadThread::BLOCK_SIZE;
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

} // namespace

// The upload list driven through the main window against the local service with the real block
// worker: several files at once, a restart in the middle, and a killed process.
class TestUploadList : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void threeFilesTwoAtATime();
    void dropsOnlyOnTheListPanel();
    void closedInTheMiddleResumesAfterRestart();
    void killedInTheMiddleFinishesAfterRestart();

private:
    void openWindow();
    void closeWindow();
    UploadScheduler &scheduler() const { return window->uploadPage->scheduler(); }
    QString uploadInfoFile() const { return window->userDataDir + QStringLiteral("uploadInfo.json"); }
    QString storedSha256(const QString &vid) const;
    QList<int> blocksReceived(const QString &vid) const;
    QString savedVid(const QString &infoFile) const;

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
    account.usrName = QStringLiteral("list@tavix.local");
    account.userId = account.childUserId = QStringLiteral("50001");
    account.secretKey = QStringLiteral("list-test-key");
    account.uploadType = QStringLiteral("1");
    service.putAccount({{"email", account.usrName}, {"password", "pw"}, {"userId", account.userId},
                        {"childUserId", account.childUserId}, {"secretKey", account.secretKey},
                        {"uploadType", "1"}, {"cataid", 0}, {"cataList", categories()}});
}

void TestUploadList::cleanup()
{
    closeWindow();
    service.resetFaults();
    QDir(workingDir.filePath(QStringLiteral("users"))).removeRecursively();
}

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

QString TestUploadList::storedSha256(const QString &vid) const
{
    const QJsonObject answer = QJsonDocument::fromJson(service.get("/__test/video?vid=" + vid)).object();
    return answer.value("data").toObject().value("sha256").toString();
}

QList<int> TestUploadList::blocksReceived(const QString &vid) const
{
    QList<int> list;
    const QJsonObject answer = QJsonDocument::fromJson(service.get("/__test/blocks?vid=" + vid)).object();
    for (const QJsonValue &index : answer.value("data").toArray())
        list << index.toInt();
    return list;
}

QString TestUploadList::savedVid(const QString &infoFile) const
{
    const LoadedUploads saved = UploadInfoStore::load(infoFile, Transport::Block);
    return saved.tasks.size() == 1 ? saved.tasks.front()->vid : QString();
}

void TestUploadList::threeFilesTwoAtATime()
{
    openWindow();
    QSignalSpy running(&scheduler(), &UploadScheduler::runningCountChanged);
    QSignalSpy finished(&scheduler(), &UploadScheduler::uploadFinished);
    QSignalSpy emptied(&scheduler(), &UploadScheduler::listEmptied);
    const QStringList paths{writeVaryingFile(files, "one.mp4", 2 * block + 5),
                            writeVaryingFile(files, "two.mkv", block + 1), writeVaryingFile(files, "three.avi", 100)};
    QVERIFY(dropFiles(window, paths));
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 3, uploadTimeoutMs);
    QCOMPARE(emptied.count(), 1);
    int most = 0;
    for (const QVariantList &change : running)
        most = qMax(most, change.at(0).toInt());
    QCOMPARE(most, 2);
    QStringList finishedPaths;
    for (const QVariantList &signal : finished) {
        const auto upload = signal.at(0).value<FinishedUpload>();
        QCOMPARE(storedSha256(upload.vid), sha256Of(upload.path));
        QCOMPARE(upload.cataName, QStringLiteral("默认分类"));
        finishedPaths << upload.path;
    }
    QCOMPARE(QSet<QString>(finishedPaths.begin(), finishedPaths.end()), QSet<QString>(paths.begin(), paths.end()));
    // The list left empty is what the file holds.
    QTRY_VERIFY(UploadInfoStore::load(uploadInfoFile(), Transport::Block).entriesRead == 0);
}

void TestUploadList::dropsOnlyOnTheListPanel()
{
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
    openWindow();
    const QString path = writeVaryingFile(files, "lecture.mp4", 6 * block - 7);
    // Every block takes a second, so the window closes with some blocks in and some to go.
    service.setFault("mkblk", "stall", -1, 1);
    QVERIFY(dropFiles(window, {path}));
    QTRY_COMPARE(scheduler().tasks().size(), 1);
    const QString vid = scheduler().tasks().constFirst()->vid;
    QTRY_VERIFY_WITH_TIMEOUT(blocksReceived(vid).size() >= 2, uploadTimeoutMs);
    const QString infoFile = uploadInfoFile();
    {
        BoxConfirmer confirmer;
        QVERIFY(window->close());
    }
    closeWindow();
    service.resetFaults();

    const LoadedUploads saved = UploadInfoStore::load(infoFile, Transport::Block);
    QCOMPARE(saved.tasks.size(), size_t(1));
    const BlockResume resume = saved.tasks.front()->blockResume();
    QVERIFY(resume.blockIndex >= 1);
    QVERIFY(!resume.fileid.isEmpty());

    openWindow();
    QSignalSpy finished(&scheduler(), &UploadScheduler::uploadFinished);
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, uploadTimeoutMs);
    QCOMPARE(storedSha256(vid), sha256Of(path));
    // Blocks the service had confirmed before the close are not sent again.
    const QList<int> blocks = blocksReceived(vid);
    for (int index = 0; index < 6; ++index)
        QCOMPARE(blocks.count(index), index < resume.blockIndex ? 1 : blocks.count(index));
    for (int index = resume.blockIndex; index < 6; ++index)
        QVERIFY(blocks.contains(index));
}

void TestUploadList::killedInTheMiddleFinishesAfterRestart()
{
    const QString path = writeVaryingFile(files, "killed.mp4", 6 * block + 11);
    const QString infoDir = workingDir.filePath(QStringLiteral("users/")) +
                            QString::fromLatin1(QCryptographicHash::hash(account.usrName.toUtf8(),
                                                                         QCryptographicHash::Md5).toHex());
    const QString infoFile = infoDir + QStringLiteral("/uploadInfo.json");
    const QStringList args{workingDir.path(), account.usrName, account.userId, account.secretKey};
    service.setFault("mkblk", "stall", -1, 1);
    QProcess client;
    client.setProcessChannelMode(QProcess::ForwardedChannels);
    client.start(QStringLiteral(UPLOAD_LIST_HELPER), args + QStringList{path});
    QVERIFY(client.waitForStarted(10000));
    QString vid;
    QTRY_VERIFY_WITH_TIMEOUT(!(vid = savedVid(infoFile)).isEmpty(), uploadTimeoutMs);
    QTRY_VERIFY_WITH_TIMEOUT(blocksReceived(vid).size() >= 3, uploadTimeoutMs);
    client.kill();
    QVERIFY(client.waitForFinished(10000));
    QCOMPARE(savedVid(infoFile), vid);
    service.resetFaults();

    client.start(QStringLiteral(UPLOAD_LIST_HELPER), args);
    QVERIFY(client.waitForFinished(uploadTimeoutMs));
    QCOMPARE(client.exitStatus(), QProcess::NormalExit);
    QCOMPARE(client.exitCode(), 0);
    QCOMPARE(storedSha256(vid), sha256Of(path));
    QCOMPARE(UploadInfoStore::load(infoFile, Transport::Block).entriesRead, 0);
}

QTEST_MAIN(TestUploadList)
#include "tst_uploadlist.moc"
