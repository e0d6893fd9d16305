/* A userland model of a slow, distant link for upload benchmarks on loopback:
   bench_delay_proxy TARGET_PORT DELAY_MS MBIT [PORT]
   forwards every connection it accepts on 127.0.0.1 to TARGET_PORT and delivers each byte DELAY_MS
   after it may leave, in both directions. Towards the target the link carries at most MBIT megabits
   per second, a new connection's first bytes wait one round trip (the handshake), and a
   connection's sending window starts at ten segments and doubles every round trip (slow start)
   until the bandwidth is the limit. Prints {"port":N}; ends on SIGTERM. */
#define _GNU_SOURCE
#include <arpa/inet.h>
#include <errno.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <pthread.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#define CHUNK 16384
#define QUEUE_CAP (8 * 1024 * 1024)
#define INITIAL_WINDOW (10 * 1448)

static int target_port;
static double one_way;         /* seconds */
static double bytes_per_second; /* towards the target */

typedef struct chunk {
    struct chunk *next;
    double deliver_at;
    size_t len; /* 0: the sender has finished */
    char data[CHUNK];
} chunk_t;

/* One direction of one connection: a reader stamps chunks, a writer delivers them on time. */
typedef struct {
    int from, to;
    int shaped; /* bandwidth, handshake and slow start apply */
    pthread_mutex_t lock;
    pthread_cond_t changed;
    chunk_t *head, *tail;
    size_t queued;
    double link_free;   /* when the link has sent everything stamped so far */
    double window_open; /* the first data may leave then (shaped direction: after the handshake) */
    double round_start; /* slow start rounds count from the first departure */
    long long sent;     /* bytes stamped so far */
} direction_t;

static double now(void)
{
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (double)t.tv_sec + (double)t.tv_nsec / 1e9;
}

static void sleep_until(double when)
{
    struct timespec t;
    t.tv_sec = (time_t)when;
    t.tv_nsec = (long)((when - (double)t.tv_sec) * 1e9);
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &t, NULL) == EINTR)
        ;
}

/* The earliest a byte at `offset` may leave under slow start: round k may carry IW·2^k bytes. */
static double slow_start_gate(const direction_t *d, long long offset)
{
    const double bdp = bytes_per_second * 2 * one_way;
    long long carried = 0;
    double window = INITIAL_WINDOW;
    int round = 0;
    while (carried + (long long)window <= offset && window < bdp) {
        carried += (long long)window;
        window *= 2;
        ++round;
    }
    /* From the round whose window covers the bandwidth-delay product on, the link rate is the limit. */
    return d->round_start + round * 2 * one_way;
}

static double stamp(direction_t *d, size_t len, double arrived)
{
    if (!d->shaped)
        return arrived + one_way;
    double leave = arrived > d->window_open ? arrived : d->window_open;
    if (d->sent == 0)
        d->round_start = leave;
    const double gate = slow_start_gate(d, d->sent);
    leave = leave > gate ? leave : gate;
    leave = leave > d->link_free ? leave : d->link_free;
    d->link_free = leave + (double)len / bytes_per_second;
    d->sent += (long long)len;
    return d->link_free + one_way;
}

static void push(direction_t *d, chunk_t *c)
{
    pthread_mutex_lock(&d->lock);
    while (d->queued > QUEUE_CAP)
        pthread_cond_wait(&d->changed, &d->lock);
    c->next = NULL;
    if (d->tail)
        d->tail->next = c;
    else
        d->head = c;
    d->tail = c;
    d->queued += c->len;
    pthread_cond_broadcast(&d->changed);
    pthread_mutex_unlock(&d->lock);
}

static chunk_t *pop(direction_t *d)
{
    pthread_mutex_lock(&d->lock);
    while (d->head == NULL)
        pthread_cond_wait(&d->changed, &d->lock);
    chunk_t *c = d->head;
    d->head = c->next;
    if (d->head == NULL)
        d->tail = NULL;
    d->queued -= c->len;
    pthread_cond_broadcast(&d->changed);
    pthread_mutex_unlock(&d->lock);
    return c;
}

