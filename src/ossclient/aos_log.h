/* The library's own log lines and the hook that receives them. */
#ifndef AOS_LOG_H
#define AOS_LOG_H

#ifdef __cplusplus
extern "C" {
#endif

typedef enum { AOS_LOG_FATAL = 2, AOS_LOG_ERROR = 3, AOS_LOG_WARN = 4 } aos_log_level_e;

/* Receives one finished line ending in a line feed; `len` excludes the terminating NUL. */
typedef void (*aos_log_writer_pt)(const char *line, int len, void *payload);

/* Routes the lines to `writer` (NULL: back to standard error). Set it before any thread logs. */
void aos_log_set_writer(aos_log_writer_pt writer, void *payload);

/* "[date time.ms] thread file:line", a blank (so a person can read where the message starts) and the
 * message, cut to 4090 bytes, one trailing line feed. Values that look like credentials are masked before the line leaves. */
void aos_log_format(int level, const char *file, int line, const char *function, const char *format, ...)
    __attribute__((format(printf, 5, 6)));

#define aos_fatal_log(...) aos_log_format(AOS_LOG_FATAL, __FILE__, __LINE__, __func__, __VA_ARGS__)
#define aos_error_log(...) aos_log_format(AOS_LOG_ERROR, __FILE__, __LINE__, __func__, __VA_ARGS__)
#define aos_warn_log(...) aos_log_format(AOS_LOG_WARN, __FILE__, __LINE__, __func__, __VA_ARGS__)

#ifdef __cplusplus
}
#endif

#endif
