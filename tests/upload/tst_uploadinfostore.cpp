/*
 * Tests that UploadInfoStore writes a task list to a file and reads it back, and what load does
 * when entries no longer fit the transport or the file on disk. Each test builds tasks with
 * taskFor, saves them, and then loads them or inspects the raw saved array through savedArray.
 * init pins Clock to fixedNow, so a task that load resets gets a uuid and an OSS date that
 * verifyFreshBlock and verifyFreshOss can predict. cleanup clears the pin after every test. The
 * last test checks that UploadListWriter's background writes finish with the newest list.
 */
#include "support/TestFiles.h"
#include "api/Clock.h"
#include "upload/UploadInfoStore.h"
#include "upload/UploadListWriter.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtTest>

// QTest::addColumn needs Transport registered as a metatype before it can be a data column.
Q_DECLARE_METATYPE(Transport)

namespace {

// Equals 2^33 + 12345 = 8589946937. Any save or load that narrows sizes to 32 bits, or loses
// precision, fails the LeftSize and alreadyUploadSize comparisons.
constexpr qint64 beyond32Bits = (qint64(1) << 33) + 12345;
// A fixed instant that init hands to Clock, so the fresh state derived from "now" is the same on
// every run.
const QDateTime fixedNow = QDateTime::fromMSecsSinceEpoch(1700000000000, Qt::UTC);

// Sets every saved field and both resume states, whatever the transport. A load with the other
// transport can therefore show that it resets state rather than keeping the wrong one. Values vary
// with n, e.g. n = 5 gives cataid "12", everUploaded true and LeftSize beyond32Bits + 5.
std::unique_ptr<UploadInfo> taskFor(const QString &path, int n, Transport transport)
{
    auto task = std::make_unique<UploadInfo>();
    const QFileInfo file(path);
    task->path = path;
    task->fileName = file.fileName();
    // Size and modification time come from the real file, so a load of an unchanged file finds
    // them equal. changedFileStartsFresh relies on that comparison.
    task->fileSize = file.size();
    task->fileModifiedMs = file.lastModified().toMSecsSinceEpoch();
    task->uploadType = static_cast<int>(transport);
    task->vid = QStringLiteral("vid%1").arg(n);
    task->cataid = QString::number(10 + n % 3);
    task->cataStr = QStringLiteral("教学视频 %1").arg(n);
    task->insertUrl = QStringLiteral("http://c/insert?vid=vid%1").arg(n);
    task->deleteUrl = QStringLiteral("http://c/cancel?vid=vid%1").arg(n);
    // Alternates by n, so the round trip checks both values of the flag.
    task->setEverUploaded(n % 2 == 1);
    BlockResume block;
    block.ctxStr = QStringLiteral("c%1,").arg(n);
    block.uuid = QStringLiteral("uuid%1").arg(n);
    block.LeftSize = beyond32Bits + n;
    block.leftBlockNum = 2048 + n;
    block.blockIndex = 1;
    block.currentBlockSize = 4194304;
    block.fileid = QStringLiteral("f%1").arg(n);
    block.dateStr = QStringLiteral("20261212");
    task->setBlockResume(block);
    OssResume oss;
    oss.date = QStringLiteral("20261201");
    oss.uploadID = QStringLiteral("up%1").arg(n);
    oss.partNum = 7;
    oss.alreadyUploadSize = beyond32Bits + n;
    task->setOssResume(oss);
    return task;
}

// The store takes plain const pointers; the vector keeps ownership and must outlive the save.
QList<const UploadInfo *> pointers(const std::vector<std::unique_ptr<UploadInfo>> &tasks)
{
    QList<const UploadInfo *> list;
    for (const auto &task : tasks)
        list.append(task.get());
    return list;
}

// The saved file is Base64 of a JSON array; contents that do not decode to an array give an empty
// array here.
QJsonArray savedArray(const QString &path)
{
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    return QJsonDocument::fromJson(QByteArray::fromBase64(file.readAll())).array();
}

// After a reset, LeftSize is the whole file and the uuid is rebuilt by newBatchUuid from the file
// name and the pinned time. Without the pinned clock that comparison could not be exact.
void verifyFreshBlock(const UploadInfo &task)
{
    const BlockResume block = task.blockResume();
    QCOMPARE(block.ctxStr, QString());
    QCOMPARE(block.fileid, QString());
    QCOMPARE(block.dateStr, QString());
    QCOMPARE(block.blockIndex, 0);
    QCOMPARE(block.currentBlockSize, 0);
    QCOMPARE(block.leftBlockNum, 0);
    QCOMPARE(block.LeftSize, task.fileSize);
    QCOMPARE(block.uuid, newBatchUuid(task.fileName, fixedNow.toMSecsSinceEpoch()));
}

void verifyFreshOss(const UploadInfo &task)
{
    const OssResume oss = task.ossResume();
    // The date is the local-time day of fixedNow, not the UTC day, so the expectation converts
    // first.
    QCOMPARE(oss.date, fixedNow.toLocalTime().toString(QStringLiteral("yyyyMMdd")));
    QCOMPARE(oss.partNum, 1);
    QCOMPARE(oss.uploadID, QString());
    QCOMPARE(oss.alreadyUploadSize, qint64(0));
}

} // namespace

