/* OSS configuration, per-operation options and the multipart records. */
#ifndef OSS_DEFINE_H
#define OSS_DEFINE_H

#include "aos_define.h"
#include "aos_http_io.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The keys come from the service per upload and live only in the operation's pool. */
typedef struct {
    aos_string_t endpoint;
    aos_string_t access_key_id;
    aos_string_t access_key_secret;
    aos_string_t sts_token;
    int is_cname;
} oss_config_t;

typedef struct {
    oss_config_t *config;
    aos_http_controller_t *ctl;
    aos_pool_t *pool;
} oss_request_options_t;

/* One part: the bytes [file_pos, file_last) of `filename`. */
typedef struct {
    aos_string_t filename;
    int64_t file_pos;
    int64_t file_last;
} oss_upload_file_t;

typedef struct {
    aos_list_t node;
    aos_string_t part_number;
    aos_string_t size;
    aos_string_t etag;
    aos_string_t last_modified;
} oss_list_part_content_t;

typedef struct {
    aos_string_t part_number_marker;
    int max_ret;
    int truncated;
    aos_string_t next_part_number_marker;
    aos_list_t part_list;
} oss_list_upload_part_params_t;

typedef struct {
    aos_list_t node;
    aos_string_t part_number;
    aos_string_t etag;
} oss_complete_part_content_t;

oss_config_t *oss_config_create(aos_pool_t *pool);
/* Options {config, controller, pool} in `pool` (created when NULL). */
oss_request_options_t *oss_request_options_create(aos_pool_t *pool);
oss_list_upload_part_params_t *oss_create_list_upload_part_params(aos_pool_t *pool);
oss_list_part_content_t *oss_create_list_part_content(aos_pool_t *pool);
oss_complete_part_content_t *oss_create_complete_part_content(aos_pool_t *pool);
oss_upload_file_t *oss_create_upload_file(aos_pool_t *pool);

#ifdef __cplusplus
}
#endif

#endif
