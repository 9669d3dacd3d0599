// aes_encrypt and aes_decrypt: the block cipher against the published
// vectors, the stored format against OpenSSL's CBC on the same bytes, and
// the operand rules of the SQL entries.
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "aducrypt.h"
#include "string_fixture.h"

namespace {

using adu_test::area;
using adu_test::fixed;
using adu_test::Value;
using adu_test::varying;

// Reads the text two hex digits at a time into one byte each, e.g. "0a1f" gives 0x0a then 0x1f;
// the loop needs both h[i] and h[i + 1], so a trailing odd digit is dropped.
std::string unhex(const char *h)
{
    std::string s;
    for (size_t i = 0; h[i] && h[i + 1]; i += 2)
        s.push_back(static_cast<char>(std::stoi(std::string(h + i, 2), nullptr, 16)));
    return s;
}

// Writes each byte as two lowercase hex digits, high nibble first (0xc4 becomes "c4"), so results
// compare directly with the lowercase vectors below.
std::string hex(const std::string &s)
{
    static const char d[] = "0123456789abcdef";
    std::string h;
    for (unsigned char c : s) {
        h += d[c >> 4];
        h += d[c & 15];
    }
    return h;
}

// Views the string's bytes as unsigned for the cipher and OpenSSL calls; the pointer is valid only
// while s lives unchanged.
const unsigned char *u(const std::string &s)
{
    return reinterpret_cast<const unsigned char *>(s.data());
}

TEST(AesBlock, StandardVectorsBothWays)
{
    const std::string plain = unhex("00112233445566778899aabbccddeeff");
    // One 32-byte key serves all three sizes; the 128- and 192-bit cases take only its first 16
    // and 24 bytes.
    const std::string key =
        unhex("000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f");
    struct Case {
        int bits;
        int rounds;
        const char *cipher;
    } cases[] = {
        {128, 10, "69c4e0d86a7b0430d8cdb78070b4c55a"},
        {192, 12, "dda97ca4864cdfe06eaf70a0ec0d7191"},
        {256, 14, "8ea2b7ca516745bfeafc49904b496089"},
    };
    // For each key size the block is enciphered, deciphered back, then deciphered again with input
    // and output sharing one buffer.
    for (const Case &c : cases) {
        // One schedule array is reused: the decrypt setup overwrites it only after the encryption
        // that needed the encrypt schedule is done.
        uint32_t rk[ADU_AES_SCHEDULE_WORDS];
        unsigned char out[16], back[16];
        // Setup answers the round count (10, 12 or 14 here), and that count must be passed on to
        // every block call.
        ASSERT_EQ(adu_rijndaelSetupEncrypt(rk, u(key), c.bits), c.rounds);
        adu_rijndaelEncrypt(rk, c.rounds, u(plain), out);
        EXPECT_EQ(hex(std::string(reinterpret_cast<char *>(out), 16)), c.cipher) << c.bits;
        ASSERT_EQ(adu_rijndaelSetupDecrypt(rk, u(key), c.bits), c.rounds);
        adu_rijndaelDecrypt(rk, c.rounds, out, back);
        EXPECT_EQ(std::string(reinterpret_cast<char *>(back), 16), plain) << c.bits;
        // In place, as the header allows.
        std::memcpy(back, out, 16);
        adu_rijndaelDecrypt(rk, c.rounds, back, back);
        EXPECT_EQ(std::string(reinterpret_cast<char *>(back), 16), plain) << c.bits;
    }
    uint32_t rk[ADU_AES_SCHEDULE_WORDS];
    // Key sizes other than 128, 192 and 256 bits give 0 rounds from either setup, shown with 160
    // and 64.
    EXPECT_EQ(adu_rijndaelSetupEncrypt(rk, u(key), 160), 0);
    EXPECT_EQ(adu_rijndaelSetupDecrypt(rk, u(key), 64), 0);
}

// A varying operand of type 24; capacity is forwarded to varying unchanged, -1 by default.
Value vbyte(const std::string &bytes, int32_t capacity = -1)
{
    return varying(24, bytes, capacity);
}

// Native-order integer bytes of the given width under type 30; widths other than 2 and 4 copy the
// first width bytes of the int64, which on a little-endian host is its low part, so width 8 holds
// all of v and width 1 its low byte.
Value integer(int64_t v, int width)
{
    std::string b(static_cast<size_t>(width), '\0');
    if (width == 2) {
        const int16_t x = static_cast<int16_t>(v);
        std::memcpy(b.data(), &x, 2);
    } else if (width == 4) {
        const int32_t x = static_cast<int32_t>(v);
        std::memcpy(b.data(), &x, 4);
    } else {
        std::memcpy(b.data(), &v, static_cast<size_t>(width));
    }
    return fixed(30, b);
}

// The result area the length rule gives: 16 x ceil(L / 16) + 2.
Value enc_area(const Value &data)
{
    // Example: db_length 17 gives (17 + 15) / 16 * 16 + 2 = 32 + 2 = 34 bytes, two blocks plus the
    // count.
    const int32_t l = data.dv.db_length;
    return area(24, (l + 15) / 16 * 16 + 2);
}

// A nullable copy of a value, NULL or not.
Value nullable(const Value &v, bool is_null)
{
    // Appends the null byte (1 for NULL), lengthens by one and negates the type; db_data is
    // re-pointed because push_back may move the buffer.
    Value n = v;
    n.bytes.push_back(is_null ? 0x01 : 0x00);
    n.dv.db_data = n.bytes.data();
    n.dv.db_length += 1;
    n.dv.db_datatype = static_cast<int16_t>(-n.dv.db_datatype);
    return n;
}

// OpenSSL's CBC with a zero vector and no padding over the stored form with
// its unused bytes zeroed and zero-padded to whole blocks, under the key
// folded by byte addition.
std::string oracle(const Value &data, const std::string &key, int bits)
{
    // Starts from the whole stored form, count prefix included, since that is what gets
    // enciphered.
    std::string plain(data.bytes.begin(), data.bytes.end());
    const size_t used = 2 + data.count();
    // Zeroes every byte past the 2 count bytes and the used data, matching how the entry treats
    // unused declared bytes.
    std::fill(plain.begin() + static_cast<long>(used), plain.end(), '\0');
    // Rounds up to whole blocks, e.g. 19 stored bytes become 32.
    plain.resize((plain.size() + 15) / 16 * 16, '\0');
    unsigned char k[32] = {};
    // Key bytes past bits / 8 wrap round and add modulo 256 onto earlier positions: a 17-byte key
    // under 128 bits adds byte 16 to byte 0; shorter keys stay zero-filled.
    for (size_t i = 0; i < key.size(); ++i) k[i % (bits / 8)] += static_cast<unsigned char>(key[i]);
    const EVP_CIPHER *c = bits == 128   ? EVP_aes_128_cbc()
                          : bits == 192 ? EVP_aes_192_cbc()
                                        : EVP_aes_256_cbc();
    unsigned char iv[16] = {};
    EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
    // One spare block of room; the result is cut to n + m afterwards, which with padding off
    // equals the input size.
    std::string out(plain.size() + 16, '\0');
    int n = 0, m = 0;
    EVP_EncryptInit_ex(ctx, c, nullptr, k, iv);
    // Padding off, so the output is exactly as long as the block-aligned input, like the stored
    // ciphertext.
    EVP_CIPHER_CTX_set_padding(ctx, 0);
    EVP_EncryptUpdate(ctx, reinterpret_cast<unsigned char *>(out.data()), &n, u(plain),
                      static_cast<int>(plain.size()));
    EVP_EncryptFinal_ex(ctx, reinterpret_cast<unsigned char *>(out.data()) + n, &m);
    EVP_CIPHER_CTX_free(ctx);
    out.resize(static_cast<size_t>(n + m));
    return out;
}

// Uses the fixture's cb_; enc and dec pick the three-operand entry when a key-size operand is
// given and the two-operand one otherwise.
class AesSql : public adu_test::StringTest {
protected:
    // aes_encrypt / aes_decrypt, two operands when bits is null.
    int32_t enc(Value &data, Value &key, Value *bits, Value &result)
    {
        return bits ? adu_aesencrypt_3arg(&cb_, data.get(), key.get(), bits->get(), result.get())
                    : adu_aesencrypt(&cb_, data.get(), key.get(), result.get());
    }
    int32_t dec(Value &data, Value &key, Value *bits, Value &result)
    {
        return bits ? adu_aesdecrypt_3arg(&cb_, data.get(), key.get(), bits->get(), result.get())
                    : adu_aesdecrypt(&cb_, data.get(), key.get(), result.get());
    }
};

TEST_F(AesSql, EqualsCbcOverTheZeroPaddedStoredForm)
{
    // A fixed seed makes the 60 rounds repeatable; bits cycles 128, 192, 256, e.g. round 4 gives
    // 128 + 64 * 1 = 192.
    std::mt19937 rng(47);
    for (int round = 0; round < 60; ++round) {
        const int bits = 128 + 64 * (round % 3);
        // Data of 0 to 69 bytes and keys of 0 to 44 bytes, so empty data, empty keys and keys
        // longer than 32 bytes all occur.
        std::string bytes(rng() % 70, '\0'), key(rng() % 45, '\0');
        for (char &c : bytes) c = static_cast<char>(rng());
        for (char &c : key) c = static_cast<char>(rng());
        // Declared length above the value, its unused bytes not zero.
        Value data = vbyte(bytes, static_cast<int32_t>(bytes.size() + rng() % 20));
        // Fills every byte after the count and data with 0xA5; the oracle zeroes them, so a match
        // shows they are enciphered as zeros.
        for (size_t i = 2 + bytes.size(); i < data.bytes.size(); ++i) data.bytes[i] = 0xA5;
        Value k = vbyte(key), b = integer(bits, 4), r = enc_area(data);
        ASSERT_EQ(enc(data, k, &b, r), 0);
        const std::string want = oracle(data, key, bits);
        ASSERT_EQ(hex(r.counted()), hex(want)) << "round " << round;
        // The count written is db_length rounded up to whole blocks.
        ASSERT_EQ(r.count(), (data.dv.db_length + 15) / 16 * 16);
        // And back, with its length.
        Value back = area(24, r.dv.db_length);
        ASSERT_EQ(dec(r, k, &b, back), 0);
        EXPECT_EQ(back.counted(), bytes) << "round " << round;
    }
}

TEST_F(AesSql, CiphertextLengthsAndKeyFolding)
{
    struct Case {
        const char *what;
        int32_t declared;  // byte varying(n)
        int32_t used;
        int32_t cipher;
    } cases[] = {
        {"varbyte(14): one block", 14, 14, 16},
        {"varbyte(15): the second block holds one byte", 15, 15, 32},
        {"varbyte(1)", 1, 1, 16},
        {"varbyte(30), 3 bytes used", 30, 3, 32},
    };
    for (const Case &c : cases) {
        // The ciphertext size follows the declared length, not the bytes used: 30 declared with 3
        // used still needs 32 bytes.
        Value data = vbyte(std::string(static_cast<size_t>(c.used), 'x'), c.declared);
        Value k = vbyte("key"), r = enc_area(data);
        ASSERT_EQ(enc(data, k, nullptr, r), 0) << c.what;
        EXPECT_EQ(r.count(), c.cipher) << c.what;
        // The result's db_length is the enc_area size, two more than the count written.
        EXPECT_EQ(r.dv.db_length - 2, c.cipher) << c.what;
    }
    // Same key: folded, padded with zeros, or given longer with zeros.
    std::string k16 = "0123456789abcdef";
    // The 17th byte, 5, folds onto byte 0 under 128 bits, so folded is k16 with 5 added to its
    // first byte.
    std::string k17 = k16 + "\x05";
    std::string folded = k16;
    folded[0] = static_cast<char>(folded[0] + 5);
    struct Same {
        const char *what;
        std::string a, b;
        int bits;
    } same[] = {
        {"byte 16 adds to byte 0", k17, folded, 128},
        {"trailing zeros, 128", "abc", std::string("abc\0\0\0", 6), 128},
        {"trailing zeros, 192", "abc",
         std::string("abc\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0", 24), 192},
        {"trailing zeros, 256", k16, k16 + std::string(16, '\0'), 256},
    };
    // Each pair of keys must give the same ciphertext for the same data under its key size, here
    // passed as a 2-byte integer.
    for (const Same &s : same) {
        Value d1 = vbyte("payload"), d2 = vbyte("payload");
        Value ka = vbyte(s.a), kb = vbyte(s.b), b = integer(s.bits, 2);
        Value r1 = enc_area(d1), r2 = enc_area(d2);
        ASSERT_EQ(enc(d1, ka, &b, r1), 0);
        ASSERT_EQ(enc(d2, kb, &b, r2), 0);
        EXPECT_EQ(r1.counted(), r2.counted()) << s.what;
    }
}

TEST_F(AesSql, RoundTripAndDeterminism)
{
    // Empty, one byte, 14 bytes and 40 bytes, each under all three key sizes with an 8-byte
    // key-size integer.
    for (int bits : {128, 192, 256})
        for (const std::string &v :
             {std::string(), std::string("a"), std::string(14, 'q'), std::string(40, '\xFF')}) {
            Value data = vbyte(v, 50), k = vbyte("secret key"), b = integer(bits, 8);
            Value r1 = enc_area(data), r2 = enc_area(data);
            ASSERT_EQ(enc(data, k, &b, r1), 0);
            ASSERT_EQ(enc(data, k, &b, r2), 0);
            // Two encryptions of the same data and key must match, so no random vector enters the
            // result.
            EXPECT_EQ(r1.counted(), r2.counted());
            Value back = area(24, r1.dv.db_length);
            ASSERT_EQ(dec(r1, k, &b, back), 0);
            EXPECT_EQ(back.counted(), v) << bits;
        }
    // Values differing only in unused bytes of the declared length encipher
    // alike: those bytes are enciphered as zeros.
    Value a = vbyte("abc", 20), z = vbyte("abc", 20);
    // Offset 5 skips the 2 count bytes and the 3 data bytes, so only unused declared bytes change.
    std::fill(z.bytes.begin() + 5, z.bytes.end(), 0x77);
    Value k = vbyte("k"), ra = enc_area(a), rz = enc_area(z);
    ASSERT_EQ(enc(a, k, nullptr, ra), 0);
    ASSERT_EQ(enc(z, k, nullptr, rz), 0);
    EXPECT_EQ(ra.counted(), rz.counted());
}

TEST_F(AesSql, DecryptOfShortGarbledAndEmptyValues)
{
    // bad_bits holds 100, a size the key-size check refuses.
    Value k = vbyte("key"), other = vbyte("not the key"), bad_bits = integer(100, 4);
    // Fewer than 16 bytes: nothing deciphered, empty.
    Value short_v = vbyte(std::string(15, 'c')), r1 = area(24, short_v.dv.db_length);
    ASSERT_EQ(dec(short_v, k, nullptr, r1), 0);
    EXPECT_EQ(r1.count(), 0);
    // Empty: empty, the key size not looked at.
    Value empty = vbyte(""), r2 = area(24, 2);
    // Empty input returns status 0 before the refused key size is looked at.
    ASSERT_EQ(dec(empty, k, &bad_bits, r2), 0);
    EXPECT_EQ(r2.count(), 0);
    // A wrong key: status 0; the value is empty or differs.
    Value data = vbyte("attack at dawn, not at dusk", 40), r3 = enc_area(data);
    ASSERT_EQ(enc(data, k, nullptr, r3), 0);
    Value back = area(24, r3.dv.db_length);
    ASSERT_EQ(dec(r3, other, nullptr, back), 0);
    // A wrong key never fails the call; whatever count comes out must fit the result area.
    EXPECT_NE(back.counted(), "attack at dawn, not at dusk");
    EXPECT_LE(back.count(), back.dv.db_length - 2);

    // A deciphered count the result could hold but that reaches past the
    // one block deciphered: empty, never bytes nothing wrote.
    std::string block = std::string("\x14\x00", 2) + std::string(14, 'z');  // count 20
    uint32_t rk[ADU_AES_SCHEDULE_WORDS];
    unsigned char key16[16] = {'k', 'e', 'y'};
    unsigned char c[16];
    // Enciphers the block directly under "key" zero-filled to 16 bytes, so the forged value's
    // first block deciphers to count 20 while only one block follows.
    const int32_t rounds = adu_rijndaelSetupEncrypt(rk, key16, 128);
    adu_rijndaelEncrypt(rk, rounds, u(block), c);
    // Declared 60 with a 62-byte result, so a count of 20 would fit the result; only the one-block
    // limit can make it empty.
    Value forged = vbyte(std::string(reinterpret_cast<char *>(c), 16), 60), r4 = area(24, 62);
    ASSERT_EQ(dec(forged, k, nullptr, r4), 0);
    EXPECT_EQ(r4.count(), 0);
}

TEST_F(AesSql, OperandErrorsAndNulls)
{
    Value data = vbyte("data"), k = vbyte("key");
    struct Bits {
        const char *what;
        Value v;
        int32_t code;
    } bits[] = {
        {"100", integer(100, 4), 0x25100},
        {"192 as 2 bytes", integer(192, 2), 0},
        {"192 as 4 bytes", integer(192, 4), 0},
        {"192 as 8 bytes", integer(192, 8), 0},
        {"1 byte integer", fixed(30, std::string(1, '\x80')), 0x25100},
        {"not an integer", fixed(31, std::string(4, '\0')), 0x25100},
        {"nullable integer", nullable(integer(128, 4), false), 0x25100},
    };
    std::string ref;
    // Each key-size operand goes through encrypt and then decrypt, and both must report the same
    // error code.
    for (Bits &b : bits) {
        Value r = enc_area(data);
        // err_code is reset before each call so a code left by the previous case cannot pass the
        // check.
        cb_.err_block.err_code = 0;
        const int32_t st = enc(data, k, &b.v, r);
        if (b.code) {
            EXPECT_EQ(st, 5) << b.what;
            EXPECT_EQ(cb_.err_block.err_code, b.code) << b.what;
            // On error the result must equal a fresh area of the same length, i.e. untouched.
            EXPECT_EQ(r.bytes, area(24, r.dv.db_length).bytes) << b.what << ": nothing written";
        } else {
            ASSERT_EQ(st, 0) << b.what;
            // ref takes the first accepted ciphertext; the 2-, 4- and 8-byte encodings of 192 must
            // all match it.
            if (ref.empty()) ref = r.counted();
            EXPECT_EQ(r.counted(), ref) << b.what;
        }
        Value dr = area(24, 30);
        cb_.err_block.err_code = 0;
        Value cipher = vbyte(std::string(16, 'c'));
        EXPECT_EQ(dec(cipher, k, &b.v, dr), b.code ? 5 : 0) << b.what;
        EXPECT_EQ(cb_.err_block.err_code, b.code) << b.what;
    }

    // NULL key: an error whatever the data; NULL data with a key: NULL.
    Value null_key = nullable(k, true), null_data = nullable(data, true);
    for (auto fn : {&adu_aesencrypt, &adu_aesdecrypt}) {
        // A non-NULL nullable result of 18 bytes; the third argument to area is passed as 0.
        Value r = nullable(area(24, 18, 0), false);
        cb_.err_block.err_code = 0;
        // A NULL key fails with 0x25106 even when the data is NULL too.
        EXPECT_EQ(fn(&cb_, null_data.get(), null_key.get(), r.get()), 5);
        EXPECT_EQ(cb_.err_block.err_code, 0x25106);
        cb_.err_block.err_code = 0;
        EXPECT_EQ(fn(&cb_, data.get(), null_key.get(), r.get()), 5);
        EXPECT_EQ(cb_.err_block.err_code, 0x25106);
        Value nk = nullable(k, false);
        // NULL data with a non-NULL key succeeds and sets the low bit of the result's last byte,
        // its null byte.
        ASSERT_EQ(fn(&cb_, null_data.get(), nk.get(), r.get()), 0);
        EXPECT_EQ(r.bytes.back() & 0x01, 1);
    }
    // Nullable operands that are not NULL are made plain and work.
    Value nd = nullable(vbyte("plain"), false), nk = nullable(k, false);
    Value r = nullable(area(24, 18), false);
    ASSERT_EQ(adu_aesencrypt(&cb_, nd.get(), nk.get(), r.get()), 0);
    // The nullable result comes back in its plain form: positive type and its length without the
    // null byte.
    EXPECT_EQ(r.dv.db_datatype, 24);
    EXPECT_EQ(r.dv.db_length, 18);
    EXPECT_EQ(r.count(), 16);
}

}  // namespace
