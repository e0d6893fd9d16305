/* Shared types and result codes of the object storage client. */
#ifndef AOS_DEFINE_H
#define AOS_DEFINE_H

#include <apr_pools.h>
#include <apr_strings.h>
#include <apr_tables.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The largest error answer kept; an error document is a few hundred bytes, a server sending more
 * is misbehaving and the request ends. */
#define AOS_MAX_ERROR_BODY_SIZE (16 * 1024 * 1024)

typedef apr_pool_t aos_pool_t;
typedef apr_table_t aos_table_t;

enum aos_error_code_e {
    AOSE_OK = 0,
    AOSE_OUT_MEMORY = -1000,
    AOSE_OVER_MEMORY = -999,
    AOSE_FAILED_CONNECT = -998,
    AOSE_INTERNAL_ERROR = -996,
    AOSE_INVALID_ARGUMENT = -994,
    AOSE_CONNECTION_FAILED = -992,
    AOSE_FAILED_INITIALIZE = -991,
    AOSE_NAME_LOOKUP_ERROR = -990,
    AOSE_FAILED_VERIFICATION = -989,
    AOSE_WRITE_BODY_ERROR = -988,
    AOSE_READ_BODY_ERROR = -987,
    AOSE_OPEN_FILE_ERROR = -985,
    AOSE_FILE_INFO_ERROR = -983,
    AOSE_FILE_READ_ERROR = -982,
    AOSE_XML_PARSE_ERROR = -980,
    AOSE_CRC_INCONSISTENT_ERROR = -978
};

/* A counted byte string; `data` need not be NUL-terminated. */
typedef struct {
    int len;
    char *data;
} aos_string_t;

#define aos_null_string {0, NULL}

void aos_str_set(aos_string_t *str, const char *text);
int aos_is_null_string(const aos_string_t *str);
/* A NUL-terminated copy of `str` in `pool`. */
char *aos_pstrdup(aos_pool_t *pool, const aos_string_t *str);

/* Circular doubly linked list with a sentinel head; items embed the node as their first member. */
typedef struct aos_list_s {
    struct aos_list_s *next;
    struct aos_list_s *prev;
} aos_list_t;

static inline void aos_list_init(aos_list_t *head)
{
    head->next = head;
    head->prev = head;
}

static inline void aos_list_add_tail(aos_list_t *node, aos_list_t *head)
{
    node->prev = head->prev;
    node->next = head;
    head->prev->next = node;
    head->prev = node;
}

static inline int aos_list_empty(const aos_list_t *head) { return head->next == head; }

#define aos_list_entry(node, type) ((type *)(void *)(node))
#define aos_list_for_each(pos, head) for ((pos) = (head)->next; (pos) != (head); (pos) = (pos)->next)

#ifdef __cplusplus
}
#endif

#endif
