// Date arithmetic: adding and subtracting dates and intervals, products
// and quotients of intervals, abs and the unary operators, interval(unit,
// x) and the one-unit interval of a unit name.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "adf.h"
#include "adudate.h"
#include "date_fixture.h"

namespace {

using namespace date_test;

// Wraps a string as a DataValue, of type 20 by default. dv points into s, so it is valid only
// while this Text lives.
struct Text {
    std::string s;
    DataValue dv{};
    Text(std::string t, int16_t type = 20) : s(std::move(t))
    {
        dv.db_data = s.data();
        dv.db_length = static_cast<int32_t>(s.size());
        dv.db_datatype = type;
    }
};

// A type-31 value of 8 bytes; float4 below is the 4-byte form of the same type.
Value float8(double v)
{
    Value r(31, 8);
    r.put<double>(0, v);
    return r;
}

Value float4(float v)
{
    Value r(31, 4);
    r.put<float>(0, v);
    return r;
}

class DateArithTest : public DateTest {
protected:
    // y, m, d of an ansidate result
    void expect_ansidate(const Value &v, int y, int m, int d)
    {
        // An ansidate result holds a 16-bit year at byte 0, the month at byte 2 and the day at
        // byte 3.
        EXPECT_EQ(v.at<uint16_t>(0), y);
        EXPECT_EQ(v.bytes[2], m);
        EXPECT_EQ(v.bytes[3], d);
    }
};

TEST_F(DateArithTest, AddMonthsClampsAndCrossesTheReform)
{
    // Adding months keeps the day unless the target month is shorter, where it becomes that
    // month's last day: 2001-01-31 plus a month is 02-28, and in the leap year 2000 it is 02-29.
    // One day after 1752-09-02 is 09-14, since 3 to 13 September do not exist. 2026-12-13 plus 19
    // days is 2027-01-01.
    struct Case {
        Value date;
        Value interval;
        int y, m, d;
    } cases[] = {
        {ansidate(2001, 1, 31), ytom(0, 1), 2001, 2, 28},
        {ansidate(2000, 1, 31), ytom(0, 1), 2000, 2, 29},
        {ansidate(2000, 2, 29), ytom(1, 0), 2001, 2, 28},
        {ansidate(2001, 11, 30), ytom(0, 3), 2002, 2, 28},
        {ansidate(1752, 9, 2), dtos(1, 0, 0), 1752, 9, 14},
        {ansidate(1752, 9, 14), dtos(-1, 0, 0), 1752, 9, 2},
        {ansidate(2026, 12, 13), dtos(19, 0, 0), 2027, 1, 1},
    };
    for (Case &c : cases) {
        Value r(ADF_ANSIDATE, ADF_ANSIDATE_LEN);
        ASSERT_EQ(adu_1date_addu(&cb_, c.date.get(), c.interval.get(), r.get()), STATUS_OK);
        expect_ansidate(r, c.y, c.m, c.d);
        // The interval first gives the same answer.
        Value s(ADF_ANSIDATE, ADF_ANSIDATE_LEN);
        // The same sum with the operands swapped.
        ASSERT_EQ(adu_1date_addu(&cb_, c.interval.get(), c.date.get(), s.get()), STATUS_OK);
        expect_ansidate(s, c.y, c.m, c.d);
    }
}

TEST_F(DateArithTest, SubtractIntervalAndDates)
{
    Value r(ADF_ANSIDATE, ADF_ANSIDATE_LEN);
    // Subtraction steps back over the same gap: 1752-09-14 minus one day is 09-02, and 2001-03-31
    // minus a month is clamped to 02-28.
    ASSERT_EQ(adu_7date_subu(&cb_, ansidate(1752, 9, 14).get(), dtos(1, 0, 0).get(), r.get()),
              STATUS_OK);
    expect_ansidate(r, 1752, 9, 2);
    ASSERT_EQ(adu_7date_subu(&cb_, ansidate(2001, 3, 31).get(), ytom(0, 1).get(), r.get()),
              STATUS_OK);
    expect_ansidate(r, 2001, 2, 28);

    // Date minus date: days across the reform count the days that existed.
    Value d(ADF_INTERVAL_DTOS, ADF_INTERVAL_DTOS_LEN);
    ASSERT_EQ(
        adu_7date_subu(&cb_, ansidate(1752, 9, 14).get(), ansidate(1752, 9, 2).get(), d.get()),
        STATUS_OK);
    EXPECT_EQ(d.at<int32_t>(0), 1);
    Value t1 = timestamp(ADF_TIMESTAMP_WO_TZ, 2026, 12, 13, 15 * 3600 + 4 * 60 + 5, 500);
    Value t2 = timestamp(ADF_TIMESTAMP_WO_TZ, 2026, 12, 10, 16 * 3600, 0);
    // 15:04:05 on the 13th minus 16:00 on the 10th is 3 days less 55 min 55 s, which is 2 days and
    // 23:04:05. The third field is 500 - 0 = 500.
    ASSERT_EQ(adu_7date_subu(&cb_, t1.get(), t2.get(), d.get()), STATUS_OK);
    EXPECT_EQ(d.at<int32_t>(0), 2);
    EXPECT_EQ(d.at<int32_t>(4), 23 * 3600 + 4 * 60 + 5);
    EXPECT_EQ(d.at<int32_t>(8), 500);

    // interval_diff: years and months between.
    Value ym(ADF_INTERVAL_YTOM, ADF_INTERVAL_YTOM_LEN);
    // Months come from the month numbers alone: (2026 x 12 + 3) - (2024 x 12 + 11) = 16 months,
    // which is 1 year 4 months, even though the 20th of the month is not reached.
    ASSERT_EQ(
        adu_7date_subu(&cb_, ansidate(2026, 3, 1).get(), ansidate(2024, 11, 20).get(), ym.get()),
        STATUS_OK);
    // A year-month interval holds 16-bit years at byte 0 and a signed byte of months at byte 2.
    EXPECT_EQ(ym.at<int16_t>(0), 1);
    EXPECT_EQ(static_cast<int8_t>(ym.bytes[2]), 4);

    // Interval minus interval.
    ASSERT_EQ(adu_7date_subu(&cb_, dtos(1, 0, 0).get(), dtos(0, 3600, 0).get(), d.get()),
              STATUS_OK);
    EXPECT_EQ(d.at<int32_t>(0), 0);
    EXPECT_EQ(d.at<int32_t>(4), 23 * 3600);
}

TEST_F(DateArithTest, TimePlusIntervalAddsOnlyTheTime)
{
    Value t = time_value(ADF_TIME_WO_TZ, 10 * 3600, 0);
    Value r(ADF_TIME_WO_TZ, ADF_TIME_LEN);
    // The day in the interval is dropped, and only its 3600 seconds move 10:00 to 11:00.
    ASSERT_EQ(adu_1date_addu(&cb_, t.get(), dtos(1, 3600, 0).get(), r.get()), STATUS_OK);
    EXPECT_EQ(r.at<int32_t>(0), 11 * 3600);
}

TEST_F(DateArithTest, EmptyOperandGivesEmpty)
{
    Value r(ADF_ORVANEDATE, ADF_ORVANEDATE_LEN);
    Value base = orvanedate(0x1D, 2001, 1, 1, 0);
    // An empty interval makes the result empty, which shows as a zero first byte.
    ASSERT_EQ(adu_1date_addu(&cb_, base.get(), empty_of(ADF_ORVANEDATE).get(), r.get()), STATUS_OK);
    EXPECT_EQ(r.bytes[0], 0);
}

TEST_F(DateArithTest, OperandErrors)
{
    Value a(ADF_ANSIDATE, ADF_ANSIDATE_LEN);
    Value t(ADF_TIME_WO_TZ, ADF_TIME_LEN);
    Value d(ADF_INTERVAL_DTOS, ADF_INTERVAL_DTOS_LEN);
    Value ym(ADF_INTERVAL_YTOM, ADF_INTERVAL_YTOM_LEN);
    // Each refused pairing has its own expected code. Date plus date and year-month plus
    // day-second both give 0x25069, and time plus year-month gives 0x25078. Interval minus date
    // gives 0x25068, 9999 - (-9999) = 19998 years gives 0x2505A, and a day past 9999-12-31 gives
    // 0x2505B.
    EXPECT_EQ(adu_1date_addu(&cb_, ansidate(2001, 1, 1).get(), ansidate(2001, 1, 1).get(), a.get()),
              STATUS_ERROR);
    EXPECT_EQ(cb_.err_block.err_code, 0x25069);
    EXPECT_EQ(
        adu_1date_addu(&cb_, time_value(ADF_TIME_WO_TZ, 0, 0).get(), ytom(1, 0).get(), t.get()),
        STATUS_ERROR);
    EXPECT_EQ(cb_.err_block.err_code, 0x25078);
    EXPECT_EQ(adu_1date_addu(&cb_, ytom(1, 0).get(), dtos(1, 0, 0).get(), d.get()), STATUS_ERROR);
    EXPECT_EQ(cb_.err_block.err_code, 0x25069);
    EXPECT_EQ(adu_7date_subu(&cb_, dtos(1, 0, 0).get(), ansidate(2001, 1, 1).get(), d.get()),
              STATUS_ERROR);
    EXPECT_EQ(cb_.err_block.err_code, 0x25068);
    EXPECT_EQ(adu_7date_subu(&cb_, ytom(9999, 0).get(), ytom(-9999, 0).get(), ym.get()),
              STATUS_ERROR);
    EXPECT_EQ(cb_.err_block.err_code, 0x2505A);
    EXPECT_EQ(adu_1date_addu(&cb_, ansidate(9999, 12, 31).get(), dtos(1, 0, 0).get(), a.get()),
              STATUS_ERROR);
    EXPECT_EQ(cb_.err_block.err_code, 0x2505B);
}

TEST_F(DateArithTest, ProductsOfIntervals)
{
    // Year-month products keep whole months: 1 year x 0.5 is 6 months, and 1 month x 1.5 is 1
    // month. Day-second products scale each field: 1 day 3600 s x 2 is 2 days 7200 s, and 1 day x
    // -0.5 is -43200 s with no days.
    struct Case {
        Value interval;
        double factor;
        int16_t result_type;
        int y, m;
        int32_t d, s;
    } cases[] = {
        {ytom(0, 1), 2, ADF_INTERVAL_YTOM, 0, 2, 0, 0},
        {ytom(1, 0), 0.5, ADF_INTERVAL_YTOM, 0, 6, 0, 0},
        {ytom(0, 1), 1.5, ADF_INTERVAL_YTOM, 0, 1, 0, 0},
        {dtos(1, 3600, 0), 2, ADF_INTERVAL_DTOS, 0, 0, 2, 7200},
        {dtos(1, 0, 0), -0.5, ADF_INTERVAL_DTOS, 0, 0, 0, -43200},
    };
    for (Case &c : cases) {
        // The result length is 3 for year-month and 12 for day-second.
        const int32_t len = c.result_type == ADF_INTERVAL_YTOM ? 3 : 12;
        Value r(c.result_type, len);
        ASSERT_EQ(adu_date_mul(&cb_, c.interval.get(), float8(c.factor).get(), r.get()), STATUS_OK)
            << c.factor;
        if (c.result_type == ADF_INTERVAL_YTOM) {
            EXPECT_EQ(r.at<int16_t>(0), c.y) << c.factor;
            EXPECT_EQ(static_cast<int8_t>(r.bytes[2]), c.m) << c.factor;
        } else {
            EXPECT_EQ(r.at<int32_t>(0), c.d) << c.factor;
            EXPECT_EQ(r.at<int32_t>(4), c.s) << c.factor;
        }
    }
    Value r(ADF_INTERVAL_YTOM, 3);
    // With the integer first, 3 x 5 months = 15 months, which is 1 year 3 months.
    ASSERT_EQ(adu_date_imul(&cb_, integer(4, 3).get(), ytom(0, 5).get(), r.get()), STATUS_OK);
    EXPECT_EQ(r.at<int16_t>(0), 1);
    EXPECT_EQ(static_cast<int8_t>(r.bytes[2]), 3);
}

TEST_F(DateArithTest, ProductOutOfRangeIsRefused)
{
    // NaN, infinity, 1e300 and 20000 x 365 days are each refused with the same code.
    const double bad[] = {std::numeric_limits<double>::quiet_NaN(),
                          std::numeric_limits<double>::infinity(), 1e300, 20000};
    for (double f : bad) {
        Value r(ADF_INTERVAL_DTOS, 12);
        EXPECT_EQ(adu_date_mul(&cb_, dtos(365, 0, 0).get(), float8(f).get(), r.get()), STATUS_ERROR)
            << f;
        EXPECT_EQ(cb_.err_block.err_code, 0x2505A) << f;
    }
    // interval / a tiny factor
    Value r(ADF_INTERVAL_YTOM, 3);
    // Dividing by 1e-300 is out of range in the same way.
    EXPECT_EQ(adu_date_div(&cb_, ytom(1, 0).get(), float8(1e-300).get(), r.get()), STATUS_ERROR);
    EXPECT_EQ(cb_.err_block.err_code, 0x2505A);
    // A date cannot be multiplied (0x25090), and adu_date_mul refuses an integer factor (0x21098),
    // which adu_date_imul accepts.
    EXPECT_EQ(adu_date_mul(&cb_, ansidate(2001, 1, 1).get(), float8(2).get(), r.get()),
              STATUS_ERROR);
    EXPECT_EQ(cb_.err_block.err_code, 0x25090);
    EXPECT_EQ(adu_date_mul(&cb_, ytom(1, 0).get(), integer(4, 2).get(), r.get()), STATUS_ERROR);
    EXPECT_EQ(cb_.err_block.err_code, 0x21098);
}

TEST_F(DateArithTest, Quotients)
{
    Value q = float8(0);
    // Interval divided by interval gives a plain number: 12 months / 6 = 2, 86400 s / 3600 s = 24,
    // and 3 days / 2 days = 1.5 in a 4-byte result.
    ASSERT_EQ(adu_date_div(&cb_, ytom(1, 0).get(), ytom(0, 6).get(), q.get()), STATUS_OK);
    EXPECT_DOUBLE_EQ(q.at<double>(0), 2.0);
    ASSERT_EQ(adu_date_div(&cb_, dtos(1, 0, 0).get(), dtos(0, 3600, 0).get(), q.get()), STATUS_OK);
    EXPECT_DOUBLE_EQ(q.at<double>(0), 24.0);
    Value q4 = float4(0);
    ASSERT_EQ(adu_date_div(&cb_, dtos(3, 0, 0).get(), dtos(2, 0, 0).get(), q4.get()), STATUS_OK);
    EXPECT_FLOAT_EQ(q4.at<float>(0), 1.5f);

    // Dividing across interval kinds is refused with 0x25093; dividing by a zero interval or by
    // 0.0 both give 0x25092.
    EXPECT_EQ(adu_date_div(&cb_, ytom(1, 0).get(), dtos(1, 0, 0).get(), q.get()), STATUS_ERROR);
    EXPECT_EQ(cb_.err_block.err_code, 0x25093);
    EXPECT_EQ(adu_date_div(&cb_, dtos(1, 0, 0).get(), dtos(0, 0, 0).get(), q.get()), STATUS_ERROR);
    EXPECT_EQ(cb_.err_block.err_code, 0x25092);
    Value r(ADF_INTERVAL_DTOS, 12);
    EXPECT_EQ(adu_date_div(&cb_, dtos(1, 0, 0).get(), float8(0).get(), r.get()), STATUS_ERROR);
    EXPECT_EQ(cb_.err_block.err_code, 0x25092);
    // 86400 s / 4 = 21600 s in the seconds field.
    ASSERT_EQ(adu_date_div(&cb_, dtos(1, 0, 0).get(), float8(4).get(), r.get()), STATUS_OK);
    EXPECT_EQ(r.at<int32_t>(4), 21600);
}

TEST_F(DateArithTest, AbsPlusMinus)
{
    Value r(ADF_INTERVAL_DTOS, 12);
    // abs makes each negative field positive, unary minus negates each of the three fields, and
    // unary plus leaves them as they are. A date is refused with 0x25094.
    ASSERT_EQ(adu_date_abs(&cb_, dtos(-1, -3600, 0).get(), r.get()), STATUS_OK);
    EXPECT_EQ(r.at<int32_t>(0), 1);
    EXPECT_EQ(r.at<int32_t>(4), 3600);
    ASSERT_EQ(adu_date_minus(&cb_, dtos(2, 60, 5).get(), r.get()), STATUS_OK);
    EXPECT_EQ(r.at<int32_t>(0), -2);
    EXPECT_EQ(r.at<int32_t>(4), -60);
    EXPECT_EQ(r.at<int32_t>(8), -5);
    ASSERT_EQ(adu_date_plus(&cb_, dtos(2, 60, 5).get(), r.get()), STATUS_OK);
    EXPECT_EQ(r.at<int32_t>(0), 2);
    Value a(ADF_ANSIDATE, 4);
    EXPECT_EQ(adu_date_abs(&cb_, ansidate(2001, 1, 1).get(), a.get()), STATUS_ERROR);
    EXPECT_EQ(cb_.err_block.err_code, 0x25094);
}

TEST_F(DateArithTest, IntervalCountedInUnits)
{
    struct Case {
        const char *unit;
        Value interval;
        // A year counts as 365.2425 days, and 365.2425 / 7 = 52.1775 weeks. 1 day 1800 s is 24.5
        // hours. 1 s plus 2,000,000 in the third field is 1002 ms, so that field counts
        // nanoseconds.
        double want;
    } cases[] = {
        {"days", ytom(1, 0), 365.2425},  {"months", ytom(1, 0), 12},
        {"weeks", ytom(1, 0), 52.1775},  {"hours", dtos(1, 1800, 0), 24.5},
        {"seconds", dtos(0, 90, 0), 90}, {"milliseconds", dtos(0, 1, 2000000), 1002},
    };
    for (Case &c : cases) {
        Text unit(c.unit);
        Value r = float8(0);
        ASSERT_EQ(adu_intrvl_in(&cb_, &unit.dv, c.interval.get(), r.get()), STATUS_OK) << c.unit;
        EXPECT_NEAR(r.at<double>(0), c.want, 1e-9) << c.unit;
    }
    Value r = float8(0);
    Text bad("fortnight");
    // An unknown unit name gives 0x2505F; a date in place of an interval gives 0x2505E.
    EXPECT_EQ(adu_intrvl_in(&cb_, &bad.dv, dtos(1, 0, 0).get(), r.get()), STATUS_ERROR);
    EXPECT_EQ(cb_.err_block.err_code, 0x2505F);
    Text days("days");
    EXPECT_EQ(adu_intrvl_in(&cb_, &days.dv, ansidate(2001, 1, 1).get(), r.get()), STATUS_ERROR);
    EXPECT_EQ(cb_.err_block.err_code, 0x2505E);
}

TEST_F(DateArithTest, OneUnitIntervals)
{
    Value r(ADF_INTERVAL_DTOS, 12);
    // Names match in any case, and the call sets the result's type and length itself: "Century"
    // turns the day-second area into a 3-byte year-month interval of 100 years.
    ASSERT_EQ(adu_mk_dtinterval_unit(&cb_, "Century", r.get()), STATUS_OK);
    EXPECT_EQ(r.dv.db_datatype, ADF_INTERVAL_YTOM);
    EXPECT_EQ(r.dv.db_length, 3);
    EXPECT_EQ(r.at<int16_t>(0), 100);
    // A microsecond is precision 6 with 1000 in the nanosecond field; a week is 7 days.
    ASSERT_EQ(adu_mk_dtinterval_unit(&cb_, "MICROSECONDS", r.get()), STATUS_OK);
    EXPECT_EQ(r.dv.db_datatype, ADF_INTERVAL_DTOS);
    EXPECT_EQ(r.dv.db_prec, 6);
    EXPECT_EQ(r.at<int32_t>(8), 1000);
    ASSERT_EQ(adu_mk_dtinterval_unit(&cb_, "week", r.get()), STATUS_OK);
    EXPECT_EQ(r.at<int32_t>(0), 7);

    // "ms" is not a unit name (0x2505F); "dow" is refused with a different code, 0x29998.
    EXPECT_EQ(adu_mk_dtinterval_unit(&cb_, "ms", r.get()), STATUS_ERROR);
    EXPECT_EQ(cb_.err_block.err_code, 0x2505F);
    EXPECT_NE(adu_mk_dtinterval_unit(&cb_, "dow", r.get()), STATUS_OK);
    EXPECT_EQ(cb_.err_block.err_code, 0x29998);
    // A long name is read up to 16 characters, never past.
    EXPECT_EQ(adu_mk_dtinterval_unit(&cb_, "secondsssssssssssssssssssssss", r.get()), STATUS_ERROR);
    EXPECT_EQ(cb_.err_block.err_code, 0x2505F);
}

}  // namespace
