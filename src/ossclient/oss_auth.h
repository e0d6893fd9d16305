/* The OSS header signature: string to sign, HMAC-SHA1, the Authorization header. */
#ifndef OSS_AUTH_H
#define OSS_AUTH_H

#include "aos_define.h"
#include "aos_http_io.h"
#include "oss_define.h"

#ifdef __cplusplus
extern "C" {
#endif

#define OSS_MAX_HEADER_LEN 8192

/* The canonical text the signature covers, into `out` (pool memory); 0 or -994 / -999. */
int oss_get_string_to_sign(aos_pool_t *pool, http_method_e method, const char *canon_res,
                           const aos_table_t *headers, const aos_table_t *params, aos_string_t *out);
/* Base64 of HMAC-SHA1(key, text) into `out` (pool memory). */
void oss_hmac_sha1_base64(aos_pool_t *pool, const aos_string_t *key, const aos_string_t *text, aos_string_t *out);
/* Adds "Date" when there is no "x-oss-date", then "Authorization". */
int oss_sign_request(aos_http_request_t *req, const oss_config_t *config);

#ifdef __cplusplus
}
#endif

#endif
