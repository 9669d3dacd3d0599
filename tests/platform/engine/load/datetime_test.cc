/*
 * Tests the load layer's reading of dates, times and timestamps by running text through columns
 * and formats and comparing the stored text or the error message with an expected string. The Conv
 * helper compiles the formats, checks the column against its type and converts one field, and it
 * folds each failing stage into a prefixed string so that whole tables of cases can share one
 * EXPECT_EQ. Session time zones are supplied as callbacks shaped like test_zone and failing_zone,
 * which take local wall-clock seconds. The later tests call the lower-level helpers directly:
 * format compilation, two-digit year expansion, day counts and parsing of a list of named formats.
 */
#include "load/datetime.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "load/convert.h"

namespace zload {
namespace {

// A zone one hour east of UTC, two hours from 2024-03-31 02:00 to
// 2024-10-27 03:00 local time (a simple daylight-saving rule).
bool test_zone(void *, int64_t local, int32_t *off)
{
    // Boundaries are counted in local seconds from 1970-01-01, the zero of days_from_civil,
    // because the callback receives local wall-clock time rather than an instant, so the switches
    // fall at 02:00 and 03:00 local.
    int64_t start = days_from_civil(2024, 3, 31) * 86400 + 2 * 3600;
    int64_t end = days_from_civil(2024, 10, 27) * 86400 + 3 * 3600;
    *off = local >= start && local < end ? 7200 : 3600;
    // Returning true reports that an offset was found for every local time; failing_zone returns
    // false to reach the error path.
    return true;
}

// Every lookup fails, so only texts that carry their own offset can be converted with this zone.
bool failing_zone(void *, int64_t, int32_t *) { return false; }

// Settings and counters persist across every run call on one Conv, while each call builds a fresh
// column, so a test can change settings once and then run many cases.
struct Conv {
    ConvertSettings settings;
    ConvertCounters counters;
    Conv()
    {
        // The two-digit year cases depend on current_year, and today_days (2024-07-01, inside
        // test_zone's summer span) is the date whose offset the cases expect for a time with time
        // zone given without an offset.
        settings.current_year = 2026;
        settings.today_days = days_from_civil(2024, 7, 1);
    }
    // Without formats of its own a column is read by the command's ISO
    // format here; the database's reading has its own tests.
    std::string run(const std::string &type, std::string_view text,
                    const std::vector<std::string> &formats = {"ISO"})
    {
        Column col;
        col.name = "d";
        // The result of column_type_from_text is not checked here, so an unknown type would only
        // show up through check_column or through the conversion.
        column_type_from_text(type, &col);
        // Formats are compiled in the order given, and that order is also the order of the formats
        // named in a multi-format error message.
        for (const std::string &f : formats) {
            DateFormat df;
            std::string err;
            // The first format that fails to compile ends the run with a "compile: " prefix, and
            // any later formats are not tried.
            if (!compile_date_format(f, &df, &err)) return "compile: " + err;
            col.formats.push_back(df);
        }
        // check_column matches the formats against the column's kind, for example rejecting time
        // fields in a date format; a non-empty message returns with a "setup: " prefix before any
        // text is read.
        if (std::string m = check_column(col); !m.empty()) return "setup: " + m;
        // st holds a pointer to col, which lives on this call's stack, so neither st nor the value
        // it produces may be used after run returns.
        ColumnState st{&col, {}, {}, {}, {}};
        std::string reason;
        // The context points at this Conv's settings and counters and at the local reason string,
        // which receives the text of a failed conversion.
        ConvertContext ctx{&settings, &counters, &reason};
        Value v;
        // A failed conversion is returned as "!" plus the reason, so every expected error in the
        // tables starts with "!".
        if (!convert_field(st, ctx, text, false, &v)) return "!" + reason;
        // The pointer and length are copied into a std::string before col and st go out of scope,
        // and any result that is not text becomes "not text" so that the comparison fails visibly.
        return v.type == Value::Text ? std::string(v.p, v.n) : "not text";
    }
};

// One table row: the column type text, the input field, and the expected stored text or prefixed
// error.
struct Case {
    const char *type;
    const char *text;
    const char *expect;
};

// With only the ISO format, the cases cover leap days (2000 is a leap year, 1900 and 2023 are
// not), field range errors reported ahead of the generic format error, and fractions cut to the
// type's precision with trailing zeros dropped: time keeps none, timestamp(3) turns .123456 into
// .123, and .250 is written as .25.
TEST(DateTime, IsoForms)
{
    Conv conv;
    const Case cases[] = {
        {"ansidate", "2024-01-05", "2024-01-05"},
        {"ansidate", " 2024-1-5 ", "2024-01-05"},
        {"ansidate", "2024-02-29", "2024-02-29"},
        {"ansidate", "2000-02-29", "2000-02-29"},
        {"ansidate", "2023-02-29", "!day out of range for ansidate"},
        {"ansidate", "1900-02-29", "!day out of range for ansidate"},
        {"ansidate", "2024-04-31", "!day out of range for ansidate"},
        {"ansidate", "2024-13-01", "!month out of range for ansidate"},
        {"ansidate", "0000-01-01", "!year out of range for ansidate"},
        {"ansidate", "9999-12-31", "9999-12-31"},
        {"ansidate", "24-01-05", "!invalid date (format 'ISO') for ansidate"},
        {"ansidate", "2024-01-05 10:00", "!invalid date (format 'ISO') for ansidate"},
        {"ansidate", "2024/01/05", "!invalid date (format 'ISO') for ansidate"},
        {"time", "10:00", "10:00:00"},
        {"time", "9:05:07", "09:05:07"},
        {"time", "23:59:59", "23:59:59"},
        {"time", "24:00:00", "!time out of range for time"},
        {"time", "12:60", "!time out of range for time"},
        {"time", "10:00:00.123", "10:00:00"},  // time keeps no fraction by default
        {"time(3)", "10:00:00.123456", "10:00:00.123"},
        {"time(3)", "10:00:00.5", "10:00:00.5"},
        {"time", "10", "!invalid time (format 'ISO') for time"},
        {"timestamp", "2024-01-05 10:00:00", "2024-01-05 10:00:00"},
        {"timestamp", "2024-01-05T10:00:00", "2024-01-05 10:00:00"},
        {"timestamp", "2024-01-05   10:00", "2024-01-05 10:00:00"},
        {"timestamp", "2024-01-05", "2024-01-05 00:00:00"},
        {"timestamp", "2024-01-05 10:00:00.250", "2024-01-05 10:00:00.25"},
        {"timestamp", "2024-01-05 10:00:00.000", "2024-01-05 10:00:00"},
        {"timestamp(9)", "2024-01-05 10:00:00.123456789999", "2024-01-05 10:00:00.123456789"},
        {"timestamp(0)", "2024-01-05 10:00:00.9", "2024-01-05 10:00:00"},
        {"timestamp", "2024-01-05 10:00:00+02:00",
         "2024-01-05 10:00:00"},  // zone ignored without time zone
        {"timestamp", "2024-02-30 10:00:00", "!day out of range for timestamp"},
        {"timestamp", "2023-02-29 10:00:00", "!day out of range for timestamp"},
        {"timestamp", "2024-00-05 10:00:00", "!month out of range for timestamp"},
        {"timestamp", "2024-01-05 24:00:00", "!time out of range for timestamp"},
        {"timestamp", "2024-01-05 23:59:60", "!time out of range for timestamp"},
        {"timestamp", "0000-01-05 10:00:00", "!year out of range for timestamp"},
        {"timestamp", "2024-01-05 10:00:0x", "!invalid timestamp (format 'ISO') for timestamp"},
        {"ansidate", "2024-12-32", "!day out of range for ansidate"},
        {"timestamp", "2024-01-05 10:00:00 junk",
         "!invalid timestamp (format 'ISO') for timestamp"},
    };
    // The streamed type and text identify which row failed.
    for (const Case &c : cases)
        EXPECT_EQ(conv.run(c.type, c.text), c.expect) << c.type << " <- " << c.text;
}

// With time zone: the wall clock and the offset given (or the session
// zone's); with local time zone: the instant in UTC, written with +00:00.
TEST(DateTime, TimeZonesKeepTheirOffsetOrGoToUtc)
{
    Conv conv;
    // A null user pointer is passed because test_zone ignores its first argument.
    conv.settings.zone = SessionZone{nullptr, test_zone};
    // Worked bounds: 9999-12-31 23:30-01:00 is 10000-01-01 00:30 UTC and is rejected, while +01:00
    // gives 22:30 UTC on 9999-12-31 and is kept; 0001-01-01 00:30+01:00 falls before year 1 in
    // UTC. With local time zone, 10:00+02:00 becomes 08:00+00:00, and the time 00:30+01:00 wraps
    // back to 23:30+00:00. Offsets past +14:00 or with minute 60 count as format errors.
    const Case cases[] = {
        {"timestamp with time zone", "2024-01-05 10:00:00+02:00", "2024-01-05 10:00:00+02:00"},
        {"timestamp with time zone", "2024-01-05 01:00:00+05:30", "2024-01-05 01:00:00+05:30"},
        {"timestamp with time zone", "2024-01-05 22:00:00-0300", "2024-01-05 22:00:00-03:00"},
        {"timestamp with time zone", "2024-01-05 10:00:00-03", "2024-01-05 10:00:00-03:00"},
        {"timestamp with time zone", "2024-01-05 10:00:00Z", "2024-01-05 10:00:00+00:00"},
        {"timestamp with time zone", "2024-01-05T10:00:00.5 +01:00", "2024-01-05 10:00:00.5+01:00"},
        {"timestamp with time zone", "2024-01-05 10:00:00",
         "2024-01-05 10:00:00+01:00"},  // session zone, winter
        {"timestamp with time zone", "2024-07-01 10:00:00",
         "2024-07-01 10:00:00+02:00"},  // session zone, summer
        {"timestamp with time zone", "2024-12-31 23:30:00-01:00", "2024-12-31 23:30:00-01:00"},
        {"timestamp with time zone", "9999-12-31 23:30:00-01:00",
         "!timestamp out of range for timestamp with time zone"},
        {"timestamp with time zone", "9999-12-31 23:30:00+01:00", "9999-12-31 23:30:00+01:00"},
        {"timestamp with time zone", "2024-01-05 10:00:00+14:01",
         "!invalid timestamp (format 'ISO') for timestamp with time zone"},
        {"timestamp with time zone", "2024-01-05 10:00:00+02:60",
         "!invalid timestamp (format 'ISO') for timestamp with time zone"},
        {"timestamp with time zone", "0001-01-01 00:30:00+01:00",
         "!timestamp out of range for timestamp with time zone"},
        {"timestamp with local time zone", "2024-01-05 10:00:00+02:00",
         "2024-01-05 08:00:00+00:00"},
        {"timestamp with local time zone", "2024-07-01 10:00:00", "2024-07-01 08:00:00+00:00"},
        {"time with time zone", "10:00:00+02:00", "10:00:00+02:00"},
        {"time with time zone", "00:30+01:00", "00:30:00+01:00"},
        {"time with time zone", "22:00-03:00", "22:00:00-03:00"},
        {"time with time zone", "10:00", "10:00:00+02:00"},  // today (2024-07-01) is in summer time
        {"time with local time zone", "10:00+01:00", "09:00:00+00:00"},
        {"time with local time zone", "00:30+01:00", "23:30:00+00:00"},
    };
    // The same loop as in IsoForms; the label shows the type and input of any row that fails.
    for (const Case &c : cases)
        EXPECT_EQ(conv.run(c.type, c.text), c.expect) << c.type << " <- " << c.text;

    // A default Conv sets no session zone, and the case expects a text without an offset to be
    // read as +00:00.
    Conv utc;  // no session zone: UTC
    EXPECT_EQ(utc.run("timestamp with time zone", "2024-01-05 10:00:00"),
              "2024-01-05 10:00:00+00:00");

    Conv broken;
    // This checks that a zone lookup is made only when the text has no offset: the first text
    // fails with the zone's error, while the second, carrying Z, succeeds with the same broken
    // zone.
    broken.settings.zone = SessionZone{nullptr, failing_zone};
    EXPECT_EQ(broken.run("timestamp with time zone", "2024-01-05 10:00:00"),
              "!the session time zone has no offset for this local time");
    EXPECT_EQ(broken.run("timestamp with time zone", "2024-01-05 10:00:00Z"),
              "2024-01-05 10:00:00+00:00");
}

TEST(DateTime, PatternFormats)
{
    Conv conv;
    // With current_year 2026 and cutoff 50, the cases expect 49 to read as 2049 and 50 as 1950.
    conv.settings.year_cutoff = 50;
    struct PCase {
        const char *type;
        std::vector<std::string> formats;
        const char *text;
        const char *expect;
    };
    // Patterns begin with "+", though "%Y%m%d" also compiles without it, and %% is a literal
    // percent sign. With %p, 12 AM reads as hour 0 and 12 PM as 12, while 13 PM is rejected.
    // Several formats are tried in turn, and a text matching none names them all in the error. A
    // text shaped like the stored form is still read by the column's own pattern, so 2024-05-01
    // under %Y-%d-%m gives 2024-01-05.
    const PCase cases[] = {
        {"ansidate", {"+%d/%m/%Y"}, "05/01/2024", "2024-01-05"},
        {"ansidate", {"+%d/%m/%Y"}, "5/1/2024", "2024-01-05"},
        {"ansidate",
         {"+%d/%m/%Y"},
         "2024-01-05",
         "!invalid date (format '+%d/%m/%Y') for ansidate"},
        {"ansidate", {"+%d/%m/%Y"}, "29/02/2023", "!day out of range for ansidate"},
        {"ansidate", {"%Y%m%d"}, "20240105", "2024-01-05"},
        {"ansidate", {"+%d.%m.%y"}, "05.01.49", "2049-01-05"},
        {"ansidate", {"+%d.%m.%y"}, "05.01.50", "1950-01-05"},
        {"ansidate", {"+%b %d %Y"}, "JAN 05 2024", "2024-01-05"},
        {"ansidate", {"+%M %e, %Y"}, "february 9, 2024", "2024-02-09"},
        {"ansidate",
         {"+%M %e, %Y"},
         "febr 9, 2024",
         "!invalid date (format '+%M %e, %Y') for ansidate"},
        {"ansidate", {"+%d/%m/%Y", "ISO"}, "2024-01-05", "2024-01-05"},
        {"ansidate", {"+%d/%m/%Y", "ISO"}, "05/01/2024", "2024-01-05"},
        {"ansidate",
         {"+%d/%m/%Y", "+%Y.%m.%d"},
         "x",
         "!invalid date (formats '+%d/%m/%Y', '+%Y.%m.%d') for ansidate"},
        {"timestamp", {"+%Y-%m-%d %h:%i %p"}, "2024-01-05 12:30 AM", "2024-01-05 00:30:00"},
        {"timestamp", {"+%Y-%m-%d %h:%i %p"}, "2024-01-05 12:30 pm", "2024-01-05 12:30:00"},
        {"timestamp", {"+%Y-%m-%d %h:%i %p"}, "2024-01-05 01:15 PM", "2024-01-05 13:15:00"},
        {"timestamp",
         {"+%Y-%m-%d %h:%i %p"},
         "2024-01-05 13:15 PM",
         "!invalid timestamp (format '+%Y-%m-%d %h:%i %p') for timestamp"},
        {"timestamp", {"+%d/%m/%Y %T.%f"}, "05/01/2024 10:11:12.345", "2024-01-05 10:11:12.345"},
        {"timestamp", {"+%d/%m/%Y"}, "05/01/2024", "2024-01-05 00:00:00"},
        {"timestamp",
         {"+%Y-%m-%d %H:%i:%s 100%%"},
         "2024-01-05 10:11:12 100%",
         "2024-01-05 10:11:12"},
        // Texts shaped like the stored form are still read by the column's format.
        {"ansidate", {"+%Y-%d-%m"}, "2024-05-01", "2024-01-05"},
        {"ansidate", {"+%Y-%d-%m"}, "2024-01-13", "!month out of range for ansidate"},
        {"timestamp", {"+%Y-%d-%m %H:%i:%s"}, "2024-05-01 10:11:12", "2024-01-05 10:11:12"},
        {"time", {"+%H.%i"}, "07.30", "07:30:00"},
        {"ansidate",
         {"+%H:%i"},
         "x",
         "setup: column 'd' of type 'ansidate': date format '+%H:%i' needs a year, a month and a "
         "day"},
        {"ansidate",
         {"+%Y-%m-%d %H"},
         "x",
         "setup: column 'd' of type 'ansidate': date format '+%Y-%m-%d %H' has time fields"},
        {"time",
         {"+%Y-%m-%d %H"},
         "x",
         "setup: column 'd' of type 'time': time format '+%Y-%m-%d %H' has date fields"},
        {"time",
         {"+%i:%s"},
         "x",
         "setup: column 'd' of type 'time': time format '+%i:%s' needs an hour"},
        {"timestamp",
         {"+%m-%d"},
         "x",
         "setup: column 'd' of type 'timestamp': date format '+%m-%d' needs a year, a month and a "
         "day"},
        {"integer",
         {"ISO"},
         "1",
         "setup: column 'd' of type 'integer': a date format is not allowed"},
        {"ansidate", {"+%Y-%q"}, "x", "compile: date format '+%Y-%q': directive %q cannot be read"},
        {"ansidate",
         {"dmy"},
         "x",
         "compile: unknown date format 'dmy': use ISO or a pattern of % directives"},
        {"ansidate", {"+"}, "x", "compile: empty date format"},
        // A % that ends a format names no directive.
        {"ansidate",
         {"+%Y-%m-%d%"},
         "2024-01-05%",
         "compile: date format '+%Y-%m-%d%': directive % cannot be read"},
        {"ansidate",
         {"+%Y-%m-%d%%%"},
         "2024-01-05%",
         "compile: date format '+%Y-%m-%d%%%': directive % cannot be read"},
        {"time", {"%H:%i%"}, "10:30%", "compile: date format '%H:%i%': directive % cannot be read"},
        {"ansidate", {"%"}, "%", "compile: date format '%': directive % cannot be read"},
        {"ansidate", {"+%Y-%m-%d%%"}, "2024-01-05%", "2024-01-05"},
    };
    // Each row passes its own list of formats to run, in place of the default ISO.
    for (const PCase &c : cases)
        EXPECT_EQ(conv.run(c.type, c.text, c.formats), c.expect) << c.type << " <- " << c.text;
}

// A format for a date column has a year, a month and a day and no time
// field; one for a time column an hour and no date field; one for a
// timestamp a year, a month and a day, with any time fields or none.
TEST(DateTime, FormatsFitTheirColumnsKind)
{
    Conv conv;
    // The two directive sets are given as single characters, each of which is spliced after a % to
    // build one format per case.
    const std::string date_directives = "YymcMbde", time_directives = "HkhIlTpiSsf";
    for (const std::string type : {"time", "time with time zone", "time with local time zone"}) {
        for (char d : date_directives) {
            // Pairing each date directive with %H gives every format an hour, so the only fault
            // check_column can report is the date field.
            const std::string f = std::string("+%") + d + " %H";
            EXPECT_EQ(conv.run(type, "1 10", {f}), "setup: column 'd' of type '" + type +
                                                       "': time format '" + f +
                                                       "' has date fields");
        }
        // %h with PM turns 10 into 22. Only the first eight characters are compared because the
        // zoned types append an offset to the time.
        EXPECT_EQ(conv.run(type, "10:30:15.25 PM", {"+%h:%i:%s.%f %p"}).substr(0, 8), "22:30:15");
    }
    for (char d : time_directives) {
        // With a full year, month and day present, each time directive alone must make a date
        // column reject the format.
        const std::string f = std::string("+%Y-%m-%d %") + d;
        EXPECT_EQ(conv.run("ansidate", "x", {f}),
                  "setup: column 'd' of type 'ansidate': date format '" + f + "' has time fields");
        for (const std::string type :
             {"timestamp", "timestamp with time zone", "timestamp with local time zone"})
            EXPECT_EQ(conv.run(type, "x", {f}),
                      "!invalid timestamp (format '" + f + "') for " + type);
    }
    struct PCase {
        const char *type;
        const char *format;
        const char *text;
        const char *expect;
    };
    // %p and %f count as time fields for a date column, yet %i with %p does not give a time column
    // its hour. A timestamp format with %p but no hour expects midnight, and one with only %i
    // expects 00:30.
    const PCase cases[] = {
        {"time", "+%Y %H", "2024 10",
         "setup: column 'd' of type 'time': time format '+%Y %H' has date fields"},
        {"time", "+%d %H:%i", "05 10:30",
         "setup: column 'd' of type 'time': time format '+%d %H:%i' has date fields"},
        {"time", "+%M %H", "january 10",
         "setup: column 'd' of type 'time': time format '+%M %H' has date fields"},
        {"time", "+%i %p", "30 PM",
         "setup: column 'd' of type 'time': time format '+%i %p' needs an hour"},
        {"ansidate", "+%Y-%m-%d %p", "2024-01-05 PM",
         "setup: column 'd' of type 'ansidate': date format '+%Y-%m-%d %p' has time fields"},
        {"ansidate", "+%Y-%m-%d %f", "2024-01-05 5",
         "setup: column 'd' of type 'ansidate': date format '+%Y-%m-%d %f' has time fields"},
        {"ansidate", "+%Y-%m %H", "2024-01 10",
         "setup: column 'd' of type 'ansidate': date format '+%Y-%m %H' needs a year, a month and "
         "a day"},
        {"timestamp", "+%Y-%m %H", "2024-01 10",
         "setup: column 'd' of type 'timestamp': date format '+%Y-%m %H' needs a year, a month "
         "and a day"},
        {"timestamp", "+%Y-%m-%d %p", "2024-01-05 PM", "2024-01-05 00:00:00"},
        {"timestamp", "+%d/%m/%Y %i", "05/01/2024 30", "2024-01-05 00:30:00"},
        {"time", "+%H", "10", "10:00:00"},
    };
    for (const PCase &c : cases)
        EXPECT_EQ(conv.run(c.type, c.text, {c.format}), c.expect) << c.type << " <- " << c.text;
}

// Every % names a directive: one before the end of the text, or before a
// NUL byte, names none.
TEST(DateTime, APercentSignNamesADirective)
{
    DateFormat f;
    std::string err;
    // The view is twelve bytes long, so a NUL byte follows the final % and gives it nothing to
    // name.
    EXPECT_FALSE(compile_date_format(std::string_view("+%Y-%m-%d %\0", 12), &f, &err));
    EXPECT_FALSE(compile_date_format("+%Y-%m-%d%", &f, &err));
    EXPECT_EQ(err, "date format '+%Y-%m-%d%': directive % cannot be read");
    ASSERT_TRUE(compile_date_format("+%Y-%m-%d %%", &f, &err)) << err;
    // Six items result: %Y, "-", %m, "-", %d, and one literal in which the space and the %% have
    // merged into " %".
    ASSERT_EQ(f.items.size(), 6u);
    // A directive of 0 marks a literal item.
    EXPECT_EQ(f.items.back().directive, 0);
    EXPECT_EQ(f.items.back().literal, " %");
}

TEST(DateTime, TwoDigitYearCutoff)
{
    // Each row gives the two-digit year, the cutoff, the current year and the expected full year.
    struct {
        int yy, cutoff, current, expect;
    } cases[] = {
        {49, 50, 2026, 2049}, {50, 50, 2026, 1950}, {0, 50, 2026, 2000},  {99, 0, 2026, 2099},
        {5, -1, 2026, 2005},  {80, 50, 2070, 2080}, {30, 50, 2070, 2130}, {69, 70, 1999, 2069},
        {70, 70, 1999, 1970}, {10, 70, 1999, 2010},
    };
    for (auto &c : cases)
        EXPECT_EQ(expand_two_digit_year(c.yy, c.cutoff, c.current), c.expect)
            << c.yy << " cutoff " << c.cutoff << " in " << c.current;
}

TEST(DateTime, CivilDaysRoundTrip)
{
    // Day counts are days from 1970-01-01, with earlier dates negative, down to 0001-01-01 at
    // -719162.
    EXPECT_EQ(days_from_civil(1970, 1, 1), 0);
    EXPECT_EQ(days_from_civil(2000, 3, 1), 11017);
    EXPECT_EQ(days_from_civil(1, 1, 1), -719162);
    // Each count is turned into a civil date and back, so it has to survive unchanged, including
    // the first day counted and the day before 1970-01-01.
    for (int64_t d :
         {int64_t{-719162}, int64_t{-1}, int64_t{0}, int64_t{11016}, int64_t{2932896}}) {
        int y, m, dd;
        civil_from_days(d, &y, &m, &dd);
        EXPECT_EQ(days_from_civil(y, m, dd), d);
    }
}

TEST(DateTime, FormatListOfTheEngineForm)
{
    std::vector<std::pair<std::string, std::string>> items;
    std::string err;
    // Items are name=format pairs split by commas, and the name may be empty. Double quotes may
    // wrap a name or a format, which keeps commas inside, and a doubled quote inside quotes stands
    // for one quote character.
    ASSERT_TRUE(parse_date_format_list(
        "=ISO,\"d1\"=\"+%d,%m,%Y\",d2=+%Y-%m-%d,\"a\"\"b\"=\"+%Y\"\"x\"", &items, &err))
        << err;
    std::vector<std::pair<std::string, std::string>> want = {
        {"", "ISO"}, {"d1", "+%d,%m,%Y"}, {"d2", "+%Y-%m-%d"}, {"a\"b", "+%Y\"x"}};
    EXPECT_EQ(items, want);
    // An empty list is accepted and yields no items.
    ASSERT_TRUE(parse_date_format_list("", &items, &err));
    EXPECT_TRUE(items.empty());
    // The rejected texts are an item without "=", an unterminated quoted format, text after a
    // closing quote, and an unterminated quoted name.
    for (const char *bad : {"ISO", "=\"abc", "d=\"x\"y", "\"d=ISO"}) {
        // err is cleared so that each bad text has to produce its own message.
        err.clear();
        EXPECT_FALSE(parse_date_format_list(bad, &items, &err)) << bad;
        EXPECT_FALSE(err.empty()) << bad;
    }
}

}  // namespace
}  // namespace zload
