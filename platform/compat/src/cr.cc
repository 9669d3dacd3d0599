// Encryption services on OpenSSL 3: AES-CBC with a fresh vector for the
// CR_ routines, and the master-key primitives.  Every secret that passes
// through a local buffer is wiped before the routine returns.
#include "cr.h"

#include <fcntl.h>
#include <openssl/crypto.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/kdf.h>
#include <openssl/params.h>
#include <openssl/rand.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "nm.h"

namespace {

// ---- Shared helpers ----

void say(char *error, const char *text)
{
    // A null error pointer is skipped, and snprintf cuts any longer text to CR_ERROR_SIZE bytes
    // including the terminator, so callers' buffers must hold at least CR_ERROR_SIZE bytes.
    if (error) std::snprintf(error, CR_ERROR_SIZE, "%s", text);
}

// A buffer wiped when it goes.
struct Secret {
    std::vector<unsigned char> b;
    explicit Secret(size_t n) : b(n, 0) {}
    ~Secret()
    {
        if (!b.empty()) OPENSSL_cleanse(b.data(), b.size());
    }
    unsigned char *data() { return b.data(); }
    size_t size() const { return b.size(); }
};

// Only 128, 192 and 256 bits map to a cipher; the null result for any other size is how cr_key
// refuses a key size, and later calls reuse it after that check.
const EVP_CIPHER *cbc(int32_t bits)
{
    return bits == 128   ? EVP_aes_128_cbc()
           : bits == 192 ? EVP_aes_192_cbc()
           : bits == 256 ? EVP_aes_256_cbc()
                         : nullptr;
}

// HKDF with SHA-256, the input as key material and the label as info, with no salt given. Returns
// false when the KDF cannot be fetched or derived.
bool hkdf(const unsigned char *in, size_t in_len, const char *label, unsigned char *out,
          size_t out_len)
{
    EVP_KDF *kdf = EVP_KDF_fetch(nullptr, OSSL_KDF_NAME_HKDF, nullptr);
    if (kdf == nullptr) return false;
    EVP_KDF_CTX *ctx = EVP_KDF_CTX_new(kdf);
    // The context keeps its own reference to the fetched KDF, so the fetch handle can be released
    // at once.
    EVP_KDF_free(kdf);
    if (ctx == nullptr) return false;
    char digest[] = "SHA256";
    OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, digest, 0),
                           OSSL_PARAM_construct_octet_string(
                               OSSL_KDF_PARAM_KEY, const_cast<unsigned char *>(in), in_len),
                           OSSL_PARAM_construct_octet_string(
                               OSSL_KDF_PARAM_INFO, const_cast<char *>(label), std::strlen(label)),
                           OSSL_PARAM_construct_end()};
    const bool ok = EVP_KDF_derive(ctx, out, out_len, params) == 1;
    EVP_KDF_CTX_free(ctx);
    return ok;
}

// The AES key of the CR_ routines: as given when it has the key size's
// length, else stretched with HKDF.
STATUS cr_key(int32_t bits, int32_t key_length, const void *key, unsigned char *out, char *error)
{
    if (cbc(bits) == nullptr) {
        say(error, "key size refused");
        return CR_REFUSED;
    }
    if (key_length <= 0 || key == nullptr) {
        say(error, "empty key refused");
        return CR_REFUSED;
    }
    // For example 192 bits gives 24 bytes: a 24-byte key is copied as is, while a 10-byte or
    // 40-byte key is stretched to 24 bytes by HKDF.
    const size_t n = static_cast<size_t>(bits / 8);
    if (static_cast<size_t>(key_length) == n) {
        std::memcpy(out, key, n);
        return 0;
    }
    if (!hkdf(static_cast<const unsigned char *>(key), static_cast<size_t>(key_length),
              "kpload aes key", out, n)) {
        say(error, "key derivation failed");
        return CR_FAILED;
    }
    return 0;
}

