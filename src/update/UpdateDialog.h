#pragma once

#include "update/DownloadLocation.h"

#include <QDialog>
#include <QPointer>
#include <QStringList>
#include <optional>

class QLabel;
class QPushButton;
class downloadThread;

// Offers the announced release, downloads its installer with progress and starts it once verified.
// exec() is accepted only when the verified installer has been started.
class UpdateDialog : public QDialog {
    Q_OBJECT
public:
    // `installerSha256` is the digest the version list published; without one, or when the installer
    // would come over a connection that proves nothing, nothing is downloaded.
    UpdateDialog(QWidget *parent, QString installerSha256);
    ~UpdateDialog() override;

protected:
    void closeEvent(QCloseEvent *event) override;

private slots:
    void on_updateBtn_clicked();
    void updateDataReadProcess(qint64 received, qint64 total);
    void downloadFinshed(bool ok);

private:
    void setUpWidgets();
    void startDownload();
    // The download could not be made or failed on the way: the user may try again.
    void offerRetry();
    // The installer could not be verified or started: nothing runs; the web site has the release.
    void offerDownloadPage();
    void setButton(const QString &text, bool update, bool downloadPage);
    // Stops a running download, waits for its worker and removes what the attempt wrote.
    void abandonDownload();
    // Waits for the worker that has reported and deletes it.
    void finishWorker();

    const QString installerSha256;
    const QStringList tempDirectories;
    QLabel *updateLbl;
    QPushButton *button;
    QPointer<downloadThread> worker;
    std::optional<DownloadLocation> location;
};
