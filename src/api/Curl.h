#pragma once

#include <QByteArray>
#include <QString>
#include <atomic>
#include <curl/curl.h>

// Set once the user has confirmed that the program exits; every transfer that collects its body
// through ResponseAccumulator then fails at its next chunk. Never reset.
std::atomic<bool> &quittingFlag();

// No answer of the service comes near this; a server sending more is misbehaving and the transfer ends.
constexpr int maxAnswerBytes = 16 * 1024 * 1024;

// libcurl write callback of every hand-built request; `userdata` is the QByteArray answer buffer.
// Refuses the chunk (ending the transfer) when quitting or when the answer would pass maxAnswerBytes.
size_t ResponseAccumulator(char *data, size_t size, size_t count, void *userdata);

// A stalled server sends no chunk for the write callback to refuse; libcurl's progress callback runs
// about once a second regardless, so the transfer still ends soon after the quitting flag or
// `*stopFlag` (when given; it must outlive the transfer) is set. Uses the handle's progress callback
// and its data pointer.
void abortWhenCancelled(CURL *handle, const std::atomic<bool> *stopFlag);
// abortWhenCancelled without a stop flag of its own: only the quitting flag ends the transfer.
void abortWhenQuitting(CURL *handle);

// A transfer that moves less than a byte a second for this many seconds has stalled: the peer, or
// the path to it, went away without closing the connection. Without a limit such a request would
// hold its upload slot until the program exits. Tests shorten it.
std::atomic<long> &stalledTransferSeconds();
// Ends the transfers of `handle` that stall for stalledTransferSeconds(). A paused transfer is not
// measured.
void endStalledTransfers(CURL *handle);

struct HttpAnswer {
    bool transferred = false;
    long status = 0;
    QByteArray body;
};

// Performs the request set up on `handle`, collecting the body through ResponseAccumulator.
HttpAnswer performCollecting(CURL *handle);

// Sets `handle` up for a POST without a body to `url` (as the console, init and category requests
// are sent) and performs it. Abort checks and time limits stay as the caller set them.
HttpAnswer postWithoutBody(CURL *handle, const QString &url);

// Owns one easy handle for the life of one request.
class CurlHandle {
public:
    CurlHandle();
    ~CurlHandle();
    CurlHandle(const CurlHandle &) = delete;
    CurlHandle &operator=(const CurlHandle &) = delete;

    CURL *get() const { return handle; }
    explicit operator bool() const { return handle != nullptr; }

private:
    CURL *handle;
};

// libcurl's verbose trace prints URLs and headers; only a developer asks for it.
void applyVerbosity(CURL *handle);

// The HTTP status of the last transfer on `handle`, 0 when no answer came.
long responseStatus(CURL *handle);

// Owns a curl header list.
class CurlHeaders {
public:
    CurlHeaders() = default;
    ~CurlHeaders();
    CurlHeaders(const CurlHeaders &) = delete;
    CurlHeaders &operator=(const CurlHeaders &) = delete;

    void append(const QByteArray &line);
    curl_slist *get() const { return list; }

private:
    curl_slist *list = nullptr;
};