static void *read_side(void *arg)
{
    direction_t *d = arg;
    for (;;) {
        chunk_t *c = malloc(sizeof *c);
        if (c == NULL)
            return NULL;
        ssize_t n;
        do
            n = recv(d->from, c->data, CHUNK, 0);
        while (n < 0 && errno == EINTR);
        c->len = n > 0 ? (size_t)n : 0;
        c->deliver_at = stamp(d, c->len, now());
        push(d, c);
        if (n <= 0)
            return NULL;
    }
}

static void *write_side(void *arg)
{
    direction_t *d = arg;
    for (;;) {
        chunk_t *c = pop(d);
        sleep_until(c->deliver_at);
        const size_t len = c->len;
        size_t done = 0;
        while (done < len) {
            const ssize_t n = send(d->to, c->data + done, len - done, MSG_NOSIGNAL);
            if (n <= 0 && errno != EINTR)
                break;
            done += n > 0 ? (size_t)n : 0;
        }
        free(c);
        if (len == 0 || done < len) {
            shutdown(d->to, SHUT_WR);
            shutdown(d->from, SHUT_RD);
            return NULL;
        }
    }
}

static int connect_target(void)
{
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    struct sockaddr_in address = {.sin_family = AF_INET, .sin_port = htons((uint16_t)target_port)};
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const int on = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    if (connect(fd, (struct sockaddr *)&address, sizeof address) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

static void init_direction(direction_t *d, int from, int to, int shaped, double opened)
{
    memset(d, 0, sizeof *d);
    d->from = from;
    d->to = to;
    d->shaped = shaped;
    d->window_open = opened;
    pthread_mutex_init(&d->lock, NULL);
    pthread_cond_init(&d->changed, NULL);
}

static void drain(direction_t *d)
{
    while (d->head) {
        chunk_t *next = d->head->next;
        free(d->head);
        d->head = next;
    }
    pthread_mutex_destroy(&d->lock);
    pthread_cond_destroy(&d->changed);
}

static void *relay(void *arg)
{
    const int client = (int)(intptr_t)arg;
    const int server = connect_target();
    if (server < 0) {
        close(client);
        return NULL;
    }
    direction_t up, down;
    /* The client's first bytes could leave only after SYN and SYN-ACK: one round trip. */
    init_direction(&up, client, server, 1, now() + 2 * one_way);
    init_direction(&down, server, client, 0, 0);
    pthread_t threads[4];
    pthread_create(&threads[0], NULL, read_side, &up);
    pthread_create(&threads[1], NULL, write_side, &up);
    pthread_create(&threads[2], NULL, read_side, &down);
    pthread_create(&threads[3], NULL, write_side, &down);
    for (int i = 0; i < 4; ++i)
        pthread_join(threads[i], NULL);
    drain(&up);
    drain(&down);
    close(client);
    close(server);
    return NULL;
}

int main(int argc, char **argv)
{
    if (argc < 4) {
        fprintf(stderr, "usage: bench_delay_proxy TARGET_PORT DELAY_MS MBIT [PORT]\n");
        return 2;
    }
    target_port = atoi(argv[1]);
    one_way = atof(argv[2]) / 1000.0;
    bytes_per_second = atof(argv[3]) * 1e6 / 8;
    const int listener = socket(AF_INET, SOCK_STREAM, 0);
    const int on = 1;
    setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    struct sockaddr_in address = {.sin_family = AF_INET, .sin_port = htons(argc > 4 ? (uint16_t)atoi(argv[4]) : 0)};
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (bind(listener, (struct sockaddr *)&address, sizeof address) != 0 || listen(listener, 64) != 0 ||
        getsockname(listener, (struct sockaddr *)&address, &size) != 0) {
        perror("bench_delay_proxy");
        return 1;
    }
    printf("{\"port\":%d}\n", ntohs(address.sin_port));
    fflush(stdout);
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
    for (;;) {
        const int fd = accept(listener, NULL, NULL);
        if (fd < 0)
            continue;
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        pthread_t thread;
        if (pthread_create(&thread, &attributes, relay, (void *)(intptr_t)fd) != 0)
            close(fd);
    }
}