STATUS encrypt_bytes(int32_t bits, int32_t key_length, const void *key, int32_t length,
                     const void *data, unsigned char *out, int32_t *out_length, char *error)
{
    // 32 bytes covers the largest key size, so any accepted size fits.
    Secret k(32);
    STATUS st = cr_key(bits, key_length, key, k.data(), error);
    if (st != 0) return st;
    // The output starts with a fresh random 16-byte vector, which decrypt_bytes later reads back
    // as the first block.
    if (RAND_bytes(out, 16) != 1) {
        say(error, "no random vector");
        return CR_FAILED;
    }
    EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
    int n = 0, m = 0;
    // Default PKCS#7 padding adds 1 to 16 bytes, so the ciphertext after the vector is always a
    // whole number of blocks, matching encrypted_length.
    const bool ok = ctx && EVP_EncryptInit_ex(ctx, cbc(bits), nullptr, k.data(), out) == 1 &&
                    EVP_EncryptUpdate(ctx, out + 16, &n, static_cast<const unsigned char *>(data),
                                      length) == 1 &&
                    EVP_EncryptFinal_ex(ctx, out + 16 + n, &m) == 1;
    EVP_CIPHER_CTX_free(ctx);
    if (!ok) {
        say(error, "encryption failed");
        return CR_FAILED;
    }
    *out_length = 16 + n + m;
    return 0;
}

// Deciphers into a scratch buffer, then hands over what fits.
STATUS decrypt_bytes(int32_t bits, int32_t key_length, const void *key, int32_t length,
                     const unsigned char *in, int32_t capacity, void *output, int32_t *out_length,
                     char *error)
{
    Secret k(32);
    STATUS st = cr_key(bits, key_length, key, k.data(), error);
    if (st != 0) return st;
    // At least the vector plus one padded block, and whole blocks only: 32, 48, 64 and so on.
    if (length < 32 || length % 16 != 0) {
        say(error, "ciphertext of a wrong length");
        return CR_REFUSED;
    }
    // The scratch buffer has the full input length, which is more than the plaintext (at most
    // length minus 16) can need.
    Secret plain(static_cast<size_t>(length));
    EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
    int n = 0, m = 0;
    const bool ok = ctx && EVP_DecryptInit_ex(ctx, cbc(bits), nullptr, k.data(), in) == 1 &&
                    EVP_DecryptUpdate(ctx, plain.data(), &n, in + 16, length - 16) == 1 &&
                    EVP_DecryptFinal_ex(ctx, plain.data() + n, &m) == 1;
    EVP_CIPHER_CTX_free(ctx);
    if (!ok) {
        say(error, "decryption failed");
        // A wrong key most often shows here as a padding failure in the final step, so it is
        // reported as refused rather than failed.
        return CR_REFUSED;
    }
    *out_length = n + m;
    // When the plaintext exceeds capacity nothing is copied but the status is still 0 and
    // *out_length gives the size, so callers must compare it with their capacity; an empty
    // plaintext also copies nothing.
    if (n + m <= capacity && n + m > 0)
        std::memcpy(output, plain.data(), static_cast<size_t>(n + m));
    return 0;
}

// Vector plus padded data: n = 0 gives 16 + 16 = 32, n = 15 gives 32, n = 16 gives 16 + 32 = 48.
int32_t encrypted_length(int32_t n) { return 16 + 16 * (n / 16 + 1); }

constexpr char kZ85[] =
    "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ.-:+=^!/*?&<>()[]{}@%$#";

// Each 4-byte group, read big-endian, becomes five digits written most significant first; n must
// be a multiple of 4, which every output of encrypt_bytes is.
void z85_encode(const unsigned char *in, int32_t n, char *out)
{
    for (int32_t i = 0; i < n; i += 4) {
        uint32_t v = uint32_t(in[i]) << 24 | uint32_t(in[i + 1]) << 16 | uint32_t(in[i + 2]) << 8 |
                     in[i + 3];
        for (int j = 4; j >= 0; --j) {
            out[j] = kZ85[v % 85];
            v /= 85;
        }
        out += 5;
    }
}

