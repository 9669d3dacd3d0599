// The character LIKE entry's choice of matcher, is decimal of values of
// every type, and collation_weight of character values.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "aducol.h"
#include "adunum.h"
#include "aduucol.h"
#include "me.h"
#include "string_fixture.h"

namespace {

using adu_test::area;
using adu_test::fixed;
using adu_test::nvarchar;
using adu_test::Value;
using adu_test::varying;

// Wraps the raw bytes of x, in host byte order, as a fixed value of the given type, so numeric
// inputs are built from C++ numbers; sizeof x sets the length, e.g. 2 bytes for int16_t and 8 for
// double.
template <typename T> Value number(int16_t type, T x)
{
    return fixed(type, std::string(reinterpret_cast<const char *>(&x), sizeof x));
}

// Formats an error code as upper-case hex with a 0x prefix, so a result string can hold either a
// "0"/"1" answer or the failing code and one comparison checks both; 16 bytes hold any 32-bit
// value.
std::string code(int32_t c)
{
    char s[16];
    std::snprintf(s, sizeof s, "0x%X", static_cast<unsigned>(c));
    return s;
}

// Identity weights, except 'b', which sorts as two weights 0x0101 0x0102.
struct WeightTable {
    // The table is laid over these 1024 zeroed bytes by table(), so the buffer must cover the
    // ByteCollationTable header, all 256 weights and one entry.
    std::vector<unsigned char> mem = std::vector<unsigned char>(1024, 0);
    WeightTable()
    {
        ByteCollationTable *t = table();
        for (int i = 0; i < 256; ++i) t->bct_weights[i] = static_cast<int16_t>(i);
        // BYTE_WEIGHT_ENTRY with index 0 sends 'b' to entry 0 instead of giving it a direct
        // weight.
        t->bct_weights['b'] = static_cast<int16_t>(BYTE_WEIGHT_ENTRY | 0);
        // One entry, matching the single index used for 'b'.
        t->bct_count = 1;
        t->bct_entries[0].bce_byte = 0;
        t->bct_entries[0].bce_flags = BCE_TWO_WEIGHTS;
        t->bct_entries[0].bce_weight = 0x0101;
        t->bct_entries[0].bce_other = 0x0102;
        t->bct_magic = static_cast<int16_t>(BYTE_COLLATION_MAGIC);
    }
    ByteCollationTable *table() { return reinterpret_cast<ByteCollationTable *>(mem.data()); }
};

class LikeEntry : public adu_test::StringTest {
protected:
    void TearDown() override
    {
        // Only CollationWeightUnicodeRoute loads a Unicode table, so the others reach here with
        // ucol_ null and skip the release.
        if (ucol_ != nullptr) aduucolterm(&ucol_);
        StringTest::TearDown();
    }
    std::string decimal(Value v)
    {
        // Seeded with 77 so a call that returns OK without writing its answer shows as "77"
        // instead of passing for a real 0 or 1.
        int32_t a = 77;
        // On failure the error code becomes the result, so a case expecting "1" names the code it
        // got instead.
        if (adu_isdecimal(&cb_, v.get(), &a) != STATUS_OK) return code(cb_.err_block.err_code);
        return std::to_string(a);
    }
    // The result's count and bytes as hex, or the error code.
    std::string weight(Value v, int32_t result_length)
    {
        // The result area holds result_length bytes, and counted() reads back only the count the
        // routine stored, so a cut key shows as fewer bytes: "abcd" into length 4 gives back just
        // 6162.
        Value r = area(24, result_length);
        if (adu_collweight(&cb_, v.get(), r.get()) != STATUS_OK)
            return code(cb_.err_block.err_code);
        std::string out;
        char two[4];
        // Each byte becomes two hex digits; an empty key gives an empty string, which the empty
        // byte-collation case expects.
        for (unsigned char c : r.counted()) {
            std::snprintf(two, sizeof two, "%02X", c);
            out += two;
        }
        return out;
    }
    // The name in the last message (stand-ins name the routine they stand
    // for).
    std::string message() const
    {
        // Takes exactly msg_length bytes instead of relying on a terminator.
        return std::string(msg_, static_cast<size_t>(cb_.err_block.msg_length));
    }
    // Without this the error block has no buffer and failing calls leave msg_ empty.
    void with_messages()
    {
        cb_.err_block.msg_buffer = msg_;
        cb_.err_block.msg_buffer_length = sizeof msg_;
    }
    char msg_[256] = {};
    // Owned by the fixture and released in TearDown.
    UnicodeCollationTable *ucol_ = nullptr;
};

TEST_F(LikeEntry, IsDecimal)
{
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        const char *what;
        Value v;
        std::string want;
    } cases[] = {
        {"' +007.50 '", fixed(20, " +007.50 "), "1"},
        {"'12'", varying(21, "12"), "1"},
        {"the decimal character alone", fixed(20, "."), "1"},
        {"'1,5'", fixed(20, "1,5"), "0"},
        {"'12 3'", fixed(20, "12 3"), "0"},
        {"'- 5'", fixed(32, "- 5"), "1"},
        {"'1e5'", fixed(20, "1e5"), "1"},
        {"'1e400'", varying(37, "1e400"), "0"},
        {"'1e39'", fixed(20, "1e39"), "0"},
        {"'e'", fixed(20, "e"), "0"},
        {"empty", varying(21, ""), "1"},
        {"blanks", fixed(20, "   "), "1"},
        {"five digits", fixed(20, "12345"), "1"},
        {"six digits", fixed(20, "123456"), "0"},
        {"leading zeros not counted", fixed(20, "0000012345"), "1"},
        {"one more with the decimal character", fixed(20, "123.45"), "1"},
        {"two more", fixed(20, "123.456"), "0"},
        {"national text", nvarchar(u" 1.5 "), "1"},
        {"national non-number", nvarchar(u"1.5x"), "0"},
        {"money", number(5, 150.0), "1"},
        {"integer", number(30, int16_t{7}), "1"},
        {"decimal", fixed(10, "\x1C"), "1"},
        {"float 1e38", number(31, 1e38), "1"},
        {"float 1e39", number(31, 1e39), "0"},
        {"float4 infinity", number(31, inf), "0"},
        {"float NaN", number(31, std::nan("")), "0"},
        {"date", fixed(3, std::string(12, '\0')), "0"},
        {"boolean", fixed(38, "\1"), "0"},
    };
    // With a limit of 5 digits, "12345" passes and "123456" fails, leading zeros are not counted,
    // "123.45" holds five digits and passes while "123.456" holds six and fails; floats above
    // 1e38, infinity and NaN answer 0, and dates and booleans answer 0 rather than an error code.
    cb_.max_decimal_precision = 5;
    // Each row carries its label, so a failure names the case.
    for (auto &c : cases) EXPECT_EQ(decimal(c.v), c.want) << c.what;
    // The session's decimal character.
    cb_.decimal_given = 1;
    // With a given decimal character of ',' the roles swap: "1,5" now passes, "1.5" is refused,
    // and the exponent form still works after ','.
    std::strcpy(cb_.decimal_char, ",");
    EXPECT_EQ(decimal(fixed(20, "1,5")), "1");
    EXPECT_EQ(decimal(fixed(20, "1.5")), "0");
    EXPECT_EQ(decimal(fixed(20, "1,5e2")), "1");
}

