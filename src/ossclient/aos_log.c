/*
 * Builds each log line in a fixed stack buffer: a timestamp, the thread id and the source
 * location, then the message. Values that follow credential-like names are masked before the
 * finished line goes to a replaceable writer, standard error by default. The writer and its
 * payload are plain globals read without locking on every call. _GNU_SOURCE makes strcasestr
 * available.
 */
#ifndef _GNU_SOURCE
#define _GNU_SOURCE
#endif
#include "aos_log.h"

#include <apr_portable.h>
#include <apr_time.h>
#include <ctype.h>
#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <strings.h>

#define AOS_LOG_LINE_MAX 4090

static void write_to_stderr(const char *line, int len, void *payload)
{
    (void)payload;
    fprintf(stderr, "%.*s", len, line);
}

static aos_log_writer_pt log_writer = write_to_stderr;
static void *log_payload = NULL;

void aos_log_set_writer(aos_log_writer_pt writer, void *payload)
{
    /* A NULL writer restores standard error and clears the payload. */
    log_writer = writer ? writer : write_to_stderr;
    log_payload = writer ? payload : NULL;
}

/* Names after which a value would be a credential; their values never reach a log line. */
static const char *const secret_markers[] = {"authorization", "x-oss-security-token", "security-token",
                                             "accesskeysecret", "access_key_secret"};

static int is_value_end(char c) { return c == '\0' || isspace((unsigned char)c) || c == '<' || c == '&' || c == '"'; }

static void mask_after(char *at)
{
    /* Skips the separators between name and value, then an "OSS " scheme word, and overwrites the
       value up to a blank, '<', '&', '"' or the end. For example, "Authorization: OSS ab:cd"
       becomes "Authorization: OSS *****". */
    while (*at == ':' || *at == '=' || *at == '>' || *at == ' ' || *at == '"')
        ++at;
    if (strncasecmp(at, "OSS ", 4) == 0)
        at += 4;
    for (; !is_value_end(*at); ++at)
        *at = '*';
}

static void mask_secrets(char *line)
{
    for (size_t m = 0; m < sizeof secret_markers / sizeof secret_markers[0]; ++m) {
        const size_t n = strlen(secret_markers[m]);
        /* Finds every occurrence of every marker, case-insensitively. x-oss-security-token matches
           two markers, so its value is simply masked twice. */
        for (char *at = line; (at = strcasestr(at, secret_markers[m])) != NULL; at += n)
            mask_after(at + n);
    }
}

static const char *base_name(const char *path)
{
    const char *slash = strrchr(path, '/');
    return slash ? slash + 1 : path;
}

void aos_log_format(int level, const char *file, int line, const char *function, const char *format, ...)
{
    (void)level;
    (void)function;
    /* Holds 4090 text bytes plus the forced line feed and the NUL. */
    char text[AOS_LOG_LINE_MAX + 2];
    apr_time_exp_t t;
    apr_time_exp_lt(&t, apr_time_now());
    int len = snprintf(text, AOS_LOG_LINE_MAX + 1, "[%04d-%02d-%02d %02d:%02d:%02d.%03d] %lld %s:%d ",
                       t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec, t.tm_usec / 1000,
                       (long long)(uintptr_t)apr_os_thread_current(), base_name(file), line);
    if (len < 0)
        return;
    if (len < AOS_LOG_LINE_MAX) {
        va_list args;
        va_start(args, format);
        const int more = vsnprintf(text + len, (size_t)(AOS_LOG_LINE_MAX + 1 - len), format, args);
        va_end(args);
        if (more > 0)
            len += more;
    }
    /* snprintf reports the untruncated length, so len can exceed what was written. Clamping to
       4090 keeps the line feed and NUL inside the 4092-byte buffer. A header that already reaches
       4090 skips the message entirely. */
    if (len > AOS_LOG_LINE_MAX)
        len = AOS_LOG_LINE_MAX;
    /* Any trailing line feeds from the caller collapse into exactly one. */
    while (len > 0 && text[len - 1] == '\n')
        --len;
    text[len++] = '\n';
    text[len] = '\0';
    mask_secrets(text);
    log_writer(text, len, log_payload);
}
