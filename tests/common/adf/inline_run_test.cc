// The inline arithmetic and aggregates inside whole runs: the NULL
// pre-instructions the builder places in front of them, the run going on
// after an exception whose handler returns and ending when it jumps, the
// segments of the statistics and the date average.
#include <gtest/gtest.h>

#include <csetjmp>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "ade.h"
#include "adeexec.h"
#include "cx_run.h"
#include "date_fixture.h"
#include "ex.h"
#include "string_fixture.h"

namespace {

using cx_run::Expr;
using cx_run::Row;

// Runs inline steps inside compiled expressions. Each test binds an Expr to a Row, adds
// instructions by id with operands taken from the row, and calls finish(). It then runs the main
// segment once per input row and, for aggregates, the finish segment at the end. guarded_run wraps
// a run in an exception frame so the overflow test can observe both handler outcomes. err()
// supplies the error code for failure messages.
class InlineRun : public adu_test::StringTest {
protected:
    int32_t err() const { return cb_.err_block.err_code; }
};

thread_local bool jump_back = false;
thread_local int32_t last_raised = 0;
int32_t handler(EX_ARGS *args)
{
    // Records the exception number for the test, then either lets the step go on or asks for the
    // jump back to the frame's _setjmp.
    last_raised = args->exarg_num;
    return jump_back ? EXDECLARE : EXCONTINUES;
}

// Runs segment 2 under a frame whose handler continues or jumps; answers
// the status, or -1 when the run was left through the handler.
int32_t guarded_run(Expr &e, bool jump)
{
    static thread_local EX_CONTEXT frame;
    // Reset on every call, so nothing from an earlier run's frame is reused.
    frame = EX_CONTEXT{};
    jump_back = jump;
    last_raised = 0;
    EXsetup(handler, &frame);
    static thread_local int32_t status;
    // A jump through the handler returns here a second time with a nonzero value, and the run
    // reports -1.
    if (_setjmp(frame.ex_jmpbuf)) {
        status = -1;
    } else {
        status = e.run(ADE_SEG_MAIN);
    }
    // Runs on both paths, so the frame is removed whether the run returned normally or was left
    // through the handler.
    EXdelete();
    return status;
}

TEST_F(InlineRun, OverflowThenTheRunGoesOnOrEnds)
{
    struct Case {
        const char *name;
        bool jump;
        int32_t status;
        int32_t sum;     // first result
        int32_t second;  // the instruction after it (sentinel 77 when not run)
    } cases[] = {
        {"handler returns: wrapped sum stored, run goes on", false, 0, INT32_MIN, 2},
        {"handler jumps: run ends at the overflow", true, -1, 55, 77},
    };
    // Both instructions have id 50. INT32_MAX plus 1 into r overflows, while 1 plus 1 into r2 does
    // not. If the handler returns, r gets INT32_MIN and the run reaches r2, which gets 2; if it
    // jumps, r keeps 55 and r2 keeps 77.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Row row(5);
        Expr e(cb_);
        e.bind(row);
        const ExprOperand a = row.i(INT32_MAX), b = row.i(1), r = row.i(55), one = row.i(1),
                          r2 = row.i(77);
        ASSERT_EQ(e.add(50, {r, a, b}), STATUS_OK);
        ASSERT_EQ(e.add(50, {r2, one, one}), STATUS_OK);
        ASSERT_EQ(e.finish(), STATUS_OK);
        EXPECT_EQ(guarded_run(e, c.jump), c.status);
        // Both handlers see the same exception; only what happens after it differs.
        EXPECT_EQ(last_raised, 0x10A64);
        EXPECT_EQ(row.get<int32_t>(r), c.sum);
        EXPECT_EQ(row.get<int32_t>(r2), c.second);
    }
}

