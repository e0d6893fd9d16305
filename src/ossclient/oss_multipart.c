/*
 * Runs the four multipart steps against OSS: starting an upload and reading back its upload id,
 * sending one part from a byte window of a local file, listing the parts the service holds, and
 * completing the upload from a list of part numbers and ETags. Each call follows the same path: it
 * builds a query table, lets oss_init_request and oss_init_object_request fill the request, sends
 * it through oss_send_request and optionally hands back the response headers. Only then does it
 * read the response body. Every allocation is made in options->pool, and the upload id returned by
 * the first call is what the other three put in their "uploadId" query.
 */
#include "oss_api.h"

#include "aos_buf.h"
#include "aos_log.h"
#include "aos_util.h"
#include "oss_util.h"
#include "oss_xml.h"

#include <stdio.h>

static aos_table_t *headers_or_new(aos_pool_t *pool, aos_table_t *headers)
{
    /* The caller's table is used and changed in place when given; otherwise a new one is made,
       with 5 only as the starting capacity. */
    return headers ? headers : apr_table_make(pool, 5);
}

static void copy_resp_headers(aos_table_t **out, const aos_http_response_t *resp)
{
    /* Response headers are optional: a NULL `out` skips the copy. */
    if (out != NULL)
        *out = resp->headers;
}

static void mark_parse_failure(aos_status_t *s)
{
    /* Turns a status that the HTTP exchange reported as successful into an XML parse error when
       its body cannot be read. */
    aos_status_set(s, AOSE_XML_PARSE_ERROR, AOS_XML_PARSE_ERROR_CODE, NULL);
}

aos_status_t *oss_init_multipart_upload(const oss_request_options_t *options, const aos_string_t *bucket,
                                        const aos_string_t *object, aos_string_t *upload_id, aos_table_t *headers,
                                        aos_table_t **resp_headers)
{
    aos_pool_t *pool = options->pool;
    aos_table_t *params = apr_table_make(pool, 1);
    /* A key with an empty value makes the query just "uploads", which marks this POST as the start
       of a multipart upload. */
    apr_table_add(params, "uploads", "");
    headers = headers_or_new(pool, headers);
    /* A Content-Type set by the caller wins. Otherwise it is guessed from the object name, and
       application/octet-stream is used when no guess comes back. */
    if (apr_table_get(headers, "Content-Type") == NULL) {
        const char *type = get_mime_type(aos_pstrdup(pool, object));
        apr_table_set(headers, "Content-Type", type ? type : "application/octet-stream");
    }
    aos_http_request_t *req;
    aos_http_response_t *resp;
    oss_init_request(options, HTTP_POST, &req, params, headers, &resp);
    oss_init_object_request(options, bucket, object, req);
    aos_status_t *s = oss_send_request(options, req, resp);
    copy_resp_headers(resp_headers, resp);
    /* Only a successful answer is parsed here, since oss_process_request has already read error
       bodies into `s`. A body without UploadId leaves `upload_id` as it was and still returns
       success. */
    if (aos_status_is_ok(s) && oss_upload_id_parse_from_body(pool, &resp->body, upload_id) != AOSE_OK)
        mark_parse_failure(s);
    return s;
}

/* The part's file window becomes the request body, streamed by the file reader. */
static int oss_write_request_body_from_upload_file(aos_pool_t *pool, const oss_upload_file_t *upload_file,
                                                   aos_http_request_t *req)
{
    aos_file_buf_t *fb = aos_create_file_buf(pool);
    const char *path = aos_pstrdup(pool, &upload_file->filename);
    const int rc = aos_open_file_for_range_read(pool, path, upload_file->file_pos, upload_file->file_last, fb);
    if (rc != AOSE_OK) {
        aos_error_log("Open read file fail, filename:%s\n", path);
        return rc;
    }
    fb->owner = 1;
    /* The length comes from the window the buffer was opened with, so the request body is exactly
       the bytes [file_pos, file_last). */
    req->body_len = fb->file_last - fb->file_pos;
    req->file_buf = fb;
    req->read_body = aos_read_http_body_file;
    return AOSE_OK;
}

