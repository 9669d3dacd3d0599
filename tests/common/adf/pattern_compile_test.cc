// The pattern compiler for 8-bit and UTF-8 text: programs written for
// LIKE, ILIKE, BEGINNING, ENDING, CONTAINING and SIMILAR TO patterns, their
// result bits, the escape rules and their errors.  Every program compiled
// here must pass the program check.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "adgstartup.h"
#include "aducol.h"
#include "adupat.h"
#include "adustr.h"
#include "cm.h"
#include "string_fixture.h"

namespace {

// Tests adu_patcomp_like by compiling 8-bit and UTF-8 patterns into a word buffer and comparing
// the result with expected values: a text listing of the program, its hint bits and its
// SEA_NO_MATCH flag. compile() checks every program that compiles with adu_pat_verify and turns a
// failure into the hexadecimal error code left in err_block. listing() walks the program's
// alternatives and decodes each instruction with adu_pat_decode_within. Mode flags select
// BEGINNING, ENDING, CONTAINING and SIMILAR TO, and the session charset set by each test decides
// how bytes group into characters.
constexpr uint32_t kEsc = AD_PAT_HAS_ESCAPE;
// The mode is a small number in the field at AD_PAT_MODE_SHIFT: 1 to 4, with 0 meaning plain LIKE.
constexpr uint32_t kBeginning = 1u << AD_PAT_MODE_SHIFT;
constexpr uint32_t kEnding = 2u << AD_PAT_MODE_SHIFT;
constexpr uint32_t kContaining = 3u << AD_PAT_MODE_SHIFT;
constexpr uint32_t kSimilar = 4u << AD_PAT_MODE_SHIFT;

struct Result {
    std::string status;   // "0" or the error code
    std::string listing;  // instructions of each alternative, '|' between them
    uint16_t hint = 0;
    // Starts true; compile() copies the real flag in on success and on failure alike.
    bool no_match = true;
    std::vector<uint8_t> bytes;
};

// The instructions of a program as text: opcode names without their
// prefix, numbers, literal data in quotes; NOP fillers left out.
std::string listing(const std::vector<uint8_t> &p)
{
    std::string out;
    // Word i in little-endian order, read byte by byte so the vector needs no alignment.
    auto word = [&](size_t i) { return static_cast<int32_t>(p[2 * i] | (p[2 * i + 1] << 8)); };
    // Alternatives begin at word 4, and word 1 counts them. Each alternative starts with its own
    // length in words, that word included: for "abc", word 4 is 7, so the program ends at word 11.
    int32_t i = 4;
    for (int32_t a = 0; a < word(1); ++a) {
        if (a) out += " |";
        const int32_t len = word(i);
        const uint8_t *c = p.data() + 2 * i + 2;
        const uint8_t *end = p.data() + 2 * (i + len);
        while (c < end) {
            const int32_t op = *c;
            if (op == PAT_NOP) {
                ++c;
                continue;
            }
            int32_t n = -1, m = -1, v = -1;
            const uint8_t *data = nullptr;
            // An instruction that fails to decode ends the listing with " ?", since the next
            // opcode's position is unknown.
            if (adu_pat_decode_within(&c, end, &n, &m, &v, &data, nullptr) != 0) return out + " ?";
            // Adding 4 skips the "PAT_" prefix of the opcode name.
            out += std::string(" ") + (ad_pat_opcodes[op].name + 4);
            if (ad_pat_opcodes[op].n_kind == PAT_KIND_NUMBER) out += " " + std::to_string(n);
            if (data) out += " '" + std::string(reinterpret_cast<const char *>(data), v) + "'";
        }
        i += len;
    }
    // Drops the space that precedes the first instruction.
    return out.empty() ? out : out.substr(1);
}

class PatCompLikeTest : public adu_test::StringTest {
protected:
    Result compile(const std::string &text, uint32_t flags = 0, const char *escape = nullptr,
                   uint16_t words = 200)
    {
        // Filling with 0xEEEE makes unwritten words stand out. With words 0 the vector has one
        // element whose capacity word says 0.
        std::vector<uint16_t> buf(words ? words : 1, 0xEEEE);
        buf[0] = words;
        SEA_CTX sea{};
        sea.pattern = reinterpret_cast<CompiledPattern *>(buf.data());
        adu_test::Value pat = adu_test::varying(ADU_DT_VARCHAR, text);
        adu_test::Value esc = adu_test::varying(ADU_DT_VARCHAR, escape ? escape : "");
        // Reset so the code reported belongs to this call.
        cb_.err_block.err_code = 0;
        // A null escape compiles without one; an empty string still sets AD_PAT_HAS_ESCAPE with an
        // empty escape value. The "a\\_" case shows the difference: there the backslash stays a
        // literal byte.
        const int32_t s = adu_patcomp_like(&cb_, pat.get(), escape ? esc.get() : nullptr,
                                           flags | (escape ? kEsc : 0), &sea);
        Result r;
        r.no_match = (sea.flags & SEA_NO_MATCH) != 0;
        if (s != 0) {
            char code[16];
            std::snprintf(code, sizeof code, "0x%X", cb_.err_block.err_code);
            r.status = code;
        } else {
            r.status = "0";
            const auto *b = reinterpret_cast<const uint8_t *>(buf.data());
            r.bytes.assign(b, b + 2 * buf[0]);
            // Word 3 of the header holds the hint bits.
            r.hint = buf[3];
            r.listing = listing(r.bytes);
            DataValue v{
                r.bytes.data(), static_cast<int32_t>(r.bytes.size()), ADU_DT_PATTERN_ID, 0, 0, 0};
            EXPECT_EQ(adu_pat_verify(&cb_, &v), 0) << text << ": " << r.listing;
        }
        adu_patcomp_free(&sea);
        return r;
    }
};

// Only these four hint bits are compared, so other bits the compiler sets do not affect the cases.
constexpr uint16_t kBits =
    AD_PAT_HINT_ENDLIT | AD_PAT_HINT_MATCH | AD_PAT_HINT_LITERAL | AD_PAT_HINT_PURE_LITERAL;
constexpr uint16_t kLit = AD_PAT_HINT_LITERAL;
constexpr uint16_t kPure = AD_PAT_HINT_LITERAL | AD_PAT_HINT_PURE_LITERAL;

TEST_F(PatCompLikeTest, ProgramsAndResultBits)
{
    struct Case {
        const char *text;
        uint32_t flags;
        const char *escape;
        const char *program;
        uint16_t bits;
    } cases[] = {
        {"abc", 0, nullptr, "LIT 'abc' FINAL COMMENT 'abc'", kPure},
        {"", 0, nullptr, "FINAL COMMENT ''", kPure},
        {"a\\%c", 0, "\\", "LIT 'a%c' FINAL COMMENT 'a\\%c'", kLit},
        {"%abc", 0, nullptr, "ENDLIT 'abc' FINAL COMMENT '%abc'", AD_PAT_HINT_ENDLIT},
        {"abc%", 0, nullptr, "LIT 'abc' MATCH COMMENT 'abc%'", 0},
        {"%abc%", 0, nullptr, "FNDLIT 'abc' MATCH COMMENT '%abc%'", 0},
        {"%", 0, nullptr, "MATCH COMMENT '%'", AD_PAT_HINT_MATCH},
        {"%%", 0, nullptr, "MATCH COMMENT '%%'", AD_PAT_HINT_MATCH},
        {"_%", 0, nullptr, "ANY_1 MATCH COMMENT '_%'", 0},
        {"%_", 0, nullptr, "ANY_1 MATCH COMMENT '%_'", 0},
        {"___", 0, nullptr, "ANY_N 3 FINAL COMMENT '___'", 0},
        {"_%abc", 0, nullptr, "ANY_1 ENDLIT 'abc' FINAL COMMENT '_%abc'", 0},
        {"a%b%c", 0, nullptr, "LIT 'a' FNDLIT 'b' ENDLIT 'c' FINAL COMMENT 'a%b%c'", 0},
        {"__%b%", 0, nullptr, "ANY_N 2 FNDLIT 'b' MATCH COMMENT '__%b%'", 0},
        {"ab%c", kBeginning, nullptr, "LIT 'ab%c' MATCH COMMENT 'ab%c'", 0},
        {"ab%c", kContaining, nullptr, "FNDLIT 'ab%c' MATCH COMMENT 'ab%c'", 0},
        {"ab_", kEnding, nullptr, "ENDLIT 'ab_' FINAL COMMENT 'ab_'", AD_PAT_HINT_ENDLIT},
        {"a b", AD_PAT_BIGNORE, nullptr, "LIT 'ab' FINAL COMMENT 'a b'", kPure},
        {"ABC", AD_PAT_WO_CASE, nullptr, "LIT 'abc' FINAL COMMENT 'ABC'", kPure},
        {"ab", AD_PAT_DIACRIT_OFF, nullptr, "LIT 'ab' FINAL COMMENT 'ab'", kLit},
        {"a\\b", 0, nullptr, "LIT 'a\\b' FINAL COMMENT 'a\\b'", kLit},
        {"ab\\", 0, nullptr, "LIT 'ab\\' FINAL COMMENT 'ab\\'", kLit},
        {"a\\_", 0, "", "LIT 'a\\' ANY_1 FINAL COMMENT 'a\\_'", 0},
        {"a##b", 0, "#", "LIT 'a#b' FINAL COMMENT 'a##b'", kLit},
        {"a\\(b\\)", kSimilar, "\\", "LIT 'a(b)' FINAL COMMENT 'a\\(b\\)'", kLit},
        {"ab\\|cd", kContaining, "\\", "FNDLIT 'ab' MATCH | FNDLIT 'cd' MATCH COMMENT 'ab\\|cd'",
         0},
        {"a|b", kSimilar, nullptr, "LIT 'a' FINAL | LIT 'b' FINAL COMMENT 'a|b'", 0},
        {"a\\\"b\\\"c", AD_PAT_MARKS, "\\",
         "LIT 'a' LITBM 'b' ENDMARK LIT 'c' FINAL COMMENT 'a\\\"b\\\"c'", 0},
        {"ab", kBeginning | AD_PAT_MARKS, nullptr,
         "ANY_0_W LITBM 'ab' ANY_0_W ENDMARK FINAL COMMENT 'ab'", 0},
        {"ab", kEnding | AD_PAT_MARKS, nullptr,
         "BEGMARK ANY_0_W LIT 'ab' ENDMARK MATCH COMMENT 'ab'", 0},
    };
    // In plain LIKE a trailing '%' turns FINAL into MATCH and a leading one turns LIT into ENDLIT
    // or FNDLIT. In BEGINNING, CONTAINING and ENDING mode, '%' and '_' stay literal bytes.
    for (const Case &c : cases) {
        const Result r = compile(c.text, c.flags, c.escape);
        EXPECT_EQ(r.status, "0") << c.text;
        EXPECT_EQ(r.listing, c.program) << c.text;
        EXPECT_EQ(r.hint & kBits, c.bits) << c.text;
        EXPECT_FALSE(r.no_match) << c.text;
    }
}

TEST_F(PatCompLikeTest, ExactBytesOfALiteral)
{
    const Result r = compile("abc");
    // Header: 11 words, one alternative, flags 0, LITERAL | PURE_LITERAL;
    // the alternative: LIT 3 'abc' FINAL, COMMENT 3 'abc' at an even
    // offset, a filler.
    const std::vector<uint8_t> want = {11,          0, 1,       0,   0,   0,   0,   0x60,
                                       7,           0, PAT_LIT, 3,   'a', 'b', 'c', PAT_FINAL,
                                       PAT_COMMENT, 3, 'a',     'b', 'c', 0};
    EXPECT_EQ(r.bytes, want);
}

TEST_F(PatCompLikeTest, SecondAlternativeHoldsTheComment)
{
    const Result r = compile("a|b", kSimilar);
    ASSERT_EQ(r.status, "0");
    auto word = [&](size_t i) { return r.bytes[2 * i] | (r.bytes[2 * i + 1] << 8); };
    // The second alternative starts where the first one's length word says. The program's total
    // length equals that alternative's end, so COMMENT sits inside the last alternative.
    const size_t second = 4 + word(4);
    EXPECT_EQ(word(0), second + word(second));
    EXPECT_EQ(r.bytes[2 * second + 2], PAT_LIT);
}

TEST_F(PatCompLikeTest, Errors)
{
    struct Case {
        const char *text;
        uint32_t flags;
        const char *escape;
        const char *code;
    } cases[] = {
        {"ab\\", 0, "\\", "0x21017"},          {"a\\xb", 0, "\\", "0x21018"},
        {"a\\(", 0, "\\", "0x21018"},          {"a\\xb", kSimilar, "\\", "0x2101D"},
        {"a\\xb", kEnding, "\\", "0x2101C"},   {"a\\%", kContaining, "\\", "0x2101C"},
        {"a()", kSimilar, nullptr, "0x2101F"}, {"(|a", kSimilar, nullptr, "0x2101F"},
        {"a)", kSimilar, nullptr, "0x2101F"},
    };
    // Whatever the error, the search is left marked as unable to match.
    for (const Case &c : cases) {
        const Result r = compile(c.text, c.flags, c.escape);
        EXPECT_EQ(r.status, c.code) << c.text;
        EXPECT_TRUE(r.no_match) << c.text;
    }
}

TEST_F(PatCompLikeTest, SmallBufferFailsWithoutOverrun)
{
    const std::string text(300, 'x');
    // Every capacity from 0 up to 150 words is too small for 300 bytes of literal plus the
    // comment, and each one fails with the same code.
    for (uint16_t words : {0, 3, 4, 5, 8, 20, 80, 150}) {
        const Result r = compile(text, AD_PAT_WO_CASE, nullptr, words);
        EXPECT_EQ(r.status, "0x21027") << words;
        EXPECT_TRUE(r.no_match) << words;
    }
    // A long literal grows its length number past one byte.
    const Result r = compile(text + "%", 0, nullptr, 400);
    // The LIT data, the COMMENT data and their length numbers come to roughly 610 bytes, which
    // fits in 400 words.
    EXPECT_EQ(r.listing, "LIT '" + text + "' MATCH COMMENT '" + text + "%'");
}

TEST_F(PatCompLikeTest, CutCharactersStayInsideTheText)
{
    // Lead bytes whose character the text cuts are taken as the bytes that
    // remain: as a literal tail, as an escape value.
    charset("UTF8");
    EXPECT_EQ(compile("ab\xE3").listing, "LIT 'ab\xE3' FINAL COMMENT 'ab\xE3'");
    EXPECT_EQ(compile("ab\xE3", AD_PAT_WO_CASE).listing, "LIT 'ab\xE3' FINAL COMMENT 'ab\xE3'");
    // An escape consisting only of a cut lead byte fails with the same code as an escape left at
    // the end of the text.
    EXPECT_EQ(compile("a\xE3", 0, "\xE3").status, "0x21017");
    // The '_' after the cut lead byte ends up inside the literal instead of becoming ANY_1.
    EXPECT_EQ(compile("a\xE3_", 0, "\xE3\x81").listing, "LIT 'a\xE3_' FINAL COMMENT 'a\xE3_'");
    charset("GBK");
    EXPECT_EQ(compile("ab\x81").listing, "LIT 'ab\x81' FINAL COMMENT 'ab\x81'");
    EXPECT_EQ(compile("ab\x81", 0, "\x81").status, "0x21017");
}

TEST_F(PatCompLikeTest, CaseFoldingInEachCharset)
{
    charset("ISO88591");
    // In ISO88591, 0xC4 folds to 0xE4. In GBK, the double-byte character 0xC4 0xC1 passes through
    // unchanged.
    EXPECT_EQ(compile("A\xC4%", AD_PAT_WO_CASE).listing, "LIT 'a\xE4' MATCH COMMENT 'A\xC4%'");
    charset("GBK");
    EXPECT_EQ(compile("A\xC4\xC1%", AD_PAT_WO_CASE).listing,
              "LIT 'a\xC4\xC1' MATCH COMMENT 'A\xC4\xC1%'");
    charset("UTF8");
    // U+023A lower-cases to U+2C65, a byte longer.
    EXPECT_EQ(compile("\xC8\xBA"
                      "B",
                      AD_PAT_WO_CASE)
                  .listing,
              "LIT '\xE2\xB1\xA5"
              "b' FINAL COMMENT '\xC8\xBA"
              "B'");
}

TEST_F(PatCompLikeTest, BlanksIgnorablesAndDirectives)
{
    // A NUL byte is a blank too; in the double-byte set so is 0xA1 0xA1.
    EXPECT_EQ(compile(std::string("a\0b", 3), AD_PAT_BIGNORE).listing,
              std::string("LIT 'ab' FINAL COMMENT 'a\0b'", 28));
    charset("GBK");
    EXPECT_EQ(compile("a\xA1\xA1"
                      "b",
                      AD_PAT_BIGNORE)
                  .listing,
              "LIT 'ab' FINAL COMMENT 'a\xA1\xA1"
              "b'");
    // Ignorable bytes of the byte collation are dropped, and a collating
    // program keeps its wildcard in front of the literal.
    auto *table = static_cast<ByteCollationTable *>(::operator new(sizeof(ByteCollationTable)));
    std::memset(table, 0, sizeof *table);
    // Identity weights make every byte its own element, except '-', whose weight 0x7FFF makes it
    // ignorable in this table.
    for (int i = 0; i < 256; ++i) table->bct_weights[i] = static_cast<int16_t>(i);
    table->bct_weights[static_cast<int>('-')] = 0x7FFF;
    cb_.byte_collation = table;
    EXPECT_EQ(compile("%ab-c", 0x10000).listing, "ANY_0_W LIT 'abc' FINAL COMMENT '%ab-c'");
    // Detached before the table is freed so cb_ holds no pointer to freed memory.
    cb_.byte_collation = nullptr;
    ::operator delete(table);
    // Debugging directives: a trace switch is written; a dump leaves the
    // search unmatched.
    ADU_pat_debug = 1;
    EXPECT_EQ(compile("\\T=0ab").listing, "NOTRACE LIT 'ab' FINAL COMMENT '\\T=0ab'");
    const Result dumped = compile("ab\\O=out.pat");
    // Cleared right after the compile, so the flag is off again before the checks and for the
    // tests that follow.
    ADU_pat_debug = 0;
    EXPECT_EQ(dumped.listing, "LIT 'ab' FINAL COMMENT 'ab\\O=out.pat'");
    EXPECT_TRUE(dumped.no_match);
}

TEST_F(PatCompLikeTest, SetsGroupsAndQuantifiersCompile)
{
    // Only the status and the no-match flag are checked for these SIMILAR TO constructs.
    for (const char *text : {"[ab]", "(ab)", "a*", "a{2}"}) {
        const Result r = compile(text, kSimilar);
        EXPECT_EQ(r.status, "0") << text;
        EXPECT_FALSE(r.no_match) << text;
    }
}

}  // namespace