bool z85_decode(const char *in, int32_t n, unsigned char *out)
{
    // The lookup table is filled once, on first call, by the static initializer; characters
    // outside the alphabet keep -1.
    static int8_t value[256];
    static const bool ready = [] {
        std::memset(value, -1, sizeof value);
        for (int i = 0; i < 85; ++i)
            value[static_cast<unsigned char>(kZ85[i])] = static_cast<int8_t>(i);
        return true;
    }();
    (void)ready;
    if (n % 5 != 0) return false;
    for (int32_t i = 0; i < n; i += 5) {
        uint64_t v = 0;
        for (int j = 0; j < 5; ++j) {
            const int8_t d = value[static_cast<unsigned char>(in[i + j])];
            if (d < 0) return false;
            v = v * 85 + static_cast<uint64_t>(d);
        }
        // Five digits can reach 85^5 - 1, above 32 bits, so such groups are refused instead of
        // being silently truncated.
        if (v > 0xFFFFFFFFu) return false;
        for (int j = 3; j >= 0; --j) {
            *out++ = static_cast<unsigned char>(v >> (8 * j));
        }
    }
    return true;
}

}  // namespace

extern "C" STATUS CR_Encrypt(int32_t key_bits, int32_t key_length, const void *key,
                             int32_t data_length, const void *data, int32_t capacity, void *output,
                             int32_t *output_length, char *error)
{
    // Both checks come before any key or cipher work, so a refusal here writes nothing to error.
    if (data_length < 0 || output_length == nullptr) return CR_REFUSED;
    // The capacity is checked against the padded size before encrypting; for 20 data bytes that is
    // 48.
    if (encrypted_length(data_length) > capacity) {
        say(error, "output above the capacity");
        return CR_TOO_LONG;
    }
    return encrypt_bytes(key_bits, key_length, key, data_length, data,
                         static_cast<unsigned char *>(output), output_length, error);
}

extern "C" STATUS CR_Decrypt(int32_t key_bits, int32_t key_length, const void *key,
                             int32_t data_length, const void *data, int32_t capacity, void *output,
                             int32_t *output_length, char *error)
{
    if (data_length < 0 || output_length == nullptr) return CR_REFUSED;
    return decrypt_bytes(key_bits, key_length, key, data_length,
                         static_cast<const unsigned char *>(data), capacity, output, output_length,
                         error);
}

extern "C" STATUS CR_Encrypt_Encode(int32_t key_bits, int32_t key_length, const void *key,
                                    int32_t data_length, const void *data, int32_t capacity,
                                    void *output, int32_t *output_length, char *error)
{
    if (data_length < 0 || output_length == nullptr) return CR_REFUSED;
    const int32_t bytes = encrypted_length(data_length);
    // Capacity counts encoded characters: 48 raw bytes need 48 / 4 * 5 = 60 characters. No
    // terminator is written.
    if (bytes / 4 * 5 > capacity) {
        say(error, "output above the capacity");
        return CR_TOO_LONG;
    }
    // Sized exactly by encrypted_length, which is what encrypt_bytes writes for this input length.
    std::vector<unsigned char> raw(static_cast<size_t>(bytes));
    int32_t n = 0;
    const STATUS st =
        encrypt_bytes(key_bits, key_length, key, data_length, data, raw.data(), &n, error);
    if (st != 0) return st;
    z85_encode(raw.data(), n, static_cast<char *>(output));
    *output_length = n / 4 * 5;
    return 0;
}

extern "C" STATUS CR_Decode_Decrypt(int32_t key_bits, int32_t key_length, const void *key,
                                    int32_t data_length, const void *data, int32_t capacity,
                                    void *output, int32_t *output_length, char *error)
{
    if (data_length < 0 || output_length == nullptr) return CR_REFUSED;
    // Only whole five-character groups can decode; each gives four bytes for the raw buffer.
    if (data_length % 5 != 0) {
        say(error, "text of a wrong length");
        return CR_REFUSED;
    }
    std::vector<unsigned char> raw(static_cast<size_t>(data_length / 5 * 4));
    if (!z85_decode(static_cast<const char *>(data), data_length, raw.data())) {
        say(error, "not an enciphered text");
        return CR_REFUSED;
    }
    // The decoded bytes go through the same length, key and padding checks as CR_Decrypt.
    return decrypt_bytes(key_bits, key_length, key, static_cast<int32_t>(raw.size()), raw.data(),
                         capacity, output, output_length, error);
}

