// The library's XML readers: the initiate answer, the list-parts answer and the error body. The
// first byte picks the reader, the rest is the body.
#include "OssFuzzSupport.h"
#include "ossclient/aos_status.h"
#include "ossclient/oss_xml.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    initialiseOssLibrary();
    aos_pool_t *pool = aos_pool_create(nullptr);
    const aos_list_t *body = bodyWith(pool, data + 1, size - 1);
    switch (data[0] % 3) {
    case 0: {
        aos_string_t uploadId{};
        oss_upload_id_parse_from_body(pool, body, &uploadId);
        break;
    }
    case 1: {
        oss_list_upload_part_params_t *params = oss_create_list_upload_part_params(pool);
        oss_list_parts_parse_from_body(pool, body, params);
        break;
    }
    default: {
        aos_status_t *status = aos_status_create(pool);
        aos_status_parse_from_body(pool, body, 403, status);
        break;
    }
    }
    apr_pool_destroy(pool);
    return 0;
}
