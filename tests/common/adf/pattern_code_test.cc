// Compiled pattern programs: the number form, the instruction decoder, the
// choice of a family member and the check of stored programs.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "adupat.h"
#include "pattern_builder.h"
#include "string_fixture.h"

namespace {

using pattern_test::PatProg;
using Bytes = std::vector<uint8_t>;

// Each row pairs a value with its shortest encoding. The table shows that a byte up to 252 stands
// for itself, and that 0xFD, 0xFE and 0xFF start a two-, four- or eight-byte little-endian form.
TEST(PatternNumber, ShortestFormAndReadBack)
{
    struct Row {
        int64_t value;
        Bytes bytes;
    };
    // The rows sit on the edges of each form. 252 is the last one-byte value and 253 the first
    // that needs a marker. 32767 is the top of the two-byte form and -32769 falls just below it.
    // 70000 is 0x11170, written as 70 11 01 00. 0x100000005 needs all eight bytes.
    const Row rows[] = {
        {0, {0}},
        {252, {0xFC}},
        {253, {0xFD, 0xFD, 0x00}},
        {-1, {0xFD, 0xFF, 0xFF}},
        {32767, {0xFD, 0xFF, 0x7F}},
        {-32769, {0xFE, 0xFF, 0x7F, 0xFF, 0xFF}},
        {70000, {0xFE, 0x70, 0x11, 0x01, 0x00}},
        {0x100000005LL, {0xFF, 5, 0, 0, 0, 1, 0, 0, 0}},
    };
    for (const Row &r : rows) {
        // Nine bytes hold the largest form, a marker plus eight bytes.
        uint8_t out[9] = {};
        const int32_t n = adu_pat_num_write(r.value, out);
        EXPECT_EQ(Bytes(out, out + n), r.bytes) << r.value;
        const uint8_t *p = r.bytes.data();
        int32_t v = 0;
        // A result of 1 means a number was read. The output is an int32_t, so the eight-byte row
        // reads back truncated.
        ASSERT_EQ(adu_pat_num_read(&p, r.bytes.data() + r.bytes.size(), &v), 1) << r.value;
        // For example, 0x100000005 reads back as 5.
        EXPECT_EQ(v, static_cast<int32_t>(r.value)) << "the low 32 bits";
        // A successful read leaves the cursor just past the encoding.
        EXPECT_EQ(p, r.bytes.data() + r.bytes.size());
        // One byte short: nothing is read.
        p = r.bytes.data();
        // For the one-byte rows this range is empty. A read that fails returns 0.
        EXPECT_EQ(adu_pat_num_read(&p, r.bytes.data() + r.bytes.size() - 1, &v), 0);
        // A failed read leaves the cursor where it was.
        EXPECT_EQ(p, r.bytes.data());
    }
}

// Each call decodes one instruction, moves the cursor past it and fills only the outputs given as
// non-null.
TEST(PatternDecode, OutputsByOperandKind)
{
    // ANY_0_W reports M -1; ANY_1 leaves M alone.
    uint8_t any[] = {PAT_ANY_0_W, PAT_ANY_1, PAT_ANY_N_M, 3, 0xFD, 0x10, 0x00};
    uint8_t *p = any;
    // Both outputs start at 77 so that an output the decoder leaves alone stays visible.
    int32_t n = 77, m = 77;
    // A result of 0 means one instruction was decoded.
    ASSERT_EQ(adu_pat_decode(&p, &n, &m, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(m, -1);
    ASSERT_EQ(adu_pat_decode(&p, &n, &m, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(m, -1) << "left unchanged";
    EXPECT_EQ(n, 77);
    // N comes from the one-byte 3. M comes from FD 10 00, the two-byte form of 0x0010, which is
    // 16.
    ASSERT_EQ(adu_pat_decode(&p, &n, &m, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(n, 3);
    EXPECT_EQ(m, 16);
    // Three calls used up all seven bytes.
    EXPECT_EQ(p, any + sizeof any);

    // An opcode above 60: result 1, cursor unmoved.
    uint8_t bad[] = {200, 1, 2};
    p = bad;
    // With every output null the decoder still reports the bad opcode.
    EXPECT_EQ(adu_pat_decode(&p, nullptr, nullptr, nullptr, nullptr, nullptr), 1);
    EXPECT_EQ(p, bad);

    // NSET: total T, the data after I, the next opcode right after the set.
    uint8_t nset[] = {PAT_NSET_1, 4, 1, 'x', 'a', 'b', PAT_FINAL};
    p = nset;
    int32_t value = 0;
    uint8_t *data = nullptr;
    ASSERT_EQ(adu_pat_decode(&p, nullptr, nullptr, &value, &data, nullptr), 0);
    EXPECT_EQ(value, 4);
    EXPECT_EQ(data, nset + 3);
    // The cursor skipped exactly T bytes after the T number.
    EXPECT_EQ(*p, PAT_FINAL);

    // Offsets, literals and bitsets.
    uint8_t mixed[] = {PAT_JUMP, 2,          0,    0, PAT_LIT, 2,    'h',
                       'i',      PAT_BSET_1, 0x40, 2, 0xFF,    0x01, PAT_FINAL};
    p = mixed;
    uint8_t *target = nullptr;
    // The jump operand is the one-byte 2, and it counts from the end of the operand. So the target
    // is mixed+2 plus 2, which is mixed+4.
    ASSERT_EQ(adu_pat_decode(&p, nullptr, nullptr, nullptr, nullptr, &target), 0);
    EXPECT_EQ(target, mixed + 4);
    // Decoding goes on at the target, so the two filler zero bytes are never decoded.
    p = target;
    ASSERT_EQ(adu_pat_decode(&p, nullptr, nullptr, &value, &data, nullptr), 0);
    EXPECT_EQ(value, 2);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(data), 2), "hi");
    // This decodes BSET_1 with base 0x40, length 2 and bitmap FF 01, which leaves the cursor on
    // FINAL.
    ASSERT_EQ(adu_pat_decode(&p, nullptr, nullptr, &value, &data, nullptr), 0);
    EXPECT_EQ(*p, PAT_FINAL);

    // The bounded decoder refuses an operand that runs past the end.
    const uint8_t *q = mixed + 4;
    // The end at mixed+7 cuts the literal "hi" after 'h'. The bounded decoder returns 2 for this
    // and leaves the cursor unmoved.
    EXPECT_EQ(adu_pat_decode_within(&q, mixed + 7, nullptr, nullptr, nullptr, nullptr, nullptr), 2);
    EXPECT_EQ(q, mixed + 4);
}

// Each row gives a family, a count, M and W, and the opcode the family should resolve to.
TEST(PatternFamily, MemberChoice)
{
    constexpr int kAny = 31, kSet = 24, kLit = 12;
    struct Row {
        int family, count, m, w, op;
    };
    // The rows cover count 1, count above 1, count 0 with and without W, and a nonzero M. A count
    // that the literal family has no member for gives PAT_BUGCHK, and so do the out-of-range
    // families 34 and -1.
    const Row rows[] = {
        {kAny, 1, 0, 0, PAT_ANY_1},   {kAny, 3, 0, 0, PAT_ANY_N},   {kAny, 0, 0, 0, PAT_ANY_N_M},
        {kAny, 0, 0, 1, PAT_ANY_0_W}, {kAny, 1, 0, 1, PAT_ANY_1_W}, {kAny, 5, 0, 1, PAT_ANY_N_W},
        {kAny, 2, 4, 0, PAT_ANY_N_M}, {kSet, 1, 0, 0, PAT_SET_1},   {kSet, 7, 0, 1, PAT_SET_N_W},
        {kLit, 2, 0, 0, PAT_LIT},     {kLit, 1, 0, 0, PAT_BUGCHK},  {kLit, 0, 0, 1, PAT_BUGCHK},
        {34, 1, 0, 0, PAT_BUGCHK},    {-1, 1, 0, 0, PAT_BUGCHK},
    };
    for (const Row &r : rows)
        EXPECT_EQ(adu_pat_family_member(r.family, r.count, r.m, r.w), r.op)
            << r.family << " " << r.count << " " << r.m << " " << r.w;
}

TEST(PatternOpcodeTable, FamiliesAreConsecutiveRuns)
{
    // The loop stops before the last family. For every other family the index table must point at
    // an opcode of that family, and the opcode before it must belong to another family. Each
    // family's opcodes therefore form one run.
    for (int f = 0; f < AD_PAT_NFAMILIES - 1; ++f) {
        const int first = ad_pat_optypesidx[f];
        EXPECT_EQ(ad_pat_opcodes[first].family, f) << ad_pat_optypes[f];
        if (first > 0) {
            EXPECT_NE(ad_pat_opcodes[first - 1].family, f) << ad_pat_optypes[f];
        }
    }
    // The name stored for an opcode matches its constant.
    EXPECT_STREQ(ad_pat_opcodes[PAT_NBSET_N_M].name, "PAT_NBSET_N_M");
    // Entry 34 is the name "*BAD*", the same family number that gives PAT_BUGCHK above.
    EXPECT_STREQ(ad_pat_optypes[34], "*BAD*");
}

class PatternVerifyTest : public adu_test::StringTest {
protected:
    // "ok", or the error code the check reported.
    std::string verify(const Bytes &prog)
    {
        // The verifier sees a buffer whose length is the program's size.
        std::vector<uint8_t> copy(prog);  // exactly the program's bytes
        DataValue v{};
        v.db_data = copy.data();
        v.db_length = static_cast<int32_t>(copy.size());
        v.db_datatype = ADU_DT_PATTERN_ID;
        // The error code is cleared so that a code left by an earlier call is never reported.
        cb_.err_block.err_code = 0;
        // A result of 0 means the program was accepted.
        if (adu_pat_verify(&cb_, &v) == 0) return "ok";
        char code[16];
        // The code is printed in hex to match the strings that the tests compare against.
        std::snprintf(code, sizeof code, "0x%X", cb_.err_block.err_code);
        return code;
    }
};

// A group a|b|c repeated 1 to 3 times, then FINAL.
PatProg grouped(int for_m = 2)
{
    PatProg p;
    // The FOR carries N 1, M for_m and a forward offset to its NEXT. "body" names the first byte
    // after the FOR.
    p.op(PAT_FOR_N_M).num(1).num(for_m).to("next").at("body");
    // CASE 2 is followed by two LABELs. Each LABEL's offset skips to the next branch, and each
    // branch but the last ends with a JUMP to "end".
    p.op(PAT_CASE).num(2).op(PAT_LABEL).to("l2").data(PAT_LIT, "a").op(PAT_JUMP).to("end");
    p.at("l2").op(PAT_LABEL).to("l3").data(PAT_LIT, "b").op(PAT_JUMP).to("end");
    // The last branch has no LABEL and no JUMP and just runs on to "end".
    p.at("l3").data(PAT_LIT, "c").at("end");
    // NEXT's offset points back to the loop body. This is the one backward offset a sound program
    // here has.
    p.at("next").op(PAT_NEXT).to("body").op(PAT_FINAL);
    return p;
}

TEST_F(PatternVerifyTest, SoundProgramsPass)
{
    // A bare header with zero alternatives passes.
    EXPECT_EQ(verify(PatProg().bytes()), "ok") << "no alternative";
    EXPECT_EQ(verify(PatProg().data(PAT_LIT, "ab").op(PAT_MATCH).data(PAT_COMMENT, "ab%").bytes()),
              "ok");
    EXPECT_EQ(verify(grouped().bytes()), "ok");
    // Two alternatives, each ending in FINAL: NSET with T 4 and I 1, BSET at base 0x40 with two
    // map bytes, then ANY_0_W.
    EXPECT_EQ(verify(PatProg()
                         .op(PAT_NSET_0_W)
                         .num(4)
                         .num(1)
                         .raw("xab")
                         .op(PAT_BSET_1)
                         .num(0x40)
                         .num(2)
                         .raw("\xFF\x01")
                         .op(PAT_FINAL)
                         .alt()
                         .op(PAT_ANY_0_W)
                         .op(PAT_FINAL)
                         .bytes()),
              "ok");
    // Collation elements: one triple, a counted member of two, a range.
    const std::string tri("\x00\x10\x01\x00\x01\x00", 6);
    const std::string two = std::string("\x02\x00", 2) + tri + tri;
    const std::string range = std::string("\xFF\xFF", 2) + tri + tri;
    // Under the collation hint, set and literal data are made of six-byte triples. A member may be
    // a count word followed by that many triples, or FF FF followed by a low and a high triple.
    EXPECT_EQ(verify(PatProg(0, AD_PAT_HINT_UNICODE_CE)
                         .data(PAT_SET_1, tri + two + range)
                         .data(PAT_LIT, tri)
                         .op(PAT_FINAL)
                         .bytes()),
              "ok");
    // Code units: a bitmap may reach 65536.
    EXPECT_EQ(verify(PatProg(0, AD_PAT_HINT_UCS_BASIC)
                         .op(PAT_BSET_1)
                         .num(0xFF00)
                         .num(32)
                         .raw(std::string(32, '\x01'))
                         .op(PAT_FINAL)
                         .bytes()),
              "ok");
}

TEST_F(PatternVerifyTest, EachRuleRefusesABrokenProgram)
{
    // The lambda overwrites 16-bit header word i in a copy of the program, in host byte order as
    // the builder writes it.
    auto words = [](Bytes b, int i, uint16_t w) {
        std::memcpy(&b[2 * static_cast<size_t>(i)], &w, 2);
        return b;
    };
    // The code LIT 2 'a' 'b' FINAL is five bytes, padded to three words. That makes the
    // alternative length word 1+3=4 and word 0 equal to 4+1+3=8, so the program is 16 bytes.
    const Bytes lit = PatProg().data(PAT_LIT, "ab").op(PAT_FINAL).bytes();
    Bytes padded = lit;
    // This adds one zero word after the alternatives, so word 0 set to 9 covers more than the
    // alternatives do.
    padded.insert(padded.end(), {0, 0});
    const std::string tri("\x00\x10\x01\x00\x01\x00", 6);
    // Nested FOR_N_M loops, depth levels deep.
    auto nested = [](int levels) {
        PatProg p;
        // Each level opens a FOR whose offset reaches its own NEXT.
        for (int i = 0; i < levels; ++i)
            p.op(PAT_FOR_N_M).num(0).num(1).to("n" + std::to_string(i)).at("b" + std::to_string(i));
        p.op(PAT_ANY_1);
        // The NEXTs close in reverse order, so every loop lies inside the one before it.
        for (int i = levels - 1; i >= 0; --i)
            p.at("n" + std::to_string(i)).op(PAT_NEXT).to("b" + std::to_string(i));
        return p.op(PAT_FINAL).bytes();
    };
    // Twelve levels pass. The "loops 13 deep" row below must be refused.
    EXPECT_EQ(verify(nested(12)), "ok");

    struct Row {
        const char *rule;
        Bytes prog;
    };
    // Against lit's 8 words: word 0 of 3 is below the header, 40 runs past the 16-byte value, and
    // an alternative length of 9 runs past word 0. Each row breaks one rule.
    const Row rows[] = {
        {"value shorter than the header", Bytes(6, 0)},
        {"word 0 below 4", words(lit, 0, 3)},
        {"word 0 past the value", words(lit, 0, 40)},
        {"alternative count too high", words(lit, 1, 2)},
        {"alternatives short of word 0",
         words(padded, 0, static_cast<uint16_t>(padded.size() / 2))},
        {"alternative length 0", words(lit, 4, 0)},
        {"alternative length past word 0", words(lit, 4, 9)},
        {"operand past the alternative",
         PatProg().op(PAT_LIT).num(9).raw("ab").op(PAT_FINAL).bytes()},
        {"opcode 60", PatProg().op(60).op(PAT_FINAL).bytes()},
        {"opcode 77", PatProg().op(77).op(PAT_FINAL).bytes()},
        {"negative N", PatProg().op(PAT_ANY_N).num(-1).op(PAT_FINAL).bytes()},
        {"negative M", PatProg().op(PAT_ANY_N_M).num(1).num(-2).op(PAT_FINAL).bytes()},
        {"NSET include part past T",
         PatProg().op(PAT_NSET_1).num(3).num(5).raw("ab").op(PAT_FINAL).bytes()},
        {"bitmap base not a multiple of 8",
         PatProg().op(PAT_BSET_1).num(3).num(1).raw("\x01").op(PAT_FINAL).bytes()},
        {"bitmap past 256",
         PatProg().op(PAT_NBSET_1).num(248).num(2).raw("\x01\x01").op(PAT_FINAL).bytes()},
        {"bitmap past 65536 in code units", PatProg(0, AD_PAT_HINT_UCS_BASIC)
                                                .op(PAT_BSET_1)
                                                .num(65528)
                                                .num(2)
                                                .raw("\x01\x01")
                                                .op(PAT_FINAL)
                                                .bytes()},
        {"odd literal in code units",
         PatProg(0, AD_PAT_HINT_UCS_BASIC).data(PAT_LIT, "abc").op(PAT_FINAL).bytes()},
        {"partial triple",
         PatProg(0, AD_PAT_HINT_UNICODE_CE).data(PAT_LIT, tri.substr(0, 4)).op(PAT_FINAL).bytes()},
        {"member count 512", PatProg(0, AD_PAT_HINT_UNICODE_CE)
                                 .data(PAT_SET_1, std::string("\x00\x02", 2) + tri)
                                 .op(PAT_FINAL)
                                 .bytes()},
        {"range without its high end", PatProg(0, AD_PAT_HINT_UNICODE_CE)
                                           .data(PAT_SET_1, std::string("\xFF\xFF", 2) + tri)
                                           .op(PAT_FINAL)
                                           .bytes()},
        {"backward jump", PatProg().at("x").op(PAT_ANY_1).op(PAT_JUMP).to("x").bytes()},
        {"jump into an operand",
         PatProg().op(PAT_JUMP).to("x").op(PAT_LIT).at("x").num(1).raw("a").op(PAT_FINAL).bytes()},
        {"jump to the end of the code",
         PatProg().op(PAT_JUMP).to("x").op(PAT_ANY_1).op(PAT_FINAL).at("x").bytes()},
        {"jump out of a loop", PatProg()
                                   .op(PAT_FOR_N_M)
                                   .num(0)
                                   .num(1)
                                   .to("n")
                                   .at("b")
                                   .op(PAT_JUMP)
                                   .to("out")
                                   .at("n")
                                   .op(PAT_NEXT)
                                   .to("b")
                                   .at("out")
                                   .op(PAT_FINAL)
                                   .bytes()},
        {"FOR target not a NEXT", PatProg()
                                      .op(PAT_FOR_N_M)
                                      .num(0)
                                      .num(1)
                                      .to("n")
                                      .at("b")
                                      .op(PAT_ANY_1)
                                      .at("n")
                                      .op(PAT_FINAL)
                                      .bytes()},
        {"NEXT back to the wrong place", PatProg()
                                             .op(PAT_FOR_N_M)
                                             .num(0)
                                             .num(1)
                                             .to("n")
                                             .op(PAT_ANY_1)
                                             .at("b")
                                             .op(PAT_ANY_1)
                                             .at("n")
                                             .op(PAT_NEXT_W)
                                             .to("b")
                                             .op(PAT_FINAL)
                                             .bytes()},
        {"NEXT without its FOR", PatProg().at("b").op(PAT_ANY_1).op(PAT_NEXT).to("b").bytes()},
        {"loops crossing", PatProg()
                               .op(PAT_FOR_N_M)
                               .num(0)
                               .num(1)
                               .to("n1")
                               .at("b1")
                               .op(PAT_FOR_N_M)
                               .num(0)
                               .num(1)
                               .to("n2")
                               .at("b2")
                               .at("n1")
                               .op(PAT_NEXT)
                               .to("b1")
                               .at("n2")
                               .op(PAT_NEXT)
                               .to("b2")
                               .op(PAT_FINAL)
                               .bytes()},
        {"loops 13 deep", nested(13)},
        {"CASE without its LABELs",
         PatProg().op(PAT_CASE).num(1).op(PAT_ANY_1).op(PAT_FINAL).bytes()},
        {"CASE 2 with one LABEL", PatProg()
                                      .op(PAT_CASE)
                                      .num(2)
                                      .op(PAT_LABEL)
                                      .to("x")
                                      .op(PAT_ANY_1)
                                      .at("x")
                                      .op(PAT_ANY_1)
                                      .op(PAT_FINAL)
                                      .bytes()},
    };
    // All rules report the same code, 0x29998, so each row only shows that a refusal happened.
    for (const Row &r : rows) EXPECT_EQ(verify(r.prog), "0x29998") << r.rule;
    // A sound program still passes after the many refusals made with the same fixture.
    EXPECT_EQ(verify(grouped(2).bytes()), "ok");
}

// Every byte of a few sound programs changed, and every prefix: the check
// reads nothing outside the value (a heap block of exactly its size), and
// whatever passes can be summarised and queried within it.
TEST_F(PatternVerifyTest, DamagedProgramsStayInsideTheirBytes)
{
    const std::string tri("\x00\x10\x01\x00\x01\x00", 6);
    // The three programs cover loops with CASE, sets and literals across two alternatives, and
    // collation triples with a range.
    const std::vector<Bytes> programs = {
        grouped().bytes(),
        PatProg(0, AD_PAT_HINT_LITERAL)
            .op(PAT_NSET_N_M)
            .num(2)
            .num(3)
            .num(4)
            .num(1)
            .raw("xab")
            .op(PAT_BSET_1)
            .num(0x40)
            .num(2)
            .raw("\xFF\x01")
            .data(PAT_LIT, "q")
            .op(PAT_FINAL)
            .alt()
            .op(PAT_ANY_0_W)
            .data(PAT_COMMENT, "p%")
            .bytes(),
        PatProg(0, AD_PAT_HINT_UNICODE_CE)
            .data(PAT_SET_1, std::string("\xFF\xFF", 2) + tri + tri)
            .data(PAT_LIT, tri)
            .op(PAT_MATCH)
            .bytes(),
    };
    // The byte values include the number markers 0xFD to 0xFF, opcode 60 and a few small and
    // mid-range values.
    const uint8_t values[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 22, 41, 60, 0x7F, 200, 0xFD, 0xFE, 0xFF};
    auto probe = [](const Bytes &prog) {
        auto *heap = new uint8_t[prog.size()];
        // An empty prefix copies nothing.
        if (!prog.empty()) std::memcpy(heap, prog.data(), prog.size());
        DataValue v{};
        v.db_data = heap;
        v.db_length = static_cast<int32_t>(prog.size());
        v.db_datatype = ADU_DT_PATTERN_ID;
        // Only this check's result is returned to the caller.
        const int32_t ok = adu_pat_code_ok(heap, v.db_length);
        DataValue text{};
        std::vector<uint8_t> key_bytes(12, 0);
        DataValue key{key_bytes.data(), 12, 21, 0, 0, 0};
        // The summary and source calls run on every probe, whatever adu_pat_code_ok reported.
        adu_patcomp_summary(&v, &key);
        adu_patcomp_src(&v, &text);
        // The source call may leave text unset. When it does set text, the text must lie inside
        // the heap block.
        if (text.db_data) {
            const auto *t = static_cast<const uint8_t *>(text.db_data);
            EXPECT_TRUE(t >= heap && t + text.db_length <= heap + prog.size());
        }
        // The block is freed only after the bounds check on the returned text.
        delete[] heap;
        return ok;
    };
    for (const Bytes &prog : programs) {
        // The unchanged program must pass the check.
        ASSERT_TRUE(probe(prog));
        // Every proper prefix is probed, from the empty one up to one byte short, and the results
        // are ignored.
        for (size_t cut = 0; cut < prog.size(); ++cut)
            probe(Bytes(prog.begin(), prog.begin() + cut));
        for (size_t i = 0; i < prog.size(); ++i)
            for (uint8_t b : values) {
                Bytes damaged = prog;
                damaged[i] = b;
                // Only staying inside the bytes is tested here. Whether the damaged program passes
                // is not checked.
                probe(damaged);
            }
    }
}

}  // namespace
