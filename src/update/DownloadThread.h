#pragma once

#include "api/WorkerOwner.h"

#include <QString>
#include <curl/curl.h>

class QFile;

// Downloads the installer once: into the partial file, then checks it against the published SHA-256
// and only then gives it the installer's name. Emits one Result per run, except after a stop request.
class downloadThread : public StoppableWorker {
    Q_OBJECT
public:
    downloadThread(QString url, QString partialPath, QString installerPath, QString sha256);

    // Read after wait(): the run ended because the file was not the published installer.
    bool refusedInstaller() const { return refused; }

signals:
    void Result(bool ok);
    void Progress(qint64 received, qint64 total);

protected:
    void run() override;

private:
    // True when the whole file arrived with status 200 and is on disk.
    bool fetch();
    bool transfer(CURL *handle, QFile &file);
    static int progressCallback(void *worker, curl_off_t total, curl_off_t received, curl_off_t, curl_off_t);

    const QString url;
    const QString partialPath;
    const QString installerPath;
    const QString sha256;
    bool refused = false;
    qint64 reportedReceived = -1;
    qint64 reportedTotal = -1;
};
