/*
 * Saves and restores the pending upload tasks of one account. Saving turns each task into a JSON
 * object with the common keys plus the resume keys of the account's transport, then writes the
 * indented array as Base64 through an atomic replace. Loading reverses this and drops entries
 * whose file no longer exists. It rebuilds each task from facts read from disk and the saved keys,
 * choosing per task between the saved resume state and a fresh one.
 */
#include "upload/UploadInfoStore.h"

#include "api/AtomicFile.h"
#include "api/Clock.h"
#include "api/JsonNumber.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

// Not read by older versions; they let a load notice that the file is no longer the one saved.
const QString fileSizeKey = QStringLiteral("fileSize");
const QString fileModifiedKey = QStringLiteral("fileModified");

QJsonObject commonKeys(const UploadInfo &task)
{
    // The 64-bit size and time go in as doubles, the only JSON number type, which is exact up to
    // 2^53. everUploaded is read through its locked accessor because a worker may change it.
    return {{QStringLiteral("path"), task.path},
            {QStringLiteral("vid"), task.vid},
            {QStringLiteral("cataStr"), task.cataStr},
            {QStringLiteral("cataid"), task.cataid},
            {QStringLiteral("insertUrl"), task.insertUrl},
            {QStringLiteral("deleteUrl"), task.deleteUrl},
            {QStringLiteral("everUploaded"), task.everUploaded()},
            {QStringLiteral("uploadType"), task.uploadType},
            {fileSizeKey, static_cast<double>(task.fileSize)},
            {fileModifiedKey, static_cast<double>(task.fileModifiedMs)}};
}

void addBlockKeys(QJsonObject &object, const BlockResume &block)
{
    object.insert(QStringLiteral("ctxStr"), block.ctxStr);
    object.insert(QStringLiteral("blockIndex"), block.blockIndex);
    object.insert(QStringLiteral("LeftSize"), static_cast<double>(block.LeftSize));
    object.insert(QStringLiteral("currentBlockSize"), block.currentBlockSize);
    object.insert(QStringLiteral("leftBlockNum"), block.leftBlockNum);
    object.insert(QStringLiteral("uuid"), block.uuid);
    object.insert(QStringLiteral("fileid"), block.fileid);
    object.insert(QStringLiteral("dateStr"), block.dateStr);
}

void addOssKeys(QJsonObject &object, const OssResume &oss)
{
    object.insert(QStringLiteral("date"), oss.date);
    object.insert(QStringLiteral("uploadID"), oss.uploadID);
    object.insert(QStringLiteral("partNum"), oss.partNum);
    object.insert(QStringLiteral("alreadyUploadSize"), static_cast<double>(oss.alreadyUploadSize));
}

QJsonObject taskObject(const UploadInfo &task, Transport accountTransport)
{
    QJsonObject object = commonKeys(task);
    // Only the resume state of the account's transport is written, so the task's other state is
    // not kept across a save.
    if (accountTransport == Transport::Block)
        addBlockKeys(object, task.blockResume());
    else
        addOssKeys(object, task.ossResume());
    return object;
}

