// String storage sizes and counts, the UTF-16 unit move, and the substring,
// position and length functions.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "adustr.h"
#include "string_fixture.h"

namespace {

using namespace adu_test;
using namespace std::string_literals;

class StrFuncTest : public StringTest {
protected:
    // An integer operand of the given width.
    static Value integer(int64_t v, int32_t width = 4)
    {
        // Widths 1, 2, 4 and 8 get v cut to that width; any other width stays zero bytes, which is
        // how integer(1, 3) builds a three-byte operand that LEFT refuses.
        std::string b(static_cast<size_t>(width), '\0');
        switch (width) {
            case 1: b[0] = static_cast<char>(v); break;
            case 2: {
                const int16_t x = static_cast<int16_t>(v);
                std::memcpy(b.data(), &x, 2);
                break;
            }
            case 4: {
                const int32_t x = static_cast<int32_t>(v);
                std::memcpy(b.data(), &x, 4);
                break;
            }
            case 8: std::memcpy(b.data(), &v, 8); break;
            default: break;  // other widths: zero bytes
        }
        return fixed(30, b);
    }
    // The text a string result holds: a varying one's counted bytes, a
    // fixed one's whole area.
    static std::string text(const Value &v)
    {
        // A negative type is the nullable form of the same type (the tests below use area(-21,
        // ...) as a nullable result), so the sign is dropped before the type is checked.
        const int16_t t = v.dv.db_datatype < 0 ? -v.dv.db_datatype : v.dv.db_datatype;
        if (t == 21 || t == 24 || t == 37 || t == 41) return v.counted();
        return v.all();
    }
};

// adu_size leaves out trailing blanks as the charset defines them: GBK's two-byte blank is
// dropped, but the same bytes in UTF-8 are kept; trailing zero bytes of type 23 are dropped, and
// type 26 is sized in units, not bytes.
TEST_F(StrFuncTest, SignificantSizeAndCount)
{
    Value counted10 = varying(21, "abcdefghij");  // count 10 within its own area
    struct Case {
        const char *charset;
        Value v;
        int32_t size;
    } cases[] = {
        {"ISO88591", fixed(20, "     "), 0},
        {"ISO88591", fixed(32, "ab   "), 2},
        {"ISO88591", fixed(23, "a\0b\0"s), 3},
        {"ISO88591", fixed(26, utf16(u"a  ")), 1},
        {"ISO88591", counted10, 10},
        {"GBK", fixed(20, "ab\xA1\xA1"), 2},    // double-byte blank
        {"GBK", fixed(20, "ab\xA1\xA2"), 4},    // another second byte: a character
        {"GBK", fixed(20, "ab\xB0"), 3},        // a lead byte at the very end
        {"UTF8", fixed(20, "a\xC3\xA9  "), 3},  // a multi-byte character keeps its bytes
        {"UTF8", fixed(20, "\xA1\xA1 "), 2},    // not a blank in UTF-8
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.charset + std::string(" ") + c.v.all());
        charset(c.charset);
        // Set below the ten-byte count of counted10 for every case, yet adu_size still gives 10;
        // only the count and address calls refuse it.
        cb_.max_string_length = 8;
        int32_t size = -1;
        ASSERT_EQ(adu_size(&cb_, c.v.get(), &size), STATUS_OK);
        EXPECT_EQ(size, c.size);
    }
    // The count above max_string_length: the size is given, the count and
    // the address are refused.
    cb_.max_string_length = 8;
    int32_t n = -1;
    char *addr = nullptr;
    EXPECT_EQ(adu_5strcount(&cb_, counted10.get(), &n), STATUS_ERROR);
    EXPECT_EQ(cb_.err_block.err_code, 0x21014);
    // The refused address call leaves n at -1, its value from before the call.
    EXPECT_EQ(adu_lenaddr(&cb_, counted10.get(), &n, &addr), STATUS_ERROR);
    EXPECT_EQ(n, -1);
}

