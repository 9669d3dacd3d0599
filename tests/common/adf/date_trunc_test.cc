// Truncation and rounding of dates by unit names and model elements.
#include <gtest/gtest.h>

#include <string>

#include "adf.h"
#include "adudate.h"
#include "date_fixture.h"

namespace {

using namespace date_test;

// Wraps a string as a type 20 DataValue. dv.db_data points into s, so dv stays valid only while s
// is neither changed nor moved.
struct Text {
    std::string s;
    DataValue dv{};
    explicit Text(std::string t) : s(std::move(t))
    {
        dv.db_data = s.data();
        dv.db_length = static_cast<int32_t>(s.size());
        dv.db_datatype = 20;
    }
};

class DateTruncRoundTest : public DateTest {
protected:
    struct Ymd {
        int y, m, d;
        int32_t secs;
    };
    // Reads the result's timestamp fields: the year as 16 bits at offset 0, the month and day
    // bytes at 2 and 3, and the seconds at offset 4.
    Ymd of(const Value &v) { return {v.at<uint16_t>(0), v.bytes[2], v.bytes[3], v.at<int32_t>(4)}; }
};

TEST_F(DateTruncRoundTest, UnitsAndElements)
{
    struct Case {
        const char *unit;
        bool element;  // trunc(date, element) rather than date_trunc(unit, date)
        bool round;
        int y, m, d, hh, mi;
        int wy, wm, wd;
        int32_t wsecs;
    } cases[] = {
        {"century", false, false, 2001, 12, 25, 10, 30, 2001, 1, 1, 0},
        {"year", false, false, 2001, 12, 25, 10, 30, 2001, 1, 1, 0},
        {"quarter", false, false, 2001, 12, 25, 10, 30, 2001, 10, 1, 0},
        {"month", false, false, 2001, 12, 25, 10, 30, 2001, 12, 1, 0},
        {"week", false, false, 2001, 12, 25, 10, 30, 2001, 12, 24, 0},
        {"day", false, false, 2001, 12, 25, 10, 30, 2001, 12, 25, 0},
        {"hour", false, false, 2001, 12, 25, 10, 30, 2001, 12, 25, 36000},
        {"minute", false, false, 2001, 12, 25, 10, 30, 2001, 12, 25, 37800},
        {"year", false, true, 2001, 7, 1, 0, 0, 2002, 1, 1, 0},
        {"year", false, true, 2001, 6, 30, 0, 0, 2001, 1, 1, 0},
        {"quarter", false, true, 2001, 11, 16, 0, 0, 2002, 1, 1, 0},
        {"day", false, true, 2001, 12, 25, 12, 0, 2001, 12, 26, 0},
        {"hour", false, true, 2001, 12, 25, 10, 30, 2001, 12, 25, 39600},
        {"iyyy", true, false, 2010, 1, 1, 0, 0, 2008, 12, 29, 0},
        {"iyyy", true, false, 2008, 12, 29, 0, 0, 2008, 12, 29, 0},
        {"IYYY", true, false, 2008, 12, 31, 0, 0, 2008, 12, 29, 0},
        {"iw", true, false, 2001, 12, 30, 0, 0, 2001, 12, 24, 0},
        {"ww", true, false, 2001, 1, 10, 0, 0, 2001, 1, 8, 0},
        {"ww", true, false, 2002, 1, 10, 0, 0, 2002, 1, 8, 0},   // 1 January 2002: a Tuesday
        {"w", true, false, 2001, 12, 10, 0, 0, 2001, 12, 8, 0},  // 1 December 2001: a Saturday
        {"mm", true, true, 2001, 12, 16, 0, 0, 2002, 1, 1, 0},
        {"cc", true, false, 2000, 5, 5, 0, 0, 1901, 1, 1, 0},
        {"seconds", true, false, 2001, 12, 25, 10, 30, 2001, 12, 25, 37800},
    };
    // Every input carries 123456789 nanoseconds. 25 December 2001 is a Tuesday, so week truncates
    // to Monday the 24th. iyyy maps 1 January 2010 to 29 December 2008, the Monday that starts ISO
    // year 2009. ww weeks start on the weekday of 1 January, and w weeks on the weekday of the
    // month's 1st. cc of 2000 gives 1901. Year rounding goes up from 1 July, and hour rounding
    // takes 10:30 to 39600, which is 11:00.
    for (const Case &c : cases) {
        Value date =
            timestamp(ADF_TIMESTAMP_WO_TZ, c.y, c.m, c.d, c.hh * 3600 + c.mi * 60, 123456789);
        Value r(ADF_TIMESTAMP_WO_TZ, ADF_TIMESTAMP_LEN, 9);
        Text unit(c.unit);
        int32_t st;
        // The element forms take the date first and the model element second, while the unit forms
        // take the unit name first.
        if (c.element)
            st = c.round ? adu_dround2(&cb_, date.get(), &unit.dv, r.get())
                         : adu_dtruncate2(&cb_, date.get(), &unit.dv, r.get());
        else
            st = c.round ? adu_dround(&cb_, &unit.dv, date.get(), r.get())
                         : adu_dtruncate(&cb_, &unit.dv, date.get(), r.get());
        ASSERT_EQ(st, STATUS_OK) << c.unit;
        const Ymd got = of(r);
        EXPECT_EQ(got.y, c.wy) << c.unit << " " << c.y << "-" << c.m << "-" << c.d;
        EXPECT_EQ(got.m, c.wm) << c.unit << " " << c.y << "-" << c.m << "-" << c.d;
        EXPECT_EQ(got.d, c.wd) << c.unit << " " << c.y << "-" << c.m << "-" << c.d;
        EXPECT_EQ(got.secs, c.wsecs) << c.unit;
    }
}

TEST_F(DateTruncRoundTest, OneArgumentFormsAndAnsidate)
{
    Value a(ADF_ANSIDATE, ADF_ANSIDATE_LEN);
    Value ts = timestamp(ADF_TIMESTAMP_WO_TZ, 2001, 12, 25, 13 * 3600);
    // The one-argument forms write an ansidate: 13:00 rounds up to the 26th, while truncation
    // keeps the 25th.
    ASSERT_EQ(adu_dround1(&cb_, ts.get(), a.get()), STATUS_OK);
    EXPECT_EQ(a.bytes[3], 26);
    ASSERT_EQ(adu_dtruncate1(&cb_, ts.get(), a.get()), STATUS_OK);
    EXPECT_EQ(a.bytes[3], 25);
}

TEST_F(DateTruncRoundTest, Errors)
{
    Value r(ADF_TIMESTAMP_WO_TZ, ADF_TIMESTAMP_LEN, 9);
    Text year("year");
    // A day-to-second interval is refused with 0x2505D. An unknown unit name is refused with
    // 0x2505F in either argument order, and so is a 21-character element.
    EXPECT_EQ(adu_dtruncate(&cb_, &year.dv, dtos(1, 0, 0).get(), r.get()), STATUS_ERROR);
    EXPECT_EQ(cb_.err_block.err_code, 0x2505D);
    Text fortnight("fortnight");
    EXPECT_EQ(adu_dtruncate(&cb_, &fortnight.dv, ansidate(2001, 1, 1).get(), r.get()),
              STATUS_ERROR);
    EXPECT_EQ(cb_.err_block.err_code, 0x2505F);
    EXPECT_EQ(adu_dtruncate2(&cb_, ansidate(2001, 1, 1).get(), &fortnight.dv, r.get()),
              STATUS_ERROR);
    EXPECT_EQ(cb_.err_block.err_code, 0x2505F);
    Text longer("yyyyyyyyyyyyyyyyyyyyy");
    EXPECT_EQ(adu_dtruncate2(&cb_, ansidate(2001, 1, 1).get(), &longer.dv, r.get()), STATUS_ERROR);
    EXPECT_EQ(cb_.err_block.err_code, 0x2505F);
    // Rounding past the last year.
    Value a(ADF_ANSIDATE, ADF_ANSIDATE_LEN);
    // Rounding 1 August 9999 to the year would need year 10000, and the call answers 0x2505B.
    EXPECT_EQ(adu_dround(&cb_, &year.dv, ansidate(9999, 8, 1).get(), a.get()), STATUS_ERROR);
    EXPECT_EQ(cb_.err_block.err_code, 0x2505B);
    // The empty value stays empty.
    Value e = empty_of(ADF_ORVANEDATE);
    Value out(ADF_ORVANEDATE, ADF_ORVANEDATE_LEN);
    // Presetting the first byte to 0x1D shows that truncating the empty value writes 0 there
    // rather than leaving the byte unchanged.
    out.bytes[0] = 0x1D;
    ASSERT_EQ(adu_dtruncate(&cb_, &year.dv, e.get(), out.get()), STATUS_OK);
    EXPECT_EQ(out.bytes[0], 0);
}

}  // namespace
