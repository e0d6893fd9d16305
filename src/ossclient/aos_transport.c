/*
 * Runs one HTTP request of the object storage client through a libcurl easy handle held by an
 * aos_http_transport_t. aos_curl_http_transport_perform clears the controller's record, builds the
 * URL and header list, installs the callbacks with the transport as their user data, runs
 * curl_easy_perform, then fetches the status and releases the handle, file and header list. During
 * the transfer, the read, write, header, seek and progress callbacks share the transport: they
 * stream the request and response bodies, keep running CRC-64 values, and raise the transfer
 * state. The first error they record in the controller is the one the call returns; a libcurl code
 * is mapped only when no callback recorded an error.
 */
#include "aos_crc64.h"
#include "aos_http_io.h"
#include "aos_log.h"
#include "aos_util.h"

#include <apr_time.h>
#include <ctype.h>
#include <string.h>

aos_http_transport_t *aos_http_transport_create(aos_pool_t *pool)
{
    /* Zeroed allocation, so status_fetched, state, headers and url start empty; the request,
       response and controller must be attached before perform. */
    aos_http_transport_t *t = apr_pcalloc(pool, sizeof *t);
    t->pool = pool;
    t->curl = aos_request_get_curl();
    return t;
}

/* The reason is copied into the transport's pool, so a caller's temporary string may be passed. */
static void set_error(aos_http_transport_t *t, int code, const char *reason)
{
    t->controller->error_code = code;
    t->controller->reason = apr_pstrdup(t->pool, reason);
}

/* The status once per request, and the announced body length with it. */
static void fetch_status(aos_http_transport_t *t)
{
    /* The flag is set before the lookup, so a failed getinfo is reported once and not retried on
       the next write. */
    if (t->status_fetched)
        return;
    t->status_fetched = 1;
    long status = -1;
    const CURLcode code = curl_easy_getinfo(t->curl, CURLINFO_RESPONSE_CODE, &status);
    if (code != CURLE_OK) {
        set_error(t, AOSE_INTERNAL_ERROR, curl_easy_strerror(code));
        return;
    }
    t->resp->status = (int)status;
    /* Read from the header table that header_callback filled; the header keeps its default when
       absent. */
    const char *length = apr_table_get(t->resp->headers, "Content-Length");
    if (length != NULL)
        t->resp->content_length = aos_atoi64(length);
}

static void note_first_byte(aos_http_transport_t *t)
{
    /* Zero means unset: the first header line or body byte of this request stamps the time, and
       later calls leave it alone. */
    if (t->controller->first_byte_time == 0)
        t->controller->first_byte_time = apr_time_now();
}

/* States only move forward: a late header call after body bytes cannot lower TRANS_STATE_BODY_IN
   back to TRANS_STATE_HEADER. */
static void raise_state(aos_http_transport_t *t, int state)
{
    if (t->state < state)
        t->state = state;
}

static size_t header_callback(char *data, size_t size, size_t count, void *userdata)
{
    aos_http_transport_t *t = userdata;
    /* Returning the full length tells libcurl the line was taken; any other value makes it abort
       the transfer. */
    const size_t len = size * count;
    note_first_byte(t);
    aos_http_add_header_line(t->pool, t->resp->headers, data, len);
    raise_state(t, TRANS_STATE_HEADER);
    return len;
}

/* A missing flag counts as not raised. The acquire load pairs with a store from another thread,
   and only the value 1 cancels. */
static int flag_raised(const int *flag) { return flag != NULL && __atomic_load_n(flag, __ATOMIC_ACQUIRE) == 1; }

static int cancel_requested(const aos_http_transport_t *t)
{
    return flag_raised(t->req->cancel_flag) || flag_raised(t->controller->cancel_flag);
}

/* Any error already recorded, such as one from write_callback, stops the upload. Returning
   CURL_READFUNC_ABORT makes libcurl end with an abort code, and perform keeps the recorded error
   instead. */