TEST_F(StrFuncTest, CountsBeyondTheValueAreRefused)
{
    Value v = varying(21, "abcd");
    // The count is stored at the start of the area, so this first byte sets a count larger than
    // the data; both the size and the count calls refuse it and leave n untouched.
    v.bytes[0] = 9;  // more than the four bytes the value holds
    Value nv = nvarchar(u"ab");
    nv.bytes[0] = 3;
    for (Value *x : {&v, &nv}) {
        int32_t n = -1;
        EXPECT_EQ(adu_size(&cb_, x->get(), &n), STATUS_ERROR);
        EXPECT_EQ(cb_.err_block.err_code, 0x21014);
        EXPECT_EQ(adu_5strcount(&cb_, x->get(), &n), STATUS_ERROR);
        EXPECT_EQ(n, -1);
    }
    // adu_5strcount reports the count, not the room: type 26 counts units (3 for "abc"),
    // nvarchar(u"ab", 4) counts 2, and fixed(32, "ab ") keeps its trailing blank, unlike adu_size.
    struct Row {
        Value v;
        int32_t count;
    } rows[] = {
        {fixed(26, utf16(u"abc")), 3},
        {nvarchar(u"ab", 4), 2},
        {fixed(32, "ab "), 3},
    };
    for (auto &r : rows) {
        int32_t n = -1;
        ASSERT_EQ(adu_5strcount(&cb_, r.v.get(), &n), STATUS_OK);
        EXPECT_EQ(n, r.count);
    }
    int32_t n;
    Value pattern = varying(13, "ab");
    EXPECT_EQ(adu_5strcount(&cb_, pattern.get(), &n), STATUS_ERROR);
    EXPECT_EQ(cb_.err_block.err_code, 0x25001);
}

// Options 0 to 3 decide what cutting a too-long source does: 3 fails with 0x25010 and leaves the
// destination as it was (the 0xEE fill survives), 2 and 0 cut with one warning, and 1 cuts
// silently. Lost trailing blanks or trailing zero units count as no cut at all.
TEST_F(StrFuncTest, MoveUnits)
{
    const std::u16string padded = u"abc    ";
    struct Case {
        std::u16string source;
        Value dest;
        uint16_t option;
        int32_t code;
        std::string bytes;  // the whole destination afterwards
        int32_t warnings;
    } cases[] = {
        {padded, area(27, 12), 3, 0, "\x05\0"s + utf16(u"abc  "), 0},
        {u"abcdef", area(27, 12, 0xEE), 3, 0x25010, std::string(12, '\xEE'), 0},
        {u"abcdef", area(27, 12), 2, 0, "\x05\0"s + utf16(u"abcde"), 1},
        {u"abcdef", area(27, 12), 1, 0, "\x05\0"s + utf16(u"abcde"), 0},
        {u"abcdef", area(27, 12), 0, 0, "\x05\0"s + utf16(u"abcde"), 1},
        {u"ab", area(26, 8), 3, 0, utf16(u"ab  "), 0},
        {u"ab", area(23, 6), 3, 0, "a\0b\0\0\0"s, 0},
        {u"ab", area(24, 8, 'x'), 3, 0, "\x04\0a\0b\0xx"s, 0},
        {u"a\0\0"s, area(23, 2), 3, 0, "a\0"s, 0},  // trailing zero units do not matter
    };
    for (auto &c : cases) {
        // One number per case, the destination type times 100 plus the option, e.g. 2703.
        SCOPED_TRACE(c.dest->db_datatype * 100 + c.option);
        cb_.string_truncation = c.option;
        // Both counters are cleared because each must equal the expected warning count.
        cb_.warning_count = 0;
        cb_.char_trunc_count = 0;
        const int32_t status =
            adu_moveunistring(&cb_, reinterpret_cast<const uint16_t *>(c.source.data()),
                              static_cast<int32_t>(c.source.size()), c.dest.get());
        EXPECT_EQ(status, c.code == 0 ? STATUS_OK : STATUS_ERROR);
        if (c.code != 0) {
            EXPECT_EQ(cb_.err_block.err_code, c.code);
        }
        EXPECT_EQ(c.dest.all(), c.bytes);
        EXPECT_EQ(cb_.warning_count, c.warnings);
        EXPECT_EQ(cb_.char_trunc_count, static_cast<uint64_t>(c.warnings));
    }
    // A destination of type 20 is refused outright with 0x25001.
    Value wrong = area(20, 4);
    EXPECT_EQ(adu_moveunistring(&cb_, reinterpret_cast<const uint16_t *>(u"a"), 1, wrong.get()),
              STATUS_ERROR);
    EXPECT_EQ(cb_.err_block.err_code, 0x25001);
}

