/* HMAC-SHA1 (RFC 2104) over APR-util's SHA-1. */
#ifndef AOS_HMAC_H
#define AOS_HMAC_H

#ifdef __cplusplus
extern "C" {
#endif

#define AOS_SHA1_DIGEST_LEN 20

/* Writes the 20-byte tag to `digest`. Keys over 64 bytes are hashed first; shorter ones are
   zero-padded to one block. */
void aos_hmac_sha1(unsigned char digest[AOS_SHA1_DIGEST_LEN], const unsigned char *key, int key_len,
                   const unsigned char *message, int message_len);

#ifdef __cplusplus
}
#endif

#endif
