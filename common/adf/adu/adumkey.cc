// Database master keys: create them, protect them under a key derived from
// the passphrase, check a passphrase and recover them, and encipher short
// messages with the master-key cipher.  The cryptography is the
// platform's (cr_mkey_); here the order of the steps and their outcomes.
// Passphrase buffers and keys are wiped on every path.
#include <openssl/crypto.h>

#include <cstring>

#include "aducrypt.h"
#include "adustr.h"
#include "st.h"

namespace {

// Capacity of each of the two KDF parameter buffers in the record. The same bound is passed when
// parameters are read from the record and when they are written back, so both directions agree on
// the size.
constexpr int32_t kParamsSize = 512;

// Holds the master-key cipher handle, fetched from the platform's default library context. Each
// function makes its own, and the destructor frees it on every return. Callers test h for null
// before they use it.
struct Cipher {
    void *h = cr_mkey_get_cipher(cr_mkey_get_ossl_default_lib_context(), cr_mkey_get_cipher_name(),
                                 cr_mkey_get_ossl_prop_str());
    ~Cipher() { cr_mkey_free_cipher(h); }
};

// Holds the digest handle in the same way as Cipher: it is fetched on construction and freed by
// the destructor on every return path.
struct Digest {
    void *h = cr_mkey_get_md(cr_mkey_get_ossl_default_lib_context(), cr_mkey_get_md_name(),
                             cr_mkey_get_ossl_prop_str());
    ~Digest() { cr_mkey_free_md(h); }
};

// Zero-initialised stack buffer that is cleansed when it leaves scope. Derived keys, digests and
// passphrase copies held in it are therefore wiped even when a step breaks out early.
template <size_t N> struct Wiped {
    unsigned char b[N] = {};
    ~Wiped() { OPENSSL_cleanse(b, N); }
};

// Reports code through aduErrorFcn and returns that call's result. Callers pass __LINE__ so the
// report names the failing step rather than this helper.
int32_t fail(AdfControlBlock *cb, int32_t code, int32_t line)
{
    return aduErrorFcn(cb, code, __FILE__, line, 0);
}

// Cleanses the master key, second key and operand over their full buffer sizes and zeroes their
// lengths. The passphrase and header are left untouched; callers that need those cleared do it
// themselves.
void wipe_keys(MasterKeyContext *c)
{
    OPENSSL_cleanse(c->master_key, sizeof c->master_key);
    OPENSSL_cleanse(c->second_key, sizeof c->second_key);
    OPENSSL_cleanse(c->operand, sizeof c->operand);
    c->master_key_length = 0;
    c->second_key_length = 0;
    c->operand_length = 0;
}

}  // namespace

// Fills context->passphrase from the caller's value, or generates one when the value is null, not
// plain or empty. passphrase_generated first takes the caller's flag and is forced to 1 only on
// the generating path.
extern "C" int32_t adu_get_passphrase(AdfControlBlock *cb, DataValue *passphrase, uint8_t generated,
                                      MasterKeyContext *context)
{
    if (context == nullptr) return fail(cb, E_ADF5107_MKEY_PASSPHRASE, __LINE__);
    context->passphrase_generated = generated;
    int32_t length = 0;
    char *address = nullptr;
    // A NULL passphrase counts as none given.
    const bool given = passphrase != nullptr && adu_crypt_plain(passphrase) == 0;
    if (given && adu_lenaddr(cb, passphrase, &length, &address) != 0)
        return fail(cb, E_ADF5107_MKEY_PASSPHRASE, __LINE__);
    // The same 512 limit applies when a passphrase is given to adu_decrypt_db_keys.
    if (given && length > 512) return fail(cb, E_ADF5107_MKEY_PASSPHRASE, __LINE__);
    if (given && length > 0) {
        // The bound is length plus one, so the terminator is copied too; a 10-byte passphrase
        // copies 11 bytes. n then hands the length to the check, together with the buffer
        // capacity.
        STlcopy(address, context->passphrase, static_cast<size_t>(length) + 1);
        int32_t n = length;
        if (cr_mkey_check_bump_passphrase(context->passphrase, &n, CR_MKEY_PASSPHRASE_SIZE) != 0) {
            // The copied text is wiped before the error is reported, so a rejected passphrase does
            // not stay in the context.
            OPENSSL_cleanse(context->passphrase, sizeof context->passphrase);
            return fail(cb, E_ADF5107_MKEY_PASSPHRASE, __LINE__);
        }
        return 0;
    }
    // n starts at the buffer capacity and is passed by pointer to the generator.
    int32_t n = CR_MKEY_PASSPHRASE_SIZE;
    if (cr_mkey_generate_passphrase(context->passphrase, &n) != 0) {
        OPENSSL_cleanse(context->passphrase, sizeof context->passphrase);
        return fail(cb, E_ADF5107_MKEY_PASSPHRASE, __LINE__);
    }
    context->passphrase_generated = 1;
    return 0;
}