TEST_F(StrFuncTest, RecordedTruncationAndCharacterClass)
{
    struct Case {
        uint16_t option;
        int32_t byte_flag;
        int32_t code;
        int32_t warnings;
    } cases[] = {{0, 0, 0, 0}, {1, 1, 0, 0}, {2, 1, 0, 1}, {3, 0, 0x25010, 0}, {3, 1, 0x25013, 0}};
    for (auto &c : cases) {
        // Each case starts from sql_, so the counters compared below hold only this call's effect.
        cb_ = sql_;
        cb_.string_truncation = c.option;
        EXPECT_EQ(adu_record_value_truncation(&cb_, c.byte_flag),
                  c.code ? STATUS_ERROR : STATUS_OK);
        EXPECT_EQ(cb_.err_block.err_code, c.code);
        EXPECT_EQ(cb_.warning_count, c.warnings);
        // The byte counter moves only when a warning is counted and byte_flag is set; option 3
        // fails with 0x25010 or 0x25013 depending on byte_flag.
        EXPECT_EQ(cb_.byte_trunc_count, static_cast<uint64_t>(c.warnings && c.byte_flag));
    }
    // The sign of a type is ignored: -21 and -47 count as character types just as their positive
    // forms would.
    for (auto [id, is] : {std::pair{-21, 1}, {26, 0}, {52, 1}, {64, 0}, {-47, 1}, {23, 0}})
        EXPECT_EQ(DB_TYPE_CLASS_IS_CHAR(id), is) << id;
}

TEST_F(StrFuncTest, PositionalFunctions)
{
    enum Fn { LEFT, RIGHT, SUBSTR, SUBSTRLEN, OSUBSTR, OSUBSTRLEN, INDEX };
    const std::string utf8 = "a\xC3\xA9z";
    struct Case {
        const char *charset;
        Fn fn;
        Value source;
        Value a, b;
        Value result;
        int32_t code;
        std::string text;
    } cases[] = {
        {"ISO88591", LEFT, varying(21, "abcdef"), integer(3), {}, area(21, 12), 0, "abc"},
        {"ISO88591", RIGHT, varying(21, "abcdef"), integer(3), {}, area(21, 12), 0, "def"},
        {"ISO88591", RIGHT, varying(21, "abcdef"), integer(10, 2), {}, area(21, 12), 0, "abcdef"},
        {"ISO88591", LEFT, varying(21, "abcdef"), integer(-2, 1), {}, area(21, 12), 0, ""},
        {"ISO88591",
         LEFT,
         varying(21, "abcdef"),
         integer(5000000000, 8),
         {},
         area(21, 12),
         0,
         "abcdef"},
        {"ISO88591", LEFT, varying(21, "abc"), integer(1, 3), {}, area(21, 12), 0x29998, ""},
        {"ISO88591", LEFT, fixed(20, "abc"), integer(2), {}, area(20, 5), 0, "ab   "},
        {"ISO88591", SUBSTRLEN, varying(21, "abcdef"), integer(0), integer(3), area(21, 12), 0,
         "ab"},
        {"ISO88591", SUBSTRLEN, varying(21, "abcdef"), integer(-1), integer(3), area(21, 12), 0,
         "a"},
        {"ISO88591", SUBSTRLEN, varying(21, "abcdef"), integer(2), integer(-1), area(21, 12),
         0x22093, ""},
        {"ISO88591", SUBSTR, varying(21, "abcdef"), integer(2), {}, area(21, 12), 0, "bcdef"},
        {"ISO88591", SUBSTR, varying(21, "abcdef"), integer(7), {}, area(21, 12), 0, ""},
        {"ISO88591", OSUBSTR, varying(21, "abcdef"), integer(-2), {}, area(21, 12), 0, "ef"},
        {"ISO88591", OSUBSTR, varying(21, "abcdef"), integer(-2, 8), {}, area(21, 12), 0, "abcdef"},
        {"ISO88591", OSUBSTRLEN, varying(21, "abcdef"), integer(2), integer(2), area(21, 12), 0,
         "bc"},
        {"ISO88591", OSUBSTRLEN, varying(21, "abcdef"), integer(2), integer(0), area(21, 12),
         0x21012, ""},
        {"ISO88591", INDEX, varying(21, "abc"), integer(2), {}, area(21, 3), 0, "b"},
        {"ISO88591", INDEX, varying(21, "abc"), integer(4), {}, area(21, 3), 0, ""},
        {"ISO88591", INDEX, varying(21, "abc"), integer(0), {}, area(21, 3), 0, ""},
        {"ISO88591", INDEX, varying(24, "abc"), integer(9), {}, area(23, 1), 0, "\0"s},
        {"ISO88591", LEFT, varying(21, utf8), integer(2), {}, area(21, 12), 0, "a\xC3"},
        {"ISO88591", LEFT, varying(21, utf8, -1, 1), integer(2), {}, area(21, 12), 0, "a\xC3\xA9"},
        {"UTF8", LEFT, varying(21, utf8), integer(2), {}, area(21, 12), 0, "a\xC3\xA9"},
        {"UTF8", LEFT, varying(21, utf8), integer(2), {}, area(21, 4), 0, "a"},
        {"UTF8", RIGHT, varying(21, utf8), integer(2), {}, area(21, 12), 0, "\xC3\xA9z"},
        {"UTF8", LEFT, varying(21, utf8), integer(2), {}, area(24, 12), 0, "a\xC3"},
        {"UTF8", SUBSTR, varying(21, "ab\xE2\x82"), integer(3), {}, area(21, 12), 0, ""},
        {"GBK", LEFT, fixed(20, "\xB0\xA1x"), integer(1), {}, area(20, 3), 0, "\xB0\xA1 "},
        {"GBK", LEFT, fixed(20, "\xB0\xA1x"), integer(1), {}, area(20, 1), 0, " "},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(std::string(c.charset) + " fn " + std::to_string(c.fn) + " " + c.text);
        charset(c.charset);
        cb_ = sql_;
        // Large enough that no case here hits the string length limit.
        cb_.max_string_length = 32000;
        DataValue *s = c.source.get(), *r = c.result.get();
        int32_t status = 0;
        switch (c.fn) {
            case LEFT: status = adu_6strleft(&cb_, s, c.a.get(), r); break;
            case RIGHT: status = adu_10strright(&cb_, s, c.a.get(), r); break;
            case SUBSTR: status = adu_20substr(&cb_, s, c.a.get(), r); break;
            case SUBSTRLEN: status = adu_21substrlen(&cb_, s, c.a.get(), c.b.get(), r); break;
            case OSUBSTR: status = adu_20osubstr(&cb_, s, c.a.get(), r); break;
            case OSUBSTRLEN: status = adu_21osubstrlen(&cb_, s, c.a.get(), c.b.get(), r); break;
            case INDEX: status = adu_16strindex(&cb_, s, c.a.get(), r); break;
        }
        if (c.code != 0) {
            EXPECT_NE(status, STATUS_OK);
            EXPECT_EQ(cb_.err_block.err_code, c.code);
            continue;
        }
        ASSERT_EQ(status, STATUS_OK);
        EXPECT_EQ(text(c.result), c.text);
    }
}

