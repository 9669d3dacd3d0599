// Scalar date functions and date parts: day numbers, epoch seconds both
// ways, last day of month, months between, interval/integer conversions,
// the IS tests, date_part, date_part_decimal, the single-part functions
// and dow().
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "adf.h"
#include "adudate.h"
#include "cv.h"
#include "date_fixture.h"
#include "ex.h"

namespace {

using namespace date_test;

// Builds a date-only orvanedate at midnight with 0 milliseconds, using the same status byte as the
// other date-only values in these tests.
Value day(int y, int m, int d)
{
    return orvanedate(0x1D, static_cast<int16_t>(y), static_cast<int16_t>(m), d, 0);
}

// Wraps text as a DataValue. db_data points into s, so a Unit must stay where it was built,
// because a copy would still point at the source's string.
struct Unit {
    std::string s;
    DataValue dv{};
    explicit Unit(std::string t) : s(std::move(t))
    {
        dv.db_data = s.data();
        dv.db_length = static_cast<int32_t>(s.size());
        dv.db_datatype = 20;
    }
};

class DateFnTest : public DateTest {
protected:
    // Reads the result as a signed integer of its own width. A negative type is nullable and
    // carries a trailing null byte, so that byte is left out of the width: type -ADF_DATE_INTEGER
    // with length 5 reads 4 bytes. Any width other than 1, 2 or 4 is read as 8 bytes.
    int64_t int_of(const Value &v)
    {
        const int32_t len = v.dv.db_length - (v.dv.db_datatype < 0 ? 1 : 0);
        switch (len) {
            case 1: return static_cast<signed char>(v.bytes[0]);
            case 2: return v.at<int16_t>(0);
            case 4: return v.at<int32_t>(0);
            default: return v.at<int64_t>(0);
        }
    }
};

TEST_F(DateFnTest, DayOfWeekMonthYear)
{
    // dayofwk1 counts from Sunday: 2026-12-13 is a Sunday and gives 1, and 2001-12-25 is a Tuesday
    // and gives 3.
    Value r = integer(2);
    ASSERT_EQ(adu_dayofwk1(&cb_, day(2026, 12, 13).get(), r.get()), STATUS_OK);
    EXPECT_EQ(int_of(r), 1);
    ASSERT_EQ(adu_dayofwk1(&cb_, day(2001, 12, 25).get(), r.get()), STATUS_OK);
    EXPECT_EQ(int_of(r), 3);
    // The second argument to dayofwk2 sets the first day of the week: 0 gives Sunday 1, 1 gives
    // Sunday 7, and -1 gives Sunday 2. The expected value for a Sunday is 1 + ((0 - first % 7) % 7
    // + 7) % 7; for first 1 that is 1 + 6 = 7. INT32_MAX % 7 is 1, so it also gives 7. INT32_MIN %
    // 7 is -2, which gives 3. Taking % before negating keeps the expression itself from
    // overflowing.
    struct Case {
        Value date;
        Value first;
        int want;
    } cases[] = {
        {day(2026, 12, 13), integer(1, 1), 7},
        {day(2026, 12, 14), integer(2, 1), 1},
        {day(2026, 12, 13), integer(4, 0), 1},
        // A large or negative first day never leaves 1..7.
        {day(2026, 12, 13), integer(4, INT32_MAX), 1 + ((0 - INT32_MAX % 7) % 7 + 7) % 7},
        {day(2026, 12, 13), integer(4, INT32_MIN), 1 + ((0 - INT32_MIN % 7) % 7 + 7) % 7},
        {day(2026, 12, 13), integer(1, -1), 2},
    };
    for (Case &c : cases) {
        ASSERT_EQ(adu_dayofwk2(&cb_, c.date.get(), c.first.get(), r.get()), STATUS_OK);
        EXPECT_EQ(int_of(r), c.want);
        EXPECT_GE(int_of(r), 1);
        EXPECT_LE(int_of(r), 7);
    }
    // A first-day argument 8 bytes wide is refused with STATUS_SEVERE instead of being read.
    Value eight = integer(8, 1);
    EXPECT_EQ(adu_dayofwk2(&cb_, day(2026, 12, 13).get(), eight.get(), r.get()), STATUS_SEVERE);
    // 355 is 11 less than the 366 days of leap year 1752, so the day count for that year leaves
    // out 11 days.
    ASSERT_EQ(adu_dayofyr(&cb_, day(1752, 12, 31).get(), r.get()), STATUS_OK);
    EXPECT_EQ(int_of(r), 355);
    ASSERT_EQ(adu_dayofmth(&cb_, day(2001, 12, 25).get(), r.get()), STATUS_OK);
    EXPECT_EQ(int_of(r), 25);
    // An interval has no day: 0x21012 for a result that cannot be NULL.
    EXPECT_EQ(adu_dayofmth(&cb_, dtos(3, 0, 0).get(), r.get()), STATUS_ERROR);
    EXPECT_EQ(cb_.err_block.err_code, 0x21012);
}

TEST_F(DateFnTest, UnixTimestampOfADate)
{
    // The stored seconds are GMT, and the zone only shifts the parts shown. So 1970-01-01 00:00
    // with a +60 zone is epoch 0.
    Value r8 = integer(8), r4 = integer(4);
    ASSERT_EQ(adu_unxtmstmp1(&cb_, timestamp(ADF_TIMESTAMP_W_TZ, 1970, 1, 1, 0, 0, 60, 0).get(),
                             r8.get()),
              STATUS_OK);
    EXPECT_EQ(int_of(r8), 0);
    ASSERT_EQ(
        adu_unxtmstmp1(&cb_, timestamp(ADF_TIMESTAMP_LOCAL_TZ, 2040, 1, 1, 0).get(), r8.get()),
        STATUS_OK);
    // 2040-01-01 is 70 years with 17 leap days after the epoch: 25567 days × 86400 = 2208988800.
    // That is past INT32_MAX.
    EXPECT_EQ(int_of(r8), 2208988800);
    // 2040 does not fit 4 bytes: NULL, or 0x21012 without a null byte.
    Value n4(-ADF_DATE_INTEGER, 5);
    ASSERT_EQ(adu_unxtmstmp1(&cb_, day(2040, 6, 1).get(), n4.get()), STATUS_OK);
    EXPECT_TRUE(adf_is_null(n4.get()));
    EXPECT_EQ(adu_unxtmstmp1(&cb_, day(2040, 6, 1).get(), r4.get()), STATUS_ERROR);
    EXPECT_EQ(cb_.err_block.err_code, 0x21012);
    // An interval has no instant, so a nullable result gets NULL here too.
    ASSERT_EQ(adu_unxtmstmp1(&cb_, dtos(1, 0, 0).get(), n4.get()), STATUS_OK);
    EXPECT_TRUE(adf_is_null(n4.get()));
}

TEST_F(DateFnTest, FromUnixtime)
{
    // Each case gives the input seconds, the integer width, and either the expected date and
    // seconds of day or an error code. The two error cases lie one second past 9999-12-31 23:59:59
    // and one second before 0001-01-01 00:00:00.
    struct Case {
        int64_t secs;
        int len;
        int y, m, d, s;
        int32_t code;
    } cases[] = {
        {0, 4, 1970, 1, 1, 0, 0},
        {1009276200, 8, 2001, 12, 25, 37800, 0},
        {-86400, 4, 1969, 12, 31, 0, 0},
        {-62135596800, 8, 1, 1, 1, 0, 0},
        {253402300799, 8, 9999, 12, 31, 86399, 0},
        {253402300800, 8, 0, 0, 0, 0, 0x2505B},
        {-62135596801, 8, 0, 0, 0, 0, 0x2505B},
    };
    for (const Case &c : cases) {
        Value secs = integer(c.len, c.secs);
        Value out = empty_of(ADF_TIMESTAMP_WO_TZ);
        // Cleared so that a code left by an earlier case cannot satisfy the check.
        cb_.err_block.err_code = 0;
        const int32_t st = adu_fromunxtm1(&cb_, secs.get(), out.get());
        if (c.code) {
            EXPECT_EQ(st, STATUS_ERROR) << c.secs;
            EXPECT_EQ(cb_.err_block.err_code, c.code) << c.secs;
            continue;
        }
        ASSERT_EQ(st, STATUS_OK) << c.secs;
        const DateWorkRecord r = read(out);
        EXPECT_EQ(r.year, c.y) << c.secs;
        EXPECT_EQ(r.month, c.m) << c.secs;
        EXPECT_EQ(r.day, c.d) << c.secs;
        EXPECT_EQ(r.seconds, c.s) << c.secs;
    }
}

TEST_F(DateFnTest, LastDayAndMonthsBetween)
{
    struct Case {
        Value in;
        int y, m, d;
    } cases[] = {
        {day(2024, 2, 10), 2024, 2, 29},
        {day(2023, 2, 10), 2023, 2, 28},
        {day(2001, 12, 25), 2001, 12, 31},
    };
    for (Case &c : cases) {
        Value out = empty_of(ADF_ORVANEDATE);
        ASSERT_EQ(adu_lastday(&cb_, c.in.get(), out.get()), STATUS_OK);
        const DateWorkRecord r = read(out);
        EXPECT_EQ(r.year, c.y);
        EXPECT_EQ(r.month, c.m);
        EXPECT_EQ(r.day, c.d);
    }
    // A time carries no date, so lastday stores NULL into the nullable result.
    Value nullable(-ADF_ORVANEDATE, ADF_ORVANEDATE_LEN + 1);
    ASSERT_EQ(adu_lastday(&cb_, time_value(ADF_TIME_WO_TZ, 3600, 0).get(), nullable.get()),
              STATUS_OK);
    EXPECT_TRUE(adf_is_null(nullable.get()));

    // An 8-byte result, read back below as a double through memcpy.
    Value f(31, 8);
    double v = 0;
    // 03-31 and 02-28 are both month ends, which gives exactly 1.0. 03-15 against 02-01 is one
    // month plus 14 days over 31.
    ASSERT_EQ(adu_mthsbtwn(&cb_, day(2026, 3, 31).get(), day(2026, 2, 28).get(), f.get()),
              STATUS_OK);
    std::memcpy(&v, f.bytes.data(), 8);
    EXPECT_DOUBLE_EQ(v, 1.0);
    ASSERT_EQ(adu_mthsbtwn(&cb_, day(2026, 3, 15).get(), day(2026, 2, 1).get(), f.get()),
              STATUS_OK);
    std::memcpy(&v, f.bytes.data(), 8);
    EXPECT_DOUBLE_EQ(v, 1.0 + 14.0 / 31.0);
    // An integer result is refused with STATUS_SEVERE and code 0x29998.
    Value i4 = integer(4);
    EXPECT_EQ(adu_mthsbtwn(&cb_, day(2026, 3, 15).get(), day(2026, 2, 1).get(), i4.get()),
              STATUS_SEVERE);
    EXPECT_EQ(cb_.err_block.err_code, 0x29998);
}

TEST_F(DateFnTest, IntervalAndInteger)
{
    // 5 becomes 5 days at offset 0, with 0 seconds at offset 4.
    Value five = integer(1, 5);
    Value iv = empty_of(ADF_INTERVAL_DTOS);
    ASSERT_EQ(adu_int_to_intds(&cb_, five.get(), iv.get()), STATUS_OK);
    EXPECT_EQ(iv.at<int32_t>(0), 5);
    EXPECT_EQ(iv.at<int32_t>(4), 0);
    // Only whole days are kept, truncated toward zero. 1 day 86399.999 s gives 1, and -2 days
    // -3600 s gives -2, not -3. INT32_MAX days is checked through the 8-byte result.
    struct Case {
        Value in;
        int len;
        int64_t want;
    } cases[] = {
        {dtos(1, 86399, 999000000), 4, 1},
        {dtos(-2, -3600, 0), 4, -2},
        {dtos(INT32_MAX, 86399, 0), 8, INT32_MAX},
    };
    for (Case &c : cases) {
        Value out = integer(c.len);
        ASSERT_EQ(adu_intds_to_int(&cb_, c.in.get(), out.get()), STATUS_OK);
        EXPECT_EQ(int_of(out), c.want);
    }
    // A 2-byte result is refused with STATUS_SEVERE.
    Value two = integer(2);
    EXPECT_EQ(adu_intds_to_int(&cb_, dtos(1, 0, 0).get(), two.get()), STATUS_SEVERE);
}

TEST_F(DateFnTest, IsDateTypeTests)
{
    // Each T is passed as is, and out must come back 1 or 0. A day passes T 4 but not T 18. The
    // same timestamp passes T 18 with 123000000 ns and fails with 123456789 ns, so only the
    // nanoseconds decide there. A 4-byte integer 3 passes T 34.
    struct Case {
        int32_t T;
        Value v;
        int want;
    } cases[] = {
        {4, day(2001, 12, 25), 1},
        {18, day(2001, 12, 25), 0},
        {7, orvanedate(0x21, 0, 0, 0, 1000), 1},
        {33, orvanedate(0x0E, 1, 2, 0, 0), 1},
        {34, orvanedate(0x12, 0, 0, 3, 0), 1},
        {4, ansidate(2001, 1, 1), 1},
        {18, timestamp(ADF_TIMESTAMP_W_TZ, 2001, 1, 1, 0, 123000000, 0, 9), 1},
        {18, timestamp(ADF_TIMESTAMP_W_TZ, 2001, 1, 1, 0, 123456789, 0, 9), 0},
        {34, integer(4, 3), 1},
    };
    for (Case &c : cases) {
        int32_t out = -1;
        ASSERT_EQ(adu_isdatedatatype(&cb_, c.T, c.v.get(), nullptr, &out), STATUS_OK);
        EXPECT_EQ(out, c.want) << c.T;
    }
    struct TextCase {
        int32_t T;
        const char *text;
        int want;
    } texts[] = {
        {4, "2026-12-13", 1},
        {4, "today", 0},
        {4, "not a date", 0},
        {18, "2026-12-13", 0},
    };
    for (const TextCase &c : texts) {
        Unit t(c.text);
        // The type is overwritten after construction, so the text is read under that type. Under T
        // 4 only the literal date is accepted, not "today".
        t.dv.db_datatype = 32;
        int32_t out = -1;
        ASSERT_EQ(adu_isdatedatatype(&cb_, c.T, &t.dv, nullptr, &out), STATUS_OK) << c.text;
        EXPECT_EQ(out, c.want) << c.text;
    }
}

TEST_F(DateFnTest, DatePartByUnit)
{
    // (10*3600 + 30*60 + 5)*1000 + 250 = 37805250 ms, which is 10:30:05.250.
    const Value evening = orvanedate(0x3D, 2001, 12, 25, (10 * 3600 + 30 * 60 + 5) * 1000 + 250);
    // Units match regardless of case and surrounding blanks ("HOUR", " minute "), and short or
    // plural forms are accepted. "week" gives 0 for Sunday 2006-01-01, which comes before the
    // year's first Monday, and 1 for that Monday. "iso-week" puts 2006-01-01 in week 52 and
    // 2008-12-29 in week 1. "doy" is 334 + 25 = 359.
    struct Case {
        const char *unit;
        Value v;
        int64_t want;
    } cases[] = {
        {"dow", day(2026, 12, 13), 1},
        {"dow", day(2026, 12, 19), 7},
        {"week", day(2006, 1, 1), 0},
        {"week", day(2006, 1, 2), 1},
        {"iso-week", day(2006, 1, 1), 52},
        {"iso-week", day(2008, 12, 29), 1},
        {"iso-week", day(2026, 12, 31), 53},
        {"HOUR", evening, 10},
        {" minute ", evening, 30},
        {"sec", evening, 5},
        {"qtr", evening, 4},
        {"doy", evening, 359},
        {"years", evening, 2001},
        {"day", dtos(3, 0, 0), 3},
        {"year", orvanedate(0, 0, 0, 0, 0), 0},
    };
    for (Case &c : cases) {
        Unit u(c.unit);
        Value r = integer(4);
        ASSERT_EQ(adu_dextract(&cb_, &u.dv, c.v.get(), r.get()), STATUS_OK) << c.unit;
        EXPECT_EQ(int_of(r), c.want) << c.unit;
    }
    // A quarter of an interval gives 0x25079. Unknown names give 0x2505F, including a 17-letter
    // name and "am".
    struct Fail {
        const char *unit;
        Value v;
        int32_t code;
    } fails[] = {
        {"quarter", dtos(3, 0, 0), 0x25079},
        {"abcdefghijklmnopq", day(2001, 1, 1), 0x2505F},
        {"fortnight", day(2001, 1, 1), 0x2505F},
        {"am", day(2001, 1, 1), 0x2505F},
    };
    for (Fail &c : fails) {
        Unit u(c.unit);
        Value r = integer(4);
        EXPECT_EQ(adu_dextract(&cb_, &u.dv, c.v.get(), r.get()), STATUS_ERROR) << c.unit;
        EXPECT_EQ(cb_.err_block.err_code, c.code) << c.unit;
    }
}

TEST_F(DateFnTest, SinglePartsAndDow)
{
    const Value v = orvanedate(0x3D, 2001, 12, 25, (10 * 3600 + 30 * 60 + 5) * 1000 + 250);
    using Fn = int32_t (*)(AdfControlBlock *, DataValue *, DataValue *);
    struct Case {
        Fn fn;
        int64_t want;
    } cases[] = {
        {adu_year_part, 2001},
        {adu_quarter_part, 4},
        {adu_month_part, 12},
        {adu_week_part, 52},
        {adu_weekiso_part, 52},
        {adu_day_part, 25},
        {adu_hour_part, 10},
        {adu_minute_part, 30},
        {adu_second_part, 5},
        {adu_millisecond_part, 250},
        {adu_microsecond_part, 250000},
        {adu_nanosecond_part, 250000000},
    };
    // v is const and get() is not, so each call works on a fresh copy whose db_data points at its
    // own bytes. The three sub-second parts scale the same 250 ms.
    for (Case &c : cases) {
        Value copy = v, r = integer(8);
        ASSERT_EQ(c.fn(&cb_, copy.get(), r.get()), STATUS_OK);
        EXPECT_EQ(int_of(r), c.want);
    }
    // A 3-byte text result. An empty date gives three blanks; an interval or a time gives 0x2505C.
    Value c3(32, 3);
    ASSERT_EQ(adu_1dayofweek(&cb_, day(2001, 12, 25).get(), c3.get()), STATUS_OK);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(c3.bytes.data()), 3), "Tue");
    ASSERT_EQ(adu_1dayofweek(&cb_, orvanedate(0, 0, 0, 0, 0).get(), c3.get()), STATUS_OK);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(c3.bytes.data()), 3), "   ");
    EXPECT_EQ(adu_1dayofweek(&cb_, dtos(1, 0, 0).get(), c3.get()), STATUS_ERROR);
    EXPECT_EQ(cb_.err_block.err_code, 0x2505C);
    EXPECT_EQ(adu_1dayofweek(&cb_, time_value(ADF_TIME_WO_TZ, 60, 0).get(), c3.get()),
              STATUS_ERROR);
    EXPECT_EQ(cb_.err_block.err_code, 0x2505C);
}

