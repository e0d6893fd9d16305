#include "aos_crc64.h"

#include <pthread.h>

#define AOS_CRC64_POLY 0xC96C5795D7870F42ULL

static uint64_t crc_tables[8][256];
static pthread_once_t crc_tables_once = PTHREAD_ONCE_INIT;

static void build_crc_tables(void)
{
    for (unsigned n = 0; n < 256; ++n) {
        uint64_t crc = n;
        for (int bit = 0; bit < 8; ++bit)
            crc = crc & 1 ? crc >> 1 ^ AOS_CRC64_POLY : crc >> 1;
        crc_tables[0][n] = crc;
    }
    for (unsigned n = 0; n < 256; ++n) {
        for (int k = 1; k < 8; ++k)
            crc_tables[k][n] = crc_tables[k - 1][n] >> 8 ^ crc_tables[0][crc_tables[k - 1][n] & 0xff];
    }
}

static uint64_t load_le64(const unsigned char *p)
{
    return (uint64_t)p[0] | (uint64_t)p[1] << 8 | (uint64_t)p[2] << 16 | (uint64_t)p[3] << 24 |
           (uint64_t)p[4] << 32 | (uint64_t)p[5] << 40 | (uint64_t)p[6] << 48 | (uint64_t)p[7] << 56;
}

uint64_t aos_crc64(uint64_t crc, const void *data, size_t len)
{
    pthread_once(&crc_tables_once, build_crc_tables);
    const unsigned char *p = data;
    crc = ~crc;
    for (; len >= 8; len -= 8, p += 8) {
        crc ^= load_le64(p);
        crc = crc_tables[7][crc & 0xff] ^ crc_tables[6][crc >> 8 & 0xff] ^ crc_tables[5][crc >> 16 & 0xff] ^
              crc_tables[4][crc >> 24 & 0xff] ^ crc_tables[3][crc >> 32 & 0xff] ^ crc_tables[2][crc >> 40 & 0xff] ^
              crc_tables[1][crc >> 48 & 0xff] ^ crc_tables[0][crc >> 56];
    }
    for (; len > 0; --len, ++p)
        crc = crc_tables[0][(crc ^ *p) & 0xff] ^ crc >> 8;
    return ~crc;
}
