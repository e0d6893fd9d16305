/*
 * Offers one update through a single button whose dynamic properties "update" and "downloadPage"
 * decide what a click does; setButton changes them after construction. A click with a usable
 * digest and a trusted installer URL makes a fresh DownloadLocation and starts one downloadThread.
 * Its queued signals drive the label, and its Result either starts the installer and accepts, or
 * discards the files and offers a retry or the download page. Closing or destroying the dialog
 * stops and waits for a running worker and discards its files.
 */
#include "update/UpdateDialog.h"

#include "platform/Installer.h"
#include "ui/CustomTitle.h"
#include "update/DownloadThread.h"
#include "update/VersionCheck.h"

#include <QCloseEvent>
#include <QDesktopServices>
#include <QFrame>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QStandardPaths>
#include <QStyle>
#include <QUrl>
#include <QVBoxLayout>

namespace {

const QString failureText = QStringLiteral("本次更新失败,请重新尝试更新");
const QString updateText = QStringLiteral("立即升级");

QString progressText(int percent)
{
    return QStringLiteral("正在下载更新，已完成%1%").arg(percent);
}

} // namespace

UpdateDialog::UpdateDialog(QWidget *parent, QString installerSha256)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint),
      installerSha256(std::move(installerSha256)),
      tempDirectories(QStandardPaths::standardLocations(QStandardPaths::TempLocation)),
      updateLbl(new QLabel(QStringLiteral("发现新版本\n更新的客户端期待您的体验"))),
      button(new QPushButton(updateText))
{
    setUpWidgets();
    // Starts in the update state; "downloadPage" is unset and so reads false.
    button->setProperty("update", true);
    connect(button, &QPushButton::clicked, this, &UpdateDialog::on_updateBtn_clicked);
}

UpdateDialog::~UpdateDialog()
{
    abandonDownload();
}

void UpdateDialog::setUpWidgets()
{
    setObjectName(QStringLiteral("UpdateDialog"));
    resize(340, 260);
    auto *titleBar = new CustomTitle(this);
    titleBar->setTitlePixmap(QPixmap(QStringLiteral(":/res/Resources/loginTitle.png")));
    titleBar->setMaximumHeight(46);

    auto *frame = new QFrame(this);
    frame->setObjectName(QStringLiteral("updateFrame"));
    updateLbl->setObjectName(QStringLiteral("updateLbl"));
    updateLbl->setAlignment(Qt::AlignCenter);
    updateLbl->setFixedHeight(40);
    button->setObjectName(QStringLiteral("addBtn"));
    button->setMinimumSize(220, 34);
    auto *frameLayout = new QVBoxLayout(frame);
    frameLayout->addWidget(updateLbl);
    frameLayout->addWidget(button, 0, Qt::AlignHCenter);

    auto *outer = new QVBoxLayout(this);
    outer->setSpacing(0);
    outer->setContentsMargins(10, 0, 10, 30);
    outer->addWidget(titleBar);
    outer->addWidget(frame);

    if (const QScreen *screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
}

void UpdateDialog::on_updateBtn_clicked()
{
    // The download-page state is checked first, so such a click opens the page and closes without
    // downloading.
    if (button->property("downloadPage").toBool()) {
        QDesktopServices::openUrl(QUrl(VersionCheck::downloadPageUrl()));
        close();
        return;
    }
    if (!button->property("update").toBool()) {
        // The button reads "取消更新": closing cancels the download.
        close();
        return;
    }
    // An empty digest or an installer URL that isTrustedSource rejects leaves nothing to check the
    // download against, so only the download page is offered.
    if (installerSha256.isEmpty() || !VersionCheck::isTrustedSource(VersionCheck::installerUrl())) {
        offerDownloadPage();
        return;
    }
    startDownload();
}

void UpdateDialog::startDownload()
{
    // Only the first standard temporary location is tried; an empty list gives an empty path,
    // which create refuses, so the user is offered a retry.
    location = DownloadLocation::create(tempDirectories.value(0));
    if (!location) {
        offerRetry();
        return;
    }
    button->setEnabled(false);
    updateLbl->setText(progressText(0));
    worker = new downloadThread(VersionCheck::installerUrl(), location->partialPath, location->installerPath,
                                installerSha256);
    // Queued, so the slots run on the dialog's thread while the worker emits from its own.
    connect(worker, &downloadThread::Result, this, &UpdateDialog::downloadFinshed, Qt::QueuedConnection);
    connect(worker, &downloadThread::Progress, this, &UpdateDialog::updateDataReadProcess, Qt::QueuedConnection);
    worker->start();
    // From here a click only closes the dialog, and closing cancels the download through
    // closeEvent.
    setButton(QStringLiteral("取消更新"), false, false);
    button->setEnabled(true);
}

void UpdateDialog::updateDataReadProcess(qint64 received, qint64 total)
{
    updateLbl->setText(progressText(VersionCheck::downloadPercent(received, total)));
}

void UpdateDialog::downloadFinshed(bool ok)
{
    // A result that crossed a cancel belongs to a worker that is already gone.
    if (!worker)
        return;
    // Read before finishWorker deletes the worker.
    const bool refused = worker->refusedInstaller();
    finishWorker();
    if (ok && Installer::start(location->installerPath)) {
        // The installer runs from its directory now; it must outlive this dialog.
        location.reset();
        accept();
        return;
    }
    location->discard();
    location.reset();
    // A retry follows only a failed transfer; a refused file, or a verified one that
    // Installer::start could not run, sends the user to the download page.
    if (ok || refused)
        offerDownloadPage();
    else
        offerRetry();
}

void UpdateDialog::offerRetry()
{
    updateLbl->setText(failureText);
    // Back in the update state, the next click starts a fresh download in a new directory.
    setButton(updateText, true, false);
}

void UpdateDialog::offerDownloadPage()
{
    updateLbl->setText(failureText);
    setButton(QStringLiteral("前往官网下载"), false, true);
}

void UpdateDialog::setButton(const QString &text, bool update, bool downloadPage)
{
    button->setText(text);
    button->setProperty("update", update);
    button->setProperty("downloadPage", downloadPage);
    // The style sheet may select on the properties; it only looks again after a re-polish.
    button->style()->unpolish(button);
    button->style()->polish(button);
}

void UpdateDialog::closeEvent(QCloseEvent *event)
{
    // Every close, from the button or elsewhere, cancels the download and removes its files.
    abandonDownload();
    QDialog::closeEvent(event);
}

void UpdateDialog::abandonDownload()
{
    if (worker) {
        worker->requestStop();
        // The progress callback sees the request within about a second, even on a silent connection.
        finishWorker();
    }
    if (location)
        location->discard();
    location.reset();
}

void UpdateDialog::finishWorker()
{
    // Blocks until run has returned, so the worker is deleted only after it is done with its
    // paths.
    worker->wait();
    delete worker;
}
