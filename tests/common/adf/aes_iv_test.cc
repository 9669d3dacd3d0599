// The encryption functions with an initialisation vector: round trips at
// every key size, fresh output each time, output that fills the length
// rule's room exactly, national text trimmed before it is enciphered, and
// the errors of bad operands and malformed ciphertext.
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <cstring>
#include <string>
#include <vector>

#include "adfint.h"
#include "adilen.h"
#include "aducrypt.h"
#include "aduucol.h"
#include "cm.h"
#include "string_fixture.h"

namespace {

using adu_test::area;
using adu_test::fixed;
using adu_test::utf16;
using adu_test::Value;
using adu_test::varying;

// Packs v into a four-byte fixed value of type 30 in the host's byte order. The key-size operand
// of the three-operand functions, and the type-30 third operand that the instance rows expect, are
// built this way.
Value integer(int32_t v)
{
    std::string b(4, '\0');
    std::memcpy(b.data(), &v, 4);
    return fixed(30, b);
}

// The area is one byte longer than the value, that last byte is set to 0x01, and the type is
// negated. The NULL checks read that same trailing byte of a result to see whether it came back
// NULL.
Value null_of(int16_t type, int32_t length)
{
    Value v = area(type, length + 1, 0);
    v.bytes.back() = 0x01;
    v.dv.db_datatype = static_cast<int16_t>(-type);
    return v;
}

// Result areas by the length rules, from the data operand's length L.
Value text_area(int32_t l) { return area(21, std::min(32000, 20 * ((l + 14) / 16) + 20) + 2); }
// The length l includes the two-byte count. For 14 bytes of data, l is 16, so 16 * (30 / 16) + 16
// = 32, plus 2 gives 34. For 16 bytes, l is 18, so 16 * 2 + 16 = 48. That is one more block than
// the data fills, matching a 16-byte vector in front of the padded ciphertext. A 30-byte operand
// gives 50, as its instance row expects. The text rule above gives 20 characters for every 16
// bytes.
Value binary_area(int32_t l) { return area(24, std::min(32000, 16 * ((l + 14) / 16) + 16) + 2); }

// OpenSSL's CBC with PKCS#7 over what follows the vector in front.
std::string oracle_decrypt(const std::string &out, const std::string &key)
{
    // Chooses the cipher from the key length alone, so any length other than 16 or 24 is treated
    // as 256 bits. It is called only with keys of exactly the tested size.
    const EVP_CIPHER *c = key.size() == 16   ? EVP_aes_128_cbc()
                          : key.size() == 24 ? EVP_aes_192_cbc()
                                             : EVP_aes_256_cbc();
    EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
    // out.size() is 16 more than the ciphertext handed to DecryptUpdate. That leaves room for the
    // block a padded decryption may hold back until Final.
    std::string plain(out.size(), '\0');
    int n = 0, m = 0;
    auto u = [](const std::string &s) { return reinterpret_cast<const unsigned char *>(s.data()); };
    // The first 16 bytes of out serve as the vector and are not decrypted. A failed step stops the
    // chain, and a bad PKCS#7 pad makes Final fail.
    const bool ok =
        EVP_DecryptInit_ex(ctx, c, nullptr, u(key), u(out)) == 1 &&
        EVP_DecryptUpdate(ctx, reinterpret_cast<unsigned char *>(plain.data()), &n, u(out) + 16,
                          static_cast<int>(out.size() - 16)) == 1 &&
        EVP_DecryptFinal_ex(ctx, reinterpret_cast<unsigned char *>(plain.data()) + n, &m) == 1;
    // The context is freed before either return, so a refused decryption does not leak it.
    EVP_CIPHER_CTX_free(ctx);
    if (!ok) return "<refused>";
    // Trims the buffer to the bytes Update and Final actually wrote, which removes the pad.
    plain.resize(static_cast<size_t>(n + m));
    return plain;
}

// national() replaces the installation's map and loads a Unicode table on first use. This fixture
// puts the map back and frees the table only if a test loaded one.
class AesIv : public adu_test::StringTest {
protected:
    void SetUp() override
    {
        StringTest::SetUp();
        // Saved before any test calls national(), which overwrites it.
        saved_map_ = block_->charset_map;
    }
    void TearDown() override
    {
        block_->charset_map = saved_map_;
        // table_ stays null in tests that never call national(), so aduucolterm is skipped for
        // them.
        if (table_ != nullptr) aduucolterm(&table_);
        StringTest::TearDown();
    }
    // The installation set with its own map and the Unicode table the
    // national conversions need.
    void national(const char *name)
    {
        // The map must be rebuilt after each charset change, or the conversions would keep using
        // the previous installation's map.
        charset(name);
        ASSERT_EQ(CM_setup_default_map(&block_->charset_map), OK);
        // The table is loaded once per test and shared by later national() calls. The collation
        // directory must be set before aduucolinit reads it.
        if (table_ == nullptr) {
            setenv("QX_COLLATION_DIR", KPLOAD_COLLATION_BUILD_DIR, 1);
            ASSERT_EQ(aduucolinit("ducet", &table_, nullptr), 0);
        }
        cb_.unicode_collation = table_;
    }
    void *saved_map_ = nullptr;
    UnicodeCollationTable *table_ = nullptr;
};

// Lengths 13 to 16 and 31 sit at block edges. Through the rule, 15 bytes give 32 and 16 give 48,
// so each case checks that the output fills its area exactly.
TEST_F(AesIv, RoundTripsAtEverySizeAndFillTheRuleExactly)
{
    // Every character of a text result must come from this set; find_first_not_of below returns
    // npos only if that holds.
    const char *const z85 =
        "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ.-:+=^!/*?&<>()[]{}@%$#";
    for (int32_t bits : {128, 192, 256})
        for (size_t len : {0u, 1u, 13u, 14u, 15u, 16u, 31u, 100u})
            for (const std::string &key :
                 {std::string("mykey"), std::string(static_cast<size_t>(bits / 8), 'K')}) {
                std::string plain(len, '\0');
                // Repeats the letters a to z, so data of any tested length is readable text.
                for (size_t i = 0; i < len; ++i) plain[i] = static_cast<char>('a' + i % 26);
                Value b = integer(bits);
                // Binary pair.
                Value bd = varying(24, plain), bk = varying(24, key);
                // Two result areas let the same data and key be encrypted twice and the outputs
                // compared.
                Value r1 = binary_area(bd.dv.db_length), r2 = binary_area(bd.dv.db_length);
                ASSERT_EQ(
                    adu_aesencrypt_binary_iv_3arg(&cb_, bd.get(), bk.get(), b.get(), r1.get()), 0);
                ASSERT_EQ(
                    adu_aesencrypt_binary_iv_3arg(&cb_, bd.get(), bk.get(), b.get(), r2.get()), 0);
                // The count equals the whole area minus its two count bytes, so the length rule
                // leaves no slack.
                EXPECT_EQ(r1.count(), r1.dv.db_length - 2) << bits << " " << len;
                // Identical data and key must still give different outputs, which only a new
                // vector each call can produce.
                EXPECT_NE(r1.counted(), r2.counted()) << "the vector is fresh";
                // Only a key of exactly bits/8 bytes is compared against OpenSSL's raw-key
                // decryption. The short "mykey" is checked by round trip alone.
                if (key.size() == static_cast<size_t>(bits / 8)) {
                    EXPECT_EQ(oracle_decrypt(r1.counted(), key), plain);
                }
                // The ciphertext's area is big enough for the result because deciphered data is
                // always shorter than the ciphertext.
                Value back = area(24, r1.dv.db_length);
                ASSERT_EQ(
                    adu_aesdecrypt_binary_iv_3arg(&cb_, r1.get(), bk.get(), b.get(), back.get()),
                    0);
                EXPECT_EQ(back.counted(), plain);
                // Text pair.
                Value td = varying(21, plain), tk = varying(21, key);
                Value t1 = text_area(td.dv.db_length), t2 = text_area(td.dv.db_length);
                ASSERT_EQ(adu_aesencrypt_iv_3arg(&cb_, td.get(), tk.get(), b.get(), t1.get()), 0);
                ASSERT_EQ(adu_aesencrypt_iv_3arg(&cb_, td.get(), tk.get(), b.get(), t2.get()), 0);
                EXPECT_EQ(t1.count(), t1.dv.db_length - 2) << bits << " " << len;
                EXPECT_NE(t1.counted(), t2.counted());
                EXPECT_EQ(t1.counted().find_first_not_of(z85), std::string::npos) << t1.counted();
                Value tback = area(21, t1.dv.db_length);
                ASSERT_EQ(adu_aesdecrypt_iv_3arg(&cb_, t1.get(), tk.get(), b.get(), tback.get()),
                          0);
                EXPECT_EQ(tback.counted(), plain);
            }
    // The two-operand forms are 128 bits.
    Value d = varying(24, "two operands"), k = varying(24, std::string(16, 'x')), b = integer(128);
    // Decrypting the two-operand output with the three-operand form at 128 bits shows that the
    // two-operand form uses 128.
    Value r = binary_area(d.dv.db_length), back = area(24, r.dv.db_length);
    ASSERT_EQ(adu_aesencrypt_binary_iv_2arg(&cb_, d.get(), k.get(), r.get()), 0);
    ASSERT_EQ(adu_aesdecrypt_binary_iv_3arg(&cb_, r.get(), k.get(), b.get(), back.get()), 0);
    EXPECT_EQ(back.counted(), "two operands");
    Value t = varying(21, "two"), tk = varying(21, "k"), tr = text_area(t.dv.db_length);
    Value tback = area(21, tr.dv.db_length);
    ASSERT_EQ(adu_aesencrypt_iv_2arg(&cb_, t.get(), tk.get(), tr.get()), 0);
    ASSERT_EQ(adu_aesdecrypt_iv_2arg(&cb_, tr.get(), tk.get(), tback.get()), 0);
    EXPECT_EQ(tback.counted(), "two");
}

TEST_F(AesIv, NationalTextLosesItsTrailingBlanks)
{
    // Each case gives the installation, the nchar code units, and the bytes that deciphering must
    // return.
    struct Case {
        const char *charset;
        std::u16string units;  // nchar value
        std::string text;      // what deciphering gives
    } cases[] = {
        {"UTF8", u"abc       ", "abc"},
        {"UTF8", u"      ", ""},
        {"UTF8", u"a b \u00e9  ", "a b \xc3\xa9"},
        {"UTF8", u"ab\u3000 ", "ab\xe3\x80\x80"},  // not a blank where one byte is a character
        {"GBK", u"ab\u3000 \u3000", "ab"},
        {"GBK", u"\u4e2d  ", "\xd6\xd0"},
        {"ISO88591", u"caf\u00e9   ", "caf\xe9"},
    };
    // Each case switches the installation before encrypting, so the trimming and conversion follow
    // that character set.
    for (const Case &c : cases) {
        national(c.charset);
        // Type 26 holds UTF-16 code units. Its trailing blanks, and under GBK the trailing U+3000
        // too, are dropped before enciphering, as the expected texts show.
        Value data = fixed(26, utf16(c.units)), key = varying(21, "k");
        Value r = text_area(data.dv.db_length);
        // On failure, the error code is printed in hex next to the character set.
        ASSERT_EQ(adu_aesencrypt_iv_2arg(&cb_, data.get(), key.get(), r.get()), 0)
            << c.charset << " " << std::hex << cb_.err_block.err_code;
        Value back = area(21, r.dv.db_length);
        ASSERT_EQ(adu_aesdecrypt_iv_2arg(&cb_, r.get(), key.get(), back.get()), 0) << c.charset;
        EXPECT_EQ(back.counted(), c.text) << c.charset;
    }
    // The text nchar(10) holding three letters and varchar holding them
    // encipher is the same: each deciphers the other's way.
    national("UTF8");
    // Padded nchar and unpadded varchar holding the same three letters must decipher to the same
    // text.
    Value n = fixed(26, utf16(u"xyz       ")), v = varying(21, "xyz"), key = varying(21, "k");
    Value rn = text_area(n.dv.db_length), rv = text_area(v.dv.db_length);
    ASSERT_EQ(adu_aesencrypt_iv_2arg(&cb_, n.get(), key.get(), rn.get()), 0);
    ASSERT_EQ(adu_aesencrypt_iv_2arg(&cb_, v.get(), key.get(), rv.get()), 0);
    Value bn = area(21, rn.dv.db_length), bv = area(21, rv.dv.db_length);
    ASSERT_EQ(adu_aesdecrypt_iv_2arg(&cb_, rn.get(), key.get(), bn.get()), 0);
    ASSERT_EQ(adu_aesdecrypt_iv_2arg(&cb_, rv.get(), key.get(), bv.get()), 0);
    EXPECT_EQ(bn.counted(), bv.counted());
    // A string_truncation of 1 is in force again afterwards.
    cb_.string_truncation = 1;
    // The call must leave string_truncation as it found it.
    ASSERT_EQ(adu_aesencrypt_iv_2arg(&cb_, n.get(), key.get(), rn.get()), 0);
    EXPECT_EQ(cb_.string_truncation, 1);
}

TEST_F(AesIv, OperandAndCiphertextErrors)
{
    // A key size of 64 is rejected for non-empty data. bkey is the binary counterpart used by the
    // binary cases.
    Value key = varying(21, "k"), bkey = varying(24, "k"), bits64 = integer(64);
    Value good_text = varying(21, "secret"), tr = text_area(good_text.dv.db_length);
    // A valid ciphertext from this call is cut or altered to build the malformed cases below.
    ASSERT_EQ(adu_aesencrypt_iv_2arg(&cb_, good_text.get(), key.get(), tr.get()), 0);
    const std::string cipher_text = tr.counted();
    struct Case {
        const char *what;
        // Each case gives the expected status and error code. Empty data succeeds even at key size
        // 64, so an empty operand gives an empty result before the key size is checked.
        int text;  // 1: the text functions, 0: binary
        Value data;
        Value *bits;
        int32_t status;
        int32_t code;
    } cases[] = {
        {"key size 64", 1, varying(21, cipher_text), &bits64, 5, 0x25100},
        {"key size 64, empty data", 1, varying(21, ""), &bits64, 0, 0},
        {"binary key size 64, empty data", 0, varying(24, ""), &bits64, 0, 0},
        {"text of a wrong length", 1, varying(21, cipher_text.substr(1)), nullptr, 5, 0x25105},
        {"a quote in the text", 1, varying(21, "'" + cipher_text.substr(1)), nullptr, 5, 0x25105},
        {"a blank in the text", 1, varying(21, " " + cipher_text.substr(1)), nullptr, 5, 0x25105},
        {"text cut to one block", 1, varying(21, cipher_text.substr(0, 20)), nullptr, 5, 0x25105},
        {"binary, 16 bytes", 0, varying(24, std::string(16, 'c')), nullptr, 5, 0x25105},
        {"binary, not whole blocks", 0, varying(24, std::string(33, 'c')), nullptr, 5, 0x25105},
    };
    for (Case &c : cases) {
        // The result area is two count bytes larger than the data, which is room enough for any
        // deciphered text.
        Value r = area(c.text ? 21 : 24, c.data.dv.db_length + 2);
        // Clearing the code first keeps a code left by an earlier case from passing an expectation
        // of 0.
        cb_.err_block.err_code = 0;
        Value *k = c.text ? &key : &bkey;
        // The last argument of the aux entry chooses text (1) or binary (0). Cases with no
        // key-size operand pass nullptr.
        const int32_t st =
            c.text ? adu_aesdecrypt_iv_3arg_aux(&cb_, c.data.get(), k->get(),
                                                c.bits ? c.bits->get() : nullptr, r.get(), 1)
                   : adu_aesdecrypt_iv_3arg_aux(&cb_, c.data.get(), k->get(),
                                                c.bits ? c.bits->get() : nullptr, r.get(), 0);
        EXPECT_EQ(st, c.status) << c.what;
        EXPECT_EQ(cb_.err_block.err_code, c.code) << c.what;
        // A successful case here must still leave an empty result.
        if (st == 0) {
            EXPECT_EQ(r.count(), 0) << c.what;
        }
    }
    // An empty key is refused either way.
    Value empty_key = varying(21, ""), er = text_area(good_text.dv.db_length);
    // An empty key fails with the same code as malformed ciphertext.
    cb_.err_block.err_code = 0;
    EXPECT_EQ(adu_aesencrypt_iv_2arg(&cb_, good_text.get(), empty_key.get(), er.get()), 5);
    EXPECT_EQ(cb_.err_block.err_code, 0x25105);
    // Output above the result: 0x21099 when enciphering, 0x25105 when
    // deciphering (never an empty value reported as success).
    Value small = area(21, 20);
    cb_.err_block.err_code = 0;
    // The ciphertext of "secret" needs 42 bytes under the text rule, so a 20-byte area is too
    // small.
    EXPECT_EQ(adu_aesencrypt_iv_2arg(&cb_, good_text.get(), key.get(), small.get()), 5);
    EXPECT_EQ(cb_.err_block.err_code, 0x21099);
    Value tiny = area(21, 5);
    cb_.err_block.err_code = 0;
    // A too-small area for deciphering must fail and leave the count at 0, not return an empty
    // value as success.
    EXPECT_EQ(adu_aesdecrypt_iv_2arg(&cb_, tr.get(), key.get(), tiny.get()), 5);
    EXPECT_EQ(cb_.err_block.err_code, 0x25105);
    EXPECT_EQ(tiny.count(), 0);

    // NULL key first; NULL data with a key gives NULL.
    Value null_key = null_of(21, 4), null_data = null_of(21, 10);
    // All four two-operand functions take the same operand order, so one pointer type covers them.
    for (auto fn : {&adu_aesencrypt_iv_2arg, &adu_aesdecrypt_iv_2arg,
                    &adu_aesencrypt_binary_iv_2arg, &adu_aesdecrypt_binary_iv_2arg}) {
        // Clearing the indicator makes the result start non-NULL, so setting it back can only come
        // from the call.
        Value r = null_of(21, 60);
        r.bytes.back() = 0;
        cb_.err_block.err_code = 0;
        // When both operands are NULL the call fails with 0x25106, so the NULL key is reported
        // before the NULL data.
        EXPECT_EQ(fn(&cb_, null_data.get(), null_key.get(), r.get()), 5);
        EXPECT_EQ(cb_.err_block.err_code, 0x25106);
        // NULL data with a real key succeeds and marks the result NULL through its trailing byte.
        ASSERT_EQ(fn(&cb_, null_data.get(), key.get(), r.get()), 0);
        EXPECT_EQ(r.bytes.back(), 0x01);
    }
}

TEST_F(AesIv, EmptyBinaryValues)
{
    Value empty = varying(24, ""), key = varying(24, "k");
    Value r = binary_area(empty.dv.db_length);
    ASSERT_EQ(adu_aesencrypt_binary_iv_2arg(&cb_, empty.get(), key.get(), r.get()), 0);
    // The result is 32 bytes: 16 for the vector and one block that holds only padding.
    EXPECT_EQ(r.count(), 32);
    Value back = area(24, r.dv.db_length);
    ASSERT_EQ(adu_aesdecrypt_binary_iv_2arg(&cb_, r.get(), key.get(), back.get()), 0);
    EXPECT_EQ(back.count(), 0);
    Value out = area(24, 4);
    // An empty operand deciphers to an empty value. A 16-byte operand, by contrast, is rejected
    // above.
    ASSERT_EQ(adu_aesdecrypt_binary_iv_2arg(&cb_, empty.get(), key.get(), out.get()), 0);
    EXPECT_EQ(out.count(), 0);
}

// The instance rows: operands, routine and length rule of each function,
// and a round trip through the routines the lookup table holds.
TEST_F(AesIv, InstanceRowsCarryRoutinesAndLengthRules)
{
    using Two = int32_t (*)(AdfControlBlock *, DataValue *, DataValue *, DataValue *);
    using Three =
        int32_t (*)(AdfControlBlock *, DataValue *, DataValue *, DataValue *, DataValue *);
    // Each row gives the instance id, the first operand's type, the operand count, the expected
    // routine, and the result length for 30 bytes.
    struct Row {
        int id;
        int16_t arg0;
        int16_t args;
        const void *routine;
        int32_t length_for_30;  // result length for a first operand of 30 bytes
    } rows[] = {
        {1863, 24, 2, reinterpret_cast<const void *>(&adu_aesencrypt), 34},
        {1864, 24, 3, reinterpret_cast<const void *>(&adu_aesencrypt_3arg), 34},
        {1865, 24, 2, reinterpret_cast<const void *>(&adu_aesdecrypt), 30},
        {1866, 24, 3, reinterpret_cast<const void *>(&adu_aesdecrypt_3arg), 30},
        {1867, 21, 2, reinterpret_cast<const void *>(&adu_aesencrypt_iv_2arg), 62},
        {1868, 21, 3, reinterpret_cast<const void *>(&adu_aesencrypt_iv_3arg), 62},
        {1869, 26, 2, reinterpret_cast<const void *>(&adu_aesencrypt_iv_2arg), 62},
        {1870, 26, 3, reinterpret_cast<const void *>(&adu_aesencrypt_iv_3arg), 62},
        {1871, 21, 2, reinterpret_cast<const void *>(&adu_aesdecrypt_iv_2arg), 30},
        {1872, 21, 3, reinterpret_cast<const void *>(&adu_aesdecrypt_iv_3arg), 30},
        {1873, 26, 2, reinterpret_cast<const void *>(&adu_aesdecrypt_iv_2arg), 30},
        {1874, 26, 3, reinterpret_cast<const void *>(&adu_aesdecrypt_iv_3arg), 30},
        {1875, 24, 2, reinterpret_cast<const void *>(&adu_aesencrypt_binary_iv_2arg), 50},
        {1876, 24, 3, reinterpret_cast<const void *>(&adu_aesencrypt_binary_iv_3arg), 50},
        {1877, 24, 2, reinterpret_cast<const void *>(&adu_aesdecrypt_binary_iv_2arg), 30},
        {1878, 24, 3, reinterpret_cast<const void *>(&adu_aesdecrypt_binary_iv_3arg), 30},
    };
    // Adi_fi_lkup is indexed directly by instance id. A null fl_desc means the id has no instance.
    for (const Row &r : rows) {
        const FunctionInstanceLookup &l = Adi_fi_lkup[r.id];
        ASSERT_NE(l.fl_desc, nullptr) << r.id;
        EXPECT_EQ(reinterpret_cast<const void *>(l.fl_routine), r.routine) << r.id;
        EXPECT_EQ(l.fl_desc->fi_numargs, r.args) << r.id;
        EXPECT_EQ(l.fl_desc->fi_dtarg[0], r.arg0) << r.id;
        if (r.args == 3) {
            // The third operand of every three-operand row is type 30, the same type that
            // integer() builds.
            EXPECT_EQ(l.fl_desc->fi_dtarg[2], 30) << r.id;
        }
        // One 30-byte operand fills every slot. adi_0calclen writes only the result length into
        // res.
        Value op = area(r.arg0, 30), res = area(0, 0);
        DataValue *ops[] = {op.get(), op.get(), op.get()};
        // For row 1867, text encryption gives 20 * ((30 + 14) / 16) + 20 + 2 = 62. For row 1875,
        // binary gives 50. The decryption rows keep 30.
        ASSERT_EQ(adi_0calclen(&cb_, &l.fl_desc->fi_lenspec, r.args, ops, 0, res.get()), 0) << r.id;
        EXPECT_EQ(res.dv.db_length, r.length_for_30) << r.id;
    }
    // Through the table: aes_encrypt of three operands, then aes_decrypt.
    Value data = varying(24, "through the table"), key = varying(24, "k"), bits = integer(256);
    // The data length is rounded up to whole 16-byte blocks, plus the two count bytes.
    Value enc = area(24, (data.dv.db_length + 15) / 16 * 16 + 2), dec = area(24, enc.dv.db_length);
    // Row 1864 enciphers at 256 bits.
    ASSERT_EQ(reinterpret_cast<Three>(reinterpret_cast<void *>(Adi_fi_lkup[1864].fl_routine))(
                  &cb_, data.get(), key.get(), bits.get(), enc.get()),
              0);
    // Row 1865 takes no key size and deciphers at 128 bits, so its output cannot equal the data.
    ASSERT_EQ(reinterpret_cast<Two>(reinterpret_cast<void *>(Adi_fi_lkup[1865].fl_routine))(
                  &cb_, enc.get(), key.get(), dec.get()),
              0);
    EXPECT_NE(dec.counted(), "through the table") << "256 bits, deciphered as 128";
    // Row 1866, given the same 256-bit operand, recovers the data.
    ASSERT_EQ(reinterpret_cast<Three>(reinterpret_cast<void *>(Adi_fi_lkup[1866].fl_routine))(
                  &cb_, enc.get(), key.get(), bits.get(), dec.get()),
              0);
    EXPECT_EQ(dec.counted(), "through the table");
}

}  // namespace
