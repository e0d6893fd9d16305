#pragma once

#include "upload/UploadWorker.h"

#include <QObject>
#include <QString>
#include <QTimer>
#include <memory>

class UploadInfo;

// One task of the upload list without its widget: the record, the worker, the state flags the
// scheduler reads and writes, and the texts its widget draws (emitted through `changed`).
class UploadRow : public QObject {
    Q_OBJECT
public:
    static constexpr int instantLeaveMs = 2000;

    // Takes the record; `factory` must outlive the row.
    UploadRow(std::unique_ptr<UploadInfo> record, UploadWorkerFactory &factory, QObject *parent = nullptr);
    ~UploadRow() override;

    UploadInfo &task() const { return *record; }
    bool hasWorker() const { return worker != nullptr; }
    UploadWorker *currentWorker() const { return worker.get(); }

    // State flags of the task (see the scheduler for how they combine).
    bool deleting = false;   // leaving the list: failures are no longer reported
    bool started = false;    // a worker was started and has not been stopped since
    bool instant = false;    // the service already held the file
    bool waiting = true;     // autoStartNextUpload may start the row
    // The start/pause button's "status": true offers "开始" (not running), false offers "暂停".
    bool buttonStatus() const { return status; }
    bool isRunning() const { return !status; }
    QString statusText() const { return state; }
    QString buttonText() const { return status ? QStringLiteral("开始") : QStringLiteral("暂停"); }
    QString statusLabel() const { return state + percentText; }
    QString speedLabel() const { return speedText; }
    QString timeLabel() const { return timeText; }
    int speed() const { return speedKBps; }

    void createWorker();
    void startUpload();
    void stopWorker();
    // The button and texts of a row that gives up its slot ("暂停中"); the worker is left alone.
    void showPaused();
    // Lets a paused block worker go on.
    void resumeBlock();

public slots:
    void suspendBtnClickSlot();
    void deleteBtnClickSlot();
    // One-second measurement of speed and remaining time; the row timer calls it.
    void timeoutSlot();
    // From the worker numbered `serial`.
    void workerResult(int serial, bool ok, int code);
    void workerProgress(int serial, qint64 done, qint64 total);

signals:
    void suspendUpload();
    void deleteFile(bool uploadSuccess);
    void uploadError(int code);
    // Something the widget draws has changed.
    void changed();

private:
    void uploadingResult(bool ok, int code);
    void uploadingProgress(qint64 done, qint64 total);
    void showStopped(const QString &text);
    void leaveAsInstant();
    int percentNow();
    qint64 bytesUploaded() const;
    qint64 remainingBytes() const;
    void setPercent(int percent);

    std::unique_ptr<UploadInfo> record;
    UploadWorkerFactory &factory;
    std::unique_ptr<UploadWorker> worker;
    int workerSerial = 0;
    QTimer timer;
    bool status = true;
    QString state;
    QString percentText;
    QString speedText;
    QString timeText;
    int speedKBps = 0;
    // Bytes of the request in flight, and of the requests that ended since the row started; their sum
    // is what was sent, whatever the length of each request.
    qint64 currentBytes = 0;
    qint64 currentTotal = 0;
    qint64 endedRequestBytes = 0;
    qint64 previousSent = 0;
    // The task's confirmed bytes as they stood when the request in flight began. A worker reports a
    // request's last bytes before it records them as confirmed, but the report is read here later,
    // so adding it to the confirmed bytes of that moment would count the request twice.
    qint64 requestBase = 0;
};

template <class Emitter>
void connectWorkerSignals(Emitter *emitter, UploadRow *row, int serial)
{
    QObject::connect(
        emitter, &Emitter::Result, row, [row, serial](bool ok, int code) { row->workerResult(serial, ok, code); },
        Qt::QueuedConnection);
    QObject::connect(
        emitter, &Emitter::Progress, row,
        [row, serial](qint64 done, qint64 total) { row->workerProgress(serial, done, total); }, Qt::QueuedConnection);
}