TEST_F(LikeEntry, IsDecimalDoubleByteBlank)
{
    // Under GBK the expected answers accept the first two-byte pair around the digits and refuse
    // the second pair in front of them.
    charset("GBK");
    cb_.max_decimal_precision = 5;
    EXPECT_EQ(decimal(fixed(20, "\xA1\xA1"
                                "12\xA1\xA1")),
              "1");
    EXPECT_EQ(decimal(fixed(20, "\xA1\xA2"
                                "12")),
              "0");
}

// The UTF-8 route matches by Unicode collation elements, which need the
// session's Unicode table: without one its report tells the entry chose
// it.  The byte matchers answer: 'b' sorts as two weights under the byte
// collation, so only there does '_' fail to take it whole.
TEST_F(LikeEntry, LikeChoosesTheMatcher)
{
    // Failing calls get somewhere to write their message text.
    with_messages();
    WeightTable weights;
    struct Case {
        const char *what;
        const char *charset;
        bool byte_collation;
        int16_t collation;
        const char *matcher;
    } cases[] = {
        {"UTF-8 installation", "UTF8", false, 0, "adu_nvchr_utf8like"},
        {"UTF-8 installation, byte collation", "UTF8", true, 0, "adu_nvchr_utf8like"},
        {"UTF-8 data in ISO-8859-1", "ISO88591", true, 1, "adu_nvchr_utf8like"},
        {"byte collation", "ISO88591", true, 0, "ad0_llike"},
        {"legacy", "ISO88591", false, 0, "ad0_like"},
        {"legacy, double-byte", "GBK", false, 0, "ad0_like"},
    };
    for (auto &c : cases) {
        charset(c.charset);
        // Null means no byte collation; otherwise every case shares the one WeightTable.
        cb_.byte_collation = c.byte_collation ? weights.table() : nullptr;
        // Both subject and pattern carry the case's collation, which is what sends ISO-8859-1 data
        // with collation 1 to the UTF-8 matcher.
        Value s = fixed(20, "abc", c.collation), p = varying(21, "a_c", -1, c.collation);
        int32_t matched = 77;
        const std::string m = c.matcher;
        // The UTF-8 matcher is recognised by its failure with 0x25012, since no Unicode table is
        // set; the other two are told apart by the answer, where only the byte-collation matcher
        // reports a match for "a_c".
        if (m == "adu_nvchr_utf8like") {
            EXPECT_EQ(adu_like(&cb_, s.get(), p.get(), "\\", &matched), STATUS_ERROR) << c.what;
            EXPECT_EQ(cb_.err_block.err_code, 0x25012) << c.what;
        } else {
            EXPECT_EQ(adu_like(&cb_, s.get(), p.get(), "\\", &matched), STATUS_OK) << c.what;
            EXPECT_EQ(matched != 0, m == "ad0_llike") << c.what;
        }
    }
    // The string's copy for the byte-collation matcher cannot be had.
    charset("ISO88591");
    cb_.byte_collation = weights.table();
    Value s = fixed(20, "abc"), p = fixed(20, "a%");
    int32_t matched = 77;
    // Counted before the failing calls so the end can check that both error paths gave back every
    // block they took.
    const int64_t live = MEtest_live_blocks();
    // Fails the first allocation, the string's copy, and is reset right after so later calls
    // allocate normally.
    MEtest_fail_nth(1);
    EXPECT_EQ(adu_like(&cb_, s.get(), p.get(), nullptr, &matched), STATUS_ERROR);
    MEtest_fail_nth(0);
    EXPECT_EQ(cb_.err_block.err_code, 0x22042);
    // A value whose stored count is beyond the session's limit.
    cb_.byte_collation = nullptr;
    // A limit of 2 is below long_one's stored count of 4, so the call is refused before any
    // matching.
    cb_.max_string_length = 2;
    Value long_one = varying(21, "abcd");
    EXPECT_EQ(adu_like(&cb_, long_one.get(), p.get(), nullptr, &matched), STATUS_ERROR);
    EXPECT_EQ(cb_.err_block.err_code, 0x21014);
    EXPECT_EQ(MEtest_live_blocks(), live);
}

