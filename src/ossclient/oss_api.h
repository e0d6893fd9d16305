/* The multipart upload operations. Everything is allocated in the options' pool; each returns the
 * operation's status and, when `resp_headers` is given, the answer's header table. */
#ifndef OSS_API_H
#define OSS_API_H

#include "aos_status.h"
#include "oss_define.h"

#ifdef __cplusplus
extern "C" {
#endif

/* POST ?uploads; "Content-Type" follows the object's extension unless `headers` sets it. */
aos_status_t *oss_init_multipart_upload(const oss_request_options_t *options, const aos_string_t *bucket,
                                        const aos_string_t *object, aos_string_t *upload_id, aos_table_t *headers,
                                        aos_table_t **resp_headers);

/* PUT ?uploadId=&partNumber= with the bytes [file_pos, file_last) of the file. `cancel_flag`
 * (read atomically; 1 aborts) and `progress_callback` (user, bytes sent, part length) may be NULL. */
aos_status_t *oss_upload_part_from_file(void *user, const int *cancel_flag, const oss_request_options_t *options,
                                        const aos_string_t *bucket, const aos_string_t *object,
                                        const aos_string_t *upload_id, int part_num, const oss_upload_file_t *upload_file,
                                        oss_progress_callback progress_callback, aos_table_t **resp_headers);

/* GET ?uploadId=&max-parts=&part-number-marker=; fills `params`. */
aos_status_t *oss_list_upload_part(const oss_request_options_t *options, const aos_string_t *bucket,
                                   const aos_string_t *object, const aos_string_t *upload_id,
                                   oss_list_upload_part_params_t *params, aos_table_t **resp_headers);

/* POST ?uploadId= with the CompleteMultipartUpload document of `part_list` (oss_complete_part_content_t).
 * An answer 203 (the object was assembled, its callback failed) counts as ok like every 2xx but carries
 * the error body's code ("CallbackFailed") and message in the status. */
aos_status_t *oss_complete_multipart_upload(const oss_request_options_t *options, const aos_string_t *bucket,
                                            const aos_string_t *object, const aos_string_t *upload_id,
                                            const aos_list_t *part_list, aos_table_t *headers,
                                            aos_table_t **resp_headers);

#ifdef __cplusplus
}
#endif

#endif