TEST_F(DateFnTest, EpochCountsSecondsSinceTheUtcEpoch)
{
    // 2026-03-01 12:00:00 GMT, a summer instant 2026-07-01 12:00:00 GMT,
    // the statement's time 2026-03-29 12:00:00 GMT that a time without a
    // date takes its date from, and 2026-03-01 as a plain day count.
    constexpr int64_t kMarch = 1772366400, kJuly = 1782907200, kDay = 1772323200;
    constexpr int32_t kNoon = 12 * 3600;
    struct Zone {
        const char *name;
        int winter_minutes, summer_minutes;  // offsets in force at the instants
    } zones[] = {{"America/New_York", -300, -240}, {"Asia/Kolkata", 330, 330}};
    for (const Zone &z : zones) {
        SCOPED_TRACE(z.name);
        use_zone(z.name);
        // For New York, local_march = 43200 − 18000 = 25200, which is hour 7; for Kolkata it is
        // 43200 + 19800 = 63000, hour 17. Time values take the date 2026-03-29 from the statement
        // time, when New York is already on −240, so their hours use local_july. Values with their
        // own zone keep that offset under any session zone. An ansidate counts from midnight GMT
        // in both zones.
        const int32_t local_march = kNoon + z.winter_minutes * 60;
        const int32_t local_july = kNoon + z.summer_minutes * 60;
        struct Case {
            const char *what;
            Value v;
            int64_t epoch;
            int64_t hour;  // the other parts stay those of local time
        } cases[] = {
            {"with time zone +02:00", timestamp(ADF_TIMESTAMP_W_TZ, 2026, 3, 1, kNoon, 0, 120),
             kMarch, 14},
            {"same instant at -05:00", timestamp(ADF_TIMESTAMP_W_TZ, 2026, 3, 1, kNoon, 0, -300),
             kMarch, 7},
            {"same instant at +05:45", timestamp(ADF_TIMESTAMP_W_TZ, 2026, 3, 1, kNoon, 0, 345),
             kMarch, 17},
            {"with local time zone", timestamp(ADF_TIMESTAMP_LOCAL_TZ, 2026, 3, 1, kNoon), kMarch,
             local_march / 3600},
            {"orvanedate with a time", orvanedate(0x3D, 2026, 3, 1, kNoon * 1000), kMarch,
             local_march / 3600},
            {"without time zone: the session's wall clock",
             timestamp(ADF_TIMESTAMP_WO_TZ, 2026, 3, 1, local_march), kMarch, local_march / 3600},
            {"without time zone in summer time",
             timestamp(ADF_TIMESTAMP_WO_TZ, 2026, 7, 1, local_july), kJuly, local_july / 3600},
            {"time with time zone", time_value(ADF_TIME_W_TZ, kNoon, 0, 60), kPinnedBintim, 13},
            {"time with local time zone", time_value(ADF_TIME_LOCAL_TZ, kNoon, 0), kPinnedBintim,
             local_july / 3600},
            {"time without time zone", time_value(ADF_TIME_WO_TZ, local_july, 0), kPinnedBintim,
             local_july / 3600},
            {"a date without a time", ansidate(2026, 3, 1), kDay, 0},
        };
        // Built once per zone and reused. copy is reset before each call, so every extraction
        // starts from c.v's bytes.
        Unit epoch("epoch"), hour("hour");
        for (Case &c : cases) {
            Value copy = c.v, r = integer(8);
            ASSERT_EQ(adu_dextract(&cb_, &epoch.dv, copy.get(), r.get()), STATUS_OK) << c.what;
            EXPECT_EQ(int_of(r), c.epoch) << c.what;
            copy = c.v;
            ASSERT_EQ(adu_dextract(&cb_, &hour.dv, copy.get(), r.get()), STATUS_OK) << c.what;
            EXPECT_EQ(int_of(r), c.hour) << c.what;
            // date_part_decimal counts the same seconds.
            copy = c.v;
            Value dec(10, 7);
            // The high byte gives 12 digits and the low byte scale 0, matching the 12, 0 passed to
            // CVpkf. The 7 bytes follow 12/2 + 1, just as 4 bytes hold 6 digits and 1 byte holds 1
            // digit.
            dec.dv.db_prec = static_cast<int16_t>(12 * 256);
            ASSERT_EQ(adu_dextract_decimal(&cb_, &epoch.dv, copy.get(), dec.get()), STATUS_OK)
                << c.what;
            double v = 0;
            ASSERT_EQ(CVpkf(dec.bytes.data(), 12, 0, &v), OK);
            // Exact equality holds because epoch seconds this size convert to double without
            // rounding.
            EXPECT_EQ(v, static_cast<double>(c.epoch)) << c.what;
        }
    }
}

