/* adudigest.h - the MD5 and SHA hash cores behind the digest functions.
 *
 * The contexts belong to the caller: set the kind, zero both count words,
 * store the standard initial hash values, append the data in pieces of any
 * size, then finish (SHA) or complete with md5_append (MD5: the pad and the
 * saved bit count, little-endian).  Nothing is allocated. */
#ifndef ADUDIGEST_H_INCLUDED
#define ADUDIGEST_H_INCLUDED

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct Md5Context {
    uint32_t count_low; /* bit count, low word */
    uint32_t count_high;
    uint32_t state[4]; /* A, B, C, D */
    unsigned char block[64];
} Md5Context;

/* SHA-1 (kind 1), SHA-224 (224), SHA-256 (256): 64-byte blocks. */
typedef struct ShaContext512 {
    int16_t kind;
    uint32_t count_low;
    uint32_t count_high;
    uint32_t state[8]; /* SHA-1 uses the first five */
    unsigned char block[64];
} ShaContext512;

/* SHA-384 (kind 384), SHA-512 (512): 128-byte blocks. */
typedef struct ShaContext1024 {
    int16_t kind;
    uint32_t count_low;
    uint32_t count_high;
    uint64_t state[8];
    unsigned char block[128];
} ShaContext1024;

void md5_append(Md5Context *context, const void *data, int32_t length);
void md5_process(Md5Context *context, const unsigned char *block);
void sha_append_512(ShaContext512 *context, const void *data, int32_t length);
void sha_append_1024(ShaContext1024 *context, const void *data, int32_t length);
void sha1_process(ShaContext512 *context, const unsigned char *block);
void sha_process_512(ShaContext512 *context, const unsigned char *block);
/* SHA-224/256 compress with the processor's SHA instructions when it has
 * them.  use 0 keeps to the portable compression (so that it can be checked
 * on such a processor too), 1 allows the instructions again. */
void sha_use_instructions(int use);
void sha_process_1024(ShaContext1024 *context, const unsigned char *block);
/* Writes 20, 28 or 32 bytes by kind. */
void sha_finish_512(ShaContext512 *context, unsigned char *out);
/* Writes 48 or 64 bytes by kind. */
void sha_finish_1024(ShaContext1024 *context, unsigned char *out);

#ifdef __cplusplus
}
#endif

#endif