class TestUploadInfoStore : public QObject {
    Q_OBJECT

private slots:
    // Each test runs on the fixed clock; cleanup passes an empty function to restore the real one.
    void init() { Clock::setForTest([] { return fixedNow; }); }
    void cleanup() { Clock::setForTest({}); }
    void roundTrip_data();
    void roundTrip();
    void otherTransportStartsFresh_data();
    void otherTransportStartsFresh();
    void unusableFileGivesNoTasks_data();
    void unusableFileGivesNoTasks();
    void missingFileIsDropped();
    void changedFileStartsFresh_data();
    void changedFileStartsFresh();
    void entryWithoutFileKeysKeepsItsState();
    void unwritablePlaceFailsQuietly();
    void writerEndsWithTheNewestList();
};

void TestUploadInfoStore::roundTrip_data()
{
    QTest::addColumn<Transport>("transport");
    QTest::addColumn<QStringList>("transportKeys");
    QTest::newRow("block") << Transport::Block
                           << QStringList{"ctxStr", "blockIndex", "LeftSize", "currentBlockSize", "leftBlockNum",
                                          "uuid", "fileid", "dateStr"};
    QTest::newRow("oss") << Transport::Oss << QStringList{"date", "uploadID", "partNum", "alreadyUploadSize"};
}

