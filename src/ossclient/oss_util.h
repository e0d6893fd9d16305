/* Building, addressing and judging one OSS request. */
#ifndef OSS_UTIL_H
#define OSS_UTIL_H

#include "aos_http_io.h"
#include "aos_status.h"
#include "oss_define.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Request and response in the options' pool; the given tables are taken over, and the security
 * token, when there is one, goes into "x-oss-security-token". */
void oss_init_request(const oss_request_options_t *options, http_method_e method, aos_http_request_t **req,
                      aos_table_t *params, aos_table_t *headers, aos_http_response_t **resp);
/* proto, host, uri and resource for the object: virtual host normally, path-style for a bare IPv4
 * endpoint, the endpoint itself for a CNAME. */
void oss_init_object_request(const oss_request_options_t *options, const aos_string_t *bucket,
                             const aos_string_t *object, aos_http_request_t *req);
aos_status_t *oss_process_request(const aos_http_controller_t *ctl, aos_http_request_t *req, aos_http_response_t *resp);
/* Signs and sends, or a ClientError status when signing fails. */
aos_status_t *oss_send_request(const oss_request_options_t *options, aos_http_request_t *req, aos_http_response_t *resp);
/* Turns `s` into -978 "InconsistentError" when the service's CRC-64 differs from the bytes sent. */
void oss_check_crc_consistent(const oss_request_options_t *options, const aos_http_request_t *req,
                              const aos_http_response_t *resp, aos_status_t *s);

#ifdef __cplusplus
}
#endif

#endif
