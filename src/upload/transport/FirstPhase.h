#pragma once

#include "upload/transport/UploadIdentity.h"

#include <QString>
#include <atomic>
#include <curl/curl.h>
#include <functional>

class UploadInfo;

// The codes both workers report through Result(ok, code) besides HTTP statuses.
enum UploadCode : int {
    NoSpace = 1,
    FileOpenError = 2,
    PtimeTooOld = 3,
    AlreadyUploaded = 4,
    SpaceLow = 5,
};

// The accepted initialisation answer. Lives for one run of a worker and is never written to disk.
struct InitAnswer {
    qint64 remainSpace = 0;
    // block transport
    QString fileid;
    QString dateStr;
    QString uploadToken;
    QString host;
    // OSS transport
    QString callback;
    QString endpoint;
    QString accessId;
    QString accessKey;
    QString token;
};

struct FirstPhaseOutcome {
    enum Step { Transfer, AlreadyThere, Failed };
    Step step = Failed;
    int code = 0;          // the Result code for AlreadyThere and Failed
    InitAnswer answer;     // valid for Transfer
};

// Check, insert and initialise for `task` on the worker's one handle. The check and insert run only
// until the insert has been sent once. Each request ends soon after the quitting flag or the
// worker's `stopRequested` is set (the outcome is then Failed). `onSpaceLow` is called when the
// space left is enough for the file but not for 300 MiB more; the run goes on.
FirstPhaseOutcome runFirstPhase(CURL *curl, UploadInfo &task, Transport transport,
                                const std::atomic<bool> &stopRequested, const std::function<void()> &onSpaceLow);

// What the body of an init answer with status 200 says: accepted with its data, or refused with the
// Result code (PtimeTooOld, or 200 for any other refusal and for a body that is not JSON).
struct InitReading {
    bool accepted = false;
    int code = 200;
    InitAnswer answer;
};
InitReading readInitAnswer(const QByteArray &body);

// The init answer with every credential replaced, fit for the log. A body that is not a JSON object
// with a non-empty "data" (a cut or odd answer) may still hold credentials anywhere: only its
// length is told then.
QByteArray maskedInitAnswer(const QByteArray &body);
