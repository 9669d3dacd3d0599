// The CR_ routines: what they write can be read by anyone who knows the
// format (AES-CBC with the vector in front, PKCS#7, HKDF-SHA256 for keys of
// another length, Z85 text), checked with OpenSSL as the oracle; the
// capacity is never overrun; every decryption failure is one status.
#include <gtest/gtest.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/kdf.h>

#include <cstring>
#include <string>
#include <vector>

#include "cr.h"

namespace {

// The 85 characters are listed in digit order, so a character's index is its digit value.
const char kAlphabet[] =
    "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ.-:+=^!/*?&<>()[]{}@%$#";

// Each group of four bytes is read as a big-endian number and written as five base-85 digits, most
// significant first. Bytes left over after the last full group are dropped, which is why the
// callers pass only multiples of 16.
std::string z85(const std::string &bytes)
{
    std::string out;
    for (size_t i = 0; i + 4 <= bytes.size(); i += 4) {
        uint32_t v = 0;
        for (int j = 0; j < 4; ++j) v = v << 8 | static_cast<unsigned char>(bytes[i + j]);
        char five[5];
        for (int j = 4; j >= 0; --j) {
            five[j] = kAlphabet[v % 85];
            v /= 85;
        }
        out.append(five, 5);
    }
    return out;
}

// A key of exactly bits/8 bytes is used as it is. Any other length is stretched or shrunk with
// HKDF-SHA256, using no salt and a fixed info string. For example, "mykey" at 128 bits becomes 16
// derived bytes.
std::string key_for(const std::string &key, int bits)
{
    if (key.size() == static_cast<size_t>(bits / 8)) return key;
    std::string out(static_cast<size_t>(bits / 8), '\0');
    EVP_KDF *kdf = EVP_KDF_fetch(nullptr, "HKDF", nullptr);
    EVP_KDF_CTX *ctx = EVP_KDF_CTX_new(kdf);
    char digest[] = "SHA256", info[] = "kpload aes key";
    OSSL_PARAM p[] = {
        OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, digest, 0),
        OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_KEY, const_cast<char *>(key.data()),
                                          key.size()),
        OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_INFO, info, std::strlen(info)),
        OSSL_PARAM_construct_end()};
    // EVP_KDF_derive returns 1 on success.
    EXPECT_EQ(EVP_KDF_derive(ctx, reinterpret_cast<unsigned char *>(out.data()), out.size(), p), 1);
    EVP_KDF_CTX_free(ctx);
    EVP_KDF_free(kdf);
    return out;
}

// OpenSSL's AES-CBC with PKCS#7 under a given vector: vector + ciphertext.
std::string oracle_encrypt(const std::string &plain, const std::string &key, int bits,
                           const std::string &iv)
{
    // Any size other than 128 or 192 selects AES-256.
    const EVP_CIPHER *c = bits == 128   ? EVP_aes_128_cbc()
                          : bits == 192 ? EVP_aes_192_cbc()
                                        : EVP_aes_256_cbc();
    const std::string k = key_for(key, bits);
    // PKCS#7 adds between 1 and 16 bytes, so plain + 32 is always enough room.
    std::string out(plain.size() + 32, '\0');
    int n = 0, m = 0;
    EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
    auto u = [](const std::string &s) { return reinterpret_cast<const unsigned char *>(s.data()); };
    EVP_EncryptInit_ex(ctx, c, nullptr, u(k), u(iv));
    EVP_EncryptUpdate(ctx, reinterpret_cast<unsigned char *>(out.data()), &n, u(plain),
                      static_cast<int>(plain.size()));
    EVP_EncryptFinal_ex(ctx, reinterpret_cast<unsigned char *>(out.data()) + n, &m);
    EVP_CIPHER_CTX_free(ctx);
    out.resize(static_cast<size_t>(n + m));
    // The vector is placed in front of the ciphertext, which is the layout CR_Decrypt reads.
    return iv + out;
}

// A known eight-byte input fixes both the order of the alphabet and the order of the digits.
TEST(CryptoRandom, TheAlphabetIsZ85)
{
    // The published example: 86 4F D2 6F B5 59 F7 5B is "HelloWorld".
    EXPECT_EQ(z85(std::string("\x86\x4F\xD2\x6F\xB5\x59\xF7\x5B", 8)), "HelloWorld");
}

