/*
 * Pool constructors for the client's configuration, request options, part-listing parameters, part
 * records and upload file. Each object is zero-filled in the given pool, so it lives and dies with
 * that pool. The list nodes are initialised so the objects can be linked into aos lists straight
 * away.
 */
#include "oss_define.h"

#include "aos_log.h"

oss_config_t *oss_config_create(aos_pool_t *pool) { return apr_pcalloc(pool, sizeof(oss_config_t)); }

oss_request_options_t *oss_request_options_create(aos_pool_t *pool)
{
    /* With no pool given, the options create their own pool. Callers then reach it through
       options->pool. */
    if (pool == NULL && (pool = aos_pool_create(NULL)) == NULL) {
        aos_fatal_log("aos_pool_create failure.");
        return NULL;
    }
    oss_request_options_t *options = apr_pcalloc(pool, sizeof *options);
    options->pool = pool;
    return options;
}

oss_list_upload_part_params_t *oss_create_list_upload_part_params(aos_pool_t *pool)
{
    oss_list_upload_part_params_t *params = apr_pcalloc(pool, sizeof *params);
    aos_str_set(&params->part_number_marker, "");
    params->max_ret = 1000;
    /* Truncated starts at 1, so a listing loop that runs while the answer is truncated makes at
       least one request; the empty marker starts at the first part. */
    params->truncated = 1;
    aos_list_init(&params->part_list);
    return params;
}

oss_list_part_content_t *oss_create_list_part_content(aos_pool_t *pool)
{
    oss_list_part_content_t *content = apr_pcalloc(pool, sizeof *content);
    aos_list_init(&content->node);
    return content;
}

oss_complete_part_content_t *oss_create_complete_part_content(aos_pool_t *pool)
{
    oss_complete_part_content_t *content = apr_pcalloc(pool, sizeof *content);
    aos_list_init(&content->node);
    return content;
}

oss_upload_file_t *oss_create_upload_file(aos_pool_t *pool) { return apr_pcalloc(pool, sizeof(oss_upload_file_t)); }
