#pragma once

#include <QByteArray>
#include <atomic>
#include <curl/curl.h>

// Set once the user has confirmed that the program exits; every transfer that collects its body
// through ResponseAccumulator then fails at its next chunk. Never reset.
std::atomic<bool> &quittingFlag();

// libcurl write callback of every hand-built request; `userdata` is the QByteArray answer buffer.
size_t ResponseAccumulator(char *data, size_t size, size_t count, void *userdata);

// A stalled server sends no chunk for the write callback to refuse; libcurl's progress callback runs
// about once a second regardless, so the transfer still ends soon after the quitting flag is set.
void abortWhenQuitting(CURL *handle);

struct HttpAnswer {
    bool transferred = false;
    long status = 0;
    QByteArray body;
};

// Performs the request set up on `handle`, collecting the body through ResponseAccumulator.
HttpAnswer performCollecting(CURL *handle);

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
