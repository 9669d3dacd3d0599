// Date text output: legacy dates in every session format, the ANSI forms
// with their precisions and zones, intervals, and the length limits.
#include <gtest/gtest.h>

#include <string>

#include "adf.h"
#include "adudate.h"
#include "date_fixture.h"

namespace {

using namespace date_test;

class DateOutputTest : public DateTest {
protected:
    // The text in a varchar of room characters; "#<code>" on failure.
    std::string text(Value v, int32_t format = 0, int32_t room = 60, int16_t dest_type = 21)
    {
        // The session format and a cleared error code are set on every call, so a code left by an
        // earlier row can't be read as this row's.
        cb_.date_format = format;
        cb_.err_block.err_code = 0;
        // Two extra bytes cover the varchar length prefix. The 0x7f fill makes any byte the
        // conversion leaves unwritten show up in the compared text.
        std::string buf(static_cast<size_t>(room + 2), '\x7f');
        DataValue d{};
        d.db_data = buf.data();
        d.db_datatype = dest_type;
        // A varchar length counts its two-byte prefix, so room 60 gives 62. Other destinations get
        // exactly room bytes.
        d.db_length = dest_type == 21 ? room + 2 : room;
        if (adu_6datetostr(&cb_, v.get(), &d) != STATUS_OK)
            return "#" + std::to_string(cb_.err_block.err_code);
        // Fixed destinations return all room bytes, which is how the blank padding is checked.
        if (dest_type != 21) return buf.substr(0, static_cast<size_t>(room));
        // The count is copied out of the first two bytes rather than read through a cast, so
        // buffer alignment doesn't matter. The text starts right after them.
        uint16_t n;
        std::memcpy(&n, buf.data(), 2);
        return buf.substr(2, n);
    }
};

TEST_F(DateOutputTest, LegacyDateInEachSessionFormat)
{
    const Value christmas = orvanedate(0x1D, 2001, 12, 25, 0);
    // The time is given in milliseconds: (10*3600+30*60+5)*1000 = 37805000, printed as 10:30:05.
    // Only this value prints a time part in the table.
    const Value evening = orvanedate(0x3D, 2001, 12, 25, (10 * 3600 + 30 * 60 + 5) * 1000);
    struct Case {
        int32_t format;
        const char *date;
        const char *with_time;
    } cases[] = {
        {0, "25-dec-2001", "25-dec-2001 10:30:05"},
        {1, "25/12/01", "25/12/01 10:30:05"},
        {2, "2001-12-25", "2001-12-25 10:30:05"},
        {3, "011225", "011225 10:30:05"},
        {4, "25.12.2001", "25.12.2001 10:30:05"},
        {5, "2001-dec-25", "2001-dec-25 10:30:05"},
        {6, "dec-25-2001", "dec-25-2001 10:30:05"},
        {7, "25-dec-2001", "25-dec-2001 10:30:05"},
        {8, "25/12/2001", "25/12/2001 10:30:05"},
        {9, "20011225", "20011225 10:30:05"},
        {11, "20011225", "20011225T103005"},
        {12, "20011225", "20011225T10:30:05"},
        {13, "2001-12-25", "2001-12-25T10:30:05Z"},
        {14, "2001-12-25", "2001-12-25 10:30:05"},
        {10, "#151648", "#151648"},
        {15, "#151648", "#151648"},
    };
    // Each format is checked both without and with a time, and streaming the format number names
    // the failing row.
    for (const Case &c : cases) {
        EXPECT_EQ(text(christmas, c.format), c.date) << c.format;
        EXPECT_EQ(text(evening, c.format), c.with_time) << c.format;
    }
}

TEST_F(DateOutputTest, AnsiFormsWithPrecisionAndZone)
{
    // Seconds are GMT: 57600 is 16:00, and the -330 minute zone brings it back to the printed
    // 10:30:00-05:30. Precision 0 then prints no fraction.
    Value tz = time_value(ADF_TIME_W_TZ, 10 * 3600 + 30 * 60 + 330 * 60, 0, -330);
    tz.dv.db_prec = 0;
    // 37800 seconds is 10:30:00, and precision 3 keeps the first three digits of 123456789
    // nanoseconds.
    Value ts = timestamp(ADF_TIMESTAMP_WO_TZ, 2001, 12, 25, 37800, 123456789, 0, 3);
    // GMT 09:30 (34200 seconds) with a +60 minute zone prints as 10:30+01:00, and 5000 nanoseconds
    // at precision 6 print as .000005.
    Value tsz = timestamp(ADF_TIMESTAMP_W_TZ, 2001, 12, 25, 37800 - 3600, 5000, 60, 6);
    Value big = timestamp(ADF_TIMESTAMP_WO_TZ, 2001, 12, 25, 37800, 123456789, 0, 30);
    Value t6 = time_value(ADF_TIME_WO_TZ, 37800, 120000000);
    // Precision 2 prints 120000000 nanoseconds as .12.
    t6.dv.db_prec = 2;
    struct Case {
        Value v;
        const char *want;
    } cases[] = {
        {tz, "10:30:00-05:30"},
        {ts, "2001-12-25 10:30:00.123"},
        {tsz, "2001-12-25 10:30:00.000005+01:00"},
        // A precision above 9 reads as 9: never past the work buffer.
        {big, "2001-12-25 10:30:00.123456789"},
        {t6, "10:30:00.12"},
        {ansidate(2001, 12, 25), "2001-12-25"},
        {ytom(-1, -2), "-1-02"},
        {dtos(3, 3661, 0), "3 01:01:01"},
        {dtos(-3, -3661, 0), "-3 01:01:01"},
        {orvanedate(0, 0, 0, 0, 0), ""},
    };
    // Every row uses format 0 and 60 characters, and the expected text labels a failure.
    for (Case &c : cases) EXPECT_EQ(text(c.v), c.want) << c.want;
    Value ym3 = ytom(-1, -2);
    // Precision 3 on the same year-to-month value pads the year to three digits and drops the
    // month's leading zero, unlike the default form above.
    ym3.dv.db_prec = 3;
    EXPECT_EQ(text(ym3), "-001-2");
}

TEST_F(DateOutputTest, LegacyIntervalWords)
{
    struct Case {
        Value v;
        int32_t room;
        const char *want;
    } cases[] = {
        {orvanedate(0x32, 0, 0, 3, 4 * 3600 * 1000), 60, "3 days 4 hrs"},
        {orvanedate(0x22, 0, 0, 0, -90 * 60 * 1000), 60, "-1 hrs -30 mins"},
        {orvanedate(0x22, 0, 0, 0, 0), 60, "0 hrs"},
        {orvanedate(0x32, 0, 0, 1, 3661 * 1000), 60, "1 days 1 hrs 1 mins 1 secs"},
        {orvanedate(0x0E, 2, 5, 0, 0), 60, "2 yrs 5 mos"},
        // Cut back at a piece boundary; the days piece stays within 25.
        {orvanedate(0x32, 0, 0, 1, 3661 * 1000), 14, "1 days 1 hrs"},
        {orvanedate(0x32, 0, 0, 1000, 0), 5, "1000 days"},
    };
    // The expected text is cut to the room as well, so for room 5 "1000 days" becomes "1000 ".
    // Wider rooms compare it whole.
    for (Case &c : cases) {
        const std::string got = text(c.v, 0, c.room);
        EXPECT_EQ(got, std::string(c.want).substr(0, static_cast<size_t>(c.room))) << c.want;
    }
}

TEST_F(DateOutputTest, FixedDestinationIsPaddedAndOtherTypesRefused)
{
    // Type 20 pads to the room: the 11 characters of the date plus three blanks make 14.
    EXPECT_EQ(text(orvanedate(0x1D, 2001, 12, 25, 0), 0, 14, 20), "25-dec-2001   ");
    // An empty date into type 32 gives only the three blanks.
    EXPECT_EQ(text(orvanedate(0, 0, 0, 0, 0), 0, 3, 32), "   ");
    EXPECT_EQ(text(orvanedate(0x1D, 2001, 12, 25, 0), 0, 14, 30), "#170393");
    // National destinations go through the national-character conversion.
    const char16_t units[] = u"25-dec-2001   ";
    // The 28 bytes are the 14 UTF-16 units of the padded text, compared byte for byte, so the
    // expected bytes follow the host's char16_t byte order.
    EXPECT_EQ(text(orvanedate(0x1D, 2001, 12, 25, 0), 0, 28, 26),
              std::string(reinterpret_cast<const char *>(units), 28));
}

TEST_F(DateOutputTest, ParsedTextPrintsBack)
{
    const char *texts[] = {"25-dec-2001", "25-dec-2001 10:30:05", "3 days 4 hrs", "2 yrs 5 mos"};
    for (const char *t : texts) {
        std::string s = t;
        DataValue src{};
        src.db_data = s.data();
        src.db_length = static_cast<int32_t>(s.size());
        src.db_datatype = 20;
        Value v = empty_of(ADF_ORVANEDATE);
        cb_.date_format = 0;
        // The parse and the print both run under format 0, so each text must come back unchanged.
        ASSERT_EQ(adu_0parsedate(&cb_, &src, v.get(), 0, 0), STATUS_OK) << t;
        EXPECT_EQ(text(v), t);
    }
}

}  // namespace
