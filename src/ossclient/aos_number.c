/*
 * Parses a signed decimal int64 after leading whitespace and stops at the first non-digit. On
 * overflow it returns -1 with errno set to ERANGE.
 */
#include "aos_util.h"

#include <ctype.h>
#include <errno.h>

int64_t aos_atoi64(const char *text)
{
    while (isspace((unsigned char)*text))
        ++text;
    const int negative = *text == '-';
    if (*text == '-' || *text == '+')
        ++text;
    /* Accumulate as a negative number so INT64_MIN fits. */
    int64_t value = 0;
    for (; isdigit((unsigned char)*text); ++text) {
        const int digit = *text - '0';
        /* Tests value*10-digit >= INT64_MIN without computing it, since C division truncates
           toward zero. For example, "9223372036854775808" reaches INT64_MIN and is rejected below;
           with a leading '-' it returns INT64_MIN. */
        if (value < (INT64_MIN + digit) / 10) {
            errno = ERANGE;
            return -1;
        }
        value = value * 10 - digit;
    }
    if (!negative) {
        if (value == INT64_MIN) {
            errno = ERANGE;
            return -1;
        }
        return -value;
    }
    return value;
}
