/* Pool buffers, bodies as lists of them, and file read windows. */
#ifndef AOS_BUF_H
#define AOS_BUF_H

#include "aos_define.h"

#include <apr_file_io.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Readable bytes are [pos, last), free room [last, end). */
typedef struct {
    aos_list_t node;
    uint8_t *pos;
    uint8_t *last;
    uint8_t *start;
    uint8_t *end;
} aos_buf_t;

/* An open file whose bytes [file_pos, file_last) are to be sent; closed at clean-up when `owner` is set. */
typedef struct {
    int64_t file_pos;
    int64_t file_last;
    apr_file_t *file;
    unsigned owner : 1;
} aos_file_buf_t;

aos_buf_t *aos_create_buf(aos_pool_t *pool, int size);
/* Appends in place while more than len + 128 bytes of room are left, else moves to a block of
 * 2 x (used + len) bytes taken from the pool. */
void aos_buf_append_string(aos_pool_t *pool, aos_buf_t *buf, const char *text, int len);
static inline int aos_buf_size(const aos_buf_t *buf) { return (int)(buf->last - buf->pos); }

int64_t aos_buf_list_len(const aos_list_t *list);
/* The bytes of every buffer of `list` joined into one NUL-terminated block of the pool. */
char *aos_buf_list_content(aos_pool_t *pool, const aos_list_t *list);

aos_file_buf_t *aos_create_file_buf(aos_pool_t *pool);
int aos_open_file_for_read(aos_pool_t *pool, const char *path, aos_file_buf_t *fb);
/* Opens `path` with the window [start, end), both clamped to the file size. */
int aos_open_file_for_range_read(aos_pool_t *pool, const char *path, int64_t start, int64_t end,
                                 aos_file_buf_t *fb);

#ifdef __cplusplus
}
#endif

#endif
