#include "upload/UploadScheduler.h"

#include "api/Clock.h"
#include "api/GetJsonThread.h"
#include "api/WorkerOwner.h"
#include "upload/UploadInfo.h"
#include "upload/UploadPrompter.h"
#include "upload/UploadRow.h"

#include <QDebug>

namespace {

const char *const autoStartTag = "autoStartNextUpload--currentLinks";
const char *const suspendTag = "suspendCurrentFileSlot--currentLinks";
const char *const allStartTag = "on_allStartBtn_clicked--currentLinks";
const char *const deleteTag = "deleteCurrentFileSlot--currentLinks";
const char *const retryTag = "errorCurrentFileSlot--currentLinks";

FinishedUpload finishedUpload(const UploadRow &row)
{
    const UploadInfo &task = row.task();
    FinishedUpload upload;
    upload.path = task.path;
    upload.cataName = task.cataStr;
    upload.cataId = task.cataid;
    upload.sizeText = task.sizeText;
    upload.vid = task.vid;
    upload.instant = row.instant;
    upload.finishedAt = Clock::now();
    return upload;
}

} // namespace

UploadScheduler::UploadScheduler(const UploadAccount &account, UploadWorkerFactory &workerFactory,
                                 UploadPrompter &boxes, QObject *parent)
    : QObject(parent), uploadAccount(account), factory(&workerFactory), prompter(boxes)
{
    qRegisterMetaType<FinishedUpload>();
    retryTimer.setSingleShot(true);
    retryTimer.setInterval(retryIntervalMs);
    connect(&retryTimer, &QTimer::timeout, this, &UploadScheduler::tryAginTimeoutSlot);
}

UploadScheduler::~UploadScheduler()
{
    stopAllWorkers();
    qDeleteAll(rowList);
    // A cancel request still out is told to stop; the wait for it is bounded like every other wait
    // of the GUI thread, and one that outlives the bound deletes itself when it ends.
    for (const QPointer<GetJsonThread> &thread : qAsConst(cancelThreads)) {
        if (!thread)
            continue;
        thread->disconnect(this);
        thread->requestStop();
        if (thread->wait(WorkerOwner::stopLimitMs))
            delete thread;
        else
            connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    }
}

void UploadScheduler::appendTask(std::unique_ptr<UploadInfo> task)
{
    vids.append(task->vid);
    if (rowList.size() < maxRows)
        addRow(std::move(task));
    else
        queue.push_back(std::move(task));
    emit tasksChanged();
}

QList<const UploadInfo *> UploadScheduler::tasks() const
{
    QList<const UploadInfo *> all;
    all.reserve(rowList.size() + static_cast<int>(queue.size()));
    for (const UploadRow *row : rowList)
        all.append(&row->task());
    for (const auto &task : queue)
        all.append(task.get());
    return all;
}

void UploadScheduler::addRow(std::unique_ptr<UploadInfo> task)
{
    auto *row = new UploadRow(std::move(task), *factory, this);
    // Queued, so a row's signal is handled after the row's own slot has returned; a row deleted
    // meanwhile is skipped.
    const QPointer<UploadRow> guard(row);
    connect(row, &UploadRow::suspendUpload, this, [this, guard] {
        if (guard)
            suspendCurrentFileSlot(guard);
    }, Qt::QueuedConnection);
    connect(row, &UploadRow::deleteFile, this, [this, guard](bool success) {
        if (guard)
            deleteCurrentFileSlot(guard, success);
    }, Qt::QueuedConnection);
    connect(row, &UploadRow::uploadError, this, [this, guard](int code) {
        if (guard)
            errorCurrentFileSlot(guard, code);
    }, Qt::QueuedConnection);
    rowList.append(row);
    emit rowAdded(row);
}

void UploadScheduler::removeRow(UploadRow *row)
{
    row->stopWorker();
    vids.removeOne(row->task().vid);
    rowList.removeOne(row);
    emit rowRemoved(row);
    delete row;
}

void UploadScheduler::refillFromQueue()
{
    if (queue.empty())
        return;
    std::unique_ptr<UploadInfo> task = std::move(queue.front());
    queue.pop_front();
    addRow(std::move(task));
}

// A: every start builds a fresh signed request, so its time stamp is current.
void UploadScheduler::startRow(UploadRow *row)
{
    UploadInfo &task = row->task();
    const BlockResume block = task.blockResume();
    task.initUrl = buildInitUrl(uploadAccount, task.path, task.cataid, task.vid, block.fileid, block.dateStr);
    row->createWorker();
    row->startUpload();
}

void UploadScheduler::startOrResume(UploadRow *row)
{
    if (!row->started)
        startRow(row);
    else if (isBlock())
        row->resumeBlock();
}

