// Date text parsing: session formats, ANSI forms, intervals, zones, the
// current date for missing parts, and the failures with their codes.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "adf.h"
#include "adires.h"
#include "adudate.h"
#include "date_fixture.h"

namespace {

using namespace date_test;

// Session format numbers for the tables. 3, 4 and 5 match the layouts date_output_test prints for
// those formats, while formats 6 and 14 are passed as raw numbers.
constexpr int32_t kUs = 0, kGerman = 4, kDmy = 7, kYmd = 5, kIso = 3;

// A char value holding text.
struct Text {
    // Owns the bytes that dv points into, so a Text must stay where it was built: a copy or move
    // leaves dv pointing at the other object's string.
    std::string s;
    DataValue dv{};
    explicit Text(std::string t, int16_t type = 20) : s(std::move(t))
    {
        dv.db_data = s.data();
        // The length is the string's size with no terminator, so the parser sees exactly these
        // bytes.
        dv.db_length = static_cast<int32_t>(s.size());
        dv.db_datatype = type;
    }
};

class DateParseTest : public DateTest {
protected:
    // Sets the session format, clears the error code and parses text into to, returning the
    // status. literal and prec_flag are passed through unchanged.
    int32_t parse(const char *text, Value &to, int32_t format = kUs, uint8_t literal = 0,
                  uint8_t prec_flag = 0)
    {
        cb_.date_format = format;
        cb_.err_block.err_code = 0;
        // t lives until the return, so the source bytes outlive the call.
        Text t(text);
        return adu_0parsedate(&cb_, &t.dv, to.get(), literal, prec_flag);
    }
};

struct Expect {
    // Also holds years, months, days and seconds for the interval rows.
    int y, m, d, secs;
};

TEST_F(DateParseTest, AbsoluteTextsBySessionFormat)
{
    // Traces from the table. Under the US format "1-2-3" is month 1, day 2, year 2003. "10:30 pm"
    // is 22:30, 81000 seconds, and "12:15 am" is 900 seconds. With a written zone the seconds are
    // GMT, so 10:30+05:30 reads 05:00 (18000) and 10:30+05 reads 05:30 (19800).
    struct Case {
        const char *text;
        int32_t format;
        int16_t type;
        Expect e;  // after reading back (GMT seconds for zoned values)
    } cases[] = {
        {"12/25/2001", kUs, ADF_ORVANEDATE, {2001, 12, 25, 0}},
        {"12-25-2001", kUs, ADF_ORVANEDATE, {2001, 12, 25, 0}},
        {"2001-12-25", kUs, ADF_ORVANEDATE, {2001, 12, 25, 0}},
        {"25-dec-2001", kUs, ADF_ORVANEDATE, {2001, 12, 25, 0}},
        {"25-DEC-2001", kUs, ADF_ORVANEDATE, {2001, 12, 25, 0}},
        {"12 jan 2001", kUs, ADF_ORVANEDATE, {2001, 1, 12, 0}},
        {"1-2-3", kUs, ADF_ORVANEDATE, {2003, 1, 2, 0}},
        {"25-12-2001", kDmy, ADF_ORVANEDATE, {2001, 12, 25, 0}},
        {"25.12.2001", kGerman, ADF_ORVANEDATE, {2001, 12, 25, 0}},
        {"011225", kIso, ADF_ORVANEDATE, {2001, 12, 25, 0}},
        // Packed dates: one number read by the format's layout.
        {"122501", kUs, ADF_ORVANEDATE, {2001, 12, 25, 0}},
        {"12252001", kUs, ADF_ORVANEDATE, {2001, 12, 25, 0}},
        {"25122001", kDmy, ADF_ORVANEDATE, {2001, 12, 25, 0}},
        {"2122001", kDmy, ADF_ORVANEDATE, {2001, 12, 2, 0}},
        {"25122001", kGerman, ADF_ORVANEDATE, {2001, 12, 25, 0}},
        {"251201", kGerman, ADF_ORVANEDATE, {2001, 12, 25, 0}},
        {"20011225", kYmd, ADF_ORVANEDATE, {2001, 12, 25, 0}},
        {"1225", 6, ADF_ORVANEDATE, {2026, 12, 25, 0}},
        {"2001-dec-25", kYmd, ADF_ORVANEDATE, {2001, 12, 25, 0}},
        {"12/25/099", kUs, ADF_ORVANEDATE, {99, 12, 25, 0}},
        {"12/25/0099", kUs, ADF_ANSIDATE, {99, 12, 25, 0}},
        {"2001-12-25 10:30:00", kUs, ADF_ORVANEDATE, {2001, 12, 25, 37800}},
        {"2001-12-25 10:30:00", kUs, ADF_TIMESTAMP_WO_TZ, {2001, 12, 25, 37800}},
        {"12/25/2001 10:30 pm", kUs, ADF_ORVANEDATE, {2001, 12, 25, 81000}},
        {"12/25/2001 12:15 am", kUs, ADF_ORVANEDATE, {2001, 12, 25, 900}},
        // 13 with pm is the next day's 01:00.
        {"12/25/2001 13:00 pm", kUs, ADF_ORVANEDATE, {2001, 12, 26, 3600}},
        {"2001-12-25T10:30:00Z", kUs, ADF_TIMESTAMP_W_TZ, {2001, 12, 25, 37800}},
        {"2001-12-25T10:30:00+05:30", kUs, ADF_TIMESTAMP_W_TZ, {2001, 12, 25, 18000}},
        {"2001-12-25T10:30:00+0530", kUs, ADF_TIMESTAMP_W_TZ, {2001, 12, 25, 18000}},
        {"2001-12-25T10:30:00+05", kUs, ADF_TIMESTAMP_W_TZ, {2001, 12, 25, 19800}},
        {"2001-12-25T10:30:00-00:30", kUs, ADF_TIMESTAMP_W_TZ, {2001, 12, 25, 39600}},
        // Missing parts from the statement time (2026-03-29).
        {"12/25", kUs, ADF_ORVANEDATE, {2026, 12, 25, 0}},
        {"10:30 pm pst", kUs, ADF_ORVANEDATE, {2026, 3, 30, 6 * 3600 + 1800}},
        {"today", kUs, ADF_ORVANEDATE, {2026, 3, 29, 0}},
        {"now", kUs, ADF_ORVANEDATE, {2026, 7, 1, 43200}},
    };
    for (const Case &c : cases) {
        Value to = empty_of(c.type);
        // ASSERT stops the test at the first rejected text and prints the error code in hex.
        ASSERT_EQ(parse(c.text, to, c.format), STATUS_OK)
            << c.text << " " << std::hex << cb_.err_block.err_code;
        // Fields are compared after decoding the stored value, so zoned rows compare GMT seconds.
        const DateWorkRecord r = read(to);
        EXPECT_EQ(r.year, c.e.y) << c.text;
        EXPECT_EQ(r.month, c.e.m) << c.text;
        EXPECT_EQ(r.day, c.e.d) << c.text;
        EXPECT_EQ(r.seconds, c.e.secs) << c.text;
    }
}

TEST_F(DateParseTest, ZoneOfTheTextIsKept)
{
    // Zones are in minutes east: +05:30 is 330 and -05:30 is -330.
    struct Case {
        const char *text;
        int16_t type;
        uint8_t prec_flag;
        int16_t want_type;
        int zone;
    } cases[] = {
        {"2001-12-25T10:30:00+0530", ADF_TIMESTAMP_W_TZ, 0, ADF_TIMESTAMP_W_TZ, 330},
        {"2001-12-25T10:30:00-05:30", ADF_TIMESTAMP_W_TZ, 0, ADF_TIMESTAMP_W_TZ, -330},
        {"10:30:00+02:00", ADF_TIME_W_TZ, 0, ADF_TIME_W_TZ, 120},
        // Without the precision flag a zone is ignored for a timestamp
        // without zone; with it the target becomes the zoned type.
        {"2001-12-25 10:30:00+02:00", ADF_TIMESTAMP_WO_TZ, 0, ADF_TIMESTAMP_WO_TZ, 0},
        {"2001-12-25 10:30:00+02:00", ADF_TIMESTAMP_WO_TZ, 1, ADF_TIMESTAMP_W_TZ, 120},
    };
    for (const Case &c : cases) {
        Value to = empty_of(c.type);
        // With prec_flag set the parser can change the target's type, so the type is checked after
        // the call.
        ASSERT_EQ(parse(c.text, to, kUs, 0, c.prec_flag), STATUS_OK)
            << c.text << " " << std::hex << cb_.err_block.err_code;
        EXPECT_EQ(to.dv.db_datatype, c.want_type) << c.text;
        const DateWorkRecord r = read(to);
        EXPECT_EQ(r.zone_minutes, c.zone) << c.text;
    }
}

TEST_F(DateParseTest, PrecisionFlagReportsTheFractionDigits)
{
    Value to = empty_of(ADF_TIMESTAMP_WO_TZ);
    to.dv.db_prec = 0;
    // Twelve fraction digits are given. With the flag the target's precision becomes 9 and the
    // first nine digits are kept, 123456789 nanoseconds.
    ASSERT_EQ(parse("2001-12-25 10:30:00.123456789123", to, kUs, 0, 1), STATUS_OK);
    EXPECT_EQ(to.dv.db_prec, 9);
    EXPECT_EQ(read(to).nanoseconds, 123456789);
    // Without the flag the target's precision cuts the fraction.
    Value three = empty_of(ADF_TIMESTAMP_WO_TZ);
    three.dv.db_prec = 3;
    // Precision 3 keeps .123 of .123456, stored as 123000000 nanoseconds.
    ASSERT_EQ(parse("2001-12-25 10:30:00.123456", three), STATUS_OK);
    EXPECT_EQ(read(three).nanoseconds, 123000000);
}

TEST_F(DateParseTest, IntervalTexts)
{
    // Units convert as the table shows: 2 weeks is 14 days, 1 qtr is 3 months, 90 mins is 5400
    // seconds and "10:30 hrs" is 37800 seconds.
    struct Case {
        const char *text;
        int16_t type;
        Expect e;  // years, months, days, seconds
    } cases[] = {
        {"3 days 4 hours", ADF_ORVANEDATE, {0, 0, 3, 14400}},
        {"-3 days", ADF_ORVANEDATE, {0, 0, -3, 0}},
        {"2 weeks", ADF_ORVANEDATE, {0, 0, 14, 0}},
        {"1 qtr", ADF_ORVANEDATE, {0, 3, 0, 0}},
        {"10:30 hrs", ADF_ORVANEDATE, {0, 0, 0, 37800}},
        {"2 yrs 5 mos", ADF_ORVANEDATE, {2, 5, 0, 0}},
        {"90 mins", ADF_ORVANEDATE, {0, 0, 0, 5400}},
        {"3 10:30:00", ADF_INTERVAL_DTOS, {0, 0, 3, 37800}},
        {"-1-2", ADF_INTERVAL_YTOM, {-1, -2, 0, 0}},
        {"5 days", ADF_INTERVAL_DTOS, {0, 0, 5, 0}},
    };
    for (const Case &c : cases) {
        Value to = empty_of(c.type);
        ASSERT_EQ(parse(c.text, to), STATUS_OK)
            << c.text << " " << std::hex << cb_.err_block.err_code;
        const DateWorkRecord r = read(to);
        // Every row, a legacy date target included, must carry the interval bit.
        EXPECT_TRUE(r.kind_flags & DATE_INTERVAL) << c.text;
        EXPECT_EQ(r.year, c.e.y) << c.text;
        EXPECT_EQ(r.month, c.e.m) << c.text;
        EXPECT_EQ(r.day, c.e.d) << c.text;
        EXPECT_EQ(r.seconds, c.e.secs) << c.text;
    }
}

TEST_F(DateParseTest, BlankTextIsTheEmptyDateOnlyForLegacyDates)
{
    Value to = empty_of(ADF_ORVANEDATE);
    // Filling with 0xFF shows that the blank text wrote a zero first byte rather than leaving the
    // value as it was.
    to.bytes.fill(0xFF);
    ASSERT_EQ(parse("   ", to), STATUS_OK);
    EXPECT_EQ(to.bytes[0], 0);
    Value a = empty_of(ADF_ANSIDATE);
    // An ANSI date target gets no empty value, so blank text fails with its own code.
    EXPECT_EQ(parse("  ", a), STATUS_ERROR);
    EXPECT_EQ(cb_.err_block.err_code, 0x25070);
}

TEST_F(DateParseTest, FailuresAndTheirCodes)
{
    // A year of 2147483640 sits just below the 32-bit limit.
    const std::string long_number = "12/25/2147483640";
    // Sixteen numbers joined by dashes.
    const std::string sixteen = "1-2-3-4-5-6-7-8-9-10-11-12-13-14-15-16";
    // Seventy separators and nothing else.
    const std::string long_shape(70, '/');
    // The count rows fail once the value is scaled. 715827883 quarters is 2147483649 months, two
    // over the 32-bit limit of 2147483647, and 1000000000 weeks is 7000000000 days.
    struct Case {
        std::string text;
        int16_t type;
        int32_t code;
    } cases[] = {
        {"3 days 3 days", ADF_ORVANEDATE, 0x25052},
        {"today 10:00", ADF_ORVANEDATE, 0x25052},
        {"  12 jan 2001", ADF_ORVANEDATE, 0x25052},
        {"12/25/99", ADF_ANSIDATE, 0x25067},
        {"12/25", ADF_ANSIDATE, 0x25070},
        {"2001-12-25T10:30:00+05 30", ADF_TIMESTAMP_W_TZ, 0x2506A},
        {"2001-12-25T10:30:00+5", ADF_TIMESTAMP_W_TZ, 0x25074},
        {"2001-12-25T10:30:00+15:00", ADF_TIMESTAMP_W_TZ, 0x25077},
        {"2001-12-25T10:30:00+05:60", ADF_TIMESTAMP_W_TZ, 0x25077},
        {long_number, ADF_ORVANEDATE, 0x25052},
        {sixteen, ADF_ORVANEDATE, 0x25052},
        {long_shape, ADF_ORVANEDATE, 0x25052},
        {"12/25/2001 abcdefghijklmnopq", ADF_ORVANEDATE, 0x25052},
        {"13/25/2001", ADF_ORVANEDATE, 0x25054},
        {"2/30/2001", ADF_ORVANEDATE, 0x25055},
        {"12/25/2001 24:00", ADF_ORVANEDATE, 0x25056},
        {"12/25/2001 ,", ADF_ORVANEDATE, 0x25058},
        {"3 days pm", ADF_ORVANEDATE, 0x25052},
        {":10", ADF_ORVANEDATE, 0x25052},
        {"2 weeks", ADF_TIMESTAMP_WO_TZ, 0x25073},
        {"10:30", ADF_INTERVAL_YTOM, 0x25075},
        {"1000000000 weeks", ADF_ORVANEDATE, 0x25062},
        {"715827883 qtrs", ADF_ORVANEDATE, 0x25062},
        {"10000 yrs", ADF_ORVANEDATE, 0x2505A},
        {"2147483639 days", ADF_ORVANEDATE, 0x25062},
        {"2147483639 hours", ADF_ORVANEDATE, 0x25062},
    };
    for (const Case &c : cases) {
        Value to = empty_of(c.type);
        // Any status other than OK passes here, but the error code must match exactly.
        EXPECT_NE(parse(c.text.c_str(), to), STATUS_OK) << c.text;
        EXPECT_EQ(cb_.err_block.err_code, c.code)
            << c.text << " " << std::hex << cb_.err_block.err_code;
    }
}

TEST_F(DateParseTest, UnknownDateFormatFailsWithoutReading)
{
    Value to = empty_of(ADF_ORVANEDATE);
    // Format 99 fails with the same code as unreadable text, though the text is a valid US date.
    EXPECT_EQ(parse("12/25/2001", to, 99), STATUS_ERROR);
    EXPECT_EQ(cb_.err_block.err_code, 0x25052);
    // Format 14 reads as finland.
    ASSERT_EQ(parse("2001-12-25", to, 14), STATUS_OK);
    // Under format 14 the text is read as year, month, day.
    EXPECT_EQ(read(to).day, 25);
}

TEST_F(DateParseTest, TextIsReadOnlyWithinItsLength)
{
    // A char value of 10 bytes inside a longer buffer: the rest is unseen.
    std::string buffer = "12/25/2001 10:30:00";
    DataValue src{};
    src.db_data = buffer.data();
    // Ten bytes cover just "12/25/2001", so the parse must find no time: seconds stay 0 and the
    // time bit is clear.
    src.db_length = 10;
    src.db_datatype = 20;
    Value to = empty_of(ADF_ORVANEDATE);
    ASSERT_EQ(adu_0parsedate(&cb_, &src, to.get(), 0, 0), STATUS_OK);
    const DateWorkRecord r = read(to);
    EXPECT_EQ(r.seconds, 0);
    EXPECT_FALSE(r.kind_flags & DATE_TIME);
}

TEST_F(DateParseTest, AnyTargetChoosesTheType)
{
    // With literal 1 the parts of the text pick an ANSI type, but a mix of years and days falls
    // back to the legacy date. The rows with literal 0 all stay legacy.
    struct Case {
        const char *text;
        uint8_t literal;
        int16_t type;
    } cases[] = {
        {"2001-12-25", 1, ADF_ANSIDATE},
        {"2001-12-25 10:30:00", 1, ADF_TIMESTAMP_WO_TZ},
        {"10:30:00", 1, ADF_TIME_WO_TZ},
        {"12/25/2001", 0, ADF_ORVANEDATE},
        {"", 0, ADF_ORVANEDATE},
        // An ANSI literal read by the session grammar takes an ANSI type.
        {"12/25/2001", 1, ADF_ANSIDATE},
        {"12/25/2001 10:30:00 pst", 1, ADF_TIMESTAMP_W_TZ},
        {"12/25/2001 10:30:00", 1, ADF_TIMESTAMP_WO_TZ},
        {"now", 1, ADF_TIMESTAMP_WO_TZ},
        {"today", 1, ADF_ANSIDATE},
        {"3 days 4 hrs", 1, ADF_INTERVAL_DTOS},
        {"2 yrs", 1, ADF_INTERVAL_YTOM},
        {"2 yrs 3 days", 1, ADF_ORVANEDATE},
        {"3 days", 0, ADF_ORVANEDATE},
    };
    for (const Case &c : cases) {
        // Each row gets a fresh zeroed 16-byte area, so no earlier row's stored value can leak in.
        std::array<unsigned char, 16> buf{};
        DataValue any{};
        any.db_data = buf.data();
        any.db_length = 16;
        // The parser replaces this type with the one it chooses, which is what the row checks.
        any.db_datatype = ADF_DATE_ANY;
        cb_.date_format = kUs;
        Text t(c.text);
        ASSERT_EQ(adu_0parsedate(&cb_, &t.dv, &any, c.literal, 0), STATUS_OK) << c.text;
        EXPECT_EQ(any.db_datatype, c.type) << c.text;
    }
}

TEST_F(DateParseTest, OtherFamiliesAreReachedThroughTheirRoutines)
{
    // National text goes through the national-character conversion, from
    // a fixed area or, above 4003 bytes, an allocated one that is released
    // again: U+0000 units only make an empty date.
    for (int32_t bytes : {20, 4003, 5000}) {
        // Zero bytes are U+0000 units. 4003 is the largest size read through the fixed area, so
        // 5000 takes the allocated path.
        std::vector<unsigned char> units(static_cast<size_t>(bytes), 0);
        DataValue n{};
        n.db_data = units.data();
        n.db_length = bytes;
        n.db_datatype = 26;
        Value to = empty_of(ADF_ORVANEDATE);
        cb_.err_block.err_code = 0;
        EXPECT_EQ(adu_0parsedate(&cb_, &n, to.get(), 0, 0), STATUS_OK) << bytes;
        // No error code may be left behind on either path.
        EXPECT_EQ(cb_.err_block.err_code, 0) << bytes;
    }
    // A source that is not text: its error text comes from its char form.
    Value i = integer(4, 20011225);
    Value to = empty_of(ADF_ORVANEDATE);
    EXPECT_EQ(adu_0parsedate(&cb_, i.get(), to.get(), 0, 0), STATUS_ERROR);
    EXPECT_EQ(cb_.err_block.err_code, 0x25052);
    // A NULL source is refused; a date source is converted.
    Value null_text(-20, 3);
    null_text.bytes[2] = 1;
    // The refusal uses the same code as unreadable text.
    EXPECT_EQ(adu_0parsedate(&cb_, null_text.get(), to.get(), 0, 0), STATUS_ERROR);
    EXPECT_EQ(cb_.err_block.err_code, 0x25052);
    Value a = ansidate(2001, 12, 25);
    // The ANSI date converts into the legacy target, and the day survives the conversion.
    ASSERT_EQ(adu_0parsedate(&cb_, a.get(), to.get(), 0, 0), STATUS_OK);
    EXPECT_EQ(read(to).day, 25);
}

TEST_F(DateParseTest, StatusFlagsTellWhereTheDateCameFrom)
{
    // A fully written date sets no flag. A date missing its year sets ADF_STATUS_TIME_CONSTANT,
    // and "now" sets ADF_STATUS_CLOCK_READ.
    struct Case {
        const char *text;
        int16_t type;
        uint8_t flags;
    } cases[] = {
        {"2001-12-25", ADF_ORVANEDATE, 0},
        {"12/25", ADF_ORVANEDATE, ADF_STATUS_TIME_CONSTANT},
        {"now", ADF_ORVANEDATE, ADF_STATUS_CLOCK_READ},
        {"10:30:00+02:00", ADF_TIME_W_TZ, ADF_STATUS_CLOCK_READ},
    };
    for (const Case &c : cases) {
        // Flags are cleared for each row because the parser leaves earlier bits in place, as the
        // end of this test shows.
        cb_.status_flags = 0;
        Value to = empty_of(c.type);
        ASSERT_EQ(parse(c.text, to), STATUS_OK) << c.text;
        EXPECT_EQ(cb_.status_flags, c.flags) << c.text;
    }
    // Bits set before the call are kept.
    cb_.status_flags = ADF_STATUS_SUBSTITUTED;
    Value to = empty_of(ADF_ORVANEDATE);
    ASSERT_EQ(parse("2001-12-25", to), STATUS_OK);
    EXPECT_EQ(cb_.status_flags, ADF_STATUS_SUBSTITUTED);
}

TEST_F(DateParseTest, LocalTextMovesToGmtByTheSessionZone)
{
    // New York is five hours behind GMT in December and four in July, so 10:30 reads back as 15:30
    // (55800 seconds) and 14:30 (52200).
    use_zone("America/New_York");
    struct Case {
        const char *text;
        int16_t type;
        int secs;  // GMT seconds of day after reading back
        int zone;
    } cases[] = {
        {"12/25/2001 10:30:00", ADF_ORVANEDATE, 15 * 3600 + 1800, 0},
        {"07/04/2001 10:30:00", ADF_ORVANEDATE, 14 * 3600 + 1800, 0},
        {"12/25/2001 10:30:00", ADF_TIMESTAMP_W_TZ, 15 * 3600 + 1800, -300},
        // A written zone wins over the session's.
        {"12/25/2001 10:30:00 gmt", ADF_ORVANEDATE, 10 * 3600 + 1800, 0},
    };
    for (const Case &c : cases) {
        Value to = empty_of(c.type);
        ASSERT_EQ(parse(c.text, to), STATUS_OK) << c.text;
        const DateWorkRecord r = read(to);
        EXPECT_EQ(r.seconds, c.secs) << c.text;
        if (c.type == ADF_TIMESTAMP_W_TZ) {
            // Only the zoned timestamp keeps the session zone, -300 minutes.
            EXPECT_EQ(r.zone_minutes, c.zone) << c.text;
        }
    }
    // A timestamp without zone keeps the wall time.
    Value ts = empty_of(ADF_TIMESTAMP_WO_TZ);
    ASSERT_EQ(parse("12/25/2001 10:30:00", ts), STATUS_OK);
    // The raw field at byte offset 4 is read directly, so the stored 37800 seconds show that no
    // GMT shift was applied.
    EXPECT_EQ(ts.at<int32_t>(4), 10 * 3600 + 1800);
}

TEST_F(DateParseTest, AnyTargetUnderTheCompatBitStoresOnlyClearForms)
{
    // Bit 0x1 of the compat flags stays set for every row.
    cb_.compat_flags = 0x1;
    struct Case {
        const char *text;
        bool stored;
        int y, m, d;
    } cases[] = {
        {"12-25-2001", true, 2001, 12, 25},  // the n-n-n rule settles it
        {"2001-12-25", true, 2001, 12, 25},  // read as year, month, day
        {"12-25-01", false, 0, 0, 0},
        {"12-25", false, 0, 0, 0},  // a partial date, with or without the bit
    };
    for (const Case &c : cases) {
        std::array<unsigned char, 16> buf{};
        DataValue any{};
        any.db_data = buf.data();
        any.db_length = 16;
        any.db_datatype = ADF_DATE_ANY;
        Text t(c.text);
        // Status is OK even when nothing is stored, so the type is the only sign of which case
        // happened.
        ASSERT_EQ(adu_0parsedate(&cb_, &t.dv, &any, 0, 0), STATUS_OK) << c.text;
        if (!c.stored) {
            // An unresolved text leaves the target type as ADF_DATE_ANY.
            EXPECT_EQ(any.db_datatype, ADF_DATE_ANY) << c.text;
            continue;
        }
        ASSERT_EQ(any.db_datatype, ADF_ORVANEDATE) << c.text;
        DateWorkRecord r{};
        // any is a bare DataValue rather than a Value, so it is decoded with adu_6to_dtntrnl
        // directly.
        ASSERT_EQ(adu_6to_dtntrnl(&cb_, &any, &r), STATUS_OK);
        EXPECT_EQ(r.year, c.y) << c.text;
        EXPECT_EQ(r.month, c.m) << c.text;
        EXPECT_EQ(r.day, c.d) << c.text;
    }
}

// A routine as the registry stores it (through the generic function type).
template <typename F> ADF_ROUTINE routine_of(F *f)
{
    // Going through void(*)(void) matches how the registry stores routines, and the comparison
    // below holds only if both sides name the same function.
    return reinterpret_cast<ADF_ROUTINE>(reinterpret_cast<void (*)(void)>(f));
}

TEST_F(DateParseTest, CoercionsReachTheirRoutinesThroughTheRegistry)
{
    // Text into any member of the date family is the family's coercion,
    // specialised to the member's type and length; the parser reads the
    // target's type.
    struct Case {
        // Each row gives the source and target type ids, the routine expected and the result
        // length. The ids are compared as numbers only.
        int32_t from, to;
        ADF_ROUTINE routine;
        int32_t length;
    } cases[] = {
        {21, 3, routine_of(&adu_14strtodate), 12},  {32, 3, routine_of(&adu_14strtodate), 12},
        {20, 4, routine_of(&adu_14strtodate), 4},   {27, 18, routine_of(&adu_14strtodate), 14},
        {37, 34, routine_of(&adu_14strtodate), 12}, {30, 34, routine_of(&adu_int_to_intds), 12},
        {34, 30, routine_of(&adu_intds_to_int), 4},
    };
    for (const Case &c : cases) {
        // Starting at -1 makes an id the coercion never set visible in the failure message.
        int16_t id = -1;
        FunctionInstanceDescriptor fi{};
        // The coercion fills the instance with the result type and length checked next.
        ASSERT_EQ(adi_ficoerce_full(&cb_, c.from, c.to, &id, &fi), STATUS_OK)
            << c.from << "->" << c.to;
        EXPECT_EQ(fi.fi_dtresult, c.to) << c.from << "->" << c.to;
        EXPECT_EQ(fi.fi_lenspec.fid_rlength, c.length) << c.from << "->" << c.to;
        // r starts null, so a lookup that sets nothing fails the comparison.
        ADF_ROUTINE r = nullptr;
        ASSERT_EQ(adi_function(&cb_, &fi, &r), STATUS_OK);
        EXPECT_EQ(r, c.routine) << c.from << "->" << c.to << " id " << id;
    }
}

}  // namespace
