/* aducrypt.h - the AES block cipher and the encryption functions.
 *
 * aes_encrypt and aes_decrypt keep the stored format peers read: the blocks
 * chained from a zero block, the last one padded with zero bytes, the key
 * folded onto the key size by byte-wise addition.  That format is legacy
 * and weak (no initialisation vector, equal values give equal ciphertext);
 * the _iv functions, which hand the work to the platform's CR_ routines,
 * are the ones to use for new data. */
#ifndef ADUCRYPT_H_INCLUDED
#define ADUCRYPT_H_INCLUDED

#include <stdint.h>

#include "adf.h"
#include "cr.h"

#ifdef __cplusplus
extern "C" {
#endif

#define E_ADF1099_AES_RESULT_TOO_LONG 0x21099 /* enciphered text above the result */
#define E_ADF5100_AES_KEYSIZE 0x25100         /* key size not 128, 192 or 256 */
#define E_ADF5105_AES_DECRYPT 0x25105         /* ciphertext or key refused */
#define E_ADF5106_AES_NULL_KEY 0x25106        /* the key operand is NULL */
#define E_ADF5107_MKEY_PASSPHRASE 0x25107     /* passphrase missing, wrong or unreadable */
#define E_ADF5108_MKEY_KEYS 0x25108           /* keys not created, derived or wrapped */

/* Round keys: 4 x (rounds + 1) words of 60 are filled. */
#define ADU_AES_SCHEDULE_WORDS 60

/* The schedule of the cipher, or of the equivalent inverse cipher; return
 * the number of rounds (10, 12, 14), 0 for another key size. */
int32_t adu_rijndaelSetupEncrypt(uint32_t *round_keys, const unsigned char *key, int32_t key_bits);
int32_t adu_rijndaelSetupDecrypt(uint32_t *round_keys, const unsigned char *key, int32_t key_bits);
/* One 16-byte block; input and output may be the same buffer. */
void adu_rijndaelEncrypt(const uint32_t *round_keys, int32_t rounds, const unsigned char *input,
                         unsigned char *output);
void adu_rijndaelDecrypt(const uint32_t *round_keys, int32_t rounds, const unsigned char *input,
                         unsigned char *output);

/* aes_encrypt(data, key [, key bits]) and aes_decrypt. */
int32_t adu_aesencrypt(AdfControlBlock *cb, DataValue *data, DataValue *key, DataValue *result);
int32_t adu_aesencrypt_3arg(AdfControlBlock *cb, DataValue *data, DataValue *key,
                            DataValue *key_bits, DataValue *result);
int32_t adu_aesdecrypt(AdfControlBlock *cb, DataValue *data, DataValue *key, DataValue *result);
int32_t adu_aesdecrypt_3arg(AdfControlBlock *cb, DataValue *data, DataValue *key,
                            DataValue *key_bits, DataValue *result);

/* The functions with an initialisation vector: aes_encrypt_iv and
 * aes_decrypt_iv (varchar or nchar data, varchar result: text_flag 1), and
 * aes_encrypt_binary_iv and aes_decrypt_binary_iv (byte varying: 0). */
int32_t adu_aesencrypt_iv_2arg(AdfControlBlock *cb, DataValue *data, DataValue *key,
                               DataValue *result);
int32_t adu_aesencrypt_iv_3arg(AdfControlBlock *cb, DataValue *data, DataValue *key,
                               DataValue *key_bits, DataValue *result);
int32_t adu_aesdecrypt_iv_2arg(AdfControlBlock *cb, DataValue *data, DataValue *key,
                               DataValue *result);
int32_t adu_aesdecrypt_iv_3arg(AdfControlBlock *cb, DataValue *data, DataValue *key,
                               DataValue *key_bits, DataValue *result);
int32_t adu_aesencrypt_binary_iv_2arg(AdfControlBlock *cb, DataValue *data, DataValue *key,
                                      DataValue *result);
int32_t adu_aesencrypt_binary_iv_3arg(AdfControlBlock *cb, DataValue *data, DataValue *key,
                                      DataValue *key_bits, DataValue *result);
int32_t adu_aesdecrypt_binary_iv_2arg(AdfControlBlock *cb, DataValue *data, DataValue *key,
                                      DataValue *result);
int32_t adu_aesdecrypt_binary_iv_3arg(AdfControlBlock *cb, DataValue *data, DataValue *key,
                                      DataValue *key_bits, DataValue *result);
int32_t adu_aesencrypt_iv_3arg_aux(AdfControlBlock *cb, DataValue *data, DataValue *key,
                                   DataValue *key_bits, DataValue *result, int32_t text_flag);
int32_t adu_aesdecrypt_iv_3arg_aux(AdfControlBlock *cb, DataValue *data, DataValue *key,
                                   DataValue *key_bits, DataValue *result, int32_t text_flag);

/* ---- Database master keys ----
 * MasterKeyContext (cr.h) holds the keys of an open database; the record
 * below is their stored form, its offsets fixed. */
typedef struct MasterKeyRecord {
    int32_t header;
    uint16_t header_tag;
    unsigned char reserved[2];
    int32_t wrapped_master_key_length;
    unsigned char wrapped_master_key[32];
    int32_t wrapped_operand_length;
    unsigned char wrapped_operand[32];
    int32_t check_length;
    unsigned char passphrase_check[16];
    int32_t protected_passphrase_length;
    unsigned char protected_passphrase[528];
    unsigned char kdf_params_1[512];
    unsigned char kdf_params_2[512];
} MasterKeyRecord;

int32_t adu_get_passphrase(AdfControlBlock *cb, DataValue *passphrase, uint8_t generated,
                           MasterKeyContext *context);
int32_t adu_create_db_keys(AdfControlBlock *cb, uint8_t option_a, uint8_t option_b,
                           MasterKeyContext *context);
int32_t adu_generate_xor_operand(AdfControlBlock *cb, MasterKeyContext *context);
/* The key-derivation context: cost (log2 of scrypt's N, 10 to 20, 0 = 15)
 * and parallelism (1 to 4, 0 = 1). */
int32_t adu_kdf_set_ctx(AdfControlBlock *cb, MasterKeyContext *context, int32_t cost,
                        int32_t parallelism);
int32_t adu_kdf_clear_ctx(MasterKeyContext *context, uint8_t flag);
int32_t adu_encrypt_db_keys(AdfControlBlock *cb, MasterKeyContext *context, MasterKeyRecord *record,
                            uint8_t new_parameters);
int32_t adu_decrypt_db_keys(AdfControlBlock *cb, MasterKeyRecord *record, const char *passphrase,
                            uint8_t option_b, uint8_t option_a, MasterKeyContext *context);
/* Whole 16-byte blocks under a 32-byte key; *output_length is the
 * output's capacity on entry and its length on return.  0 or 5. */
int32_t adu_encrypt_msg(const unsigned char *input, uint32_t input_length, const unsigned char *key,
                        unsigned char *output, int32_t *output_length);
int32_t adu_decrypt_msg(const unsigned char *input, uint32_t input_length, const unsigned char *key,
                        unsigned char *output, int32_t *output_length);

/* Shared by the encryption units: a nullable value that is not NULL is
 * made plain in place; returns non-zero when the value is NULL. */
int32_t adu_crypt_plain(DataValue *value);
/* NULL data: the nullable result is set NULL (0); a result that cannot
 * be NULL gives 0x21012. */
int32_t adu_crypt_null_result(AdfControlBlock *cb, DataValue *result);
/* The key-size operand (none: 128) into *bits, or 0x25100. */
int32_t adu_crypt_keybits(AdfControlBlock *cb, const DataValue *key_bits, int32_t *bits);

#ifdef __cplusplus
}
#endif

#ifdef __cplusplus
#include <cstddef>
static_assert(sizeof(MasterKeyRecord) == 1656);
static_assert(offsetof(MasterKeyRecord, header_tag) == 4);
static_assert(offsetof(MasterKeyRecord, wrapped_master_key_length) == 8);
static_assert(offsetof(MasterKeyRecord, wrapped_master_key) == 12);
static_assert(offsetof(MasterKeyRecord, wrapped_operand_length) == 44);
static_assert(offsetof(MasterKeyRecord, wrapped_operand) == 48);
static_assert(offsetof(MasterKeyRecord, check_length) == 80);
static_assert(offsetof(MasterKeyRecord, passphrase_check) == 84);
static_assert(offsetof(MasterKeyRecord, protected_passphrase_length) == 100);
static_assert(offsetof(MasterKeyRecord, protected_passphrase) == 104);
static_assert(offsetof(MasterKeyRecord, kdf_params_1) == 632);
static_assert(offsetof(MasterKeyRecord, kdf_params_2) == 1144);
#endif

#endif
