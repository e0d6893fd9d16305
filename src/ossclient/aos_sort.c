/*
 * Stable insertion sort of string pointers in case-insensitive natural order, so "part2" comes
 * before "part10".
 */
#include "aos_util.h"

#include <apr_strings.h>

void aos_natural_sort(const char **items, int count)
{
    for (int i = 1; i < count; ++i) {
        const char *item = items[i];
        int j = i;
        for (; j > 0 && apr_strnatcasecmp(items[j - 1], item) > 0; --j)
            items[j] = items[j - 1];
        items[j] = item;
    }
}
