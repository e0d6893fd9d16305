/*
 * Encodes `len` bytes as Base64 with the standard alphabet and '=' padding, writing 4 characters
 * for every started group of 3. No terminating NUL is written. The count of characters is
 * returned; for example, 4 bytes give 8 characters ending in "==".
 */
#include "aos_util.h"

int aos_base64_encode(const unsigned char *in, int len, char *out)
{
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    int written = 0;
    int i = 0;
    for (; i + 2 < len; i += 3) {
        const unsigned v = (unsigned)in[i] << 16 | (unsigned)in[i + 1] << 8 | in[i + 2];
        out[written++] = alphabet[v >> 18 & 63];
        out[written++] = alphabet[v >> 12 & 63];
        out[written++] = alphabet[v >> 6 & 63];
        out[written++] = alphabet[v & 63];
    }
    if (i < len) {
        /* One or two bytes remain here. A missing second byte counts as zero. */
        const unsigned v = (unsigned)in[i] << 16 | (i + 1 < len ? (unsigned)in[i + 1] << 8 : 0u);
        out[written++] = alphabet[v >> 18 & 63];
        out[written++] = alphabet[v >> 12 & 63];
        out[written++] = i + 1 < len ? alphabet[v >> 6 & 63] : '=';
        out[written++] = '=';
    }
    return written;
}