// The same zero length that fails with 0x21012 for a non-nullable result gives NULL here, and
// reusing that result for a passing call clears the NULL.
TEST_F(StrFuncTest, NullableSubstrAndExtractOptions)
{
    // substr with a length of 0 into a nullable result: NULL.
    Value src = varying(21, "abcdef");
    Value from = integer(2), none = integer(0), two = integer(2);
    Value r = area(-21, 13, 0);
    ASSERT_EQ(adu_21osubstrlen(&cb_, src.get(), from.get(), none.get(), r.get()), STATUS_OK);
    EXPECT_TRUE(adf_is_null(r.get()));
    ASSERT_EQ(adu_21osubstrlen(&cb_, src.get(), from.get(), two.get(), r.get()), STATUS_OK);
    EXPECT_FALSE(adf_is_null(r.get()));
    EXPECT_EQ(r.counted(), "bc");

    // The installation's extract options: a blank where nothing is found;
    // the session's own flags come back afterwards.
    const uint32_t saved = block_->server_flags;
    block_->server_flags |= ADF_SRV_CHAREXTRACT_SPACE | ADF_SRV_BYTEEXTRACT_SPACE;
    cb_.session_flags = 0x1;
    Value abc = varying(21, "abc");
    // With both extract flags set, a position before or after the text yields a blank instead of
    // an empty result.
    for (int64_t pos : {0, 4}) {
        Value p = integer(pos), out = area(21, 3);
        ASSERT_EQ(adu_16strindex(&cb_, abc.get(), p.get(), out.get()), STATUS_OK);
        EXPECT_EQ(out.counted(), " ") << pos;
    }
    Value p = integer(9), byte_out = area(23, 1);
    Value bytes = varying(24, "abc");
    ASSERT_EQ(adu_16strindex(&cb_, bytes.get(), p.get(), byte_out.get()), STATUS_OK);
    EXPECT_EQ(byte_out.all(), " ");
    // The session flags set before the calls must come back unchanged.
    EXPECT_EQ(cb_.session_flags, 0x1u);
    block_->server_flags = saved;
}

