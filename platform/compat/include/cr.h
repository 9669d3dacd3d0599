/*
 * cr.h - encryption services: AES with an initialisation vector (CR_) and
 * the database master-key primitives (cr_mkey_), on OpenSSL 3.
 *
 * CR_Encrypt: AES-CBC under a key of key_bits / 8 bytes (a key of that
 * length is used as it is; any other non-empty key is stretched to it with
 * HKDF-SHA256; an empty key is refused), a fresh random 16-byte vector
 * written first, PKCS#7 padding: 16 + 16 x (n / 16 + 1) bytes for n bytes.
 * CR_Encrypt_Encode: the same bytes as base-85 text in the Z85 alphabet
 * (no quote, backslash or blank), 5 characters per 4 bytes.
 * Nothing is written beyond the capacity; out_length receives the length.
 * Statuses: 0; CR_REFUSED for a refused key or key size and for every
 * decryption failure (too short, bad padding, bad text, wrong key);
 * CR_TOO_LONG when the output would exceed the capacity (encryption);
 * CR_FAILED when the library itself fails.  Decryption that succeeds but
 * does not fit the capacity returns 0 with the length it needs and writes
 * nothing.  The error area (CR_ERROR_SIZE bytes, may be null) receives a
 * short description, never key or data bytes.
 */
#ifndef KPLOAD_COMPAT_CR_H
#define KPLOAD_COMPAT_CR_H

#include "compat_types.h"

#define CR_REFUSED 0x12E01
#define CR_FAILED 0x12E02
#define CR_TOO_LONG 0x12E09
#define CR_ERROR_SIZE 128

COMPAT_BEGIN_DECLS

STATUS CR_Encrypt(int32_t key_bits, int32_t key_length, const void *key, int32_t data_length,
                  const void *data, int32_t capacity, void *output, int32_t *output_length,
                  char *error);
STATUS CR_Decrypt(int32_t key_bits, int32_t key_length, const void *key, int32_t data_length,
                  const void *data, int32_t capacity, void *output, int32_t *output_length,
                  char *error);
STATUS CR_Encrypt_Encode(int32_t key_bits, int32_t key_length, const void *key, int32_t data_length,
                         const void *data, int32_t capacity, void *output, int32_t *output_length,
                         char *error);
STATUS CR_Decode_Decrypt(int32_t key_bits, int32_t key_length, const void *key, int32_t data_length,
                         const void *data, int32_t capacity, void *output, int32_t *output_length,
                         char *error);

/* ---- Database master keys ----
 *
 * The keys are 32 bytes; the cipher is AES-256-CBC with a zero vector and
 * no padding, on whole blocks only (every text it enciphers is a fresh
 * random key or the fixed 16-byte check text); the digest SHA-256.  The
 * passphrase key comes from scrypt over the passphrase and a random 16-byte
 * salt kept in the first parameter area.  A generated passphrase is kept
 * protected with AES-256-GCM under the key of the key file named by the
 * installation variable QX_MKEY_KEYFILE (default: mkey.key in the data
 * folder QX_KPLOAD_DATA); a missing file is created with 32 random bytes and
 * mode 0600, a file that others may read is refused.
 * Every routine returns 0 on success, non-zero otherwise. */

#define CR_MKEY_PASSPHRASE_SIZE 513 /* text of at most 512 bytes and its NUL */
#define CR_MKEY_SECOND_KEY_SIZE 136

/* The in-memory keys of an open database. */
typedef struct MasterKeyContext {
    int32_t header;
    uint16_t header_tag;
    int32_t master_key_length;
    unsigned char master_key[32];
    int32_t second_key_length;
    unsigned char second_key[CR_MKEY_SECOND_KEY_SIZE];
    int32_t operand_length;
    unsigned char operand[32];
    char passphrase[CR_MKEY_PASSPHRASE_SIZE];
    unsigned char passphrase_generated;
    void *kdf_context;
} MasterKeyContext;

void *cr_mkey_get_ossl_default_lib_context(void);
const char *cr_mkey_get_cipher_name(void);
const char *cr_mkey_get_md_name(void);
const char *cr_mkey_get_ossl_prop_str(void);
void *cr_mkey_get_cipher(void *library, const char *name, const char *properties);
void cr_mkey_free_cipher(void *cipher);
void *cr_mkey_get_md(void *library, const char *name, const char *properties);
void cr_mkey_free_md(void *md);

