// aes_encrypt_iv, aes_decrypt_iv and their binary twins: check the
// operands, prepare the text, let the platform's CR_ routines encipher
// (vector, mode, padding and text form are theirs) and map the outcome.
#include <openssl/crypto.h>

#include <cstring>
#include <vector>

#include "aducrypt.h"
#include "adustr.h"
#include "cm.h"
#include "cr.h"

namespace {

using CrRoutine = STATUS (*)(int32_t, int32_t, const void *, int32_t, const void *, int32_t, void *,
                             int32_t *, char *);

// Converted national text, wiped when it goes.
struct WorkValue {
    // bytes owns the converted text, and dv describes it after prepare points db_data into it.
    std::vector<unsigned char> bytes;
    DataValue dv{};
    ~WorkValue()
    {
        // The wipe happens before the vector releases its storage.
        if (!bytes.empty()) OPENSSL_cleanse(bytes.data(), bytes.size());
    }
};

// Length of the text without its trailing blanks: ASCII blanks, and where
// the installation is multi-byte also double-byte blanks, walked character
// by character.
int32_t trimmed_length(const unsigned char *p, int32_t length)
{
    // With single-byte text, only trailing ASCII blanks are cut: "ab  " gives 2.
    if ((Adf_globs->server_flags & ADF_SRV_MULTIBYTE) == 0) {
        while (length > 0 && p[length - 1] == ' ') --length;
        return length;
    }
    const int32_t rules = adu_install_rules();
    const unsigned char *end = p + length;
    int32_t keep = 0;
    // The text is walked forward, because multi-byte characters cannot be split reliably from the
    // end. keep is the end of the last character that is not a blank, so text that is all blanks
    // gives 0.
    for (const unsigned char *q = p; q < end;) {
        int32_t n = adu_charlen(rules, q);
        // n is at least 1 so the loop always advances, and is cut to the bytes left so a character
        // split by the end cannot reach past it.
        if (n < 1) n = 1;
        if (q + n > end) n = static_cast<int32_t>(end - q);
        if (!(*q == ' ' || adu_dblblank(q, end, CM_isUTF8))) keep = static_cast<int32_t>(q + n - p);
        q += n;
    }
    return keep;
}

// The operands made ready: key bytes, data bytes (national data converted
// into work), or a finished call (*done).
struct Operands {
    int32_t key_len = 0;
    char *key = nullptr;
    int32_t data_len = 0;
    const char *data = nullptr;
    // work owns any converted text that data points into, so the Operands object must outlive the
    // CR_ call.
    WorkValue work;
};

int32_t prepare(AdfControlBlock *cb, DataValue *data, DataValue *key, DataValue *result,
                Operands &op, bool *done)
{
    *done = true;
    // With done set to true, every early return ends the caller's work. done is cleared only when
    // all operands are ready.
    if (key->db_datatype < 0 && adu_crypt_plain(key))
        return aduErrorFcn(cb, E_ADF5106_AES_NULL_KEY, __FILE__, __LINE__, 0);
    int32_t st = adu_lenaddr(cb, key, &op.key_len, &op.key);
    if (st != 0) return st;
    // The indicator is read without making data plain, so that a null data value still leaves the
    // result nullable for adu_crypt_null_result.
    if (data->db_datatype < 0 &&
        (static_cast<unsigned char *>(data->db_data)[data->db_length - 1] & 1))
        return adu_crypt_null_result(cb, result);
    adu_crypt_plain(result);
    adu_crypt_plain(data);
    if (data->db_datatype == ADU_DT_NCHAR) {
        // Into a work value of the result's type and length; the text is
        // enciphered whole or not at all, never cut.
        op.work.bytes.assign(static_cast<size_t>(result->db_length), 0);
        op.work.dv = *result;
        op.work.dv.db_data = op.work.bytes.data();
        // Truncation is switched to an error for the conversion, and the caller's setting is
        // restored before the status is checked, so a failure leaves it as it was.
        const uint16_t saved = cb->string_truncation;
        cb->string_truncation = ADF_TRUNC_ERROR;
        st = adu_nvchr_coerce(cb, data, &op.work.dv);
        cb->string_truncation = saved;
        if (st != 0) return st;
        char *addr = nullptr;
        st = adu_lenaddr(cb, &op.work.dv, &op.data_len, &addr);
        if (st != 0) return st;
        op.data = addr;
        // The converted work value has the result's full length, so its trailing blanks are
        // trimmed off the text to encipher.
        op.data_len = trimmed_length(reinterpret_cast<const unsigned char *>(addr), op.data_len);
    } else {
        char *addr = nullptr;
        st = adu_lenaddr(cb, data, &op.data_len, &addr);
        if (st != 0) return st;
        op.data = addr;
    }
    *done = false;
    return 0;
}

int32_t platform_failure(AdfControlBlock *cb, STATUS status, bool encrypting)
{
    // CR_REFUSED is always a decryption error, even when encrypting. CR_TOO_LONG has its own error
    // only when encrypting. Every other status becomes an internal error with the status as its
    // parameter.
    if (status == CR_REFUSED) return aduErrorFcn(cb, E_ADF5105_AES_DECRYPT, __FILE__, __LINE__, 0);
    if (status == CR_TOO_LONG && encrypting)
        return aduErrorFcn(cb, E_ADF1099_AES_RESULT_TOO_LONG, __FILE__, __LINE__, 0);
    int32_t code = status;
    return aduErrorFcn(cb, E_ADF9999_INTERNAL, __FILE__, __LINE__, 2, 4, &code);
}

void set_count(DataValue *result, int32_t n)
{
    const uint16_t c = static_cast<uint16_t>(n);
    // The two-byte count at the front of the result is copied in host byte order, since the buffer
    // may not be aligned.
    std::memcpy(result->db_data, &c, 2);
}

}  // namespace