// Makes a fresh 32-byte random master key, then derives the context's other keys from it with the
// digest. If either step fails, wipe_keys clears everything, so no partial key set is left behind.
extern "C" int32_t adu_create_db_keys(AdfControlBlock *cb, uint8_t option_a, uint8_t option_b,
                                      MasterKeyContext *context)
{
    Digest md;
    if (context == nullptr || md.h == nullptr) return fail(cb, E_ADF5108_MKEY_KEYS, __LINE__);
    context->master_key_length = 32;
    if (cr_mkey_generate_rand_key(context->master_key, 32) != 0 ||
        cr_mkey_generate_derived_keys(md.h, option_a, option_b, context) != 0) {
        wipe_keys(context);
        return fail(cb, E_ADF5108_MKEY_KEYS, __LINE__);
    }
    return 0;
}

// Builds the operand as second_key XORed with a digest of the master key under key string 1. The
// digest sits in a Wiped buffer. A digest failure returns before the context is touched; an XOR
// failure cleanses the operand.
extern "C" int32_t adu_generate_xor_operand(AdfControlBlock *cb, MasterKeyContext *context)
{
    Digest md;
    if (context == nullptr || md.h == nullptr) return fail(cb, E_ADF5108_MKEY_KEYS, __LINE__);
    Wiped<32> digest;
    int32_t length = 32;
    if (cr_mkey_digest(md.h, context->master_key, context->master_key_length,
                       cr_mkey_get_key_str(1), digest.b, &length) != 0)
        return fail(cb, E_ADF5108_MKEY_KEYS, __LINE__);
    // Set to the output capacity before the call; it is passed by pointer to receive the written
    // length.
    context->operand_length = 32;
    if (cr_mkey_xor(context->second_key, context->second_key_length, digest.b, length,
                    context->operand, &context->operand_length) != 0) {
        OPENSSL_cleanse(context->operand, sizeof context->operand);
        context->operand_length = 0;
        return fail(cb, E_ADF5108_MKEY_KEYS, __LINE__);
    }
    return 0;
}

// On failure it reports through aduErrorFcn but returns the fixed value 5 rather than that call's
// result.
extern "C" int32_t adu_kdf_set_ctx(AdfControlBlock *cb, MasterKeyContext *context, int32_t cost,
                                   int32_t parallelism)
{
    if (context == nullptr || cr_mkey_kdf_set_ctx(&context->kdf_context, cost, parallelism) != 0) {
        aduErrorFcn(cb, E_ADF5108_MKEY_KEYS, __FILE__, __LINE__, 0);
        return 5;
    }
    return 0;
}

// A null context is ignored, and the function always returns 0.
extern "C" int32_t adu_kdf_clear_ctx(MasterKeyContext *context, uint8_t flag)
{
    if (context != nullptr) cr_mkey_kdf_clear_params(&context->kdf_context, flag);
    return 0;
}

