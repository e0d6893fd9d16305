#include "aos_crc64.h"
#include "aos_crc64_variants.h"

#include <pthread.h>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define AOS_CRC64_X86 1
#include <immintrin.h>
#endif

#define AOS_CRC64_POLY 0xC96C5795D7870F42ULL

/* The register is kept in reflected order: bit 63 is the coefficient of x^0, bit 0 that of x^63, and
   the first message byte lands in the low byte. Every *_update function works on the raw register
   (no initial or final inversion); the public forms add the inversions of CRC-64/XZ. */

static uint64_t crc_tables[8][256];
static aos_crc64_variant_t variants[AOS_CRC64_MAX_VARIANTS];
static int variant_count;
static pthread_once_t crc_once = PTHREAD_ONCE_INIT;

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

static uint64_t sliced_update(uint64_t crc, const unsigned char *p, size_t len)
{
    for (; len >= 8; len -= 8, p += 8) {
        crc ^= load_le64(p);
        crc = crc_tables[7][crc & 0xff] ^ crc_tables[6][crc >> 8 & 0xff] ^ crc_tables[5][crc >> 16 & 0xff] ^
              crc_tables[4][crc >> 24 & 0xff] ^ crc_tables[3][crc >> 32 & 0xff] ^ crc_tables[2][crc >> 40 & 0xff] ^
              crc_tables[1][crc >> 48 & 0xff] ^ crc_tables[0][crc >> 56];
    }
    for (; len > 0; --len, ++p)
        crc = crc_tables[0][(crc ^ *p) & 0xff] ^ crc >> 8;
    return crc;
}

static uint64_t crc64_sliced(uint64_t crc, const void *data, size_t len)
{
    return ~sliced_update(~crc, data, len);
}

#ifdef AOS_CRC64_X86

/* Folding: a 128-bit lane X = Xlo·x^64 + Xhi that is followed by D more message bits is congruent to
   Xlo·x^(64+D) + Xhi·x^D modulo P, a 128-bit value that is added to the lane D bits further on.
   A carry-less product of two reflected 64-bit values comes out one bit short (times x), so the
   multipliers are x^(D+63) and x^(D-1) mod P. fold_by[k] folds over D = 128·k bits. */
#define AOS_CRC64_FOLDS 17

typedef struct {
    uint64_t lo, hi;
} fold_t;

static fold_t fold_by[AOS_CRC64_FOLDS];

/* x^n mod P in the register's bit order. */
static uint64_t xpow_mod(unsigned n)
{
    uint64_t r = 1ULL << 63;
    while (n-- > 0)
        r = r & 1 ? r >> 1 ^ AOS_CRC64_POLY : r >> 1;
    return r;
}

static void compute_folds(void)
{
    for (unsigned k = 1; k < AOS_CRC64_FOLDS; ++k) {
        fold_by[k].lo = xpow_mod(128 * k + 63);
        fold_by[k].hi = xpow_mod(128 * k - 1);
    }
}

__attribute__((target("pclmul"))) static inline __m128i fold_constant(unsigned k)
{
    return _mm_set_epi64x((long long)fold_by[k].hi, (long long)fold_by[k].lo);
}

__attribute__((target("pclmul"))) static inline __m128i fold16(__m128i x, __m128i k)
{
    return _mm_xor_si128(_mm_clmulepi64_si128(x, k, 0x00), _mm_clmulepi64_si128(x, k, 0x11));
}

__attribute__((target("pclmul"))) static inline __m128i load16(const unsigned char *p)
{
    return _mm_loadu_si128((const __m128i *)(const void *)p);
}

/* The lane is the last 16 message bytes so far; the table reduces it to 64 bits and takes the tail. */
__attribute__((target("pclmul"))) static uint64_t clmul_finish(__m128i x, const unsigned char *p, size_t len)
{
    const __m128i k1 = fold_constant(1);
    for (; len >= 16; len -= 16, p += 16)
        x = _mm_xor_si128(fold16(x, k1), load16(p));
    unsigned char lane[16];
    _mm_storeu_si128((__m128i *)(void *)lane, x);
    return sliced_update(sliced_update(0, lane, 16), p, len);
}

/* Four independent lanes hide the multiplier's latency; needs len >= 64. */
__attribute__((target("pclmul"))) static uint64_t clmul_update(uint64_t crc, const unsigned char *p, size_t len)
{
    __m128i x0 = _mm_xor_si128(load16(p), _mm_cvtsi64_si128((long long)crc));
    __m128i x1 = load16(p + 16), x2 = load16(p + 32), x3 = load16(p + 48);
    const __m128i k4 = fold_constant(4);
    for (p += 64, len -= 64; len >= 64; len -= 64, p += 64) {
        x0 = _mm_xor_si128(fold16(x0, k4), load16(p));
        x1 = _mm_xor_si128(fold16(x1, k4), load16(p + 16));
        x2 = _mm_xor_si128(fold16(x2, k4), load16(p + 32));
        x3 = _mm_xor_si128(fold16(x3, k4), load16(p + 48));
    }
    const __m128i x = _mm_xor_si128(_mm_xor_si128(fold16(x0, fold_constant(3)), fold16(x1, fold_constant(2))),
                                    _mm_xor_si128(fold16(x2, fold_constant(1)), x3));
    return clmul_finish(x, p, len);
}

