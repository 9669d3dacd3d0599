// The expression operators: branches and exits, truth operators, moving
// and describing values, ordering comparisons, list searches, key
// building, aggregates through their routines, averages and the
// scalar-subquery check.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "ade.h"
#include "adf.h"
#include "aduagg.h"
#include "aduucol.h"
#include "cx_run.h"
#include "string_fixture.h"

namespace {

using cx_run::Expr;
using cx_run::opnd;
using cx_run::Row;

// Error code expected whenever a run here ends in STATUS_SEVERE: a not-nullable singleton with no
// row, a date average and key-build mode 4.
constexpr int32_t kInternal = 0x29998;

// Fixture over StringTest. It adds a way to reach the first compiled instruction, so tests can
// patch forms the builder refuses, a decimal precision limit and a shortcut to the error code.
class ExprOperators : public adu_test::StringTest {
protected:
    // The first instruction of segment 2 (the builder refuses the forms
    // some tests need: they patch it).
    unsigned char *first_instruction(Expr &e)
    {
        // The offset is read with memcpy from byte 40 + ADE_SEGMENT_DESC_SIZE + 8, a field of
        // segment 2's descriptor, so no alignment of the compiled bytes is assumed.
        int32_t at;
        std::memcpy(&at, e.cx() + 40 + ADE_SEGMENT_DESC_SIZE + 8, 4);
        // The field holds an offset from the start of the compiled expression, so adding it to
        // cx() gives the instruction's address.
        return e.cx() + at;
    }
    void SetUp() override
    {
        StringTest::SetUp();
        // This is set after the base setup, so 39 is the limit in force for every test of this
        // fixture.
        cb_.max_decimal_precision = 39;
    }
    // The code stays in cb_ across runs, so tests that expect a particular code, or none, clear
    // err_code before running.
    int32_t err() const { return cb_.err_block.err_code; }
};

// Control of the run: a condition set by qx_true / qx_false / qx_unknown,
// then the operator; a flag written after it shows whether the run got
// there.
TEST_F(ExprOperators, BranchesExitsAndTruth)
{
    // These condition opcodes set the truth value that the operator under test then reads. The run
    // reports it in xb_value as 1, 0 or -1.
    constexpr int16_t kTrue = 895, kFalse = 894, kUnknown = 896;
    struct Case {
        const char *name;
        int16_t cond;
        int16_t op;
        bool target_past_end;
        bool later_exit;
        int32_t value;
        int flag1, flag2;  // bytes written by TRUTH_BOOL at two places (9: not reached)
    } cases[] = {
        {"skip past exit, TRUE, no exit later: ends TRUE", kTrue, ADE_SKIP_PAST_EXIT, false, false,
         1, 9, 9},
        {"skip past exit, TRUE, exit later: continues after it", kTrue, ADE_SKIP_PAST_EXIT, false,
         true, 1, 9, 1},
        {"skip past exit, FALSE: goes on", kFalse, ADE_SKIP_PAST_EXIT, false, false, 0, 0, 0},
        {"jump exit unless true, UNKNOWN, past the end: 0", kUnknown, ADE_JUMP_EXIT_UNLESS_TRUE,
         true, false, 0, 9, 9},
        {"jump exit unless true, TRUE: goes on", kTrue, ADE_JUMP_EXIT_UNLESS_TRUE, true, false, 1,
         1, 1},
        {"jump if true, TRUE, to the second flag", kTrue, ADE_JUMP_IF_TRUE, false, false, 1, 9, 1},
        {"jump if true, FALSE: goes on", kFalse, ADE_JUMP_IF_TRUE, false, false, 0, 0, 0},
        {"jump, past the end: ends normally", kFalse, ADE_JUMP, true, false, 0, 9, 9},
        {"jump reset, UNKNOWN: TRUE and jumps", kUnknown, ADE_JUMP_RESET, false, false, 1, 9, 1},
        {"jump reset, TRUE: stays", kTrue, ADE_JUMP_RESET, false, false, 1, 1, 1},
        {"qx_unknown then exit: 0", kUnknown, ADE_EXIT_UNLESS_TRUE, false, false, 0, 9, 9},
        {"truth not keeps UNKNOWN", kUnknown, ADE_TRUTH_NOT, false, false, -1, 0, 0},
        {"truth not of FALSE", kFalse, ADE_TRUTH_NOT, false, false, 1, 1, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Row row(5);
        Expr e(cb_);
        e.bind(row);
        // Both flags are one-byte areas of type 38 pre-filled with 9, so a TRUTH_BOOL that is
        // never reached leaves 9 behind.
        const ExprOperand f1 = row.area(38, 1, 9), f2 = row.area(38, 1, 9);
        // The label is made before any instruction. It is resolved later, either before the second
        // flag write or after it, which is the end of the segment.
        ExprOperand lab = e.label();
        ASSERT_EQ(e.add(c.cond, {}), STATUS_OK);
        // Branch opcodes need the label as their target and go through e.branch. The rest are
        // added with no operands.
        const bool branch = c.op == ADE_JUMP_EXIT_UNLESS_TRUE || c.op == ADE_JUMP_IF_TRUE ||
                            c.op == ADE_JUMP || c.op == ADE_JUMP_RESET;
        if (branch) {
            ASSERT_EQ(e.branch(c.op, lab), STATUS_OK);
        } else {
            ASSERT_EQ(e.add(c.op, {}), STATUS_OK);
        }
        ASSERT_EQ(e.add(ADE_TRUTH_BOOL, {f1}), STATUS_OK);
        // With the extra exit, "skip past exit, TRUE, exit later" leaves f1 at 9 and writes 1 to
        // f2. The run resumes right after this exit instead of ending.
        if (c.later_exit) {
            ASSERT_EQ(e.add(ADE_EXIT_UNLESS_TRUE, {}), STATUS_OK);
        }
        // Resolving here makes a taken jump land on the second flag write. For example, "jump if
        // true, TRUE" leaves f1 at 9 and sets f2 to 1.
        if (branch && !c.target_past_end) e.resolve(lab);
        ASSERT_EQ(e.add(ADE_TRUTH_BOOL, {f2}), STATUS_OK);
        // Resolving after the last write puts the target past the end. A taken jump then ends the
        // run with both flags still 9.
        if (branch && c.target_past_end) e.resolve(lab);
        ASSERT_EQ(e.finish(), STATUS_OK);
        EXPECT_EQ(e.run(), STATUS_OK);
        EXPECT_EQ(e.xb.xb_value, c.value);
        EXPECT_EQ(row.at(f1)[0], c.flag1);
        EXPECT_EQ(row.at(f2)[0], c.flag2);
    }
}

// SKIP before an aggregate step with a NULL input: the step is not
// performed, xb_nullskip is set and the accumulator stays.
TEST_F(ExprOperators, SkipBeforeAnAggregateStep)
{
    Row row(5);
    Expr e(cb_);
    e.bind(row);
    // This accumulator is nullable but holds a non-NULL 41. The step's input below is nullable and
    // NULL, which is what makes the step skip.
    const ExprOperand acc = row.i(41, 4, true, false);
    // Opcode 90 is the count step. Its NULL second operand must leave acc untouched and set
    // xb_nullskip.
    ASSERT_EQ(e.add(90, {acc, row.i(1, 4, true, true)}), STATUS_OK);  // count
    ASSERT_EQ(e.finish(), STATUS_OK);
    EXPECT_EQ(e.run(), STATUS_OK);
    EXPECT_EQ(e.xb.xb_nullskip, 1);
    EXPECT_EQ(row.get<int32_t>(acc), 41);
}

TEST_F(ExprOperators, BooleanTruthBothWays)
{
    struct Case {
        const char *name;
        int byte;
        bool nullable, null;
        int32_t value;
        // The back value is the value byte followed by the null byte. For example, NULL writes 0
        // then 1, even though the input byte was 1.
        std::string back;  // TRUTH_BOOL into a nullable boolean
    } cases[] = {
        {"TRUE", 1, false, false, 1, std::string("\x01\x00", 2)},
        {"FALSE", 0, true, false, 0, std::string("\x00\x00", 2)},
        {"NULL", 1, true, true, -1, std::string("\x00\x01", 2)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Row row(5);
        Expr e(cb_);
        e.bind(row);
        // The third and fourth arguments make the boolean nullable and, for the NULL case, mark it
        // NULL regardless of its byte.
        const ExprOperand b =
            row.raw(38, std::string(1, static_cast<char>(c.byte)), c.nullable, c.null);
        // A negative datatype marks the result nullable: 2 bytes hold the value and its null byte.
        // The fill of 7 proves that both bytes get written.
        const ExprOperand out = row.area(-38, 2, 7);
        ASSERT_EQ(e.add(ADE_BOOL_TRUTH, {b}), STATUS_OK);
        ASSERT_EQ(e.add(ADE_TRUTH_BOOL, {out}), STATUS_OK);
        ASSERT_EQ(e.finish(), STATUS_OK);
        EXPECT_EQ(e.run(), STATUS_OK);
        EXPECT_EQ(e.xb.xb_value, c.value);
        EXPECT_EQ(row.str(out, 2), c.back);
    }
}

// Ordering comparisons: NULL rules, the comparison by operand 0's type,
// the stop, and the host flag that lets the run go on.
TEST_F(ExprOperators, OrderAndSortCompare)
{
    // The NaN case shows that an ordering comparison of NaN against 1 reports 0 and lets the run
    // go on.
    const double nan = std::nan("");
    struct Case {
        const char *name;
        int16_t op;
        int kind;  // 0 i4 (nullable), 1 f8, 2 char/varchar, 3 text
        double a, b;
        bool anull, bnull;
        std::string sa, sb;
        // compare is the expected xb_compare. stops says whether the comparison ends the run
        // before TRUTH_BOOL when the session flags are 0.
        int32_t compare;
        bool stops;
    } cases[] = {
        {"sort: two NULLs go on", ADE_SORT_COMPARE, 0, 0, 0, true, true, "", "", 0, false},
        {"sort: NULL against 5", ADE_SORT_COMPARE, 0, 0, 5, true, false, "", "", 1, true},
        {"sort: 5 against NULL", ADE_SORT_COMPARE, 0, 5, 0, false, true, "", "", -1, true},
        {"order: two NULLs", ADE_ORDER_COMPARE, 0, 0, 0, true, true, "", "", 5, true},
        {"order: NULL first", ADE_ORDER_COMPARE, 0, 0, 1, true, false, "", "", 3, true},
        {"order: NULL second", ADE_ORDER_COMPARE, 0, 1, 0, false, true, "", "", 4, true},
        {"order: 3 < 4", ADE_ORDER_COMPARE, 0, 3, 4, false, false, "", "", -1, true},
        {"order: 4 = 4 goes on", ADE_ORDER_COMPARE, 0, 4, 4, false, false, "", "", 0, false},
        {"order: NaN against 1 is equal", ADE_ORDER_COMPARE, 1, nan, 1, false, false, "", "", 0,
         false},
        {"order: char 'ab' = varchar 'ab  '", ADE_ORDER_COMPARE, 2, 0, 0, false, false, "ab",
         "ab  ", 0, false},
        {"order: 'ab' > 'ab' tab", ADE_ORDER_COMPARE, 2, 0, 0, false, false, "ab", "ab\t", 1, true},
        {"order: text 'ab' < 'ab ' (no padding)", ADE_ORDER_COMPARE, 3, 0, 0, false, false, "ab",
         "ab ", -1, true},
    };
    // The char, varchar and text cases compare under this single-byte character set.
    charset("ISO88591");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case runs twice, once with session flags 0 and once with 0x1000, the host flag that
        // lets a decided non-NULL comparison go on.
        for (uint32_t flags : {0u, 0x1000u}) {
            Row row(5);
            Expr e(cb_);
            e.bind(row);
            ExprOperand a{}, b{};
            switch (c.kind) {
                case 0:
                    a = row.i(static_cast<int64_t>(c.a), 4, true, c.anull);
                    b = row.i(static_cast<int64_t>(c.b), 4, true, c.bnull);
                    break;
                case 1:
                    a = row.f8(c.a);
                    b = row.f8(c.b);
                    break;
                case 2:
                    // This pairs char against varchar, so the shorter value is padded with blanks.
                    // 'ab' equals 'ab  ', and 'ab' padded with a blank sorts above 'ab' followed
                    // by a tab, giving 1.
                    a = row.raw(20, c.sa);
                    b = row.var(21, c.sb);
                    break;
                default:
                    // Text against text is not padded, so 'ab' is shorter and sorts below 'ab ',
                    // giving -1.
                    a = row.var(37, c.sa);
                    b = row.var(37, c.sb);
                    break;
            }
            const ExprOperand flag = row.area(38, 1, 9);
            ASSERT_EQ(e.add(c.op, {a, b}), STATUS_OK);
            ASSERT_EQ(e.add(ADE_TRUTH_BOOL, {flag}), STATUS_OK);
            ASSERT_EQ(e.finish(), STATUS_OK);
            // The flags are read when the run starts, so setting them after finish() is enough.
            cb_.session_flags = flags;
            EXPECT_EQ(e.run(), STATUS_OK);
            EXPECT_EQ(e.xb.xb_compare, c.compare);
            // NULL decisions stop whatever the flags; others only without 0x1000.
            const bool null_case = c.anull || c.bnull;
            // For example, "order: 3 < 4" stops only with flags 0. With 0x1000 the flag gets 1 and
            // xb_value is 1. "sort: NULL against 5" stops both times.
            const bool stopped = c.stops && (null_case || flags == 0);
            EXPECT_EQ(row.at(flag)[0], stopped ? 9 : 1) << "flags " << flags;
            EXPECT_EQ(e.xb.xb_value, stopped ? 0 : 1);
        }
    }
    // The last pass ran with 0x1000, so the flags are put back to 0 once the loop is done.
    cb_.session_flags = 0;
}

// Beside it: text equality performed inline pads with blanks.
TEST_F(ExprOperators, TextEqualityPadsWhereOrderingDoesNot)
{
    charset("ISO88591");
    Row row(5);
    Expr e(cb_);
    e.bind(row);
    // Opcode 1 on two text operands compares for equality. Here 'ab' and 'ab ' are equal (xb_value
    // 1), where the ordering test above found 'ab' below 'ab '.
    ASSERT_EQ(e.add(1, {row.var(37, "ab"), row.var(37, "ab ")}), STATUS_OK);
    ASSERT_EQ(e.finish(), STATUS_OK);
    EXPECT_EQ(e.run(), STATUS_OK);
    EXPECT_EQ(e.xb.xb_value, 1);
}

TEST_F(ExprOperators, ListSearch)
{
    struct Case {
        const char *name;
        int16_t op;
        std::vector<int> list;
        int probe;
        bool null;
        // compare is the expected xb_compare. A value absent from the list gives 6 when it lies
        // between entries or when there is no list, -1 below the list, 1 above it and 3 for a NULL
        // probe.
        int32_t compare, value;
    } cases[] = {
        {"no list", ADE_IN_LIST, {}, 3, false, 6, 0},
        {"found", ADE_IN_LIST, {1, 3, 5}, 3, false, 0, 1},
        {"below the list", ADE_IN_LIST, {1, 3, 5}, 0, false, -1, 0},
        {"above the list", ADE_IN_LIST, {1, 3, 5}, 9, false, 1, 0},
        {"between", ADE_IN_LIST, {1, 3, 5}, 4, false, 6, 0},
        {"not in, found", ADE_NOT_IN_LIST, {1, 3, 5}, 5, false, 0, 0},
        {"not in, missing", ADE_NOT_IN_LIST, {1, 3, 5, 7}, 2, false, 6, 1},
        {"NULL probe", ADE_IN_LIST, {1, 3, 5}, 0, true, 3, -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Row row(5);
        Expr e(cb_);
        e.bind(row);
        // The probe is operand 0 and nullable. The list entries follow it as non-nullable i4
        // values in ascending order.
        std::vector<ExprOperand> ops{row.i(c.probe, 4, true, c.null)};
        for (int v : c.list) ops.push_back(row.i(v, 4));
        // The builder refuses an instruction with no list entry, so a placeholder 0 is added here
        // and the instruction is patched after finish().
        if (c.list.empty()) ops.push_back(row.i(0, 4));
        ASSERT_EQ(e.add(c.op, ops), STATUS_OK);
        ASSERT_EQ(e.finish(), STATUS_OK);
        if (c.list.empty()) {
            const int16_t one = 1;
            // This writes 1 into the 16-bit field at byte 6 of the instruction. With it, "no list"
            // runs and reports compare 6 and value 0, as for a value that is missing.
            std::memcpy(first_instruction(e) + 6, &one, 2);
        }
        EXPECT_EQ(e.run(), STATUS_OK);
        EXPECT_EQ(e.xb.xb_compare, c.compare);
        EXPECT_EQ(e.xb.xb_value, c.value);
    }
}

TEST_F(ExprOperators, MovingAndDescribingValues)
{
    Row row(5);
    Expr e(cb_);
    e.bind(row);
    const ExprOperand src = row.raw(20, "abcdef");
    const ExprOperand dst = row.area(20, 6, 0);
    // The 16-byte area receives src's address and, at byte 8, its 4-byte length, which a later
    // check reads as 6.
    const ExprOperand al = row.area(23, 16, 0);
    const ExprOperand ds = row.area(23, sizeof(DataValue), 0);
    const ExprOperand flagged = row.raw(20, "xy", true, true);
    const ExprOperand target = row.area(20, 2, 0);
    ASSERT_EQ(e.add(ADE_COPY, {dst, src}), STATUS_OK);
    ASSERT_EQ(e.add(ADE_ADDR_LENGTH, {al, src}), STATUS_OK);
    // This describes a 6-byte type-20 operand at src's offset. Its trailing 3 and 7 come back as
    // db_prec and db_collation in the DataValue written to ds.
    ASSERT_EQ(e.add(ADE_DESCRIBE, {ds, opnd(6, 20, 5, src.opr_offset, 3, 7)}), STATUS_OK);
    // flagged is nullable and NULL while target is a non-nullable type 20. This last instruction
    // is the one that fails the run.
    ASSERT_EQ(e.add(ADE_NOTNULL_CHECK, {target, flagged}), STATUS_OK);
    ASSERT_EQ(e.finish(), STATUS_OK);
    // The run fails with 0x21012 at the not-null check, yet the checks below show that the three
    // earlier instructions had already written their results.
    EXPECT_EQ(e.run(), STATUS_ERROR);
    EXPECT_EQ(err(), 0x21012);
    EXPECT_EQ(row.str(dst, 6), "abcdef");
    EXPECT_EQ(row.get<void *>(al), static_cast<void *>(row.at(src)));
    EXPECT_EQ(row.get<int32_t>(opnd(4, 30, 5, al.opr_offset + 8)), 6);
    DataValue d;
    std::memcpy(&d, row.at(ds), sizeof d);
    EXPECT_EQ(d.db_data, static_cast<void *>(row.at(src)));
    EXPECT_EQ(d.db_length, 6);
    EXPECT_EQ(d.db_datatype, 20);
    EXPECT_EQ(d.db_prec, 3);
    EXPECT_EQ(d.db_collation, 7);
    EXPECT_EQ(d.db_metaloc, 0);  // not written
}

TEST_F(ExprOperators, SingletonAndItsMarker)
{
    struct Case {
        const char *name;
        int32_t count;
        bool nullable;
        int32_t status;
        std::string bytes;  // the result afterwards
    } cases[] = {
        {"one row", 1, true, STATUS_OK, std::string("\x07\x00\x00\x00\x00", 5)},
        {"two rows: marked", 2, true, STATUS_OK, std::string("\x07\x00\x00\x00\x02", 5)},
        {"no row: NULL", 0, true, STATUS_OK, std::string("\xEE\xEE\xEE\xEE\xEF", 5)},
        {"no row, not nullable", 0, false, STATUS_SEVERE, std::string("\xEE\xEE\xEE\xEE", 4)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Row row(5);
        Expr e(cb_);
        e.bind(row);
        // The nullable result takes 5 bytes, 4 for the value and 1 null byte, while the plain one
        // takes 4. The 0xEE fill shows which bytes get written.
        const ExprOperand r = row.area(c.nullable ? -30 : 30, c.nullable ? 5 : 4, 0xEE);
        const ExprOperand v = row.i(7, 4, c.nullable, false);
        ASSERT_EQ(e.add(ADE_SINGLETON, {r, v, row.i(c.count)}), STATUS_OK);
        ASSERT_EQ(e.finish(), STATUS_OK);
        EXPECT_EQ(e.run(), c.status);
        // With no row the value bytes keep 0xEE and only bit 0 of the null byte is set (0xEE
        // becomes 0xEF). Two rows leave 0x02 there, and one row leaves 0.
        EXPECT_EQ(row.str(r, c.nullable ? 5 : 4), c.bytes);
        if (c.status != STATUS_OK) {
            EXPECT_EQ(err(), kInternal);
        }
    }
}

TEST_F(ExprOperators, Averages)
{
    struct Case {
        const char *name;
        int16_t op;
        int16_t dt;
        int32_t len;
        double sum;
        int32_t count;
        int32_t status, code;
        double value;
        bool null;
    } cases[] = {
        {"money 1000 over 3", ADE_AVERAGE_NULL, -5, 9, 1000, 3, STATUS_OK, 0, 333, false},
        {"float 10 over 4", ADE_AVERAGE, -31, 9, 10, 4, STATUS_OK, 0, 2.5, false},
        {"float4 result", ADE_AVERAGE, 31, 4, 1, 3, STATUS_OK, 0, static_cast<float>(1.0 / 3),
         false},
        {"empty: left alone", ADE_AVERAGE, -31, 9, 10, 0, STATUS_OK, 0, -1, false},
        {"empty: NULL", ADE_AVERAGE_NULL, -31, 9, 10, 0, STATUS_OK, 0, -1, true},
        {"empty, not nullable", ADE_AVERAGE_NULL, 31, 8, 10, 0, STATUS_ERROR, 0x21012, -1, false},
        {"date average: its unit", ADE_AVERAGE, -3, 13, 0, 2, STATUS_SEVERE, kInternal, -1, false},
    };
    // Each average runs in the finishing segment. The sum is an f8 and the count an i4, and the
    // result area's datatype and length come from the case.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Row row(5);
        Expr e(cb_);
        e.bind(row);
        const ExprOperand r = row.area(c.dt, c.len, 0);
        double init = -1;
        // The first 8 bytes are preset to -1, so "empty: left alone" can show that ADE_AVERAGE
        // writes nothing for a count of 0. The 4-byte float result is not preset.
        if (c.len >= 8) std::memcpy(row.at(r), &init, 8);
        const ExprOperand sum = row.f8(c.sum);
        ASSERT_EQ(e.add(c.op, {r, sum, row.i(c.count)}, ADE_SEG_FINIT), STATUS_OK);
        ASSERT_EQ(e.finish(), STATUS_OK);
        // The code is cleared so that the cases expecting 0 are not judged by an earlier case's
        // error.
        cb_.err_block.err_code = 0;
        EXPECT_EQ(e.run(ADE_SEG_FINIT), c.status);
        EXPECT_EQ(err(), c.code);
        if (c.status != STATUS_OK) continue;
        const bool nullable = c.dt < 0;
        if (nullable) {
            // The last byte of a nullable result is its null byte. It is 1 only for
            // ADE_AVERAGE_NULL over zero rows; plain ADE_AVERAGE leaves it 0.
            EXPECT_EQ(row.at(r)[c.len - 1], c.null ? 1 : 0);
        }
        if (c.null) continue;
        if (c.len == 4) {
            // The float4 case compares in float because 1/3 rounded to 4 bytes differs from the
            // double quotient.
            EXPECT_EQ(row.get<float>(r), static_cast<float>(c.value));
        } else {
            EXPECT_DOUBLE_EQ(row.get<double>(r), c.value);
        }
    }
}

TEST_F(ExprOperators, DecimalAverage)
{
    Row row(5);
    Expr e(cb_);
    e.bind(row);
    // 10.00 over 4 rows into decimal(5,2): 2.50.
    const ExprOperand r = row.area(10, 3, 0, (5 << 8) | 2);
    const ExprOperand sum =
        row.raw(10, std::string("\x00\x01\x00\x0C", 4), false, false, (7 << 8) | 2);
    ASSERT_EQ(e.add(ADE_AVERAGE, {r, sum, row.i(4)}, ADE_SEG_FINIT), STATUS_OK);
    ASSERT_EQ(e.finish(), STATUS_OK);
    EXPECT_EQ(e.run(ADE_SEG_FINIT), STATUS_OK);
    EXPECT_EQ(row.str(r, 3), std::string("\x00\x25\x0C", 3));
}

// Sum of integers through its begin, step and end routines.
TEST_F(ExprOperators, AggregateThroughItsRoutines)
{
    struct Case {
        const char *name;
        std::vector<int64_t> rows;
        int16_t end;
        int16_t state_id;
        int32_t status, code;
        bool null;
        int64_t sum;
    } cases[] = {
        {"two rows", {5, 7}, ADE_AGG_END_NONEMPTY, 109, STATUS_OK, 0, false, 12},
        {"no row: NULL without the end routine",
         {},
         ADE_AGG_END_NONEMPTY,
         109,
         STATUS_OK,
         0,
         true,
         0},
        {"a state naming no instance",
         {5},
         ADE_AGG_END_NONEMPTY,
         3996,
         STATUS_ERROR,
         0x22010,
         false,
         0},
        {"a state naming an id between the ranges",
         {5},
         ADE_AGG_END_NONEMPTY,
         5000,
         STATUS_ERROR,
         0x22010,
         false,
         0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Row row(5);
        Expr e(cb_);
        e.bind(row);
        const ExprOperand state = row.area(23, sizeof(AggregateState), 0);
        const ExprOperand value = row.i(0, 8);
        const ExprOperand result = row.area(-30, 9, 0xEE);
        // Begin runs in the init segment, one step per row in the main segment, and the end
        // instruction in the finishing segment, so the three runs below must come in that order.
        ASSERT_EQ(e.add(ADE_AGG_BEGIN, {state}, ADE_SEG_INIT), STATUS_OK);
        ASSERT_EQ(e.add(ADE_AGG_STEP, {state, value}), STATUS_OK);
        ASSERT_EQ(e.add(c.end, {result, state}, ADE_SEG_FINIT), STATUS_OK);
        ASSERT_EQ(e.finish(), STATUS_OK);
        // The state's id is overwritten after finish() and before the init run, so begin looks its
        // routine up from this id. 3996 and 5000 make the init run fail with 0x22010.
        AggregateState *s = reinterpret_cast<AggregateState *>(row.at(state));
        s->ag_fi_id = c.state_id;
        cb_.err_block.err_code = 0;
        const int32_t st = e.run(ADE_SEG_INIT);
        EXPECT_EQ(st, c.status);
        EXPECT_EQ(err(), c.code);
        if (st != STATUS_OK) continue;
        // If begin left no next routine, the test installs entry 109's routine so that the
        // main-segment steps can add the rows.
        if (s->ag_next == nullptr) s->ag_next = Adi_fi_lkup[109].fl_routine;
        for (int64_t v : c.rows) {
            std::memcpy(row.at(value), &v, 8);
            ASSERT_EQ(e.run(ADE_SEG_MAIN), STATUS_OK);
        }
        ASSERT_EQ(e.run(ADE_SEG_FINIT), STATUS_OK);
        // The result's ninth byte is its null byte. Its fill was 0xEE, so only bit 0 is tested: it
        // is set when no row reached ADE_AGG_END_NONEMPTY.
        EXPECT_EQ(row.at(result)[8] & 1, c.null ? 1 : 0);
        if (!c.null) {
            EXPECT_EQ(row.get<int64_t>(result), c.sum);
        }
    }
}

TEST_F(ExprOperators, KeyBuildModes)
{
    struct Case {
        const char *name;
        int32_t mode;
        int16_t op;
        int32_t status, code;
        int16_t key;
    } cases[] = {
        {"mode 1 takes an exact key", 1, 8, STATUS_OK, 0, 2},
        {"mode 2 refuses an exact key", 2, 8, STATUS_ERROR, 0x2550A, -9},
        {"mode 3 refuses a range key", 3, 6, STATUS_ERROR, 0x2550A, -9},
        {"mode 2 takes a range key", 2, 6, STATUS_OK, 0, 4},
        {"mode 4", 4, 8, STATUS_SEVERE, kInternal, -9},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Row row(5);
        Expr e(cb_);
        e.bind(row);
        // The key operand starts at -9, so a refused or failing build shows up as an unchanged -9.
        const ExprOperand k = row.i(-9, 2);
        const ExprOperand lo = row.area(30, 4, 0), hi = row.area(30, 4, 0);
        const ExprOperand value = row.i(42, 4);
        // Operand 4 carries the comparison opcode, 8 or 6, in its datatype position. Its length is
        // then overwritten with the mode.
        ASSERT_EQ(e.add(ADE_KEY_BUILD, {k, lo, hi, value, opnd(1, c.op, 5, 0)}), STATUS_OK);
        ASSERT_EQ(e.finish(), STATUS_OK);
        // The mode sits in operand 4's length.
        std::memcpy(first_instruction(e) + ADE_INSTR_HEAD_SIZE + 4 * ADE_OPERAND_SIZE, &c.mode, 4);
        // This clears the code before each run. A refusal leaves 0x2550A and mode 4 leaves
        // kInternal.
        cb_.err_block.err_code = 0;
        EXPECT_EQ(e.run(), c.status);
        EXPECT_EQ(err(), c.code);
        EXPECT_EQ(row.get<int16_t>(k), c.key);
    }
}

TEST_F(ExprOperators, NormalFormAndQuelEncoding)
{
    // The collation table is loaded from the build directory named in this variable. The last
    // argument of setenv replaces any value that was already set.
    setenv("QX_COLLATION_DIR", KPLOAD_COLLATION_BUILD_DIR, 1);
    UnicodeCollationTable *table = nullptr;
    ASSERT_EQ(aduucolinit("ducet", &table, nullptr), 0);
    cb_.unicode_collation = table;
    // Normal form 1 makes both opcode 1389 and ADE_NORMALISE compose the two-unit source into the
    // one-unit result expected below.
    cb_.normal_form = 1;  // NFC
    Row row(5);
    Expr e(cb_);
    e.bind(row);
    const ExprOperand src = row.raw(27, std::string("\x02\x00"
                                                    "e\x00\x01\x03",
                                                    6));
    // Each result gets a 2-byte count plus room for four 2-byte units, more than the source needs.
    const ExprOperand unorm = row.area(27, 2 + 8, 0);
    const ExprOperand norm = row.area(27, 2 + 8, 0);
    const ExprOperand q = row.var(21, "a*");
    ASSERT_EQ(e.add(1389, {unorm, src}), STATUS_OK);
    ASSERT_EQ(e.add(ADE_NORMALISE, {norm, src}), STATUS_OK);
    // ADE_QPAT_ENCODE rewrites q in place: its count stays 2 and the '*' turns into a single
    // encoded byte.
    ASSERT_EQ(e.add(ADE_QPAT_ENCODE, {q}), STATUS_OK);
    ASSERT_EQ(e.finish(), STATUS_OK);
    EXPECT_EQ(e.run(), STATUS_OK) << std::hex << err();
    EXPECT_EQ(row.str(unorm, 4), std::string("\x01\x00\xE9\x00", 4));
    EXPECT_EQ(row.str(norm, 4), std::string("\x01\x00\xE9\x00", 4));
    EXPECT_EQ(row.str(q, 4), std::string("\x02\x00"
                                         "a\x01",
                                         4));
    // The table is released and the pointer is cleared, so cb_ holds no pointer to freed memory.
    aduucolterm(&table);
    cb_.unicode_collation = nullptr;
}

}  // namespace

namespace {

// Decisions and mends of the operators.
TEST_F(ExprOperators, AggregateRowWithoutItsRoutines)
{
    char msg[200];
    // A message buffer is supplied so the tests can check that the error text names the operator.
    cb_.err_block.msg_buffer = msg;
    cb_.err_block.msg_buffer_length = sizeof msg;
    struct Case {
        const char *name;
        int16_t op;
        int32_t code;
        const char *text;
    } cases[] = {
        {"begin: a row without begin routine names its operator", ADE_AGG_BEGIN, 0x28999, "="},
        {"end: a row without end routine", ADE_AGG_END, 0x28999, "="},
        {"end by id: an id read from data above the registry", ADE_AGG_END_BY_ID, 0x22010, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Row row(5);
        Expr e(cb_);
        e.bind(row);
        const ExprOperand state = row.area(23, sizeof(AggregateState), 0);
        reinterpret_cast<AggregateState *>(row.at(state))->ag_fi_id = 6;  // integer =
        const ExprOperand result = row.area(-30, 9, 0);
        std::vector<ExprOperand> ops;
        if (c.op == ADE_AGG_BEGIN) ops = {state};
        if (c.op == ADE_AGG_END) ops = {result, state};
        // The by-id end reads 40000 from this operand. That id lies above the registry and fails
        // with 0x22010 before any message text is checked.
        if (c.op == ADE_AGG_END_BY_ID) ops = {result, state, row.i(40000)};
        ASSERT_EQ(e.add(c.op, ops, c.op == ADE_AGG_BEGIN ? ADE_SEG_INIT : ADE_SEG_FINIT),
                  STATUS_OK);
        ASSERT_EQ(e.finish(), STATUS_OK);
        cb_.err_block.err_code = 0;
        EXPECT_EQ(e.run(c.op == ADE_AGG_BEGIN ? ADE_SEG_INIT : ADE_SEG_FINIT), STATUS_ERROR);
        EXPECT_EQ(err(), c.code);
        // An empty text means the message is not checked, as for the by-id case.
        if (c.text[0] != '\0') {
            EXPECT_NE(std::string(msg, cb_.err_block.msg_length).find(c.text), std::string::npos)
                << std::string(msg, cb_.err_block.msg_length);
        }
    }
}

// Four operands: each value followed by its descriptor; operand 0 is
// compared with operand 2.
TEST_F(ExprOperators, FourOperandOrderingComparesTheValues)
{
    struct Case {
        int32_t a, b, compare;
    } cases[] = {{1, 2, -1}, {2, 2, 0}, {3, 2, 1}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.a);
        Row row(5);
        Expr e(cb_);
        e.bind(row);
        // Each value is followed by an 8-byte type-23 descriptor. The expectations show that only
        // operands 0 and 2 decide xb_compare: 1 against 2 gives -1.
        const ExprOperand d1 = opnd(8, 23, 5, row.area(23, 8, 0).opr_offset, 1);
        const ExprOperand d2 = opnd(8, 23, 5, row.area(23, 8, 0).opr_offset, 1);
        ASSERT_EQ(e.add(ADE_ORDER_COMPARE, {row.i(c.a), d1, row.i(c.b), d2}), STATUS_OK);
        ASSERT_EQ(e.finish(), STATUS_OK);
        EXPECT_EQ(e.run(), STATUS_OK);
        EXPECT_EQ(e.xb.xb_compare, c.compare);
    }
}

// The display text of a value; a conversion that fails stops the run
// instead of leaving stale text behind as a success.
TEST_F(ExprOperators, TextFormStatusIsExamined)
{
    struct Case {
        const char *name;
        int32_t out_len;
        bool ok;
    } cases[] = {{"fits", 20, true}, {"does not fit", 1, false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Row row(5);
        Expr e(cb_);
        e.bind(row);
        // The '#' fill makes the text written on success visible, and the 1-byte area is too small
        // for nine digits.
        const ExprOperand out = row.area(20, c.out_len, '#');
        const ExprOperand flag = row.area(38, 1, 9);
        ASSERT_EQ(e.add(ADE_TEXT_FORM, {out, row.i(123456789)}), STATUS_OK);
        ASSERT_EQ(e.add(ADE_TRUTH_BOOL, {flag}), STATUS_OK);
        ASSERT_EQ(e.finish(), STATUS_OK);
        const int32_t st = e.run();
        // Either OK or WARN counts as success. A failed conversion must return neither and must
        // stop before TRUTH_BOOL, so the flag keeps 9.
        EXPECT_EQ(st == STATUS_OK || st == STATUS_WARN, c.ok) << st;
        EXPECT_EQ(row.at(flag)[0], c.ok ? 1 : 9);
        if (c.ok) {
            EXPECT_NE(row.str(out, c.out_len).find("123456789"), std::string::npos);
        }
    }
}

}  // namespace
