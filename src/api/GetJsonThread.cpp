/*
 * Runs one GET on the worker thread, gives up connecting after 10 seconds, ends early once the
 * stop flag or the quitting flag is set, and emits the body or the word "error".
 */
#include "api/GetJsonThread.h"

#include "api/Curl.h"

#include <QDebug>

GetJsonThread::GetJsonThread(const QString &url) : StoppableWorker(nullptr), url(url) {}

void GetJsonThread::run()
{
    HttpAnswer answer;
    CurlHandle curl;
    if (curl) {
        const QByteArray urlBytes = url.toUtf8();
        curl_easy_setopt(curl.get(), CURLOPT_URL, urlBytes.constData());
        curl_easy_setopt(curl.get(), CURLOPT_CONNECTTIMEOUT, 10L);
        curl_easy_setopt(curl.get(), CURLOPT_NOSIGNAL, 1L);
        abortWhenCancelled(curl.get(), &stopRequested);
        applyVerbosity(curl.get());
        answer = performCollecting(curl.get());
    }
    // A handle that could not be created, a failed transfer and any status but 200 all become
    // "error".
    const bool ok = answer.transferred && answer.status == 200;
    if (!ok)
        qWarning() << "GetJsonThread::run()--getHttpPost--" << answer.status;
    const QByteArray result = ok ? answer.body : QByteArrayLiteral("error");
    // The text is cut at the first zero byte, so a body holding one arrives shortened.
    const int zero = result.indexOf('\0');
    emit Result(QString::fromUtf8(zero < 0 ? result : result.left(zero)));
}