// Writes a record that a passphrase can later open. A 32-byte key is derived from the passphrase,
// and the operand, the master key and the check string are wrapped under it. The steps run inside
// do/while(false) and stop at the first break. line records where that happened, and zero means
// every step succeeded.
extern "C" int32_t adu_encrypt_db_keys(AdfControlBlock *cb, MasterKeyContext *context,
                                       MasterKeyRecord *record, uint8_t new_parameters)
{
    Cipher cipher;
    const char *check = cr_mkey_get_passphrase_chk_str();
    if (cipher.h == nullptr || check == nullptr || context == nullptr || record == nullptr) {
        if (context != nullptr) cr_mkey_kdf_clear_params(&context->kdf_context, 1);
        // Zeroes the first 8 bytes of the record, as the failure path at the end does.
        if (record != nullptr) std::memset(record, 0, 8);
        return fail(cb, E_ADF5108_MKEY_KEYS, __LINE__);
    }
    Wiped<32> key;
    int32_t line = 0;
    record->header = context->header;
    record->header_tag = context->header_tag;
    do {
        if (cr_mkey_kdf_set_params(&context->kdf_context, record->kdf_params_1,
                                   record->kdf_params_2, kParamsSize, new_parameters) != 0) {
            line = __LINE__;
            break;
        }
        if (cr_mkey_kdf_derive(context->kdf_context, context->passphrase, key.b, 32) != 0) {
            line = __LINE__;
            break;
        }
        // Only when new parameters were made are they read back into the record. A later decrypt
        // then sets up the KDF with exactly these values.
        if (new_parameters == 1 &&
            cr_mkey_kdf_get_params(context->kdf_context, record->kdf_params_1, kParamsSize,
                                   record->kdf_params_2, kParamsSize) != 0) {
            line = __LINE__;
            break;
        }
        // With no operand the wrapping is skipped, and wrapped_operand_length keeps whatever the
        // record already held.
        if (context->operand_length > 0) {
            record->wrapped_operand_length = 32;
            if (cr_mkey_encrypt(cipher.h, context->operand, context->operand_length, key.b,
                                record->wrapped_operand, &record->wrapped_operand_length) != 0) {
                line = __LINE__;
                break;
            }
        }
        record->wrapped_master_key_length = 32;
        if (cr_mkey_encrypt(cipher.h, context->master_key, 32, key.b, record->wrapped_master_key,
                            &record->wrapped_master_key_length) != 0) {
            line = __LINE__;
            break;
        }
        record->check_length = 16;
        if (cr_mkey_encrypt(cipher.h, reinterpret_cast<const unsigned char *>(check),
                            static_cast<int32_t>(std::strlen(check)), key.b,
                            record->passphrase_check, &record->check_length) != 0) {
            line = __LINE__;
            break;
        }
        record->protected_passphrase_length = 528;
        if (cr_mkey_init_obf_passphrase(record->protected_passphrase,
                                        &record->protected_passphrase_length) != 0) {
            line = __LINE__;
            break;
        }
        if (context->passphrase_generated == 1) {
            record->protected_passphrase_length = 528;
            if (cr_mkey_obfuscate(context->passphrase, record->protected_passphrase,
                                  &record->protected_passphrase_length) != 0) {
                line = __LINE__;
                break;
            }
        }
    } while (false);
    // KDF parameters are cleared on success and on failure alike.
    cr_mkey_kdf_clear_params(&context->kdf_context, 1);
    if (line == 0) return 0;
    std::memset(record, 0, 8);
    return fail(cb, E_ADF5108_MKEY_KEYS, line);
}

