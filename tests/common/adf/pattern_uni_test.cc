// The pattern compiler for UTF-16 text: the choice between code-unit and
// collation-element programs, literal writing and alignment, escapes and
// quantifiers on literals.  Every program compiled here must pass the
// program check.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "adgstartup.h"
#include "adupat.h"
#include "adustr.h"
#include "aduucol.h"
#include "pattern_builder.h"
#include "string_fixture.h"

namespace {

constexpr uint32_t kSimilarMode = 4u << AD_PAT_MODE_SHIFT;
constexpr uint32_t kUnicodeCE = AD_PAT_HINT_UNICODE_CE << 16;
constexpr uint32_t kUcsBasic = AD_PAT_HINT_UCS_BASIC << 16;

// The first alternative as "offset:NAME [N M] [data]": literal data as
// its units (ASCII as characters, others as hex), NOP fillers included.
std::string uni_listing(const std::vector<uint8_t> &p)
{
    auto word = [&](size_t i) { return static_cast<int32_t>(p[2 * i] | (p[2 * i + 1] << 8)); };
    const int32_t len = word(4);
    const uint8_t *base = p.data();
    const uint8_t *c = base + 10;
    const uint8_t *end = base + 2 * (4 + len);
    std::string out;
    while (c < end) {
        const int32_t op = *c;
        if (op == PAT_COMMENT) break;
        const PatternOpcodeInfo &info = ad_pat_opcodes[op];
        out += " " + std::to_string(c - base) + ":" + (info.name + 4);
        const uint8_t *q = c + 1;
        int32_t v = 0;
        if (info.n_kind == PAT_KIND_NUMBER) {
            adu_pat_num_read(&q, end, &v);
            out += " " + std::to_string(v);
        }
        if (info.m_kind == PAT_KIND_NUMBER) {
            adu_pat_num_read(&q, end, &v);
            out += " " + std::to_string(v);
        }
        if (info.opnd_kind == PAT_KIND_NSET) {
            int32_t inc = 0;
            adu_pat_num_read(&q, end, &v);
            adu_pat_num_read(&q, end, &inc);
            out += " incl " + std::to_string(inc);
            v -= static_cast<int32_t>(q - c) - 1 - 1;
        }
        if (info.opnd_kind == PAT_KIND_BSET || info.opnd_kind == PAT_KIND_NBSET) {
            int32_t k = 0;
            adu_pat_num_read(&q, end, &v);
            adu_pat_num_read(&q, end, &k);
            out += " " + std::to_string(v) + " ";
            for (int32_t j = 0; j < k; ++j) {
                char hex[4];
                std::snprintf(hex, sizeof hex, "%02x", q[j]);
                out += hex;
            }
        }
        if (info.opnd_kind == PAT_KIND_LIT || info.opnd_kind == PAT_KIND_SET ||
            info.opnd_kind == PAT_KIND_NSET) {
            if (info.opnd_kind != PAT_KIND_NSET) adu_pat_num_read(&q, end, &v);
            out += " '";
            for (int32_t i = 0; i + 1 < v; i += 2) {
                const uint16_t u = static_cast<uint16_t>(q[i] | (q[i + 1] << 8));
                if (u >= 0x20 && u < 0x7F) {
                    out += static_cast<char>(u);
                } else {
                    char hex[8];
                    std::snprintf(hex, sizeof hex, "<%04X>", u);
                    out += hex;
                }
            }
            out += "'";
        }
        if (adu_pat_decode_within(&c, end, nullptr, nullptr, nullptr, nullptr, nullptr) != 0)
            return out + " ?";
    }
    // The filler that evens the alternative's end is not part of the program.
    if (out.size() > 4 && out.compare(out.size() - 4, 4, ":NOP") == 0) out.resize(out.rfind(' '));
    return out.empty() ? out : out.substr(1);
}

struct UniResult {
    std::string status;
    std::string listing;
    uint16_t hint = 0;
    bool no_match = true;
};

class UnicodePatternCompile : public adu_test::StringTest {
protected:
    void SetUp() override
    {
        adu_test::StringTest::SetUp();
        setenv("QX_COLLATION_DIR", KPLOAD_COLLATION_BUILD_DIR, 1);
        ASSERT_EQ(aduucolinit("ducet", &table_, nullptr), 0);
        cb_.unicode_collation = table_;
    }
    void TearDown() override
    {
        cb_.unicode_collation = nullptr;
        aduucolterm(&table_);
        unsetenv("QX_COLLATION_DIR");
        adu_test::StringTest::TearDown();
    }
    UniResult compile(const std::u16string &text, uint32_t flags, DataValue *escape = nullptr)
    {
        std::vector<uint16_t> buf(1000, 0xEEEE);
        buf[0] = 1000;
        SEA_CTX sea{};
        sea.pattern = reinterpret_cast<CompiledPattern *>(buf.data());
        adu_test::Value pat = adu_test::nvarchar(text);
        cb_.err_block.err_code = 0;
        const int32_t s = adu_patcomp_like_uni(&cb_, pat.get(), escape, flags, &sea);
        UniResult r;
        r.no_match = (sea.flags & SEA_NO_MATCH) != 0;
        if (s != 0) {
            char code[16];
            std::snprintf(code, sizeof code, "0x%X", cb_.err_block.err_code);
            r.status = code;
        } else {
            r.status = "0";
            const auto *b = reinterpret_cast<const uint8_t *>(buf.data());
            std::vector<uint8_t> bytes(b, b + 2 * buf[0]);
            r.listing = uni_listing(bytes);
            r.hint = buf[3];
            DataValue v{
                bytes.data(), static_cast<int32_t>(bytes.size()), ADU_DT_PATTERN_ID, 0, 0, 0};
            EXPECT_EQ(adu_pat_verify(&cb_, &v), 0) << r.listing;
        }
        adu_patcomp_free(&sea);
        return r;
    }
    UnicodeCollationTable *table_ = nullptr;
};

// The elements of one character as the listing shows them.
std::string elements(AdfControlBlock *cb, char16_t c, PatternFlags flags)
{
    uint16_t out[64];
    uint16_t *o = out;
    const uint16_t in = c;
    const uint16_t *p = &in;
    EXPECT_EQ(adu_pat_MakeCEchar(cb, &p, &in + 1, &o, flags), 0);
    std::string s;
    for (uint16_t *e = out; e < o; ++e) {
        char hex[8];
        if (*e >= 0x20 && *e < 0x7F)
            s += static_cast<char>(*e);
        else
            std::snprintf(hex, sizeof hex, "<%04X>", *e), s += hex;
    }
    return s;
}

TEST_F(UnicodePatternCompile, RepresentationAndLiteralPrograms)
{
    struct Row {
        const char16_t *text;
        uint32_t flags;
        const char *program;
        uint16_t hint_bits;  // of the hint word, beside those the caller passed
    };
    const Row rows[] = {
        // No marks, no representation asked: code units.  The ANY_0_W
        // before the literal goes, its filler stays: ENDLIT at byte 11.
        {u"%abc", 0, "10:NOP 11:ENDLIT 'abc' 19:FINAL", AD_PAT_HINT_UCS_BASIC},
        {u"abc", 0, "10:LIT 'abc' 18:FINAL",
         AD_PAT_HINT_UCS_BASIC | AD_PAT_HINT_LITERAL | AD_PAT_HINT_PURE_LITERAL},
        // An odd cursor gets a NOP before a new literal.
        {u"_ab%", 0, "10:ANY_1 11:NOP 12:LIT 'ab' 18:MATCH", AD_PAT_HINT_UCS_BASIC},
        // The ANY_0_W before a FNDLIT goes with its filler.
        {u"%ab%", 0, "10:FNDLIT 'ab' 16:MATCH", AD_PAT_HINT_UCS_BASIC},
        // A quantifier binds to the last unit: LIT 'a', then a loop around
        // LIT 'b'.
        {u"ab*", kSimilarMode, "10:LIT 'a' 14:FOR_N_M 0 0 18:LIT 'b' 22:NEXT_W 26:FINAL",
         AD_PAT_HINT_UCS_BASIC},
        {u"ab{2}c", kSimilarMode,
         "10:LIT 'a' 14:FOR_N_M 2 0 18:LIT 'b' 22:NEXT 26:LIT 'c' 30:FINAL", AD_PAT_HINT_UCS_BASIC},
        {u"\x00e9+", kSimilarMode, "10:FOR_N_M 1 0 14:LIT '<00E9>' 18:NEXT_W 22:FINAL",
         AD_PAT_HINT_UCS_BASIC},
        // Under WO_CASE the units are lower-cased through the Unicode table.
        {u"A\x00c9\x0130", AD_PAT_WO_CASE, "10:LIT 'a<00E9>i<0307>' 20:FINAL",
         AD_PAT_HINT_UCS_BASIC | AD_PAT_HINT_LITERAL | AD_PAT_HINT_PURE_LITERAL},
    };
    for (const Row &row : rows) {
        const std::u16string text = row.text;
        const UniResult r = compile(text, row.flags);
        EXPECT_EQ(r.status, "0");
        EXPECT_EQ(r.listing, row.program) << static_cast<int>(text[0]);
        EXPECT_EQ(r.hint & ~(row.flags >> 16), row.hint_bits) << r.listing;
        EXPECT_FALSE(r.no_match);
    }
}

TEST_F(UnicodePatternCompile, BlankAndNulAreSkippedUnderBignore)
{
    // BIGNORE drops U+0020 and U+0000 only.
    const UniResult r = compile(std::u16string(u"a \0b\x3000", 5), AD_PAT_BIGNORE);
    ASSERT_EQ(r.status, "0");
    EXPECT_EQ(r.listing, "10:LIT 'ab<3000>' 18:FINAL");
}

TEST_F(UnicodePatternCompile, CollationElementPrograms)
{
    const std::string a = elements(&cb_, u'a', 0), b = elements(&cb_, u'b', 0),
                      c = elements(&cb_, u'c', 0);
    struct Row {
        const char16_t *text;
        uint32_t flags;
        std::string program;
        uint16_t hint_bits;
    };
    const Row rows[] = {
        // Asked for, elements: the ANY_0_W stays, no ENDLIT rewrite.
        {u"%abc", kUnicodeCE, "10:ANY_0_W 11:NOP 12:LIT '" + a + b + c + "' 32:FINAL", 0},
        // Marks with a folding flag choose elements themselves.
        {u"Ab", AD_PAT_MARKS | AD_PAT_WO_CASE,
         "10:LIT '" + elements(&cb_, u'a', AD_PAT_WO_CASE) + elements(&cb_, u'b', AD_PAT_WO_CASE) +
             "' 24:FINAL",
         AD_PAT_HINT_UNICODE_CE | AD_PAT_HINT_LITERAL | AD_PAT_HINT_PURE_LITERAL},
        // Marks without folding: neither representation is added, and
        // without code units the program holds elements.
        {u"ab", AD_PAT_MARKS, "10:LIT '" + a + b + "' 24:FINAL",
         AD_PAT_HINT_LITERAL | AD_PAT_HINT_PURE_LITERAL},
        // The quantifier splits off the last character's elements.
        {u"abc*", kUnicodeCE | kSimilarMode,
         "10:LIT '" + a + b + "' 24:FOR_N_M 0 0 28:LIT '" + c + "' 36:NEXT_W 40:FINAL", 0},
    };
    for (const Row &row : rows) {
        const UniResult r = compile(row.text, row.flags);
        EXPECT_EQ(r.status, "0");
        EXPECT_EQ(r.listing, row.program);
        EXPECT_EQ(r.hint & ~(row.flags >> 16), row.hint_bits) << r.listing;
    }
}

TEST_F(UnicodePatternCompile, EscapeCharacters)
{
    adu_test::Value hash = adu_test::varying(ADU_DT_VARCHAR, "#");
    adu_test::Value uhash = adu_test::nvarchar(u"#");
    adu_test::Value half = adu_test::varying(ADU_DT_VBYTE, "#");
    struct Row {
        const char16_t *text;
        uint32_t kind;
        DataValue *escape;
        const char *result;
    };
    const Row rows[] = {
        // Kind 1 converts the escape value into one unit.
        {u"#%a", AD_PAT_HAS_ESCAPE, hash.get(), "10:LIT '%a' 16:FINAL"},
        {u"a#", AD_PAT_HAS_ESCAPE, hash.get(), "0x21017"},
        {u"#x", AD_PAT_HAS_ESCAPE, hash.get(), "0x21018"},
        // Kind 3 takes the first unit as it is.
        {u"#_", AD_PAT_HAS_UESCAPE, uhash.get(), "10:LIT '_' 14:FINAL"},
        // A value without a whole unit is no escape character: '#' is an
        // ordinary character and '%' a wildcard.
        {u"#%", AD_PAT_HAS_UESCAPE, half.get(), "10:LIT '#' 14:MATCH"},
        // No escape character: a backslash is an ordinary character.
        {u"\\%", 0, nullptr, "10:LIT '\\' 14:MATCH"},
    };
    for (const Row &row : rows) {
        const UniResult r = compile(row.text, row.kind, row.escape);
        if (row.result[0] == '0') {
            EXPECT_EQ(r.status, row.result) << r.listing;
            EXPECT_TRUE(r.no_match);
        } else {
            EXPECT_EQ(r.status, "0");
            EXPECT_EQ(r.listing, row.result);
        }
    }
}

TEST_F(UnicodePatternCompile, MarkedLiteralsStayAligned)
{
    adu_test::Value hash = adu_test::nvarchar(u"#");
    const uint32_t flags = kSimilarMode | AD_PAT_MARKS | kUcsBasic | AD_PAT_HAS_UESCAPE;
    struct Row {
        const char16_t *text;
        const char *program;
    };
    const Row rows[] = {
        // A BEGMARK at an even offset becomes the LITBM itself.
        {u"a#\"b#\"c", "10:LIT 'a' 14:LITBM 'b' 18:ENDMARK 19:NOP 20:LIT 'c' 24:FINAL"},
        // At an odd offset it becomes a NOP and the LITBM follows.
        {u"_#\"b#\"", "10:ANY_1 11:NOP 12:LITBM 'b' 16:ENDMARK 17:FINAL"},
        // A quantifier on a one-character LITBM: BEGMARK, NOP, then the LIT
        // it wraps.
        {u"#\"b*#\"", "10:BEGMARK 11:NOP 12:FOR_N_M 0 0 16:LIT 'b' 20:NEXT_W 24:ENDMARK 25:FINAL"},
    };
    for (const Row &row : rows) {
        const UniResult r = compile(row.text, flags, hash.get());
        EXPECT_EQ(r.status, "0");
        EXPECT_EQ(r.listing, row.program);
    }
}

TEST_F(UnicodePatternCompile, SyntaxErrorsAndRoom)
{
    struct Row {
        const char16_t *text;
        uint32_t flags;
        const char *status;
    };
    const Row rows[] = {
        {u"(ab", kSimilarMode, "0x2101F"},
        {u"a{2,1}", kSimilarMode, "0x2101F"},
        {u"a{3", kSimilarMode, "0x2101F"},
    };
    for (const Row &row : rows) {
        const UniResult r = compile(row.text, row.flags);
        EXPECT_EQ(r.status, row.status);
        EXPECT_TRUE(r.no_match);
    }
    // A literal larger than the program's room fails cleanly.
    const UniResult big = compile(std::u16string(1200, u'x'), 0);
    EXPECT_EQ(big.status, "0x21027");
    EXPECT_TRUE(big.no_match);
    const UniResult bigce = compile(std::u16string(400, u'x'), kUnicodeCE);
    EXPECT_EQ(bigce.status, "0x21027");
}

TEST_F(UnicodePatternCompile, Sets)
{
    const std::string a = elements(&cb_, u'a', 0);
    struct Row {
        const char16_t *text;
        uint32_t flags;
        std::string program;
    };
    const Row rows[] = {
        // Members below 128, neither negated nor excluding: a list.
        {u"[ax]", kSimilarMode, "10:SET_1 'ax' 16:FINAL"},
        {u"[AB]", kSimilarMode | AD_PAT_WO_CASE, "10:SET_1 'ab' 16:FINAL"},
        // Negated below 128: a bitmap, folded under WO_CASE.
        {u"[^A]", kSimilarMode | AD_PAT_WO_CASE, "10:NBSET_1 96 02 14:FINAL"},
        {u"[^a\x00e9]", kSimilarMode, "10:NSET_1 incl 0 'a<00E9>' 17:FINAL"},
        // A range written with its marker unless its ends are adjacent.
        {u"[\x00e0-\x00ff]", kSimilarMode, "10:SET_1 '<FFFF><00E0><00FF>' 18:FINAL"},
        {u"[x-y]", kSimilarMode, "10:SET_1 'xy' 16:FINAL"},
        // U+FFFF as a member is three marker units.
        {u"[a\xffff]", kSimilarMode, "10:SET_1 'a<FFFF><FFFF><FFFF>' 20:FINAL"},
        // Exclusion leaves members on both sides: NSET with its included part.
        {u"[a-z^m\x0100]", kSimilarMode, "10:NSET_1 incl 6 '<FFFF>azm<0100>' 23:FINAL"},
        {u"[[:blank:]\x3000]", kSimilarMode, "10:SET_1 '<0009> <3000>' 18:FINAL"},
        // The same set twice is one set counted twice.
        {u"[ax][ax]", kSimilarMode, "10:SET_N 2 'ax' 17:FINAL"},
        {u"[ax][ay]", kSimilarMode, "10:SET_1 'ax' 16:SET_1 'ay' 22:FINAL"},
        // A one-member element set is a literal of its elements.
        {u"[a]", kSimilarMode | kUnicodeCE, "10:LIT '" + a + "' 18:FINAL"},
        // Under BIGNORE a blank has no elements and makes no member.
        {u"[ a]", kSimilarMode | AD_PAT_MARKS | AD_PAT_BIGNORE,
         "10:LIT '" + elements(&cb_, u'a', AD_PAT_BIGNORE) + "' 18:FINAL"},
        {u"[ab", kSimilarMode, "0x21015"},
        {u"[a-", kSimilarMode, "0x21015"},
        {u"[b-a]", kSimilarMode, "0x21015"},
        {u"[a%]", kSimilarMode, "0x21016"},
        {u"[[:nope:]]", kSimilarMode, "0x2101F"},
    };
    for (const Row &row : rows) {
        const UniResult r = compile(row.text, row.flags);
        if (row.program[0] == '0') {
            EXPECT_EQ(r.status, row.program) << r.listing;
            EXPECT_TRUE(r.no_match);
        } else {
            EXPECT_EQ(r.status, "0");
            EXPECT_EQ(r.listing, row.program);
        }
    }
}

// Compiled UTF-16 patterns run by code unit over nvarchar data.
class UnicodePatternMachine : public UnicodePatternCompile {
protected:
    // 0 for a match, else the value of the last context that failed.
    int32_t run(const std::u16string &pattern, const std::u16string &data, uint32_t flags = 0)
    {
        std::vector<uint16_t> buf(1000, 0);
        buf[0] = 1000;
        SEA_CTX sea{};
        sea.pattern = reinterpret_cast<CompiledPattern *>(buf.data());
        adu_test::Value pat = adu_test::nvarchar(pattern);
        EXPECT_EQ(adu_patcomp_like_uni(&cb_, pat.get(), nullptr, flags, &sea), 0);
        adu_patcomp_free(&sea);
        SEA_CTX run_sea;
        adu_pat_sea_init(&run_sea, reinterpret_cast<CompiledPattern *>(buf.data()));
        run_sea.exec_kind = 3;
        adu_test::Value v = adu_test::nvarchar(data);
        PatternDataArea da;
        int32_t result = -99;
        EXPECT_EQ(adu_patda_init(&cb_, v.get(), &run_sea, &da), 0);
        EXPECT_EQ(adu_patcomp_set_pats(&run_sea), 0);
        EXPECT_EQ(adu_pat_execute_uni(&run_sea, &da, &result), 0);
        adu_patda_term(&da);
        adu_patcomp_free(&run_sea);
        return result;
    }
};

TEST_F(UnicodePatternMachine, CodeUnitMatching)
{
    const std::u16string pair = u"\xD83D\xDE00";
    struct Row {
        std::u16string pattern;
        std::u16string data;
        bool match;
        uint32_t flags = 0;
    };
    const Row rows[] = {
        // A pair outside the BMP is two characters.
        {u"__", pair, true},
        {u"_", pair, false},
        {u"%" + pair, u"ab" + pair, true},
        {u"%" + pair, pair + u"a", false},
        // Sets in unit order.
        {u"[a-z]", u"\x00e9", false, kSimilarMode},
        {u"[\x00e0-\x00ff]", u"\x00e9", true, kSimilarMode},
        {u"[\xe000-\xfffd]", u"\xd800", false, kSimilarMode},
        {u"[\xe000-\xfffd]", u"\xfffd", true, kSimilarMode},
        {u"[a\xffff]", u"\xffff", true, kSimilarMode},
        {u"[a\xffff]", u"\xfffe", false, kSimilarMode},
        // A negated ASCII bitmap accepts every unit of 128 or more.
        {u"[^a]", u"\x00e9", true, kSimilarMode},
        {u"[^a]", u"a", false, kSimilarMode},
        {u"[^ab]", u"\x4e2d", true, kSimilarMode},
        {u"[ax\x4e2d][ax\x4e2d]", u"x\x4e2d", true, kSimilarMode},
        {u"[ax\x4e2d][ax\x4e2d]", u"xb", false, kSimilarMode},
        {u"[ax\x4e2d][ax\x4e2d]", u"xa\x4e2d", false, kSimilarMode},
        // The literal search tries every unit position.
        {u"%abc%", u"xxabc", true},
        {u"%abc%", u"xxab", false},
        {u"%ab%",
         u"\x6100\x0062"
         u"ab",
         true},
        {u"%\x6261%", u"\x6100\x6162", false},
        {u"a_c",
         u"a\x00e9"
         u"c",
         true},

        {u"%bc", u"abc", true},
        {u"%bc", u"abcd", false},
        // Both sides lower-cased under WO_CASE; otherwise units are exact.
        {u"\x00c9"
         u"t\x00c9",
         u"\x00e9"
         u"T\x00e9",
         true, AD_PAT_WO_CASE},
        {u"\x00c9", u"\x00e9", false},
    };
    for (const Row &row : rows) {
        const int32_t r = run(row.pattern, row.data, row.flags);
        EXPECT_EQ(r == 0, row.match) << static_cast<int>(row.pattern[0]) << " "
                                     << static_cast<int>(row.data[0]) << " result " << r;
    }
}

// The literal search at every unit position around the blocks it reads at
// once: a hit must start at a whole unit and end inside the value; near
// misses (the first units only) and the literal's bytes straddling two
// units never match.
TEST_F(UnicodePatternMachine, LiteralSearchAtEveryPosition)
{
    // Units whose bytes hold "abc" one byte after their start.
    const std::u16string straddle = u"\x6100\x6200\x6300";
    struct Row {
        std::u16string literal;
        std::u16string decoy;  // placed after the literal's slot
    };
    const Row rows[] = {
        {u"a", u"\x6100"},
        {u"ab", u"a\x6200"},
        {u"abc", u"abX" + straddle},
        {u"abcdefghij", u"abcdefghiX"},
        {u"\x4e2d\x00e9", u"\x4e2d\x00ea"},
    };
    for (const Row &row : rows) {
        const std::u16string pattern = u"%" + row.literal + u"%";
        for (size_t len = 0; len <= 36; ++len) {
            for (size_t at = 0; at <= len; ++at) {
                // The literal at unit `at` (cut short by the value's end
                // when it does not fit), the decoy after it.
                std::u16string data(len, u'x');
                const std::u16string put = row.literal + row.decoy;
                for (size_t k = 0; k < put.size() && at + k < len; ++k) data[at + k] = put[k];
                const bool want = data.find(row.literal) != std::u16string::npos;
                EXPECT_EQ(run(pattern, data) == 0, want)
                    << "literal of " << row.literal.size() << " units at " << at << " in " << len;
                // Only the decoy, at the same place.
                std::u16string miss(len, u'x');
                for (size_t k = 0; k < row.decoy.size() && at + k < len; ++k)
                    miss[at + k] = row.decoy[k];
                EXPECT_EQ(run(pattern, miss) == 0, miss.find(row.literal) != std::u16string::npos)
                    << "decoy at " << at << " in " << len;
            }
        }
    }
}

// Data that must be composed for the search: text already composed is
// searched where it lies (the normaliser's counters record it as a
// normalisation avoided); other text is composed into the area's own
// buffer, taken only then.
TEST_F(UnicodePatternMachine, ComposedDataIsSearchedInPlace)
{
    std::vector<uint8_t> prog = pattern_test::PatProg().op(PAT_MATCH).bytes();
    struct Row {
        uint32_t kind;
        bool nchar;
        bool paranoid;
        std::u16string in, out;
        bool in_place;
    } rows[] = {
        {3, false, false, u"\x00e9t\x4e2d", u"\x00e9t\x4e2d", true},
        {4, false, false, u"\x00e9t\x4e2d", u"\x00e9t\x4e2d", true},
        {3, true, false, u"abc", u"abc", true},
        {3, false, false, u"", u"", true},
        {3, false, false, u"e\x0301x", u"\x00e9x", false},
        {4, false, false, u"xxxxxxxxxxxe\x0301", u"xxxxxxxxxxx\x00e9", false},
        // The stricter check of the paranoid switch sends composed text
        // through the normaliser; the answer is the same.
        {3, false, true, u"\x00e9", u"\x00e9", false},
        {3, false, true, u"abc", u"abc", true},
    };
    const int16_t saved_form = cb_.normal_form;
    cb_.normal_form = 0;
    for (const Row &r : rows) {
        ADU_mo_unorm_paranoid.store(r.paranoid ? 1 : 0);
        adu_test::Value v = r.nchar ? adu_test::fixed(ADU_DT_NCHAR, adu_test::utf16(r.in))
                                    : adu_test::nvarchar(r.in);
        SEA_CTX sea;
        adu_pat_sea_init(&sea, reinterpret_cast<CompiledPattern *>(prog.data()));
        sea.exec_kind = r.kind;
        const int32_t calls = ADU_mo_unorm.load(), avoided = ADU_mo_unorm_avoided.load();
        PatternDataArea da;
        ASSERT_EQ(adu_patda_init(&cb_, v.get(), &sea, &da), 0);
        EXPECT_EQ(da.norm_buf, nullptr) << "no buffer before it is needed";
        ASSERT_EQ(adu_patda_get(&da), 0);
        EXPECT_EQ(std::string(reinterpret_cast<char *>(sea.seg_start),
                              static_cast<size_t>(sea.seg_end - sea.seg_start)),
                  adu_test::utf16(r.out));
        const auto *lo = static_cast<const uint8_t *>(v->db_data);
        const bool inside = sea.seg_start >= lo && sea.seg_start <= lo + v->db_length;
        EXPECT_EQ(inside, r.in_place) << adu_test::utf16(r.in).size();
        EXPECT_EQ(da.norm_buf != nullptr, !r.in_place);
        EXPECT_EQ(ADU_mo_unorm.load() - calls, 1);
        EXPECT_EQ(ADU_mo_unorm_avoided.load() - avoided, r.in_place ? 1 : 0);
        adu_patda_term(&da);
    }
    ADU_mo_unorm_paranoid.store(0);
    cb_.normal_form = saved_form;
}

}  // namespace
