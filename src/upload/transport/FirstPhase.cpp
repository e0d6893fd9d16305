/*
 * Runs the requests an upload makes before any file bytes, all on one libcurl handle: a check
 * whether the service already holds the video, a one-time insert with the console, then the init
 * request whose answer carries the transport's host and credentials. runFirstPhase skips the check
 * and insert once the task is marked ever uploaded and tests the stop flag between steps.
 * readInitAnswer turns the init body into an InitAnswer or a Result code, and maskedInitAnswer is
 * the only form of that body the log shows.
 */
#include "upload/transport/FirstPhase.h"

#include "api/Curl.h"
#include "upload/UploadInfo.h"
#include "api/JsonNumber.h"

#include <QDebug>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

constexpr qint64 spaceMargin = 314572800; // 300 MiB

// Every first-phase request is a body-less POST that the worker's stop flag, quitting or a stall ends.
HttpAnswer post(CURL *curl, const QString &url, const std::atomic<bool> &stopRequested)
{
    abortWhenCancelled(curl, &stopRequested);
    endStalledTransfers(curl);
    return postWithoutBody(curl, url);
}

bool serviceHoldsVideo(CURL *curl, const UploadInfo &task, const std::atomic<bool> &stopRequested)
{
    // A failed transfer or a non-200 status counts as not held, so the run goes on to the insert.
    const HttpAnswer check = post(curl, task.checkUrl, stopRequested);
    if (!check.transferred || check.status != 200)
        return false;
    qDebug().noquote() << task.fileName << "--check url post--" << QString::fromUtf8(check.body);
    // Only the exact body "1" means held; "1\n" or " 1" does not.
    return check.body == "1";
}

void registerWithConsole(CURL *curl, UploadInfo &task, const std::atomic<bool> &stopRequested)
{
    const HttpAnswer insert = post(curl, task.insertUrl, stopRequested);
    qDebug().noquote() << task.fileName << "--insert url post--" << QString::fromUtf8(insert.body);
    // Marked whatever the insert answered, so later runs skip both the check and the insert for
    // this task.
    task.setEverUploaded(true);
}

FirstPhaseOutcome failed(const UploadInfo &task, const QByteArray &body, int code)
{
    // The body goes through maskedInitAnswer so no token or key reaches the log.
    qCritical().noquote() << task.fileName << "  token get fail!  " << QString::fromUtf8(maskedInitAnswer(body));
    FirstPhaseOutcome outcome;
    outcome.code = code;
    return outcome;
}

InitAnswer readAnswer(const QJsonObject &data)
{
    // A missing or non-string key gives an empty string rather than a failure.
    const auto text = [&data](const char *key) { return data.value(QLatin1String(key)).toString(); };
    InitAnswer answer;
    answer.remainSpace = truncatedInteger(data.value(QStringLiteral("remainSpace")));
    answer.fileid = text("fileid");
    answer.dateStr = text("dateStr");
    answer.uploadToken = text("uploadToken");
    answer.host = text("host");
    answer.callback = text("callback");
    answer.endpoint = text("endpoint");
    answer.accessId = text("accessId");
    answer.accessKey = text("accessKey");
    answer.token = text("token");
    return answer;
}

FirstPhaseOutcome initialise(CURL *curl, const UploadInfo &task, Transport transport,
                             const std::atomic<bool> &stopRequested, const std::function<void()> &onSpaceLow)
{
    const HttpAnswer init = post(curl, task.initUrl, stopRequested);
    if (!init.transferred || init.status != 200)
        return failed(task, init.body, static_cast<int>(init.status));
    const InitReading reading = readInitAnswer(init.body);
    if (!reading.accepted)
        return failed(task, init.body, reading.code);
    // Example: a 1,000,000,000-byte file fails with NoSpace when exactly that many bytes remain;
    // with 1,200,000,000 left it passes, but that is below 1,314,572,800, so onSpaceLow fires and
    // the run goes on.
    if (reading.answer.remainSpace <= task.fileSize)
        return failed(task, init.body, NoSpace);
    if (reading.answer.remainSpace < task.fileSize + spaceMargin)
        onSpaceLow();
    if (transport == Transport::Block)
        qWarning().noquote() << task.fileName << "\ntoken" << QString::fromUtf8(maskedInitAnswer(init.body));
    FirstPhaseOutcome outcome;
    outcome.step = FirstPhaseOutcome::Transfer;
    outcome.answer = reading.answer;
    return outcome;
}

} // namespace

FirstPhaseOutcome runFirstPhase(CURL *curl, UploadInfo &task, Transport transport,
                                const std::atomic<bool> &stopRequested, const std::function<void()> &onSpaceLow)
{
    if (!task.everUploaded()) {
        // A video the service already holds ends the run as a success with AlreadyUploaded, and no
        // init is sent.
        if (serviceHoldsVideo(curl, task, stopRequested)) {
            FirstPhaseOutcome outcome;
            outcome.step = FirstPhaseOutcome::AlreadyThere;
            outcome.code = AlreadyUploaded;
            return outcome;
        }
        // A stopped task must not be registered with the console behind the user's back.
        if (stopRequested.load())
            return {};
        registerWithConsole(curl, task, stopRequested);
    }
    // A default outcome is Failed with code 0; both stop checks return it.
    if (stopRequested.load())
        return {};
    return initialise(curl, task, transport, stopRequested, onSpaceLow);
}

InitReading readInitAnswer(const QByteArray &body)
{
    InitReading reading;
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    // A body that is not JSON keeps the defaults: not accepted, code 200.
    if (error.error != QJsonParseError::NoError)
        return reading;
    const QJsonObject object = document.object();
    // A missing or non-numeric "code" also counts as a refusal; the raw body, not a message field,
    // is searched for the ptime text.
    if (object.value(QStringLiteral("code")).toInt() != 200) {
        reading.code = body.contains("ptime is too old") ? PtimeTooOld : 200;
        return reading;
    }
    reading.accepted = true;
    reading.answer = readAnswer(object.value(QStringLiteral("data")).toObject());
    return reading;
}

QByteArray maskedInitAnswer(const QByteArray &body)
{
    QJsonObject object = QJsonDocument::fromJson(body).object();
    QJsonObject data = object.value(QStringLiteral("data")).toObject();
    if (data.isEmpty())
        return QByteArrayLiteral("<unreadable answer, ") + QByteArray::number(body.size()) + QByteArrayLiteral(" bytes>");
    // Only keys already present become "***", so the logged object keeps its shape and every other
    // field stays as sent.
    for (const char *secret : {"uploadToken", "accessId", "accessKey", "token"}) {
        if (data.contains(QLatin1String(secret)))
            data.insert(QLatin1String(secret), QStringLiteral("***"));
    }
    object.insert(QStringLiteral("data"), data);
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}
