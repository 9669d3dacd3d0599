// The compiled-expression builder: the byte format it writes, constants,
// instructions with their NULL pre-instructions, copy merging, labels and
// the end of compilation.  Whole expressions are compared as listings.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "ade.h"
#include "adf.h"
#include "adgaugment.h"
#include "adires.h"
#include "cx_listing.h"
#include "resolve_fixture.h"

namespace {

using cx_test::listing;
using resolve_test::descriptor;
using resolve_test::SessionRegistry;

// Tests the compiled-expression builder by driving ade_bgn_comp, ade_const_gen and ade_const_gen2,
// ade_instr_gen, ade_lab_resolve, ade_end_comp and ade_verify_labs on a raw buffer, then checking
// header words, record offsets and listing() text. begin() starts each expression at cx_, which
// sits one byte into mem_ so no offset is aligned in memory; at<T> reads the buffer and used()
// reads its used-size word. gen() adds instructions and keeps the operands as the builder left
// them, so a label's rewritten chain head can be passed to ade_lab_resolve. session_instance()
// registers throwaway operations and instances in a SessionRegistry, and their ids serve as
// opcodes. A failure is checked by its status, err_code, the operand index in bad_, and buffer
// bytes left unchanged.
ExprOperand opnd(int32_t len, int16_t dt, int16_t base, int64_t offset, int16_t prec = 0)
{
    ExprOperand o{};
    o.opr_len = len;
    o.opr_dt = dt;
    o.opr_base = base;
    o.opr_offset = offset;
    o.opr_prec = prec;
    return o;
}

// A fresh label with offset 0; ade_instr_gen replaces the offset with the position of the branch's
// operand.
ExprOperand label() { return opnd(0, 0, ADE_LABEL_BASE, 0); }

// memcpy is used because cx_ sits one byte off an aligned start, so a direct cast could be a
// misaligned access.
template <typename T> T at(const unsigned char *b, int64_t off)
{
    T v;
    std::memcpy(&v, b + off, sizeof v);
    return v;
}

class CxBuilderTest : public resolve_test::RegistryTest {
protected:
    void SetUp() override
    {
        RegistryTest::SetUp();
        // Limits are set on both blocks because some tests compile under quel_ instead of sql_.
        sql_.max_string_length = quel_.max_string_length = 32000;
        sql_.max_decimal_precision = quel_.max_decimal_precision = 39;
        // One byte past an aligned start: the format needs no alignment.
        mem_.assign(4096 + 1, 0);
        cx_ = mem_.data() + 1;
    }
    // The default size is the whole 4096 bytes after cx_; smaller sizes exercise the room checks.
    void begin(int32_t size = 4096) { ASSERT_EQ(ade_bgn_comp(&sql_, cx_, size), STATUS_OK); }
    int32_t gen(int32_t opcode, int32_t seg, std::vector<ExprOperand> ops,
                AdfControlBlock *cb = nullptr)
    {
        if (cb == nullptr) cb = &sql_;
        // bad_ is reset so a later check sees only what this call reported.
        bad_ = -1;
        // An empty operand list goes as nullptr, since instructions without operands take no
        // array.
        int32_t st = ade_instr_gen(cb, cx_, opcode, seg, static_cast<int32_t>(ops.size()),
                                   ops.empty() ? nullptr : ops.data(), &qconst_, &bad_);
        // Saved after the call: ade_instr_gen rewrites label operands (the offset becomes 152 in
        // TwoBranchesOnOneLabel), and CopiesDoNotMergeAcrossABranchTarget reads that value from
        // here.
        last_ops_ = ops;
        return st;
    }
    // The used-byte count lives at offset 8; an empty expression reports 144, the header size.
    int32_t used() const { return at<int32_t>(cx_, 8); }
    int16_t session_instance(uint8_t kind, int16_t npreinst, std::vector<int16_t> args,
                             int16_t result, uint32_t flags = 0)
    {
        // The registry is created on first use, so tests that register nothing never build one.
        if (reg_ == nullptr) reg_ = std::make_unique<SessionRegistry>(sql_);
        // Ids count down from -6, and -opid - 6 turns them into indexes 0, 1, 2 and so on into the
        // eight names_.
        const int16_t opid = next_op_--;
        OperationEntry *op = reg_->add_operation(opid, names_[-opid - 6], kind);
        FunctionInstanceDescriptor d = descriptor(0, opid, flags, args, result, kind);
        // fi_npreinst picks the NULL pre-instruction the builder emits for this instance (see
        // NullPreInstructions).
        d.fi_npreinst = npreinst;
        // The instance id is returned so the test can pass it to gen() as an opcode.
        return reg_->add_instance(op, d)->fi_id;
    }

