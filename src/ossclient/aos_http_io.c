/*
 * Sets up libcurl and APR once per process and builds the default request options from the user
 * agent and an environment variable. It also keeps a mutex-guarded stack of up to 32 idle curl
 * easy handles that later requests reuse. Requests and answers live in caller-supplied APR pools,
 * and their bodies are lists of buffers: the memory reader drains them and the memory writer
 * appends to them. aos_http_io_initialize has to run before any handle or controller call, because
 * those use the mutex and defaults it creates; aos_http_io_deinitialize tears all of it down.
 */
#include "aos_http_io.h"

#include "aos_log.h"

#include <apr_general.h>
#include <apr_thread_mutex.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#define AOS_MAX_CACHED_CURL 32
/* Room for the agent string including its NUL; snprintf cuts a longer agent to 254 characters. */
#define AOS_USER_AGENT_MAX 255
#define AOS_SDK_NAME "tavix-oss-c/1.0.0"

aos_http_request_options_t *aos_default_http_request_options = NULL;
aos_http_transport_options_t *aos_default_http_transport_options = NULL;

static aos_pool_t *global_pool = NULL;
static apr_thread_mutex_t *curl_cache_mutex = NULL;
static CURL *curl_cache[AOS_MAX_CACHED_CURL];
static int curl_cache_count = 0;

aos_pool_t *aos_pool_create(aos_pool_t *parent)
{
    aos_pool_t *pool = NULL;
    return apr_pool_create(&pool, parent) == APR_SUCCESS ? pool : NULL;
}

/* The agent reads "<sdk>(Compatible <info>)", with "Unknown" when info is NULL or empty. Both
   option structs live in global_pool and are shared by every controller created afterwards. */
static void create_default_options(const char *user_agent_info)
{
    char agent[AOS_USER_AGENT_MAX];
    const char *info = user_agent_info && *user_agent_info ? user_agent_info : "Unknown";
    snprintf(agent, sizeof agent, "%s(Compatible %s)", AOS_SDK_NAME, info);

    aos_http_request_options_t *options = apr_pcalloc(global_pool, sizeof *options);
    /* A transfer slower than 1024 bytes/s for 15 s is abandoned. 1073741824 is 1 GiB, the largest
       answer body kept in memory. */
    options->speed_limit = 1024;
    options->speed_time = 15;
    options->dns_cache_timeout = 60;
    options->connect_timeout = 10;
    options->max_memory_size = 1073741824LL;
    options->enable_crc = 1;
    /* The program's one setting for the authorities to trust (a company proxy's, a test CA). */
    const char *ca_file = getenv("TAVIX_CA_BUNDLE");
    /* An empty variable counts as unset and leaves ca_file NULL, so the system's authorities
       apply. */
    options->ca_file = ca_file && *ca_file ? apr_pstrdup(global_pool, ca_file) : NULL;
    aos_default_http_request_options = options;

    aos_default_http_transport_options = apr_pcalloc(global_pool, sizeof *aos_default_http_transport_options);
    aos_default_http_transport_options->user_agent = apr_pstrdup(global_pool, agent);
}

int aos_http_io_initialize(const char *user_agent_info, int flags)
{
    char message[256];
    /* Bit 0 of flags asks curl to also initialize Winsock. */
    const long curl_flags = CURL_GLOBAL_SSL | ((flags & 1) ? CURL_GLOBAL_WIN32 : 0);
    const CURLcode ccode = curl_global_init(curl_flags);
    if (ccode != CURLE_OK) {
        aos_error_log("curl_global_init failure, code:%d %s.\n", ccode, curl_easy_strerror(ccode));
        return AOSE_INTERNAL_ERROR;
    }
    apr_status_t s = apr_initialize();
    if (s != APR_SUCCESS) {
        aos_error_log("apr_initialize failue.\n");
        return AOSE_INTERNAL_ERROR;
    }
    s = apr_pool_create(&global_pool, NULL);
    if (s != APR_SUCCESS) {
        aos_error_log("aos_pool_create failure, code:%d %s.\n", s, apr_strerror(s, message, sizeof message));
        return AOSE_INTERNAL_ERROR;
    }
    s = apr_thread_mutex_create(&curl_cache_mutex, APR_THREAD_MUTEX_DEFAULT, global_pool);
    if (s != APR_SUCCESS) {
        aos_error_log("apr_thread_mutex_create failure, code:%d %s.\n", s,
                      apr_strerror(s, message, sizeof message));
        return AOSE_INTERNAL_ERROR;
    }
    /* Starts the handle stack empty before any thread can take from it. */
    curl_cache_count = 0;
    create_default_options(user_agent_info);
    return AOSE_OK;
}