static size_t read_callback(char *buffer, size_t size, size_t count, void *userdata)
{
    aos_http_transport_t *t = userdata;
    aos_http_request_t *req = t->req;
    if (t->controller->error_code != AOSE_OK)
        return CURL_READFUNC_ABORT;
    const size_t room = size * count;
    /* read_body takes an int, so a request for more than 1 GiB is capped at 0x40000000. For
       example, room = 2^31 would not fit in a positive int. */
    const int n = req->read_body(req, buffer, room > 0x40000000u ? 0x40000000 : (int)room);
    if (n < 0) {
        set_error(t, AOSE_READ_BODY_ERROR, "read body failure.");
        return CURL_READFUNC_ABORT;
    }
    /* consumed_bytes is what seek_callback steps back over to find the window start, so it must
       count every byte handed to libcurl. */
    req->consumed_bytes += n;
    if (req->progress_callback != NULL) {
        /* The cancel flags are checked here only when a progress callback is set. In that case an
           abort with no error recorded ends up as AOSE_INTERNAL_ERROR through
           aos_curl_code_to_status. */
        if (cancel_requested(t))
            return CURL_READFUNC_ABORT;
        req->progress_callback(req->user, req->consumed_bytes, req->body_len);
    }
    /* The CRC covers exactly the n bytes handed out, in send order, so it can be compared with the
       server's CRC-64 of the object. */
    if (t->controller->options->enable_crc)
        req->crc64 = aos_crc64(req->crc64, buffer, (size_t)n);
    raise_state(t, TRANS_STATE_BODY_OUT);
    return (size_t)n;
}

/* The read callback sees the cancel flag only while the body goes out; a request whose body has gone
 * and whose answer does not come would otherwise wait for the low-speed limit. libcurl calls this
 * about once a second even on a silent connection. */
static int xferinfo_callback(void *userdata, curl_off_t dltotal, curl_off_t dlnow, curl_off_t ultotal,
                             curl_off_t ulnow)
{
    (void)dltotal;
    (void)dlnow;
    (void)ultotal;
    (void)ulnow;
    const aos_http_transport_t *t = userdata;
    /* A nonzero return makes libcurl stop with an abort code. This code is not in
       aos_curl_code_to_status's switch, so the request fails with AOSE_INTERNAL_ERROR. */
    return cancel_requested(t) ? 1 : 0;
}

/* libcurl rewinds the body when it sends the request again, as after a kept-alive connection the
 * server had closed. Only a rewind to the start is asked for; the running byte count and CRC-64
 * start over with it, so the integrity check covers the bytes of the final send only. */
static int seek_callback(void *userdata, curl_off_t offset, int origin)
{
    aos_http_transport_t *t = userdata;
    aos_http_request_t *req = t->req;
    /* Any other offset or origin is declined with CANTSEEK, which lets libcurl try another way or
       fail the resend. */
    if (offset != 0 || origin != SEEK_SET)
        return CURL_SEEKFUNC_CANTSEEK;
    /* For a file body, the file is moved back so reads start again at the window start. For a
       memory body, the buffers are rewound in place. */
    if (req->file_buf != NULL && req->file_buf->file != NULL) {
        /* The window's first byte lies as many bytes back as were read from it. */
        apr_off_t start = (apr_off_t)(req->file_buf->file_pos - req->consumed_bytes);
        /* Example: file_pos 1500 after consuming 500 bytes of a window that began at 1000 gives
           start 1000. apr_file_seek writes the actual position back into start. */
        if (apr_file_seek(req->file_buf->file, APR_SET, &start) != APR_SUCCESS)
            return CURL_SEEKFUNC_FAIL;
        req->file_buf->file_pos = (int64_t)start;
    } else {
        aos_list_t *node;
        aos_list_for_each(node, &req->body)
        {
            aos_buf_t *buf = aos_list_entry(node, aos_buf_t);
            buf->pos = buf->start;
        }
    }
    /* Both running values restart, so progress reports and the CRC count from zero again for the
       resent body. */
    req->consumed_bytes = 0;
    req->crc64 = 0;
    return CURL_SEEKFUNC_OK;
}