TEST_F(InlineRun, NullInputsSkipTheStep)
{
    // SET_SKIP: a NULL argument gives a NULL result and no computation.
    Row row(5);
    Expr e(cb_);
    e.bind(row);
    // x is flagged NULL and y is not. r starts non-NULL and r2 starts NULL, each with its null
    // byte after the 8-byte value.
    const ExprOperand x = row.f8(16.0, true, true), r = row.f8(-1.0, true);
    const ExprOperand y = row.f8(16.0, true), r2 = row.f8(-1.0, true, true);
    ASSERT_EQ(e.add(182, {r, x}), STATUS_OK);
    ASSERT_EQ(e.add(182, {r2, y}), STATUS_OK);
    ASSERT_EQ(e.finish(), STATUS_OK);
    ASSERT_EQ(e.run(ADE_SEG_MAIN), STATUS_OK);
    // The NULL input leaves r at -1.0 with null byte 1, while the non-NULL input stores 4.0 in r2
    // and clears its null byte.
    EXPECT_EQ(row.at(r)[8], 1);
    EXPECT_EQ(row.get<double>(r), -1.0);
    EXPECT_EQ(row.at(r2)[8], 0);
    EXPECT_EQ(row.get<double>(r2), 4.0);
}

TEST_F(InlineRun, CountsAndMaximumOverRows)
{
    Row row(5);
    Expr e(cb_);
    e.bind(row);
    const ExprOperand value = row.i(0, 4, true), count = row.i(0), star = row.i(0),
                      max = row.i(INT32_MIN, 4, true, true);
    ASSERT_EQ(e.add(90, {count, value}), STATUS_OK);
    ASSERT_EQ(e.add(396, {star}), STATUS_OK);
    ASSERT_EQ(e.add(99, {max, value}), STATUS_OK);
    ASSERT_EQ(e.finish(), STATUS_OK);
    struct Step {
        int32_t v;
        bool null;
        int32_t nullskip;
    } rows[] = {{-5, false, 0}, {0, true, 1}, {-7, false, 0}};
    // Rows -5, NULL, -7: xb_nullskip is 1 only on the NULL row. The count through id 90 ends at 2
    // while id 396 counts all 3 rows, and the maximum through id 99 ends at -5.
    for (const Step &s : rows) {
        std::memcpy(row.at(value), &s.v, 4);
        // Byte 4 is the null byte that follows the 4-byte value.
        row.at(value)[4] = s.null ? 1 : 0;
        ASSERT_EQ(e.run(ADE_SEG_MAIN), STATUS_OK);
        EXPECT_EQ(e.xb.xb_nullskip, s.nullskip) << s.v;
    }
    EXPECT_EQ(row.get<int32_t>(count), 2);
    EXPECT_EQ(row.get<int32_t>(star), 3);
    // The maximum started NULL; its first value cleared the null byte.
    EXPECT_EQ(row.get<int32_t>(max), -5);
    EXPECT_EQ(row.at(max)[4], 0);
}

TEST_F(InlineRun, StatisticsAcrossSegments)
{
    struct Case {
        int32_t id;
        std::vector<double> rows;
        bool null;
        double want;
    } cases[] = {{847, {2.0}, true, 0}, {847, {1.0, 3.0}, false, 2.0}, {844, {}, true, 0}};
    // c.id is added twice: once in the main segment with value among its operands, and once in
    // ADE_SEG_FINIT, where it reads sum, squares and n into result. For 847, a single row leaves
    // result NULL while 1.0 and 3.0 give 2.0; 844 over no rows is NULL.
    for (const Case &c : cases) {
        Row row(5);
        Expr e(cb_);
        e.bind(row);
        const ExprOperand sum = row.f8(0.0), squares = row.f8(0.0), n = row.i(0),
                          value = row.f8(0.0, true), result = row.f8(-1.0, true);
        ASSERT_EQ(e.add(c.id, {sum, value, squares, n}), STATUS_OK);
        ASSERT_EQ(e.add(c.id, {result, sum, squares, n}, ADE_SEG_FINIT), STATUS_OK);
        ASSERT_EQ(e.finish(), STATUS_OK);
        for (double v : c.rows) {
            std::memcpy(row.at(value), &v, 8);
            ASSERT_EQ(e.run(ADE_SEG_MAIN), STATUS_OK);
        }
        // The finish segment runs once after all rows, even when there are none.
        ASSERT_EQ(e.run(ADE_SEG_FINIT), STATUS_OK) << err();
        EXPECT_EQ(row.at(result)[8], c.null ? 1 : 0) << c.id;
        if (!c.null) {
            EXPECT_DOUBLE_EQ(row.get<double>(result), c.want) << c.id;
        }
    }
}