void aos_http_io_deinitialize(void)
{
    /* A NULL mutex means initialize has not completed, so a repeated call, or a call without
       initialize, does nothing. */
    if (curl_cache_mutex == NULL)
        return;
    apr_thread_mutex_destroy(curl_cache_mutex);
    curl_cache_mutex = NULL;
    /* Frees every cached handle before curl_global_cleanup, which has to come after all easy
       handles are gone. */
    while (curl_cache_count > 0)
        curl_easy_cleanup(curl_cache[--curl_cache_count]);
    aos_default_http_request_options = NULL;
    aos_default_http_transport_options = NULL;
    apr_pool_destroy(global_pool);
    global_pool = NULL;
    apr_terminate();
    curl_global_cleanup();
}

CURL *aos_request_get_curl(void)
{
    CURL *curl = NULL;
    /* The cache is a LIFO stack, so the most recently released handle goes out first.
       curl_easy_reset runs outside the lock and clears the previous request's options while
       keeping the handle's live connections and caches. */
    apr_thread_mutex_lock(curl_cache_mutex);
    if (curl_cache_count > 0)
        curl = curl_cache[--curl_cache_count];
    apr_thread_mutex_unlock(curl_cache_mutex);
    if (curl == NULL)
        return curl_easy_init();
    curl_easy_reset(curl);
    return curl;
}

void aos_request_release_curl(CURL *curl)
{
    if (curl == NULL)
        return;
    apr_thread_mutex_lock(curl_cache_mutex);
    /* When the stack already holds 32 handles, this one is freed instead, and the cleanup happens
       after unlocking. */
    if (curl_cache_count < AOS_MAX_CACHED_CURL) {
        curl_cache[curl_cache_count++] = curl;
        curl = NULL;
    }
    apr_thread_mutex_unlock(curl_cache_mutex);
    if (curl != NULL)
        curl_easy_cleanup(curl);
}

aos_http_controller_t *aos_http_controller_create(aos_pool_t *pool, int owner)
{
    /* With no pool given, a new root pool is made. owner is folded to 0 or 1 because the field is
       one bit wide; for example, storing 2 directly would leave 0. */
    if (pool == NULL && (pool = aos_pool_create(NULL)) == NULL) {
        aos_fatal_log("aos_pool_create failure.");
        return NULL;
    }
    aos_http_controller_t *ctl = apr_pcalloc(pool, sizeof *ctl);
    ctl->pool = pool;
    ctl->owner = owner ? 1 : 0;
    /* This points at the shared defaults, not a copy, so writing through ctl->options changes them
       for every controller. */
    ctl->options = aos_default_http_request_options;
    return ctl;
}

aos_http_request_t *aos_http_request_create(aos_pool_t *pool)
{
    aos_http_request_t *req = apr_pcalloc(pool, sizeof *req);
    /* A new request is a GET whose body is read from memory by aos_read_http_body_memory. Its
       header and query tables start with room for 5 and 3 entries. */
    req->method = HTTP_GET;
    req->headers = apr_table_make(pool, 5);
    req->query_params = apr_table_make(pool, 3);
    aos_list_init(&req->body);
    req->pool = pool;
    req->read_body = aos_read_http_body_memory;
    return req;
}

