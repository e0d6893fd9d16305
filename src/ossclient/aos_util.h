/* Encoding, time, number and name helpers of the object storage client. */
#ifndef AOS_UTIL_H
#define AOS_UTIL_H

#include "aos_define.h"

#ifdef __cplusplus
extern "C" {
#endif

#define AOS_MAX_QUERY_ARG_LEN 1024
#define AOS_MAX_URI_LEN 2048
#define AOS_MAX_GMT_TIME_LEN 128

/* Percent-encodes `src` into `dest`, which holds at least 3 x max + 1 bytes. Letters, digits and
 * "-_.~" stay, a space is "%20". Refuses (-994, `dest` terminated) once a source byte would leave no
 * room below `max`. */
int aos_url_encode(char *dest, const char *src, int max);

/* "?k=v&k2" from the table in order; a key alone when its value is empty. An empty table leaves
 * `out` untouched. */
int aos_query_params_to_string(aos_pool_t *pool, aos_table_t *query_params, aos_string_t *out);

/* The current time as an RFC 1123 date into a buffer of AOS_MAX_GMT_TIME_LEN bytes. */
int aos_get_gmt_str_time(char datestr[AOS_MAX_GMT_TIME_LEN]);

/* Standard Base64 with "=" padding into `out` (room for (len + 2) / 3 x 4 bytes, no NUL written);
 * returns the number of bytes written. */
int aos_base64_encode(const unsigned char *in, int len, char *out);

/* Decimal text to int64: leading blanks, optional sign, stops at the first non-digit; overflow
 * gives -1 with errno ERANGE. */
int64_t aos_atoi64(const char *text);

/* MIME type of the name's extension; NULL without a dot, "application/octet-stream" when unknown. */
const char *get_mime_type(const char *name);

/* Stable insertion sort in natural, case-insensitive order. */
void aos_natural_sort(const char **items, int count);

#ifdef __cplusplus
}
#endif

#endif
