/* The CRC-64 implementations this CPU can run, so tests and benchmarks can hold them side by side. */
#ifndef AOS_CRC64_VARIANTS_H
#define AOS_CRC64_VARIANTS_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define AOS_CRC64_MAX_VARIANTS 3

/* Same contract as aos_crc64. */
typedef uint64_t (*aos_crc64_fn)(uint64_t crc, const void *data, size_t len);

typedef struct {
    const char *name;
    aos_crc64_fn update;
} aos_crc64_variant_t;

/* Fills `out` from the table version (always first) to the fastest one, which is what aos_crc64 runs.
   Returns how many were filled. */
int aos_crc64_variants(aos_crc64_variant_t out[AOS_CRC64_MAX_VARIANTS]);

#ifdef __cplusplus
}
#endif

#endif
