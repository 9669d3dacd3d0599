// Sets, named classes, groups and quantifiers of the pattern compiler for
// 8-bit and UTF-8 text: the programs written for them (member order and
// merging, bitmaps, combining, loops and their offsets) and their errors.
// Every program compiled here must pass the program check.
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
#include "tr.h"
#include "../../../common/adf/adu/adupatbld.h"

namespace {

constexpr uint32_t kSimilar = 4u << AD_PAT_MODE_SHIFT;
constexpr uint32_t kCollate = 0x10000;

// The instructions of a program, COMMENT and NOP fillers left out: opcode
// names without their prefix; N and M; literal and member data in quotes
// (a set with exclusion: its total, its included length, both parts);
// bitmaps as base and hex bytes; targets as '@' and the index of the
// target instruction in its alternative.
std::string listing(const std::vector<uint8_t> &p)
{
    // Builds the listing in two passes per alternative: the first records where each instruction
    // starts, so that offsets can be turned into indices; the second prints the instructions.
    std::string out;
    // Reads the 16-bit little-endian word at word index i. Word 1 holds the number of
    // alternatives, and the first alternative starts at word 4.
    auto word = [&](size_t i) { return static_cast<int32_t>(p[2 * i] | (p[2 * i + 1] << 8)); };
    int32_t i = 4;
    for (int32_t a = 0; a < word(1); ++a) {
        if (a) out += " |";
        // The first word of an alternative is its length in words, counting that word itself. So
        // the code runs from the next byte up to 2 * (i + len).
        const int32_t len = word(i);
        const uint8_t *code = p.data() + 2 * i + 2;
        const uint8_t *end = p.data() + 2 * (i + len);
        std::vector<const uint8_t *> starts;
        // NOP bytes are stepped over and never recorded. COMMENT instructions are recorded, so
        // they take up an index, but they are not printed. A decode failure ends the listing with
        // " ?", which can never equal an expected program.
        for (const uint8_t *c = code; c < end;) {
            if (*c == PAT_NOP) {
                ++c;
                continue;
            }
            starts.push_back(c);
            if (adu_pat_decode_within(&c, end, nullptr, nullptr, nullptr, nullptr, nullptr) != 0)
                return out + " ?";
        }
        for (const uint8_t *c : starts) {
            const int32_t op = *c;
            const PatternOpcodeInfo &info = ad_pat_opcodes[op];
            if (op == PAT_COMMENT) continue;
            // Drops the four-character prefix of the opcode name, so the listing shows names such
            // as BSET_1 and FOR_N_M.
            out += std::string(" ") + (info.name + 4);
            const uint8_t *q = c + 1;
            int32_t v = 0;
            // Operands are read in a fixed order: N first, then M, then the operand of the kind
            // the opcode table gives.
            if (info.n_kind == PAT_KIND_NUMBER) {
                adu_pat_num_read(&q, end, &v);
                out += " " + std::to_string(v);
            }
            if (info.m_kind == PAT_KIND_NUMBER) {
                adu_pat_num_read(&q, end, &v);
                out += " " + std::to_string(v);
            }
            switch (info.opnd_kind) {
                case PAT_KIND_NUMBER:
                    adu_pat_num_read(&q, end, &v);
                    out += " " + std::to_string(v);
                    break;
                // An offset counts from the byte after the offset number. For example, in "(a)*"
                // FOR's target is index 2 (NEXT_W) and NEXT_W points back to index 1 (LIT 'a'). A
                // target that is not an instruction start prints as '?'.
                case PAT_KIND_OFFSET: {
                    adu_pat_num_read(&q, end, &v);
                    const uint8_t *t = q + v;
                    size_t k = 0;
                    while (k < starts.size() && starts[k] != t) ++k;
                    out += " @" + (k < starts.size() ? std::to_string(k) : std::string("?"));
                    break;
                }
                case PAT_KIND_LIT:
                case PAT_KIND_SET:
                    adu_pat_num_read(&q, end, &v);
                    out += " '" + std::string(reinterpret_cast<const char *>(q), v) + "'";
                    break;
                // The total length counts the included-length number as well as both member runs.
                // In "NSET_1 11 5 '-az\xC3\xA9' 'aeiou'" the included length takes one byte, so 11
                // = 1 + 5 + 5; likewise "NSET_1 4 0 '' 'a\xC3\xA9'" gives 4 = 1 + 0 + 3.
                case PAT_KIND_NSET: {
                    int32_t inc = 0;
                    adu_pat_num_read(&q, end, &v);
                    const uint8_t *set_end = q + v;
                    adu_pat_num_read(&q, end, &inc);
                    out +=
                        " " + std::to_string(v) + " " + std::to_string(inc) + " '" +
                        std::string(reinterpret_cast<const char *>(q), inc) + "' '" +
                        std::string(reinterpret_cast<const char *>(q + inc), set_end - (q + inc)) +
                        "'";
                    break;
                }
                // A bitmap is a base character, a byte count and that many bytes, with bit j of
                // byte b standing for base + 8b + j. For "[abc]", base 96 and byte 0e set bits 1
                // to 3, which are 97, 98 and 99. An empty bitmap prints as '-'.
                case PAT_KIND_BSET:
                case PAT_KIND_NBSET: {
                    int32_t k = 0;
                    adu_pat_num_read(&q, end, &v);
                    adu_pat_num_read(&q, end, &k);
                    out += " " + std::to_string(v) + " ";
                    for (int32_t j = 0; j < k; ++j) {
                        char hex[4];
                        std::snprintf(hex, sizeof hex, "%02x", q[j]);
                        out += hex;
                    }
                    if (k == 0) out += "-";
                    break;
                }
                default: break;
            }
        }
        // Skips past this alternative by its own length word, to the next alternative's length
        // word.
        i += len;
    }
    // Every piece starts with a space, so the first one is cut off.
    return out.empty() ? out : out.substr(1);
}

// The outcome of one compile. status is "0" or the error code in hex. listing is filled only on
// success. no_match mirrors SEA_NO_MATCH and starts true.
struct Result {
    std::string status;
    std::string listing;
    bool no_match = true;
};

class PatternSets : public adu_test::StringTest {
protected:
    // Resets every global the tests change: the debugging switches, the trace sink and the
    // collation table. A later test then starts from the defaults.
    void TearDown() override
    {
        ADU_pat_debug = 0;
        TRset_sink(nullptr, nullptr);
        cb_.byte_collation = nullptr;
        adu_test::StringTest::TearDown();
    }
    // Compiles text into a buffer of `words` 16-bit words, with the first word announcing the
    // room. The escape value and AD_PAT_HAS_ESCAPE are passed together or not at all. The stored
    // error code is cleared first, so a failure reports only its own code. On success the first
    // word, read back after compiling, sets how many words are copied and listed, and the copy
    // must pass adu_pat_verify. The compiler's context is freed on both paths.
    Result compile(const std::string &text, uint32_t flags = kSimilar, const char *escape = nullptr,
                   uint16_t words = 2000)
    {
        // Fills the buffer with 0xEEEE, so the first word is the only value this function sets
        // before compiling.
        std::vector<uint16_t> buf(words, 0xEEEE);
        buf[0] = words;
        SEA_CTX sea{};
        sea.pattern = reinterpret_cast<CompiledPattern *>(buf.data());
        adu_test::Value pat = adu_test::varying(ADU_DT_VARCHAR, text);
        adu_test::Value esc = adu_test::varying(ADU_DT_VARCHAR, escape ? escape : "");
        cb_.err_block.err_code = 0;
        const int32_t s =
            adu_patcomp_like(&cb_, pat.get(), escape ? esc.get() : nullptr,
                             flags | (escape ? static_cast<uint32_t>(AD_PAT_HAS_ESCAPE) : 0), &sea);
        Result r;
        r.no_match = (sea.flags & SEA_NO_MATCH) != 0;
        if (s != 0) {
            char code[16];
            std::snprintf(code, sizeof code, "0x%X", cb_.err_block.err_code);
            r.status = code;
        } else {
            r.status = "0";
            const auto *b = reinterpret_cast<const uint8_t *>(buf.data());
            std::vector<uint8_t> bytes(b, b + 2 * buf[0]);
            r.listing = listing(bytes);
            DataValue v{
                bytes.data(), static_cast<int32_t>(bytes.size()), ADU_DT_PATTERN_ID, 0, 0, 0};
            // A program that fails the check still has its status and listing returned, so the
            // row's own expectations are also reported.
            EXPECT_EQ(adu_pat_verify(&cb_, &v), 0) << text << ": " << r.listing;
        }
        adu_patcomp_free(&sea);
        return r;
    }
    struct Row {
        const char *text;
        // A text starting with "0x" is taken as the expected error code rather than a listing.
        const char *program;  // or the error code
        uint32_t flags = kSimilar;
        const char *escape = nullptr;
    };
    // An error row must give that code and leave the no-match flag set. A program row must compile
    // to exactly the listing and clear the flag.
    void check(std::initializer_list<Row> rows)
    {
        for (const Row &row : rows) {
            const Result r = compile(row.text, row.flags, row.escape);
            if (row.program[0] == '0' && row.program[1] == 'x') {
                EXPECT_EQ(r.status, row.program) << row.text;
                EXPECT_TRUE(r.no_match) << row.text;
            } else {
                EXPECT_EQ(r.status, "0") << row.text;
                EXPECT_EQ(r.listing, row.program) << row.text;
                EXPECT_FALSE(r.no_match) << row.text;
            }
        }
    }
};

TEST_F(PatternSets, BitmapsLiteralsAndLists)
{
    // In "[a-z^aeiou]" the bitmap starts at 96. Its first byte dc sets bits 2, 3, 4, 6 and 7,
    // which are b, c, d, f and g. Bits 1 and 5, for 'a' and 'e', are clear because '^' excludes
    // the vowels.
    check({
        {"[abc]", "BSET_1 96 0e FINAL"},
        {"[ax]", "SET_1 'ax' FINAL"},
        {"[a]", "LIT 'a' FINAL"},
        {"x[a]y", "LIT 'xay' FINAL"},
        {"[^a]", "NBSET_1 96 02 FINAL"},
        {"[^]", "ANY_1 FINAL"},
        {"[]", "BSET_1 0 - FINAL"},
        {"[-a]", "SET_1 '---a' FINAL"},
        {"[a-c-e]", "SET_1 '----ace' FINAL"},
        {"[a-z^aeiou]", "BSET_1 96 dc7ddf07 FINAL"},
        {"[[:Digit:]]", "BSET_1 48 ff03 FINAL"},
        {"[[:digit:]x]", "SET_1 '-09x' FINAL"},
        {"[[:space:]]", "LIT ' ' FINAL"},
        // A class text starts afresh after a member; a ']' inside it is a
        // member whatever the escape character.  The escape character in
        // the text escapes the next one ('\\' before ']', '^' before '_')
        // and is no member itself.
        {"[a[:graph:]]", "BSET_1 32 feffffffffffffefffffff7f FINAL"},
        {"[[:graph:]]", "BSET_1 32 feffffffffffffbfffffff7f FINAL", kSimilar, "^"},
        {"[[:graph:]]", "0x2101D", kSimilar, "#"},
        {"[a[:punct:]]", "SET_1 '-!$&\',./-:>@`a~' FINAL"},
        {"[ab][ab]", "BSET_1 96 06 BSET_1 96 06 FINAL"},
        {"[ax][ax]", "SET_N 2 'ax' FINAL"},
        {"[ax]*[ax]", "SET_1_W 'ax' FINAL"},
        {"[ax][ay]", "SET_1 'ax' SET_1 'ay' FINAL"},
        {"[\\]\\^]", "BSET_1 88 60 FINAL", kSimilar, "\\"},
        {"[#]#_]", "BSET_1 88 a0 FINAL", kSimilar, "#"},
        // LIKE: escape + '[' opens a set and escape + ']' closes it; ']'
        // and '^' are members there.
        {"a\\[bc\\]", "LIT 'a' BSET_1 96 0c FINAL", 0, "\\"},
        {"\\[^]\\]", "BSET_1 88 60 FINAL", 0, "\\"},
    });
    // In LIKE a leading '^' negates only under the debugging switch 0x8.
    ADU_pat_debug = 8;
    // The switch stays set only until TearDown clears it.
    check({{"\\[^a\\]", "NBSET_1 96 02 FINAL", 0, "\\"}});
}

TEST_F(PatternSets, ListOrderMergingAndExclusion)
{
    // A two-byte member keeps each set in its list form.
    charset("UTF8");
    // With UTF-8 as the charset, é is a two-byte member. Every row here therefore stays a list or
    // exclusion list, never a bitmap.
    check({
        {"[a-c\xC3\xA9]", "SET_1 '-ac\xC3\xA9' FINAL"},
        {"[a-b\xC3\xA9]", "SET_1 'ab\xC3\xA9' FINAL"},
        {"[cab\xC3\xA9]", "SET_1 '-ac\xC3\xA9' FINAL"},
        {"[aceb\xC3\xA9]", "SET_1 '-ace\xC3\xA9' FINAL"},
        {"[a-ce-gd\xC3\xA9]", "SET_1 '-ag\xC3\xA9' FINAL"},
        {"[b-dfa-h\xC3\xA9]", "SET_1 '-ah\xC3\xA9' FINAL"},
        {"[\xC3\xA9\xC3\xAA\xC3\xA8]", "SET_1 '-\xC3\xA8\xC3\xAA' FINAL"},
        {"[a-z\xC3\xA9^aeiou]", "NSET_1 11 5 '-az\xC3\xA9' 'aeiou' FINAL"},
        {"[a-z^aeiou\xC3\xA9]", "NSET_1 11 3 '-az' 'aeiou\xC3\xA9' FINAL"},
        {"[^a\xC3\xA9]", "NSET_1 4 0 '' 'a\xC3\xA9' FINAL"},
        {"[z\xC3\xA9^]", "SET_1 'z\xC3\xA9' FINAL"},
        // Members differing by one in a lead byte are far apart.
        {"[\xC4\x80\xC5\x80]", "SET_1 '\xC4\x80\xC5\x80' FINAL"},
        // A range ending in '-' keeps its marker, even between neighbours.
        {"[,--\xC3\xA9]", "SET_1 '-,-\xC3\xA9' FINAL"},
        // A two-byte high end after single-byte members: the range takes
        // in what it covers.
        {"[xa-\xC3\xA9]", "SET_1 '-a\xC3\xA9' FINAL"},
        {"[xb-a\xC3\xA9]", "0x21015"},
        // '^' as the high end of a pending range.
        {"[!-^\xC3\xA9]", "SET_1 '-!^\xC3\xA9' FINAL"},
    });
    // More members than the list on the stack holds: the list grows, and
    // the grown list serves the next set of the pattern too.
    std::string many = "[", want;
    // Builds 80 two-byte members, code points 0x100, 0x102 and so on. They are two apart, so no
    // pair merges into a range. For example, i = 0 gives 0x100, encoded as C4 80 (0xC0 | 4, 0x80 |
    // 0).
    for (int i = 0; i < 80; ++i) {
        const int cp = 0x100 + 2 * i;
        const char ch[] = {static_cast<char>(0xC0 | (cp >> 6)),
                           static_cast<char>(0x80 | (cp & 0x3F)), 0};
        many += ch;
        want += ch;
    }
    many += "]";
    // The same 80 members appear twice. The second set is compiled after the list has already
    // grown for the first.
    check({{(many + "x" + many).c_str(),
            ("SET_1 '" + want + "' LIT 'x' SET_1 '" + want + "' FINAL").c_str()}});
    // The grown list must also take the error path for a range with no high end.
    check({{(many + "[a-]").c_str(), "0x21015"}});
}

TEST_F(PatternSets, SetErrors)
{
    // Each row here must fail with its code and leave the no-match flag set, as check requires.
    check({
        {"[a-]", "0x21015"},
        {"[ab", "0x21015"},
        {"[z-a]", "0x21015"},
        {"[a\\", "0x21015", kSimilar, "\\"},
        {"[a%]", "0x21016"},
        {"[a_]", "0x21016"},
        {"[a[b]", "0x21016"},
        {"[\\x]", "0x2101D", kSimilar, "\\"},
        {"\\[\\x\\]", "0x21018", 0, "\\"},
        {"\\[a%\\]", "0x21016", 0, "\\"},
        {"[[:alpha:]]", "0x2101E", kSimilar, ":"},
        {"[[:digits:]]", "0x2101F"},
        {"[[:nosuch:]]", "0x2101F"},
        {"[[:digit]]", "0x2101F"},
    });
}

TEST_F(PatternSets, Quantifiers)
{
    // A range count {n,m} is written as N = n and M = m - n. For example, "_{2,4}" gives ANY_N_M 2
    // 2 and "(a){2,5}" gives FOR_N_M 2 3.
    check({
        {"ab*", "LIT 'a' SET_0_W 'b' FINAL"},
        {"abc+", "LIT 'ab' SET_1_W 'c' FINAL"},
        {"a-?", "LIT 'a' SET_N_M 0 1 '---' FINAL"},
        {"a{1}", "LIT 'a' FINAL"},
        {"a{1,1}b", "LIT 'ab' FINAL"},
        {"a{0}", "SET_N_M 0 0 'a' FINAL"},
        {"a{3}", "SET_N 3 'a' FINAL"},
        {"a{2,}", "SET_N_W 2 'a' FINAL"},
        {"a**", "SET_0_W 'a' LIT '*' FINAL"},
        {"a{300}", "SET_N 300 'a' FINAL"},
        {"_*", "MATCH"},
        {"_+", "ANY_1 MATCH"},
        {"_?", "ANY_N_M 0 1 FINAL"},
        {"_{3}", "ANY_N 3 FINAL"},
        {"_{2,4}", "ANY_N_M 2 2 FINAL"},
        {"_{2,}", "ANY_N 2 MATCH"},
        {"[ax]+", "SET_1_W 'ax' FINAL"},
        {"[abc]{2}", "BSET_N 2 96 0e FINAL"},
        {"x\\**", "LIT 'x' SET_0_W '*' FINAL", kSimilar, "\\"},
        {"a *", "SET_0_W 'a' FINAL", kSimilar | AD_PAT_BIGNORE},
        // A quantifier binds the last character of a begin-marked literal.
        {"\\\"a*\\\"", "BEGMARK SET_0_W 'a' ENDMARK FINAL", kSimilar | AD_PAT_MARKS, "\\"},
        {"\\\"ab+\\\"", "LITBM 'a' SET_1_W 'b' ENDMARK FINAL", kSimilar | AD_PAT_MARKS, "\\"},
        // Nothing in the family fits: a counted loop around it.
        {"\\\"a\\\"*", "LITBM 'a' FOR_N_M 0 0 @3 ENDMARK NEXT_W @2 FINAL", kSimilar | AD_PAT_MARKS,
         "\\"},
        {"x{2,1}", "0x2101F"},
        {"x{2", "0x2101F"},
        {"x{2,3", "0x2101F"},
        {"x{a}", "0x2101F"},
        {"x{99999999999}", "0x2101F"},
        {"\\\"{2}", "0x21023", kSimilar | AD_PAT_MARKS, "\\"},
        {" *", "0x21023", kSimilar | AD_PAT_BIGNORE},
        {"(a| *)", "0x21023", kSimilar | AD_PAT_BIGNORE},
    });
}

TEST_F(PatternSets, Groups)
{
    // CASE, LABEL and JUMP targets are indices within the alternative. In "(a|b|c)" each LABEL
    // points to the next alternative's LABEL (or to the last branch) and each JUMP points to index
    // 10, the last branch. After the last branch, NEXT loops back to index 1, the CASE.
    check({
        {"(a|b|c)",
         "FOR_N_M 1 0 @10 CASE 2 LABEL @5 LIT 'a' JUMP @10 LABEL @8 LIT 'b' JUMP @10 LABEL @10 "
         "LIT 'c' NEXT @1 FINAL"},
        {"(ab)", "FOR_N_M 1 0 @2 LIT 'ab' NEXT @1 FINAL"},
        {"(a)*", "FOR_N_M 0 0 @2 LIT 'a' NEXT_W @1 FINAL"},
        {"(a)+", "FOR_N_M 1 0 @2 LIT 'a' NEXT_W @1 FINAL"},
        {"(a)?", "FOR_N_M 0 1 @2 LIT 'a' NEXT @1 FINAL"},
        {"(a){2,5}", "FOR_N_M 2 3 @2 LIT 'a' NEXT @1 FINAL"},
        {"(a|b)c",
         "FOR_N_M 1 0 @7 CASE 1 LABEL @5 LIT 'a' JUMP @7 LABEL @7 LIT 'b' NEXT @1 LIT 'c' "
         "FINAL"},
        {"((a)|b)",
         "FOR_N_M 1 0 @9 CASE 1 LABEL @7 FOR_N_M 1 0 @5 LIT 'a' NEXT @4 JUMP @9 LABEL @9 LIT 'b' "
         "NEXT @1 FINAL"},
        {"%(a%)%", "ANY_0_W FOR_N_M 1 0 @4 LIT 'a' ANY_0_W NEXT @2 MATCH"},
        {"(()", "0x2101F"},
        {"(a|)", "0x2101F"},
        {"(a||b)", "0x2101F"},
        {"(a", "0x2101F"},
        {"(a|b", "0x2101F"},
        {"a)", "0x2101F"},
        {"((((((((((((a))))))))))))", "0x2101F"},
    });
}

TEST_F(PatternSets, DeepAndLongGroupsVerify)
{
    // Eleven nested groups, each with alternatives.
    std::string deep;
    // Makes "(x|" eleven times, then "y", then ")*" eleven times, so each group has x as one
    // branch and the deeper group as the other.
    for (int i = 0; i < 11; ++i) deep += "(x|";
    deep += "y";
    for (int i = 0; i < 11; ++i) deep += ")*";
    const Result d = compile(deep);
    EXPECT_EQ(d.status, "0");
    // Only the first 39 characters are compared: the outer FOR with its target @77 and the first
    // branch, LIT 'x'.
    EXPECT_EQ(d.listing.substr(0, 39), "FOR_N_M 0 0 @77 CASE 1 LABEL @5 LIT 'x'");
    // A 300-character alternative: its JUMP, the LABEL before it, the FOR
    // and the NEXT all need numbers longer than a byte.
    const std::string lit(300, 'x');
    // The literal alone is 300 bytes, 150 words. It pushes the LABEL, JUMP, FOR and NEXT numbers
    // past one byte while their indices stay 5, 7, 7 and 1.
    check({{("(" + lit + "|y)+").c_str(), ("FOR_N_M 1 0 @7 CASE 1 LABEL @5 LIT '" + lit +
                                           "' JUMP @7 LABEL @7 LIT 'y' NEXT_W @1 FINAL")
                                              .c_str()}});
    // Out of room inside a group: an error, never a program.
    for (uint16_t words : {20, 100, 160})
        EXPECT_EQ(compile("(" + lit + "|y)+", kSimilar, nullptr, words).status, "0x21027") << words;
}

TEST_F(PatternSets, CaseFoldedMembersPerCharset)
{
    charset("ISO88591");
    // With case folding in ISO 8859-1, upper-case members are stored in lower case and sorted: 'B'
    // and \xC4 give 'b' then \xE4.
    check({{"[\xC4"
            "B]",
            "SET_1 'b\xE4' FINAL", kSimilar | AD_PAT_WO_CASE},
           {"[A-C]", "BSET_1 96 0e FINAL", kSimilar | AD_PAT_WO_CASE}});
    charset("GBK");
    // In GBK, a two-byte range \xB0\xA1 to \xB0\xA5 absorbs its neighbour \xB0\xA6. It is stored
    // as '-' followed by the new low and high ends.
    check({{"[A\xC4\xC1]", "SET_1 'a\xC4\xC1' FINAL", kSimilar | AD_PAT_WO_CASE},
           {"[a\xC4]", "0x21015", kSimilar},
           {"[\xB0\xA1-\xB0\xA5\xB0\xA6]", "SET_1 '-\xB0\xA1\xB0\xA6' FINAL", kSimilar}});
    charset("UTF8");
    // U+023A lower-cases to U+2C65, a byte longer.
    check({{"[\xC8\xBAX]", "SET_1 'x\xE2\xB1\xA5' FINAL", kSimilar | AD_PAT_WO_CASE},
           {"a\xC8\xBA*", "LIT 'a' SET_0_W '\xE2\xB1\xA5' FINAL", kSimilar | AD_PAT_WO_CASE},
           {"a\xC3\xA9+", "LIT 'a' SET_1_W '\xC3\xA9' FINAL", kSimilar}});
}

TEST_F(PatternSets, CollatingMembers)
{
    // Weights 2 x byte; "ch" one element just above 'c'; '.' ignorable.
    std::vector<uint8_t> mem(sizeof(ByteCollationTable) + 8, 0);
    auto *t = reinterpret_cast<ByteCollationTable *>(mem.data());
    for (int i = 0; i < 256; ++i) t->bct_weights[i] = static_cast<int16_t>(2 * i);
    t->bct_weights[static_cast<int>('c')] = static_cast<int16_t>(0x8000);
    t->bct_weights[static_cast<int>('.')] = BYTE_WEIGHT_IGNORABLE;
    t->bct_count = 1;
    t->bct_magic = static_cast<int16_t>(BYTE_COLLATION_MAGIC);
    t->bct_entries[0] = {'h', 0, static_cast<int16_t>(2 * 'c' + 1), static_cast<int16_t>(2 * 'c')};
    cb_.byte_collation = t;
    const uint32_t f = kSimilar | kCollate;
    // With the collation table and kCollate, members are stored as a list, even "[ab]", which
    // compiles to a bitmap without them. "[ch]" is one element, so it compiles to a literal.
    check({
        {"[ch]", "LIT 'ch' FINAL", f},
        {"[ch-d]", "SET_1 'chd' FINAL", f},
        {"[c-d]", "SET_1 '-cd' FINAL", f},
        {"[a.b]", "SET_1 'ab' FINAL", f},
        {"[ab]", "SET_1 'ab' FINAL", f},
        {"[d-c]", "0x21015", f},
    });
}

TEST_F(PatternSets, RewriteTraces)
{
    std::string trace;
    // The sink appends every trace piece to the local string. TearDown removes it, so it never
    // outlives this test.
    TRset_sink([](void *ctx, const char *text,
                  size_t n) { static_cast<std::string *>(ctx)->append(text, n); },
               &trace);
    // Switch 1 makes the compiler report a failed search for a looping form. Switch 2 makes it
    // report range rewrites and combining.
    ADU_pat_debug = 1;
    EXPECT_EQ(compile("\\\"a\\\"*", kSimilar | AD_PAT_MARKS, "\\").status, "0");
    EXPECT_NE(trace.find("Failed to find OP\n"), std::string::npos) << trace;
    trace.clear();
    ADU_pat_debug = 2;
    EXPECT_EQ(compile("ab*").status, "0");
    const size_t applying = trace.find("Applying range OP\n");
    const size_t into = trace.find("... into OP\n");
    EXPECT_NE(applying, std::string::npos) << trace;
    EXPECT_NE(into, std::string::npos) << trace;
    // The rewrite is reported before its result.
    EXPECT_LT(applying, into);
    trace.clear();
    EXPECT_EQ(compile("[ax][ax]").status, "0");
    EXPECT_NE(trace.find("Combining OPs\n"), std::string::npos) << trace;
}

}  // namespace