// Reverses adu_encrypt_db_keys: it sets the passphrase, checks it, unwraps the keys and rebuilds
// the derived keys. The options arrive as b then a, but are passed on in the same order
// adu_create_db_keys uses.
extern "C" int32_t adu_decrypt_db_keys(AdfControlBlock *cb, MasterKeyRecord *record,
                                       const char *passphrase, uint8_t option_b, uint8_t option_a,
                                       MasterKeyContext *context)
{
    const char *check = cr_mkey_get_passphrase_chk_str();
    Digest md;
    Cipher cipher;
    if (md.h == nullptr || cipher.h == nullptr || check == nullptr || record == nullptr ||
        context == nullptr) {
        if (context != nullptr) {
            cr_mkey_kdf_clear_params(&context->kdf_context, 1);
            context->header = 0;
            context->header_tag = 0;
        }
        // A null record or context is reported as a passphrase error; a missing cipher, digest or
        // check string is reported as a key error.
        return fail(cb,
                    record == nullptr || context == nullptr ? E_ADF5107_MKEY_PASSPHRASE
                                                            : E_ADF5108_MKEY_KEYS,
                    __LINE__);
    }
    // A handle left in the context is freed, not lost, when it is zeroed.
    cr_mkey_kdf_clear_params(&context->kdf_context, 1);
    // The whole context is cleansed before it is rebuilt, so nothing from earlier keys survives.
    // The header is then taken from the record.
    OPENSSL_cleanse(context, sizeof *context);
    context->header = record->header;
    context->header_tag = record->header_tag;
    Wiped<CR_MKEY_PASSPHRASE_SIZE> text;
    char *buffer = reinterpret_cast<char *>(text.b);
    Wiped<32> key;
    int32_t code = 0, line = 0;
    do {
        int32_t length = 0;
        if (passphrase != nullptr) {
            // strnlen is bounded by the buffer size, so an overlong input is not scanned past that
            // point before the 512 check rejects it.
            if (strnlen(passphrase, CR_MKEY_PASSPHRASE_SIZE) > 512) {
                code = E_ADF5107_MKEY_PASSPHRASE, line = __LINE__;
                break;
            }
            length = static_cast<int32_t>(STlcopy(passphrase, buffer, CR_MKEY_PASSPHRASE_SIZE));
            if (cr_mkey_check_bump_passphrase(buffer, &length, CR_MKEY_PASSPHRASE_SIZE) != 0) {
                code = E_ADF5107_MKEY_PASSPHRASE, line = __LINE__;
                break;
            }
        } else {
            if (record->protected_passphrase_length > 528 ||
                cr_mkey_deobfuscate(record->protected_passphrase,
                                    record->protected_passphrase_length, buffer, &length) != 0) {
                code = E_ADF5107_MKEY_PASSPHRASE, line = __LINE__;
                break;
            }
            // Recovered from the protected copy: it was generated, and a
            // record written from this context keeps the copy.
            context->passphrase_generated = 1;
        }
        // The whole buffer is copied, including its zero padding past the text.
        std::memcpy(context->passphrase, buffer, CR_MKEY_PASSPHRASE_SIZE);
        // Passing 0 for new_parameters makes the KDF use the parameters stored in the record.
        if (cr_mkey_kdf_set_params(&context->kdf_context, record->kdf_params_1,
                                   record->kdf_params_2, kParamsSize, 0) != 0 ||
            cr_mkey_kdf_derive(context->kdf_context, context->passphrase, key.b, 32) != 0) {
            code = E_ADF5108_MKEY_KEYS, line = __LINE__;
            break;
        }
        // The check string is verified before the master key is unwrapped. A wrong passphrase
        // therefore fails here with a passphrase error instead of yielding a garbage key.
        if (cr_mkey_check_passphrase(cipher.h, key.b, record->passphrase_check,
                                     record->check_length) != 0) {
            code = E_ADF5107_MKEY_PASSPHRASE, line = __LINE__;
            break;
        }
        context->master_key_length = 32;
        if (cr_mkey_decrypt(cipher.h, key.b, record->wrapped_master_key,
                            record->wrapped_master_key_length, context->master_key,
                            &context->master_key_length) != 0) {
            code = E_ADF5107_MKEY_PASSPHRASE, line = __LINE__;
            break;
        }
        // Only a stored length from 1 to 32 is unwrapped. Zero or anything larger leaves the
        // context without an operand.
        if (record->wrapped_operand_length >= 1 && record->wrapped_operand_length <= 32) {
            context->operand_length = 32;
            if (cr_mkey_decrypt(cipher.h, key.b, record->wrapped_operand,
                                record->wrapped_operand_length, context->operand,
                                &context->operand_length) != 0) {
                code = E_ADF5107_MKEY_PASSPHRASE, line = __LINE__;
                break;
            }
        } else {
            context->operand_length = 0;
        }
        if (cr_mkey_generate_derived_keys(md.h, option_a, option_b, context) != 0) {
            code = E_ADF5108_MKEY_KEYS, line = __LINE__;
            break;
        }
    } while (false);
    cr_mkey_kdf_clear_params(&context->kdf_context, 1);
    if (code == 0) return 0;
    // On failure the header, keys, passphrase and flag are all cleared, so a failed call leaves
    // the context empty rather than half-filled.
    context->header = 0;
    context->header_tag = 0;
    wipe_keys(context);
    OPENSSL_cleanse(context->passphrase, sizeof context->passphrase);
    context->passphrase_generated = 0;
    return fail(cb, code, line);
}

// One-shot encryption with the master-key cipher. It returns 0 on success and 5 on any failure.
// The length bound keeps the cast to int32_t non-negative; 0x80000000, for example, is refused.
extern "C" int32_t adu_encrypt_msg(const unsigned char *input, uint32_t input_length,
                                   const unsigned char *key, unsigned char *output,
                                   int32_t *output_length)
{
    Cipher cipher;
    if (cipher.h == nullptr || input_length > 0x7FFFFFFFu) return 5;
    return cr_mkey_encrypt(cipher.h, input, static_cast<int32_t>(input_length), key, output,
                           output_length) == 0
               ? 0
               : 5;
}

// Mirrors adu_encrypt_msg. Note that cr_mkey_decrypt takes the key before the input, unlike
// cr_mkey_encrypt.
extern "C" int32_t adu_decrypt_msg(const unsigned char *input, uint32_t input_length,
                                   const unsigned char *key, unsigned char *output,
                                   int32_t *output_length)
{
    Cipher cipher;
    if (cipher.h == nullptr || input_length > 0x7FFFFFFFu) return 5;
    return cr_mkey_decrypt(cipher.h, key, input, static_cast<int32_t>(input_length), output,
                           output_length) == 0
               ? 0
               : 5;
}
