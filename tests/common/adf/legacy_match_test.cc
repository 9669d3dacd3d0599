// The QUEL lexical comparison (native, UTF-8 and byte-collation variants)
// and the legacy LIKE matcher (bytes and byte-collation weights).
#include <cstdio>
#include <string>
#include <vector>

#include "aducol.h"
#include "adunum.h"
#include "aduquel.h"
#include "adustr.h"
#include "string_fixture.h"

namespace {

using adu_test::Value;
using adu_test::varying;
using uchar = unsigned char;

// Weight 16 x byte: the codes and '-' land in the classes the matchers
// read, and the order is the byte order.
struct SixteenTable {
    std::vector<unsigned char> mem = std::vector<unsigned char>(1024, 0);
    SixteenTable()
    {
        ByteCollationTable *t = table();
        for (int i = 0; i < 256; ++i) t->bct_weights[i] = static_cast<int16_t>(16 * i);
        t->bct_count = 0;
        t->bct_magic = static_cast<int16_t>(BYTE_COLLATION_MAGIC);
    }
    ByteCollationTable *table() { return reinterpret_cast<ByteCollationTable *>(mem.data()); }
};

int sign(int32_t x) { return x < 0 ? -1 : x > 0 ? 1 : 0; }

std::string hex(int32_t c)
{
    char s[16];
    std::snprintf(s, sizeof s, "0x%X", static_cast<unsigned>(c));
    return s;
}

class LegacyMatch : public adu_test::StringTest {
protected:
    // Exact-size copies, so that a read past either end is caught.
    struct Bytes {
        std::vector<uchar> v;
        explicit Bytes(const std::string &s) : v(s.begin(), s.end()) {}
        const uchar *b() const { return v.data(); }
        const uchar *e() const { return v.data() + v.size(); }
    };
    int32_t quel(int variant, const std::string &a, const std::string &b, int pad, int ign)
    {
        Bytes x(a), y(b);
        if (variant == 0) return ad0_1lexc_pm1(x.b(), x.e(), y.b(), y.e(), pad, ign);
        if (variant == 1) return ad0_1lexc_pm1_UTF8(x.b(), x.e(), y.b(), y.e(), pad, ign);
        ByteCollationCursor cx, cy;
        adu_bcc_start(&cx, table_.table(), x.b(), x.e());
        adu_bcc_start(&cy, table_.table(), y.b(), y.e());
        return ad0_3clexc_pm(&cx, x.e(), &cy, y.e(), pad, ign);
    }
    // The match result as a number, or the error code in hex.
    std::string like(bool collation, const std::string &d, const std::string &p, const char *esc,
                     int ign)
    {
        Bytes x(d), y(p);
        uint32_t r = 77;
        int32_t s;
        if (!collation) {
            s = ad0_like(&cb_, x.b(), x.e(), y.b(), y.e(), reinterpret_cast<const uchar *>(esc),
                         ign, &r);
        } else {
            ByteCollationCursor cx, cy, ce;
            adu_bcc_start(&cx, table_.table(), x.b(), x.e());
            adu_bcc_start(&cy, table_.table(), y.b(), y.e());
            if (esc != nullptr)
                adu_bcc_start(&ce, table_.table(), reinterpret_cast<const uchar *>(esc), nullptr);
            s = ad0_llike(&cb_, &cx, x.e(), &cy, y.e(), esc != nullptr ? &ce : nullptr, ign, &r);
        }
        if (s != STATUS_OK) return hex(cb_.err_block.err_code);
        const int32_t v = static_cast<int32_t>(r);
        return std::to_string(collation && v != 0 ? sign(v) : v);
    }
    SixteenTable table_;
};

// '*', '?', '[' and ']' below stand for the codes 0x01-0x04.
std::string q(std::string s)
{
    for (char &c : s) {
        if (c == '*') c = 0x01;
        if (c == '?') c = 0x02;
        if (c == '[') c = 0x03;
        if (c == ']') c = 0x04;
    }
    return s;
}

TEST_F(LegacyMatch, QuelComparisonInEveryVariant)
{
    struct Case {
        const char *a;
        const char *b;
        int pad, ign;
        int32_t want;  // exact for the byte variants; its sign under the collation
    } cases[] = {
        {"abc", "a*", 0, 0, 0},
        {"abc", "a?c", 0, 0, 0},
        {"ab", "a??", 0, 0, -1},
        {"a", "a?", 0, 0, -1},
        {"abc", "abd", 0, 0, -1},
        {"a", "c", 0, 0, -2},
        {"bx", "[a-c]x", 0, 0, 0},
        {"dx", "[a-c]x", 0, 0, 1},
        {"x", "[]x", 0, 0, 0},
        {"a", "[-a]", 0, 0, 1},
        {"b", "[a-c-e]", 0, 0, 0},
        {"d", "[a-c-e]", 0, 0, 0},
        {"f", "[a-c-e]", 0, 0, 1},
        {"a b", "ab", 0, 1, 0},
        {"a b", "a?", 0, 1, 0},
        {"ab  ", "ab", 1, 0, 0},
        {"ab\x05", "ab", 1, 0, -1},
        {"ab", "ab *", 1, 0, -1},
        {"ab ", "a*", 1, 0, 0},
        {"ab ", "ab?", 1, 0, 0},
        {"ab", "ab?", 1, 0, -1},
        {"", "", 0, 0, 0},
        {"", "*", 0, 0, 0},
        {"xaxbxc", "*a*b*c", 0, 0, 0},
        {"xaxbxd", "*a*b*c", 0, 0, 1},
        // Codes on both sides: A's code is the pattern.
        {"?x", "*", 0, 0, 1},
        // A code in the data takes a character of the pattern.
        {"a?c", "*bc", 0, 0, 0},
        // The data's blank is optional inside a set only with ignore_blanks.
        {"c", "[ab ]c", 0, 1, 0},
    };
    charset("ISO88591");
    for (int variant = 0; variant < 3; ++variant) {
        for (const Case &c : cases) {
            const int32_t got = quel(variant, q(c.a), q(c.b), c.pad, c.ign);
            if (variant == 2)
                EXPECT_EQ(sign(got), sign(c.want)) << "collation: " << c.a << " vs " << c.b;
            else
                EXPECT_EQ(got, c.want) << "variant " << variant << ": " << c.a << " vs " << c.b;
        }
    }
}

TEST_F(LegacyMatch, QuelCharactersAreWhole)
{
    struct Case {
        const char *charset;
        int variant;
        std::string a, b;
        int32_t want_sign;
    } cases[] = {
        {"ISO88591", 1, "\xC3\xA9x", q("?x"), 0},
        {"ISO88591", 0, "\xC3\xA9x", q("?x"), 1},
        {"ISO88591", 1, "\xC3\xA9", q("[\xC3\xA0-\xC3\xAA]"), 0},
        {"ISO88591", 1, "\xC3\xAB", q("[\xC3\xA0-\xC3\xAA]"), 1},
        {"GBK", 0, "\x81\x40z", q("?z"), 0},
        {"GBK", 0,
         "\xA1\xA1"
         "a",
         "a", 0},  // the double-byte blank, passed over
        {"UTF8", 0, "\xE2\x82\xACz", q("*z"), 0},
        // Characters cut at the end are only their bytes.
        {"UTF8", 0, "a\xE2\x82", q("a*\xE2\x82"), 0},
        {"UTF8", 0, "a\xE2", q("a?"), 0},
    };
    for (const Case &c : cases) {
        charset(c.charset);
        const int ign = std::string(c.b) == "a" ? 1 : 0;
        EXPECT_EQ(sign(quel(c.variant, c.a, c.b, 0, ign)), c.want_sign) << c.charset << " " << c.a;
    }
}

TEST_F(LegacyMatch, QuelCompanionRoutines)
{
    charset("ISO88591");
    const std::string p = q("[a-c]x"), d = "bx";
    Bytes pp(p), dd(d);
    EXPECT_EQ(ad0_pmchk(pp.b(), pp.e()), 1);
    EXPECT_EQ(ad0_pmchk(dd.b(), dd.e()), 0);
    // The set matcher starts after the open code.
    EXPECT_EQ(ad0_lmatch(pp.b() + 1, pp.e(), dd.b(), dd.e(), 0), 0);
    Bytes x("x"), abc("abc");
    EXPECT_EQ(ad0_qmatch(x.b(), x.e(), dd.b(), dd.e(), 0), 0);
    EXPECT_EQ(ad0_pmatch(x.b(), x.e(), dd.b(), dd.e(), 0), 0);
    EXPECT_EQ(ad0_pmatch(x.b(), x.e(), abc.b(), abc.e(), 0), -1);
    ByteCollationCursor c;
    adu_bcc_start(&c, table_.table(), pp.b(), pp.e());
    EXPECT_EQ(ad0_cpmchk(&c, pp.e()), 1);
}

TEST_F(LegacyMatch, LikeOnBytesAndWeights)
{
    struct Case {
        const char *d;
        const char *p;
        const char *esc;
        int ign;
        std::string want;  // the collation twin gives the same sign
    } cases[] = {
        {"abc", "a%", nullptr, 0, "0"},
        {"abc", "a_c", nullptr, 0, "0"},
        {"ab", "a__", nullptr, 0, "-1"},
        {"abc", "ab", nullptr, 0, "1"},
        {"ab", "abc", nullptr, 0, "-1"},
        {"abc", "abd", nullptr, 0, "-1"},
        {"a", "a%_", nullptr, 0, "-1"},
        {"ab", "a%_", nullptr, 0, "0"},
        {"", "%", nullptr, 0, "0"},
        {"xaybzc", "%a%b%c", nullptr, 0, "0"},
        {"xaybzd", "%a%b%c", nullptr, 0, "-1"},
        {"a%", "a\\%", "\\", 0, "0"},
        {"ab", "a\\%", "\\", 0, "61"},
        {"ab", "a\\x", "\\", 0, "0x21018"},
        {"ab", "a\\", "\\", 0, "0x21017"},
        {"bb", "a\\x", "\\", 0, "1"},
        {"bb", "a\\", "\\", 0, "1"},
        {"]", "\\]", "\\", 0, "0x21015"},
        {"bx", "\\[a-c\\]x", "\\", 0, "0"},
        {"dx", "\\[a-c\\]x", "\\", 0, "-1"},
        {"-", "\\[-a\\]", "\\", 0, "0"},
        {"a", "\\[-a\\]", "\\", 0, "0"},
        {"x", "\\[\\]x", "\\", 0, "0"},
        {"b", "\\[c-a\\]", "\\", 0, "0x21015"},
        {"a", "\\[a%\\]", "\\", 0, "0x21016"},
        {"a", "\\[a", "\\", 0, "0x21015"},
        {"a", "\\[a--b\\]", "\\", 0, "0x21015"},
        {"a", "\\[a-\\]", "\\", 0, "0x21015"},
        {"%", "\\[\\%\\]", "\\", 0, "0"},
        {"a b", "ab", nullptr, 1, "0"},
        {"ab  ", "a_", nullptr, 1, "0"},
        {"ab", "a b%", nullptr, 1, "0"},
        // A fault after a '%' is met only where the data reaches it.
        {"bab", "%a\\x", "\\", 0, "0x21018"},
        {"bbb", "%a\\x", "\\", 0, "-1"},
        {"xa%", "%\\%", "\\", 0, "0"},
        {"a-[b", "a-[b", nullptr, 0, "0"},
        {"a-[c", "a-[b", nullptr, 0, "1"},
        // The escape removes a wildcard: '%' then stands for itself.
        {"a%", "a%%", "%", 0, "0"},
        {"ab", "a%%", "%", 0, "61"},
    };
    charset("ISO88591");
    for (int twin = 0; twin < 2; ++twin) {
        for (const Case &c : cases) {
            std::string want = c.want;
            if (twin && want != "0" && want.rfind("0x", 0) != 0)
                want = std::to_string(sign(std::stoi(want)));
            EXPECT_EQ(like(twin != 0, c.d, c.p, c.esc, c.ign), want)
                << (twin ? "weights: '" : "bytes: '") << c.d << "' LIKE '" << c.p << "'";
        }
    }
}

TEST_F(LegacyMatch, LikeThroughTheEntry)
{
    charset("GBK");
    struct Case {
        const char *d;
        const char *p;
        int32_t want;
    } cases[] = {
        {"\x81\x40z", "_z", 0},
        {"\x81\x40\x81\x41", "%\x81\x41", 0},
        {"\x81\x40", "\\[\x81\x30-\x81\x50\\]", 0},
    };
    for (const Case &c : cases) {
        Value d = varying(21, c.d), p = varying(21, c.p);
        int32_t matched = 77;
        ASSERT_EQ(adu_like(&cb_, d.get(), p.get(), "\\", &matched), STATUS_OK) << c.p;
        EXPECT_EQ(matched, c.want) << c.p;
    }
}

// Long patterns need no deeper machine stack and no more than polynomial
// time.
TEST_F(LegacyMatch, LongPatternsStayBounded)
{
    charset("ISO88591");
    const std::string many_a(10000, 'a');
    EXPECT_EQ(like(false, many_a, std::string(10000, '_'), nullptr, 0), "0");
    EXPECT_EQ(like(true, many_a, std::string(10000, '_'), nullptr, 0), "0");
    const std::string five_k(5000, 'a');
    EXPECT_EQ(like(false, five_k, "a%a%a%a%a%a%a%a%b", nullptr, 0), "-1");
    EXPECT_EQ(like(true, five_k, "a%a%a%a%a%a%a%a%b", nullptr, 0), "-1");
    EXPECT_EQ(quel(0, many_a, std::string(10000, '\x02'), 0, 0), 0);
    // The pattern is the second string: no match orders the data above it.
    EXPECT_EQ(quel(0, five_k, q("a*a*a*a*a*a*a*a*b"), 0, 0), 1);
    EXPECT_EQ(quel(2, five_k, q("a*a*a*a*a*a*a*a*b"), 0, 0), 1);
    EXPECT_EQ(quel(0, many_a + "b", q("a*a*a*a*a*a*a*a*b"), 0, 0), 0);

    // Codes on both sides defeat the early stop: the step budget ends the
    // search with an error instead of an answer.
    Value a = varying(37, q("*a*a*a*a*a*a*a*b")), b = varying(37, std::string(300, 'a') + q("?c"));
    int32_t result = 77;
    EXPECT_EQ(adu_lexcomp(&cb_, 1, b.get(), a.get(), &result), STATUS_ERROR);
    EXPECT_EQ(cb_.err_block.err_code, 0x21026);
}

}  // namespace
