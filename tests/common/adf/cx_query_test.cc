// Questions a host asks of a compiled expression and the small
// adjustments it makes: properties by request code, the buffer size after
// a move, constants by number, base renumbering, the room of the
// variable-length temporaries and the row-count accumulator.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "ade.h"
#include "adf.h"
#include "me.h"
#include "resolve_fixture.h"

namespace {

// Builds an operand description from length, type, base index and offset. Every field not set here
// stays zero from the value-initialisation, so a call with three arguments gets offset 0 and
// precision 0.
ExprOperand opnd(int32_t len, int16_t dt, int16_t base, int64_t offset = 0, int16_t prec = 0)
{
    ExprOperand o{};
    o.opr_len = len;
    o.opr_dt = dt;
    o.opr_base = base;
    o.opr_offset = offset;
    o.opr_prec = prec;
    return o;
}

// Each test starts with a fresh, zero-filled 4096-byte buffer on which compilation has already
// begun, so instructions can be appended at once. Tests that need another expression call
// ade_bgn_comp again on the same buffer.
class CompiledQuery : public resolve_test::RegistryTest {
protected:
    void SetUp() override
    {
        RegistryTest::SetUp();
        sql_.max_string_length = 32000;
        mem_.assign(4096, 0);
        ASSERT_EQ(ade_bgn_comp(&sql_, cx(), 4096), STATUS_OK);
    }
    unsigned char *cx() { return mem_.data(); }
    // The operands are taken by value, so a braced list from the caller lives through the whole
    // call. The count comes from the vector size, and the last two arguments are passed as null.
    int32_t gen(int32_t opcode, int32_t seg, std::vector<ExprOperand> ops)
    {
        return ade_instr_gen(&sql_, cx(), opcode, seg, static_cast<int32_t>(ops.size()), ops.data(),
                             nullptr, nullptr);
    }
    // Reads one of up to three 32-bit answers to a request code, with k picking the slot. The
    // slots start at -7, so a slot the call leaves unwritten shows as -7 rather than stack
    // contents. A failing status is reported non-fatally and tagged with the code.
    int32_t info32(int32_t code, int32_t k = 0)
    {
        int32_t out[3] = {-7, -7, -7};
        EXPECT_EQ(ade_cxinfo(&sql_, cx(), code, out), STATUS_OK) << code;
        return out[k];
    }
    // Ends compilation and returns the used length it reports, which later answers are compared
    // against.
    int32_t end()
    {
        int32_t used = 0;
        EXPECT_EQ(ade_end_comp(&sql_, cx(), &used), STATUS_OK);
        return used;
    }
    std::vector<unsigned char> mem_;
};

TEST_F(CompiledQuery, CxInfo)
{
    // Empty, while building.
    EXPECT_EQ(info32(9), 144);
    // Codes 13 and 8 answer in 16-bit slots, so they are read into a pair of int16_t, also preset
    // to -7.
    int16_t v[2] = {-7, -7};
    ASSERT_EQ(ade_cxinfo(&sql_, cx(), 13, v), STATUS_OK);
    EXPECT_EQ(v[0], 1);
    EXPECT_EQ(v[1], 0);
    ASSERT_EQ(ade_cxinfo(&sql_, cx(), 8, v), STATUS_OK);
    EXPECT_EQ(v[0], ADE_VERSION_BUILDING);
    // Request codes 0, 16 and -1 are each refused. The error code is cleared before every call, so
    // the expected value must come from that call.
    for (int32_t bad : {0, 16, -1}) {
        int32_t out = 0;
        sql_.err_block.err_code = 0;
        EXPECT_NE(ade_cxinfo(&sql_, cx(), bad, &out), STATUS_OK) << bad;
        EXPECT_EQ(sql_.err_block.err_code, 0x2550F) << bad;
    }

    // Two copies in segment 2 (3 operands' worth: 8 + 2 x 24 each), one in 3.
    ASSERT_EQ(gen(ADE_COPY, 2, {opnd(4, 30, 8, 0), opnd(4, 30, 9, 0)}), STATUS_OK);
    // Same bases at offset 16, so the two copies in segment 2 differ only in their offsets.
    ASSERT_EQ(gen(ADE_COPY, 2, {opnd(4, 30, 8, 16), opnd(4, 30, 9, 16)}), STATUS_OK);
    ASSERT_EQ(gen(ADE_COPY, 3, {opnd(4, 30, 10, 0), opnd(4, 30, 9, 8)}), STATUS_OK);
    // Taken after ending, so the table below can expect code 2 to report exactly this used length.
    const int32_t used = end();
    struct Case {
        int32_t code, k, want;
    } cases[] = {
        {1, 0, 4096},      {2, 0, used}, {3, 0, 0},   {3, 1, 2},   {3, 2, 1},
        {6, 0, 10},        {7, 0, 8},    {9, 0, 144}, {10, 0, -1}, {10, 1, 144},
        {14, 1, 144 + 56}, {12, 0, 0},   {12, 1, 56}, {12, 2, 28}, {4, 0, 0},
    };
    for (auto &c : cases) EXPECT_EQ(info32(c.code, c.k), c.want) << c.code << "/" << c.k;
    void *p[3] = {};
    // Code 15 answers with pointers. They start null, so p[0] staying null can be seen.
    ASSERT_EQ(ade_cxinfo(&sql_, cx(), 15, p), STATUS_OK);
    EXPECT_EQ(p[0], nullptr);
    // The second pointer is the place that code 14 slot 1 reports as an offset: 144, the value
    // code 9 gave while empty, plus 56, the length code 12 gives for segment 2.
    EXPECT_EQ(p[1], cx() + 144 + 56);

    // A segment count larger than what lies in the used length: the walk of
    // code 12 stops at the used length.
    int32_t big = 1000;
    // Overwrites the 4 bytes at offset 16 + 48 + 16 = 80 with 1000.
    std::memcpy(cx() + 16 + 24 * 2 + 16, &big, 4);
    // Slot 1 now reports 56 + 28 = 84 instead of 56.
    EXPECT_EQ(info32(12, 1), 56 + 28);
}

TEST_F(CompiledQuery, InformSpaceAndConstants)
{
    DataValue none{};
    ExprOperand o{};
    sql_.err_block.err_code = 0;
    // With no constant generated yet, number 1 is not found. The status is STATUS_ERROR but no
    // error code is set, so a caller can tell "no such constant" from a reported failure.
    EXPECT_EQ(ade_const_find(&sql_, cx(), 1, &o, &none), STATUS_ERROR);
    EXPECT_EQ(sql_.err_block.err_code, 0);

    int32_t a = 11, b = 22;
    DataValue va{&a, 4, 30, 0, 0, 0};
    DataValue vb{&b, 4, 30, 0, 0, 0};
    // The first constant is generated without asking for its operand; the second asks for one.
    ASSERT_EQ(ade_const_gen(&sql_, cx(), &va, nullptr), STATUS_OK);
    ExprOperand ob{};
    ASSERT_EQ(ade_const_gen(&sql_, cx(), &vb, &ob), STATUS_OK);
    struct Case {
        int32_t number;
        int32_t want_status;
        int32_t value;
    } cases[] = {
        {2, STATUS_OK, 22}, {1, STATUS_OK, 11}, {0, STATUS_ERROR, 0}, {3, STATUS_ERROR, 0}};
    // Constants are numbered from 1 in the order generated, so 1 is 11 and 2 is 22. Numbers 0 and
    // 3 are absent and, as in the empty case, fail without an error code.
    for (auto &c : cases) {
        sql_.err_block.err_code = 0;
        DataValue dv{};
        ExprOperand op{};
        EXPECT_EQ(ade_const_find(&sql_, cx(), c.number, &op, &dv), c.want_status) << c.number;
        EXPECT_EQ(sql_.err_block.err_code, 0) << c.number;
        if (c.want_status != STATUS_OK) continue;
        int32_t got;
        std::memcpy(&got, dv.db_data, 4);
        EXPECT_EQ(got, c.value);
        // A found constant lies inside the expression buffer: its base is 0, and its offset from
        // cx() equals the data pointer returned.
        EXPECT_EQ(op.opr_base, 0);
        EXPECT_EQ(cx() + op.opr_offset, dv.db_data);
        EXPECT_EQ(op.opr_len, 4);
    }
    // Both out pointers may be null when only the presence of the constant matters.
    EXPECT_EQ(ade_const_find(&sql_, cx(), 2, nullptr, nullptr), STATUS_OK);

    // Any size while building; afterwards the used length only.
    EXPECT_EQ(ade_inform_space(&sql_, cx(), 3000), STATUS_OK);
    EXPECT_EQ(info32(1), 3000);
    const int32_t used = end();
    sql_.err_block.err_code = 0;
    // After ending, used + 8 is refused with 0x2550C, while the used length itself is accepted and
    // then reported by code 1.
    EXPECT_NE(ade_inform_space(&sql_, cx(), used + 8), STATUS_OK);
    EXPECT_EQ(sql_.err_block.err_code, 0x2550C);
    EXPECT_EQ(ade_inform_space(&sql_, cx(), used), STATUS_OK);
    EXPECT_EQ(info32(1), used);
    sql_.err_block.err_code = 0;
    // After that, looking up a constant fails with the same error code.
    EXPECT_NE(ade_const_find(&sql_, cx(), 1, nullptr, nullptr), STATUS_OK);
    EXPECT_EQ(sql_.err_block.err_code, 0x2550C);
}

TEST_F(CompiledQuery, MapBase)
{
    ASSERT_EQ(gen(ADE_COPY, 2, {opnd(4, 30, 8, 0), opnd(4, 30, 9, 0)}), STATUS_OK);
    ASSERT_EQ(gen(ADE_COPY, 3, {opnd(4, 30, 9, 8), opnd(4, 30, 8, 8)}), STATUS_OK);
    end();
    // Renames every operand that names base 9 to base 12, in both segments; base 8 is left as it
    // was.
    ade_map_base(cx(), 9, 12);
    // Reads the 16-bit base of operand i of the instruction at byte offset in. Each instruction
    // has an 8-byte header, then 24 bytes per operand with the base at byte 6 of each. Operand 1
    // of an instruction at 144 is read at 144 + 8 + 24 + 6 = 182.
    auto base_at = [this](int64_t in, int i) {
        int16_t b;
        std::memcpy(&b, cx() + in + 8 + 24 * i + 6, 2);
        return b;
    };
    // Code 10 slots 1 and 2 give the offsets of the instructions in segments 2 and 3; each segment
    // holds one instruction here.
    const int32_t s2 = info32(10, 1);
    const int32_t s3 = info32(10, 2);
    EXPECT_EQ(base_at(s2, 0), 8);
    EXPECT_EQ(base_at(s2, 1), 12);
    EXPECT_EQ(base_at(s3, 0), 12);
    EXPECT_EQ(base_at(s3, 1), 8);
    // This holds even though 12 is now the highest base any operand names.
    EXPECT_EQ(info32(6), 9);  // the highest base index stays
}

// Segment 4: one -1008 instruction; its result length by rule, plus 2 for
// a type without its own count, each entry rounded up to 8.
TEST_F(CompiledQuery, VltSpace)
{
    constexpr int16_t kFixed = 7;  // ADI_FIXED: the rule's length argument
    struct Case {
        int16_t result_type;
        int32_t len;
        int32_t want;
    } cases[] = {{21, 102, 104}, {20, 10, 16}, {37, 6, 8}, {30, 8, 16}};
    // Worked cases: type 21 needs no count, so 102 rounds up to 104. Type 20 gets 10 + 2 = 12,
    // rounded to 16. Type 37 gets 6 + 2 = 8. Type 30 gets 8 + 2 = 10, rounded to 16.
    for (auto &c : cases) {
        // Compilation restarts on the same buffer for each case, so only this case's instruction
        // is present.
        ASSERT_EQ(ade_bgn_comp(&sql_, cx(), 4096), STATUS_OK);
        ASSERT_EQ(gen(ADE_VLT_PLACE, 4, {opnd(c.len, kFixed, 10), opnd(-1, c.result_type, 0)}),
                  STATUS_OK);
        end();
        // Only index 0 is bound, to the expression itself. n starts at -1 so the write can be
        // seen.
        void *bases[16] = {cx()};
        int32_t n = -1;
        EXPECT_EQ(ade_vlt_space(&sql_, cx(), bases, &n), STATUS_OK) << c.result_type;
        EXPECT_EQ(n, c.want) << c.result_type;
    }
    // No temporaries: nothing needed.
    ASSERT_EQ(ade_bgn_comp(&sql_, cx(), 4096), STATUS_OK);
    end();
    void *bases[16] = {cx()};
    int32_t n = -1;
    EXPECT_EQ(ade_vlt_space(&sql_, cx(), bases, &n), STATUS_OK);
    EXPECT_EQ(n, 0);
}

// A later copy raises a temporary's length; a failing length computation
// fails the call instead of giving a partial count.
TEST_F(CompiledQuery, VltSpaceCopiesAndFailures)
{
    constexpr int16_t kFixed = 7;
    // Two type-21 temporaries, whose own lengths 10 and 4 round to 16 and 8.
    ASSERT_EQ(gen(ADE_VLT_PLACE, 4, {opnd(10, kFixed, 10), opnd(-1, 21, 0)}), STATUS_OK);
    ASSERT_EQ(gen(ADE_VLT_PLACE, 4, {opnd(4, kFixed, 11), opnd(-1, 21, 0)}), STATUS_OK);
    // A 40-byte copy into base 10 raises that temporary to 40, already a multiple of 8, so the
    // total is 40 + 8 rather than 16 + 8.
    ASSERT_EQ(gen(ADE_COPY, 4, {opnd(40, 21, 10, 0), opnd(40, 21, 9, 0)}), STATUS_OK);
    end();
    // Bases 9, 10 and 11 all point at the same 64 zero bytes, beside the expression at index 0.
    std::vector<unsigned char> row(64, 0);
    void *bases[16] = {cx()};
    bases[9] = row.data();
    bases[10] = row.data();
    bases[11] = row.data();
    int32_t n = -1;
    ASSERT_EQ(ade_vlt_space(&sql_, cx(), bases, &n), STATUS_OK);
    EXPECT_EQ(n, 40 + 8);

    // A length rule the computation refuses (code 999 without a routine).
    ASSERT_EQ(ade_bgn_comp(&sql_, cx(), 4096), STATUS_OK);
    ASSERT_EQ(gen(ADE_VLT_PLACE, 4, {opnd(4, kFixed, 10), opnd(-1, 21, 0)}), STATUS_OK);
    // The second temporary's rule operand has type 9999 and length 0, a case the length
    // computation refuses.
    ASSERT_EQ(gen(ADE_VLT_PLACE, 4, {opnd(0, 9999, 11), opnd(-1, 21, 0)}), STATUS_OK);
    end();
    sql_.err_block.err_code = 0;
    n = -1;
    EXPECT_NE(ade_vlt_space(&sql_, cx(), bases, &n), STATUS_OK);
    EXPECT_NE(sql_.err_block.err_code, 0);
    // n is 0, not the 8 the first temporary alone would give.
    EXPECT_EQ(n, 0);
}

TEST_F(CompiledQuery, CountStarLocation)
{
    // Each case gives the accumulator opcode (0 for none), whether a copy follows, and the flags
    // and result expected back.
    struct Case {
        const char *what;
        bool nullable_count, extra;
        int16_t id;
        char single, is64;
        bool found;
    } cases[] = {
        {"count(*) alone", false, false, 396, 1, 0, true},
        {"count_big(*) alone", false, false, 2185, 1, 1, true},
        {"count(*) and a copy", false, true, 396, 0, 0, true},
        {"nullable count of a column", true, false, 90, 0, 0, true},
        {"no count", false, true, 0, 0, 0, false},
    };
    for (auto &c : cases) {
        ASSERT_EQ(ade_bgn_comp(&sql_, cx(), 4096), STATUS_OK);
        // Opcode 2185 keeps an 8-byte accumulator; the others keep 4 bytes.
        const int32_t acc_len = c.id == 2185 ? 8 : 4;
        if (c.id == 90) {
            // Opcode 90 gets a second, nullable operand: type -30 with length 5, which is four
            // data bytes plus the null byte.
            ASSERT_EQ(gen(90, 2, {opnd(4, 30, 8, 16), opnd(5, -30, 9, 0)}), STATUS_OK);
        } else if (c.id != 0) {
            ASSERT_EQ(gen(c.id, 2, {opnd(acc_len, 30, 8, 16)}), STATUS_OK);
        }
        if (c.extra) {
            ASSERT_EQ(gen(ADE_COPY, 2, {opnd(4, 30, 8, 0), opnd(4, 30, 9, 0)}), STATUS_OK);
        }
        end();
        // Bases 8 and 9 share one row, so an accumulator found at base 8 offset 16 is expected at
        // row + 16.
        std::vector<unsigned char> row(64, 0);
        void *bases[16] = {cx()};
        bases[8] = row.data();
        bases[9] = row.data();
        // Only xb_bases is set, and index 0 of it is the expression buffer.
        ExprExecBlock xb{};
        xb.xb_bases = bases;
        // Both flags start at 9 so the writes can be seen, including 0 when no count is found.
        char single = 9, is64 = 9;
        void *p = ade_countstar_loc(&xb, &single, &is64);
        EXPECT_EQ(p, c.found ? static_cast<void *>(row.data() + 16) : nullptr) << c.what;
        // single is 1 only for a count that stands alone; a following copy or the two-operand form
        // gives 0.
        EXPECT_EQ(single, c.single) << c.what;
        EXPECT_EQ(is64, c.is64) << c.what;
    }
}

}  // namespace
