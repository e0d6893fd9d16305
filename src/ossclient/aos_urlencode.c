/*
 * Builds the percent-encoded URI path and the "?key=value&key" query string that the transport
 * appends to the host. aos_url_encode handles single strings with a source-length limit.
 * query_piece encodes one key and optional value into a fixed stack buffer, and
 * aos_query_params_to_string joins the pieces in table order into a pool buffer. Any piece that
 * does not fit stops the whole string with AOSE_INVALID_ARGUMENT.
 */
#include "aos_buf.h"
#include "aos_log.h"
#include "aos_util.h"

#include <ctype.h>
#include <stdio.h>
#include <string.h>

int aos_url_encode(char *dest, const char *src, int max)
{
    static const char hex[] = "0123456789ABCDEF";
    int consumed = 0;
    for (; *src != '\0'; ++src) {
        /* At most max - 1 source bytes are taken. Example: max 4 and "abcd" encodes "abc", then
           fails at "d" because 3 + 1 >= 4. */
        if (consumed + 1 >= max) {
            *dest = '\0';
            return AOSE_INVALID_ARGUMENT;
        }
        ++consumed;
        const unsigned char c = (unsigned char)*src;
        if (isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
            *dest++ = (char)c;
        } else if (c == ' ') {
            memcpy(dest, "%20", 3);
            dest += 3;
        } else {
            *dest++ = '%';
            *dest++ = hex[c >> 4];
            *dest++ = hex[c & 15];
        }
    }
    *dest = '\0';
    return AOSE_OK;
}

/* One "?key=value" or "&key" piece into `piece` (AOS_MAX_QUERY_ARG_LEN bytes); -994 when too big. */
static int query_piece(char *piece, int first, const char *key, const char *value)
{
    /* Both buffers sit on the stack at 3 KiB each, sized for the worst case in which every one of
       up to 1023 source bytes expands to three. */
    char ekey[AOS_MAX_QUERY_ARG_LEN * 3 + 1];
    char evalue[AOS_MAX_QUERY_ARG_LEN * 3 + 1];
    if (aos_url_encode(ekey, key, AOS_MAX_QUERY_ARG_LEN) != AOSE_OK) {
        aos_error_log("query params args too big, key:%.64s.", key);
        return AOSE_INVALID_ARGUMENT;
    }
    const char sep = first ? '?' : '&';
    int len;
    if (value == NULL || *value == '\0') {
        len = snprintf(piece, AOS_MAX_QUERY_ARG_LEN, "%c%s", sep, ekey);
    } else {
        if (aos_url_encode(evalue, value, AOS_MAX_QUERY_ARG_LEN) != AOSE_OK) {
            aos_error_log("query params args too big, value:(for key %.64s).", key);
            return AOSE_INVALID_ARGUMENT;
        }
        len = snprintf(piece, AOS_MAX_QUERY_ARG_LEN, "%c%s=%s", sep, ekey, evalue);
    }
    /* snprintf returns the untruncated length, so a value at or above the buffer size means the
       piece was cut. */
    if (len >= AOS_MAX_QUERY_ARG_LEN) {
        aos_error_log("query params args too big, %.64s.", ekey);
        return AOSE_INVALID_ARGUMENT;
    }
    return len;
}

int aos_query_params_to_string(aos_pool_t *pool, aos_table_t *query_params, aos_string_t *out)
{
    const apr_array_header_t *entries = apr_table_elts(query_params);
    if (entries->nelts == 0)
        return AOSE_OK;
    const apr_table_entry_t *entry = (const apr_table_entry_t *)entries->elts;
    aos_buf_t *buf = aos_create_buf(pool, 256);
    char piece[AOS_MAX_QUERY_ARG_LEN];
    for (int i = 0; i < entries->nelts; ++i) {
        /* Only the first entry gets "?"; a negative length from query_piece is passed on as the
           error code. */
        const int len = query_piece(piece, i == 0, entry[i].key, entry[i].val);
        if (len < 0)
            return len;
        aos_buf_append_string(pool, buf, piece, len);
    }
    /* The result points into pool memory of the buffer, so it lives as long as the pool. */
    out->data = (char *)buf->pos;
    out->len = aos_buf_size(buf);
    return AOSE_OK;
}