// ---- Master keys ----

namespace {

// One AES block, enciphered under the master key and compared in cr_mkey_check_passphrase.
constexpr char kCheckText[] = "kpload mkey chk.";  // 16 bytes
static_assert(sizeof kCheckText == 17);
constexpr char kOperandLabel[] = "kpload mkey operand";
// Marks the 24-byte stored KDF parameter layout read by cr_mkey_kdf_set_params and written by
// cr_mkey_kdf_get_params.
constexpr unsigned char kParamsMagic[4] = {'K', 'P', 'S', '1'};

// State kept between the cr_mkey_kdf_ calls: cost is the scrypt exponent (cost 15 gives N =
// 32768), and have_salt gates get_params and derive until a salt is set.
struct KdfContext {
    int32_t cost = 15;
    int32_t parallelism = 1;
    unsigned char salt[16] = {};
    bool have_salt = false;
};

// Single-call AES with a zero vector and no padding, so n must be a whole number of blocks; only a
// cipher with a 32-byte key and 16-byte vector is accepted, and a + b must equal n.
bool aes256(void *cipher, bool enc, const unsigned char *key, const unsigned char *in, int32_t n,
            unsigned char *out)
{
    EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
    unsigned char iv[16] = {};
    int a = 0, b = 0;
    const bool ok = ctx && EVP_CIPHER_get_key_length(static_cast<EVP_CIPHER *>(cipher)) == 32 &&
                    EVP_CIPHER_get_iv_length(static_cast<EVP_CIPHER *>(cipher)) == 16 &&
                    EVP_CipherInit_ex(ctx, static_cast<EVP_CIPHER *>(cipher), nullptr, key, iv,
                                      enc ? 1 : 0) == 1 &&
                    EVP_CIPHER_CTX_set_padding(ctx, 0) == 1 &&
                    EVP_CipherUpdate(ctx, out, &a, in, n) == 1 &&
                    EVP_CipherFinal_ex(ctx, out + a, &b) == 1 && a + b == n;
    EVP_CIPHER_CTX_free(ctx);
    return ok;
}

// The key of the protected passphrases, from the key file.
bool obfuscation_key(unsigned char key[32])
{
    std::string path;
    char *v = nullptr;
    // The explicit file path wins; otherwise the file is mkey.key under the QX_KPLOAD_DATA
    // directory, and with neither value there is no key.
    NMgtAt("QX_MKEY_KEYFILE", &v);
    if (v && *v) {
        path = v;
    } else {
        NMgtAt("QX_KPLOAD_DATA", &v);
        if (!v || !*v) return false;
        path = std::string(v) + "/mkey.key";
    }
    // O_NOFOLLOW refuses a symbolic link as the last path component, in both the read and the
    // create opens.
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0 && errno == ENOENT) {
        Secret fresh(32);
        if (RAND_priv_bytes(fresh.data(), 32) != 1) return false;
        // O_EXCL makes creation fail if the file exists, so two processes racing here end up
        // reading one shared key.
        fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd < 0) {
            // Someone else made it meanwhile: read theirs.
            if (errno != EEXIST) return false;
        } else {
            const bool ok = write(fd, fresh.data(), 32) == 32 && fsync(fd) == 0;
            close(fd);
            if (!ok) {
                // A partly written file is removed so that it is not later read as a key.
                unlink(path.c_str());
                return false;
            }
        }
        fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    }
    if (fd < 0) return false;
    struct stat st;
    // The key is used only from a regular file of exactly 32 bytes with no group or other
    // permission bits; otherwise the output is wiped and false returned.
    bool ok =
        fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & 077) == 0 && st.st_size == 32;
    ok = ok && read(fd, key, 32) == 32;
    close(fd);
    if (!ok) OPENSSL_cleanse(key, 32);
    return ok;
}

}  // namespace

