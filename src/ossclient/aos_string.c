/*
 * Helpers for counted strings whose copies live in APR pools.
 */
#include "aos_define.h"

#include <string.h>

void aos_str_set(aos_string_t *str, const char *text)
{
    /* Keeps the caller's pointer without copying; NULL gives length 0. */
    str->data = (char *)text;
    str->len = text ? (int)strlen(text) : 0;
}

/* An empty string counts as null too. */
int aos_is_null_string(const aos_string_t *str) { return str == NULL || str->data == NULL || str->len == 0; }

char *aos_pstrdup(aos_pool_t *pool, const aos_string_t *str)
{
    if (str == NULL || str->data == NULL)
        return apr_pstrdup(pool, "");
    return apr_pstrndup(pool, str->data, (apr_size_t)str->len);
}
