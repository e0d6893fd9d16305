#include "aos_buf.h"

#include "aos_log.h"

#include <string.h>

aos_buf_t *aos_create_buf(aos_pool_t *pool, int size)
{
    /* One allocation holds the header and then `size` data bytes. */
    aos_buf_t *buf = apr_palloc(pool, sizeof(aos_buf_t) + (size_t)size);
    buf->start = (uint8_t *)(buf + 1);
    buf->pos = buf->start;
    buf->last = buf->start;
    buf->end = buf->start + size;
    aos_list_init(&buf->node);
    return buf;
}

void aos_buf_append_string(aos_pool_t *pool, aos_buf_t *buf, const char *text, int len)
{
    /* A zero or negative length leaves the buffer unchanged. */
    if (len <= 0)
        return;
    /* Room must exceed `len` + 128 strictly: with 200 bytes free, a 72-byte append still moves the
       buffer. */
    if (buf->end - buf->last > len + 128) {
        memcpy(buf->last, text, (size_t)len);
        buf->last += len;
        return;
    }
    const int used = aos_buf_size(buf);
    /* With 100 bytes used and 50 appended, a block of 300 bytes is taken. The old block stays in
       the pool, and any bytes before `pos` are dropped. */
    const int size = 2 * (used + len);
    uint8_t *block = apr_palloc(pool, (size_t)size);
    memcpy(block, buf->pos, (size_t)used);
    memcpy(block + used, text, (size_t)len);
    buf->start = block;
    buf->pos = block;
    buf->last = block + used + len;
    buf->end = block + size;
}

int64_t aos_buf_list_len(const aos_list_t *list)
{
    int64_t total = 0;
    const aos_list_t *node;
    aos_list_for_each(node, list) total += aos_buf_size(aos_list_entry(node, const aos_buf_t));
    return total;
}

char *aos_buf_list_content(aos_pool_t *pool, const aos_list_t *list)
{
    const int64_t total = aos_buf_list_len(list);
    /* One extra byte holds the terminating NUL, so an empty list gives "". */
    char *text = apr_palloc(pool, (apr_size_t)total + 1);
    int64_t at = 0;
    const aos_list_t *node;
    aos_list_for_each(node, list)
    {
        const aos_buf_t *buf = aos_list_entry(node, const aos_buf_t);
        memcpy(text + at, buf->pos, (size_t)aos_buf_size(buf));
        at += aos_buf_size(buf);
    }
    text[total] = '\0';
    return text;
}

/* Zeroed memory leaves `owner` clear and `file` null. */
aos_file_buf_t *aos_create_file_buf(aos_pool_t *pool) { return apr_pcalloc(pool, sizeof(aos_file_buf_t)); }

int aos_open_file_for_read(aos_pool_t *pool, const char *path, aos_file_buf_t *fb)
{
    char message[256];
    apr_status_t s = apr_file_open(&fb->file, path, APR_READ | APR_BINARY, APR_UREAD | APR_GREAD, pool);
    if (s != APR_SUCCESS) {
        aos_error_log("apr_file_open failure, code:%d %s.", s, apr_strerror(s, message, sizeof message));
        return AOSE_OPEN_FILE_ERROR;
    }
    apr_finfo_t finfo;
    s = apr_file_info_get(&finfo, APR_FINFO_SIZE, fb->file);
    if (s != APR_SUCCESS) {
        apr_file_close(fb->file);
        fb->file = NULL;
        aos_error_log("apr_file_open failure, code:%d %s.", s, apr_strerror(s, message, sizeof message));
        return AOSE_FILE_INFO_ERROR;
    }
    fb->file_pos = 0;
    /* Until a window is set, the whole file is to be sent. */
    fb->file_last = finfo.size;
    return AOSE_OK;
}

int aos_open_file_for_range_read(aos_pool_t *pool, const char *path, int64_t start, int64_t end,
                                 aos_file_buf_t *fb)
{
    const int rc = aos_open_file_for_read(pool, path, fb);
    if (rc != AOSE_OK)
        return rc;
    const int64_t size = fb->file_last;
    /* A start past the end collapses the window: with size 100, start 150 and end 200, both become
       100 and nothing is sent. */
    if (start > size) {
        aos_warn_log("read range beyond file size, read start:%" APR_INT64_T_FMT ", file size:%" APR_INT64_T_FMT "\n",
                     start, size);
        start = size;
    }
    if (end > size)
        end = size;
    /* An end before the start gives an empty window rather than a negative one. */
    if (end < start)
        end = start;
    fb->file_pos = start;
    fb->file_last = end;
    apr_off_t offset = (apr_off_t)start;
    apr_file_seek(fb->file, APR_SET, &offset);
    return AOSE_OK;
}