// Null stands for the default library context and no property query in the fetch calls.
extern "C" void *cr_mkey_get_ossl_default_lib_context(void) { return nullptr; }
extern "C" const char *cr_mkey_get_cipher_name(void) { return "AES-256-CBC"; }
extern "C" const char *cr_mkey_get_md_name(void) { return "SHA256"; }
extern "C" const char *cr_mkey_get_ossl_prop_str(void) { return nullptr; }

extern "C" void *cr_mkey_get_cipher(void *library, const char *name, const char *properties)
{
    // A fetched cipher is reference counted and must be released with cr_mkey_free_cipher.
    return name ? EVP_CIPHER_fetch(static_cast<OSSL_LIB_CTX *>(library), name, properties)
                : nullptr;
}
extern "C" void cr_mkey_free_cipher(void *cipher)
{
    EVP_CIPHER_free(static_cast<EVP_CIPHER *>(cipher));
}
extern "C" void *cr_mkey_get_md(void *library, const char *name, const char *properties)
{
    return name ? EVP_MD_fetch(static_cast<OSSL_LIB_CTX *>(library), name, properties) : nullptr;
}
extern "C" void cr_mkey_free_md(void *md) { EVP_MD_free(static_cast<EVP_MD *>(md)); }

extern "C" const char *cr_mkey_get_passphrase_chk_str(void) { return kCheckText; }
extern "C" const char *cr_mkey_get_key_str(int32_t kind)
{
    // Only kind 1 has a label; every other kind gives null.
    return kind == 1 ? kOperandLabel : nullptr;
}

extern "C" int32_t cr_mkey_check_bump_passphrase(const char *passphrase, int32_t *length,
                                                 int32_t size)
{
    // Returns 0 only when the passphrase is non-empty, terminated within size bytes, and *length
    // already equals its length; for example size 10, "abc" and *length 3.
    if (passphrase == nullptr || length == nullptr || size < 2) return 1;
    const size_t n = strnlen(passphrase, static_cast<size_t>(size));
    if (n == 0 || n >= static_cast<size_t>(size) || static_cast<int32_t>(n) != *length) return 1;
    *length = static_cast<int32_t>(n);
    return 0;
}

extern "C" int32_t cr_mkey_generate_passphrase(char *buffer, int32_t *length)
{
    // On entry *length is the buffer capacity: 64 characters plus the terminator.
    if (buffer == nullptr || length == nullptr || *length < 65) return 1;
    Secret raw(48);
    if (RAND_priv_bytes(raw.data(), 48) != 1) return 1;
    // 48 random bytes as 60 characters, plus 4 more from the same alphabet.
    z85_encode(raw.data(), 48, buffer);
    for (int i = 0; i < 4; ++i) buffer[60 + i] = kZ85[raw.data()[i] % 85];
    buffer[64] = '\0';
    *length = 64;
    return 0;
}

extern "C" int32_t cr_mkey_generate_rand_key(unsigned char *key, int32_t length)
{
    if (key == nullptr || length <= 0) return 1;
    return RAND_priv_bytes(key, length) == 1 ? 0 : 1;
}

extern "C" int32_t cr_mkey_generate_derived_keys(void *md, int32_t, int32_t, MasterKeyContext *c)
{
    // The md and the two integer arguments are not used beyond the null check; the second key
    // comes from HKDF-SHA256 over the 32-byte master key, and is left zeroed with length 0 on
    // failure.
    if (md == nullptr || c == nullptr || c->master_key_length != 32) return 1;
    std::memset(c->second_key, 0, sizeof c->second_key);
    c->second_key_length = 0;
    if (!hkdf(c->master_key, 32, "kpload mkey second key", c->second_key, 32)) return 1;
    c->second_key_length = 32;
    return 0;
}