// B.
void UploadScheduler::autoStartNextUpload()
{
    if (rowList.isEmpty() || links >= limit)
        return;
    // A row the user has started meanwhile needs no slot of its own any more.
    if (preferred && preferred->isRunning())
        preferred.clear();
    if (preferred) {
        startPreferredRow();
        return;
    }
    const QList<UploadRow *> inOrder = rowList;
    for (UploadRow *row : inOrder) {
        if (links >= limit)
            break;
        if (!row->waiting || (!isBlock() && row->started))
            continue;
        increaseLinks(autoStartTag);
        startOrResume(row);
    }
}

void UploadScheduler::startPreferredRow()
{
    UploadRow *row = preferred;
    if (isBlock()) {
        increaseLinks(autoStartTag);
        startOrResume(row);
        preferred.clear();
        return;
    }
    qDebug() << autoStartTag << links;
    if (!row->started) {
        increaseLinks(autoStartTag);
        startRow(row);
        preferred.clear();
    }
}

// C.1.1 to C.1.3.
void UploadScheduler::pauseRow(UploadRow *row, const char *tag)
{
    decreaseLinks(tag);
    row->showPaused();
    if (isBlock()) {
        if (row->currentWorker())
            row->currentWorker()->setPauseRequested(true);
    } else {
        // The OSS worker cannot hold a transfer: it ends, and the next start continues from the
        // task's saved parts.
        row->stopWorker();
    }
}

// C.
void UploadScheduler::suspendCurrentFileSlot(UploadRow *row)
{
    if (row->isRunning()) {
        pauseRow(row, suspendTag);
        if (uploadingMode())
            autoStartNextUpload();
        if (links == 0)
            setAllStart(true);
        return;
    }
    if (links < limit) {
        increaseLinks(suspendTag);
        if (isBlock() || !row->started)
            startOrResume(row);
    } else {
        pauseRunningUntilSlotFree();
        preferred = row;
        if (uploadingMode())
            autoStartNextUpload();
    }
    if (links >= limit)
        setAllStart(false);
}

// The first running rows in list order yield their slots to the row the user wants to start. After
// a lowered limit more than one may have to.
void UploadScheduler::pauseRunningUntilSlotFree()
{
    const QList<UploadRow *> inOrder = rowList;
    for (UploadRow *row : inOrder) {
        if (links < limit)
            return;
        if (row->isRunning())
            pauseRow(row, suspendTag);
    }
}

// D.
void UploadScheduler::startOrPauseAll()
{
    if (rowList.isEmpty())
        return;
    if (allStart)
        startAll();
    else
        pauseAll();
}

void UploadScheduler::pauseAll()
{
    setAllStart(true);
    const QList<UploadRow *> inOrder = rowList;
    for (UploadRow *row : inOrder) {
        row->waiting = false;
        if (row->isRunning())
            pauseRow(row, allStartTag);
    }
}

void UploadScheduler::startAll()
{
    setAllStart(false);
    const QList<UploadRow *> inOrder = rowList;
    for (UploadRow *row : inOrder) {
        if (row->isRunning())
            continue;
        row->waiting = true;
        if (links < limit) {
            increaseLinks(allStartTag);
            startOrResume(row);
        }
    }
}

// E. A lower limit stops nothing; the running count falls below it as uploads end.
void UploadScheduler::setMaxLinks(int maxLinks)
{
    limit = qMax(1, maxLinks);
    if (links < limit && uploadingMode())
        autoStartNextUpload();
}

// F.
void UploadScheduler::deleteCurrentFileSlot(UploadRow *row, bool success)
{
    if (!rowList.contains(row))
        return;
    if (!success) {
        if (row->started) {
            const QPointer<UploadRow> guard(row);
            const bool confirmed = prompter.ask(QStringLiteral("当前任务正在运行，确定删除吗？"));
            if (!guard)
                return;
            if (!confirmed) {
                // Still in the list, so its failures must be reported again.
                row->deleting = false;
                return;
            }
        }
        if (row->task().everUploaded())
            sendCancel(row->task().deleteUrl);
    } else {
        emit uploadFinished(finishedUpload(*row));
    }
    if (row->isRunning())
        decreaseLinks(deleteTag);
    removeRow(row);
    refillFromQueue();
    emit tasksChanged();
    if (rowList.isEmpty()) {
        prompter.closeQuestion();
        setAllStart(true);
        emit statusLineReset();
        reportListEmptied();
        return;
    }
    if (uploadingMode())
        autoStartNextUpload();
    if (links == 0)
        setAllStart(true);
}

// G.
void UploadScheduler::errorCurrentFileSlot(UploadRow *row, int response)
{
    const QString fileName = row->task().fileName;
    switch (response) {
    case 3:
    case 1:
        reportFailure(fileName, response,
                      response == 3 ? QStringLiteral("系统时间戳失效\r\n请检查您的系统时间")
                                    : QStringLiteral("上传空间不足，无法进行上传\r\n请联系管理员"));
        decreaseLinks();
        setAllStart(false);
        startOrPauseAll();
        return;
    case 5:
        reportFailure(fileName, response, QStringLiteral("上传空间即将用完\r\n请及时联系管理员"));
        return;
    case 7:
        reportFailure(fileName, response, QStringLiteral("不接受大于39G的文件上传！\n"));
        decreaseLinks();
        return;
    case 6:
        // Only a pause or a save stops an OSS worker, and both have already given up its slot.
        return;
    default:
        // Pending first, so the slot given up does not read as the end of all uploads.
        retryTimer.start();
        decreaseLinks();
        return;
    }
}

