// LIKE and the QUEL comparison over Unicode collation elements, and the
// UTF-8 LIKE entry that feeds them.
#include <cstdio>
#include <string>

#include "aduquel.h"
#include "adunum.h"
#include "adustr.h"
#include "aduucol.h"
#include "me.h"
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

class ElementMatch : public adu_test::StringTest {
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

class LongElementStrings : public ElementMatch {};

TEST_F(ElementMatch, LikeOverElements)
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

TEST_F(ElementMatch, Utf8Entry)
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
    // More elements than a u16 count holds are matched whole too.
    Value wide = varying(21, std::string(20000, 'a'));
    ASSERT_EQ(adu_nvchr_utf8like(&cb_, wide.get(), p.get(), nullptr, &r), STATUS_OK);
    EXPECT_NE(r, 0);
}

TEST_F(ElementMatch, QuelOverElements)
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

// Values of plain characters (a marker and three weights each) just past
// 10,922 characters, past 16,383 characters (more elements than a u16
// count holds) and of 20,000 characters: the UTF-8 entry, LIKE on
// nvarchar and the QUEL comparison all match them whole.
TEST_F(LongElementStrings, LikeAndQuelMatchWholeValues)
{
    charset("UTF8");
    cb_.max_string_length = 32000;
    auto text = [](size_t ys, const std::string &tail) { return std::string(ys, 'y') + tail; };
    struct Case {
        std::string data, pattern;
        int32_t want;  // 0 matched, 1 not
    } cases[] = {
        {text(10922, "z"), "%z", 0},
        {text(10922, "z"), "%y", 1},
        {text(16383, "z"), "%z", 0},
        {text(16384, "z"), "%z", 0},
        {text(19999, "z"), "%z", 0},
        {text(19999, "z"), "%y", 1},
        {text(20000, ""), "%z", 1},
        {text(19999, "z"), "y%z", 0},
        {text(19999, "z"), "%_z", 0},
        {text(19999, "z"), "%yy", 1},
        // A pattern of more elements than a u16 count holds.
        {text(19999, "z"), text(16384, "%z"), 0},
        {text(19999, "z"), text(16384, "z%"), 1},
        {text(16384, ""), text(16384, ""), 0},
        {text(16384, ""), text(16385, ""), 1},
    };
    for (const Case &c : cases) {
        const std::string what =
            std::to_string(c.data.size()) + " bytes LIKE '" + c.pattern.substr(0, 8) + "'";
        Value d = varying(21, c.data), p = varying(21, c.pattern);
        int32_t r = 77;
        ASSERT_EQ(adu_nvchr_utf8like(&cb_, d.get(), p.get(), nullptr, &r), STATUS_OK)
            << what << " " << hex(cb_.err_block.err_code);
        EXPECT_EQ(r != 0 ? 1 : 0, c.want) << "utf-8 " << what;

        const std::u16string du(c.data.begin(), c.data.end());
        const std::u16string pu(c.pattern.begin(), c.pattern.end());
        // No match is any non-zero result.
        auto matched = [](const std::string &got) {
            return got == "0" ? 0 : got == "-1" || got == "1" ? 1 : -1;
        };
        // An nvarchar holds at most 16,000 characters: longer national
        // values are nchar.
        auto national = [](const std::u16string &u) {
            return u.size() <= 16000 ? nv(u) : fixed(26, utf16(u), 1);
        };
        int32_t r2 = 77;
        Value dn = national(du), pn = national(pu);
        const std::string got = adu_ulike(&cb_, dn.get(), pn.get(), nullptr, &r2) == STATUS_OK
                                    ? std::to_string(sign(r2))
                                    : hex(cb_.err_block.err_code);
        EXPECT_EQ(matched(got), c.want) << "national " << what << " " << got;

        // The QUEL comparison with its any-string code in place of '%'.
        std::u16string q = pu;
        for (char16_t &u : q)
            if (u == u'%')
                u = 0x01;
            else if (u == u'_')
                u = 0x02;
        EXPECT_EQ(matched(uquel(national(du), national(q), 0)), c.want) << "quel " << what;
    }
}