extern "C" int32_t cr_mkey_digest(void *md, const unsigned char *data, int32_t length,
                                  const char *key_text, unsigned char *output,
                                  int32_t *output_length)
{
    if (md == nullptr || data == nullptr || key_text == nullptr || output == nullptr ||
        output_length == nullptr || length < 0)
        return 1;
    const int size = EVP_MD_get_size(static_cast<EVP_MD *>(md));
    // On entry *output_length is the capacity and must hold the digest size, 32 for SHA-256; on
    // success it becomes the HMAC length.
    if (size <= 0 || size > *output_length) return 1;
    unsigned int n = 0;
    // The key text is the HMAC key and the data is the message.
    if (HMAC(static_cast<EVP_MD *>(md), key_text, static_cast<int>(std::strlen(key_text)), data,
             static_cast<size_t>(length), output, &n) == nullptr)
        return 1;
    *output_length = static_cast<int32_t>(n);
    return 0;
}

extern "C" int32_t cr_mkey_xor(const unsigned char *a, int32_t a_length, const unsigned char *b,
                               int32_t b_length, unsigned char *output, int32_t *output_length)
{
    // Both inputs must be non-empty, equally long and fit the capacity given in *output_length.
    if (!a || !b || !output || !output_length || a_length <= 0 || a_length != b_length ||
        a_length > *output_length)
        return 1;
    for (int32_t i = 0; i < a_length; ++i) output[i] = a[i] ^ b[i];
    *output_length = a_length;
    return 0;
}

extern "C" int32_t cr_mkey_kdf_set_ctx(void **kdf_context, int32_t cost, int32_t parallelism)
{
    if (kdf_context == nullptr) return 1;
    // Zero selects the defaults; the checked ranges are the same ones cr_mkey_kdf_set_params
    // accepts from stored bytes.
    if (cost == 0) cost = 15;
    if (parallelism == 0) parallelism = 1;
    if (cost < 10 || cost > 20 || parallelism < 1 || parallelism > 4) return 1;
    // The context is allocated on first use and owned by the caller through this pointer until
    // cr_mkey_kdf_clear_params with flag 1 frees it.
    if (*kdf_context == nullptr) *kdf_context = new (std::nothrow) KdfContext;
    auto *k = static_cast<KdfContext *>(*kdf_context);
    if (k == nullptr) return 1;
    k->cost = cost;
    k->parallelism = parallelism;
    return 0;
}

extern "C" int32_t cr_mkey_kdf_set_params(void **kdf_context, unsigned char *params_1,
                                          unsigned char *, int32_t size, int32_t fresh)
{
    // The second parameter area is not read; size must hold the 24-byte layout.
    if (kdf_context == nullptr || params_1 == nullptr || size < 24) return 1;
    if (*kdf_context == nullptr) *kdf_context = new (std::nothrow) KdfContext;
    auto *k = static_cast<KdfContext *>(*kdf_context);
    if (k == nullptr) return 1;
    // A fresh setup keeps the current cost and parallelism and only draws a new random salt.
    if (fresh) {
        if (RAND_bytes(k->salt, 16) != 1) return 1;
        k->have_salt = true;
        return 0;
    }
    // Stored: magic, cost, parallelism, two reserved bytes, salt.
    if (std::memcmp(params_1, kParamsMagic, 4) != 0 || params_1[4] < 10 || params_1[4] > 20 ||
        params_1[5] < 1 || params_1[5] > 4)
        return 1;
    // Layout: bytes 0 to 3 magic, 4 cost, 5 parallelism, 6 and 7 reserved, 8 to 23 salt.
    k->cost = params_1[4];
    k->parallelism = params_1[5];
    std::memcpy(k->salt, params_1 + 8, 16);
    k->have_salt = true;
    return 0;
}

