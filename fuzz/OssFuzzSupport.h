#pragma once

#include "ossclient/aos_buf.h"
#include "ossclient/aos_http_io.h"
#include "ossclient/aos_log.h"

#include <cstddef>
#include <cstdint>

// The library once per process; its log lines still pass the masking but go nowhere.
inline void initialiseOssLibrary()
{
    static const bool done = [] {
        aos_http_io_initialize("fuzz", 0);
        aos_log_set_writer([](const char *, int, void *) {}, nullptr);
        return true;
    }();
    (void)done;
}

// The input as an answer body of one buffer, as the transport collects it.
inline aos_list_t *bodyWith(aos_pool_t *pool, const uint8_t *data, size_t size)
{
    auto *body = static_cast<aos_list_t *>(apr_pcalloc(pool, sizeof(aos_list_t)));
    aos_list_init(body);
    aos_buf_t *buf = aos_create_buf(pool, static_cast<int>(size));
    aos_buf_append_string(pool, buf, reinterpret_cast<const char *>(data), static_cast<int>(size));
    aos_list_add_tail(&buf->node, body);
    return body;
}