// Records the number of the last signal. Returning EXCONTINUES lets the raising call go on and
// return its status.
int32_t raised = 0;
int32_t continue_handler(EX_ARGS *args)
{
    raised = args->exarg_num;
    return EXCONTINUES;
}

TEST_F(DateFnTest, PartsThatDoNotFitSignal)
{
    // Installs continue_handler, so overflow signals reach it and the call still returns
    // STATUS_OK. frame must stay alive until EXdelete.
    EX_CONTEXT frame;
    ASSERT_EQ(EXsetup(continue_handler, &frame), OK);
    // Epoch seconds of 2040 into 4 bytes: the signal returns, the low
    // bytes are stored.
    Unit u("epoch");
    Value r = integer(4);
    const Value late = orvanedate(0x1D, 2040, 1, 1, 0);
    Value copy = late;
    raised = 0;
    EXPECT_EQ(adu_dextract(&cb_, &u.dv, copy.get(), r.get()), STATUS_OK);
    EXPECT_EQ(raised, EXINTOVF);
    // The low 32 bits of 2208988800 are 2208988800 − 4294967296 = −2085978496.
    EXPECT_EQ(int_of(r), static_cast<int32_t>(static_cast<uint32_t>(2208988800LL)));
    Unit y("year");
    Value one = integer(1);
    EXPECT_EQ(adu_dextract(&cb_, &y.dv, copy.get(), one.get()), STATUS_OK);
    // 2040 & 0xFF = 248, which reads back as the signed byte −8.
    EXPECT_EQ(int_of(one), static_cast<signed char>(2040 & 0xFF));
    EXdelete();
}

