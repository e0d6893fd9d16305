/* CRC-64 throughput: every implementation the CPU runs against a byte-at-a-time table, same data,
   same run; the fastest one is what the library uses. */
#include "ossclient/aos_crc64_variants.h"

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

static double best_seconds(aos_crc64_fn update, const unsigned char *data, uint64_t expected, int *mismatch)
{
    double best = 1e9;
    for (int round = 0; round < BENCH_ROUNDS; ++round) {
        const double t0 = seconds_now();
        const uint64_t crc = update(0, data, BENCH_BYTES);
        const double t = seconds_now() - t0;
        best = t < best ? t : best;
        *mismatch |= crc != expected;
    }
    return best;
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
    double bytewise = 1e9;
    uint64_t expected = 0;
    for (int round = 0; round < BENCH_ROUNDS; ++round) {
        const double t0 = seconds_now();
        expected = crc64_bytewise(data, BENCH_BYTES);
        const double t = seconds_now() - t0;
        bytewise = t < bytewise ? t : bytewise;
    }
    const double mb = BENCH_BYTES / 1e6;
    printf("crc64 over %.0f MB, best of %d rounds\n", mb, BENCH_ROUNDS);
    printf("byte-at-a-time: %.0f MB/s\n", mb / bytewise);
    aos_crc64_variant_t variants[AOS_CRC64_MAX_VARIANTS];
    const int count = aos_crc64_variants(variants);
    int mismatch = 0;
    double fastest = 0;
    for (int i = 0; i < count; ++i) {
        const double seconds = best_seconds(variants[i].update, data, expected, &mismatch);
        printf("%s: %.0f MB/s\n", variants[i].name, mb / seconds);
        printf("RATIO crc64-%s-vs-bytewise %.2f\n", variants[i].name, bytewise / seconds);
        fastest = bytewise / seconds;
    }
    printf("RATIO crc64-vs-bytewise %.2f\n", fastest);
    free(data);
    if (mismatch) {
        fprintf(stderr, "crc mismatch against the byte-at-a-time table\n");
        return 1;
    }
    return 0;
}
