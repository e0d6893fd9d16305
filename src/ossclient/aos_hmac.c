/*
 * Computes HMAC-SHA1 on top of APR's SHA-1. The key is first fitted into one 64-byte block, then
 * hashed twice: once with the inner pad and the message, once with the outer pad and the inner
 * digest. _DEFAULT_SOURCE makes glibc declare explicit_bzero.
 */
#define _DEFAULT_SOURCE
#include "aos_hmac.h"

#include <apr_sha1.h>
#include <string.h>

#define AOS_HMAC_BLOCK 64

void aos_hmac_sha1(unsigned char digest[AOS_SHA1_DIGEST_LEN], const unsigned char *key, int key_len,
                   const unsigned char *message, int message_len)
{
    unsigned char block[AOS_HMAC_BLOCK] = {0};
    apr_sha1_ctx_t ctx;
    /* A key longer than one block is replaced by its 20-byte SHA-1. A shorter key is copied as is.
       Either way, the rest of the block stays zero from the initializer. */
    if (key_len > AOS_HMAC_BLOCK) {
        apr_sha1_init(&ctx);
        apr_sha1_update_binary(&ctx, key, (unsigned)key_len);
        apr_sha1_final(block, &ctx);
    } else {
        memcpy(block, key, (size_t)key_len);
    }

    unsigned char pad[AOS_HMAC_BLOCK];
    unsigned char inner[AOS_SHA1_DIGEST_LEN];
    /* The inner hash is SHA1((block XOR 0x36) followed by the message). The outer pass below
       hashes (block XOR 0x5c) followed by this 20-byte result. */
    for (int i = 0; i < AOS_HMAC_BLOCK; ++i)
        pad[i] = block[i] ^ 0x36;
    apr_sha1_init(&ctx);
    apr_sha1_update_binary(&ctx, pad, AOS_HMAC_BLOCK);
    apr_sha1_update_binary(&ctx, message, (unsigned)message_len);
    apr_sha1_final(inner, &ctx);

    for (int i = 0; i < AOS_HMAC_BLOCK; ++i)
        pad[i] = block[i] ^ 0x5c;
    apr_sha1_init(&ctx);
    apr_sha1_update_binary(&ctx, pad, AOS_HMAC_BLOCK);
    apr_sha1_update_binary(&ctx, inner, AOS_SHA1_DIGEST_LEN);
    apr_sha1_final(digest, &ctx);
    /* The key stays in these buffers otherwise until the stack is reused. */
    explicit_bzero(block, sizeof block);
    explicit_bzero(pad, sizeof pad);
}