TEST_F(StrFuncTest, Lengths)
{
    enum Fn { SIZE, CHARLEN, OCTETS, BITS };
    Value lv{};
    // A hand-built 32-byte value of type 22 whose size reads as 0 while its character, octet and
    // bit lengths come from the 70000 stored at byte offset 8; bits are 70000 * 8 = 560000.
    lv.bytes.assign(32, 0);
    const uint32_t low = 70000;
    std::memcpy(lv.bytes.data() + 8, &low, 4);
    lv.dv = DataValue{lv.bytes.data(), 32, 22, 0, 0, 0};
    struct Case {
        const char *charset;
        Fn fn;
        Value v;
        int64_t n;
    } cases[] = {
        {"ISO88591", SIZE, varying(21, "ab", 10), 10},
        {"ISO88591", SIZE, nvarchar(u"ab", 10), 10},
        {"ISO88591", SIZE, fixed(26, utf16(u"abc")), 3},
        {"ISO88591", SIZE, lv, 0},
        {"ISO88591", CHARLEN, fixed(20, "ab   "), 5},
        {"ISO88591", CHARLEN, varying(21, "a\xC3\xA9"), 3},
        {"UTF8", CHARLEN, varying(21, "a\xC3\xA9"), 2},
        {"UTF8", CHARLEN, fixed(23, "ab\0\0"s), 2},
        {"ISO88591", CHARLEN, varying(21, "a\xC3\xA9", -1, 7), 2},
        {"GBK", CHARLEN, fixed(32, "\xB0\xA1x"), 2},
        {"UTF8", CHARLEN, lv, 70000},
        {"ISO88591", OCTETS, nvarchar(u"ab"), 4},
        {"ISO88591", OCTETS, lv, 70000},
        {"ISO88591", BITS, varying(21, "ab"), 16},
        {"ISO88591", BITS, fixed(30, "\0\0\0\0"s), 32},
        {"ISO88591", BITS, lv, 560000},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(std::string(c.charset) + " fn " + std::to_string(c.fn));
        charset(c.charset);
        // Every length is written into both a two-byte and a four-byte integer result.
        for (int32_t width : {2, 4}) {
            Value out = area(30, width, 0);
            int32_t status = 0;
            switch (c.fn) {
                case SIZE: status = adu_12strsize(&cb_, c.v.get(), out.get()); break;
                case CHARLEN: status = adu_22charlength(&cb_, c.v.get(), out.get()); break;
                case OCTETS: status = adu_23octetlength(&cb_, c.v.get(), out.get()); break;
                case BITS: status = adu_24bitlength(&cb_, c.v.get(), out.get()); break;
            }
            ASSERT_EQ(status, STATUS_OK);
            int64_t got = 0;
            if (width == 2) {
                int16_t x;
                std::memcpy(&x, out.bytes.data(), 2);
                got = x;
            } else {
                int32_t x;
                std::memcpy(&x, out.bytes.data(), 4);
                got = x;
            }
            // Lengths above 32767 cannot be held in two bytes, so that width is not compared for
            // them.
            if (width == 2 && c.n > 32767) continue;
            EXPECT_EQ(got, c.n) << width;
        }
    }
    // A non-string operand is refused with 0x25001.
    Value wrong = fixed(30, "\0\0\0\0"s), out = area(30, 4);
    charset("UTF8");
    EXPECT_EQ(adu_22charlength(&cb_, wrong.get(), out.get()), STATUS_ERROR);
    EXPECT_EQ(cb_.err_block.err_code, 0x25001);

    char buffer[16];
    // Filled with 'x' so a missing terminator would show in the comparison.
    std::memset(buffer, 'x', sizeof buffer);
    Value vc = varying(21, "hello", 8);
    // Only the counted five bytes are copied, not the room of 8, while a fixed value keeps its
    // trailing blank.
    EXPECT_STREQ(adu_13strtocstr(vc.get(), buffer), "hello");
    Value pad = fixed(32, "ab ");
    EXPECT_STREQ(adu_13strtocstr(pad.get(), buffer), "ab ");
}

}  // namespace
