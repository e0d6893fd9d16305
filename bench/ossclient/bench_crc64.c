/* CRC-64 throughput: every implementation the CPU runs against a byte-at-a-time table, same data,
   same run; the fastest one is what the library uses. The data is a 512 KiB slice folded in again
   and again, carrying the value: the upload read callback folds each chunk right after reading it,
   while it is in the cache, so memory bandwidth is not what is measured. */
#include "ossclient/aos_crc64_variants.h"

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

#define SLICE_BYTES (512u * 1024u)
#define SLICES 512u
#define BENCH_BYTES ((double)SLICE_BYTES * SLICES)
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

static uint64_t crc64_bytewise(uint64_t crc, const void *data, size_t len)
{
    const unsigned char *p = data;
    crc = ~crc;
    while (len--)
        crc = byte_table[(crc ^ *p++) & 0xff] ^ crc >> 8;
    return ~crc;
}

static uint64_t fold_slices(aos_crc64_fn update, const unsigned char *slice)
{
    uint64_t crc = 0;
    for (unsigned i = 0; i < SLICES; ++i)
        crc = update(crc, slice, SLICE_BYTES);
    return crc;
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
        const uint64_t crc = fold_slices(update, data);
        const double t = seconds_now() - t0;
        best = t < best ? t : best;
        *mismatch |= crc != expected;
    }
    return best;
}

int main(void)
{
    unsigned char *data = malloc(SLICE_BYTES);
    if (data == NULL)
        return 1;
    uint32_t x = 2463534242u;
    for (size_t i = 0; i < SLICE_BYTES; ++i) {
        x ^= x << 13, x ^= x >> 17, x ^= x << 5;
        data[i] = (unsigned char)x;
    }
    build_byte_table();
    double bytewise = 1e9;
    uint64_t expected = 0;
    for (int round = 0; round < BENCH_ROUNDS; ++round) {
        const double t0 = seconds_now();
        expected = fold_slices(crc64_bytewise, data);
        const double t = seconds_now() - t0;
        bytewise = t < bytewise ? t : bytewise;
    }
    const double mb = BENCH_BYTES / 1e6;
    printf("crc64 over %.0f MB in slices of %u KiB, best of %d rounds\n", mb, SLICE_BYTES / 1024, BENCH_ROUNDS);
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