aos_status_t *oss_upload_part_from_file(void *user, const int *cancel_flag, const oss_request_options_t *options,
                                        const aos_string_t *bucket, const aos_string_t *object,
                                        const aos_string_t *upload_id, int part_num, const oss_upload_file_t *upload_file,
                                        oss_progress_callback progress_callback, aos_table_t **resp_headers)
{
    aos_pool_t *pool = options->pool;
    aos_table_t *params = apr_table_make(pool, 2);
    apr_table_add(params, "uploadId", aos_pstrdup(pool, upload_id));
    apr_table_add(params, "partNumber", apr_psprintf(pool, "%d", part_num));
    aos_http_request_t *req;
    aos_http_response_t *resp;
    oss_init_request(options, HTTP_PUT, &req, params, NULL, &resp);
    oss_init_object_request(options, bucket, object, req);
    req->user = user;
    /* The caller's context, cancel flag and progress callback travel with the request into the
       transport. */
    req->cancel_flag = cancel_flag;
    req->progress_callback = progress_callback;
    const int rc = oss_write_request_body_from_upload_file(pool, upload_file, req);
    /* When the file cannot be opened, nothing is sent and a new status carries the open error. */
    if (rc != AOSE_OK)
        return aos_status_set(aos_status_create(pool), rc, AOS_OPEN_FILE_ERROR_CODE, NULL);
    aos_status_t *s = oss_send_request(options, req, resp);
    copy_resp_headers(resp_headers, resp);
    /* Runs after the send, and only ever turns a successful status into a CRC error. */
    oss_check_crc_consistent(options, req, resp, s);
    return s;
}

aos_status_t *oss_list_upload_part(const oss_request_options_t *options, const aos_string_t *bucket,
                                   const aos_string_t *object, const aos_string_t *upload_id,
                                   oss_list_upload_part_params_t *params, aos_table_t **resp_headers)
{
    aos_pool_t *pool = options->pool;
    aos_table_t *query = apr_table_make(pool, 3);
    apr_table_add(query, "uploadId", aos_pstrdup(pool, upload_id));
    /* Parsing appends to params->part_list and updates next_part_number_marker and truncated. A
       caller pages by copying the next marker into part_number_marker while truncated stays 1, and
       the pages add up in one list. */
    apr_table_add(query, "max-parts", apr_psprintf(pool, "%d", params->max_ret));
    apr_table_add(query, "part-number-marker", aos_pstrdup(pool, &params->part_number_marker));
    aos_http_request_t *req;
    aos_http_response_t *resp;
    oss_init_request(options, HTTP_GET, &req, query, NULL, &resp);
    oss_init_object_request(options, bucket, object, req);
    aos_status_t *s = oss_send_request(options, req, resp);
    copy_resp_headers(resp_headers, resp);
    if (aos_status_is_ok(s) && oss_list_parts_parse_from_body(pool, &resp->body, params) != AOSE_OK)
        mark_parse_failure(s);
    return s;
}

aos_status_t *oss_complete_multipart_upload(const oss_request_options_t *options, const aos_string_t *bucket,
                                            const aos_string_t *object, const aos_string_t *upload_id,
                                            const aos_list_t *part_list, aos_table_t *headers,
                                            aos_table_t **resp_headers)
{
    aos_pool_t *pool = options->pool;
    aos_table_t *params = apr_table_make(pool, 1);
    apr_table_add(params, "uploadId", aos_pstrdup(pool, upload_id));
    headers = headers_or_new(pool, headers);
    /* Always replaces any Content-Type the caller set. */
    apr_table_set(headers, "Content-Type", "application/x-www-form-urlencoded");
    aos_http_request_t *req;
    aos_http_response_t *resp;
    oss_init_request(options, HTTP_POST, &req, params, headers, &resp);
    oss_init_object_request(options, bucket, object, req);
    /* A negative result is an error code from building the XML, returned without sending anything. */
    const int64_t len = oss_build_complete_multipart_upload_body(pool, part_list, &req->body);
    if (len < 0)
        return aos_status_set(aos_status_create(pool), (int)len, AOS_CLIENT_ERROR_CODE, NULL);
    req->body_len = len;
    aos_status_t *s = oss_send_request(options, req, resp);
    copy_resp_headers(resp_headers, resp);
    /* 203 is still a 2xx: the object is assembled but the callback failed; its error body says why. */
    if (s->code == 203)
        aos_status_parse_from_body(pool, &resp->body, s->code, s);
    return s;
}