// 250 tasks come back in order with every saved field, sizes beyond 32 bits intact, and a check URL.
void TestUploadInfoStore::roundTrip()
{
    QFETCH(Transport, transport);
    QFETCH(QStringList, transportKeys);
    QTemporaryDir dir;
    const QStringList files{writeFile(dir, "a.mp4", "aaaa"), writeFile(dir, QStringLiteral("视频 b.mov"), "bb")};
    std::vector<std::unique_ptr<UploadInfo>> tasks;
    for (int n = 0; n < 250; ++n)
        tasks.push_back(taskFor(files.at(n % 2), n, transport));
    const QString file = dir.filePath("uploadInfo.json");
    QVERIFY(UploadInfoStore::save(file, pointers(tasks), transport));

    // QJsonObject::keys() comes back sorted, so the expected list is sorted too. The equality
    // proves the entry holds exactly the common keys plus the saving transport's keys. fileName,
    // title and checkUrl are not stored.
    QStringList expectedKeys = QStringList{"path", "vid", "cataStr", "cataid", "insertUrl", "deleteUrl",
                                           "everUploaded", "uploadType", "fileSize", "fileModified"}
                               + transportKeys;
    expectedKeys.sort();
    QCOMPARE(savedArray(file).at(0).toObject().keys(), expectedKeys);

    const LoadedUploads loaded = UploadInfoStore::load(file, transport);
    // entriesRead counts entries found in the file; tasks counts only those kept.
    QCOMPARE(loaded.entriesRead, 250);
    QCOMPARE(int(loaded.tasks.size()), 250);
    for (int n = 0; n < 250; ++n) {
        const UploadInfo &in = *tasks[n];
        const UploadInfo &out = *loaded.tasks[n];
        QCOMPARE(out.vid, in.vid);
        QCOMPARE(out.path, in.path);
        QCOMPARE(out.fileName, in.fileName);
        QCOMPARE(out.fileSize, in.fileSize);
        QCOMPARE(out.cataid, in.cataid);
        QCOMPARE(out.cataStr, in.cataStr);
        QCOMPARE(out.insertUrl, in.insertUrl);
        QCOMPARE(out.deleteUrl, in.deleteUrl);
        QCOMPARE(out.everUploaded(), in.everUploaded());
        QCOMPARE(out.uploadType, int(transport));
        // title is not saved, so it comes back empty.
        QCOMPARE(out.title, QString());
        // checkUrl is rebuilt from the vid on load rather than read from the file.
        QCOMPARE(out.checkUrl, checkUploadUrl(in.vid));
        if (transport == Transport::Block) {
            const BlockResume a = in.blockResume(), b = out.blockResume();
            QCOMPARE(b.ctxStr, a.ctxStr);
            QCOMPARE(b.uuid, a.uuid);
            QCOMPARE(b.LeftSize, a.LeftSize);
            QCOMPARE(b.leftBlockNum, a.leftBlockNum);
            QCOMPARE(b.blockIndex, a.blockIndex);
            QCOMPARE(b.currentBlockSize, a.currentBlockSize);
            QCOMPARE(b.fileid, a.fileid);
            QCOMPARE(b.dateStr, a.dateStr);
        } else {
            const OssResume a = in.ossResume(), b = out.ossResume();
            QCOMPARE(b.date, a.date);
            QCOMPARE(b.uploadID, a.uploadID);
            QCOMPARE(b.partNum, a.partNum);
            QCOMPARE(b.alreadyUploadSize, a.alreadyUploadSize);
        }
    }
}

void TestUploadInfoStore::otherTransportStartsFresh_data()
{
    QTest::addColumn<Transport>("saved");
    QTest::addColumn<Transport>("account");
    QTest::newRow("block file, OSS account") << Transport::Block << Transport::Oss;
    QTest::newRow("OSS file, block account") << Transport::Oss << Transport::Block;
}

// Loaded with the other transport, tasks start fresh and the next save writes the account's keys.
void TestUploadInfoStore::otherTransportStartsFresh()
{
    QFETCH(Transport, saved);
    QFETCH(Transport, account);
    QTemporaryDir dir;
    std::vector<std::unique_ptr<UploadInfo>> tasks;
    tasks.push_back(taskFor(writeFile(dir, "a.mp4", "abc"), 1, saved));
    const QString file = dir.filePath("uploadInfo.json");
    QVERIFY(UploadInfoStore::save(file, pointers(tasks), saved));

    // The account's transport differs from the saved one, so the saved resume keys must be
    // ignored.
    const LoadedUploads loaded = UploadInfoStore::load(file, account);
    QCOMPARE(int(loaded.tasks.size()), 1);
    const UploadInfo &task = *loaded.tasks[0];
    QCOMPARE(task.uploadType, int(account));
    QCOMPARE(task.vid, QStringLiteral("vid1"));
    if (account == Transport::Block)
        verifyFreshBlock(task);
    else
        verifyFreshOss(task);

    // Saving the loaded tasks with the account's transport shows that the old transport's keys are
    // gone from the file.
    QVERIFY(UploadInfoStore::save(file, pointers(loaded.tasks), account));
    const QJsonObject rewritten = savedArray(file).at(0).toObject();
    QCOMPARE(rewritten.contains("ctxStr"), account == Transport::Block);
    QCOMPARE(rewritten.contains("uploadID"), account == Transport::Oss);
    QCOMPARE(rewritten.value("uploadType").toInt(), int(account));
}