static int body_kept_in_memory(const aos_http_response_t *resp)
{
    /* Only the memory writer is bound by max_memory_size; file or custom writers may receive
       bodies of any size. */
    return resp->write_body == aos_write_http_body_memory;
}

/* Returning anything other than the length handed in, here 0, makes libcurl abort with a write
   error. The cause recorded in the controller is what perform returns. */
static size_t write_callback(char *data, size_t size, size_t count, void *userdata)
{
    aos_http_transport_t *t = userdata;
    aos_http_response_t *resp = t->resp;
    const int len = (int)(size * count);
    note_first_byte(t);
    /* The status is needed before the first body byte is used, to choose between the error path
       and the caller's writer. */
    fetch_status(t);
    if (t->controller->error_code != AOSE_OK)
        return 0;
    /* For example, a 203 answer counts as success (203 / 100 == 2) and goes to the caller's
       writer. */
    const int success = resp->status / 100 == 2;
    if (!success) {
        /* Error answers carry the error XML; keep them whatever the caller's writer is, up to a cap
         * no real error document comes near. */
        if (resp->body_len + len > AOS_MAX_ERROR_BODY_SIZE) {
            set_error(t, AOSE_OVER_MEMORY, "error body too big.");
            return 0;
        }
        aos_write_http_body_memory(resp, data, len);
        raise_state(t, TRANS_STATE_BODY_IN);
        return (size_t)len;
    }
    const int64_t max = t->controller->options->max_memory_size;
    /* The check uses the size already kept, before this chunk is added. */
    if (body_kept_in_memory(resp) && resp->body_len >= max) {
        t->controller->reason = apr_psprintf(t->pool,
                                             "receive body too big, current body size: %" APR_INT64_T_FMT
                                             ", max memory size: %" APR_INT64_T_FMT,
                                             resp->body_len, max);
        t->controller->error_code = AOSE_OVER_MEMORY;
        aos_error_log("%s", t->controller->reason);
        return 0;
    }
    const int n = resp->write_body(resp, data, len);
    if (n < 0) {
        set_error(t, AOSE_WRITE_BODY_ERROR, "write body failure.");
        return 0;
    }
    if (resp->progress_callback != NULL)
        resp->progress_callback(resp->user, resp->body_len, resp->content_length);
    if (t->controller->options->enable_crc)
        resp->crc64 = aos_crc64(resp->crc64, data, (size_t)n);
    raise_state(t, TRANS_STATE_BODY_IN);
    return (size_t)n;
}

/* Maps a libcurl result to the client's status codes. Timeouts, write aborts and cut answers all
   become AOSE_CONNECTION_FAILED, and every code not listed becomes AOSE_INTERNAL_ERROR. */
int aos_curl_code_to_status(CURLcode code)
{
    switch (code) {
    case CURLE_OK:
        return AOSE_OK;
    /* An answer cut before its announced end: nothing says the request was carried out whole. */
    case CURLE_PARTIAL_FILE:
        return AOSE_CONNECTION_FAILED;
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_RESOLVE_HOST:
        return AOSE_NAME_LOOKUP_ERROR;
    case CURLE_COULDNT_CONNECT:
        return AOSE_FAILED_CONNECT;
    case CURLE_WRITE_ERROR:
    case CURLE_OPERATION_TIMEDOUT:
        return AOSE_CONNECTION_FAILED;
    case CURLE_OUT_OF_MEMORY:
        return AOSE_OUT_MEMORY;
    case CURLE_PEER_FAILED_VERIFICATION:
        return AOSE_FAILED_VERIFICATION;
    default:
        return AOSE_INTERNAL_ERROR;
    }
}