TEST_F(DateFnTest, DatePartDecimal)
{
    Value t = time_value(ADF_TIME_WO_TZ, 10 * 3600 + 30 * 60 + 5, 250000000);
    Unit u("second");
    Value dec(10, 4);
    // 6 digits with scale 2, so 5.25 seconds is stored as 525.
    dec.dv.db_prec = static_cast<int16_t>(6 * 256 + 2);
    ASSERT_EQ(adu_dextract_decimal(&cb_, &u.dv, t.get(), dec.get()), STATUS_OK);
    double v = 0;
    ASSERT_EQ(CVpkf(dec.bytes.data(), 6, 2, &v), OK);
    EXPECT_DOUBLE_EQ(v, 5.25);
    // A value too wide for the decimal raises the decimal-overflow signal.
    EX_CONTEXT frame;
    ASSERT_EQ(EXsetup(continue_handler, &frame), OK);
    Unit yr("year");
    Value small(10, 1);
    // A 1-digit decimal cannot hold 2001: EXDECOVF is raised and 0 is stored.
    small.dv.db_prec = static_cast<int16_t>(1 * 256);
    Value d = day(2001, 1, 1);
    raised = 0;
    EXPECT_EQ(adu_dextract_decimal(&cb_, &yr.dv, d.get(), small.get()), STATUS_OK);
    EXPECT_EQ(raised, EXDECOVF);
    ASSERT_EQ(CVpkf(small.bytes.data(), 1, 0, &v), OK);
    EXPECT_EQ(v, 0.0);
    EXdelete();
}