QJsonArray readArray(const QString &filePath)
{
    QFile file(filePath);
    // A missing file, text that is not strict Base64, or JSON whose top level is not an array all
    // give an empty array.
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    const auto decoded = QByteArray::fromBase64Encoding(file.readAll(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return {};
    return QJsonDocument::fromJson(*decoded).array();
}

qint64 savedInteger(const QJsonObject &object, const QString &key)
{
    return truncatedInteger(object.value(key));
}

bool fileChangedSinceSave(const QJsonObject &object, const UploadInfo &task)
{
    // A key absent from the object never counts as a change; only a present value that differs
    // does.
    return (object.contains(fileSizeKey) && savedInteger(object, fileSizeKey) != task.fileSize)
           || (object.contains(fileModifiedKey) && savedInteger(object, fileModifiedKey) != task.fileModifiedMs);
}

BlockResume savedBlock(const QJsonObject &object)
{
    const auto text = [&object](const char *key) { return object.value(QLatin1String(key)).toString(); };
    const auto number = [&object](const char *key) { return object.value(QLatin1String(key)).toInt(); };
    BlockResume block;
    block.LeftSize = savedInteger(object, QStringLiteral("LeftSize"));
    block.ctxStr = text("ctxStr");
    block.uuid = text("uuid");
    block.fileid = text("fileid");
    block.dateStr = text("dateStr");
    block.blockIndex = number("blockIndex");
    block.currentBlockSize = number("currentBlockSize");
    block.leftBlockNum = number("leftBlockNum");
    return block;
}

OssResume savedOss(const QJsonObject &object)
{
    OssResume oss;
    oss.uploadID = object.value(QStringLiteral("uploadID")).toString();
    oss.date = object.value(QStringLiteral("date")).toString();
    oss.partNum = object.value(QStringLiteral("partNum")).toInt();
    oss.alreadyUploadSize = savedInteger(object, QStringLiteral("alreadyUploadSize"));
    return oss;
}

std::unique_ptr<UploadInfo> restoredTask(const QJsonObject &object, Transport accountTransport)
{
    const auto text = [&object](const char *key) { return object.value(QLatin1String(key)).toString(); };
    auto task = std::make_unique<UploadInfo>();
    task->path = text("path");
    const QFileInfo file(task->path);
    task->fileName = file.fileName();
    // Size and modification time come from the file as it is now, so the comparison below sees any
    // change since the save.
    task->fileSize = file.size();
    task->fileModifiedMs = file.lastModified().toMSecsSinceEpoch();
    task->vid = text("vid");
    task->cataid = text("cataid");
    task->cataStr = text("cataStr");
    task->insertUrl = text("insertUrl");
    task->deleteUrl = text("deleteUrl");
    // Without it the first start would ask an empty address and could upload a held video again.
    task->checkUrl = checkUploadUrl(task->vid);
    task->setEverUploaded(object.value(QStringLiteral("everUploaded")).toBool(false));
    const int savedTransport = object.value(QStringLiteral("uploadType")).toInt(0);
    const bool changed = fileChangedSinceSave(object, *task);
    if (accountTransport == Transport::Block) {
        // For example, with a Block account and a saved uploadType equal to the OSS value, the
        // saved block keys are ignored and the state starts fresh.
        const bool fresh = changed || savedTransport == static_cast<int>(Transport::Oss);
        task->setBlockResume(fresh ? freshBlockResume(task->fileName, task->fileSize, Clock::currentPtime())
                                     : savedBlock(object));
    } else {
        const bool fresh = changed || savedTransport == static_cast<int>(Transport::Block);
        task->setOssResume(fresh ? freshOssResume() : savedOss(object));
    }
    // Set only after the comparisons above, which need the saved value; from here on the task
    // follows the account.
    task->uploadType = static_cast<int>(accountTransport);
    return task;
}

bool isExistingFile(const QString &path)
{
    const QFileInfo file(path);
    // A directory at the path fails isFile and is dropped like a missing file.
    return !path.isEmpty() && file.exists() && file.isFile();
}

} // namespace

namespace UploadInfoStore {

bool save(const QString &filePath, const QList<const UploadInfo *> &tasks, Transport accountTransport)
{
    QJsonArray array;
    for (const UploadInfo *task : tasks)
        array.append(taskObject(*task, accountTransport));
    // Base64 of the indented JSON, the layout readArray decodes.
    return AtomicFile::replace(filePath, QJsonDocument(array).toJson(QJsonDocument::Indented).toBase64());
}

LoadedUploads load(const QString &filePath, Transport accountTransport)
{
    LoadedUploads loaded;
    const QJsonArray array = readArray(filePath);
    // Counted before filtering, so entriesRead minus tasks.size() is the number of entries
    // dropped.
    loaded.entriesRead = array.size();
    for (const QJsonValue &entry : array) {
        const QJsonObject object = entry.toObject();
        if (!isExistingFile(object.value(QStringLiteral("path")).toString())) {
            qDebug() << "loadUploadData -- file not exist!!";
            continue;
        }
        loaded.tasks.push_back(restoredTask(object, accountTransport));
    }
    return loaded;
}

} // namespace UploadInfoStore
