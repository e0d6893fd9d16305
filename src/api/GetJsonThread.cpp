#include "api/GetJsonThread.h"

#include "api/Curl.h"

#include <QDebug>

GetJsonThread::GetJsonThread(const QString &url) : QThread(nullptr), url(url) {}

void GetJsonThread::run()
{
    QByteArray body;
    bool ok = false;
    long status = 0;
    CurlHandle curl;
    if (curl) {
        const QByteArray urlBytes = url.toUtf8();
        curl_easy_setopt(curl.get(), CURLOPT_URL, urlBytes.constData());
        curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, ResponseAccumulator);
        curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &body);
        curl_easy_setopt(curl.get(), CURLOPT_CONNECTTIMEOUT, 10L);
        curl_easy_setopt(curl.get(), CURLOPT_NOSIGNAL, 1L);
        abortWhenQuitting(curl.get());
        applyVerbosity(curl.get());
        const CURLcode code = curl_easy_perform(curl.get());
        status = responseStatus(curl.get());
        ok = code == CURLE_OK && status == 200;
    }
    if (!ok)
        qWarning() << "GetJsonThread::run()--getHttpPost--" << status;
    const QByteArray result = ok ? body : QByteArrayLiteral("error");
    const int zero = result.indexOf('\0');
    emit Result(QString::fromUtf8(zero < 0 ? result : result.left(zero)));
}
