/* A receiving end for upload benchmarks that costs next to nothing: it answers the first phase
   ("check", "insert", "init", whose answer names this sink as the block host and as the object
   storage endpoint), the block endpoint ("mkblk", "mkfile") and the four multipart operations with
   the smallest answers the clients accept, reads every body into one fixed buffer per connection, checks its length and
   throws the bytes away. One thread per connection, blocking reads, HTTP/1.1 kept alive.

   bench_sink [port]   binds 127.0.0.1 (port 0 or none: any free port) and prints {"port":N}.
   GET /__sink/stats   answers "bytes R requests R connections R refused R cpu S" (S in seconds).
   SIGTERM or SIGINT   prints the same counters on stdout and ends. */
#define _GNU_SOURCE
#include <arpa/inet.h>
#include <errno.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <pthread.h>
#include <signal.h>
#include <stdatomic.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#define HEAD_LIMIT 16384
#define BODY_CHUNK (1024 * 1024)
#define MAX_UPLOADS 4096
#define MAX_PARTS 1000 /* the OSS worker plans at most 999 parts */
#define MAX_ANSWER (256 * 1024)
/* Object storage answers name their request; the OSS worker takes a completion without the id for an
   answer from something else on the way. */
#define OSS_REQUEST_ID "x-oss-request-id: sink\r\n"

static atomic_llong body_bytes, requests, connections, refused;
static atomic_int parts_of_upload[MAX_UPLOADS];
/* The length of every part, for the list: the OSS worker completes only parts of the planned lengths.
   32 MiB of zero pages, of which only the ones an upload touches become resident. */
static atomic_llong part_sizes[MAX_UPLOADS][MAX_PARTS + 1];
static atomic_int next_upload_id = 1;

typedef struct {
    char method[8];
    char target[2048];
    char host[256];
    long long content_length;
    int expect_continue;
    int close_after;
    int chunked;
} request_t;

typedef struct {
    int fd;
    char head[HEAD_LIMIT];
    size_t have; /* bytes in head[] not yet consumed */
    char *body;
    int counted; /* the stats reader's connections are not counted */
} connection_t;