extern "C" int32_t cr_mkey_kdf_get_params(void *kdf_context, unsigned char *params_1,
                                          int32_t size_1, unsigned char *params_2, int32_t size_2)
{
    auto *k = static_cast<KdfContext *>(kdf_context);
    if (k == nullptr || !k->have_salt || params_1 == nullptr || size_1 < 24 ||
        (params_2 && size_2 < 0))
        return 1;
    // All size_1 bytes are zeroed first, so the reserved bytes and anything past 24 are zero.
    std::memset(params_1, 0, static_cast<size_t>(size_1));
    std::memcpy(params_1, kParamsMagic, 4);
    params_1[4] = static_cast<unsigned char>(k->cost);
    params_1[5] = static_cast<unsigned char>(k->parallelism);
    std::memcpy(params_1 + 8, k->salt, 16);
    // The second area has no content and is only zeroed.
    if (params_2) std::memset(params_2, 0, static_cast<size_t>(size_2));
    return 0;
}

extern "C" int32_t cr_mkey_kdf_derive(void *kdf_context, const char *passphrase, unsigned char *key,
                                      int32_t length)
{
    auto *k = static_cast<KdfContext *>(kdf_context);
    if (k == nullptr || !k->have_salt || passphrase == nullptr || key == nullptr || length <= 0)
        return 1;
    const size_t n = strnlen(passphrase, CR_MKEY_PASSPHRASE_SIZE);
    // The passphrase must be non-empty and terminated before CR_MKEY_PASSPHRASE_SIZE bytes.
    if (n == 0 || n >= CR_MKEY_PASSPHRASE_SIZE) return 1;
    // scrypt with N = 2^cost, r = 8, p = parallelism and a 1 GiB memory limit; cost 15 with r 8
    // needs about 32 MiB.
    return EVP_PBE_scrypt(passphrase, n, k->salt, 16, uint64_t(1) << k->cost, 8,
                          static_cast<uint64_t>(k->parallelism), uint64_t(1) << 30, key,
                          static_cast<size_t>(length)) == 1
               ? 0
               : 1;
}

extern "C" int32_t cr_mkey_kdf_clear_params(void **kdf_context, int32_t flag)
{
    // Clearing an absent context succeeds without doing anything.
    if (kdf_context == nullptr || *kdf_context == nullptr) return 0;
    auto *k = static_cast<KdfContext *>(*kdf_context);
    // After the wipe, get_params and derive refuse until a salt is set again; any other flag value
    // keeps the allocation for reuse.
    OPENSSL_cleanse(k->salt, sizeof k->salt);
    k->have_salt = false;
    if (flag == 1) {
        delete k;
        *kdf_context = nullptr;
    }
    return 0;
}

extern "C" int32_t cr_mkey_encrypt(void *cipher, const unsigned char *input, int32_t length,
                                   const unsigned char *key, unsigned char *output,
                                   int32_t *output_length)
{
    // Only whole blocks, and *output_length on entry is the capacity; the output has the same
    // length as the input.
    if (!cipher || !input || !key || !output || !output_length || length <= 0 || length % 16 != 0 ||
        length > *output_length)
        return 1;
    if (!aes256(cipher, true, key, input, length, output)) return 1;
    *output_length = length;
    return 0;
}

extern "C" int32_t cr_mkey_decrypt(void *cipher, const unsigned char *key,
                                   const unsigned char *input, int32_t length,
                                   unsigned char *output, int32_t *output_length)
{
    if (!cipher || !input || !key || !output || !output_length || length <= 0 || length % 16 != 0 ||
        length > *output_length)
        return 1;
    if (!aes256(cipher, false, key, input, length, output)) return 1;
    *output_length = length;
    return 0;
}

extern "C" int32_t cr_mkey_check_passphrase(void *cipher, const unsigned char *key,
                                            const unsigned char *check, int32_t length)
{
    // Decrypts the single stored block with the candidate key and compares it with the check text
    // in constant time; 0 means the key matches.
    if (!cipher || !key || !check || length != 16) return 1;
    unsigned char plain[16];
    const bool ok =
        aes256(cipher, false, key, check, 16, plain) && CRYPTO_memcmp(plain, kCheckText, 16) == 0;
    OPENSSL_cleanse(plain, sizeof plain);
    return ok ? 0 : 1;
}