extern "C" int32_t adu_aesencrypt_iv_3arg_aux(AdfControlBlock *cb, DataValue *data, DataValue *key,
                                              DataValue *key_bits, DataValue *result,
                                              int32_t text_flag)
{
    Operands op;
    bool done = false;
    int32_t st = prepare(cb, data, key, result, op, &done);
    if (done) return st;
    char *out = nullptr;
    st = adu_3straddr(cb, result, &out);
    if (st != 0) return st;
    int32_t bits = 0;
    st = adu_crypt_keybits(cb, key_bits, &bits);
    if (st != 0) return st;
    // capacity leaves out the two count bytes at the front of the result.
    const int32_t capacity = result->db_length - 2;
    char error[CR_ERROR_SIZE] = "";
    int32_t n = 0;
    // A nonzero text_flag picks the routine that also encodes its output as text, and zero picks
    // the raw-bytes routine.
    const CrRoutine cr = text_flag ? CR_Encrypt_Encode : CR_Encrypt;
    const STATUS status =
        cr(bits, op.key_len, op.key, op.data_len, op.data, capacity, out, &n, error);
    if (status != 0) return platform_failure(cb, status, true);
    // The length the routine reports is checked before it is stored as the result's count.
    if (n < 0 || n > capacity)
        return aduErrorFcn(cb, E_ADF9998_INTERNAL_TEXT, __FILE__, __LINE__, 2, 0,
                           "aes_encrypt_iv: output above the capacity");
    set_count(result, n);
    return 0;
}

extern "C" int32_t adu_aesdecrypt_iv_3arg_aux(AdfControlBlock *cb, DataValue *data, DataValue *key,
                                              DataValue *key_bits, DataValue *result,
                                              int32_t text_flag)
{
    Operands op;
    bool done = false;
    int32_t st = prepare(cb, data, key, result, op, &done);
    if (done) return st;
    // Empty data gives an empty result without calling the platform routine.
    if (op.data_len == 0) {
        set_count(result, 0);
        return 0;
    }
    char *out = nullptr;
    st = adu_3straddr(cb, result, &out);
    if (st != 0) return st;
    int32_t bits = 0;
    st = adu_crypt_keybits(cb, key_bits, &bits);
    if (st != 0) return st;
    const int32_t capacity = result->db_length - 2;
    char error[CR_ERROR_SIZE] = "";
    int32_t n = 0;
    const CrRoutine cr = text_flag ? CR_Decode_Decrypt : CR_Decrypt;
    const STATUS status =
        cr(bits, op.key_len, op.key, op.data_len, op.data, capacity, out, &n, error);
    if (status != 0) {
        // The count is cleared before each error, so the result never shows bytes left by an
        // earlier value.
        set_count(result, 0);
        return platform_failure(cb, status, false);
    }
    if (n < 0 || n > capacity) {
        // The result cannot hold the text: an error, not an empty value
        // that looks like a success.
        set_count(result, 0);
        return aduErrorFcn(cb, E_ADF5105_AES_DECRYPT, __FILE__, __LINE__, 0);
    }
    set_count(result, n);
    return 0;
}

extern "C" int32_t adu_aesencrypt_iv_3arg(AdfControlBlock *cb, DataValue *data, DataValue *key,
                                          DataValue *key_bits, DataValue *result)
{
    // The text forms pass 1 and the binary forms pass 0. Each two-operand form passes no key size,
    // so 128 bits applies.
    return adu_aesencrypt_iv_3arg_aux(cb, data, key, key_bits, result, 1);
}

extern "C" int32_t adu_aesencrypt_iv_2arg(AdfControlBlock *cb, DataValue *data, DataValue *key,
                                          DataValue *result)
{
    return adu_aesencrypt_iv_3arg(cb, data, key, nullptr, result);
}

extern "C" int32_t adu_aesdecrypt_iv_3arg(AdfControlBlock *cb, DataValue *data, DataValue *key,
                                          DataValue *key_bits, DataValue *result)
{
    return adu_aesdecrypt_iv_3arg_aux(cb, data, key, key_bits, result, 1);
}

extern "C" int32_t adu_aesdecrypt_iv_2arg(AdfControlBlock *cb, DataValue *data, DataValue *key,
                                          DataValue *result)
{
    return adu_aesdecrypt_iv_3arg(cb, data, key, nullptr, result);
}

extern "C" int32_t adu_aesencrypt_binary_iv_3arg(AdfControlBlock *cb, DataValue *data,
                                                 DataValue *key, DataValue *key_bits,
                                                 DataValue *result)
{
    return adu_aesencrypt_iv_3arg_aux(cb, data, key, key_bits, result, 0);
}

extern "C" int32_t adu_aesencrypt_binary_iv_2arg(AdfControlBlock *cb, DataValue *data,
                                                 DataValue *key, DataValue *result)
{
    return adu_aesencrypt_binary_iv_3arg(cb, data, key, nullptr, result);
}

extern "C" int32_t adu_aesdecrypt_binary_iv_3arg(AdfControlBlock *cb, DataValue *data,
                                                 DataValue *key, DataValue *key_bits,
                                                 DataValue *result)
{
    return adu_aesdecrypt_iv_3arg_aux(cb, data, key, key_bits, result, 0);
}

extern "C" int32_t adu_aesdecrypt_binary_iv_2arg(AdfControlBlock *cb, DataValue *data,
                                                 DataValue *key, DataValue *result)
{
    return adu_aesdecrypt_binary_iv_3arg(cb, data, key, nullptr, result);
}
