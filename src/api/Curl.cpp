/*
 * Shared helpers around libcurl easy handles: collecting an answer body into a QByteArray,
 * aborting transfers when the process quits or a caller's stop flag is set, ending stalled
 * transfers, and owning handles and header lists for their scope. quittingFlag and
 * stalledTransferSeconds are process-wide atomics read by every transfer's callbacks and settings.
 */
#include "api/Curl.h"

#include "api/ServiceConfig.h"

std::atomic<bool> &quittingFlag()
{
    static std::atomic<bool> flag{false};
    return flag;
}

size_t ResponseAccumulator(char *data, size_t size, size_t count, void *userdata)
{
    // Returning fewer bytes than were handed over makes libcurl stop the transfer with a write
    // error.
    if (quittingFlag().load())
        return 0;
    const size_t bytes = size * count;
    auto *answer = static_cast<QByteArray *>(userdata);
    // Checked before appending: a QByteArray that cannot grow throws, and no exception may cross
    // libcurl's C frames.
    if (bytes > static_cast<size_t>(maxAnswerBytes - answer->size()))
        return 0;
    answer->append(data, static_cast<int>(bytes));
    return bytes;
}

namespace {

int refuseProgressWhenCancelled(void *stopFlag, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    // A null stopFlag, as abortWhenQuitting passes, means only the process-wide flag counts; a
    // non-zero return makes libcurl abort the transfer.
    const bool stopped = stopFlag && static_cast<const std::atomic<bool> *>(stopFlag)->load();
    return quittingFlag().load() || stopped ? 1 : 0;
}

} // namespace

void abortWhenCancelled(CURL *handle, const std::atomic<bool> *stopFlag)
{
    // libcurl calls the transfer-info callback only while progress is turned on.
    curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, refuseProgressWhenCancelled);
    // libcurl hands the pointer back unchanged; the callback only reads through it.
    curl_easy_setopt(handle, CURLOPT_XFERINFODATA, const_cast<std::atomic<bool> *>(stopFlag));
}

void abortWhenQuitting(CURL *handle)
{
    abortWhenCancelled(handle, nullptr);
}

std::atomic<long> &stalledTransferSeconds()
{
    // 30 seconds by default. The value is read when endStalledTransfers sets up a handle, so a
    // change affects only handles set up afterwards.
    static std::atomic<long> seconds{30};
    return seconds;
}

void endStalledTransfers(CURL *handle)
{
    // libcurl ends a transfer that stays below 1 byte per second for that many seconds.
    curl_easy_setopt(handle, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(handle, CURLOPT_LOW_SPEED_TIME, stalledTransferSeconds().load());
}

HttpAnswer performCollecting(CURL *handle)
{
    HttpAnswer answer;
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, ResponseAccumulator);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, &answer.body);
    // transferred is true only for CURLE_OK. The status is read anyway and stays 0 when no
    // response code arrived.
    answer.transferred = curl_easy_perform(handle) == CURLE_OK;
    answer.status = responseStatus(handle);
    // The handle may serve another request after this one; it must not keep a pointer to our buffer.
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, nullptr);
    return answer;
}

HttpAnswer postWithoutBody(CURL *handle, const QString &url)
{
    const QByteArray urlBytes = url.toUtf8();
    curl_easy_setopt(handle, CURLOPT_URL, urlBytes.constData());
    curl_easy_setopt(handle, CURLOPT_POST, 1L);
    // An empty POSTFIELDS with size 0 sends a POST with an empty body instead of reading one from
    // a callback.
    curl_easy_setopt(handle, CURLOPT_POSTFIELDS, "");
    curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE, 0L);
    // NOSIGNAL keeps libcurl from using signals, as transfers on worker threads require;
    // connecting may take at most 10 seconds.
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT, 10L);
    applyVerbosity(handle);
    return performCollecting(handle);
}

// curl_easy_init may give null; the CA bundle is set only when the handle exists and the
// configuration supplies a non-empty one.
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
    // curl_slist_append returns the head of the list, which the destructor frees together with
    // every line.
    list = curl_slist_append(list, line.constData());
}