// For each key size, the test first decrypts OpenSSL's output, both as bytes and as Z85 text, into
// a capacity of exactly the plaintext length. It then checks that CR_Encrypt produces what OpenSSL
// produces under the same vector. The keys of the wrong length exercise the HKDF path.
TEST(CryptoRandom, ForeignCiphertextDeciphersAndOursMatchesTheFormat)
{
    const std::string iv = "0123456789abcdef";
    struct Case {
        int bits;
        std::string key;
        std::string plain;
    } cases[] = {
        {128, "mykey", "hello"},
        {128, std::string(16, 'k'), ""},
        {192, std::string(24, '\x01'), std::string(16, 'x')},
        {192, "a much longer key than twenty-four bytes", std::string(31, 'y')},
        {256, std::string(32, '\xF0'), std::string(100, 'z')},
        {256, "k", "short"},
    };
    for (const Case &c : cases) {
        const std::string foreign = oracle_encrypt(c.plain, c.key, c.bits, iv);
        // The extra byte, filled with 0x5A, shows whether anything was written past the capacity.
        std::vector<char> out(c.plain.size() + 1, '\x5A');
        int32_t n = -1;
        ASSERT_EQ(CR_Decrypt(c.bits, static_cast<int32_t>(c.key.size()), c.key.data(),
                             static_cast<int32_t>(foreign.size()), foreign.data(),
                             static_cast<int32_t>(c.plain.size()), out.data(), &n, nullptr),
                  0)
            << c.bits << " " << c.key;
        EXPECT_EQ(std::string(out.data(), static_cast<size_t>(n)), c.plain);
        EXPECT_EQ(out[c.plain.size()], '\x5A') << "nothing past the capacity";
        const std::string text = z85(foreign);
        n = -1;
        ASSERT_EQ(CR_Decode_Decrypt(c.bits, static_cast<int32_t>(c.key.size()), c.key.data(),
                                    static_cast<int32_t>(text.size()), text.data(),
                                    static_cast<int32_t>(c.plain.size()), out.data(), &n, nullptr),
                  0);
        EXPECT_EQ(std::string(out.data(), static_cast<size_t>(n)), c.plain);

        // Ours: the vector in front, the rest as OpenSSL makes it under it.
        const int32_t need = 16 + 16 * (static_cast<int32_t>(c.plain.size()) / 16 + 1);
        std::vector<char> ours(static_cast<size_t>(need) + 1, '\x5A');
        ASSERT_EQ(CR_Encrypt(c.bits, static_cast<int32_t>(c.key.size()), c.key.data(),
                             static_cast<int32_t>(c.plain.size()), c.plain.data(), need,
                             ours.data(), &n, nullptr),
                  0);
        ASSERT_EQ(n, need);
        EXPECT_EQ(ours[static_cast<size_t>(need)], '\x5A');
        const std::string mine(ours.data(), static_cast<size_t>(n));
        // The vector CR_Encrypt chose is read from the first 16 bytes of its output, so OpenSSL
        // can repeat the encryption under it.
        EXPECT_EQ(mine, oracle_encrypt(c.plain, c.key, c.bits, mine.substr(0, 16)));
        // need is always a multiple of 16, so need / 4 * 5 is the exact Z85 length. For example,
        // 48 bytes become 60 characters.
        std::vector<char> text_out(static_cast<size_t>(need / 4 * 5));
        ASSERT_EQ(CR_Encrypt_Encode(c.bits, static_cast<int32_t>(c.key.size()), c.key.data(),
                                    static_cast<int32_t>(c.plain.size()), c.plain.data(),
                                    need / 4 * 5, text_out.data(), &n, nullptr),
                  0);
        EXPECT_EQ(n, need / 4 * 5);
    }
}

// The cases are run as the array is built, in order, and want holds the expected statuses in the
// same order. out starts zeroed, so the ciphertexts it feeds in are zero bytes. A 16-byte
// plaintext needs 48 bytes or 60 characters, so one less is CR_TOO_LONG. A 16-byte input holds the
// vector but no block, 40 is not a whole number of blocks and 41 characters are not a whole number
// of Z85 groups.
TEST(CryptoRandom, RefusalsAndCapacity)
{
    char out[256] = {};
    char error[CR_ERROR_SIZE];
    int32_t n = 0;
    const std::string key(16, 'k'), plain = "sixteen bytes!!!";
    struct Case {
        const char *what;
        STATUS status;
    } cases[] = {
        {"empty key", CR_Encrypt(128, 0, "", 5, "hello", 256, out, &n, error)},
        {"key size 64", CR_Encrypt(64, 16, key.data(), 5, "hello", 256, out, &n, error)},
        {"one byte short of the room",
         CR_Encrypt(128, 16, key.data(), 16, plain.data(), 47, out, &n, error)},
        {"text one character short",
         CR_Encrypt_Encode(128, 16, key.data(), 16, plain.data(), 59, out, &n, error)},
        {"decrypt 16 bytes", CR_Decrypt(128, 16, key.data(), 16, out, 256, out + 100, &n, error)},
        {"decrypt 40 bytes", CR_Decrypt(128, 16, key.data(), 40, out, 256, out + 100, &n, error)},
        {"text of 41 characters",
         CR_Decode_Decrypt(128, 16, key.data(), 41, out, 256, out + 100, &n, error)},
        {"text with a quote",
         CR_Decode_Decrypt(128, 16, key.data(), 40, "'123456789012345678901234567890123456789", 256,
                           out + 100, &n, error)},
        {"decrypt with an empty key", CR_Decrypt(128, 0, "", 32, out, 256, out + 100, &n, error)},
    };
    const STATUS want[] = {CR_REFUSED, CR_REFUSED, CR_TOO_LONG, CR_TOO_LONG, CR_REFUSED,
                           CR_REFUSED, CR_REFUSED, CR_REFUSED,  CR_REFUSED};
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i)
        EXPECT_EQ(cases[i].status, want[i]) << cases[i].what;
    // The exact room is enough, for bytes and for text.
    EXPECT_EQ(CR_Encrypt(128, 16, key.data(), 16, plain.data(), 48, out, &n, error), 0);
    EXPECT_EQ(CR_Encrypt_Encode(128, 16, key.data(), 16, plain.data(), 60, out, &n, error), 0);
    // A result that does not fit is told by its length, nothing written.
    char cipher[48];
    // cipher holds the 48-byte encryption of a 16-byte plaintext. Decrypting it into a capacity of
    // 15 still returns 0, reports the needed 16 in n and leaves out untouched.
    ASSERT_EQ(CR_Encrypt(128, 16, key.data(), 16, plain.data(), 48, cipher, &n, error), 0);
    std::memset(out, 0x5A, sizeof out);
    ASSERT_EQ(CR_Decrypt(128, 16, key.data(), 48, cipher, 15, out, &n, error), 0);
    EXPECT_EQ(n, 16);
    EXPECT_EQ(out[0], 0x5A);
}

}  // namespace