TEST_F(InlineRun, DateAverageThroughTheAverageOperator)
{
    using date_test::orvanedate;
    Row row(5);
    Expr e(cb_);
    e.bind(row);
    const auto bytes = [](const date_test::Value &v) {
        return std::string(reinterpret_cast<const char *>(v.bytes.data()), v.dv.db_length);
    };
    const ExprOperand acc = row.raw(23, std::string(24, '\0')), count = row.i(0),
                      value = row.raw(3, bytes(orvanedate(0x12, 0, 0, 1, 0))),
                      result = row.raw(3, bytes(orvanedate(0, 0, 0, 0, 0)), true);
    ASSERT_EQ(e.add(464, {acc, value, count}), STATUS_OK);
    // The finish segment reads the 24-byte accumulator and the count into the nullable 3-typed
    // result.
    ASSERT_EQ(e.add(ADE_AVERAGE_NULL, {result, acc, count}, ADE_SEG_FINIT), STATUS_OK);
    ASSERT_EQ(e.finish(), STATUS_OK);
    for (int32_t day : {1, 2}) {
        const date_test::Value v = orvanedate(0x12, 0, 0, day, 0);
        std::memcpy(row.at(value), v.bytes.data(), v.dv.db_length);
        ASSERT_EQ(e.run(ADE_SEG_MAIN), STATUS_OK) << err();
    }
    EXPECT_EQ(row.get<int32_t>(count), 2);
    ASSERT_EQ(e.run(ADE_SEG_FINIT), STATUS_OK) << err();
    const unsigned char *r = row.at(result);
    EXPECT_EQ(r[12], 0);  // null byte cleared
    EXPECT_EQ(r[0] & 0x30, 0x30);
    // The average of the two rows leaves 12 * 3600 * 1000, half a day in milliseconds, in the four
    // bytes at offset 8.
    int32_t ms;
    std::memcpy(&ms, r + 8, 4);
    EXPECT_EQ(ms, 12 * 3600 * 1000);
}

TEST_F(InlineRun, SignOfMoneyInlineAndDayOfYearThroughItsRoutine)
{
    Row row(5);
    Expr e(cb_);
    e.bind(row);
    double m = -3.0;
    // A type 5 operand holding the 8 bytes of the double -3.0; sign is a 2-byte result preset to
    // 9, so the -1 read later must come from the step.
    const ExprOperand money = row.raw(5, std::string(reinterpret_cast<char *>(&m), 8)),
                      sign = row.i(9, 2);
    ASSERT_EQ(e.add(2210, {sign, money}), STATUS_OK);
    ASSERT_EQ(e.finish(), STATUS_OK);
    ASSERT_EQ(e.run(ADE_SEG_MAIN), STATUS_OK) << err();
    EXPECT_EQ(row.get<int16_t>(sign), -1);

    // Day of year has its own id and runs through its routine.
    Row row2(5);
    Expr e2(cb_);
    e2.bind(row2);
    const date_test::Value d = date_test::orvanedate(0x1D, 2026, 2, 3, 0);
    const ExprOperand date = row2.raw(3, std::string(reinterpret_cast<const char *>(d.bytes.data()),
                                                     d.dv.db_length)),
                      day = row2.i(0, 2);
    ASSERT_EQ(e2.add(598, {day, date}), STATUS_OK);
    ASSERT_EQ(e2.finish(), STATUS_OK);
    ASSERT_EQ(e2.run(ADE_SEG_MAIN), STATUS_OK) << err();
    EXPECT_EQ(row2.get<int16_t>(day), 34);
}

}  // namespace