TEST_F(LikeEntry, CollationWeightByteRoutes)
{
    WeightTable weights;
    struct Case {
        const char *what;
        const char *charset;
        bool byte_collation;
        Value v;
        int32_t result_length;
        std::string want;
    } cases[] = {
        {"char 'ab ', its bytes", "ISO88591", false, fixed(20, "ab "), 12, "616220"},
        {"cut to the result", "ISO88591", false, varying(21, "abcd"), 4, "6162"},
        {"c value", "ISO88591", false, fixed(32, "x y"), 12, "782079"},
        {"ucs_basic in UTF-8: bytes", "UTF8", false, fixed(20, "ab", 7), 12, "6162"},
        {"byte collation: two bytes a weight", "ISO88591", true, fixed(20, "ab "), 12,
         "006101010102"
         "0020"},
        {"byte collation: whole weights only", "ISO88591", true, varying(37, "ab"), 7, "00610101"},
        {"byte collation: empty", "ISO88591", true, varying(21, ""), 7, ""},
    };
    // Without byte collation the key is the value's own bytes, cut to fit; with it each byte gives
    // a two-byte weight and 'b' gives two, so "ab " becomes 0061 0101 0102 0020, and a length of 7
    // keeps 00610101 rather than part of a third weight.
    for (auto &c : cases) {
        charset(c.charset);
        cb_.byte_collation = c.byte_collation ? weights.table() : nullptr;
        EXPECT_EQ(weight(c.v, c.result_length), c.want) << c.what;
    }
}

TEST_F(LikeEntry, CollationWeightUnicodeRoute)
{
    // The directory is set before loading "ducet"; ASSERT ends the test if the load fails.
    setenv("QX_COLLATION_DIR", KPLOAD_COLLATION_BUILD_DIR, 1);
    ASSERT_EQ(aduucolinit("ducet", &ucol_, nullptr), 0);
    cb_.unicode_collation = ucol_;
    // The key of the same text as nvarchar, for each length of text: the
    // long one takes an allocated conversion buffer.
    for (size_t n : {size_t{3}, size_t{3000}}) {
        std::string text;
        std::u16string units;
        for (size_t i = 0; i < n; ++i) {
            // Alternating 'b' and U+00E9 in both encodings keeps the two values the same text; n
            // of 3 gives 4 UTF-8 bytes and n of 3000 gives 1500 of each, 4500 bytes.
            text += (i % 2) ? "\xC3\xA9" : "b";  // b, e-acute, ...
            units += (i % 2) ? u'\u00e9' : u'b';
        }
        Value nv = nvarchar(units);
        Value want = area(24, 32000);
        // The nvarchar key is the reference the UTF-8 route must reproduce.
        ASSERT_EQ(adu_ucollweight(&cb_, nv.get(), want.get()), STATUS_OK) << n;
        // Cleared so the check after the call shows the routine returns with normal_form as it
        // found it; it is set back to 1 before the next round's nvarchar key.
        cb_.normal_form = 0;
        Value got = area(24, 32000);
        Value v = varying(21, text);
        EXPECT_EQ(adu_collweight(&cb_, v.get(), got.get()), STATUS_OK) << n;
        EXPECT_EQ(cb_.normal_form, 0) << "normal form put back";
        cb_.normal_form = 1;
        EXPECT_EQ(got.counted(), want.counted()) << n;
    }
}

}  // namespace