void UploadScheduler::reportFailure(const QString &fileName, int code, const QString &text)
{
    emit uploadFailed(fileName, code);
    prompter.inform(text);
}

void UploadScheduler::tryAginTimeoutSlot()
{
    retryTimer.stop();
    if (uploadingMode())
        autoStartNextUpload();
    if (links == 0)
        setAllStart(true);
    qDebug() << retryTag << links;
    reportActivity();
}

// H.
void UploadScheduler::clearList()
{
    if (intakeBusy) {
        prompter.inform(QStringLiteral("上传任务添加中，请您稍后清空"));
        return;
    }
    if (rowList.isEmpty()) {
        emit statusLineReset();
        return;
    }
    if (!prompter.ask(QStringLiteral("当前上传列表有任务，是否要清空列表")))
        return;
    while (!rowList.isEmpty()) {
        UploadRow *row = rowList.constFirst();
        row->stopWorker();
        if (row->task().everUploaded())
            sendCancel(row->task().deleteUrl);
        removeRow(row);
    }
    // Queued tasks are dropped without a cancel request, as they always were.
    queue.clear();
    vids.clear();
    setLinks(0);
    setAllStart(true);
    emit statusLineReset();
    emit tasksChanged();
}

// Files are prepared one after another while the first ones already upload, so the list can run
// empty between two of them; the shutdown offer and the "all done" notice wait for the rest.
void UploadScheduler::reportListEmptied()
{
    if (intakeBusy) {
        emptiedWhileIntakeBusy = true;
        return;
    }
    emit listEmptied();
}

void UploadScheduler::setIntakeBusy(bool busy)
{
    intakeBusy = busy;
    if (busy || !emptiedWhileIntakeBusy)
        return;
    emptiedWhileIntakeBusy = false;
    if (rowList.isEmpty())
        emit listEmptied();
}

void UploadScheduler::startAfterAdding()
{
    if (links >= limit)
        return;
    autoStartNextUpload();
    setAllStart(false);
    qDebug() << "addUploadTask--currentLinks" << links;
}

void UploadScheduler::startAfterLoading()
{
    if (!autoStartEnabled || links >= limit)
        return;
    qDebug() << "loadUploadData--currentLinks" << links;
    setAllStart(false);
    autoStartNextUpload();
}

std::optional<ListStatus> UploadScheduler::recount()
{
    if (rowList.isEmpty())
        return std::nullopt;
    ListStatus status;
    for (const UploadRow *row : qAsConst(rowList)) {
        if (!row->started)
            continue;
        if (row->speed() > 0)
            status.totalSpeedKBps += row->speed();
        if (row->isRunning())
            ++status.running;
    }
    setLinks(status.running);
    status.waiting = rowList.size() + queuedCount() - links;
    return status;
}

void UploadScheduler::freezeWorkersForSave()
{
    for (UploadRow *row : qAsConst(rowList)) {
        if (!isBlock())
            row->stopWorker();
        else if (row->started && row->currentWorker())
            row->currentWorker()->setPauseRequested(true);
    }
}

void UploadScheduler::stopAllWorkers()
{
    for (UploadRow *row : qAsConst(rowList)) {
        if (row->hasWorker() || row->started)
            row->stopWorker();
    }
}

// Fire and forget: nobody waits for the answer, but the thread is waited for before it is deleted.
void UploadScheduler::sendCancel(const QString &deleteUrl)
{
    auto *thread = new GetJsonThread(deleteUrl);
    connect(thread, &QThread::finished, this, [this, thread] {
        thread->wait();
        cancelThreads.removeAll(thread);
        delete thread;
    }, Qt::QueuedConnection);
    cancelThreads.append(thread);
    thread->start(QThread::InheritPriority);
}

void UploadScheduler::setLinks(int value)
{
    value = qMax(0, value);
    if (value == links)
        return;
    links = value;
    emit runningCountChanged(links);
    reportActivity();
}

void UploadScheduler::reportActivity()
{
    const bool active = links > 0 || retryTimer.isActive();
    if (active == reportedActive)
        return;
    reportedActive = active;
    emit uploadsActiveChanged(active);
}

void UploadScheduler::increaseLinks(const char *tag)
{
    setLinks(links + 1);
    qDebug() << tag << links;
}

void UploadScheduler::decreaseLinks(const char *tag)
{
    setLinks(links - 1);
    if (tag)
        qDebug() << tag << links;
}

void UploadScheduler::setAllStart(bool status)
{
    if (allStart == status)
        return;
    allStart = status;
    emit allStartChanged(allStart);
}