namespace {

// The member compare routines, the set list and the count reader on their
// own, with the 16-bit forms the UTF-16 compiler will use.
std::string units(std::initializer_list<uint16_t> u)
{
    // Packs the units in host byte order, two bytes each, as the 16-bit compare routines read
    // them.
    std::string s;
    for (uint16_t x : u) s += std::string(reinterpret_cast<const char *>(&x), 2);
    return s;
}

TEST(PatternSetList, CompareRoutines)
{
    std::vector<uint8_t> mem(sizeof(ByteCollationTable) + 8, 0);
    auto *t = reinterpret_cast<ByteCollationTable *>(mem.data());
    for (int i = 0; i < 256; ++i) t->bct_weights[i] = static_cast<int16_t>(3 * i);
    t->bct_magic = static_cast<int16_t>(BYTE_COLLATION_MAGIC);
    struct Case {
        PatSetCmp cmp;
        const void *ctx;
        std::string a, b;
        int32_t want;
    } cases[] = {
        {cmp_simple, nullptr, "b", "a", 1},
        {cmp_simple, nullptr, "a", "ab", -2},
        {cmp_simple, nullptr, "\xC4\x81", "\xC4\x80", 1},
        {cmp_simple, nullptr, "\xC5\x80", "\xC4\x80", 2},  // lead bytes: far apart
        {cmp_collating, t, "b", "a", 3},
        {cmp_collating, t, "bz", "b", 0},  // the first weight only
        {cmp_unicode, nullptr, units({'b'}), units({'a'}), 1},
        {cmp_unicode, nullptr, units({'a'}), units({'a', 'b'}), -2},
        {cmp_unicode, nullptr, units({0xD801, 0xDC00}), units({0xD800, 0xDC00}), 2},
        {cmp_unicodeCE, nullptr, units({0x1000, 2, 3}), units({0x1001, 2, 3}), -2},
        {cmp_unicodeCE, nullptr, units({2, 0x1000, 2, 3, 0x1000, 2, 3}), units({0x1000, 2, 3}), 6},
    };
    // Each routine receives the context, then both members with their byte lengths.
    for (const Case &c : cases)
        EXPECT_EQ(c.cmp(c.ctx, reinterpret_cast<const uint8_t *>(c.a.data()),
                        static_cast<int32_t>(c.a.size()),
                        reinterpret_cast<const uint8_t *>(c.b.data()),
                        static_cast<int32_t>(c.b.size())),
                  c.want)
            << c.a << " " << c.b;
}

TEST(PatternSetList, UnitMembersMergeAndRangesAbsorb)
{
    // The list starts in a fixed-size frame with capacity PAT_SET_FRAME_ENTRIES and no members, no
    // exclusion part and no last index. Every field pat_set_add reads is set here.
    PatSetFrameList frame;
    PatSetList *list = &frame.list;
    list->capacity = PAT_SET_FRAME_ENTRIES;
    list->count = list->excl_start = list->last_index = 0;
    // range_end 1 makes the member the high end of a range whose low end is the member added just
    // before it; 0 adds a single member.
    auto add = [&](uint16_t u, int32_t range_end) {
        return pat_set_add(&list, reinterpret_cast<const uint8_t *>(&u), 2, range_end, cmp_unicode,
                           nullptr);
    };
    auto dump = [&]() {
        std::string s;
        for (uint32_t i = 0; i < list->count; ++i) {
            // Entries of length -1 are range markers and print as '-'. Other entries print the low
            // byte of their unit.
            if (list->entries[i].len == -1) {
                s += '-';
                continue;
            }
            uint16_t u;
            std::memcpy(&u, list->entries[i].bytes, 2);
            s += static_cast<char>(u);
        }
        return s;
    };
    // c, a: apart; b joins them into one range; x, z apart; y merges.
    for (uint16_t u : {'c', 'a', 'b', 'x', 'z', 'y'}) ASSERT_EQ(add(u, 0), 0);
    EXPECT_EQ(dump(), "a-cx-z");
    // A range from e to w takes in nothing; from d it joins both sides.
    ASSERT_EQ(add('e', 0), 0);
    // 'e' followed by 'g' as a range end gives e-g. It does not touch a-c or x-z, because d and
    // the letters h to w are missing.
    ASSERT_EQ(add('g', 1), 0);
    EXPECT_EQ(dump(), "a-ce-gx-z");
    ASSERT_EQ(add('d', 0), 0);
    EXPECT_EQ(dump(), "a-gx-z");
    ASSERT_EQ(add('h', 0), 0);
    // h to w fills the gap between a-g and x-z, so the three collapse into one range.
    ASSERT_EQ(add('w', 1), 0);
    EXPECT_EQ(dump(), "a-z");
}

TEST(PatternSetList, RangeEndBelowItsLowEndFails)
{
    PatSetFrameList frame;
    PatSetList *list = &frame.list;
    list->capacity = PAT_SET_FRAME_ENTRIES;
    list->count = list->excl_start = list->last_index = 0;
    const uint16_t m = 'm', b = 'b';
    ASSERT_EQ(pat_set_add(&list, reinterpret_cast<const uint8_t *>(&m), 2, 0, cmp_unicode, nullptr),
              0);
    // 'b' below the pending low end 'm' makes the call return 1 and leaves the list with just 'm'.
    EXPECT_EQ(pat_set_add(&list, reinterpret_cast<const uint8_t *>(&b), 2, 1, cmp_unicode, nullptr),
              1);
    EXPECT_EQ(list->count, 1u);
}

TEST(PatternSetList, CountReader)
{
    // An input with no digits reads nothing and sets the value to 0, not leaving the -1 it started
    // with. The reader stops before a digit would push the value past 2147483647: 2147483639 * 10
    // + 9 overflows, so the eleventh digit is left unread.
    struct Case {
        const char *text;
        int32_t value;
        size_t read;
    } cases[] = {
        {"12a", 12, 2},
        {"", 0, 0},
        {"x", 0, 0},
        {"2147483639", 2147483639, 10},
        {"21474836399", 2147483639, 10},  // stops before overflowing
    };
    for (const Case &c : cases) {
        const auto *p = reinterpret_cast<const uint8_t *>(c.text);
        const uint8_t *q = p;
        int32_t v = -1;
        prs_num(&q, p + std::strlen(c.text), &v);
        EXPECT_EQ(v, c.value) << c.text;
        EXPECT_EQ(static_cast<size_t>(q - p), c.read) << c.text;
        // Widens each byte to one 16-bit unit, so the 16-bit reader sees the same digits and must
        // stop at the same count.
        std::u16string u(c.text, c.text + std::strlen(c.text));
        const uint16_t *r = reinterpret_cast<const uint16_t *>(u.data());
        int32_t w = -1;
        prs_num_uni(&r, r + u.size(), &w);
        EXPECT_EQ(w, c.value) << c.text;
        EXPECT_EQ(static_cast<size_t>(r - reinterpret_cast<const uint16_t *>(u.data())), c.read);
    }
}

}  // namespace