/* "proto host/uri?query", or the ready signed URL. */
static int build_url(aos_http_transport_t *t)
{
    aos_http_request_t *req = t->req;
    /* A pre-signed URL is used exactly as given: no encoding, no host and no query parameters are
       added. */
    if (req->signed_url != NULL) {
        t->url = req->signed_url;
        return AOSE_OK;
    }
    const char *uri = req->uri ? req->uri : "";
    /* Three bytes per source byte plus the NUL is the most aos_url_encode can write, since every
       byte becomes at most "%XX". */
    char *encoded = apr_palloc(t->pool, strlen(uri) * 3 + 1);
    if (aos_url_encode(encoded, uri, AOS_MAX_URI_LEN) != AOSE_OK) {
        set_error(t, AOSE_INVALID_ARGUMENT, "uri invalid argument.");
        return AOSE_INVALID_ARGUMENT;
    }
    aos_string_t query = aos_null_string;
    if (aos_query_params_to_string(t->pool, req->query_params, &query) != AOSE_OK) {
        set_error(t, AOSE_INVALID_ARGUMENT, "query params invalid argument.");
        return AOSE_INVALID_ARGUMENT;
    }
    const char *proto = req->proto && *req->proto ? req->proto : "http://";
    t->url = apr_psprintf(t->pool, "%s%s/%s%.*s", proto, req->host, encoded, query.len, query.data ? query.data : "");
    return AOSE_OK;
}

static int build_header_list(aos_http_transport_t *t)
{
    aos_http_request_t *req = t->req;
    /* Only PUT and POST send a length, taken from body_len. For example, a 0-byte PUT still sends
       "Content-Length: 0". */
    if (req->method == HTTP_PUT || req->method == HTTP_POST) {
        t->headers = curl_slist_append(
            t->headers, apr_psprintf(t->pool, "Content-Length: %" APR_INT64_T_FMT, req->body_len));
    }
    const apr_array_header_t *entries = apr_table_elts(req->headers);
    const apr_table_entry_t *entry = (const apr_table_entry_t *)entries->elts;
    for (int i = 0; i < entries->nelts; ++i)
        t->headers = curl_slist_append(t->headers, apr_psprintf(t->pool, "%s: %s", entry[i].key, entry[i].val));
    /* The service answers at once; waiting for "100 Continue" would only add a round trip. */
    t->headers = curl_slist_append(t->headers, "Expect:");
    /* curl_slist_append returns NULL when it fails. Only the result of the final append is tested
       here. */
    return t->headers ? AOSE_OK : AOSE_OUT_MEMORY;
}

/* On failure the macro logs the reason and returns AOSE_FAILED_INITIALIZE from the enclosing
   function, so it can be used only in functions returning an int status. */
#define AOS_SETOPT(t, option, value)                                                   \
    do {                                                                               \
        const CURLcode code_ = curl_easy_setopt((t)->curl, option, value);             \
        if (code_ != CURLE_OK) {                                                       \
            set_error((t), AOSE_FAILED_INITIALIZE, curl_easy_strerror(code_));          \
            aos_error_log("curl_easy_setopt failed, code:%d %s.", code_, (t)->controller->reason); \
            return AOSE_FAILED_INITIALIZE;                                             \
        }                                                                              \
    } while (0)

