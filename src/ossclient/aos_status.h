/* The outcome of one operation: HTTP status or library code, the service's error code and message,
 * the request id. */
#ifndef AOS_STATUS_H
#define AOS_STATUS_H

#include "aos_define.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct {
    int code;
    char *error_code;
    char *error_msg;
    char *req_id;
} aos_status_t;

#define AOS_HTTP_IO_ERROR_CODE "HttpIoError"
#define AOS_CLIENT_ERROR_CODE "ClientError"
#define AOS_UNKNOWN_ERROR_CODE "UnknownError"
#define AOS_OPEN_FILE_ERROR_CODE "OpenFileFail"
#define AOS_XML_PARSE_ERROR_CODE "ParseXmlError"
#define AOS_INCONSISTENT_ERROR_CODE "InconsistentError"

aos_status_t *aos_status_create(aos_pool_t *pool);
aos_status_t *aos_status_set(aos_status_t *s, int code, const char *error_code, const char *error_msg);
int aos_status_is_ok(const aos_status_t *s);
/* Fills error_code and error_msg from an error answer's body (a list of aos_buf_t). */
void aos_status_parse_from_body(aos_pool_t *pool, const aos_list_t *body, int code, aos_status_t *s);

#ifdef __cplusplus
}
#endif

#endif
