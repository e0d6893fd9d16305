/* CRC-64 throughput: the library's slicing-by-8 against a byte-at-a-time table, same data, same run. */
#include "ossclient/aos_crc64.h"

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

#define BENCH_BYTES (256u * 1024u * 1024u)
#define BENCH_ROUNDS 3

static uint64_t byte_table[256];

static void build_byte_table(void)
{
    for (unsigned n = 0; n < 256; ++n) {
        uint64_t crc = n;
        for (int bit = 0; bit < 8; ++bit)
            crc = crc & 1 ? crc >> 1 ^ 0xC96C5795D7870F42ULL : crc >> 1;
        byte_table[n] = crc;
    }
}

static uint64_t crc64_bytewise(const unsigned char *p, size_t len)
{
    uint64_t crc = ~0ULL;
    while (len--)
        crc = byte_table[(crc ^ *p++) & 0xff] ^ crc >> 8;
    return ~crc;
}

static double seconds_now(void)
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (double)ts.tv_sec + (double)ts.tv_nsec / 1e9;
}

int main(void)
{
    unsigned char *data = malloc(BENCH_BYTES);
    if (data == NULL)
        return 1;
    uint32_t x = 2463534242u;
    for (size_t i = 0; i < BENCH_BYTES; ++i) {
        x ^= x << 13, x ^= x >> 17, x ^= x << 5;
        data[i] = (unsigned char)x;
    }
    build_byte_table();
    double best_sliced = 1e9, best_bytewise = 1e9;
    uint64_t sliced = 0, bytewise = 0;
    for (int round = 0; round < BENCH_ROUNDS; ++round) {
        double t0 = seconds_now();
        sliced = aos_crc64(0, data, BENCH_BYTES);
        double t1 = seconds_now();
        bytewise = crc64_bytewise(data, BENCH_BYTES);
        double t2 = seconds_now();
        if (t1 - t0 < best_sliced)
            best_sliced = t1 - t0;
        if (t2 - t1 < best_bytewise)
            best_bytewise = t2 - t1;
    }
    free(data);
    if (sliced != bytewise) {
        fprintf(stderr, "crc mismatch: %016llx vs %016llx\n", (unsigned long long)sliced, (unsigned long long)bytewise);
        return 1;
    }
    const double mb = BENCH_BYTES / 1e6;
    printf("crc64 slicing-by-8: %.0f MB/s\n", mb / best_sliced);
    printf("crc64 byte-at-a-time: %.0f MB/s\n", mb / best_bytewise);
    printf("ratio: %.2f\n", best_bytewise / best_sliced);
    return 0;
}