// The list builders: the count word holds what was written, so a list of
// up to 65,535 units is made whatever the number of characters, and one
// more is refused rather than cut; the unbounded builder ends where the
// elements end.
TEST_F(LongElementStrings, ListsAreCountedByWhatTheyHold)
{
    struct Case {
        size_t chars;
        bool fits;
    } cases[] = {{10923, true}, {16383, true}, {16384, false}, {20000, false}};
    for (const Case &c : cases) {
        const std::u16string t(c.chars, u'y');
        const uint16_t *first = reinterpret_cast<const uint16_t *>(t.data());
        uint16_t buf[ADU_CE_BUFFER];
        uint16_t *l = buf;
        const int32_t s = adu_umakelces(&cb_, first, first + t.size(), &l, 1);
        if (c.fits) {
            ASSERT_EQ(s, STATUS_OK) << c.chars;
            EXPECT_EQ(l[0], 4 * c.chars) << c.chars;
            EXPECT_EQ(l[l[0] - 3], 0xFFFF) << "the last character's marker";
        } else {
            EXPECT_NE(s, STATUS_OK) << c.chars;
            EXPECT_EQ(cb_.err_block.err_code, 0x29998) << c.chars;
        }
        if (l != buf && l != nullptr) MEfree(l);

        uint16_t *list = buf, *list_end = nullptr;
        ASSERT_EQ(adu_umakelist(&cb_, first, first + t.size(), nullptr, ADU_ULIST_TEXT, 1, &list,
                                &list_end),
                  STATUS_OK)
            << c.chars;
        ASSERT_EQ(list_end - (list + 1), static_cast<ptrdiff_t>(4 * c.chars));
        EXPECT_EQ(list[1], 0xFFFF);
        EXPECT_EQ(list_end[-4], 0xFFFF);
        if (list != buf) MEfree(list);
    }
    // A QUEL list of a long pattern, and code units of a long value under
    // a code-unit collation.
    const std::u16string q = std::u16string(20000, u'y') + u"\x01";
    const uint16_t *qf = reinterpret_cast<const uint16_t *>(q.data());
    uint16_t *list = nullptr, *list_end = nullptr;
    ASSERT_EQ(adu_umakelist(&cb_, qf, qf + q.size(), nullptr, ADU_ULIST_QUEL, 1, &list, &list_end),
              STATUS_OK);
    EXPECT_EQ(list_end - (list + 1), 4 * 20000 + 2);
    EXPECT_EQ(list_end[-2], 0xFFFD);
    EXPECT_EQ(list_end[-1], 0x01);
    MEfree(list);
    ASSERT_EQ(adu_umakelist(&cb_, qf, qf + q.size(), nullptr, ADU_ULIST_LIKE, 7, &list, &list_end),
              STATUS_OK);
    EXPECT_EQ(list_end - (list + 1), 20001);
    EXPECT_EQ(list_end[-1], 0x01);
    MEfree(list);
}

// Four-slot element lists take four units an element: characters that
// expand to several elements each get room for all of them.
TEST_F(LongElementStrings, FourSlotListsOfExpansions)
{
    const std::u16string t(40, u'\uFDFB');
    const uint16_t *first = reinterpret_cast<const uint16_t *>(t.data());
    uint16_t *three = nullptr, *four = nullptr;
    ASSERT_EQ(MakeCE(&cb_, first, first + t.size(), nullptr, &three, ADU_CE_THREE), STATUS_OK);
    ASSERT_EQ(MakeCE(&cb_, first, first + t.size(), nullptr, &four, 0), STATUS_OK);
    // Three slots: a marker per character and three units an element.
    const size_t elements = (three[0] - t.size()) / 3;
    EXPECT_GT(elements, 3 * t.size()) << "each character expands";
    EXPECT_EQ(four[0], 4 * elements);
    MEfree(three);
    MEfree(four);
}

TEST_F(ElementMatch, LongPatternsStayBounded)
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
