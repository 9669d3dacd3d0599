// The QUEL pattern encoder: codes, canonical wildcard runs, sets, escapes,
// the freed bytes and the errors.
#include <cstdio>
#include <string>

#include "aduquel.h"
#include "string_fixture.h"

namespace {

using adu_test::fixed;
using adu_test::Value;
using adu_test::varying;

class QuelEncode : public adu_test::StringTest {
protected:
    struct Out {
        int32_t status;
        std::string text;  // a varying value's counted bytes, else all bytes
        int32_t length;
        int has_pattern;
        int32_t line;
    };
    Out encode(Value v, int32_t options = PM_QUEL_CHARS)
    {
        unsigned char hp = 7;
        int32_t line = 0;
        const int32_t s = adi_pm_encode(&cb_, options, v.get(), &line, &hp);
        const int16_t t = v->db_datatype < 0 ? -v->db_datatype : v->db_datatype;
        std::string text = (t == 21 || t == 37 || t == 41) ? v.counted() : v.all();
        return {s == STATUS_OK ? 0 : cb_.err_block.err_code, text, v->db_length, hp, line};
    }
};

TEST_F(QuelEncode, WildcardsAndSets)
{
    struct Case {
        const char *in;
        std::string want;  // encoded text, or empty when an error is wanted
        int32_t error;
        int has_pattern;
    } cases[] = {
        {"a**b", std::string("a\x01") + "b", 0, 1},
        {"a?*?b", std::string("a\x02\x02\x01") + "b", 0, 1},
        {"a*?**b", std::string("a\x02\x01") + "b", 0, 1},
        {"*", "\x01", 0, 1},
        {"x??", "x\x02\x02", 0, 1},
        {"[a-c]",
         "\x03"
         "a-c\x04",
         0, 1},
        {"[-a]", "\x03-a\x04", 0, 1},
        {"[ab", "", 0x21015, -1},
        {"[c-a]", "", 0x21015, -1},
        {"[a-]", "", 0x21015, -1},
        {"[a-", "", 0x21015, -1},
        {"a]", "", 0x21015, -1},
        {"[a*]", "", 0x21015, -1},
        {"[a?]", "", 0x21015, -1},
        {"[[a]", "", 0x21015, -1},
        {"\\*x", "*x", 0, 0},
        {"\\x", "\\x", 0, 0},
        {"ab\\", "ab\\", 0, 0},
        {"\\\\", "\\\\", 0, 0},
        {"[", "", 0x21015, -1},
        {"a[", "", 0x21015, -1},
    };
    charset("ISO88591");
    for (const Case &c : cases) {
        Out o = encode(varying(21, c.in));
        EXPECT_EQ(o.status, c.error) << c.in;
        if (c.error != 0) continue;
        EXPECT_EQ(o.text, c.want) << c.in;
        EXPECT_EQ(o.has_pattern, c.has_pattern) << c.in;
        // The encoder's own output encodes to itself.
        Out again = encode(varying(21, o.text));
        if (std::string(c.in).find('\\') == std::string::npos) {
            EXPECT_EQ(again.status, 0) << c.in;
            EXPECT_EQ(again.text, c.want) << c.in;
        }
    }
    // '[' alone does not mark a pattern; ']' does.
    EXPECT_EQ(encode(varying(21, "[a]")).has_pattern, 1);
}

TEST_F(QuelEncode, FreedBytesAndLength)
{
    charset("ISO88591");
    // varchar: the count drops, the freed byte is zeroed.
    Value v = varying(21, "a**b");
    Out o = encode(v);
    ASSERT_EQ(o.status, 0);
    EXPECT_EQ(o.text, std::string("a\x01") + "b");
    EXPECT_EQ(o.length, 6);
    unsigned char hp;
    int32_t line = 0;
    Value w = varying(21, "a**b");
    ASSERT_EQ(adi_pm_encode(&cb_, PM_QUEL_CHARS, w.get(), &line, &hp), STATUS_OK);
    EXPECT_EQ(w.bytes[0] + 256 * w.bytes[1], 3);
    EXPECT_EQ(w.bytes[5], 0x00);
    // char(4): the length stays, a trailing blank fills.
    o = encode(fixed(20, "a**b"));
    EXPECT_EQ(o.text, std::string("a\x01") + "b ");
    EXPECT_EQ(o.length, 4);
    // Shortening lowers db_length by the bytes saved.
    o = encode(fixed(20, "a**b"), PM_QUEL_CHARS | PM_SHORTEN_LENGTH);
    EXPECT_EQ(o.length, 3);
    // Nullable char: the null byte stays where it is.
    Value n = fixed(-20, std::string("a**b") + '\0');
    o = encode(n);
    EXPECT_EQ(o.text, std::string("a\x01") + "b " + '\0');
    // NULL, empty and unlisted types are left alone.
    struct Alone {
        const char *what;
        Value v;
    } alone[] = {
        {"NULL char", fixed(-20, std::string("a*b") + '\x01')},
        {"NULL varchar",
         [] {
             Value x = varying(-21, std::string("a*b") + '\x01');
             x->db_length = 6;
             return x;
         }()},
        {"empty varchar", varying(21, "")},
        {"byte", fixed(23, "a*b")},
        {"nchar", fixed(26, "a\0*\0", 0)},
    };
    for (auto &a : alone) {
        const std::string before = a.v.all();
        Out x = encode(a.v);
        EXPECT_EQ(x.status, 0) << a.what;
        EXPECT_EQ(x.has_pattern, 0) << a.what;
        EXPECT_EQ(a.v.all(), before) << a.what;
    }
    // A null value pointer is refused.
    int32_t l = 0;
    EXPECT_NE(adi_pm_encode(&cb_, PM_QUEL_CHARS, nullptr, &l, &hp), STATUS_OK);
    EXPECT_EQ(cb_.err_block.err_code, 0x29999);
}

TEST_F(QuelEncode, BackslashEscapes)
{
    struct Case {
        int16_t type;
        const char *in;
        std::string want;
        int32_t error;
        int32_t line;  // the line counter at the end (or at the error)
    } cases[] = {
        {21, "\\101", "A", 0, 0},
        {21, "\\7x", "\x07x", 0, 0},
        {21, "\\1234", "S4", 0, 0},
        {21, "\\b\\f\\n\\r\\t", "\x08\x0C\x0A\x0D\x09", 0, 0},
        {21, "\\*\\q", "*q", 0, 0},
        {21, "x\n\n\\400", "", 0x23050, 2},
        {21, "\\0", std::string(1, '\0'), 0, 0},
        {37, "\\0", "", 0x23050, 0},
        {32, "\\001", "", 0x23050, 0},
        {32, "\\101", "A", 0, 0},
        {21, "a\\", "a\\", 0, 0},
        {21, "a\nb", "a\nb", 0, 1},
    };
    charset("ISO88591");
    for (const Case &c : cases) {
        Value v = c.type == 32 ? fixed(32, c.in) : varying(c.type, c.in);
        unsigned char hp;
        int32_t line = 0;
        const int32_t s = adi_pm_encode(&cb_, PM_BACKSLASH_ESCAPES, v.get(), &line, &hp);
        EXPECT_EQ(s == STATUS_OK ? 0 : cb_.err_block.err_code, c.error) << c.in;
        EXPECT_EQ(line, c.line) << c.in;
        if (c.error != 0) continue;
        std::string got = c.type == 32 ? v.all() : v.counted();
        if (c.type == 32) got.resize(c.want.size());
        EXPECT_EQ(got, c.want) << c.in;
    }
    // In UTF-8 a lead byte alone cannot stand in a c value.
    charset("UTF8");
    Value lead = fixed(32, "\\303");
    unsigned char hp;
    int32_t line = 0;
    EXPECT_NE(adi_pm_encode(&cb_, PM_BACKSLASH_ESCAPES, lead.get(), &line, &hp), STATUS_OK);
    EXPECT_EQ(cb_.err_block.err_code, 0x23050);
}

TEST_F(QuelEncode, MultiByteCharactersAreNeverCodes)
{
    struct Case {
        const char *charset;
        std::string in;
        std::string want;
        int32_t error;
    } cases[] = {
        // The second byte of a GBK character may be '[' or ']'.
        {"GBK", "\x81[*", "\x81[\x01", 0},
        {"GBK", "[\x81\x40-\x81\x41]", "\x03\x81\x40-\x81\x41\x04", 0},
        {"GBK", "[\x81\x41-\x81\x40]", "", 0x21015},
        {"UTF8", "[\xC3\xA0-\xC3\xA9]*", "\x03\xC3\xA0-\xC3\xA9\x04\x01", 0},
        {"UTF8", "[\xC3\xA9-\xC3\xA0]", "", 0x21015},
        // A character cut at the value's end is only its bytes.
        {"UTF8", "a*\xE2\x82", "a\x01\xE2\x82", 0},
    };
    for (const Case &c : cases) {
        charset(c.charset);
        Out o = encode(varying(21, c.in));
        EXPECT_EQ(o.status, c.error) << c.charset << " " << c.in;
        if (c.error == 0) {
            EXPECT_EQ(o.text, c.want) << c.charset << " " << c.in;
        }
    }
}

}  // namespace
