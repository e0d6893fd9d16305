/* Requests, answers and their transport over libcurl; the process-wide set-up of the library. */
#ifndef AOS_HTTP_IO_H
#define AOS_HTTP_IO_H

#include "aos_buf.h"
#include "aos_define.h"

#include <curl/curl.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef enum { HTTP_GET = 0, HTTP_HEAD = 1, HTTP_PUT = 2, HTTP_POST = 3, HTTP_DELETE = 4 } http_method_e;

typedef struct aos_http_request_s aos_http_request_t;
typedef struct aos_http_response_s aos_http_response_t;

/* Returns bytes read (0 at the end) or a negative library code. */
typedef int (*aos_read_http_body_pt)(aos_http_request_t *req, char *buffer, int len);
/* Returns bytes taken or a negative library code. */
typedef int (*aos_write_http_body_pt)(aos_http_response_t *resp, const char *buffer, int len);
/* (user pointer, bytes so far, total bytes) */
typedef void (*oss_progress_callback)(void *user, int64_t consumed, int64_t total);

typedef struct {
    int speed_limit;          /* bytes per second below which ... */
    int speed_time;           /* ... for this many seconds a transfer is abandoned */
    int dns_cache_timeout;    /* seconds */
    int connect_timeout;      /* seconds */
    int64_t max_memory_size;  /* the largest answer body held in memory */
    int enable_crc;
    char *ca_file;            /* PEM file of the authorities to trust instead of the system's (default: TAVIX_CA_BUNDLE); NULL: the system's */
    char *proxy_host;
    char *proxy_auth;
} aos_http_request_options_t;

typedef struct {
    char *user_agent;
} aos_http_transport_options_t;

typedef struct {
    aos_http_request_options_t *options;
    aos_pool_t *pool;
    unsigned owner : 1;
    int64_t start_time;
    int64_t first_byte_time;
    int64_t finish_time;
    int error_code;
    char *reason;
    /* When set, a value of 1 ends every request made through this controller, including one whose body
       has gone and whose answer is awaited; a part upload's own cancel flag works the same way. */
    const int *cancel_flag;
} aos_http_controller_t;

struct aos_http_request_s {
    char *host;
    char *proto;
    char *signed_url;
    http_method_e method;
    char *uri;
    char *resource;
    aos_table_t *headers;
    aos_table_t *query_params;
    aos_list_t body;
    int64_t body_len;
    aos_file_buf_t *file_buf;
    aos_pool_t *pool;
    aos_read_http_body_pt read_body;
    oss_progress_callback progress_callback;
    void *user;
    /* Written by another thread; read with an atomic load. A value of 1 aborts the transfer. */
    const int *cancel_flag;
    int64_t consumed_bytes;
    uint64_t crc64;
};

struct aos_http_response_s {
    int status;
    aos_table_t *headers;
    aos_list_t body;
    int64_t body_len;
    int64_t content_length;
    aos_pool_t *pool;
    aos_write_http_body_pt write_body;
    oss_progress_callback progress_callback;
    void *user;
    uint64_t crc64;
};

typedef enum {
    TRANS_STATE_INIT = 0,
    TRANS_STATE_HEADER = 1,
    TRANS_STATE_BODY_IN = 2,
    TRANS_STATE_BODY_OUT = 3,
    TRANS_STATE_DONE = 5
} aos_transport_state_e;

typedef struct {
    aos_http_request_t *req;
    aos_http_response_t *resp;
    aos_http_controller_t *controller;
    aos_pool_t *pool;
    CURL *curl;
    struct curl_slist *headers;
    char *url;
    int state;
    unsigned status_fetched : 1;
} aos_http_transport_t;

extern aos_http_request_options_t *aos_default_http_request_options;
extern aos_http_transport_options_t *aos_default_http_transport_options;

/* Once per process before any request: curl, APR, the global pool, the handle cache's mutex, the
 * user agent. Bit 0 of `flags` adds CURL_GLOBAL_WIN32. Returns 0 or -996. */
int aos_http_io_initialize(const char *user_agent_info, int flags);
void aos_http_io_deinitialize(void);

aos_pool_t *aos_pool_create(aos_pool_t *parent);
aos_http_controller_t *aos_http_controller_create(aos_pool_t *pool, int owner);
aos_http_request_t *aos_http_request_create(aos_pool_t *pool);
aos_http_response_t *aos_http_response_create(aos_pool_t *pool);

/* The body reader of a request whose body is a file window, and the writers. */
int aos_read_http_body_memory(aos_http_request_t *req, char *buffer, int len);
int aos_read_http_body_file(aos_http_request_t *req, char *buffer, int len);
int aos_write_http_body_memory(aos_http_response_t *resp, const char *buffer, int len);

/* An idle easy handle from the cache (reset) or a new one; returns it to the cache of at most 32. */
CURL *aos_request_get_curl(void);
void aos_request_release_curl(CURL *curl);

aos_http_transport_t *aos_http_transport_create(aos_pool_t *pool);
/* Runs one request; returns the controller's error_code (0 or a negative library code). */
int aos_curl_http_transport_perform(aos_http_transport_t *t);
/* Adds one raw header line of an answer ("Name: value\r\n", not NUL-terminated) to `headers`, name and
 * value trimmed; a line without a colon (the status line, the blank line that ends the headers) adds
 * nothing. */
void aos_http_add_header_line(aos_pool_t *pool, aos_table_t *headers, const char *line, size_t len);
/* The library code for a curl result; 0 for a partial file. */
int aos_curl_code_to_status(CURLcode code);

#ifdef __cplusplus
}
#endif

#endif
