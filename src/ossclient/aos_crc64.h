/* CRC-64/XZ (reflected ECMA-182), the checksum OSS returns in "x-oss-hash-crc64ecma". */
#ifndef AOS_CRC64_H
#define AOS_CRC64_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Continues `crc` (0 to start) over `len` bytes. Safe from any thread; tables are built once. */
uint64_t aos_crc64(uint64_t crc, const void *data, size_t len);

#ifdef __cplusplus
}
#endif

#endif
