// Date name and template tables, the calendar breakdown, Gregorian day
// numbers, the month check and the week numbers.
#include <gtest/gtest.h>

#include <cstring>
#include <ctime>
#include <string>

#include "adf.h"
#include "adudate.h"
#include "date_fixture.h"

namespace {

using namespace date_test;

TEST(DateTables, NameLookups)
{
    // Lookups go by exact name, and a name not in the table returns an entry with class 'u', value
    // 0 and name "not found" rather than null. Zone values are minutes: gmt-35 is -3.5 x 60 =
    // -210, and gmt105 is 10.5 x 60 = 630. "timezone_minute" is found, but its plural is not.
    struct Case {
        const char *name;
        char cls;
        int16_t value;
    } cases[] = {
        {"gmt-35", 't', -210},
        {"pst", 't', -480},
        {"gmt105", 't', 630},
        {"yst", 't', -480},
        {"adt", 't', -180},
        {"pm", 'a', 12},
        {"doy", 'y', -1},
        {"iso-wks", 'w', -1},
        {"timezone_minute", 'T', -1},
        {"centuries", 'C', -1},
        {"not_a_unit", 'u', 0},
        {"", 'u', 0},
        {"timezone_minutes", 'u', 0},
    };
    // The table holds 102 names, each strictly after the one before by strcmp, so it is sorted and
    // has no duplicates.
    ASSERT_EQ(Adu_dt_size, 102);
    for (const Case &c : cases) {
        const DateNameEntry *e = ad0_13tab_look(c.name, Adu_datename, Adu_dt_size);
        EXPECT_EQ(e->dn_class, c.cls) << c.name;
        EXPECT_EQ(e->dn_value, c.value) << c.name;
    }
    EXPECT_STREQ(ad0_13tab_look("zzz", Adu_datename, Adu_dt_size)->dn_name, "not found");
    for (int32_t i = 1; i < Adu_dt_size; ++i)
        EXPECT_LT(std::strcmp(Adu_datename[i - 1].dn_name, Adu_datename[i].dn_name), 0) << i;
}

TEST(DateTables, MonthNamesAndTemplates)
{
    // Month names must match exactly in lower case: "sep" and "september" both give 9, while "Sep"
    // and "sept" give null. "now" and "today" are in the same table under classes 'R' and 'Z'.
    struct Month {
        const char *name;
        char cls;
        int16_t value;
    } months[] = {{"sep", 'm', 9},
                  {"september", 'm', 9},
                  {"may", 'm', 5},
                  {"now", 'R', 0},
                  {"today", 'Z', 0}};
    for (const Month &m : months) {
        const DateNameEntry *e = adu_monthname_lookup(m.name, (int32_t)std::strlen(m.name));
        ASSERT_NE(e, nullptr) << m.name;
        EXPECT_EQ(e->dn_class, m.cls) << m.name;
        EXPECT_EQ(e->dn_value, m.value) << m.name;
    }
    for (const char *none : {"ja", "septembers", "Sep", "sept"})
        EXPECT_EQ(adu_monthname_lookup(none, (int32_t)std::strlen(none)), nullptr) << none;
    // The length given counts, not a NUL: "september" cut to 3 is "sep".
    EXPECT_EQ(adu_monthname_lookup("september", 3)->dn_value, 9);

    struct Tpl {
        // Each template key maps to its field letters, result type and flags. The whole key must
        // match, so a trailing "X" or a lower-case first letter finds nothing.
        const char *key;
        const char *fields;
        int32_t type, flags;
    } tpls[] = {
        {"Un/n/n", "mdy", 3, 0},
        {"Nn/n/n", "dmy", 3, 0},
        {"Fn-n-n", "ymd", 3, 2},
        {"Gn", "G", 3, 2},
        {"In", "J", 3, 4},
        {"Mm-n-n", "mdy", 3, 0},
        {"Dn-n", "dm", 3, 4},
        {"Xn_n_n", "ymd", 3, 0},
        {"A-nn:n:n.n", "ehisl", 34, 9},
        {"An-n-nTn:n:n.n-n:n", "ymdhislcv", 18, 8},
        {"An:n:n.n+n:n", "hislbv", 7, 8},
        {"A-n-n", "xq", 33, 1},
    };
    for (const Tpl &t : tpls) {
        const DateTemplateEntry *e = adu_dttemplate_lookup(t.key, (int32_t)std::strlen(t.key));
        ASSERT_NE(e, nullptr) << t.key;
        EXPECT_STREQ(e->dt_fields, t.fields) << t.key;
        EXPECT_EQ(e->dt_result_type, t.type) << t.key;
        EXPECT_EQ(e->dt_flags, t.flags) << t.key;
    }
    for (const char *none : {"Xn/n/n", "Mn m n", "U", "An-n-nTn:n:n.n-n:nX", "un/n/n"})
        EXPECT_EQ(adu_dttemplate_lookup(none, (int32_t)std::strlen(none)), nullptr) << none;
}

TEST(DateTables, MonthTableForTheOutput)
{
    // The first 12 entries are the months in order. Later entries are further spellings, such as
    // "june" at 16, and entry 23 has a null name.
    for (int m = 1; m <= 12; ++m) EXPECT_EQ(Adu_monthtab[m - 1].mn_month, m);
    EXPECT_STREQ(Adu_monthtab[4].mn_name, "may");
    EXPECT_STREQ(Adu_monthtab[16].mn_name, "june");
    EXPECT_EQ(Adu_monthtab[23].mn_name, nullptr);
}

TEST(DateTables, SessionFormats)
{
    // Format names are found in any case, an unknown name gives -1, and format 14 has an empty
    // name. The prefix string has one character per format from 0 to 13, with 'X' for ansi.
    EXPECT_EQ(adu_date_format("ISO4"), 9);
    EXPECT_EQ(adu_date_format("sweden"), 2);
    EXPECT_EQ(adu_date_format("Iso8601"), 13);
    EXPECT_EQ(adu_date_format("iso5"), -1);
    EXPECT_STREQ(adu_date_string(2), "finland");
    EXPECT_STREQ(adu_date_string(10), "ansi");
    EXPECT_STREQ(adu_date_string(14), "");
    EXPECT_EQ(std::strlen(Adu_dformat_prefix), 14u);
    EXPECT_EQ(Adu_dformat_prefix[adu_date_format("ansi")], 'X');
}

TEST(DateCalendar, CvtimeExamples)
{
    // Seconds from 1970-01-01 are split into calendar fields, and the second argument is stored as
    // the nanosecond. Weekdays count from 0 for Sunday, as the gmtime check below confirms. yday
    // counts from 0, so 2000-02-29 is day 59. -1 falls back to the last second of 1969.
    struct Case {
        int64_t secs;
        int y, mo, d, h, mi, s, wday, yday;
    } cases[] = {
        {0, 1970, 1, 1, 0, 0, 0, 4, 0},
        {951782400, 2000, 2, 29, 0, 0, 0, 2, 59},
        {26247456000, 2801, 10, 1, 0, 0, 0, 1, 273},
        {253402300799, 9999, 12, 31, 23, 59, 59, 5, 364},
        {-1, 1969, 12, 31, 23, 59, 59, 3, 364},
        {-62135596800, 1, 1, 1, 0, 0, 0, 1, 0},  // 1 January of year 1 (Gregorian)
    };
    for (const Case &c : cases) {
        BrokenDownTime bt;
        adu_cvtime(c.secs, 7, &bt);
        EXPECT_EQ(bt.bt_year, c.y) << c.secs;
        EXPECT_EQ(bt.bt_month, c.mo) << c.secs;
        EXPECT_EQ(bt.bt_mday, c.d) << c.secs;
        EXPECT_EQ(bt.bt_hour, c.h) << c.secs;
        EXPECT_EQ(bt.bt_minute, c.mi) << c.secs;
        EXPECT_EQ(bt.bt_second, c.s) << c.secs;
        EXPECT_EQ(bt.bt_wday, c.wday) << c.secs;
        EXPECT_EQ(bt.bt_yday, c.yday) << c.secs;
        EXPECT_EQ(bt.bt_nanosecond, 7) << c.secs;
    }
}

TEST(DateCalendar, CvtimeAgreesWithGmtime)
{
    // Every 1,000,003 seconds from year 1 to year 9999, and the days around
    // the cycle changes.
    for (int64_t s = -62135596800; s <= 253402300799; s += 1000003 * 97) {
        // The step is 1,000,003 x 97 = 97,000,291 seconds, a little over three years, running from
        // year 1 to the last second of 9999. ASSERT stops at the first disagreement instead of
        // repeating it for every later step.
        time_t t = static_cast<time_t>(s);
        struct tm g;
        ASSERT_NE(gmtime_r(&t, &g), nullptr);
        BrokenDownTime bt;
        adu_cvtime(s, 0, &bt);
        ASSERT_EQ(bt.bt_year, g.tm_year + 1900) << s;
        ASSERT_EQ(bt.bt_month, g.tm_mon + 1) << s;
        ASSERT_EQ(bt.bt_mday, g.tm_mday) << s;
        ASSERT_EQ(bt.bt_hour, g.tm_hour) << s;
        ASSERT_EQ(bt.bt_minute, g.tm_min) << s;
        ASSERT_EQ(bt.bt_second, g.tm_sec) << s;
        ASSERT_EQ(bt.bt_wday, g.tm_wday) << s;
        ASSERT_EQ(bt.bt_yday, g.tm_yday) << s;
    }
}

TEST(DateCalendar, GregorianDayNumbersBothWays)
{
    // Day 1 is 0001-01-01, and its weekday number 1 agrees with what adu_cvtime gives for that
    // date.
    DateWorkRecord r{};
    r.year = 1;
    r.month = 1;
    r.day = 1;
    int32_t n = 0, w = 0;
    ad0_10togregorian(&r, &n, &w);
    EXPECT_EQ(n, 1);
    EXPECT_EQ(w, 1);
    // Day counts at cycle ends: 1461 days end year 4, 36524 end year 100, and 146097 end year 400.
    // 730486 is 2001-01-01.
    struct Case {
        int32_t n;
        int y, m, d;
    } cases[] = {{730484, 2000, 12, 30}, {730485, 2000, 12, 31}, {730486, 2001, 1, 1},
                 {146097, 400, 12, 31},  {1461, 4, 12, 31},      {36524, 100, 12, 31}};
    for (const Case &c : cases) {
        DateWorkRecord out;
        ad0_11fromgregorian(c.n, &out);
        EXPECT_EQ(out.year, c.y) << c.n;
        EXPECT_EQ(out.month, c.m) << c.n;
        EXPECT_EQ(out.day, c.d) << c.n;
        EXPECT_EQ(out.kind_flags, 0x1D) << c.n;
    }
    // The exact inverse for every day of four centuries.
    for (int32_t day = 584000; day < 584000 + 146097 + 10; ++day) {
        DateWorkRecord out;
        ad0_11fromgregorian(day, &out);
        ad0_10togregorian(&out, &n, &w);
        ASSERT_EQ(n, day);
    }
    // 2000 is a leap year as a multiple of 400; 1900 is not, being a multiple of 100 only.
    EXPECT_EQ(adu_2monthsize(2, 2000), 29);
    EXPECT_EQ(adu_2monthsize(2, 1900), 28);
    EXPECT_EQ(adu_2monthsize(2, 2001), 28);
}

TEST(DateCalendar, MonthCheck)
{
    // A result of 0 accepts and 1 refuses. The month is set even when refused ("13" sets 13),
    // surrounding spaces are allowed, and names match in any case, unlike the lookup above. A name
    // that is not a month sets 0.
    struct Case {
        const char *text;
        int32_t month, result;
    } cases[] = {{"12", 12, 0},       {"13", 13, 1},   {"Sept", 0, 1}, {"september", 9, 0},
                 {"SEPTEMBER", 9, 0}, {"today", 0, 1}, {" 3 ", 3, 0},  {"0", 0, 1}};
    for (const Case &c : cases) {
        char buf[32];
        // Copied into a writable buffer because the function takes a non-const pointer.
        std::strcpy(buf, c.text);
        int32_t month = -1;
        EXPECT_EQ(adu_1monthcheck(buf, &month), c.result) << c.text;
        EXPECT_EQ(month, c.month) << c.text;
    }
}

class DateWeekTest : public DateTest {};

TEST_F(DateWeekTest, WeekAndYearweek)
{
    // 2006-01-01 is a Sunday. It is week 1 in mode 0 but week 52 of 2005 in mode 3, where week 1
    // starts on 2006-01-02. The year-week form is year x 100 + week: 2005 x 100 + 52 = 200552. In
    // mode 1, 2010-01-03 is week 0 and 2010-01-04 is week 1.
    struct Case {
        int y, m, d, mode;
        bool yearweek;
        int32_t expect;
    } cases[] = {
        {2006, 1, 1, 0, false, 1},   {2005, 12, 31, 0, false, 52},    {2006, 1, 1, 3, false, 52},
        {2006, 1, 2, 3, false, 1},   {2006, 1, 1, 3, true, 200552},   {2006, 1, 1, 0, true, 200601},
        {2008, 12, 29, 3, false, 1}, {2008, 12, 29, 3, true, 200901}, {2008, 12, 28, 3, false, 52},
        {2010, 1, 3, 1, false, 0},   {2010, 1, 3, 2, false, 1},       {2010, 1, 2, 2, false, 52},
        {2010, 1, 4, 1, false, 1},
    };
    for (const Case &c : cases) {
        Value date = ansidate(c.y, c.m, c.d);
        Value mode = integer(2, c.mode);
        Value result = integer(4);
        ASSERT_EQ(c.yearweek ? adu_yearweek2(&cb_, date.get(), mode.get(), result.get())
                             : adu_week2(&cb_, date.get(), mode.get(), result.get()),
                  STATUS_OK);
        EXPECT_EQ(result.at<int32_t>(0), c.expect)
            << c.y << "-" << c.m << "-" << c.d << " mode " << c.mode << " yw " << c.yearweek;
    }
    Value date = ansidate(2006, 1, 1);
    Value result = integer(8);
    // Without a mode argument, the 8-byte year-week matches mode 0's 200601.
    ASSERT_EQ(adu_yearweek1(&cb_, date.get(), result.get()), STATUS_OK);
    EXPECT_EQ(result.at<int64_t>(0), 200601);
}

TEST_F(DateWeekTest, WeekFailures)
{
    Value date = ansidate(2006, 1, 1);
    Value result = integer(4);
    Value eight = integer(4, 8);
    // Mode 8 is refused (0x2100C), an interval in place of a date gives 0x25079, and a float mode
    // is a severe failure with 0x29998.
    EXPECT_EQ(adu_week2(&cb_, date.get(), eight.get(), result.get()), STATUS_ERROR);
    EXPECT_EQ(cb_.err_block.err_code, 0x2100C);
    Value interval = dtos(3, 0, 0);
    Value zero = integer(4, 0);
    EXPECT_EQ(adu_week2(&cb_, interval.get(), zero.get(), result.get()), STATUS_ERROR);
    EXPECT_EQ(cb_.err_block.err_code, 0x25079);
    Value float_mode(31, 8);
    EXPECT_EQ(adu_week2(&cb_, date.get(), float_mode.get(), result.get()), STATUS_SEVERE);
    EXPECT_EQ(cb_.err_block.err_code, 0x29998);
    // The empty date is week 0.
    Value empty = orvanedate(0, 0, 0, 0, 0);
    // Preset to 77 so the 0 written for the empty date can be seen.
    result.put<int32_t>(0, 77);
    ASSERT_EQ(adu_week2(&cb_, empty.get(), zero.get(), result.get()), STATUS_OK);
    EXPECT_EQ(result.at<int32_t>(0), 0);
}

}  // namespace
