/*
 * Writes the current UTC time in the HTTP date form "Day, DD Mon YYYY HH:MM:SS GMT", taking each
 * field from APR's broken-down time.
 */
#include "aos_log.h"
#include "aos_util.h"

#include <apr_time.h>
#include <stdio.h>

int aos_get_gmt_str_time(char datestr[AOS_MAX_GMT_TIME_LEN])
{
    /* Fixed English names keep the output independent of the process locale. */
    static const char *const days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char *const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    apr_time_exp_t t;
    const apr_status_t s = apr_time_exp_gmt(&t, apr_time_now());
    if (s != APR_SUCCESS) {
        char message[128];
        aos_error_log("apr_time_exp_gmt fialure, code:%d %s.", s, apr_strerror(s, message, sizeof message));
        return AOSE_INTERNAL_ERROR;
    }
    /* Keeps the indexes into days and months within their 7 and 12 entries. */
    if (t.tm_wday < 0 || t.tm_wday > 6 || t.tm_mon < 0 || t.tm_mon > 11) {
        aos_error_log("aos_convert_to_GMT failure, code:%d.", AOSE_INTERNAL_ERROR);
        return AOSE_INTERNAL_ERROR;
    }
    /* %.2d zero-pads to two digits, so day 5 prints as 05. The output is cut to
       AOS_MAX_GMT_TIME_LEN bytes including the NUL. */
    snprintf(datestr, AOS_MAX_GMT_TIME_LEN, "%s, %.2d %s %.4d %.2d:%.2d:%.2d GMT", days[t.tm_wday], t.tm_mday,
             months[t.tm_mon], t.tm_year + 1900, t.tm_hour, t.tm_min, t.tm_sec);
    return AOSE_OK;
}