void TestUploadInfoStore::unusableFileGivesNoTasks_data()
{
    QTest::addColumn<QByteArray>("content");
    // How many entries log the "file not exist" message on each load. The file is loaded once per
    // transport, hence twice that many expected messages below.
    QTest::addColumn<int>("droppedEntries");
    QTest::newRow("empty") << QByteArray() << 0;
    QTest::newRow("not Base64") << QByteArray("this is *not* base64!") << 0;
    QTest::newRow("Base64 of text") << QByteArray("hello, not json").toBase64() << 0;
    QTest::newRow("Base64 of a JSON object") << QByteArray("{\"path\":\"x\"}").toBase64() << 0;
    // Each of the three non-object entries is read, counted and rejected with the message, and
    // none becomes a task.
    QTest::newRow("array of non-objects") << QByteArray("[1, \"a\", null]").toBase64() << 3;
}

void TestUploadInfoStore::unusableFileGivesNoTasks()
{
    QFETCH(QByteArray, content);
    QFETCH(int, droppedEntries);
    QTemporaryDir dir;
    const QString file = writeFile(dir, "uploadInfo.json", content);
    for (int n = 0; n < 2 * droppedEntries; ++n)
        QTest::ignoreMessage(QtDebugMsg, "loadUploadData -- file not exist!!");
    for (const Transport transport : {Transport::Block, Transport::Oss})
        QVERIFY(UploadInfoStore::load(file, transport).tasks.empty());
    // A file that does not exist gives no tasks and logs nothing.
    QVERIFY(UploadInfoStore::load(dir.filePath("absent.json"), Transport::Block).tasks.empty());
}

void TestUploadInfoStore::missingFileIsDropped()
{
    QTemporaryDir dir;
    std::vector<std::unique_ptr<UploadInfo>> tasks;
    for (int n = 0; n < 3; ++n)
        tasks.push_back(taskFor(writeFile(dir, QStringLiteral("f%1.mp4").arg(n), "x"), n, Transport::Block));
    const QString file = dir.filePath("uploadInfo.json");
    QVERIFY(UploadInfoStore::save(file, pointers(tasks), Transport::Block));
    // Only the middle task's video is removed; the loaded list must keep the other two in their
    // saved order.
    QVERIFY(QFile::remove(tasks[1]->path));

    QTest::ignoreMessage(QtDebugMsg, "loadUploadData -- file not exist!!");
    const LoadedUploads loaded = UploadInfoStore::load(file, Transport::Block);
    // The dropped entry still counts as read.
    QCOMPARE(loaded.entriesRead, 3);
    QCOMPARE(int(loaded.tasks.size()), 2);
    QCOMPARE(loaded.tasks[0]->vid, QStringLiteral("vid0"));
    QCOMPARE(loaded.tasks[1]->vid, QStringLiteral("vid2"));
}

void TestUploadInfoStore::changedFileStartsFresh_data()
{
    QTest::addColumn<QByteArray>("newContent");
    QTest::addColumn<qint64>("timeShiftSeconds");
    // 14 bytes instead of 4, with the time set back to its old value, so only the size differs.
    QTest::newRow("size changed") << QByteArray("longer content") << qint64(0);
    // Same bytes and size; only the time moves, one hour back, so the time check alone must
    // trigger the reset.
    QTest::newRow("same size, time changed") << QByteArray("abcd") << qint64(-3600);
}