extern "C" int32_t cr_mkey_init_obf_passphrase(unsigned char *area, int32_t *length)
{
    // Zeroes the whole area given by *length and marks it as holding no protected passphrase.
    if (area == nullptr || length == nullptr || *length <= 0) return 1;
    std::memset(area, 0, static_cast<size_t>(*length));
    *length = 0;
    return 0;
}

// Protected form: 12-byte nonce, the enciphered text, 16-byte tag.
extern "C" int32_t cr_mkey_obfuscate(const char *passphrase, unsigned char *area, int32_t *length)
{
    if (passphrase == nullptr || area == nullptr || length == nullptr) return 1;
    const size_t n = strnlen(passphrase, CR_MKEY_PASSPHRASE_SIZE);
    // The area must fit nonce, text and tag: a 20-character passphrase needs 48 bytes.
    if (n == 0 || n >= CR_MKEY_PASSPHRASE_SIZE || static_cast<int64_t>(n) + 28 > *length) return 1;
    Secret key(32);
    if (!obfuscation_key(key.data())) return 1;
    // A new random nonce is drawn for every call, so the same passphrase gives a different
    // protected form each time.
    if (RAND_bytes(area, 12) != 1) return 1;
    EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
    int a = 0, b = 0;
    const bool ok =
        ctx && EVP_EncryptInit_ex(ctx, EVP_aes_256_gcm(), nullptr, key.data(), area) == 1 &&
        EVP_EncryptUpdate(ctx, area + 12, &a, reinterpret_cast<const unsigned char *>(passphrase),
                          static_cast<int>(n)) == 1 &&
        EVP_EncryptFinal_ex(ctx, area + 12 + a, &b) == 1 &&
        EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_GET_TAG, 16, area + 12 + a + b) == 1;
    EVP_CIPHER_CTX_free(ctx);
    if (!ok) return 1;
    *length = 12 + a + b + 16;
    return 0;
}

extern "C" int32_t cr_mkey_deobfuscate(const unsigned char *area, int32_t length, char *buffer,
                                       int32_t *text_length)
{
    // At least one character beyond nonce and tag, and short enough that a buffer of
    // CR_MKEY_PASSPHRASE_SIZE bytes holds the text and its terminator.
    if (area == nullptr || buffer == nullptr || text_length == nullptr || length < 29 ||
        length - 28 >= CR_MKEY_PASSPHRASE_SIZE)
        return 1;
    Secret key(32);
    if (!obfuscation_key(key.data())) return 1;
    const int n = length - 28;
    // The extra block of room covers anything the final step may write.
    Secret plain(static_cast<size_t>(n) + 16);
    EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
    int a = 0, b = 0;
    // The tag is set before the final step, which fails on any change to nonce, text or tag; a
    // decrypted text holding a zero byte is also refused, since it could not be returned as a C
    // string.
    const bool ok = ctx &&
                    EVP_DecryptInit_ex(ctx, EVP_aes_256_gcm(), nullptr, key.data(), area) == 1 &&
                    EVP_DecryptUpdate(ctx, plain.data(), &a, area + 12, n) == 1 &&
                    EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_TAG, 16,
                                        const_cast<unsigned char *>(area + 12 + n)) == 1 &&
                    EVP_DecryptFinal_ex(ctx, plain.data() + a, &b) == 1 && a + b == n &&
                    std::memchr(plain.data(), 0, static_cast<size_t>(n)) == nullptr;
    EVP_CIPHER_CTX_free(ctx);
    if (!ok) return 1;
    // buffer must hold n + 1 bytes, which is at most CR_MKEY_PASSPHRASE_SIZE by the length check
    // above.
    std::memcpy(buffer, plain.data(), static_cast<size_t>(n));
    buffer[n] = '\0';
    *text_length = n;
    return 0;
}