aos_http_response_t *aos_http_response_create(aos_pool_t *pool)
{
    aos_http_response_t *resp = apr_pcalloc(pool, sizeof *resp);
    /* Status -1 marks an answer that has not arrived yet. Bodies are collected in memory unless
       write_body is replaced. */
    resp->status = -1;
    resp->headers = apr_table_make(pool, 10);
    aos_list_init(&resp->body);
    resp->pool = pool;
    resp->write_body = aos_write_http_body_memory;
    return resp;
}

/* Copies up to len bytes from the body buffers in list order, advancing each buffer's pos so the
   next call resumes where this one stopped. Drained buffers stay in the list and add 0. For
   example, with buffers of 3 and 5 bytes and len 4, it takes 3 bytes then 1 and returns 4; the
   next call gets the remaining 4 and later calls return 0. */
int aos_read_http_body_memory(aos_http_request_t *req, char *buffer, int len)
{
    int copied = 0;
    aos_list_t *node;
    aos_list_for_each(node, &req->body)
    {
        aos_buf_t *buf = aos_list_entry(node, aos_buf_t);
        const int n = aos_buf_size(buf) < len - copied ? aos_buf_size(buf) : len - copied;
        memcpy(buffer + copied, buf->pos, (size_t)n);
        buf->pos += n;
        copied += n;
        if (copied == len)
            break;
    }
    return copied;
}

int aos_read_http_body_file(aos_http_request_t *req, char *buffer, int len)
{
    aos_file_buf_t *fb = req->file_buf;
    if (fb == NULL || fb->file == NULL) {
        aos_error_log("request body arg invalid file_buf NULL.");
        return AOSE_INVALID_ARGUMENT;
    }
    /* Reads the window file_pos..file_last, at most len bytes per call. apr_file_read may deliver
       fewer and rewrites want to the count actually read; that count advances file_pos and is
       returned. Once the window is used up, the call returns 0 without touching the file. */
    const int64_t left = fb->file_last - fb->file_pos;
    apr_size_t want = (apr_size_t)(left < len ? left : len);
    if (want == 0)
        return 0;
    const apr_status_t s = apr_file_read(fb->file, buffer, &want);
    if (s != APR_SUCCESS) {
        char message[128];
        aos_error_log("apr_file_read filure, code:%d %s.", s, apr_strerror(s, message, sizeof message));
        return AOSE_FILE_READ_ERROR;
    }
    fb->file_pos += (int64_t)want;
    return (int)want;
}

int aos_write_http_body_memory(aos_http_response_t *resp, const char *buffer, int len)
{
    /* Each call appends one new buffer sized exactly len, so the body is a list of chunks in
       arrival order and body_len is their total. */
    aos_buf_t *buf = aos_create_buf(resp->pool, len);
    memcpy(buf->last, buffer, (size_t)len);
    buf->last += len;
    aos_list_add_tail(&buf->node, &resp->body);
    resp->body_len += len;
    return len;
}

void aos_http_add_header_line(aos_pool_t *pool, aos_table_t *headers, const char *line, size_t len)
{
    /* Trims bytes 0 to 32 (space, tab, CR, LF and other controls) from both ends, splits at the
       first colon and skips spaces and tabs after it. For example, "Content-Length:  42" followed
       by CR LF adds Content-Length = 42; a blank before the colon stays in the name. apr_table_add
       keeps repeated names as separate entries. */
    size_t begin = 0;
    size_t end = len;
    while (begin < end && (unsigned char)line[begin] <= 32)
        ++begin;
    while (end > begin && (unsigned char)line[end - 1] <= 32)
        --end;
    const char *colon = memchr(line + begin, ':', end - begin);
    if (colon == NULL)
        return;
    const char *value = colon + 1;
    while (value < line + end && (*value == ' ' || *value == '\t'))
        ++value;
    apr_table_add(headers, apr_pstrndup(pool, line + begin, (apr_size_t)(colon - line - begin)),
                  apr_pstrndup(pool, value, (apr_size_t)(line + end - value)));
}
