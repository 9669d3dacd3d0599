// The date working record: day numbers, reading and writing the stored
// forms, the normalisers and the compare routine.
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "adf.h"
#include "adferr.h"
#include "adudate.h"
#include "date_fixture.h"

namespace {

using namespace date_test;

// Each case checks the day number and the weekday taken from it as (n + 5) % 7, with 0 for Sunday.
// Day 1 gives 6, a Saturday, and 739966 gives 739971 % 7 = 1, a Monday. The numbers 639798 and
// 639799 belong to 2 and 14 September 1752, which are consecutive days. Dates inside the gap are
// answered with one of these two neighbouring numbers, not with an error.
TEST(DateDayNumber, JulianUntil1752GregorianAfter)
{
    struct Case {
        int y, m, d;
        int32_t day;
        int weekday;  // 0 Sunday .. 6 Saturday
    } cases[] = {
        {1, 1, 1, 1, 6},            // a Saturday
        {1752, 9, 2, 639798, 3},    // Wednesday, last Julian day
        {1752, 9, 14, 639799, 4},   // Thursday, first Gregorian day
        {1752, 9, 3, 639799, 4},    // does not exist: the number of the 14th
        {1752, 9, 10, 639798, 3},   // inside the gap
        {2000, 1, 1, 730122, 6},    // a Saturday
        {2026, 12, 14, 739966, 1},  // a Monday
    };
    for (const Case &c : cases) {
        const int32_t n = adu_3llday_of_date(c.y, c.m, c.d);
        EXPECT_EQ(n, c.day) << c.y << "-" << c.m << "-" << c.d;
        EXPECT_EQ((n + 5) % 7, c.weekday) << c.y << "-" << c.m << "-" << c.d;
    }
    // Leap years: 1700 is one in the Julian count, 1800 and 1900 are not, 2000 is.
    struct Leap {
        int y;
        int32_t days;
    } leaps[] = {{1700, 2}, {1800, 1}, {1900, 1}, {2000, 2}};
    // 1 March minus 28 February is 2 in a leap year and 1 otherwise. This pins which century years
    // are leap on each side of the 1752 change.
    for (const Leap &l : leaps)
        EXPECT_EQ(adu_3llday_of_date(l.y, 3, 1) - adu_3llday_of_date(l.y, 2, 28), l.days) << l.y;
}

TEST(DateDayNumber, DayOfYearAroundTheGap)
{
    // 2 September 1752 is day 246 (31+29+31+30+31+30+31+31+2, since 1752 is a Julian leap year),
    // and the 14th comes straight after it. The 31 December of that year is therefore 366 − 11 =
    // 355.
    EXPECT_EQ(adu_llday_of_year(1752, 9, 14), 247);
    EXPECT_EQ(adu_llday_of_year(1752, 12, 31), 355);
    EXPECT_EQ(adu_llday_of_year(1700, 12, 31), 366);
    EXPECT_EQ(adu_llday_of_year(1900, 12, 31), 365);
}

TEST(DateDayNumber, MonthsOutsideTheTableAreCarriedIntoTheYear)
{
    // Month 13 of year 0 (left so by the normaliser) and month 0 or 200 of
    // stored bytes read the tables only at 1..12.
    EXPECT_EQ(adu_3llday_of_date(0, 13, 1), adu_3llday_of_date(1, 1, 1));
    EXPECT_EQ(adu_3llday_of_date(2001, 0, 1), adu_3llday_of_date(2000, 12, 1));
    EXPECT_EQ(adu_llday_of_year(2001, 14, 1), adu_llday_of_year(2002, 2, 1));
    // 200 months is 16 years and 8 months, so counting from 2000 it lands on August 2016. For
    // 2001, month -10 borrows one year and becomes month 2 of 2000.
    EXPECT_EQ(adu_2monthsize(200, 2000), adu_2monthsize(8, 2016));
    EXPECT_EQ(adu_2monthsize(-10, 2001), 29);  // February 2000
    DateWorkRecord r{};
    r.year = 1970;
    r.month = 13;
    r.day = 1;
    // Month 13 of 1970 is read as 1 January 1971, which is 365 × 86400 = 31536000 seconds after
    // the epoch.
    EXPECT_EQ(adu_5time_of_date(&r), 31536000);  // 1 January 1971
}

TEST(DateDayNumber, DlenchkOnlyForTheInternalTwelveBytes)
{
    int32_t twelve = 12, fourteen = 14;
    // adu_dlenchk answers 1 only for a length of 12 with a second argument of 0. A length of 14,
    // or a nonzero second argument, gives 0.
    EXPECT_EQ(adu_dlenchk(&twelve, 0), 1);
    EXPECT_EQ(adu_dlenchk(&twelve, 1), 0);
    EXPECT_EQ(adu_dlenchk(&fourteen, 0), 0);
}

class DateRecordTest : public DateTest {};

TEST_F(DateRecordTest, ReadsEveryTypeWithItsFlags)
{
    struct Case {
        const char *what;
        Value v;
        uint8_t kind, state;
        int16_t zone;
        int32_t seconds;
    } cases[] = {
        {"ansidate", ansidate(2001, 12, 25), 0x1D, DATE_LOCAL, 0, 0},
        {"time", time_value(ADF_TIME_WO_TZ, 3600, 5, 0), 0x21, DATE_LOCAL | DATE_PENDING_DATE, 0,
         3600},
        {"time local", time_value(ADF_TIME_LOCAL_TZ, 3600, 5, 0), 0x21, DATE_PENDING_DATE, 0, 3600},
        {"time tz", time_value(ADF_TIME_W_TZ, 3600, 5, 330), 0x21,
         DATE_ZONE_KNOWN | DATE_PENDING_DATE, 330, 3600},
        {"timestamp", timestamp(ADF_TIMESTAMP_WO_TZ, 2001, 1, 2, 7), 0x3D, DATE_LOCAL, 0, 7},
        {"timestamp tz", timestamp(ADF_TIMESTAMP_W_TZ, 2001, 1, 2, 7, 0, -300), 0x3D,
         DATE_ZONE_KNOWN, -300, 7},
        {"timestamp local", timestamp(ADF_TIMESTAMP_LOCAL_TZ, 2001, 1, 2, 7), 0x3D, 0, 0, 7},
        {"ytom", ytom(1, 2), 0x0E, 0, 0, 0},
        {"dtos days", dtos(3, 0, 0), DATE_INTERVAL | DATE_DAY, 0, 0, 0},
        {"dtos time", dtos(0, 0, 1), DATE_INTERVAL | DATE_TIME, 0, 0, 0},
        {"orvanedate date", orvanedate(0x1D, 2001, 2, 3, 0), 0x1D, DATE_LOCAL, 0, 0},
        {"orvanedate stamp", orvanedate(0x3D, 2001, 2, 3, 90500), 0x3D, 0, 0, 90},
        {"orvanedate time only", orvanedate(0x21, 0, 0, 0, 5000), 0x21, DATE_PENDING_DATE, 0, 5},
        {"orvanedate abs with fields", orvanedate(0x01, 2001, 2, 3, 0), 0x1D, DATE_LOCAL, 0, 0},
        {"orvanedate seconds past a day", orvanedate(0x3D, 2001, 2, 3, 90000000), 0x3D,
         DATE_NEEDS_NORMAL, 0, 90000},
        {"empty", orvanedate(0, 0, 0, 0, 0), 0, 0, 0, 0},
    };
    // Each case reads one stored value into a record and checks the flags, zone and seconds it
    // lands with. Times carry DATE_PENDING_DATE because no date is stored. Only the without-zone
    // types get DATE_LOCAL, and a zone is kept only for the with-zone types. The last orvanedate
    // field is read in thousandths: 90500 gives 90 seconds, and 90000000 gives 90000, which is
    // past a day's 86400 and so is flagged DATE_NEEDS_NORMAL.
    for (Case &c : cases) {
        const DateWorkRecord r = read(c.v);
        EXPECT_EQ(r.kind_flags, c.kind) << c.what;
        EXPECT_EQ(r.state_flags, c.state) << c.what;
        EXPECT_EQ(r.zone_minutes, c.zone) << c.what;
        EXPECT_EQ(r.seconds, c.seconds) << c.what;
        EXPECT_EQ(r.type_id, adf_base_type(c.v.dv.db_datatype)) << c.what;
    }
}

TEST_F(DateRecordTest, ARecordPassesThroughAnOrvanedateOfItsLength)
{
    DateWorkRecord in{};
    in.year = 2001;
    in.month = 2;
    in.day = 3;
    in.seconds = 99999;  // not normalised: taken as it stands
    in.kind_flags = 0x3D;
    in.state_flags = DATE_NEEDS_NORMAL;
    in.type_id = ADF_TIMESTAMP_WO_TZ;
    DataValue v{};
    v.db_data = &in;
    v.db_length = ADF_DATE_RECORD_LEN;
    v.db_datatype = ADF_ORVANEDATE;
    DateWorkRecord out{};
    // An orvanedate whose length equals ADF_DATE_RECORD_LEN is copied as a whole record.
    // Unnormalised contents, such as 99999 seconds and DATE_NEEDS_NORMAL, therefore come out byte
    // for byte.
    ASSERT_EQ(adu_6to_dtntrnl(&cb_, &v, &out), STATUS_OK);
    EXPECT_EQ(std::memcmp(&in, &out, sizeof in), 0);
    // A nullable orvanedate of 24 bytes is not a record: its first 12 bytes
    // are read as the stored form.
    v.db_datatype = -ADF_ORVANEDATE;
    // The negated type marks the value as nullable, so its length no longer selects the record
    // copy. The seconds come from decoding the stored form instead.
    ASSERT_EQ(adu_6to_dtntrnl(&cb_, &v, &out), STATUS_OK);
    EXPECT_NE(out.seconds, 99999);
}

TEST_F(DateRecordTest, OrvanedateDayCarriesItsHighBits)
{
    // A day of -70000 does not fit in 16 bits. Reading it and writing the record back must
    // reproduce all 12 stored bytes, so the higher bits survive both directions.
    Value v = orvanedate(0x12, 0, 0, -70000, 0);  // an interval of -70000 days
    EXPECT_EQ(read(v).day, -70000);
    DateWorkRecord r = read(v);
    Value out = empty_of(ADF_ORVANEDATE);
    ASSERT_EQ(adu_7from_dtntrnl(&cb_, out.get(), &r), STATUS_OK);
    EXPECT_EQ(std::memcmp(out.bytes.data(), v.bytes.data(), 12), 0);
}

TEST_F(DateRecordTest, ZoneBytesInTheCurrentForm)
{
    struct Case {
        int zone;
        unsigned char b0, b1;
    } cases[] = {{330, 0x3D, 0x4A}, {-300, 0x3A, 0xD4}, {0, 0x3C, 0x00}};
    // The pairs pin the two bytes the writer puts at offsets 12 and 13 of a with-zone timestamp,
    // for +330, -300 and 0 minutes.
    for (const Case &c : cases) {
        DateWorkRecord r = read(timestamp(ADF_TIMESTAMP_W_TZ, 2001, 1, 2, 7, 0, c.zone));
        Value out = empty_of(ADF_TIMESTAMP_W_TZ);
        ASSERT_EQ(adu_7from_dtntrnl(&cb_, out.get(), &r), STATUS_OK);
        EXPECT_EQ(out.bytes[12], c.b0) << c.zone;
        EXPECT_EQ(out.bytes[13], c.b1) << c.zone;
    }
}

TEST_F(DateRecordTest, OlderZoneFormReadsAsLocalAndWritesBackCurrent)
{
    // 10:00 local in a zone of +5:30, older form: bytes 5, 30.
    Value old = time_value(ADF_TIME_W_TZ, 36000, 0, 0);
    old.bytes[8] = 5;
    old.bytes[9] = 30;
    // Reading turns the old bytes 5 and 30 into 330 minutes and moves the time to GMT: 36000 −
    // 19800 = 16200 seconds, flagged for normalising. Writing keeps those GMT seconds and stores
    // the zone in the current form. That form is the same 0x3D, 0x4A pair the previous test
    // expects for +330.
    DateWorkRecord r = read(old);
    EXPECT_EQ(r.zone_minutes, 330);
    EXPECT_EQ(r.seconds, 36000 - 330 * 60);
    EXPECT_TRUE(r.state_flags & DATE_NEEDS_NORMAL);
    Value out = empty_of(ADF_TIME_W_TZ);
    ASSERT_EQ(adu_7from_dtntrnl(&cb_, out.get(), &r), STATUS_OK);
    EXPECT_EQ(out.at<int32_t>(0), 36000 - 330 * 60);
    EXPECT_EQ(out.bytes[8], 0x3D);
    EXPECT_EQ(out.bytes[9], 0x4A);
}

TEST_F(DateRecordTest, FractionalSecondsFollowTheTargetPrecision)
{
    struct Case {
        int16_t type, prec;
        int32_t stored;
    } cases[] = {
        {ADF_TIMESTAMP_WO_TZ, 3, 123000000}, {ADF_TIMESTAMP_WO_TZ, 0, 0},
        {ADF_TIMESTAMP_WO_TZ, 9, 123456789}, {ADF_TIMESTAMP_W_TZ, 1, 100000000},
        {ADF_TIMESTAMP_LOCAL_TZ, 12, 0},     {ADF_TIME_WO_TZ, 0, 123456789},
    };
    // The source always carries 123456789 nanoseconds, and each target precision keeps that many
    // leading digits: 3 gives 123000000 and 1 gives 100000000. The stored nanoseconds sit at
    // offset 8 in a timestamp and at offset 4 in a time, which the index choice follows.
    for (const Case &c : cases) {
        DateWorkRecord r = read(timestamp(ADF_TIMESTAMP_WO_TZ, 2001, 1, 2, 7, 123456789));
        Value out(c.type, c.type == ADF_TIME_WO_TZ ? ADF_TIME_LEN : ADF_TIMESTAMP_LEN, c.prec);
        ASSERT_EQ(adu_7from_dtntrnl(&cb_, out.get(), &r), STATUS_OK);
        EXPECT_EQ(out.at<int32_t>(c.type == ADF_TIME_WO_TZ ? 4 : 8), c.stored)
            << c.type << " " << c.prec;
    }
}

TEST_F(DateRecordTest, TimeOnlyOrvanedateGetsTodaysDateWhenWritten)
{
    DateWorkRecord r = read(orvanedate(0x21, 0, 0, 0, 5000));
    Value out = empty_of(ADF_ORVANEDATE);
    ASSERT_EQ(adu_7from_dtntrnl(&cb_, out.get(), &r), STATUS_OK);
    // The statement time of the test host: 2026-03-29 (GMT).
    EXPECT_EQ(out.bytes[0], 0x3D);
    EXPECT_EQ(out.at<int16_t>(2), 2026);
    EXPECT_EQ(out.at<int16_t>(4), 3);
    EXPECT_EQ(out.at<uint16_t>(6), 29);
    // The time field goes out as it was read, 5000, while the date fields are filled in.
    EXPECT_EQ(out.at<int32_t>(8), 5000);
}

TEST_F(DateRecordTest, IntervalTargets)
{
    struct Case {
        const char *what;
        Value in;
        int16_t target;
        int32_t day;
    } cases[] = {
        {"1 year as days", ytom(1, 0), ADF_INTERVAL_DTOS, 365},
        {"1 month as days", ytom(0, 1), ADF_INTERVAL_DTOS, 30},
        {"-1 month as days", ytom(0, -1), ADF_INTERVAL_DTOS, -30},
        {"1 year as integer", ytom(1, 0), ADF_DATE_INTEGER, 365},
        {"days as integer", dtos(40, 3600, 0), ADF_DATE_INTEGER, 40},
    };
    // A year-month interval becomes days at 365 per year and 30 per month, keeping its sign. A
    // day-to-second interval written as an integer keeps its 40 days and drops the 3600 seconds.
    for (Case &c : cases) {
        DateWorkRecord r = read(c.in);
        Value out = c.target == ADF_DATE_INTEGER ? integer(4) : empty_of(c.target);
        ASSERT_EQ(adu_7from_dtntrnl(&cb_, out.get(), &r), STATUS_OK) << c.what;
        EXPECT_EQ(out.at<int32_t>(0), c.day) << c.what;
    }
}

TEST_F(DateRecordTest, WriterRefusesWhatItCannotStore)
{
    // A point in time as an interval: the bytes are written, then 0x2505E.
    DateWorkRecord r = read(timestamp(ADF_TIMESTAMP_LOCAL_TZ, 2001, 1, 2, 7));
    Value out = empty_of(ADF_INTERVAL_DTOS);
    EXPECT_EQ(adu_7from_dtntrnl(&cb_, out.get(), &r), STATUS_ERROR);
    EXPECT_EQ(cb_.err_block.err_code, E_ADF505E_ABS_TO_INTERVAL);

    // An integer target of 1 or 2 bytes never gets 4 bytes, with or
    // without a control block; the byte after it is untouched.
    for (AdfControlBlock *cb : {&cb_, static_cast<AdfControlBlock *>(nullptr)}) {
        for (int32_t len : {1, 2}) {
            DateWorkRecord d = read(dtos(5, 0, 0));
            Value small = integer(len);
            // Filling 8 bytes with 0xAA sets a sentinel: the byte just past the integer's length
            // must still read 0xAA after the refused write.
            std::memset(small.bytes.data(), 0xAA, 8);
            EXPECT_EQ(adu_7from_dtntrnl(cb, small.get(), &d), STATUS_SEVERE) << len;
            EXPECT_EQ(small.bytes[static_cast<size_t>(len)], 0xAA) << len;
        }
        // An unknown type answers a failing status, never 0.
        DateWorkRecord d = read(dtos(5, 0, 0));
        // Type 31 with 8 bytes is refused by both the writer and the reader with STATUS_ERROR.
        Value other(31, 8);
        EXPECT_EQ(adu_7from_dtntrnl(cb, other.get(), &d), STATUS_ERROR);
        DateWorkRecord x;
        EXPECT_EQ(adu_6to_dtntrnl(cb, other.get(), &x), STATUS_ERROR);
    }
    // A target shorter than the stored form is refused, not overrun.
    DateWorkRecord d = read(timestamp(ADF_TIMESTAMP_WO_TZ, 2001, 1, 2, 7));
    // A length of 10 is shorter than the stored timestamp, which uses bytes up to offset 13, so
    // the writer answers STATUS_SEVERE.
    Value short_stamp(ADF_TIMESTAMP_WO_TZ, 10, 6);
    EXPECT_EQ(adu_7from_dtntrnl(&cb_, short_stamp.get(), &d), STATUS_SEVERE);
}

TEST_F(DateRecordTest, NullableTargetGetsItsNullByteCleared)
{
    DateWorkRecord r = read(ansidate(2001, 12, 25));
    // The nullable ansidate is one byte longer than the stored form. The writer fills the first
    // ADF_ANSIDATE_LEN bytes and sets the extra byte, preset to 1 here, to 0.
    Value out(-ADF_ANSIDATE, ADF_ANSIDATE_LEN + 1);
    out.bytes[4] = 1;
    ASSERT_EQ(adu_7from_dtntrnl(&cb_, out.get(), &r), STATUS_OK);
    EXPECT_EQ(out.bytes[4], 0);
    EXPECT_EQ(out.at<uint16_t>(0), 2001);
}

TEST(DateNormalise, PointsInTime)
{
    struct Case {
        int16_t y, m;
        int32_t d, s, ns;
        int16_t ey, em;
        int32_t ed, es, ens;
    } cases[] = {
        {2000, 2, 30, 0, 0, 2000, 3, 1, 0, 0},
        {2001, 3, 0, 0, 0, 2001, 2, 28, 0, 0},
        {2000, 13, 1, 0, 0, 2001, 1, 1, 0, 0},
        {0, 13, 1, 0, 0, 0, 13, 1, 0, 0},  // month 13 of year 0 stays
        {2000, 1, 1, -1, 0, 1999, 12, 31, 86399, 0},
        {2000, 1, 1, 0, -1, 1999, 12, 31, 86399, 999999999},
        {2000, 12, 31, 86400, 1000000000, 2001, 1, 1, 1, 0},
        {2000, 1, 1000000, 0, 0, 4737, 11, 27, 0, 0},  // far carries finish quickly
        {2000, 1, -1000000, 0, 0, -738, 2, 2, 0, 0},
    };
    // Each case starts as kind 0x3D flagged DATE_NEEDS_NORMAL. The normaliser must carry day,
    // month, second and nanosecond overflow both ways, then clear the flag. 30 February 2000
    // becomes 1 March because that February has 29 days, and day 0 of March 2001 becomes 28
    // February. A nanosecond of -1 borrows a second and a day. 86400 seconds plus 1000000000
    // nanoseconds make one day and one second.
    for (const Case &c : cases) {
        DateWorkRecord r{};
        r.year = c.y;
        r.month = c.m;
        r.day = c.d;
        r.seconds = c.s;
        r.nanoseconds = c.ns;
        r.kind_flags = 0x3D;
        r.state_flags = DATE_NEEDS_NORMAL;
        adu_1normldate(&r);
        EXPECT_EQ(r.year, c.ey) << c.y << "/" << c.m << "/" << c.d;
        EXPECT_EQ(r.month, c.em) << c.y << "/" << c.m << "/" << c.d;
        EXPECT_EQ(r.day, c.ed) << c.y << "/" << c.m << "/" << c.d;
        EXPECT_EQ(r.seconds, c.es) << c.y << "/" << c.m << "/" << c.d;
        EXPECT_EQ(r.nanoseconds, c.ens) << c.y << "/" << c.m << "/" << c.d;
        EXPECT_FALSE(r.state_flags & DATE_NEEDS_NORMAL);
    }
}

// adu_2normldint normalises an interval and returns its length in whole days. Seconds and
// nanoseconds take the sign of the whole: -1 day + 1 s + 1 ns becomes -86398 s and -999999999 ns.
// 90000 seconds carry into 1 day and 3600 s. Months carry into years: 1 year − 3 months gives 9
// months, and 14 months give 1 year 2. The days returned for months are not a flat 30 each: 9
// months give 273 and 14 give 426, while 1 month gives 30.
TEST(DateNormalise, Intervals)
{
    struct Case {
        int16_t y, m;
        int32_t d, s, ns;
        int16_t ey, em;
        int32_t ed, es, ens;
        int32_t days;
    } cases[] = {
        {0, 0, 1, -1, 0, 0, 0, 0, 86399, 0, 0},
        {1, -3, 0, 0, 0, 0, 9, 0, 0, 0, 273},
        {0, 0, 0, 90000, 0, 0, 0, 1, 3600, 0, 1},
        {0, 0, -1, 1, 1, 0, 0, 0, -86398, -999999999, 0},
        {0, 0, 0, -1, 5, 0, 0, 0, 0, -999999995, 0},
        {0, 0, 2, 0, -1, 0, 0, 1, 86399, 999999999, 1},
        {0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 30},
        {0, 14, 0, 0, 0, 1, 2, 0, 0, 0, 426},
    };
    for (const Case &c : cases) {
        DateWorkRecord r{};
        r.year = c.y;
        r.month = c.m;
        r.day = c.d;
        r.seconds = c.s;
        r.nanoseconds = c.ns;
        r.kind_flags = DATE_INTERVAL;
        const int32_t days = adu_2normldint(&r);
        EXPECT_EQ(r.year, c.ey) << c.y << " " << c.m << " " << c.d << " " << c.s;
        EXPECT_EQ(r.month, c.em) << c.y << " " << c.m << " " << c.d << " " << c.s;
        EXPECT_EQ(r.day, c.ed) << c.y << " " << c.m << " " << c.d << " " << c.s;
        EXPECT_EQ(r.seconds, c.es) << c.y << " " << c.m << " " << c.d << " " << c.s;
        EXPECT_EQ(r.nanoseconds, c.ens) << c.y << " " << c.m << " " << c.d << " " << c.s;
        EXPECT_EQ(days, c.days) << c.y << " " << c.m << " " << c.d << " " << c.s;
    }
}

TEST_F(DateRecordTest, CompareOrdersEmptyIntervalPoint)
{
    struct Case {
        const char *what;
        Value a, b;
        int32_t sign;
    } cases[] = {
        {"empty < interval", orvanedate(0, 0, 0, 0, 0), dtos(-5, 0, 0), -1},
        {"interval < point", dtos(99999, 0, 0), ansidate(1, 1, 1), -1},
        {"point > empty", ansidate(1, 1, 1), orvanedate(0, 0, 0, 0, 0), 1},
        {"1 month = 30 days", ytom(0, 1), dtos(30, 0, 0), 0},
        {"1 month < 30 days 1 second", ytom(0, 1), dtos(30, 1, 0), -1},
        {"1 year > 364 days", ytom(1, 0), dtos(364, 0, 0), 1},
        {"times by their time of day", time_value(ADF_TIME_WO_TZ, 10, 0),
         time_value(ADF_TIME_WO_TZ, 9, 999999999), 1},
        {"ansidate = timestamp at midnight", ansidate(2001, 12, 25),
         timestamp(ADF_TIMESTAMP_WO_TZ, 2001, 12, 25, 0), 0},
        {"zones compare in GMT", timestamp(ADF_TIMESTAMP_W_TZ, 2001, 1, 1, 0, 0, 60),
         timestamp(ADF_TIMESTAMP_LOCAL_TZ, 2001, 1, 1, 0), 0},
        {"nanoseconds decide", timestamp(ADF_TIMESTAMP_LOCAL_TZ, 2001, 1, 1, 0, 2),
         timestamp(ADF_TIMESTAMP_LOCAL_TZ, 2001, 1, 1, 0, 1), 1},
    };
    // Each pair is compared in both orders and the sign must flip, which checks antisymmetry as
    // well as the order. Empty sorts before any interval, and any interval, even 99999 days, sorts
    // before any point in time. One month equals 30 days, and an ansidate equals a timestamp at
    // midnight of that day.
    for (Case &c : cases) {
        // 99 is not a possible answer, so a call that forgot to set the result would fail the
        // check.
        int32_t result = 99;
        ASSERT_EQ(adu_4date_cmp(&cb_, c.a.get(), c.b.get(), &result), STATUS_OK) << c.what;
        EXPECT_EQ(result, c.sign) << c.what;
        ASSERT_EQ(adu_4date_cmp(&cb_, c.b.get(), c.a.get(), &result), STATUS_OK) << c.what;
        EXPECT_EQ(result, -c.sign) << c.what;
    }
}

// Nullable copies take the general path through the records; plain
// timestamps and ANSI dates in one frame are compared from their bytes.
TEST_F(DateRecordTest, StoredFieldComparisonAgreesWithTheRecords)
{
    Value odd_year = timestamp(ADF_TIMESTAMP_LOCAL_TZ, 40000, 1, 1, 0);  // reads as negative
    Value odd_month = timestamp(ADF_TIMESTAMP_LOCAL_TZ, 2001, 0, 1, 0);
    // 0xF0 puts the month byte far outside 1..12.
    odd_month.bytes[2] = 0xF0;
    Value late = timestamp(ADF_TIMESTAMP_LOCAL_TZ, 2001, 1, 1, 86400 * 3);  // normalised
    Value older = timestamp(ADF_TIMESTAMP_W_TZ, 2001, 1, 1, 3600);
    older.bytes[12] = 1;  // older form: 01:00 at +1:00 is 00:00 GMT
    older.bytes[13] = 0;
    Value values[] = {
        timestamp(ADF_TIMESTAMP_LOCAL_TZ, 2001, 1, 1, 0),
        timestamp(ADF_TIMESTAMP_LOCAL_TZ, 2001, 1, 1, 0, 1),
        timestamp(ADF_TIMESTAMP_W_TZ, 2000, 12, 31, 86399, 999999999, -300),
        timestamp(ADF_TIMESTAMP_LOCAL_TZ, 2001, 1, 4, 0),
        odd_year,
        odd_month,
        late,
        older,
        timestamp(ADF_TIMESTAMP_WO_TZ, 2001, 1, 1, 5),
        timestamp(ADF_TIMESTAMP_WO_TZ, 1999, 1, 1, 5),
        ansidate(2001, 1, 1),
        ansidate(2001, 2, 1),
        ansidate(1, 1, 1),
    };
    // The copy negates the type, adds one byte and sets that byte to 0, the same state the
    // nullable-target test checks after writing.
    auto nullable = [](Value v) {
        Value n = v;
        n.dv.db_datatype = static_cast<int16_t>(-n.dv.db_datatype);
        n.dv.db_length += 1;
        n.bytes[static_cast<size_t>(v.dv.db_length)] = 0;
        return n;
    };
    // Every ordered pair, each value with itself included, is compared directly and then as
    // nullable copies, and the two answers must be equal.
    for (Value &a : values) {
        for (Value &b : values) {
            int32_t fast = 9, general = 9;
            Value na = nullable(a), nb = nullable(b);
            ASSERT_EQ(adu_4date_cmp(&cb_, a.get(), b.get(), &fast), STATUS_OK);
            ASSERT_EQ(adu_4date_cmp(&cb_, na.get(), nb.get(), &general), STATUS_OK);
            EXPECT_EQ(fast, general) << a.dv.db_datatype << " vs " << b.dv.db_datatype;
        }
    }
}

// Random stored bytes (any year, month and day byte; times mostly in range,
// sometimes past it; both zone forms): the byte comparison and the record
// comparison of the nullable copies agree.
TEST_F(DateRecordTest, StoredFieldComparisonAgreesOnRandomValues)
{
    // The fixed seed 27 makes the 20000 draws the same on every run, so a failing index reproduces
    // the failure.
    std::mt19937_64 rng(27);
    const int16_t types[] = {ADF_TIMESTAMP_LOCAL_TZ, ADF_TIMESTAMP_W_TZ, ADF_TIMESTAMP_WO_TZ,
                             ADF_ANSIDATE};
    auto make = [&](int16_t type) {
        const uint64_t r = rng();
        // Few distinct field values, so that many pairs share a prefix.
        const int y = static_cast<int>(r % 3) == 0 ? static_cast<int>(r >> 8 & 0xFFFF)
                                                   : 2000 + static_cast<int>(r >> 8 & 1);
        Value v = type == ADF_ANSIDATE
                      ? ansidate(y, 1, 1)
                      : timestamp(type, y, 1, 1, 0, 0, static_cast<int>(r >> 50 & 3) * 60 - 60);
        // These bytes cover the ends of the byte range and the change of sign between 0x7F and
        // 0x80, and most of them are not valid calendar fields.
        const unsigned char fields[] = {1, 2, 0x7F, 0x80, 0xFF};
        v.bytes[2] = fields[(r >> 24) % 5];
        v.bytes[3] = fields[(r >> 28) % 5];
        if (type != ADF_ANSIDATE) {
            // One time in eight the seconds are 86400 or 86401, past a day; otherwise they are 0
            // or 86399. Nanoseconds likewise reach 1000000000 one time in eight, and are otherwise
            // 0 or 999999999. The bytes are overwritten directly, so these values never pass
            // through the helper.
            const auto secs = static_cast<uint32_t>((r >> 32 & 7) == 0 ? 86400 + (r >> 35 & 1)
                                                                       : (r >> 36 & 1) * 86399);
            const auto ns = static_cast<uint32_t>((r >> 40 & 7) == 0 ? 1000000000u
                                                                     : (r >> 43 & 1) * 999999999u);
            std::memcpy(&v.bytes[4], &secs, 4);
            std::memcpy(&v.bytes[8], &ns, 4);
            if ((r >> 52 & 7) == 0) {
                v.bytes[12] = 1;  // the older zone form
                v.bytes[13] = 0;
            }
        }
        return v;
    };
    auto nullable = [](Value v) {
        Value n = v;
        n.dv.db_datatype = static_cast<int16_t>(-n.dv.db_datatype);
        n.dv.db_length += 1;
        n.bytes[static_cast<size_t>(v.dv.db_length)] = 0;
        return n;
    };
    for (int i = 0; i < 20000; ++i) {
        const int16_t ta = types[rng() % 4];
        // An ansidate is paired only with an ansidate. A timestamp meets one of the three
        // timestamp types, since rng() % 3 stops before ADF_ANSIDATE.
        const int16_t tb = ta == ADF_ANSIDATE ? ta : types[rng() % 3];
        Value a = make(ta), b = make(tb);
        Value na = nullable(a), nb = nullable(b);
        int32_t fast = 9, general = 9;
        // The two statuses must agree, and the results are compared only when both calls succeed.
        const int32_t sf = adu_4date_cmp(&cb_, a.get(), b.get(), &fast);
        const int32_t sg = adu_4date_cmp(&cb_, na.get(), nb.get(), &general);
        ASSERT_EQ(sf, sg) << i << " " << ta << " " << tb << " " << int(a.bytes[2]) << " "
                          << int(a.bytes[3]) << " " << int(b.bytes[2]) << " " << int(b.bytes[3]);
        if (sf == STATUS_OK) {
            ASSERT_EQ(fast, general) << i;
        }
    }
}

TEST_F(DateRecordTest, CompareIsTheDateTypesCompareSlot)
{
    const DatatypeEntry *e = nullptr;
    // The entry count is the table's byte size divided by the entry size, and the loop keeps the
    // last entry with the with-zone timestamp id. A stamp must then compare below one a second
    // later, with the answer -1.
    for (int32_t i = 0; i < Adi_dts_size / static_cast<int32_t>(sizeof(DatatypeEntry)); ++i)
        if (Adi_1RO_datatypes[i].dt_id == ADF_TIMESTAMP_W_TZ) e = &Adi_1RO_datatypes[i];
    ASSERT_NE(e, nullptr);
    Value a = timestamp(ADF_TIMESTAMP_W_TZ, 2001, 1, 1, 0);
    Value b = timestamp(ADF_TIMESTAMP_W_TZ, 2001, 1, 1, 1);
    int32_t result = 0;
    ASSERT_EQ(e->dt_services.adc_compare(&cb_, a.get(), b.get(), &result), STATUS_OK);
    EXPECT_EQ(result, -1);
}

TEST_F(DateRecordTest, ZoneStepsUseTheOffsetOfTheRecordsOwnInstant)
{
    use_zone("Europe/Berlin");
    // Local summer and winter times move to GMT by their own offsets.
    // A skipped (02:30 on 29 March) or repeated (02:30 on 25 October) local
    // time takes the offset in force before the change.
    struct Case {
        int m, d;
        int32_t local, gmt_seconds;
    } cases[] = {{7, 1, 43200, 43200 - 7200},
                 {1, 1, 43200, 43200 - 3600},
                 {3, 29, 9000, 9000 - 3600},
                 {10, 25, 9000, 9000 - 7200}};
    // In Berlin, 12:00 on 1 July loses 7200 seconds and 12:00 on 1 January loses 3600. The 02:30
    // on 29 March takes +1:00, and the 02:30 on 25 October takes +2:00. The step only shifts the
    // seconds, so the record is flagged DATE_NEEDS_NORMAL and loses DATE_LOCAL.
    for (const Case &c : cases) {
        DateWorkRecord r = read(timestamp(ADF_TIMESTAMP_WO_TZ, 2026, c.m, c.d, c.local));
        ASSERT_EQ(adu_dtntrnl_toGMT(&cb_, &r), STATUS_OK);
        EXPECT_EQ(r.seconds, c.gmt_seconds) << c.m;
        EXPECT_TRUE(r.state_flags & DATE_NEEDS_NORMAL);
        EXPECT_FALSE(r.state_flags & DATE_LOCAL);
    }
    // A time without a date takes the offset in force now (the pinned
    // clock: July, daylight saving time in Berlin).
    DateWorkRecord t = read(time_value(ADF_TIME_WO_TZ, 3600, 0));
    ASSERT_EQ(adu_dtntrnl_toGMT(&cb_, &t), STATUS_OK);
    EXPECT_EQ(t.zone_minutes, 120);
    // 01:00 minus two hours gives -3600 seconds, which is left negative for the normaliser.
    EXPECT_EQ(t.seconds, 3600 - 7200);
    // No session zone: GMT.
    use_zone("");
    DateWorkRecord g = read(timestamp(ADF_TIMESTAMP_WO_TZ, 2026, 7, 1, 43200));
    ASSERT_EQ(adu_dtntrnl_toGMT(&cb_, &g), STATUS_OK);
    EXPECT_EQ(g.seconds, 43200);
}

TEST_F(DateRecordTest, ZoneOffsetOfAnImpossibleMonthIsRefused)
{
    DateWorkRecord r{};
    r.year = 2001;
    r.month = 13;
    r.day = 1;
    int32_t offset = 0;
    // adu_3llday_of_date carries month 13 into the next year, but the zone lookup refuses it with
    // E_ADF1014_BAD_MONTH.
    EXPECT_EQ(ad0_tz_offset(&cb_, &r, 0, &offset), STATUS_ERROR);
    EXPECT_EQ(cb_.err_block.err_code, E_ADF1014_BAD_MONTH);
}

TEST_F(DateRecordTest, EpochConversions)
{
    // 1970-01-01 00:00:00 +01:00, in both zone forms.
    Value current = timestamp(ADF_TIMESTAMP_W_TZ, 1969, 12, 31, 82800, 0, 60);
    Value older = timestamp(ADF_TIMESTAMP_W_TZ, 1970, 1, 1, 0, 0, 0);
    older.bytes[12] = 1;
    older.bytes[13] = 0;
    for (Value *v : {&current, &older}) {
        int64_t secs = 0;
        ASSERT_EQ(adu_6to_epoch_utc(&cb_, v->get(), &secs), STATUS_OK);
        EXPECT_EQ(secs, -3600);
    }
    Value i = dtos(1, 0, 0);
    int64_t secs = 0;
    ASSERT_EQ(adu_6to_epoch_utc(&cb_, i.get(), &secs), STATUS_OK);
    const DateWorkRecord r = read(i);
    // For an interval, the epoch conversion gives the same seconds as adu_5time_of_date does on
    // its record, here one day's worth.
    EXPECT_EQ(secs, adu_5time_of_date(&r));
}

}  // namespace
