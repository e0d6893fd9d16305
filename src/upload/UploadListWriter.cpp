/*
 * Copies a task list on the GUI thread and writes the copy to uploadInfo.json with
 * UploadInfoStore::save on a QThread. At most one thread writes, and at most one copy is held back
 * for the next write. When the thread ends, a queued writeFinished frees it, emits written and
 * starts the held-back copy. writeNow and the destructor block on a running thread first, so an
 * older list never lands on disk after a newer one.
 */
#include "upload/UploadListWriter.h"

#include "upload/UploadInfo.h"
#include "upload/UploadInfoStore.h"

#include <QThread>

namespace {

// Copies field by field, with the resume states going through their setters, so the writing thread
// reads records that only it holds.
std::unique_ptr<UploadInfo> copyOf(const UploadInfo &task)
{
    auto copy = std::make_unique<UploadInfo>();
    copy->uploadType = task.uploadType;
    copy->fileName = task.fileName;
    copy->fileSize = task.fileSize;
    copy->fileModifiedMs = task.fileModifiedMs;
    copy->path = task.path;
    copy->cataStr = task.cataStr;
    copy->cataid = task.cataid;
    copy->vid = task.vid;
    copy->insertUrl = task.insertUrl;
    copy->deleteUrl = task.deleteUrl;
    copy->setBlockResume(task.blockResume());
    copy->setOssResume(task.ossResume());
    copy->setEverUploaded(task.everUploaded());
    return copy;
}

// The pointers stay valid only as long as the vector that owns the copies.
QList<const UploadInfo *> pointers(const std::vector<std::unique_ptr<UploadInfo>> &tasks)
{
    QList<const UploadInfo *> list;
    list.reserve(static_cast<int>(tasks.size()));
    for (const auto &task : tasks)
        list.append(task.get());
    return list;
}

} // namespace

UploadListWriter::UploadListWriter(QString path, Transport accountTransport, QObject *parent)
    : QObject(parent), filePath(std::move(path)), transport(accountTransport)
{
}

UploadListWriter::~UploadListWriter()
{
    // The running thread holds the older list, so it must end before the waiting copy is written
    // over it.
    if (running)
        running->wait();
    if (waiting)
        UploadInfoStore::save(filePath, pointers(*waiting), transport);
}

void UploadListWriter::writeInBackground(const QList<const UploadInfo *> &tasks)
{
    auto copies = std::make_shared<Copies>();
    copies->reserve(tasks.size());
    for (const UploadInfo *task : tasks)
        copies->push_back(copyOf(*task));
    // Assigning replaces any earlier waiting copy: three requests during one write leave only the
    // third to be written.
    if (running)
        waiting = std::move(copies);
    else
        startWriting(std::move(copies));
}

void UploadListWriter::writeNow(const QList<const UploadInfo *> &tasks)
{
    // Dropped first, so the queued writeFinished finds nothing to start that could overwrite this
    // save.
    waiting.reset();
    if (running) {
        running->wait();
        // With running null, a writeFinished still queued for this thread returns at its first
        // check.
        running.reset();
    }
    UploadInfoStore::save(filePath, tasks, transport);
}

void UploadListWriter::startWriting(std::shared_ptr<Copies> copies)
{
    // The lambda holds its own shared_ptr to the copies, so they live as long as the thread. It
    // also captures this, which is why the destructor waits for the thread.
    running.reset(QThread::create([this, copies] { UploadInfoStore::save(filePath, pointers(*copies), transport); }));
    // Queued, so writeFinished runs in the writer's own thread, not in the thread that has just
    // finished.
    connect(running.get(), &QThread::finished, this, &UploadListWriter::writeFinished, Qt::QueuedConnection);
    running->start();
}

void UploadListWriter::writeFinished()
{
    // writeNow may have taken over meanwhile.
    if (!running || running->isRunning())
        return;
    // isRunning is already false, but wait() makes sure the thread has fully ended before its
    // QThread is deleted.
    running->wait();
    running.reset();
    emit written();
    if (waiting)
        startWriting(std::move(waiting));
}
