#include "api/Curl.h"

#include "api/ServiceConfig.h"

std::atomic<bool> &quittingFlag()
{
    static std::atomic<bool> flag{false};
    return flag;
}

size_t ResponseAccumulator(char *data, size_t size, size_t count, void *userdata)
{
    if (quittingFlag().load())
        return 0;
    const size_t bytes = size * count;
    static_cast<QByteArray *>(userdata)->append(data, static_cast<int>(bytes));
    return bytes;
}

namespace {

int refuseProgressWhenQuitting(void *, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    return quittingFlag().load() ? 1 : 0;
}

} // namespace

void abortWhenQuitting(CURL *handle)
{
    curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, refuseProgressWhenQuitting);
}

HttpAnswer performCollecting(CURL *handle)
{
    HttpAnswer answer;
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, ResponseAccumulator);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, &answer.body);
    answer.transferred = curl_easy_perform(handle) == CURLE_OK;
    answer.status = responseStatus(handle);
    // The handle may serve another request after this one; it must not keep a pointer to our buffer.
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, nullptr);
    return answer;
}

CurlHandle::CurlHandle() : handle(curl_easy_init())
{
    const QByteArray authorities = ServiceConfig::caBundle();
    if (handle && !authorities.isEmpty())
        curl_easy_setopt(handle, CURLOPT_CAINFO, authorities.constData()); // libcurl keeps its own copy
}

CurlHandle::~CurlHandle()
{
    if (handle)
        curl_easy_cleanup(handle);
}

void applyVerbosity(CURL *handle)
{
    curl_easy_setopt(handle, CURLOPT_VERBOSE, ServiceConfig::curlVerbose() ? 1L : 0L);
}

long responseStatus(CURL *handle)
{
    long status = 0;
    if (handle)
        curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
    return status;
}

CurlHeaders::~CurlHeaders()
{
    curl_slist_free_all(list);
}

void CurlHeaders::append(const QByteArray &line)
{
    list = curl_slist_append(list, line.constData());
}