    std::vector<unsigned char> mem_;
    unsigned char *cx_ = nullptr;
    int32_t qconst_ = 0;
    int32_t bad_ = -1;
    std::vector<ExprOperand> last_ops_;
    std::unique_ptr<SessionRegistry> reg_;
    // The next operation id to hand out; session_instance decrements it on each call.
    int16_t next_op_ = -6;
    const char *names_[8] = {"cx_a", "cx_b", "cx_c", "cx_d", "cx_e", "cx_f", "cx_g", "cx_h"};
};

// ---- The format ------------------------------------------------------------

using CxBuilderFormatTest = CxBuilderTest;

TEST_F(CxBuilderFormatTest, EmptyExpression)
{
    begin(1000);
    int32_t final_size = 0;
    ASSERT_EQ(ade_end_comp(&sql_, cx_, &final_size), STATUS_OK);
    // An empty expression is exactly the 144-byte header.
    EXPECT_EQ(final_size, 144);
    EXPECT_EQ(at<int16_t>(cx_, 0), 1);
    EXPECT_EQ(at<int16_t>(cx_, 2), 0);
    // Offset 4 keeps the size given to ade_bgn_comp (1000 here), not the final size.
    EXPECT_EQ(at<int32_t>(cx_, 4), 1000);
    // Offset 12 names the newest constant record; it is -1 while there is none.
    EXPECT_EQ(at<int32_t>(cx_, 12), -1);
    EXPECT_EQ(at<int16_t>(cx_, 142), 8);
    // Four 24-byte segment descriptors start at 40 (16 + 24). With no instructions, the words at
    // +8 and +12 are -1, matching a listing's -1..-1, and +16 and the flag half-word at +20 start
    // at 0.
    for (int n = 1; n <= 4; ++n) {
        const int64_t d = 16 + 24 * n;
        EXPECT_EQ(at<int32_t>(cx_, d + 8), -1) << n;
        EXPECT_EQ(at<int32_t>(cx_, d + 12), -1) << n;
        EXPECT_EQ(at<int32_t>(cx_, d + 16), 0) << n;
        EXPECT_EQ(at<uint16_t>(cx_, d + 20), 0) << n;
    }
    EXPECT_EQ(listing(cx_), "used 144 const 0 vlt 0 base 0");
}

TEST_F(CxBuilderFormatTest, ConstantRecordsAreRoundedToEightBytes)
{
    struct Row {
        int32_t length;
        int32_t record;
    } rows[] = {{5, 24}, {8, 24}, {1, 24}, {9, 32}};
    for (const Row &r : rows) {
        begin();
        // Nine meaningful bytes, so the 9-byte row copies real data past the first eight.
        unsigned char value[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
        DataValue dv{value, r.length, 20, 0, 0, 0};
        // The call overwrites base 7 and offset 7; only opr_mark is expected to survive.
        ExprOperand o = opnd(0, 0, 7, 7);
        o.opr_mark = 77;
        int32_t number = 0;
        ASSERT_EQ(ade_const_gen2(&sql_, cx_, &dv, &o, &number), STATUS_OK) << r.length;
        // A record is a 16-byte head plus the value rounded up to 8 bytes: lengths 1, 5 and 8 take
        // 24 bytes, and 9 takes 32.
        EXPECT_EQ(used(), 144 + r.record) << r.length;
        EXPECT_EQ(number, 1);
        EXPECT_EQ(o.opr_len, r.length);
        EXPECT_EQ(o.opr_dt, 20);
        EXPECT_EQ(o.opr_base, 0);
        // The operand points at the data, 16 bytes into the record at 144, with base 0.
        EXPECT_EQ(o.opr_offset, 160);
        EXPECT_EQ(o.opr_mark, 77);  // the last four bytes are the caller's
        // The record head holds -1 as its link to an older record (there is none), then the
        // value's length.
        EXPECT_EQ(at<int32_t>(cx_, 144), -1);
        EXPECT_EQ(at<int32_t>(cx_, 148), r.length);
        EXPECT_EQ(std::memcmp(cx_ + 160, value, r.length), 0);
        // The header's constant head now names this record.
        EXPECT_EQ(at<int32_t>(cx_, 12), 144);
    }
}

TEST_F(CxBuilderFormatTest, InstructionSizes)
{
    begin();
    // An instruction with no operands takes 8 bytes, from 144 to 152.
    ASSERT_EQ(gen(ADE_TRUTH_NOT, 2, {}), STATUS_OK);
    EXPECT_EQ(used(), 152);
    // Each operand adds 24 bytes, so two make 56 and used goes from 152 to 208.
    ASSERT_EQ(gen(ADE_COPY, 2, {opnd(4, 30, 1, 0), opnd(4, 30, 2, 0)}), STATUS_OK);
    EXPECT_EQ(used(), 208);
    EXPECT_EQ(
        listing(cx_),
        "used 208 const 0 vlt 0 base 2\nS2 f0 144..152: @144 -1003 @152 -1004(4 30 1+0)(4 30 2+0)");
}

TEST_F(CxBuilderFormatTest, AlignmentByType)
{
    // Alignment depends on type and length. A 4-byte type 30, nullable or not, needs 4 and a
    // 2-byte one is fine at 2. 8-byte types 31 and 5 fail at 4, and type 5 passes at 16. Type 4
    // fails at 2. A 12-byte type 21 fails at 1 and passes at 2. Types 10 and 20 pass at 3.
    struct Row {
        ExprOperand o;
        bool aligned;
    } rows[] = {
        {opnd(4, 30, 1, 6), false},          {opnd(4, 30, 1, 4), true}, {opnd(5, -30, 1, 6), false},
        {opnd(5, -30, 1, 4), true},          {opnd(2, 30, 1, 2), true}, {opnd(8, 31, 1, 4), false},
        {opnd(8, 10, 1, 3, 15 * 256), true}, {opnd(7, 20, 1, 3), true}, {opnd(8, 5, 1, 4), false},
        {opnd(8, 5, 1, 16), true},           {opnd(4, 4, 1, 2), false}, {opnd(12, 21, 1, 1), false},
        {opnd(12, 21, 1, 2), true},
    };
    for (const Row &r : rows) {
        begin();
        // The row's operand is second, so on failure bad_ must name index 1; the first operand is
        // always aligned.
        const int32_t st = gen(ADE_IN_LIST, 2, {opnd(4, 30, 1, 0), r.o});
        if (r.aligned) {
            EXPECT_EQ(st, STATUS_OK) << r.o.opr_dt << " at " << r.o.opr_offset;
            continue;
        }
        EXPECT_EQ(st, STATUS_ERROR) << r.o.opr_dt << " at " << r.o.opr_offset;
        EXPECT_EQ(sql_.err_block.err_code, ADE_ERR_MISALIGNED);
        EXPECT_EQ(bad_, 1);
        // A rejected instruction adds nothing: used is still 144.
        EXPECT_EQ(used(), 144);
    }
}

TEST_F(CxBuilderFormatTest, MisalignedAggregateStateHasItsOwnCode)
{
    begin();
    // any(): an aggregate over one argument.
    ASSERT_EQ(gen(81, 2, {opnd(4, 30, 1, 2), opnd(4, 30, 2, 0)}), STATUS_ERROR);
    EXPECT_EQ(sql_.err_block.err_code, ADE_ERR_AGG_MISALIGNED);
    EXPECT_EQ(bad_, 0);
    ASSERT_EQ(gen(81, 2, {opnd(4, 30, 1, 8), opnd(4, 30, 2, 2)}), STATUS_ERROR);
    EXPECT_EQ(sql_.err_block.err_code, ADE_ERR_MISALIGNED);
    EXPECT_EQ(bad_, 1);
    // An argument at 4 is accepted once the state sits at 8.
    EXPECT_EQ(gen(81, 2, {opnd(4, 30, 1, 8), opnd(4, 30, 2, 4)}), STATUS_OK);
}

// ---- Size estimate and begin ---------------------------------------------

TEST_F(CxBuilderTest, SizeEstimate)
{
    // The four counts i, o, c and b feed the estimate. For the same counts 1 and 2, the SQL block
    // asks for 280 bytes against QUEL's 256, and both large rows come out at exactly 16000.
    struct Row {
        int32_t i, o, c, b;
        bool sql;
        int32_t size;
    } rows[] = {
        {1, 2, 0, 0, false, 256},         {1, 2, 0, 0, true, 280},
        {0, 0, 0, 0, false, 144},         {0, 0, 1, 5, false, 176},
        {1000, 1000, 0, 0, true, 16000},  {100, 300, 10, 64, false, 14944},
        {200, 300, 10, 64, false, 16000}, {10, 20, 2, 10, false, 1272},
    };
    for (const Row &r : rows) {
        int32_t size = -1;
        // r.sql picks sql_ or quel_, which is the only difference between the first two rows.
        ASSERT_EQ(ade_cx_space(r.sql ? &sql_ : &quel_, r.i, r.o, r.c, r.b, &size), STATUS_OK);
        EXPECT_EQ(size, r.size) << r.i << " " << r.o << " " << r.sql;
    }
}

TEST_F(CxBuilderTest, BeginNeedsRoomForTheHeader)
{
    // A copy of the whole buffer lets the test prove a refused begin writes nothing.
    std::vector<unsigned char> before(mem_);
    // 143 bytes cannot hold the 144-byte header.
    EXPECT_EQ(ade_bgn_comp(&sql_, cx_, 143), STATUS_ERROR);
    EXPECT_EQ(sql_.err_block.err_code, ADE_ERR_NO_ROOM);
    EXPECT_EQ(mem_, before);

    // Exactly 144 bytes starts an expression but leaves no room for any constant or instruction.
    ASSERT_EQ(ade_bgn_comp(&sql_, cx_, 144), STATUS_OK);
    unsigned char v[4] = {1, 2, 3, 4};
    DataValue dv{v, 4, 30, 0, 0, 0};
    ExprOperand o{};
    EXPECT_EQ(ade_const_gen(&sql_, cx_, &dv, &o), STATUS_ERROR);
    EXPECT_EQ(sql_.err_block.err_code, ADE_ERR_NO_ROOM);
    EXPECT_EQ(gen(ADE_TRUTH_NOT, 2, {}), STATUS_ERROR);
    EXPECT_EQ(sql_.err_block.err_code, ADE_ERR_NO_ROOM);
    // Neither refused addition changed the header.
    EXPECT_EQ(listing(cx_), "used 144 const 0 vlt 0 base 0");
}

// ---- Constants ------------------------------------------------------------

TEST_F(CxBuilderTest, EqualConstantsAreShared)
{
    begin();
    // a and same hold equal bytes at different addresses, so sharing has to go by content.
    unsigned char a[4] = {1, 0, 0, 0};
    unsigned char same[4] = {1, 0, 0, 0};
    unsigned char b[4] = {2, 0, 0, 0};
    DataValue dv{a, 4, 30, 0, 0, 0};
    ExprOperand o1{}, o2{}, o3{};
    int32_t n1 = 0, n2 = 0, n3 = 0;
    ASSERT_EQ(ade_const_gen2(&sql_, cx_, &dv, &o1, &n1), STATUS_OK);
    // dv is reassigned in place for each call, and the parenthesised assignment yields its
    // address.
    ASSERT_EQ(ade_const_gen2(&sql_, cx_, &(dv = {b, 4, 30, 0, 0, 0}), &o2, &n2), STATUS_OK);
    const int32_t after_two = used();
    ASSERT_EQ(ade_const_gen2(&sql_, cx_, &(dv = {same, 4, 30, 0, 0, 0}), &o3, &n3), STATUS_OK);
    EXPECT_EQ(used(), after_two);
    EXPECT_EQ(n1, 1);
    EXPECT_EQ(n2, 2);
    EXPECT_EQ(n3, 1);
    EXPECT_EQ(o3.opr_offset, o1.opr_offset);
    // The record's own data counts as equal; another type, precision or
    // collation is another constant.
    ASSERT_EQ(ade_const_gen2(&sql_, cx_, &(dv = {cx_ + o2.opr_offset, 4, 30, 0, 0, 0}), &o3, &n3),
              STATUS_OK);
    EXPECT_EQ(n3, 2);
    EXPECT_EQ(used(), after_two);
    // Type 31 with a's bytes is a different constant, so a third record is added and the count at
    // 136 becomes 3.
    ASSERT_EQ(ade_const_gen2(&sql_, cx_, &(dv = {a, 4, 31, 0, 0, 0}), &o3, &n3), STATUS_OK);
    EXPECT_EQ(n3, 3);
    EXPECT_EQ(at<int16_t>(cx_, 136), 3);
    // A full count takes an equal constant but no new one.
    const int16_t full = 32767;
    // With 32767 planted in the count, b reports 32766 instead of 2. Numbers are counted down from
    // the count by distance from the newest record: b is one behind, so 3 - 1 = 2 before and 32767
    // - 1 after.
    std::memcpy(cx_ + 136, &full, 2);
    ASSERT_EQ(ade_const_gen2(&sql_, cx_, &(dv = {b, 4, 30, 0, 0, 0}), &o3, &n3), STATUS_OK);
    EXPECT_EQ(n3, 32766);
    unsigned char other[4] = {7, 0, 0, 0};
    // A value with no equal record needs a new one, which the full count refuses.
    EXPECT_EQ(ade_const_gen2(&sql_, cx_, &(dv = {other, 4, 30, 0, 0, 0}), &o3, &n3), STATUS_ERROR);
    EXPECT_EQ(sql_.err_block.err_code, ADE_ERR_NO_ROOM);
    const int16_t three = 3;
    // Restores the real count of three records.
    std::memcpy(cx_ + 136, &three, 2);
    // The head at 12 names the type-31 record, which starts where used stood after two constants.
    // Its link word points at record 2's start, 16 bytes before o2's data.
    EXPECT_EQ(at<int32_t>(cx_, 12), after_two);
    EXPECT_EQ(at<int32_t>(cx_, after_two), o2.opr_offset - 16);
}

TEST_F(CxBuilderTest, ConstantsAreCheckedAndNeedAnExpressionBeingBuilt)
{
    unsigned char v[4] = {};
    DataValue dv{v, 4, 30, 0, 0, 0};
    ExprOperand o{};
    // Before ade_bgn_comp the buffer is not an expression being built, so constants are refused.
    EXPECT_EQ(ade_const_gen(&sql_, cx_, &dv, &o), STATUS_ERROR);
    EXPECT_EQ(sql_.err_block.err_code, ADE_ERR_NOT_BUILDING);
    begin();
    dv.db_length = 3;  // no integer of three bytes
    // Only a non-OK status is required; the code for the bad length is not pinned.
    EXPECT_NE(ade_const_gen(&sql_, cx_, &dv, &o), STATUS_OK);
    dv.db_datatype = 9999;
    dv.db_length = 4;
    EXPECT_EQ(ade_const_gen(&sql_, cx_, &dv, &o), STATUS_ERROR);
    EXPECT_EQ(sql_.err_block.err_code, E_ADF2004_BAD_DTID);
    // None of the refused constants took space.
    EXPECT_EQ(used(), 144);
}

// ---- Copy merging ----------------------------------------------------------

struct Copy {
    // The copy opcode: ADE_COPY is listed as -1004, and -1038 copies stay separate although they
    // are also listed as -1004, with a '!' mark.
    int32_t opcode;
    int32_t len;
    int64_t src;
    int64_t dest;
    // Base of the destination; the source always uses base 1 in the loop.
    int16_t dest_base = 1;
};

TEST_F(CxBuilderTest, CopyMerging)
{
    // Copies with adjoining ranges on the same bases grow one instruction instead of adding
    // another. For example, 200<-100, 204<-104 and 196<-96 of 4 bytes end as one 12-byte copy
    // 196<-96, so used is 144 + 56 = 200.
    struct Row {
        const char *name;
        std::vector<Copy> copies;
        std::string expect;
    } rows[] = {
        {"adjoining after, then before",
         {{-1004, 4, 100, 200}, {-1004, 4, 104, 204}, {-1004, 4, 96, 196}},
         "used 200 const 0 vlt 0 base 1\nS2 f0 144..144: @144 -1004(12 30 1+196)(12 30 1+96)"},
        {"kept separate",
         {{-1038, 4, 100, 200}, {-1038, 4, 104, 204}, {-1038, 4, 96, 196}},
         "used 312 const 0 vlt 0 base 1\nS2 f0 144..256: @144 -1004(4 30 1+200)!(4 30 1+100) "
         "@200 -1004(4 30 1+204)!(4 30 1+104) @256 -1004(4 30 1+196)!(4 30 1+96)"},
        {"no merge into a copy kept separate",
         {{-1038, 4, 100, 200}, {-1004, 4, 104, 204}},
         "used 256 const 0 vlt 0 base 1\nS2 f0 144..200: @144 -1004(4 30 1+200)!(4 30 1+100) "
         "@200 -1004(4 30 1+204)(4 30 1+104)"},
        {"the second reads what the first wrote",
         {{-1004, 4, 100, 104}, {-1004, 4, 104, 108}},
         "used 256 const 0 vlt 0 base 1\nS2 f0 144..200: @144 -1004(4 30 1+104)(4 30 1+100) "
         "@200 -1004(4 30 1+108)(4 30 1+104)"},
        {"a grown copy joins an earlier one",
         {{-1004, 4, 100, 200}, {-1004, 4, 108, 208}, {-1004, 4, 104, 204}},
         "used 200 const 0 vlt 0 base 1\nS2 f0 144..144: @144 -1004(12 30 1+200)(12 30 1+100)"},
        {"an independent copy between",
         {{-1004, 4, 100, 200}, {-1004, 4, 300, 400}, {-1004, 4, 104, 204}},
         "used 256 const 0 vlt 0 base 1\nS2 f0 144..200: @144 -1004(8 30 1+200)(8 30 1+100) "
         "@200 -1004(4 30 1+400)(4 30 1+300)"},
        {"a copy between that writes the source",
         {{-1004, 4, 100, 200}, {-1004, 4, 300, 104}, {-1004, 4, 104, 204}},
         "used 312 const 0 vlt 0 base 1\nS2 f0 144..256: @144 -1004(4 30 1+200)(4 30 1+100) "
         "@200 -1004(4 30 1+104)(4 30 1+300) @256 -1004(4 30 1+204)(4 30 1+104)"},
        {"other bases",
         {{-1004, 4, 100, 200}, {-1004, 4, 104, 204, 3}},
         "used 256 const 0 vlt 0 base 3\nS2 f0 144..200: @144 -1004(4 30 1+200)(4 30 1+100) "
         "@200 -1004(4 30 3+204)(4 30 1+104)"},
    };
    for (const Row &r : rows) {
        begin();
        // Operands go destination first, then source, all of type 30.
        for (const Copy &c : r.copies)
            ASSERT_EQ(
                gen(c.opcode, 2, {opnd(c.len, 30, c.dest_base, c.dest), opnd(c.len, 30, 1, c.src)}),
                STATUS_OK)
                << r.name;
        EXPECT_EQ(listing(cx_), r.expect) << r.name;
    }
}

TEST_F(CxBuilderTest, CopiesDoNotMergeAcrossABranchTarget)
{
    begin();
    ExprOperand lab = label();
    ASSERT_EQ(gen(ADE_COPY, 2, {opnd(4, 30, 1, 200), opnd(4, 30, 1, 100)}), STATUS_OK);
    ASSERT_EQ(gen(ADE_JUMP_IF_TRUE, 2, {lab}), STATUS_OK);
    // The jump's operand offset, as rewritten by ade_instr_gen, is the label to resolve; resolving
    // here makes the next instruction a branch target.
    lab.opr_offset = last_ops_[0].opr_offset;
    ade_lab_resolve(&sql_, cx_, &lab);
    // This copy is not merged into the one at 144. The copy after it still joins it, giving the
    // 8-byte copy at 232 (the jump's 32 bytes end at 232).
    ASSERT_EQ(gen(ADE_COPY, 2, {opnd(4, 30, 1, 204), opnd(4, 30, 1, 104)}), STATUS_OK);
    ASSERT_EQ(gen(ADE_COPY, 2, {opnd(4, 30, 1, 208), opnd(4, 30, 1, 108)}), STATUS_OK);
    EXPECT_EQ(listing(cx_),
              "used 288 const 0 vlt 0 base 4\nS2 f2 144..232: @144 -1004(4 30 1+200)(4 30 1+100) "
              "@200 -1022(0 0 4+232) @232 -1004(8 30 1+204)(8 30 1+104)");
}

// ---- NULL pre-instructions --------------------------------------------------

TEST_F(CxBuilderTest, NullPreInstructions)
{
    // A comparison, a plain function, one with a declared nullable result (-30) and an aggregate,
    // each with its own pre-instruction kind.
    const int16_t cmp = session_instance(ADI_COMPARISON, ADE_NPI_CMP_SET_SKIP, {30, 30}, 38);
    const int16_t fn = session_instance(ADI_NORMAL, ADE_NPI_SET_SKIP, {30}, 30);
    const int16_t nfn = session_instance(ADI_NORMAL, ADE_NPI_SET_SKIP, {30}, -30);
    const int16_t agg = session_instance(ADI_AGGREGATE, ADE_NPI_CLR_SKIP, {30}, -30);
    const std::string c = std::to_string(cmp), f = std::to_string(fn), nf = std::to_string(nfn),
                      a = std::to_string(agg);
    // In the listings, a nullable operand (5 -30) is narrowed to (4 30) in the main instruction
    // whenever a pre-instruction precedes it. A declared nullable result and an aggregate state
    // keep their nullable form, and a copy between two nullables gets no pre-instruction at all.
    struct Row {
        const char *name;
        int32_t opcode;
        int32_t seg;
        std::vector<ExprOperand> ops;
        std::string expect;
    } rows[] = {
        {"comparison, both nullable",
         cmp,
         2,
         {opnd(5, -30, 1, 0), opnd(5, -30, 2, 0)},
         "S2 f0 144..200: @144 -2003(5 -30 1+0)(5 -30 2+0) @200 " + c + "(4 30 1+0)(4 30 2+0)"},
        {"comparison, neither nullable",
         cmp,
         2,
         {opnd(4, 30, 1, 0), opnd(4, 30, 2, 0)},
         "S2 f0 144..144: @144 " + c + "(4 30 1+0)(4 30 2+0)"},
        {"plain result, nullable input",
         fn,
         2,
         {opnd(4, 30, 1, 0), opnd(5, -30, 2, 0)},
         "S2 f0 144..176: @144 -2007(5 -30 2+0) @176 " + f + "(4 30 1+0)(4 30 2+0)"},
        {"nullable result, plain input",
         fn,
         2,
         {opnd(5, -30, 1, 0), opnd(4, 30, 2, 0)},
         "S2 f0 144..176: @144 -2006(5 -30 1+0) @176 " + f + "(4 30 1+0)(4 30 2+0)"},
        {"both nullable",
         fn,
         2,
         {opnd(5, -30, 1, 0), opnd(5, -30, 2, 0)},
         "S2 f0 144..200: @144 -2001(5 -30 1+0)(5 -30 2+0) @200 " + f + "(4 30 1+0)(4 30 2+0)"},
        {"declared nullable result stays nullable",
         nfn,
         2,
         {opnd(5, -30, 1, 0), opnd(5, -30, 2, 0)},
         "S2 f0 144..200: @144 -2001(5 -30 1+0)(5 -30 2+0) @200 " + nf + "(5 -30 1+0)(4 30 2+0)"},
        {"aggregate state stays nullable",
         agg,
         2,
         {opnd(5, -30, 1, 0), opnd(4, 30, 2, 0)},
         "S2 f0 144..176: @144 -2006(5 -30 1+0) @176 " + a + "(5 -30 1+0)(4 30 2+0)"},
        {"copy into a nullable destination",
         ADE_COPY,
         2,
         {opnd(5, -30, 1, 0), opnd(4, 30, 2, 0)},
         "S2 f0 144..176: @144 -2006(5 -30 1+0) @176 -1004(4 30 1+0)(4 30 2+0)"},
        {"copy between nullables",
         ADE_COPY,
         2,
         {opnd(5, -30, 1, 0), opnd(5, -30, 2, 0)},
         "S2 f0 144..144: @144 -1004(5 -30 1+0)(5 -30 2+0)"},
        {"copy skipping a NULL",
         ADE_COPY_SKIPNULL,
         2,
         {opnd(4, 30, 1, 0), opnd(5, -30, 2, 0)},
         "S2 f0 144..176: @144 -2002(5 -30 2+0) @176 -1029(4 30 1+0)(4 30 2+0)"},
        {"copy setting NULL, plain result",
         ADE_COPY_SETNULL,
         2,
         {opnd(4, 30, 1, 0), opnd(5, -30, 2, 0)},
         "S2 f0 144..176: @144 -2007(5 -30 2+0) @176 -1025(4 30 1+0)(4 30 2+0)"},
        {"aggregate step",
         ADE_AGG_STEP,
         2,
         {opnd(64, 30, 1, 0), opnd(5, -30, 2, 0)},
         "S2 f0 144..176: @144 -2002(5 -30 2+0) @176 -1032(0 30 1+0)(4 30 2+0)"},
    };
    for (const Row &r : rows) {
        begin();
        ASSERT_EQ(gen(r.opcode, r.seg, r.ops), STATUS_OK) << r.name;
        const std::string all = listing(cx_);
        // Only the text after the header line is compared.
        EXPECT_EQ(all.substr(all.find('\n') + 1), r.expect) << r.name;
    }
}

// ---- Instruction checks and failures -------------------------------------------

TEST_F(CxBuilderTest, FailuresLeaveTheExpressionAsItWas)
{
    const int16_t cmp = session_instance(ADI_COMPARISON, ADE_NPI_CMP_SET_SKIP, {30, 30}, 38);
    const ExprOperand i4 = opnd(4, 30, 1, 0);
    const ExprOperand i2 = opnd(2, 30, 1, 0);
    const ExprOperand ch1 = opnd(1, 20, 1, 0);
    const ExprOperand key = opnd(2, 30, 1, 0);
    // The key operator goes in the type slot and the mode in the length slot.
    auto key_op = [](int16_t op, int32_t mode) { return opnd(mode, op, 1, 0); };
    struct Row {
        const char *name;
        int32_t opcode;
        int32_t seg;
        std::vector<ExprOperand> ops;
        int32_t code;
    } rows[] = {
        {"unregistered type", ADE_IN_LIST, 2, {i4, opnd(4, 9999, 1, 0)}, E_ADF2004_BAD_DTID},
        {"key operator",
         ADE_KEY_BUILD,
         2,
         {key, i4, i4, i4, key_op(5, 1)},
         ADE_ERR_BAD_KEY_OPERATOR},
        {"segment 0", ADE_TRUTH_NOT, 0, {}, ADE_ERR_BAD_SEGMENT},
        {"segment 5", ADE_TRUTH_NOT, 5, {}, ADE_ERR_BAD_SEGMENT},
        {"aggregate begin outside segment 1",
         ADE_AGG_BEGIN,
         2,
         {opnd(8, 30, 1, 0)},
         ADE_ERR_WRONG_SEGMENT},
        {"temporary outside segment 4", ADE_VLT_PLACE, 2, {i4, i4}, ADE_ERR_WRONG_SEGMENT},
        {"copy of three", ADE_COPY, 2, {i4, i4, i4}, ADE_ERR_OPERAND_COUNT},
        {"normalise of one", ADE_NORMALISE, 2, {i4}, ADE_ERR_OPERAND_COUNT},
        {"instance count", cmp, 2, {i4}, ADE_ERR_OPERAND_COUNT},
        {"comparison operand type", cmp, 2, {i4, opnd(8, 31, 1, 0)}, ADE_ERR_OPERAND_TYPE},
        {"nullable aggregate state",
         ADE_AGG_STEP,
         2,
         {opnd(9, -30, 1, 0), i4},
         ADE_ERR_OPERAND_TYPE},
        {"long fetch output", ADE_LONG_FETCH, 2, {i4, opnd(8, 30, 1, 0), i4}, ADE_ERR_FETCH_LENGTH},
        {"misaligned", ADE_QPAT_ENCODE, 2, {opnd(4, 30, 1, 2)}, ADE_ERR_MISALIGNED},
        {"not 8-aligned", ADE_AVERAGE, 2, {opnd(8, 30, 1, 4), i4, i4}, ADE_ERR_MISALIGNED},
        {"key type",
         ADE_KEY_BUILD,
         2,
         {opnd(2, 31, 1, 0), i4, i4, i4, key_op(8, 1)},
         ADE_ERR_KEY_TYPE},
        {"key length", ADE_KEY_BUILD, 2, {i4, i4, i4, i4, key_op(8, 1)}, ADE_ERR_KEY_LENGTH},
        {"key mode", ADE_KEY_BUILD, 2, {key, i4, i4, i4, key_op(8, 4)}, ADE_ERR_KEY_MODE},
        {"escape type", ADE_PATTERN_ESCAPE, 2, {opnd(1, 21, 1, 0)}, ADE_ERR_ESCAPE_TYPE},
        {"escape nullable", ADE_PATTERN_ESCAPE, 2, {opnd(2, -20, 1, 0)}, ADE_ERR_ESCAPE_TYPE},
        {"escape length", ADE_PATTERN_ESCAPE, 2, {opnd(3, 20, 1, 0)}, ADE_ERR_ESCAPE_LENGTH},
        {"escape first", ADE_PATTERN_ESCAPE, 2, {opnd(3, 20, 1, 0), i4}, ADE_ERR_ESCAPE_LENGTH},
        {"flags type", ADE_PATTERN_ESCAPE, 2, {ch1, opnd(2, 31, 1, 0)}, ADE_ERR_FLAGS_TYPE},
        {"flags length", ADE_PATTERN_ESCAPE, 2, {ch1, i4}, ADE_ERR_FLAGS_LENGTH},
        {"truth to boolean type", ADE_TRUTH_BOOL, 2, {i2}, ADE_ERR_TRUTH_BOOL_TYPE},
        {"truth to boolean length",
         ADE_TRUTH_BOOL,
         2,
         {opnd(2, 38, 1, 0)},
         ADE_ERR_TRUTH_BOOL_LENGTH},
        {"boolean to truth type", ADE_BOOL_TRUTH, 2, {i2}, ADE_ERR_BOOL_TRUTH_TYPE},
        {"boolean to truth length",
         ADE_BOOL_TRUTH,
         2,
         {opnd(1, -38, 1, 0)},
         ADE_ERR_BOOL_TRUTH_LENGTH},
        {"aggregate misaligned", 81, 2, {opnd(4, 30, 1, 2), i4}, ADE_ERR_AGG_MISALIGNED},
    };
    for (const Row &r : rows) {
        begin();
        unsigned char v[4] = {9, 9, 9, 9};
        DataValue dv{v, 4, 30, 0, 0, 0};
        ExprOperand k{};
        ASSERT_EQ(ade_const_gen(&sql_, cx_, &dv, &k), STATUS_OK);
        // A constant and a copy come first, so the snapshot holds a non-empty expression that the
        // failure must leave intact.
        ASSERT_EQ(gen(ADE_COPY, 2, {i4, k}), STATUS_OK);
        const std::vector<unsigned char> before(mem_);
        EXPECT_EQ(gen(r.opcode, r.seg, r.ops), STATUS_ERROR) << r.name;
        EXPECT_EQ(sql_.err_block.err_code, r.code) << r.name;
        std::vector<unsigned char> after(mem_);
        for (int n = 1; n <= 4; ++n) {
            // Segment flags may change even when an instruction fails
            // (FlagsOfBranchesAndTemporariesStayOnFailure), so each descriptor's flag half-word is
            // copied over before comparing; the leading 1 is cx_'s offset inside mem_.
            const size_t flags = 1 + 16 + 24 * n + 20;
            after[flags] = before[flags];
            after[flags + 1] = before[flags + 1];
        }
        EXPECT_TRUE(after == before) << r.name;
    }
}

TEST_F(CxBuilderTest, OperandRulesOfOperatorsAndInstances)
{
    // Two instances with flags 0x80 and 0x4. In the rows, the first accepts odd-offset operands
    // when a descriptor comes last, and the second takes one extra operand whose type is not
    // checked.
    const int16_t varargs = session_instance(ADI_NORMAL, ADE_NPI_IGNORE, {30}, 30, 0x80);
    const int16_t work = session_instance(ADI_NORMAL, ADE_NPI_IGNORE, {30}, 30, 0x4);
    const ExprOperand i4 = opnd(4, 30, 1, 0);
    const ExprOperand odd_i4 = opnd(4, 30, 1, 2);
    // A 16-byte type-23 operand with precision 1, used as the descriptor in the rows that let
    // odd-offset integers through.
    const ExprOperand desc = opnd(16, 23, 1, 0, 1);
    struct Row {
        const char *name;
        int32_t opcode;
        int32_t seg;
        std::vector<ExprOperand> ops;
        int32_t code;
    } rows[] = {
        {"key build, operator 45 leaves operand 3 alone",
         ADE_KEY_BUILD,
         2,
         {opnd(2, 30, 1, 0), i4, i4, opnd(4, 9999, 1, 3), opnd(3, 45, 1, 0)},
         STATUS_OK},
        {"key build, operator 8 verifies operand 3",
         ADE_KEY_BUILD,
         2,
         {opnd(2, 30, 1, 0), i4, i4, opnd(4, 9999, 1, 3), opnd(3, 8, 1, 0)},
         E_ADF2004_BAD_DTID},
        {"escape and flags",
         ADE_PATTERN_ESCAPE,
         2,
         {opnd(2, 26, 1, 1), opnd(2, 30, 1, 0)},
         STATUS_OK},
        {"nullable boolean", ADE_BOOL_TRUTH, 2, {opnd(2, -38, 1, 1)}, STATUS_OK},
        {"boolean", ADE_TRUTH_BOOL, 2, {opnd(1, 38, 1, 1)}, STATUS_OK},
        {"long fetch", ADE_LONG_FETCH, 2, {opnd(-2, 22, 1, 0), opnd(64, 30, 1, 8), i4}, STATUS_OK},
        {"long fetch buffer",
         ADE_LONG_FETCH,
         2,
         {opnd(-2, 22, 1, 0), opnd(64, 30, 1, 4), i4},
         ADE_ERR_MISALIGNED},
        {"described values", ADE_ORDER_COMPARE, 2, {odd_i4, desc, odd_i4, desc}, STATUS_OK},
        {"described text form", ADE_TEXT_FORM, 2, {i4, opnd(4, 30, 1, 8), desc}, STATUS_OK},
        {"text form needs 8", ADE_TEXT_FORM, 2, {i4, opnd(4, 30, 1, 4)}, ADE_ERR_MISALIGNED},
        {"normalise aligned by type",
         ADE_NORMALISE,
         2,
         {opnd(10, 21, 1, 0), opnd(10, 21, 1, 1)},
         ADE_ERR_MISALIGNED},
        {"meta-typed result, descriptor last", varargs, 2, {odd_i4, i4, desc}, STATUS_OK},
        {"meta-typed argument", varargs, 2, {i4, odd_i4, desc}, STATUS_OK},
        {"not meta-typed", varargs, 2, {i4, odd_i4}, ADE_ERR_MISALIGNED},
        {"fewer than declared", varargs, 2, {i4}, ADE_ERR_OPERAND_COUNT},
        {"work area not checked", work, 2, {i4, i4, opnd(4, 9999, 1, 3)}, STATUS_OK},
        {"work area counted", work, 2, {i4, i4}, ADE_ERR_OPERAND_COUNT},
        {"unknown instance", 30000, 2, {i4}, 0x22010},
    };
    for (const Row &r : rows) {
        begin();
        sql_.err_block.err_code = 0;
        const int32_t st = gen(r.opcode, r.seg, r.ops);
        // Success must match the row, and since err_code was cleared first it must end equal to
        // the row's code.
        EXPECT_EQ(st == STATUS_OK, r.code == STATUS_OK) << r.name;
        EXPECT_EQ(sql_.err_block.err_code, r.code) << r.name;
        // Every misaligned row here puts the offending operand at index 1.
        if (r.code == ADE_ERR_MISALIGNED) {
            EXPECT_EQ(bad_, 1) << r.name;
        }
    }
}

// Accepts every length, which is all the registered user type needs.
int32_t user_lenchk(AdfControlBlock *, int32_t, DataValue *, DataValue *) { return STATUS_OK; }

TEST_F(CxBuilderTest, UserDefinedOperandsMustFitTheInstance)
{
    // An id outside the built-in types; 16401 is left unregistered for the last row.
    constexpr int16_t kUser = 16400;
    DatatypeDefinition t{};
    t.dtd_object_type = ADD_DATATYPE_NOCHECK;
    std::strncpy(t.dtd_name, "cx_point", sizeof t.dtd_name);
    t.dtd_id = kUser;
    t.dtd_attributes = 0xE0;
    t.dtd_lenchk = user_lenchk;
    AugmentDefinitions defs{};
    defs.add_dt_cnt = 1;
    defs.add_dt_dfs = &t;
    defs.add_count = 1;
    int32_t code = 0;
    // A positive size is required before any memory is allocated for the augmentation.
    const int32_t size = adg_sz_augment(&defs, &code);
    ASSERT_GT(size, 0) << code;
    // Sized in max_align_t units plus one, so it holds at least size bytes at the strictest
    // alignment.
    std::vector<std::max_align_t> block(static_cast<size_t>(size) / sizeof(std::max_align_t) + 1);
    ASSERT_EQ(adg_augment(&defs, size, block.data(), &code), STATUS_OK) << code;
    sql_.server_block = Adf_globs;

    const int16_t takes_int = session_instance(ADI_NORMAL, ADE_NPI_IGNORE, {30}, 30);
    // Argument type 39 is what admits the user operand in the "any type takes it" row.
    const int16_t takes_any = session_instance(ADI_NORMAL, ADE_NPI_IGNORE, {39}, kUser);
    const int16_t cmp_user = session_instance(ADI_COMPARISON, ADE_NPI_IGNORE, {kUser, 30}, 38);
    const ExprOperand u = opnd(8, kUser, 1, 0);
    const ExprOperand nu = opnd(9, -kUser, 1, 0);
    const ExprOperand i4 = opnd(4, 30, 1, 0);
    struct Row {
        const char *name;
        int32_t opcode;
        std::vector<ExprOperand> ops;
        int32_t code;
    } rows[] = {
        {"user argument for an integer", takes_int, {i4, u}, ADE_ERR_OPERAND_TYPE},
        {"user result for an integer", takes_int, {u, i4}, ADE_ERR_OPERAND_TYPE},
        {"any type takes it", takes_any, {nu, u}, STATUS_OK},
        {"comparison, declared user type", cmp_user, {u, i4}, STATUS_OK},
        {"comparison, built-in first operand is not checked", cmp_user, {i4, i4}, STATUS_OK},
        {"comparison, built-in second operand",
         cmp_user,
         {u, opnd(8, 31, 1, 0)},
         ADE_ERR_OPERAND_TYPE},
        {"not registered", takes_int, {i4, opnd(8, 16401, 1, 0)}, E_ADF2004_BAD_DTID},
    };
    for (const Row &r : rows) {
        begin();
        sql_.err_block.err_code = 0;
        EXPECT_EQ(gen(r.opcode, 2, r.ops) == STATUS_OK, r.code == STATUS_OK) << r.name;
        EXPECT_EQ(sql_.err_block.err_code, r.code) << r.name;
    }
}

TEST_F(CxBuilderTest, FlagsOfBranchesAndTemporariesStayOnFailure)
{
    begin();
    EXPECT_EQ(gen(ADE_VLT_PLACE, 3, {opnd(4, 30, 1, 0), opnd(4, 30, 1, 0)}), STATUS_ERROR);
    EXPECT_EQ(gen(ADE_JUMP, 1, {label(), label()}), STATUS_ERROR);
    // Both calls failed, yet segment 3 keeps flag 4 from the temporary and segment 1 keeps flag 2
    // from the branch, though neither segment got an instruction.
    EXPECT_EQ(listing(cx_), "used 144 const 0 vlt 0 base 0\nS1 f2 -1..-1:\nS3 f4 -1..-1:");
}

TEST_F(CxBuilderTest, OperandCountMustFitTheRecord)
{
    begin();
    // Two real operands, but the count passed is wrong: negative, one past the int16 range, and
    // the int32 maximum are each refused.
    std::vector<ExprOperand> ops(2, opnd(4, 30, 1, 0));
    for (int32_t count : {-1, 32768, INT32_MAX}) {
        EXPECT_EQ(ade_instr_gen(&sql_, cx_, ADE_IN_LIST, 2, count, ops.data(), nullptr, &bad_),
                  STATUS_ERROR)
            << count;
        EXPECT_EQ(sql_.err_block.err_code, ADE_ERR_OPERAND_COUNT);
    }
    EXPECT_EQ(used(), 144);
}

TEST_F(CxBuilderTest, TemporariesAreCountedUpToTheLimit)
{
    begin();
    // Placing a temporary in segment 4 raises the count at offset 138 to 1 and uses 56 bytes.
    ASSERT_EQ(gen(ADE_VLT_PLACE, 4, {opnd(0, 1, 5, 0), opnd(-1, 21, 1, 0)}), STATUS_OK);
    EXPECT_EQ(at<int16_t>(cx_, 138), 1);
    const int16_t full = 32767;
    // Planting the maximum count makes the next placement fail with the limit code.
    std::memcpy(cx_ + 138, &full, 2);
    EXPECT_EQ(gen(ADE_VLT_PLACE, 4, {opnd(0, 1, 6, 0), opnd(-1, 21, 1, 0)}), STATUS_ERROR);
    EXPECT_EQ(sql_.err_block.err_code, ADE_ERR_TOO_MANY_VLTS);
    const std::string all = listing(cx_);
    // The header shows only the first placement: used 200, count 32767, and base 5 from its first
    // operand.
    EXPECT_EQ(all.substr(0, all.find('\n')), "used 200 const 0 vlt 32767 base 5");
}

TEST_F(CxBuilderTest, StateLengthsAndSegmentFlagsAndBases)
{
    begin();
    std::vector<ExprOperand> ops = {opnd(64, 30, 3, 8)};
    // ade_instr_gen is called directly so ops can be inspected after the call; the 64-byte state
    // length becomes 0.
    ASSERT_EQ(ade_instr_gen(&sql_, cx_, ADE_AGG_BEGIN, 1, 1, ops.data(), nullptr, &bad_),
              STATUS_OK);
    EXPECT_EQ(ops[0].opr_len, 0);  // the caller's operand is changed too
    // A length of -1 on the first operand sets flag 4 on segment 2.
    ASSERT_EQ(gen(ADE_IN_LIST, 2, {opnd(-1, 21, 2, 0), opnd(4, 30, 1, 0)}), STATUS_OK);
    // Segment 3 gets its own instruction range; the listing's base 3 is the largest base used,
    // from the aggregate state.
    ASSERT_EQ(gen(ADE_COPY, 3, {opnd(4, 30, 1, 0), opnd(4, 30, 1, 0)}), STATUS_OK);
    EXPECT_EQ(listing(cx_), "used 288 const 0 vlt 0 base 3\nS1 f0 144..144: @144 -1005(0 30 3+8)\n"
                            "S2 f4 176..176: @176 -1039(-1 21 2+0)(4 30 1+0)\n"
                            "S3 f0 232..232: @232 -1004(4 30 1+0)(4 30 1+0)");
}

TEST_F(CxBuilderTest, QueryConstantFlagIsSetAndNeverCleared)
{
    begin();
    qconst_ = 0;
    ASSERT_EQ(gen(ADE_TRUTH_NOT, 2, {}), STATUS_OK);
    EXPECT_EQ(qconst_, 0);
    // Opcode 442 sets the flag, and later instructions that do not set it leave the 1 in place.
    ASSERT_EQ(gen(442, 2, {opnd(8, 30, 1, 0)}), STATUS_OK);
    EXPECT_EQ(qconst_, 1);
    ASSERT_EQ(gen(ADE_TRUTH_NOT, 2, {}), STATUS_OK);
    EXPECT_EQ(qconst_, 1);
    std::vector<ExprOperand> ops = {opnd(8, 30, 1, 0)};
    // The same opcode is accepted with a null flag pointer.
    EXPECT_EQ(ade_instr_gen(&sql_, cx_, 442, 2, 1, ops.data(), nullptr, &bad_), STATUS_OK);
}

TEST_F(CxBuilderTest, NothingIsAddedAfterTheEnd)
{
    begin();
    int32_t size = 0;
    ASSERT_EQ(ade_end_comp(&sql_, cx_, &size), STATUS_OK);
    EXPECT_EQ(gen(ADE_TRUTH_NOT, 2, {}), STATUS_ERROR);
    EXPECT_EQ(sql_.err_block.err_code, ADE_ERR_NOT_BUILDING);
    unsigned char v[4] = {};
    DataValue dv{v, 4, 30, 0, 0, 0};
    // Even with a null operand pointer, the refusal is the not-building code.
    EXPECT_EQ(ade_const_gen(&sql_, cx_, &dv, nullptr), STATUS_ERROR);
    EXPECT_EQ(sql_.err_block.err_code, ADE_ERR_NOT_BUILDING);
    // The end left used at 144, and the refused calls added nothing.
    EXPECT_EQ(used(), 144);
}

// ---- End of compilation -------------------------------------------------------

TEST_F(CxBuilderTest, EndDropsAFinalExitOfTheMainSegment)
{
    const int16_t cmp = session_instance(ADI_COMPARISON, ADE_NPI_CMP_SET_SKIP, {30, 30}, 38);
    const std::string c = std::to_string(cmp);
    begin();
    ASSERT_EQ(gen(cmp, 2, {opnd(4, 30, 1, 0), opnd(4, 30, 2, 0)}), STATUS_OK);
    // The exit after the comparison is segment 2's last instruction and is dropped: final size 200
    // is the header plus the 56-byte comparison.
    ASSERT_EQ(gen(ADE_EXIT_UNLESS_TRUE, 2, {}), STATUS_OK);
    int32_t size = 0;
    ASSERT_EQ(ade_end_comp(&sql_, cx_, &size), STATUS_OK);
    EXPECT_EQ(size, 200);
    EXPECT_EQ(listing(cx_),
              "used 200 const 0 vlt 0 base 2\nS2 f0 144..144: @144 " + c + "(4 30 1+0)(4 30 2+0)");

    // When the exit is the only instruction it is not dropped; the 8-byte instruction at 144 stays
    // and used is 152.
    begin();
    ASSERT_EQ(gen(ADE_EXIT_UNLESS_TRUE, 2, {}), STATUS_OK);
    ASSERT_EQ(ade_end_comp(&sql_, cx_, &size), STATUS_OK);
    EXPECT_EQ(listing(cx_), "used 152 const 0 vlt 0 base 0\nS2 f0 144..144: @144 -1001");
}

TEST_F(CxBuilderTest, QuelModeInstructions)
{
    const ExprOperand c1 = opnd(4, 20, 1, 0);
    const ExprOperand c2 = opnd(4, 20, 2, 0);
    const ExprOperand i1 = opnd(4, 30, 1, 0);
    // ADE_QPAT_ON is kept only when a character '=' (234) follows it. It is removed before other
    // instructions or when ADE_QPAT_OFF comes first. A QUEL session marks segment 2 with flag 1
    // for a char comparison unless ADE_QPAT_TOGGLE came first.
    struct Row {
        const char *name;
        bool quel;
        std::vector<std::pair<int32_t, std::vector<ExprOperand>>> code;
        std::string expect;
    } rows[] = {
        {"mode without a character comparison",
         false,
         {{ADE_QPAT_ON, {}}, {ADE_COPY, {i1, i1}}},
         "S2 f0 152..152: @152 -1004(4 30 1+0)(4 30 1+0)"},
        {"mode before '=' on char",
         false,
         {{ADE_QPAT_ON, {}}, {234, {c1, c2}}},
         "S2 f0 144..152: @144 -1011 @152 234(4 20 1+0)(4 20 2+0)"},
        {"mode switched off before '='",
         false,
         {{ADE_QPAT_ON, {}}, {ADE_QPAT_OFF, {}}, {234, {c1, c2}}},
         "S2 f0 160..160: @160 234(4 20 1+0)(4 20 2+0)"},
        {"QUEL session, '=' on char",
         true,
         {{234, {c1, c2}}},
         "S2 f1 144..144: @144 234(4 20 1+0)(4 20 2+0)"},
        {"QUEL session toggled off",
         true,
         {{ADE_QPAT_TOGGLE, {}}, {234, {c1, c2}}},
         "S2 f0 152..152: @152 234(4 20 1+0)(4 20 2+0)"},
        {"QUEL session, integers",
         true,
         {{6, {i1, i1}}},
         "S2 f0 144..144: @144 6(4 30 1+0)(4 30 1+0)"},
    };
    for (const Row &r : rows) {
        // gen and ade_end_comp use the row's block, while begin() always starts with sql_.
        AdfControlBlock *cb = r.quel ? &quel_ : &sql_;
        begin();
        for (const auto &[op, ops] : r.code) ASSERT_EQ(gen(op, 2, ops, cb), STATUS_OK) << r.name;
        int32_t size = 0;
        ASSERT_EQ(ade_end_comp(cb, cx_, &size), STATUS_OK);
        const std::string all = listing(cx_);
        EXPECT_EQ(all.substr(all.find('\n') + 1), r.expect) << r.name;
    }
}

// ---- Labels -------------------------------------------------------------------

TEST_F(CxBuilderTest, TwoBranchesOnOneLabel)
{
    // Runs once with an instruction after the removed ADE_QPAT_ON and once with that instruction
    // last in the segment.
    for (bool removed_last : {false, true}) {
        begin();
        ExprOperand lab = label();
        std::vector<ExprOperand> ops = {lab};
        ASSERT_EQ(ade_instr_gen(&sql_, cx_, ADE_JUMP, 2, 1, ops.data(), nullptr, &bad_), STATUS_OK);
        EXPECT_EQ(ops[0].opr_offset, 152);  // the chain's new head
        // The first branch's operand, now at 152, becomes the label, so the second branch links to
        // it.
        lab.opr_offset = ops[0].opr_offset;
        ops = {lab};
        ASSERT_EQ(ade_instr_gen(&sql_, cx_, ADE_JUMP_IF_TRUE, 2, 1, ops.data(), nullptr, &bad_),
                  STATUS_OK);
        lab.opr_offset = ops[0].opr_offset;
        EXPECT_EQ(at<int64_t>(cx_, 184 + 8), 152);  // linked to the first
        // Resolving at 208, the end at that point, writes 208 into both operands of the chain.
        ade_lab_resolve(&sql_, cx_, &lab);
        ASSERT_EQ(gen(ADE_QPAT_ON, 2, {}), STATUS_OK);  // removed at the end
        if (!removed_last) {
            ASSERT_EQ(gen(ADE_TRUTH_NOT, 2, {}), STATUS_OK);
        }
        EXPECT_EQ(at<int64_t>(cx_, 152 + 8), 208);
        EXPECT_EQ(at<int64_t>(cx_, 184 + 8), 208);
        int32_t size = 0;
        ASSERT_EQ(ade_end_comp(&sql_, cx_, &size), STATUS_OK);
        // After the end, ade_verify_labs moves targets that landed on the removed ADE_QPAT_ON on
        // to 216.
        ade_verify_labs(&sql_, cx_);
        const std::string all = listing(cx_);
        if (!removed_last) {
            EXPECT_EQ(all.substr(all.find('\n') + 1),
                      "S2 f2 144..216: @144 -1023(0 0 4+216) @176 -1022(0 0 4+216) @216 -1003");
        } else {
            // The end of the segment: just past its last instruction.
            EXPECT_EQ(all.substr(all.find('\n') + 1),
                      "S2 f2 144..208: @144 -1023(0 0 4+216) @176 -1022(0 0 4+216)");
        }
    }
}

TEST_F(CxBuilderTest, BranchTargetAtOrBeforeTheBranchMovesForward)
{
    begin();
    ASSERT_EQ(gen(ADE_TRUTH_NOT, 2, {}), STATUS_OK);
    ASSERT_EQ(gen(ADE_JUMP, 2, {opnd(0, 0, ADE_LABEL_BASE, 0)}), STATUS_OK);
    ASSERT_EQ(gen(ADE_JUMP, 2, {opnd(0, 0, ADE_LABEL_BASE, 0)}), STATUS_OK);
    ASSERT_EQ(gen(ADE_TRUTH_NOT, 2, {}), STATUS_OK);
    int32_t size = 0;
    ASSERT_EQ(ade_end_comp(&sql_, cx_, &size), STATUS_OK);
    // Offset 168 is the first jump's target word (instruction 152, operand 160, offset +8), and
    // 200 is the second's. They are set to 144, before that jump, and 184, the jump itself.
    const int64_t backward = 144, itself = 184;
    std::memcpy(cx_ + 152 + 8 + 8, &backward, 8);
    std::memcpy(cx_ + 184 + 8 + 8, &itself, 8);
    // Each such target moves to the instruction right after its branch: the first becomes 184 and
    // the second 216.
    ade_verify_labs(&sql_, cx_);
    const std::string all = listing(cx_);
    EXPECT_EQ(all.substr(all.find('\n') + 1),
              "S2 f2 144..216: @144 -1003 @152 -1023(0 0 4+184) @184 -1023(0 0 4+216) @216 -1003");
}

TEST_F(CxBuilderTest, ABadLabelChainIsNotFollowed)
{
    begin();
    ExprOperand lab = label();
    std::vector<ExprOperand> ops = {lab};
    // One branch whose operand at 152 heads the chain; the copy after it puts data operands at 184
    // and 208.
    ASSERT_EQ(ade_instr_gen(&sql_, cx_, ADE_JUMP, 2, 1, ops.data(), nullptr, &bad_), STATUS_OK);
    ASSERT_EQ(gen(ADE_COPY, 2, {opnd(4, 30, 1, 0), opnd(4, 30, 1, 0)}), STATUS_OK);
    struct Row {
        const char *name;
        // Each link leads somewhere a chain cannot go: beyond the used area, into the header, 4
        // bytes into an operand, onto a data operand of the copy, or below zero.
        int64_t link;
    } rows[] = {
        {"past the used area", 4000}, {"inside the header", 16}, {"not an operand slot", 156},
        {"a data operand", 184},      {"negative", -24},
    };
    for (const Row &r : rows) {
        const std::vector<unsigned char> before(mem_);
        sql_.err_block.err_code = 0;
        lab.opr_offset = r.link;
        // Every bad link sets the same code and leaves every byte of mem_ as it was.
        ade_lab_resolve(&sql_, cx_, &lab);
        EXPECT_EQ(sql_.err_block.err_code, 0x29998) << r.name;
        EXPECT_TRUE(mem_ == before) << r.name;
    }
    // A chain that loops ends too.
    const int64_t self = 152;
    // The operand's link word at 160 is set to its own offset 152, so the chain points back at
    // itself.
    std::memcpy(cx_ + 152 + 8, &self, 8);
    sql_.err_block.err_code = 0;
    lab.opr_offset = 152;
    ade_lab_resolve(&sql_, cx_, &lab);
    EXPECT_EQ(sql_.err_block.err_code, 0x29998);
}

}  // namespace