// The saved contexts describe the old bytes; resuming with them would assemble a corrupt video.
void TestUploadInfoStore::changedFileStartsFresh()
{
    QFETCH(QByteArray, newContent);
    QFETCH(qint64, timeShiftSeconds);
    QTemporaryDir dir;
    const QString path = writeFile(dir, "a.mp4", "abcd");
    std::vector<std::unique_ptr<UploadInfo>> tasks;
    for (const Transport transport : {Transport::Block, Transport::Oss})
        tasks.push_back(taskFor(path, 1, transport));
    QVERIFY(UploadInfoStore::save(dir.filePath("block.json"), {tasks[0].get()}, Transport::Block));
    QVERIFY(UploadInfoStore::save(dir.filePath("oss.json"), {tasks[1].get()}, Transport::Oss));

    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadWrite));
    // Writing updates the file's time, so the original is kept in order to set it explicitly
    // afterwards.
    const QDateTime modified = file.fileTime(QFileDevice::FileModificationTime);
    file.write(newContent);
    file.close();
    // The time is set after the written data is closed, so the close that flushes the write cannot
    // overwrite it.
    QVERIFY(file.open(QIODevice::ReadWrite));
    QVERIFY(file.setFileTime(modified.addSecs(timeShiftSeconds), QFileDevice::FileModificationTime));
    file.close();

    const LoadedUploads block = UploadInfoStore::load(dir.filePath("block.json"), Transport::Block);
    // The reset task takes its size from the file as it is now.
    QCOMPARE(block.tasks[0]->fileSize, qint64(newContent.size()));
    verifyFreshBlock(*block.tasks[0]);
    verifyFreshOss(*UploadInfoStore::load(dir.filePath("oss.json"), Transport::Oss).tasks[0]);
}

// Files written before the size and time keys existed still resume where they were.
void TestUploadInfoStore::entryWithoutFileKeysKeepsItsState()
{
    QTemporaryDir dir;
    const QString path = writeFile(dir, "a.mp4", "abcd");
    // The entry has no fileSize, fileModified or everUploaded keys. LeftSize is a JSON double
    // (3.0) and must still come back as qint64 3.
    const QJsonArray array{QJsonObject{{"path", path}, {"vid", "v"}, {"uploadType", 1}, {"ctxStr", "c0,"},
                                       {"blockIndex", 1}, {"LeftSize", 3.0}, {"currentBlockSize", 3},
                                       {"leftBlockNum", 1}, {"uuid", "u"}, {"fileid", "f"}, {"dateStr", "d"}}};
    // Written in the store's own format, Base64 of the JSON text.
    const QString file = writeFile(dir, "uploadInfo.json", QJsonDocument(array).toJson().toBase64());
    const LoadedUploads loaded = UploadInfoStore::load(file, Transport::Block);
    QCOMPARE(int(loaded.tasks.size()), 1);
    const BlockResume block = loaded.tasks[0]->blockResume();
    QCOMPARE(block.ctxStr, QStringLiteral("c0,"));
    QCOMPARE(block.LeftSize, qint64(3));
    QCOMPARE(block.fileid, QStringLiteral("f"));
    QCOMPARE(loaded.tasks[0]->everUploaded(), false);
}

void TestUploadInfoStore::unwritablePlaceFailsQuietly()
{
    QTemporaryDir dir;
    std::vector<std::unique_ptr<UploadInfo>> tasks;
    tasks.push_back(taskFor(writeFile(dir, "a.mp4", "abcd"), 1, Transport::Block));
    // The parent directory does not exist; save reports false rather than creating it.
    QVERIFY(!UploadInfoStore::save(dir.filePath("no such dir/uploadInfo.json"), pointers(tasks), Transport::Block));
}

// A list that changes while a background write runs waits for it; when the program ends before that
// write is done, the file must still hold the newest list (here: run empty), not the one being written.
void TestUploadInfoStore::writerEndsWithTheNewestList()
{
    QTemporaryDir dir;
    const QString path = writeFile(dir, "a.mp4", "aaaa");
    std::vector<std::unique_ptr<UploadInfo>> tasks;
    for (int n = 0; n < 250; ++n)
        tasks.push_back(taskFor(path, n, Transport::Block));
    const QString file = dir.filePath("uploadInfo.json");
    {
        // The writer is scoped so that its destructor runs before the load below.
        UploadListWriter writer(file, Transport::Block);
        writer.writeInBackground(pointers(tasks));
        // Queued while the 250-task write may still be running. The file must end up with this
        // empty list, so entriesRead is 0.
        writer.writeInBackground({});
    }
    QCOMPARE(UploadInfoStore::load(file, Transport::Block).entriesRead, 0);
}

QTEST_GUILESS_MAIN(TestUploadInfoStore)
#include "tst_uploadinfostore.moc"