static double cpu_seconds(void)
{
    struct rusage usage;
    getrusage(RUSAGE_SELF, &usage);
    return (double)(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           (double)(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

static int format_counters(char *out, size_t room)
{
    return snprintf(out, room, "bytes %lld requests %lld connections %lld refused %lld cpu %.3f", atomic_load(&body_bytes),
                    atomic_load(&requests), atomic_load(&connections), atomic_load(&refused), cpu_seconds());
}

static int send_all(int fd, const char *data, size_t len)
{
    while (len > 0) {
        const ssize_t n = send(fd, data, len, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return -1;
        data += n;
        len -= (size_t)n;
    }
    return 0;
}

static int answer(int fd, int status, const char *extra_headers, const char *body)
{
    char head[512];
    const size_t len = strlen(body);
    const int n = snprintf(head, sizeof head, "HTTP/1.1 %d %s\r\nContent-Length: %zu\r\n%s\r\n", status,
                           status == 200 ? "OK" : "Refused", len, extra_headers);
    return send_all(fd, head, (size_t)n) == 0 && send_all(fd, body, len) == 0 ? 0 : -1;
}

/* Reads until the header block ends; returns its length including the blank line, 0 at a clean end. */
static long read_head(connection_t *c)
{
    for (;;) {
        char *end = memmem(c->head, c->have, "\r\n\r\n", 4);
        if (end != NULL)
            return end + 4 - c->head;
        if (c->have == sizeof c->head)
            return -1;
        const ssize_t n = recv(c->fd, c->head + c->have, sizeof c->head - c->have, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return c->have == 0 && n == 0 ? 0 : -1;
        c->have += (size_t)n;
    }
}

static void parse_head(char *head, request_t *r)
{
    memset(r, 0, sizeof *r);
    r->content_length = -1;
    char *save = NULL;
    char *line = strtok_r(head, "\r\n", &save);
    if (line == NULL || sscanf(line, "%7s %2047s", r->method, r->target) != 2)
        return;
    while ((line = strtok_r(NULL, "\r\n", &save)) != NULL) {
        char *colon = strchr(line, ':');
        if (colon == NULL)
            continue;
        *colon = '\0';
        const char *value = colon + 1;
        while (*value == ' ' || *value == '\t')
            ++value;
        if (strcasecmp(line, "Content-Length") == 0)
            r->content_length = strtoll(value, NULL, 10);
        else if (strcasecmp(line, "Expect") == 0)
            r->expect_continue = strcasecmp(value, "100-continue") == 0;
        else if (strcasecmp(line, "Connection") == 0)
            r->close_after = strcasecmp(value, "close") == 0;
        else if (strcasecmp(line, "Transfer-Encoding") == 0)
            r->chunked = 1;
        else if (strcasecmp(line, "Host") == 0)
            snprintf(r->host, sizeof r->host, "%s", value);
    }
}

/* Reads and drops `len` body bytes, the ones already read with the head first. */
static int drain_body(connection_t *c, long long len)
{
    const size_t ready = c->have < (size_t)len ? c->have : (size_t)len;
    memmove(c->head, c->head + ready, c->have - ready);
    c->have -= ready;
    long long left = len - (long long)ready;
    while (left > 0) {
        const ssize_t n = recv(c->fd, c->body, left < BODY_CHUNK ? (size_t)left : BODY_CHUNK, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return -1;
        left -= n;
    }
    atomic_fetch_add(&body_bytes, len);
    return 0;
}

static const char *query_value(const char *target, const char *key)
{
    const char *q = strchr(target, '?');
    const size_t key_len = strlen(key);
    while (q != NULL) {
        ++q;
        if (strncmp(q, key, key_len) == 0 && (q[key_len] == '=' || q[key_len] == '&' || q[key_len] == '\0'))
            return q[key_len] == '=' ? q + key_len + 1 : q + key_len;
        q = strchr(q, '&');
    }
    return NULL;
}

static int upload_slot(const char *target)
{
    const char *id = query_value(target, "uploadId");
    const long n = id ? strtol(id, NULL, 10) : 0;
    return n > 0 && n < MAX_UPLOADS ? (int)n : 0;
}

static int list_parts(int fd, int slot)
{
    static const char part[] = "<Part><PartNumber>%d</PartNumber><LastModified>2026-12-12T00:00:00.000Z</LastModified>"
                               "<ETag>\"sink\"</ETag><Size>%lld</Size></Part>";
    char *xml = malloc(MAX_ANSWER);
    if (xml == NULL)
        return -1;
    int len = snprintf(xml, MAX_ANSWER, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<ListPartsResult><IsTruncated>false"
                                        "</IsTruncated><NextPartNumberMarker>0</NextPartNumberMarker>");
    const int count = atomic_load(&parts_of_upload[slot]);
    /* count <= MAX_PARTS: larger part numbers are refused */
    for (int number = 1; number <= count && len < MAX_ANSWER - 256; ++number)
        len += snprintf(xml + len, (size_t)(MAX_ANSWER - len), part, number,
                        atomic_load(&part_sizes[slot][number]));
    snprintf(xml + len, (size_t)(MAX_ANSWER - len), "</ListPartsResult>");
    const int rc = answer(fd, 200, OSS_REQUEST_ID, xml);
    free(xml);
    return rc;
}

static int refuse(int fd)
{
    atomic_fetch_add(&refused, 1);
    return answer(fd, 400, "", "refused");
}

/* The block endpoint and the first phase: the init answer names this sink as the block host and as
   the object storage endpoint, with credentials and a callback text of a realistic length. */
static int block_route(int fd, const request_t *r)
{
    char body[1536];
    long long announced = 0, index = 0;
    if (strncmp(r->target, "/init", 5) == 0) {
        snprintf(body, sizeof body, "{\"code\":200,\"data\":{\"remainSpace\":1e15,\"fileid\":\"sinkfile\",\"dateStr\":"
                 "\"20261212\",\"uploadToken\":\"sinktoken\",\"host\":\"http://%s\",\"endpoint\":\"http://%s\","
                 "\"accessId\":\"sinkid\",\"accessKey\":\"sinksecret\",\"token\":\"sinktoken\",\"callback\":"
                 "\"{\\\"callbackUrl\\\":\\\"http://%s/callback\\\",\\\"callbackBody\\\":"
                 "\\\"bucket=${bucket}&object=${object}&size=${size}\\\"}\"}}", r->host, r->host, r->host);
        return answer(fd, 200, "", body);
    }
    if (strcmp(r->target, "/check") == 0)
        return answer(fd, 200, "", "0");
    if (strcmp(r->target, "/insert") == 0)
        return answer(fd, 200, "", "{}");
    if (sscanf(r->target, "/mkblk/%lld/%lld", &announced, &index) == 2) {
        if (announced != r->content_length)
            return refuse(fd);
        snprintf(body, sizeof body, "{\"ctx\":\"ctx%lld\"}", index);
        return answer(fd, 200, "", body);
    }
    if (strncmp(r->target, "/mkfile/", 8) == 0)
        return r->content_length > 0 ? answer(fd, 200, "", "{\"hash\":\"sink\",\"response\":\"{\\\"data\\\":1}\"}")
                                     : refuse(fd);
    return refuse(fd);
}

static int oss_route(int fd, const request_t *r)
{
    char body[512];
    const int slot = upload_slot(r->target);
    if (strcmp(r->method, "POST") == 0 && query_value(r->target, "uploads") != NULL) {
        const int id = atomic_fetch_add(&next_upload_id, 1) % MAX_UPLOADS;
        atomic_store(&parts_of_upload[id], 0);
        snprintf(body, sizeof body, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<InitiateMultipartUploadResult>"
                 "<Bucket>b</Bucket><Key>k</Key><UploadId>%d</UploadId></InitiateMultipartUploadResult>", id);
        return answer(fd, 200, OSS_REQUEST_ID, body);
    }
    if (slot == 0)
        return refuse(fd);
    if (strcmp(r->method, "PUT") == 0) {
        const char *number = query_value(r->target, "partNumber");
        const int part = number ? atoi(number) : 0;
        if (part <= 0 || part > MAX_PARTS || r->content_length <= 0)
            return refuse(fd);
        atomic_store(&part_sizes[slot][part], r->content_length);
        int seen = atomic_load(&parts_of_upload[slot]);
        while (seen < part && !atomic_compare_exchange_weak(&parts_of_upload[slot], &seen, part))
            ;
        return answer(fd, 200, OSS_REQUEST_ID "ETag: \"sink\"\r\n", "");
    }
    if (strcmp(r->method, "GET") == 0)
        return list_parts(fd, slot);
    if (strcmp(r->method, "POST") == 0)
        return answer(fd, 200, OSS_REQUEST_ID, "{\"Status\":\"OK\"}");
    return refuse(fd);
}

static int serve_one(connection_t *c, int *close_after)
{
    const long head_len = read_head(c);
    if (head_len <= 0)
        return -1;
    char head[HEAD_LIMIT + 1];
    memcpy(head, c->head, (size_t)head_len);
    head[head_len] = '\0';
    memmove(c->head, c->head + head_len, c->have - (size_t)head_len);
    c->have -= (size_t)head_len;
    request_t r;
    parse_head(head, &r);
    *close_after = r.close_after;
    if (r.chunked || r.method[0] == '\0') {
        refuse(c->fd); /* no framing we can trust: answer and hang up */
        return -1;
    }
    if (r.expect_continue && send_all(c->fd, "HTTP/1.1 100 Continue\r\n\r\n", 25) != 0)
        return -1;
    if (r.content_length > 0 && drain_body(c, r.content_length) != 0)
        return -1;
    if (strcmp(r.target, "/__sink/stats") == 0) {
        char stats[256];
        format_counters(stats, sizeof stats);
        return answer(c->fd, 200, "", stats);
    }
    atomic_fetch_add(&requests, 1);
    if (!c->counted) {
        c->counted = 1;
        atomic_fetch_add(&connections, 1);
    }
    return query_value(r.target, "uploads") || query_value(r.target, "uploadId") ? oss_route(c->fd, &r)
                                                                                 : block_route(c->fd, &r);
}

static void *serve(void *arg)
{
    connection_t *c = arg;
    c->body = malloc(BODY_CHUNK);
    int close_after = 0;
    while (c->body != NULL && serve_one(c, &close_after) == 0 && !close_after)
        ;
    close(c->fd);
    free(c->body);
    free(c);
    return NULL;
}

static void *accept_connections(void *arg)
{
    const int listener = *(const int *)arg;
    const int on = 1;
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
    for (;;) {
        const int fd = accept(listener, NULL, NULL);
        if (fd < 0)
            continue;
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        connection_t *c = calloc(1, sizeof *c);
        pthread_t thread;
        if (c == NULL) {
            close(fd);
            continue;
        }
        c->fd = fd;
        if (pthread_create(&thread, &attributes, serve, c) != 0) {
            close(fd);
            free(c);
        }
    }
    return NULL;
}

int main(int argc, char **argv)
{
    const int listener = socket(AF_INET, SOCK_STREAM, 0);
    const int on = 1;
    setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    struct sockaddr_in address = {.sin_family = AF_INET, .sin_port = htons(argc > 1 ? (uint16_t)atoi(argv[1]) : 0)};
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (bind(listener, (struct sockaddr *)&address, sizeof address) != 0 || listen(listener, 64) != 0 ||
        getsockname(listener, (struct sockaddr *)&address, &size) != 0) {
        perror("bench_sink");
        return 1;
    }
    /* Every thread inherits the blocked signals; only the main thread takes them, with sigwait. */
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGTERM);
    sigaddset(&stop, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stop, NULL);
    printf("{\"port\":%d}\n", ntohs(address.sin_port));
    fflush(stdout);
    pthread_t acceptor;
    if (pthread_create(&acceptor, NULL, accept_connections, (void *)&listener) != 0)
        return 1;
    int signal_number = 0;
    sigwait(&stop, &signal_number);
    char line[256];
    format_counters(line, sizeof line);
    printf("%s\n", line);
    return 0;
}