static int setup_method(aos_http_transport_t *t)
{
    switch (t->req->method) {
    case HTTP_HEAD:
        /* HEAD asks for headers only, so write_callback never runs; perform fetches the status
           afterwards. */
        AOS_SETOPT(t, CURLOPT_NOBODY, 1L);
        break;
    case HTTP_PUT:
        AOS_SETOPT(t, CURLOPT_UPLOAD, 1L);
        /* A known size keeps libcurl from adding chunked framing beside Content-Length. */
        AOS_SETOPT(t, CURLOPT_INFILESIZE_LARGE, (curl_off_t)t->req->body_len);
        break;
    case HTTP_POST:
        AOS_SETOPT(t, CURLOPT_POST, 1L);
        /* A given size makes libcurl pull the POST body through read_callback instead of expecting
           a field string. */
        AOS_SETOPT(t, CURLOPT_POSTFIELDSIZE_LARGE, (curl_off_t)t->req->body_len);
        break;
    case HTTP_DELETE:
        /* DELETE keeps libcurl's default request handling and changes only the method word. GET
           and any other method fall through unchanged. */
        AOS_SETOPT(t, CURLOPT_CUSTOMREQUEST, "DELETE");
        break;
    default:
        break;
    }
    return AOSE_OK;
}

static int setup_proxy(aos_http_transport_t *t, const aos_http_request_options_t *options)
{
    /* No proxy host means libcurl's own proxy handling is left as it is. */
    if (options->proxy_host == NULL || *options->proxy_host == '\0')
        return AOSE_OK;
    AOS_SETOPT(t, CURLOPT_PROXYTYPE, (long)CURLPROXY_HTTP);
    AOS_SETOPT(t, CURLOPT_PROXY, options->proxy_host);
    if (options->proxy_auth != NULL && *options->proxy_auth != '\0') {
        AOS_SETOPT(t, CURLOPT_PROXYAUTH, (long)CURLAUTH_BASIC);
        AOS_SETOPT(t, CURLOPT_PROXYUSERPWD, options->proxy_auth);
    }
    return AOSE_OK;
}

static int aos_curl_transport_setup(aos_http_transport_t *t)
{
    const aos_http_request_options_t *options = t->controller->options;
    if (t->curl == NULL) {
        set_error(t, AOSE_OUT_MEMORY, "curl_easy_init failure.");
        return AOSE_OUT_MEMORY;
    }
    int rc = build_url(t);
    if (rc == AOSE_OK && (rc = build_header_list(t)) != AOSE_OK)
        set_error(t, rc, "header list out of memory.");
    if (rc != AOSE_OK)
        return rc;
    /* Each callback gets the transport as user data, so all of them share its request, response
       and controller. */
    AOS_SETOPT(t, CURLOPT_PRIVATE, (void *)t);
    AOS_SETOPT(t, CURLOPT_HEADERDATA, (void *)t);
    AOS_SETOPT(t, CURLOPT_HEADERFUNCTION, header_callback);
    AOS_SETOPT(t, CURLOPT_READDATA, (void *)t);
    AOS_SETOPT(t, CURLOPT_READFUNCTION, read_callback);
    AOS_SETOPT(t, CURLOPT_SEEKDATA, (void *)t);
    AOS_SETOPT(t, CURLOPT_SEEKFUNCTION, seek_callback);
    AOS_SETOPT(t, CURLOPT_WRITEDATA, (void *)t);
    AOS_SETOPT(t, CURLOPT_WRITEFUNCTION, write_callback);
    AOS_SETOPT(t, CURLOPT_FILETIME, 1L);
    /* NOSIGNAL keeps libcurl from using signals for timeouts, which matters when several threads
       run transfers. */
    AOS_SETOPT(t, CURLOPT_NOSIGNAL, 1L);
    /* The progress callback is switched on only when there is a cancel flag to poll. */
    if (t->req->cancel_flag != NULL || t->controller->cancel_flag != NULL) {
        AOS_SETOPT(t, CURLOPT_NOPROGRESS, 0L);
        AOS_SETOPT(t, CURLOPT_XFERINFOFUNCTION, xferinfo_callback);
        AOS_SETOPT(t, CURLOPT_XFERINFODATA, (void *)t);
    } else {
        AOS_SETOPT(t, CURLOPT_NOPROGRESS, 1L);
    }
    AOS_SETOPT(t, CURLOPT_TCP_NODELAY, 1L);
    /* Parts are streamed from files: larger reads mean fewer calls into the reader, the CRC and the
       socket than with libcurl's default 64 KiB. */
    AOS_SETOPT(t, CURLOPT_UPLOAD_BUFFERSIZE, 512L * 1024);
    AOS_SETOPT(t, CURLOPT_NETRC, (long)CURL_NETRC_IGNORED);
    /* Peer and host checks are both on: a value of 2 requires the certificate name to match the
       host. */
    AOS_SETOPT(t, CURLOPT_SSL_VERIFYPEER, 1L);
    AOS_SETOPT(t, CURLOPT_SSL_VERIFYHOST, 2L);
    if (options->ca_file != NULL)
        AOS_SETOPT(t, CURLOPT_CAINFO, options->ca_file);
    AOS_SETOPT(t, CURLOPT_USERAGENT, aos_default_http_transport_options->user_agent);
    AOS_SETOPT(t, CURLOPT_DNS_CACHE_TIMEOUT, (long)options->dns_cache_timeout);
    AOS_SETOPT(t, CURLOPT_CONNECTTIMEOUT, (long)options->connect_timeout);
    /* The transfer fails with a timeout when it stays below speed_limit bytes per second for
       speed_time seconds. */
    AOS_SETOPT(t, CURLOPT_LOW_SPEED_LIMIT, (long)options->speed_limit);
    AOS_SETOPT(t, CURLOPT_LOW_SPEED_TIME, (long)options->speed_time);
    AOS_SETOPT(t, CURLOPT_HTTPHEADER, t->headers);
    if ((rc = setup_proxy(t, options)) != AOSE_OK)
        return rc;
    AOS_SETOPT(t, CURLOPT_URL, t->url);
    /* Method options come last, after the URL and headers are in place. */
    return setup_method(t);
}

