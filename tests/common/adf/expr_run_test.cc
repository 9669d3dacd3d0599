// The interpreter's run loop: start rules, NULL pre-instructions, calls
// through lookup rows and function languages, the condition, statuses,
// errors and the host's stop flags.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "ade.h"
#include "adeexec.h"
#include "adf.h"
#include "adires.h"
#include "adusel.h"
#include "cx_run.h"
#include "resolve_fixture.h"
#include "string_fixture.h"

namespace {

using cx_run::Expr;
using cx_run::Row;

constexpr int16_t kAnyEq = 1347;    // any = any, performed inline
constexpr int16_t kConcatVb = 449;  // varbyte + varbyte through its routine
// Error code that the session-language and jsonvallist cases expect together with STATUS_SEVERE
// and a text in the error block's message buffer.
constexpr int32_t kInternal = 0x29998;

// Gives each test a fresh Expr bound to row_ before the body runs; table-driven tests build their
// own Row and Expr per case so that no instruction or row byte carries over between cases.
class InterpreterRun : public adu_test::StringTest {
protected:
    void SetUp() override
    {
        StringTest::SetUp();
        // Built after StringTest::SetUp so that cb_ is ready when the Expr takes it.
        e_ = std::make_unique<Expr>(cb_);
        e_->bind(row_);
    }
    int32_t err() const { return cb_.err_block.err_code; }
    // Opcode of the instruction at offset at.
    void patch_opcode(int32_t at, int16_t code) { std::memcpy(e_->cx() + at + 4, &code, 2); }
    Row row_{5};
    std::unique_ptr<Expr> e_;
};

TEST_F(InterpreterRun, EmptySegmentIsTrue)
{
    ASSERT_EQ(e_->finish(), STATUS_OK);
    // A stale 7 shows that the run itself writes 1 for a segment with no instructions, rather than
    // leaving the old value.
    e_->xb.xb_value = 7;
    EXPECT_EQ(e_->run(ADE_SEG_MAIN), STATUS_OK);
    EXPECT_EQ(e_->xb.xb_value, 1);
    EXPECT_EQ(e_->xb.xb_resume, 0);
}

// One comparison as a qualification, with and without the exit.
TEST_F(InterpreterRun, QualificationOfOneComparison)
{
    // value is the expected xb_value: 1 for TRUE, 0 for FALSE, -1 for UNKNOWN.
    struct Case {
        const char *name;
        int64_t a, b;
        bool a_null;
        bool exit;
        int32_t value;
    } cases[] = {
        {"equal, exit", 4, 4, false, true, 1},
        {"unequal, exit", 4, 5, false, true, 0},
        {"NULL input, exit", 4, 4, true, true, 0},
        {"NULL input, no exit: UNKNOWN", 4, 4, true, false, -1},
        {"unequal, no exit: FALSE", 1, 2, false, false, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Row row(5);
        Expr e(cb_);
        e.bind(row);
        // Only a can be NULL; b is never nullable, so the NULL cases test one side.
        const ExprOperand a = row.i(c.a, 4, true, c.a_null), b = row.i(c.b, 4);
        ASSERT_EQ(e.add(kAnyEq, {a, b}), STATUS_OK);
        if (c.exit) {
            ASSERT_EQ(e.add(ADE_EXIT_UNLESS_TRUE, {}), STATUS_OK);
        }
        // After the exit: a truth value written only when the run gets here.
        const ExprOperand flag = row.area(38, 1, 9);
        ASSERT_EQ(e.add(ADE_TRUTH_BOOL, {flag}), STATUS_OK);
        ASSERT_EQ(e.finish(), STATUS_OK);
        EXPECT_EQ(e.run(), STATUS_OK);
        EXPECT_EQ(e.xb.xb_value, c.value);
        // Without the exit the truth instruction always runs; with it only a TRUE comparison gets
        // there. For "unequal, exit" value is 0, so reached is false and the flag keeps its 9; for
        // "unequal, no exit" it is reached and written as 0.
        const bool reached = !c.exit || c.value == 1;
        EXPECT_EQ(row.at(flag)[0], reached ? (c.value == 1 ? 1 : 0) : 9);
    }
}

// Each case builds a valid comparison, then overwrites its opcode after finish, so the bad code
// reaches the run loop without passing through add.
TEST_F(InterpreterRun, OpcodesWithoutMeaning)
{
    struct Case {
        const char *name;
        int16_t opcode;
        int32_t code;
    } cases[] = {
        {"-3", -3, 0x22010},
        {"-2000 (IGNORE is never an instruction)", -2000, 0x22010},
        {"merged copy", ADE_MERGED_COPY, 0x22010},
        {"session id none handed out", -9, 0x22010},
        {"id above the registry's highest", 3996, 0x22010},
        {"id between the built-in and the added ones", 5000, 0x22010},
        {"a row without routine that is not inline", 951, 0x28999},
        {"an unused id: no descriptor, stops with 4", 576, 0x20FFF},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Row row(5);
        Expr e(cb_);
        e.bind(row);
        ASSERT_EQ(e.add(kAnyEq, {row.i(1), row.i(1)}), STATUS_OK);
        ASSERT_EQ(e.finish(), STATUS_OK);
        // The first instruction starts right after the header; its opcode is the two bytes at
        // offset 4.
        std::memcpy(e.cx() + ADE_HEADER_SIZE + 4, &c.opcode, 2);
        // Cleared so the code checked below is the one this run set.
        cb_.err_block.err_code = 0;
        // Only the unused id stops with a warning; every other case is an error, and all of them
        // leave xb_value at 0.
        EXPECT_EQ(e.run(), c.code == 0x20FFF ? STATUS_WARN : STATUS_ERROR);
        EXPECT_EQ(err(), c.code);
        EXPECT_EQ(e.xb.xb_value, 0);
    }
}

// SET_SKIP before a routine of three operands: a NULL input leaves the
// result NULL and the routine unexecuted; otherwise the null byte is
// cleared before the routine writes (the routine sees the result stripped).
TEST_F(InterpreterRun, SetSkipAndTheByteAfterTheCount)
{
    struct Case {
        const char *name;
        bool nullable_inputs, null;
        std::string bytes;  // the result's first 8 bytes afterwards
        unsigned char null_byte;
    } cases[] = {
        {"NULL input", true, true, std::string("\xEE\xEE\xEE\xEE\xEE\xEE\xEE\xEE", 8), 1},
        {"no NULL: cleared, result stripped", true, false,
         std::string("\x04\x00"
                     "abcd\xEE\xEE",
                     8),
         0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Row row(5);
        Expr e(cb_);
        e.bind(row);
        // Nullable varbyte result: a 2-byte count, 10 data bytes and 1 null byte, 13 in all,
        // filled with 0xEE so bytes nobody writes stay visible.
        const ExprOperand r = row.area(-24, 2 + 10 + 1, 0xEE);
        // Byte 12 is the null byte; starting it at 0xEE makes both a final 1 and a final 0 prove
        // the interpreter wrote it.
        row.at(r)[12] = c.nullable_inputs ? 0xEE : 0;
        const ExprOperand a = row.var(24, "ab", 2, c.nullable_inputs, c.null);
        const ExprOperand b = row.var(24, "cd", 2, c.nullable_inputs);
        ASSERT_EQ(e.add(kConcatVb, {r, a, b}), STATUS_OK);
        ASSERT_EQ(e.finish(), STATUS_OK);
        EXPECT_EQ(e.run(), STATUS_OK);
        // With a NULL input the first 8 bytes are still 0xEE, so the routine never ran; otherwise
        // they hold count 4, "abcd", and two untouched 0xEE bytes beyond the count.
        EXPECT_EQ(row.str(r, 8), c.bytes);
        EXPECT_EQ(row.at(r)[12], c.null_byte);
    }
}

// adg_vlup_setnull stays inside the value, before its null byte.
TEST(VlupSetNull, WritesOnlyInsideTheValue)
{
    struct Case {
        const char *name;
        int16_t dt;
        std::vector<unsigned char> in, out;
    } cases[] = {
        {"varchar, room after the count",
         -21,
         {2, 0, 'a', 'b', 9, 9, 0},
         {2, 0, 'a', 'b', 0, 9, 0}},
        {"varchar, count fills the value", -21, {3, 0, 'a', 'b', 'c', 0}, {3, 0, 'a', 'b', 'c', 0}},
        {"varchar, count beyond the value", -21, {200, 0, 'a', 9, 0}, {200, 0, 'a', 9, 0}},
        {"nvarchar counts units", -27, {1, 0, 'a', 0, 9, 9, 0}, {1, 0, 'a', 0, 0, 9, 0}},
        {"not nullable", 21, {1, 0, 'a', 9, 0}, {1, 0, 'a', 9, 0}},
        {"char is left alone", -20, {1, 0, 'a', 9, 0}, {1, 0, 'a', 9, 0}},
    };
    for (Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The value spans the whole vector, null byte included, so any write outside it would not
        // show as a change inside it.
        DataValue v{c.in.data(), static_cast<int32_t>(c.in.size()), c.dt, 0, 0, 0};
        adg_vlup_setnull(&v);
        EXPECT_EQ(c.in, c.out);
    }
}

// ---- Session instances through a test language ------------------------------

constexpr int kLang = 4;

// Global because the hook signatures carry no test context; SetUp replaces it with a fresh one for
// every test.
struct HookLog {
    int32_t exec_calls = 0, cmp_calls = 0;
    int32_t exec_status = STATUS_OK;
    int32_t cmp_result = 0;
    int32_t count = 0;
    uint32_t set_flags = 0;
    AdfControlBlock *cb = nullptr;
    void *bases_seen = nullptr;
} g_log;

// Records the operand count and base array it was handed, and ORs set_flags into the session flags
// to stand for host stop flags raised during the call.
int32_t test_exec(void *, const void *, void **bases, int32_t count, void **)
{
    ++g_log.exec_calls;
    g_log.count = count;
    g_log.bases_seen = bases;
    if (g_log.cb != nullptr) g_log.cb->session_flags |= g_log.set_flags;
    return g_log.exec_status;
}

// cmp_result 0 makes the comparison equal (value 1); 1 makes it unequal (value 0).
int32_t test_cmp(void *, const void *, void **, int32_t count, void **, int32_t *result)
{
    ++g_log.cmp_calls;
    g_log.count = count;
    *result = g_log.cmp_result;
    return STATUS_OK;
}

// The tests overwrite the global entry adf_udf_control[kLang], so SetUp saves it and TearDown puts
// it back before the registry is dropped.
class InterpreterSession : public InterpreterRun {
protected:
    void SetUp() override
    {
        InterpreterRun::SetUp();
        saved_ = adf_udf_control[kLang];
        g_log = HookLog{};
        g_log.cb = &cb_;
        reg_ = std::make_unique<resolve_test::SessionRegistry>(cb_);
    }
    void TearDown() override
    {
        adf_udf_control[kLang] = saved_;
        reg_.reset();
        InterpreterRun::TearDown();
    }
    // Registers an operation and one instance of it in the session registry and returns the
    // instance id, which add then uses as the opcode. Without a built-in id each call takes the
    // next negative id (-6, -7, ...) under a name; comparisons get two type-30 inputs and a
    // type-38 result, other kinds one type-30 input and a type-30 result.
    int16_t instance(uint8_t kind, int16_t opid_of_builtin = -1)
    {
        const int16_t opid = opid_of_builtin >= 0 ? opid_of_builtin : next_op_--;
        OperationEntry *op = reg_->add_operation(opid, opid >= 0 ? nullptr : "i60_fn", kind);
        FunctionInstanceDescriptor d = resolve_test::descriptor(
            0, opid, 0,
            kind == ADI_COMPARISON ? std::vector<int16_t>{30, 30} : std::vector<int16_t>{30},
            kind == ADI_COMPARISON ? 38 : 30, kind);
        d.fi_npreinst = ADE_NPI_IGNORE;
        FunctionInstanceDescriptor *fi = reg_->add_instance(op, d);
        fi->fi_lang = kLang;
        return fi->fi_id;
    }
    LanguageControlEntry saved_{};
    std::unique_ptr<resolve_test::SessionRegistry> reg_;
    int16_t next_op_ = -6;
};

TEST_F(InterpreterSession, ThroughTheLanguageHooks)
{
    adf_udf_control[kLang].execute = test_exec;
    adf_udf_control[kLang].compare = test_cmp;
    const int16_t fn = instance(ADI_NORMAL);
    // Built on built-in operation 8, so the comparison instance is not named.
    const int16_t eq = instance(ADI_COMPARISON, 8);
    struct Case {
        const char *name;
        int32_t exec_status, cmp_result;
        int32_t status, value;
    } cases[] = {
        {"equal", STATUS_OK, 0, STATUS_OK, 1},
        {"unequal", STATUS_OK, 1, STATUS_OK, 0},
        {"a warning goes on and is returned", STATUS_WARN, 0, STATUS_WARN, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Row row(5);
        Expr e(cb_);
        e.bind(row);
        // A 4-byte result and one input make two operands, the count each hook expects to be
        // handed.
        ASSERT_EQ(e.add(fn, {row.area(30, 4), row.i(1)}), STATUS_OK);
        ASSERT_EQ(e.add(eq, {row.i(1), row.i(2)}), STATUS_OK);
        ASSERT_EQ(e.finish(), STATUS_OK);
        g_log.exec_status = c.exec_status;
        g_log.cmp_result = c.cmp_result;
        // g_log outlives the cases, so the call counters are reset here.
        g_log.exec_calls = g_log.cmp_calls = 0;
        EXPECT_EQ(e.run(), c.status);
        EXPECT_EQ(e.xb.xb_value, c.value);
        EXPECT_EQ(g_log.exec_calls, 1);
        EXPECT_EQ(g_log.cmp_calls, 1);
        EXPECT_EQ(g_log.count, 2);
        // The hook receives the expression's own base array, not a copy built for the call.
        EXPECT_EQ(g_log.bases_seen, static_cast<void *>(e.bases));
    }
}

TEST_F(InterpreterSession, LanguageWithoutHooksAndSessionAggregates)
{
    const int16_t fn = instance(ADI_NORMAL);
    const int16_t eq = instance(ADI_COMPARISON, 8);
    const int16_t agg = instance(ADI_AGGREGATE);
    struct Case {
        const char *name;
        int16_t id;
        bool hooks;
        std::string text;
    } cases[] = {
        {"no execute hook", fn, false, "adex udf"},
        {"no compare hook", eq, false, "adex cmp udf"},
        {"an aggregate calls nothing", agg, true, "adex udf agg"},
    };
    // The run writes its message here; the case texts are searched within msg_length bytes of it.
    char msg[200];
    cb_.err_block.msg_buffer = msg;
    cb_.err_block.msg_buffer_length = sizeof msg;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Every case starts from an empty language entry; only the aggregate case installs hooks,
        // and it still expects neither to be called.
        adf_udf_control[kLang] = LanguageControlEntry{};
        if (c.hooks) {
            adf_udf_control[kLang].execute = test_exec;
            adf_udf_control[kLang].compare = test_cmp;
        }
        g_log.exec_calls = g_log.cmp_calls = 0;
        Row row(5);
        Expr e(cb_);
        e.bind(row);
        ASSERT_EQ(e.add(c.id, {row.area(30, 4), row.i(1)}), STATUS_OK);
        ASSERT_EQ(e.finish(), STATUS_OK);
        EXPECT_EQ(e.run(), STATUS_SEVERE);
        EXPECT_EQ(err(), kInternal);
        EXPECT_NE(std::string(msg, cb_.err_block.msg_length).find(c.text), std::string::npos)
            << std::string(msg, cb_.err_block.msg_length);
        EXPECT_EQ(g_log.exec_calls + g_log.cmp_calls, 0);
    }
}

// The host's stop flags, read after every instruction, and the flag that
// lets ordering comparisons go on.
TEST_F(InterpreterSession, HostStopFlags)
{
    adf_udf_control[kLang].execute = test_exec;
    const int16_t fn = instance(ADI_NORMAL);
    struct Case {
        const char *name;
        uint32_t set_by_hook;
        int32_t status;
        bool second_reached;
    } cases[] = {
        {"none", 0, STATUS_OK, true},
        {"0x8000 ends with 5", 0x8000, STATUS_ERROR, false},
        {"0x10000 ends with 4", 0x10000, STATUS_WARN, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Row row(5);
        Expr e(cb_);
        e.bind(row);
        const ExprOperand flag = row.area(38, 1, 9);
        ASSERT_EQ(e.add(fn, {row.area(30, 4), row.i(1)}), STATUS_OK);
        ASSERT_EQ(e.add(ADE_TRUTH_BOOL, {flag}), STATUS_OK);
        ASSERT_EQ(e.finish(), STATUS_OK);
        // Bits left over from an earlier run are cleared at the start.
        cb_.session_flags = 0x8000 | 0x10000;
        g_log.set_flags = c.set_by_hook;
        EXPECT_EQ(e.run(), c.status);
        // The flag keeps its 9 when the run stops after the call, before the truth instruction.
        EXPECT_EQ(row.at(flag)[0], c.second_reached ? 1 : 9);
        // Cleared so the bits do not carry into the next case or test.
        cb_.session_flags = 0;
    }
}

}  // namespace

namespace {

// A jsonvallist operand whose count is out of range, or beyond the
// operands that follow it, is refused before the routine runs.
TEST_F(InterpreterRun, JsonValueListCounts)
{
    struct Case {
        const char *name;
        int32_t count;
        uint8_t keys;
        bool ok;
    } cases[] = {
        {"no entries: the routine runs", 0, 0, true},
        {"101 entries", 101, 0, false},
        {"negative", -1, 0, false},
        {"one entry, no operand follows", 1, 1, false},
    };
    char msg[200];
    cb_.err_block.msg_buffer = msg;
    cb_.err_block.msg_buffer_length = sizeof msg;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Row row(5, 16384);
        Expr e(cb_);
        e.bind(row);
        const ExprOperand r = row.area(30, 4, 0);
        // A zeroed list whose count and key flag are then set directly, without entries.
        const ExprOperand list = row.area(ADE_JSONVALLIST_TYPE, sizeof(JsonValueList), 0);
        JsonValueList *l = reinterpret_cast<JsonValueList *>(row.at(list));
        l->jl_count = c.count;
        l->jl_has_keys = c.keys;
        // The instruction has just these two operands, so a keyed count of 1 has no key or value
        // operand to draw on.
        ASSERT_EQ(e.add(2011, {r, list}), STATUS_OK);  // hash(any) through its routine
        ASSERT_EQ(e.finish(), STATUS_OK);
        // Cleared so a refused case shows only the code its own run set.
        cb_.err_block.err_code = 0;
        const int32_t st = e.run();
        if (c.ok) {
            EXPECT_EQ(st, STATUS_OK);
        } else {
            EXPECT_EQ(st, STATUS_SEVERE);
            EXPECT_EQ(err(), kInternal);
            EXPECT_NE(std::string(msg, cb_.err_block.msg_length).find("adex jsonvallist"),
                      std::string::npos);
        }
    }
}

}  // namespace

namespace {

// A jsonvallist with two keyed entries draws the four operands after it
// into its value; the routine gets the operand count less four.  The
// builder knows no instance of that shape, so the instruction is laid out
// as a list search and rewritten in place.
TEST_F(InterpreterRun, JsonValueListDrawsTheFollowingOperands)
{
    Row row(5, 16384);
    Expr e(cb_);
    e.bind(row);
    std::vector<ExprOperand> ops;
    for (int i = 0; i < 6; ++i) ops.push_back(row.i(i, 4));
    // Laid out as a six-operand list search only to reserve room for six operands; opcode and
    // operands are overwritten below.
    ASSERT_EQ(e.add(ADE_IN_LIST, ops), STATUS_OK);
    ASSERT_EQ(e.finish(), STATUS_OK);
    const ExprOperand r = row.area(30, 4, 0);
    const ExprOperand list = row.area(ADE_JSONVALLIST_TYPE, sizeof(JsonValueList), 0);
    const ExprOperand k1 = row.var(21, "k1"), v1 = row.i(11), k2 = row.var(21, "k2"),
                      v2 = row.i(22);
    JsonValueList *l = reinterpret_cast<JsonValueList *>(row.at(list));
    l->jl_count = 2;
    l->jl_has_keys = 1;
    const ExprOperand laid[6] = {r, list, k1, v1, k2, v2};
    unsigned char *at = e.cx() + ADE_HEADER_SIZE;
    const int16_t hash = 2011;  // hash(any) through its routine, two operands
    std::memcpy(at + 4, &hash, 2);
    // Result, list, then key/value pairs: two keyed entries draw four operands, leaving 6 - 4 = 2
    // for the routine.
    std::memcpy(at + ADE_INSTR_HEAD_SIZE, laid, sizeof laid);
    EXPECT_EQ(e.run(), STATUS_OK) << std::hex << err();
    EXPECT_EQ(l->jl_keys[0].db_data, static_cast<void *>(row.at(k1)));
    EXPECT_EQ(l->jl_values[0].db_data, static_cast<void *>(row.at(v1)));
    EXPECT_EQ(l->jl_keys[1].db_data, static_cast<void *>(row.at(k2)));
    // v2 came from row.i, so the drawn entry keeps that operand's type 30.
    EXPECT_EQ(l->jl_values[1].db_datatype, 30);
    EXPECT_EQ(l->jl_values[1].db_data, static_cast<void *>(row.at(v2)));
    // The routine hashed the list itself (it got two operands, not six).
    DataValue lv{row.at(list), list.opr_len, list.opr_dt, 0, 0, 0};
    int32_t expected = 0;
    DataValue out{&expected, 4, 30, 0, 0, 0};
    ASSERT_EQ(adu_hash(&cb_, &lv, &out), STATUS_OK);
    EXPECT_EQ(row.get<int32_t>(r), expected);
}

}  // namespace
