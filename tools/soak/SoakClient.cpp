/*
 * Runs the uploading process for both soaks, driving the program's upload window from a timer. It
 * restores the saved list, drops the given files once categories have loaded, and clicks through
 * any modal box. Finished, reported and per-row error events are appended to a journal file. The
 * window closes once the page is idle and the list is empty.
 */
#include "SoakClient.h"

#include "UploadListDriver.h"
#include "account/AccountInfo.h"
#include "ui/TavixUploadClient.h"
#include "upload/UploadPage.h"
#include "upload/UploadRow.h"
#include "upload/UploadScheduler.h"

#include <QDir>
#include <QFile>
#include <QTimer>

namespace {

// Appends whole lines and closes the file after each, so a SIGKILL loses no line already written.
void journal(const QString &path, const QStringList &fields)
{
    // Each call opens in append mode and closes again when `file` goes out of scope, so the line
    // is on disk before the next event; if the open fails, the event is not recorded.
    QFile file(path);
    if (file.open(QIODevice::Append | QIODevice::Text))
        file.write((fields.join(QLatin1Char('\t')) + QLatin1Char('\n')).toUtf8());
}

// Presses "确定" in whatever box opens (failure reports, the shutdown offer).
void answerBoxes(QTimer &timer)
{
    // Every 20 ms, clicks the button named addBtn in the active modal widget, if there is one, so
    // blocking boxes cannot stall the unattended run.
    QObject::connect(&timer, &QTimer::timeout, [] {
        if (QWidget *modal = QApplication::activeModalWidget()) {
            if (auto *ok = modal->findChild<QPushButton *>(QStringLiteral("addBtn")))
                ok->click();
        }
    });
    timer.start(20);
}

} // namespace

int SoakClient::run(const QStringList &args)
{
    // At least seven arguments are needed (working dir through journal path); anything after them
    // is a file to add. Fewer give exit code 2 before any window exists.
    if (args.size() < 7)
        return 2;
    // Run from the work dir so the window's own files go under the client home the driver
    // inspects.
    QDir::setCurrent(args.at(0));
    AccountInfo account;
    account.usrName = args.at(1);
    account.userId = account.childUserId = args.at(2);
    account.secretKey = args.at(3);
    account.uploadType = args.at(4);
    const int retryMs = args.at(5).toInt();
    const QString journalPath = args.at(6);
    const QStringList files = args.mid(7);

    TavixUploadClient window(&account);
    UploadPage &page = *window.uploadPage;
    UploadScheduler &list = page.scheduler();
    list.setRetryInterval(retryMs);
    QObject::connect(&list, &UploadScheduler::uploadFinished, [&](const FinishedUpload &upload) {
        journal(journalPath, {QStringLiteral("finished"), upload.vid, upload.path});
    });
    QObject::connect(&list, &UploadScheduler::uploadFailed, [&](const QString &fileName, int code) {
        journal(journalPath, {QStringLiteral("reported"), QString::number(code), fileName});
    });
    QObject::connect(&list, &UploadScheduler::rowAdded, [&](UploadRow *row) {
        // The row pointer is captured by value and the journal path by reference; `journalPath`
        // lives until `qApp->exec()` returns.
        QObject::connect(row, &UploadRow::uploadError, [&journalPath, row](int code) {
            journal(journalPath, {QStringLiteral("error"), QString::number(code), row->task().path});
        });
    });
    window.show();
    window.loadUploadData();

    QTimer boxes;
    answerBoxes(boxes);
    // With no files to add there is nothing to drop, so the poll only waits for the restored list
    // to drain.
    bool dropped = files.isEmpty();
    QTimer poll;
    // Every 50 ms: retries dropFiles until it reports success (only once categories are in), then
    // stops polling and closes the window as soon as the page is not busy and the scheduler has no
    // tasks.
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (!dropped && categoriesLoaded(&window))
            dropped = dropFiles(&window, files);
        if (dropped && !page.isBusy() && list.tasks().isEmpty()) {
            poll.stop();
            window.close();
        }
    });
    poll.start(50);
    return qApp->exec();
}
