// LIKE and the QUEL comparison over Unicode collation elements, and the
// UTF-8 LIKE entry that feeds them.
#include <cstdio>
#include <string>

#include "aduquel.h"
#include "adunum.h"
#include "adustr.h"
#include "aduucol.h"
#include "string_fixture.h"

namespace {

using adu_test::fixed;
using adu_test::utf16;
using adu_test::Value;
using adu_test::varying;

std::string hex(int32_t c)
{
    char s[16];
    std::snprintf(s, sizeof s, "0x%X", static_cast<unsigned>(c));
    return s;
}

int sign(int32_t x) { return x < 0 ? -1 : x > 0 ? 1 : 0; }

class I56ElementTest : public adu_test::StringTest {
protected:
    void SetUp() override
    {
        StringTest::SetUp();
        ASSERT_EQ(aduucolinit("ducet", &ucol_, nullptr), 0);
        cb_.unicode_collation = ucol_;
    }
    void TearDown() override
    {
        cb_.unicode_collation = nullptr;
        if (ucol_ != nullptr) aduucolterm(&ucol_);
        StringTest::TearDown();
    }
    static Value nv(std::u16string_view units, int16_t collation = 1)
    {
        Value v = adu_test::nvarchar(units);
        v->db_collation = collation;
        return v;
    }
    // The sign of the result, or the error code in hex.
    std::string ulike(std::u16string_view d, std::u16string_view p, char16_t esc = 0)
    {
        Value dv = nv(d), pv = nv(p);
        const uint16_t e = esc;
        int32_t r = 77;
        if (adu_ulike(&cb_, dv.get(), pv.get(), esc != 0 ? &e : nullptr, &r) != STATUS_OK)
            return hex(cb_.err_block.err_code);
        return std::to_string(sign(r));
    }
    std::string uquel(Value first, Value second, int ign)
    {
        int32_t r = 77;
        if (adu_ulexcomp(&cb_, first.get(), second.get(), &r, ign) != STATUS_OK)
            return hex(cb_.err_block.err_code);
        return std::to_string(sign(r));
    }
    UnicodeCollationTable *ucol_ = nullptr;
};

TEST_F(I56ElementTest, LikeOverElements)
{
    struct Case {
        std::u16string d, p;
        char16_t esc;
        std::string want;
    } cases[] = {
        {u"", u"", 0, "0"},
        {u"a", u"", 0, "1"},
        {u"", u"%", 0, "0"},
        {u"abc", u"%", 0, "0"},
        {u"", u"_", 0, "-1"},
        {u"abc", u"a_c", 0, "0"},
        {u"ab", u"a__", 0, "-1"},
        {u"xaybzc", u"%a%b%c", 0, "0"},
        {u"xaybzd", u"%a%b%c", 0, "-1"},
        {u"abc", u"abd", 0, "-1"},
        {u"%", u"\\[\\%\\]", u'\\', "0"},
        {u"x", u"\\[\\]x", u'\\', "0"},
        {u"bx", u"\\[a-c\\]x", u'\\', "0"},
        {u"dx", u"\\[a-c\\]x", u'\\', "-1"},
        {u"b", u"\\[c-a\\]", u'\\', "0x21015"},
        {u"a", u"\\[a%\\]", u'\\', "0x21016"},
        {u"a", u"\\[a", u'\\', "0x21015"},
        {u"a", u"\\]", u'\\', "0x21015"},
        {u"\u00e9", u"\\[\u00e0-\u00ea\\]", u'\\', "0"},
    };
    for (const Case &c : cases) {
        std::string d(c.d.begin(), c.d.end()), p(c.p.begin(), c.p.end());
        EXPECT_EQ(ulike(c.d, c.p, c.esc), c.want) << "'" << d << "' LIKE '" << p << "'";
    }
    // Raw code units carry no markers.
    Value dv = nv(u"a", 7), pv = nv(u"a", 7);
    int32_t r = 77;
    EXPECT_NE(adu_ulike(&cb_, dv.get(), pv.get(), nullptr, &r), STATUS_OK);
    EXPECT_EQ(cb_.err_block.err_code, 0x29999);
}

TEST_F(I56ElementTest, Utf8Entry)
{
    charset("UTF8");
    struct Case {
        int16_t type;
        std::string d, p;
        const char *esc;
        int32_t want;  // 0 matched, 1 not
    } cases[] = {
        {32, "a b", "ab%", nullptr, 0},
        {21, "a b", "ab%", nullptr, 1},
        {21, "caf\xC3\xA9", "caf_", nullptr, 0},
        {21, "a%", "a\\%", "\\", 0},
        {21, "a%", "a\\%", "", 1},  // an empty escape is none
    };
    for (const Case &c : cases) {
        Value d = c.type == 32 ? fixed(32, c.d) : varying(21, c.d);
        Value p = c.type == 32 ? fixed(32, c.p) : varying(21, c.p);
        int32_t r = 77;
        ASSERT_EQ(adu_nvchr_utf8like(&cb_, d.get(), p.get(), c.esc, &r), STATUS_OK) << c.d;
        EXPECT_EQ(r != 0 ? 1 : 0, c.want) << c.d << " LIKE " << c.p;
    }
    // A 20,000-byte value is matched whole: nothing is cut off its end.
    cb_.max_string_length = 32000;
    std::string big;
    while (big.size() < 19990) big += "\xE2\x82\xAC";
    big += "z";
    Value d = varying(21, big), p = varying(21, "%z"), q = varying(21, "%y");
    int32_t r = 77;
    ASSERT_EQ(adu_nvchr_utf8like(&cb_, d.get(), p.get(), nullptr, &r), STATUS_OK);
    EXPECT_EQ(r, 0);
    ASSERT_EQ(adu_nvchr_utf8like(&cb_, d.get(), q.get(), nullptr, &r), STATUS_OK);
    EXPECT_NE(r, 0);
    // More characters than an element string can count: an error, not a
    // wrong answer.
    Value wide = varying(21, std::string(20000, 'a'));
    EXPECT_NE(adu_nvchr_utf8like(&cb_, wide.get(), p.get(), nullptr, &r), STATUS_OK);
}

TEST_F(I56ElementTest, QuelOverElements)
{
    struct Case {
        std::u16string a, b;
        int ign;
        std::string want;
    } cases[] = {
        {u"abc", u"a\x01", 0, "0"},
        {u"ab", u"a\x02\x02", 0, "-1"},
        {u"abc", u"ab", 0, "1"},
        {u"abd", u"abc", 0, "1"},
        {u"bx",
         u"\x03"
         u"a-c\x04x",
         0, "0"},
        {u"dx",
         u"\x03"
         u"a-c\x04x",
         0, "-1"},
        {u"x", u"\x03\x04x", 0, "0"},
        {u"a b ", u"ab\x01", 1, "0"},
        {u"ab", u"a b\x01", 1, "0"},
        {u"c",
         u"\x03"
         u"ab \x04"
         u"c",
         1, "0"},
        {u"",
         u"\x03"
         u"ab \x04",
         1, "-1"},
        {u"c",
         u"\x03"
         u"a \x04"
         u"c",
         1, "-1"},
        {u"b",
         u"\x03"
         u"c-a\x04",
         0, "0x21015"},
        {u"b", u"b\x04", 0, "0x21015"},
        {u"b",
         u"\x03"
         u"a\x01\x04",
         0, "0x21016"},
        {u"xaybzc",
         u"\x01"
         u"a\x01"
         u"b\x01"
         u"c",
         0, "0"},
    };
    for (const Case &c : cases) {
        std::string a(c.a.begin(), c.a.end()), b(c.b.begin(), c.b.end());
        EXPECT_EQ(uquel(nv(c.a), nv(c.b), c.ign), c.want) << a << " vs " << b;
    }
    // Trailing blanks of an nchar operand do not count.
    Value padded = fixed(26, utf16(u"ab  "), 1);
    EXPECT_EQ(uquel(padded, nv(u"ab"), 0), "0");
    EXPECT_EQ(uquel(nv(u"ab  "), nv(u"ab"), 0), "1");
    // The character classes of the element strings.
    const uint16_t blank[] = {0xFFFF, 0x0209, 0x0020, 0x0002, 0x0020, 0x0000};
    const uint16_t zeros[] = {0xFFFF, 0, 0, 0, 0, 0, 0, 0};
    const uint16_t letter[] = {0xFFFF, 0x1C47, 0x0020, 0x0002};
    EXPECT_EQ(ad0_uquel_isblank(blank, blank + 6), 1);
    EXPECT_EQ(ad0_uquel_isblank(zeros, zeros + 8), 1);
    EXPECT_EQ(ad0_uquel_isblank(letter, letter + 4), 0);
    EXPECT_EQ(ad0_uquel_isblank(letter, letter), 0);
    EXPECT_LT(ad0_uquel_comp(letter, letter + 3, letter, letter + 4), 0);
    EXPECT_GT(ad0_lkcomp(letter, letter + 4, blank, blank + 6), 0);
}

TEST_F(I56ElementTest, LongPatternsStayBounded)
{
    const std::u16string many_a(10000, u'a');
    EXPECT_EQ(ulike(many_a, std::u16string(10000, u'_')), "0");
    EXPECT_EQ(ulike(std::u16string(5000, u'a'), u"a%a%a%a%a%a%a%a%b"), "-1");
    EXPECT_EQ(uquel(nv(std::u16string(5000, u'a')),
                    nv(u"a\x01"
                       u"a\x01"
                       u"a\x01"
                       u"a\x01"
                       u"a\x01"
                       u"b"),
                    0),
              "-1");
}

}  // namespace