static void transport_cleanup(aos_http_transport_t *t)
{
    aos_file_buf_t *fb = t->req->file_buf;
    /* The file is closed only when the file buffer owns it; a borrowed file stays open for the
       caller. */
    if (fb != NULL && fb->owner && fb->file != NULL) {
        apr_file_close(fb->file);
        fb->file = NULL;
    }
    if (t->headers != NULL) {
        curl_slist_free_all(t->headers);
        t->headers = NULL;
    }
    /* The handle goes back to aos_request_release_curl, and the pointer is cleared so the
       transport no longer refers to it. */
    aos_request_release_curl(t->curl);
    t->curl = NULL;
}

int aos_curl_http_transport_perform(aos_http_transport_t *t)
{
    aos_http_controller_t *ctl = t->controller;
    /* The controller serves every request of an operation; each starts with a clean record. */
    ctl->error_code = AOSE_OK;
    ctl->reason = NULL;
    ctl->first_byte_time = 0;
    /* A failed setup has already recorded its reason, except when the curl handle was never
       created. Cleanup still runs, so the owned file and any partial header list are released. */
    const int rc = aos_curl_transport_setup(t);
    if (rc != AOSE_OK) {
        transport_cleanup(t);
        return rc;
    }
    ctl->start_time = apr_time_now();
    const CURLcode code = curl_easy_perform(t->curl);
    ctl->finish_time = apr_time_now();
    raise_state(t, TRANS_STATE_DONE);
    /* A reason recorded by a callback wins over libcurl's own code, which in that case only
       reports the abort. */
    if (code != CURLE_OK && ctl->error_code == AOSE_OK) {
        const int mapped = aos_curl_code_to_status(code);
        if (mapped != AOSE_OK) {
            set_error(t, mapped, curl_easy_strerror(code));
            aos_error_log("transport failure curl code:%d error:%s", code, ctl->reason);
        }
    }
    /* Bodyless answers, such as HEAD or a 204, never reach write_callback, so the status is
       fetched here. After a body it does nothing. */
    fetch_status(t);
    transport_cleanup(t);
    return ctl->error_code;
}