TEST_F(DateFnTest, CurrentTimestampWithZone)
{
    use_zone("Europe/Berlin");
    Value now = empty_of(ADF_TIMESTAMP_W_TZ);
    // Precision 3 still holds the 250 ms of the pinned clock.
    now.dv.db_prec = 3;
    ASSERT_EQ(adu_tsw_now(&cb_, now.get()), STATUS_OK);
    const DateWorkRecord r = read(now);  // the pinned clock, 2026-07-01 12:00:00.25 GMT
    EXPECT_EQ(r.year, 2026);
    EXPECT_EQ(r.month, 7);
    EXPECT_EQ(r.day, 1);
    // read gives the GMT seconds, 43200, with the zone of 120 minutes kept apart.
    EXPECT_EQ(r.seconds, 43200);
    EXPECT_EQ(r.nanoseconds, 250000000);
    EXPECT_EQ(r.zone_minutes, 120);  // summer time
    // A result without a zone gives 0x22004; a zone timestamp only 12 bytes long gives 0x22005.
    Value wrong = empty_of(ADF_TIMESTAMP_WO_TZ);
    EXPECT_EQ(adu_tsw_now(&cb_, wrong.get()), STATUS_ERROR);
    EXPECT_EQ(cb_.err_block.err_code, 0x22004);
    Value short_one(ADF_TIMESTAMP_W_TZ, 12);
    EXPECT_EQ(adu_tsw_now(&cb_, short_one.get()), STATUS_ERROR);
    EXPECT_EQ(cb_.err_block.err_code, 0x22005);
}

}  // namespace
