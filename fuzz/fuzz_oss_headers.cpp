// The header lines of an OSS answer as the transport reads them, and what the library takes from
// them: the announced length and the CRC the service computed.
#include "OssFuzzSupport.h"
#include "ossclient/aos_status.h"
#include "ossclient/aos_util.h"
#include "ossclient/oss_util.h"

#include <cstring>

namespace {

void addHeaderLines(aos_pool_t *pool, aos_table_t *headers, const char *data, size_t size)
{
    const char *end = data + size;
    for (const char *line = data; line < end;) {
        const char *newline = static_cast<const char *>(std::memchr(line, '\n', static_cast<size_t>(end - line)));
        const char *next = newline ? newline + 1 : end;
        aos_http_add_header_line(pool, headers, line, static_cast<size_t>(next - line));
        line = next;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    initialiseOssLibrary();
    aos_pool_t *pool = aos_pool_create(nullptr);
    aos_http_response_t *resp = aos_http_response_create(pool);
    addHeaderLines(pool, resp->headers, reinterpret_cast<const char *>(data), size);
    if (const char *length = apr_table_get(resp->headers, "Content-Length"))
        aos_atoi64(length);

    aos_http_controller_t *ctl = aos_http_controller_create(pool, 0);
    oss_request_options_t options{nullptr, ctl, pool};
    aos_http_request_t *req = aos_http_request_create(pool);
    aos_status_t *status = aos_status_create(pool);
    status->code = 200;
    oss_check_crc_consistent(&options, req, resp, status);
    apr_pool_destroy(pool);
    return 0;
}