/* The public check text (16 bytes and a NUL). */
const char *cr_mkey_get_passphrase_chk_str(void);
/* Key text of a kind: 1 is the public label the exclusive-or operand's
 * digest is keyed with; other kinds: null. */
const char *cr_mkey_get_key_str(int32_t kind);

/* A passphrase of *length bytes (NUL-terminated, no NUL inside, 1 to
 * size - 1 bytes): 0; else non-zero.  *length is set to the text's length. */
int32_t cr_mkey_check_bump_passphrase(const char *passphrase, int32_t *length, int32_t size);
/* A random passphrase of 64 characters into buffer (*length bytes on
 * entry, at least 65); *length = 64. */
int32_t cr_mkey_generate_passphrase(char *buffer, int32_t *length);
int32_t cr_mkey_generate_rand_key(unsigned char *key, int32_t length);
/* second_key (32 bytes) from the master key with HKDF-SHA256; options a
 * and b are taken as they are and select nothing yet. */
int32_t cr_mkey_generate_derived_keys(void *md, int32_t option_a, int32_t option_b,
                                      MasterKeyContext *context);
/* HMAC over data keyed with the key text; *output_length: capacity in,
 * length out. */
int32_t cr_mkey_digest(void *md, const unsigned char *data, int32_t length, const char *key_text,
                       unsigned char *output, int32_t *output_length);
/* output = a XOR b (equal lengths, at most the capacity *output_length). */
int32_t cr_mkey_xor(const unsigned char *a, int32_t a_length, const unsigned char *b,
                    int32_t b_length, unsigned char *output, int32_t *output_length);

/* Key derivation: the context handle lives in *kdf_context.  set_ctx makes
 * it with a cost (log2 of scrypt's N, 10 to 20; 0 = 15) and a parallelism
 * (1 to 4; 0 = 1).  set_params makes the handle when there is none; with
 * fresh non-zero it draws a new salt, else it reads the parameters from the
 * first area (size bytes each).  clear_params wipes them; flag 1 also frees
 * the handle. */
int32_t cr_mkey_kdf_set_ctx(void **kdf_context, int32_t cost, int32_t parallelism);
int32_t cr_mkey_kdf_set_params(void **kdf_context, unsigned char *params_1, unsigned char *params_2,
                               int32_t size, int32_t fresh);
int32_t cr_mkey_kdf_get_params(void *kdf_context, unsigned char *params_1, int32_t size_1,
                               unsigned char *params_2, int32_t size_2);
int32_t cr_mkey_kdf_derive(void *kdf_context, const char *passphrase, unsigned char *key,
                           int32_t length);
int32_t cr_mkey_kdf_clear_params(void **kdf_context, int32_t flag);

/* Whole blocks under a 32-byte key; *output_length: capacity in, length out. */
int32_t cr_mkey_encrypt(void *cipher, const unsigned char *input, int32_t length,
                        const unsigned char *key, unsigned char *output, int32_t *output_length);
int32_t cr_mkey_decrypt(void *cipher, const unsigned char *key, const unsigned char *input,
                        int32_t length, unsigned char *output, int32_t *output_length);
/* 0 when the enciphered check text deciphers under key to the check text. */
int32_t cr_mkey_check_passphrase(void *cipher, const unsigned char *key, const unsigned char *check,
                                 int32_t length);

/* The protected-passphrase area: init zeroes it (*length: its size in, 0
 * out); obfuscate protects a passphrase into it; deobfuscate recovers the
 * text into buffer (CR_MKEY_PASSPHRASE_SIZE bytes), *length its length. */
int32_t cr_mkey_init_obf_passphrase(unsigned char *area, int32_t *length);
int32_t cr_mkey_obfuscate(const char *passphrase, unsigned char *area, int32_t *length);
int32_t cr_mkey_deobfuscate(const unsigned char *area, int32_t length, char *buffer,
                            int32_t *text_length);

COMPAT_END_DECLS

#endif