static uint64_t crc64_clmul(uint64_t crc, const void *data, size_t len)
{
    return len < 64 ? crc64_sliced(crc, data, len) : ~clmul_update(~crc, data, len);
}

#define AOS_AVX512_TARGET __attribute__((target("avx512f,vpclmulqdq,pclmul")))

AOS_AVX512_TARGET static inline __m512i fold64(__m512i z, __m512i k, __m512i next)
{
    /* 0x96: the exclusive or of all three operands. */
    return _mm512_ternarylogic_epi64(_mm512_clmulepi64_epi128(z, k, 0x00), _mm512_clmulepi64_epi128(z, k, 0x11),
                                     next, 0x96);
}

AOS_AVX512_TARGET static inline __m512i load64(const unsigned char *p)
{
    return _mm512_loadu_si512((const void *)p);
}

AOS_AVX512_TARGET static inline __m512i broadcast_fold(unsigned k)
{
    return _mm512_broadcast_i32x4(fold_constant(k));
}

/* Four 512-bit registers of four lanes each, 256 bytes a round; needs len >= 256. */
AOS_AVX512_TARGET static uint64_t vclmul_update(uint64_t crc, const unsigned char *p, size_t len)
{
    const __m512i first = _mm512_inserti32x4(_mm512_setzero_si512(), _mm_cvtsi64_si128((long long)crc), 0);
    __m512i z0 = _mm512_xor_si512(load64(p), first);
    __m512i z1 = load64(p + 64), z2 = load64(p + 128), z3 = load64(p + 192);
    const __m512i k16 = broadcast_fold(16);
    for (p += 256, len -= 256; len >= 256; len -= 256, p += 256) {
        z0 = fold64(z0, k16, load64(p));
        z1 = fold64(z1, k16, load64(p + 64));
        z2 = fold64(z2, k16, load64(p + 128));
        z3 = fold64(z3, k16, load64(p + 192));
    }
    __m512i z = fold64(z0, broadcast_fold(12), fold64(z1, broadcast_fold(8), fold64(z2, broadcast_fold(4), z3)));
    const __m512i k4 = broadcast_fold(4);
    for (; len >= 64; len -= 64, p += 64)
        z = fold64(z, k4, load64(p));
    const __m128i x = _mm_xor_si128(
        _mm_xor_si128(fold16(_mm512_extracti32x4_epi32(z, 0), fold_constant(3)),
                      fold16(_mm512_extracti32x4_epi32(z, 1), fold_constant(2))),
        _mm_xor_si128(fold16(_mm512_extracti32x4_epi32(z, 2), fold_constant(1)), _mm512_extracti32x4_epi32(z, 3)));
    return clmul_finish(x, p, len);
}

static uint64_t crc64_vclmul(uint64_t crc, const void *data, size_t len)
{
    return len < 256 ? crc64_clmul(crc, data, len) : ~vclmul_update(~crc, data, len);
}

#endif /* AOS_CRC64_X86 */

static void add_variant(const char *name, aos_crc64_fn update)
{
    variants[variant_count].name = name;
    variants[variant_count].update = update;
    ++variant_count;
}

/* Chosen once: the widest carry-less multiplier the CPU (and the OS, for the 512-bit state) offers. */
static void choose_variants(void)
{
    build_crc_tables();
    add_variant("slicing-by-8", crc64_sliced);
#ifdef AOS_CRC64_X86
    compute_folds();
    __builtin_cpu_init();
    if (__builtin_cpu_supports("pclmul"))
        add_variant("pclmulqdq", crc64_clmul);
    if (__builtin_cpu_supports("pclmul") && __builtin_cpu_supports("avx512f") &&
        __builtin_cpu_supports("vpclmulqdq"))
        add_variant("vpclmulqdq-512", crc64_vclmul);
#endif
}

int aos_crc64_variants(aos_crc64_variant_t out[AOS_CRC64_MAX_VARIANTS])
{
    pthread_once(&crc_once, choose_variants);
    for (int i = 0; i < variant_count; ++i)
        out[i] = variants[i];
    return variant_count;
}

uint64_t aos_crc64(uint64_t crc, const void *data, size_t len)
{
    pthread_once(&crc_once, choose_variants);
    return variants[variant_count - 1].update(crc, data, len);
}
