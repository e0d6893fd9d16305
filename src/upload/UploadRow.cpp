#include "upload/UploadRow.h"

#include "upload/RowText.h"
#include "upload/UploadInfo.h"

#include <QDebug>

namespace {

const QString waitingText = QStringLiteral("等待中");
const QString uploadingText = QStringLiteral("上传中");
const QString pausedText = QStringLiteral("暂停中");
const QString connectingText = QStringLiteral("连接中");
const QString noValue = QStringLiteral("--");
// The worker's code for a file larger than the service takes: only the user can do something.
constexpr int tooLargeCode = 7;

bool isBlock(const UploadInfo &task) { return task.uploadType == 1; }

// The counts also come from the saved list, where a damaged file may hold any number: they are
// kept within the file, so no sum or difference built on them can overflow.
qint64 uploadedBytes(const UploadInfo &task)
{
    const qint64 size = qMax<qint64>(0, task.fileSize);
    return isBlock(task) ? size - qBound<qint64>(0, task.blockResume().LeftSize, size)
                         : qBound<qint64>(0, task.ossResume().alreadyUploadSize, size);
}

int percentOf(qint64 uploaded, qint64 fileSize)
{
    if (fileSize <= 0)
        return 0;
    return static_cast<int>(qBound<qint64>(0, uploaded, fileSize) * 100 / fileSize);
}

} // namespace

UploadRow::UploadRow(std::unique_ptr<UploadInfo> taskRecord, UploadWorkerFactory &workerFactory, QObject *parent)
    : QObject(parent), record(std::move(taskRecord)), factory(workerFactory), state(waitingText), speedText(noValue),
      timeText(noValue)
{
    record->sizeText = RowText::sizeText(record->fileSize);
    timer.setInterval(1000);
    connect(&timer, &QTimer::timeout, this, &UploadRow::timeoutSlot);
    setPercent(percentOf(uploadedBytes(*record), record->fileSize));
}

UploadRow::~UploadRow()
{
    // The worker writes into the record, so it goes first.
    worker.reset();
}

void UploadRow::createWorker()
{
    if (worker)
        stopWorker();
    worker = factory.create(record.get(), this, ++workerSerial);
}

void UploadRow::startUpload()
{
    waiting = false;
    status = false;
    state = uploadingText;
    // A new run measures from nothing; what the old one had in flight is not sent again by it.
    currentBytes = currentTotal = endedRequestBytes = previousSent = 0;
    if (worker)
        worker->start();
    started = true;
    timer.start();
    emit changed();
}

void UploadRow::stopWorker()
{
    if (isBlock(*record))
        waiting = true;
    if (worker) {
        worker->stopAndWait();
        worker.reset();
    }
    // Signals the stopped worker sent before it ended are recognised as late by this.
    ++workerSerial;
    started = false;
    timer.stop();
}

void UploadRow::showPaused()
{
    status = true;
    waiting = false;
    state = pausedText;
    speedKBps = 0;
    // A paused OSS row has no timer left to clear them, and its worker's stop result is ignored.
    speedText = timeText = noValue;
    emit changed();
}

void UploadRow::resumeBlock()
{
    status = false;
    state = uploadingText;
    waiting = false;
    if (worker)
        worker->setPauseRequested(false);
    emit changed();
}

void UploadRow::suspendBtnClickSlot()
{
    speedKBps = 0;
    emit suspendUpload();
}

void UploadRow::deleteBtnClickSlot()
{
    deleting = true;
    emit deleteFile(false);
}

void UploadRow::timeoutSlot()
{
    if (state == pausedText) {
        speedText = timeText = noValue;
        emit changed();
        return;
    }
    const qint64 sent = endedRequestBytes + currentBytes;
    speedKBps = static_cast<int>((sent - previousSent) / 1024);
    previousSent = sent;
    if (speedKBps == 0) {
        timeText = RowText::remainingTime(-1);
    } else if (speedKBps > 0) {
        speedText = QStringLiteral("%1KB/s").arg(speedKBps);
        timeText = RowText::remainingTimeAt(remainingBytes(), speedKBps);
    }
    emit changed();
}

qint64 UploadRow::bytesUploaded() const { return qMin(record->fileSize, requestBase + currentBytes); }

qint64 UploadRow::remainingBytes() const { return record->fileSize - bytesUploaded(); }

void UploadRow::workerProgress(int serial, qint64 done, qint64 total)
{
    if (serial == workerSerial && worker)
        uploadingProgress(done, total);
}

void UploadRow::workerResult(int serial, bool ok, int code)
{
    // A stopped worker's failure says only that it was stopped; a success still means the service
    // holds the file, so the task must leave the list rather than upload again.
    const bool current = serial == workerSerial && worker;
    if (current || ok)
        uploadingResult(ok, code);
}

void UploadRow::uploadingProgress(qint64 done, qint64 total)
{
    if (done <= 0 || total <= 0)
        return;
    if (currentBytes == 0) {
        requestBase = uploadedBytes(*record);
    } else if (done < currentBytes || currentBytes == currentTotal) {
        // Every block or part is a request of its own whose counter starts again at zero, and a
        // request reports its end once: a report after it belongs to the next request (on a fast
        // link a request's only report may be its last). The worker may have recorded this request
        // too by the time its report is read, so it starts at most where the previous one ended.
        endedRequestBytes += currentTotal;
        requestBase = qMin(uploadedBytes(*record), requestBase + currentTotal);
    }
    currentBytes = done;
    currentTotal = total;
    setPercent(percentNow());
    emit changed();
}

int UploadRow::percentNow()
{
    if (record->fileSize <= 0)
        return 0;
    if (!isBlock(*record))
        return percentOf(bytesUploaded(), record->fileSize);
    const qint64 left = record->blockResume().LeftSize;
    if (left == 0) {
        timeText = QStringLiteral("00:00:00");
        return 100;
    }
    if (left < 0)
        return 0;
    return percentOf(bytesUploaded(), record->fileSize);
}

void UploadRow::setPercent(int percent) { percentText = QString::number(percent) + QLatin1Char('%'); }

void UploadRow::uploadingResult(bool ok, int code)
{
    qWarning().noquote() << record->fileName << "--uploadingResult--" << ok << "--response--" << code;
    if (ok) {
        if (code == 4) {
            // The row keeps showing its state a moment, so the user sees the file was taken at once.
            QTimer::singleShot(instantLeaveMs, this, &UploadRow::leaveAsInstant);
            return;
        }
        deleting = true;
        emit deleteFile(true);
        return;
    }
    switch (code) {
    case 2:
        deleting = true;
        stopWorker();
        emit deleteFile(false);
        return;
    case 5:
        emit uploadError(5);
        return;
    case 6:
        showStopped(pausedText);
        break;
    default:
        showStopped(connectingText);
        // Every failure but a file too large for the service is tried again by the retry timer.
        // (A refused or garbled init answer used to leave an OSS row showing "连接中" for good.)
        if (code != tooLargeCode)
            waiting = true;
        break;
    }
    if (!deleting)
        emit uploadError(code);
}

void UploadRow::showStopped(const QString &text)
{
    state = text;
    speedText = timeText = noValue;
    status = true;
    speedKBps = 0;
    stopWorker();
    emit changed();
}

void UploadRow::leaveAsInstant()
{
    instant = true;
    deleting = true;
    emit deleteFile(true);
}
