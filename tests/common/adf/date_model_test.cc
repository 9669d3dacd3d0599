// Date format models (to_char, to_date and their result types) and percent
// formats (date_format, from_unixtime with a format).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "adf.h"
#include "adudate.h"
#include "cm.h"
#include "date_fixture.h"

namespace {

using namespace date_test;

// A varchar value (2-byte count, then the bytes); nullable adds the null
// byte.
struct Vc {
    // b holds the 2-byte count, then room bytes, then a null byte when nullable. dv.db_data points
    // into b, so a copy of a Vc would still point at the source's buffer.
    std::vector<unsigned char> b;
    DataValue dv{};
    Vc(const std::string &s, int32_t room = -1, bool nullable = false)
    {
        // A negative room sizes the room to the text. Longer text is cut to room bytes: "abc" with
        // room 2 stores count 2.
        const int32_t n = room < 0 ? static_cast<int32_t>(s.size()) : room;
        b.assign(static_cast<size_t>(n) + 2 + (nullable ? 1 : 0), 0);
        const uint16_t c = static_cast<uint16_t>(s.size() < static_cast<size_t>(n) ? s.size() : n);
        std::memcpy(b.data(), &c, 2);
        std::memcpy(b.data() + 2, s.data(), c);
        dv.db_data = b.data();
        dv.db_length = static_cast<int32_t>(b.size());
        // The nullable form uses the negated type and one more byte.
        dv.db_datatype = static_cast<int16_t>(nullable ? -21 : 21);
    }
    static Vc out(int32_t room, bool nullable = false) { return Vc("", room, nullable); }
    // Uses the stored count, not db_length, so unused room is left out.
    std::string text() const
    {
        uint16_t c;
        std::memcpy(&c, b.data(), 2);
        return std::string(reinterpret_cast<const char *>(b.data()) + 2, c);
    }
    DataValue *get() { return &dv; }
};

class DateFormatModels : public DateTest {
protected:
    int32_t err() const { return cb_.err_block.err_code; }
    // Clears the error code so err() reports only this call. Returns "<error>" on any status but
    // STATUS_OK and passes that status out through st when given.
    std::string to_char(Value v, const std::string &model, int32_t *st = nullptr,
                        int32_t room = 200)
    {
        Vc f(model), r = Vc::out(room);
        cb_.err_block.err_code = 0;
        const int32_t s = adu_tocharfmt(&cb_, v.get(), f.get(), r.get());
        if (st != nullptr) *st = s;
        return s == STATUS_OK ? r.text() : "<error>";
    }
    // Same pattern as to_char, with a 100-byte default room.
    std::string date_format(Value v, const std::string &fmt, int32_t room = 100)
    {
        Vc f(fmt), r = Vc::out(room);
        cb_.err_block.err_code = 0;
        if (adu_datefmt(&cb_, v.get(), f.get(), r.get()) != STATUS_OK) return "<error>";
        return r.text();
    }
};

// 15:04:05 is 54245 s. The 123456789 ns are kept with precision 6, so a plain FF prints 6 digits.
const Value kStamp =
    timestamp(ADF_TIMESTAMP_WO_TZ, 2026, 12, 13, 15 * 3600 + 4 * 60 + 5, 123456789, 0, 6);

// ---- to_char ------------------------------------------------------------------

TEST_F(DateFormatModels, ToCharElementsOfOneInstant)
{
    // Day and month names are unpadded, while FX pads the day to 9 characters. X prints the
    // decimal character, and SYYYY shows no sign for a positive year. DDD is 334 + 13 = 347, and
    // WW is (347 − 1)/7 + 1 = 50. A quoted literal is copied with \" as a quote. Lower-case "a.m."
    // or "a.d." lowers only the first character of the name, as copy_lit mode 0 does below, giving
    // "p.M.".
    struct Case {
        const char *model;
        const char *want;
    } cases[] = {
        {"YYYY-MM-DD HH24:MI:SS.FF3", "2026-12-13 15:04:05.123"},
        {"Day, DD Month YYYY", "Sunday, 13 December 2026"},
        {"DY MON", "SUN DEC"},
        {"dy mon", "sun dec"},
        {"Dy dY", "Sun Sun"},
        {"HH12 AM", "03 PM"},
        {"hh12 a.m.", "03 p.M."},
        {"FF", "123456"},  // the value's own precision
        {"FF9", "123456789"},
        {"FXDay.", "Sunday   ."},
        {"Q W WW DDD D", "4 2 50 347 1"},
        {"J", "2461388"},
        {"SSSSS", "54245"},
        {"CC SCC", "21 21"},
        {"RM rm Rm", "XII xii Xii"},
        {"FMRM.", "XII ."},
        {"FMDD/FMMM", "13/12"},
        {"Y,YYY YYY YY Y", "2,026 026 26 6"},
        {"I IY IYY IYYY IW", "6 26 026 2026 50"},
        {"\"at\" HH24 \"o\\\"clock\"", "at 15 o\"clock"},
        {"AD a.d. BC", "AD a.D. AD"},
        {"Year", "Twenty Twenty-Six"},
        {"X", "."},
        {"SYYYY", "2026"},
        {"MON MO", "DEC "},
        {"FM", ""},
    };
    for (const Case &c : cases) {
        int32_t st;
        EXPECT_EQ(to_char(kStamp, c.model, &st), c.want) << c.model << " err " << std::hex << err();
    }
}

// FMMonth pads "May" on the left to 9 characters. 2021-01-01 and 2020-12-31 both fall in ISO week
// 53, and 2024-12-30 in week 1. Spelled years whose last two digits are 00 to 09 use thousands and
// hundreds; others are spoken as two pairs.
TEST_F(DateFormatModels, ToCharDatesNamesAndWeeks)
{
    struct Case {
        int y, m, d;
        const char *model;
        const char *want;
    } cases[] = {
        {2026, 5, 1, "FMMonth", "      May"},
        {2026, 5, 1, "Month", "May"},
        {2026, 12, 14, "FXDay", "Monday   "},
        {2026, 12, 14, "Day", "Monday"},
        {2026, 12, 14, "HH24:MI", "00:00"},
        {2021, 1, 1, "IW", "53"},
        {2020, 12, 31, "IW", "53"},
        {2024, 12, 30, "FMIW", "1"},
        {2000, 1, 1, "J", "2451545"},
        {1752, 9, 2, "J", "2361221"},
        {1999, 1, 1, "YEAR", "NINETEEN NINETY-NINE"},
        {2005, 1, 1, "Year", "Two Thousand Five"},
        {2010, 1, 1, "year", "twenty ten"},
        {1900, 1, 1, "Year", "One Thousand Nine Hundred"},
        {45, 1, 1, "Year", "Forty-Five"},
    };
    for (const Case &c : cases) {
        int32_t st;
        EXPECT_EQ(to_char(ansidate(c.y, c.m, c.d), c.model, &st), c.want)
            << c.y << "-" << c.m << "-" << c.d << " " << c.model << " err " << std::hex << err();
    }
}

TEST_F(DateFormatModels, ToCharPrecisionPastNineDigitsIsReadAsNine)
{
    Value v = timestamp(ADF_TIMESTAMP_WO_TZ, 2026, 12, 13, 0, 123456789, 0, 6);
    // A precision above 9 digits is read as 9.
    v.dv.db_prec = 12;
    EXPECT_EQ(to_char(v, "FF"), "123456789");
}

TEST_F(DateFormatModels, ToCharZoneOfATimestampWithZone)
{
    // Stored as 01:00 GMT with zone −330: 3600 − 19800 = −16200 s, which wraps to 19:30 on the
    // previous day.
    Value v = timestamp(ADF_TIMESTAMP_W_TZ, 2026, 12, 13, 3600, 0, -330);
    EXPECT_EQ(to_char(v, "HH24:MI TZH:TZM"), "19:30 -05:30");
}

TEST_F(DateFormatModels, ToCharRefusals)
{
    // Intervals give 0x25095. Date elements on a time give 0x21036, even when mixed with time
    // elements. "E" and "TZR" give 0x21033; mixed-case "Hh" and "ZZ" give 0x21034.
    struct Case {
        Value v;
        const char *model;
        int32_t code;
    } cases[] = {
        {dtos(1, 0, 0), "DD", 0x25095},
        {ytom(1, 2), "YYYY", 0x25095},
        {time_value(ADF_TIME_WO_TZ, 3600, 0), "YYYY", 0x21036},
        {time_value(ADF_TIME_WO_TZ, 3600, 0), "HH24 DD", 0x21036},
        {kStamp, "E", 0x21033},
        {kStamp, "YYYY TZR", 0x21033},
        {kStamp, "Hh", 0x21034},
        {kStamp, "ZZ", 0x21034},
    };
    for (Case &c : cases) {
        int32_t st;
        EXPECT_EQ(to_char(c.v, c.model, &st), "<error>") << c.model;
        EXPECT_NE(st, STATUS_OK);
        EXPECT_EQ(err(), c.code) << c.model;
    }
    // A time's time elements work.
    EXPECT_EQ(to_char(time_value(ADF_TIME_WO_TZ, 3600 + 120, 0), "HH24:MI"), "01:02");
}

TEST_F(DateFormatModels, ToCharEmptyValueAndShortResult)
{
    // An empty value gives empty text, not an error.
    EXPECT_EQ(to_char(empty_of(ADF_ORVANEDATE), "YYYY"), "");
    // The result holds what fits; a literal is cut by whole characters.
    EXPECT_EQ(to_char(kStamp, "YYYY-MM-DD", nullptr, 5), "2026-");
    // "aé" is 3 bytes. With room 2 the 2-byte é does not fit and is dropped whole.
    EXPECT_EQ(to_char(kStamp, "\"a\xC3\xA9\"", nullptr, 2), "a");
}

TEST_F(DateFormatModels, ToCharResultLengths)
{
    // calclen returns the room a model can need: 9 for each day or month name ("Day Month" = 9 + 1
    // + 9), 9 for a plain FF, 34 for a spelled year. Models that to_char refuses ("E", "ZZ") still
    // get 64.
    struct Case {
        const char *model;
        int32_t want;
    } cases[] = {
        {"YYYY-MM-DD HH24:MI:SS.FF3", 23},
        {"yyyy-mm-dd", 10},  // letters after the first in either case
        {"Day Month", 19},
        {"\"a\\\"b\"", 3},
        {"FF", 9},
        {"FF3 FF", 7},
        {"A.M. TZH", 8},
        {"YEAR", 34},
        {"FM", 1},
        {"E", 64},
        {"YYYY ZZ", 64},
    };
    for (const Case &c : cases) {
        Vc f(c.model);
        int32_t len = -1;
        ASSERT_EQ(adu_tocharfmt_calclen(&cb_, f.get(), &len), STATUS_OK) << c.model;
        EXPECT_EQ(len, c.want) << c.model;
    }
    // A timestamp passed as the model is refused with 0x29999.
    Value not_varchar = kStamp;
    int32_t len;
    EXPECT_NE(adu_tocharfmt_calclen(&cb_, not_varchar.get(), &len), STATUS_OK);
    EXPECT_EQ(err(), 0x29999);
}

TEST_F(DateFormatModels, CopyLitCaseModesInEachCharacterSet)
{
    // Mode 0 lowers only the first character, mode 1 copies as is, and mode 2 raises every
    // character after the first. A null end copies the whole name. The return points one past the
    // last byte written. A first character of two bytes is handled whole.
    struct Case {
        const char *charset;
        int32_t mode;
        const char *name;
        int32_t take;  // bytes of the name to copy; -1 the whole name
        const char *want;
    } cases[] = {
        {"UTF8", 0, "January", -1, "january"},
        {"UTF8", 1, "January", -1, "January"},
        {"UTF8", 2, "January", -1, "JANUARY"},
        {"UTF8", 0, "AM", -1, "aM"},
        {"UTF8", 2, "Sunday", 3, "SUN"},
        {"UTF8", 0, "\xC3\x89t\xC3\xA9", -1, "\xC3\xA9t\xC3\xA9"},
        {"UTF8", 2, "\xC3\xA9t\xC3\xA9", -1, "\xC3\xA9T\xC3\x89"},
        {"ISO88591", 0, "\xC9t\xE9", -1, "\xE9t\xE9"},
        {"ISO88591", 2, "\xE9t\xE9", -1, "\xE9T\xC9"},
        // A double-byte first character is copied whole.
        {"GBK", 0,
         "\xB0\xA1"
         "Ab",
         -1,
         "\xB0\xA1"
         "Ab"},
        {"GBK", 2,
         "\xB0\xA1"
         "Ab",
         -1,
         "\xB0\xA1"
         "AB"},
    };
    for (const Case &c : cases) {
        ASSERT_EQ(CMset_charset(c.charset), OK);
        char out[32] = {};
        const char *end = c.take < 0 ? nullptr : c.name + c.take;
        const char *stop = copy_lit(c.mode, out, c.name, end);
        EXPECT_EQ(std::string(out, static_cast<size_t>(stop - out)), c.want)
            << c.charset << " mode " << c.mode;
    }
    // Restores UTF8 so later tests do not inherit the last case's character set.
    ASSERT_EQ(CMset_charset("UTF8"), OK);

    // have matches only at the cursor. 'M' against "YM" returns 0 and leaves p alone; 'Y' returns
    // 1 and moves p past it.
    const char *model = "YM";
    const char *p = model;
    EXPECT_EQ(have('M', &p), 0);
    EXPECT_EQ(p, model);
    EXPECT_EQ(have('Y', &p), 1);
    EXPECT_EQ(p, model + 1);
}

// ---- to_date --------------------------------------------------------------------

struct Parsed {
    int16_t type;
    DateWorkRecord r;
};

class ToDate : public DateFormatModels {
protected:
    // to_date: the model chooses the result type, then the text is read.
    int32_t to_date(const std::string &text, const std::string &model, Parsed *out)
    {
        Vc t(text), f(model);
        cb_.err_block.err_code = 0;
        DataValue kind{};
        kind.db_datatype = 39;
        int32_t st = adu_todatefmt_calclen(&cb_, f.get(), &kind);
        if (st != STATUS_OK) return st;
        Value r(kind.db_datatype, kind.db_length, 9);
        st = adu_todatefmt(&cb_, t.get(), f.get(), r.get());
        if (st != STATUS_OK) return st;
        out->type = kind.db_datatype;
        out->r = read(r);
        return STATUS_OK;
    }
};

TEST_F(ToDate, TextsReadByTheirModel)
{
    // Separators in the text need not match the model's ("/" for "-"), and trailing blanks pass. A
    // missing month or day becomes 1; a missing year is 2026 under the pinned times, so "  13"
    // gives 2026-01-13. "Y" 7 becomes 2027, and RR maps 99 to 1999 and 05 to 2005. "12:04 A.M." is
    // hour 0, which is 240 s. When y is 0, only seconds are checked.
    struct Case {
        const char *text, *model;
        int16_t type;
        int y, m, d;
        int32_t secs;
    } cases[] = {
        {"2026-12-13", "YYYY-MM-DD", ADF_ANSIDATE, 2026, 12, 13, 0},
        {"13.12.2026 15:04", "DD.MM.YYYY HH24:MI", ADF_TIMESTAMP_WO_TZ, 2026, 12, 13, 54240},
        {"15:04", "HH24:MI", ADF_TIME_WO_TZ, 0, 0, 0, 54240},
        {"2026/12/13", "YYYY-MM-DD", ADF_ANSIDATE, 2026, 12, 13, 0},
        {"2026-12-13   ", "YYYY-MM-DD", ADF_ANSIDATE, 2026, 12, 13, 0},
        {"2026", "YYYY-MM-DD", ADF_ANSIDATE, 2026, 1, 1, 0},
        {"2024 060", "YYYY DDD", ADF_ANSIDATE, 2024, 3, 1, 0},
        {"2025 060", "YYYY DDD", ADF_ANSIDATE, 2025, 3, 1, 0},
        {"december 2026", "MONTH YYYY", ADF_ANSIDATE, 2026, 12, 1, 0},
        {"DECEMBER 2026", "Month YYYY", ADF_ANSIDATE, 2026, 12, 1, 0},
        {"Dec 7 2026", "MON DD YYYY", ADF_ANSIDATE, 2026, 12, 7, 0},
        {"xii 2026", "RM YYYY", ADF_ANSIDATE, 2026, 12, 1, 0},
        {"iv 2026", "RM YYYY", ADF_ANSIDATE, 2026, 4, 1, 0},
        {"99", "RR", ADF_ANSIDATE, 1999, 1, 1, 0},
        {"05", "RR", ADF_ANSIDATE, 2005, 1, 1, 0},
        {"1987", "RRRR", ADF_ANSIDATE, 1987, 1, 1, 0},
        {"7", "Y", ADF_ANSIDATE, 2027, 1, 1, 0},
        {"2,026", "Y,YYY", ADF_ANSIDATE, 2026, 1, 1, 0},
        {"Sunday 13 12 2026", "Day DD MM YYYY", ADF_ANSIDATE, 2026, 12, 13, 0},
        // A meridian counts as a date part for the result type.
        {"03:04 PM", "HH12:MI AM", ADF_TIMESTAMP_WO_TZ, 0, 0, 0, 54240},
        {"12:04 A.M.", "HH:MI AM", ADF_TIMESTAMP_WO_TZ, 0, 0, 0, 240},
        {"54245", "SSSSS", ADF_TIME_WO_TZ, 0, 0, 0, 54245},
        {"2026-12-13 \"T\" 01", "YYYY-MM-DD \"\\\"T\\\"\" HH24", ADF_TIMESTAMP_WO_TZ, 2026, 12, 13,
         3600},
        {"  13", "FMDD", ADF_ANSIDATE, 2026, 1, 13, 0},
    };
    for (const Case &c : cases) {
        Parsed p{};
        ASSERT_EQ(to_date(c.text, c.model, &p), STATUS_OK)
            << c.text << " / " << c.model << " err " << std::hex << err();
        EXPECT_EQ(p.type, c.type) << c.text;
        if (c.y != 0) {
            EXPECT_EQ(p.r.year, c.y) << c.text;
            EXPECT_EQ(p.r.month, c.m) << c.text;
            EXPECT_EQ(p.r.day, c.d) << c.text;
        }
        EXPECT_EQ(p.r.seconds, c.secs) << c.text;
    }
}

TEST_F(ToDate, JulianDayAndFraction)
{
    // A bare Julian day number comes back at noon, 43200 s.
    DateWorkRecord r{};
    const std::string in = "2451545";
    ASSERT_EQ(adu_lltodatefmt(&cb_, "J", '.', &r, static_cast<int32_t>(in.size()), in.data()),
              STATUS_OK);
    EXPECT_EQ(r.year, 2000);
    EXPECT_EQ(r.month, 1);
    EXPECT_EQ(r.day, 1);
    EXPECT_EQ(r.seconds, 43200);
    EXPECT_EQ(r.kind_flags, 0x3D);
    EXPECT_EQ(r.state_flags, 0);

    // ',' is passed as the decimal character, so X matches the comma. FF2 "25" scales to 250000000
    // ns, and with no date element DATE_PENDING_DATE is set.
    const std::string t = "01:02:03,25";
    ASSERT_EQ(
        adu_lltodatefmt(&cb_, "HH24:MI:SSXFF2", ',', &r, static_cast<int32_t>(t.size()), t.data()),
        STATUS_OK);
    EXPECT_EQ(r.seconds, 3723);
    EXPECT_EQ(r.nanoseconds, 250000000);
    EXPECT_TRUE(r.state_flags & DATE_PENDING_DATE);
}

TEST_F(ToDate, MismatchesAndRefusedModels)
{
    // 0x21032 means the text contradicts the model or an element repeats. 0x21033 covers elements
    // to_date refuses (YEAR, WW); 0x21034 covers ZZ and DDD mixed with MM. 0x21031 means the text
    // does not fit: extra characters, month 13, 86400 seconds, day of year 0 or 367, over-long
    // numbers, out-of-range Julian days, blanks only, or an unknown day name.
    struct Case {
        const char *text, *model;
        int32_t code;
    } cases[] = {
        {"15:04", "HH12:MI", 0x21032},
        {"15:04 PM", "HH24:MI AM", 0x21032},
        {"12-12", "MM-MM", 0x21032},
        {"2026", "YEAR", 0x21033},
        {"01", "WW", 0x21033},
        {"x", "ZZ", 0x21034},
        {"12 060", "MM DDD", 0x21034},
        {"2026-12-13x", "YYYY-MM-DD", 0x21031},
        {"03 am", "HH12 AM", 0x21031},
        {"13", "MM", 0x21031},
        {"86400", "SSSSS", 0x21031},
        {"99999999999999999999", "SSSSS", 0x21031},
        {"1721425", "J", 0x21031},
        {"5373485", "J", 0x21031},
        {"99999999999999999999", "J", 0x21031},
        {"000", "DDD", 0x21031},
        {"367", "DDD", 0x21031},
        {"  ", "FMDD", 0x21031},
        {"Funday", "Day", 0x21031},
    };
    for (const Case &c : cases) {
        Parsed p{};
        EXPECT_NE(to_date(c.text, c.model, &p), STATUS_OK) << c.text << " / " << c.model;
        EXPECT_EQ(err(), c.code) << c.text << " / " << c.model;
    }
}

TEST_F(ToDate, MismatchNamesInputAndModelAroundTheCursor)
{
    // With a message buffer set, the error text is written there and msg_length gives its size.
    // The text must show the input read, the character at the cursor, and the model.
    char message[256];
    cb_.err_block.msg_buffer = message;
    cb_.err_block.msg_buffer_length = sizeof message;
    Parsed p{};
    ASSERT_NE(to_date("2026-12-13x", "YYYY-MM-DD", &p), STATUS_OK);
    ASSERT_EQ(err(), 0x21031);
    const std::string m(message, static_cast<size_t>(cb_.err_block.msg_length));
    EXPECT_NE(m.find("2026-12-13"), std::string::npos) << m;
    EXPECT_NE(m.find("x"), std::string::npos) << m;
    EXPECT_NE(m.find("YYYY-MM-DD"), std::string::npos) << m;
}

TEST_F(ToDate, ResultTypeOfAModel)
{
    struct Case {
        const char *model;
        int16_t type;
        int32_t length;
    } cases[] = {
        {"YYYY-MM-DD", ADF_ANSIDATE, 4},        {"HH24:MI", ADF_TIME_WO_TZ, 10},
        {"HH24:MI TZH:TZM", ADF_TIME_W_TZ, 10}, {"DD.MM.YYYY HH24:MI", ADF_TIMESTAMP_WO_TZ, 14},
        {"J HH24 TZH", ADF_TIMESTAMP_W_TZ, 14}, {"yyyy-mm-dd", ADF_ANSIDATE, 4},
        {"YYYY WW", ADF_ORVANEDATE, 12},        {"YYYY ZZ", ADF_ORVANEDATE, 12},
    };
    for (const Case &c : cases) {
        Vc f(c.model);
        DataValue r{};
        // A negative type in gives the negated result type out, so the nullable sign carries
        // through.
        r.db_datatype = -39;
        ASSERT_EQ(adu_todatefmt_calclen(&cb_, f.get(), &r), STATUS_OK) << c.model;
        EXPECT_EQ(r.db_datatype, -c.type) << c.model;
        EXPECT_EQ(r.db_length, c.length) << c.model;
    }
}

TEST_F(ToDate, FixedResultTypes)
{
    // to_time keeps the time of a timestamp model; to_timestamp gets a date
    // for a time model.
    Vc t("2026-12-13 15:04"), f("YYYY-MM-DD HH24:MI");
    // The result types are set directly, skipping calclen. A time keeps only 15:04, and a
    // timestamp keeps the date as well.
    Value time(ADF_TIME_WO_TZ, ADF_TIME_LEN);
    ASSERT_EQ(adu_todatefmt(&cb_, t.get(), f.get(), time.get()), STATUS_OK);
    EXPECT_EQ(read(time).seconds, 54240);
    Value ts(ADF_TIMESTAMP_WO_TZ, ADF_TIMESTAMP_LEN, 6);
    ASSERT_EQ(adu_todatefmt(&cb_, t.get(), f.get(), ts.get()), STATUS_OK);
    const DateWorkRecord r = read(ts);
    EXPECT_EQ(r.year, 2026);
    EXPECT_EQ(r.day, 13);
}

// ---- date_format ------------------------------------------------------------------

TEST_F(DateFormatModels, DateFormatDirectives)
{
    const Value t0030 = timestamp(ADF_TIMESTAMP_WO_TZ, 2026, 12, 13, 1800, 0);
    const Value jan1 = ansidate(2021, 1, 1);
    // %W and %M are names, %D is the day with a suffix, %f is 6 digits of microseconds, %c, %e, %k
    // and %l are unpadded, %j is the day of year, and %w is 0 for Sunday. An unknown directive
    // such as %q writes its letter, %% writes a percent, and a trailing % stays. 2021-01-01 is
    // week 53 of 2020 under %v/%x, week 52 under %V/%X, and 00 under %U/%u.
    struct Case {
        Value v;
        const char *fmt;
        const char *want;
    } cases[] = {
        {kStamp, "%Y-%m-%d %H:%i:%s", "2026-12-13 15:04:05"},
        {kStamp, "%W %D %M %Y", "Sunday 13th December 2026"},
        {kStamp, "%r", "03:04:05 PM"},
        {kStamp, "%l %p", "3 PM"},
        {kStamp, "%T.%f", "15:04:05.123456"},
        {kStamp, "%a %b %c %e %j %k %w %y %I %h %S", "Sun Dec 12 13 347 15 0 26 03 03 05"},
        {kStamp, "%q %% 100%", "q % 100%"},
        {t0030, "%r", "00:30:00 AM"},
        {t0030, "%I", "12"},
        {jan1, "%v %x %u %U %V %X", "53 2020 00 00 52 2020"},
        {ansidate(2024, 12, 30), "%v %x", "01 2025"},
        {ansidate(2026, 12, 13), "%U %u %V", "50 50 50"},
        {time_value(ADF_TIME_WO_TZ, 15 * 3600 + 4 * 60, 0), "%H:%i", "15:04"},
    };
    for (Case &c : cases)
        EXPECT_EQ(date_format(c.v, c.fmt), c.want) << c.fmt << " err " << std::hex << err();
}

TEST_F(DateFormatModels, DateFormatDaySuffixes)
{
    // 11, 12 and 13 take "th" even though they end in 1, 2 and 3.
    const std::pair<int, const char *> days[] = {
        {1, "1st"},   {2, "2nd"},   {3, "3rd"},   {4, "4th"},   {11, "11th"}, {12, "12th"},
        {13, "13th"}, {21, "21st"}, {22, "22nd"}, {23, "23rd"}, {31, "31st"},
    };
    for (const auto &[d, want] : days) EXPECT_EQ(date_format(ansidate(2026, 1, d), "%D"), want);
}

TEST_F(DateFormatModels, DateFormatDateDirectiveOnATime)
{
    // %Y on a time gives NULL into a nullable result and 0x21012 otherwise.
    Value t = time_value(ADF_TIME_WO_TZ, 3600, 0);
    Vc f("%Y"), nullable = Vc::out(10, true), plain = Vc::out(10);
    ASSERT_EQ(adu_datefmt(&cb_, t.get(), f.get(), nullable.get()), STATUS_OK);
    EXPECT_TRUE(adf_is_null(nullable.get()));
    EXPECT_NE(adu_datefmt(&cb_, t.get(), f.get(), plain.get()), STATUS_OK);
    EXPECT_EQ(err(), 0x21012);
}

TEST_F(DateFormatModels, DateFormatShortResult)
{
    // Each string_truncation setting is tried in turn. Ignore cuts silently. Warn cuts and adds
    // one to both warning_count and char_trunc_count. Error fails with 0x21082. The counters are
    // reset per case, and an exact fit such as %Y in 4 bytes is not a truncation.
    struct Case {
        uint16_t setting;
        const char *fmt;
        int32_t room;
        bool ok;
        const char *want;
        int32_t warnings;
    } cases[] = {
        {ADF_TRUNC_IGNORE, "%Y-%m", 5, true, "2026-", 0},
        {ADF_TRUNC_WARN, "%Y-%m", 5, true, "2026-", 1},
        {ADF_TRUNC_ERROR, "%Y-%m", 5, false, "", 0},
        // Plain characters are checked for room too, a multi-byte one whole.
        {ADF_TRUNC_IGNORE, "abcdef", 3, true, "abc", 0},
        {ADF_TRUNC_IGNORE, "a\xC3\xA9", 2, true, "a", 0},
        {ADF_TRUNC_WARN, "%Y", 4, true, "2026", 0},
    };
    for (const Case &c : cases) {
        cb_.string_truncation = c.setting;
        cb_.warning_count = 0;
        cb_.char_trunc_count = 0;
        Vc f(c.fmt), r = Vc::out(c.room);
        Value v = kStamp;
        const int32_t st = adu_datefmt(&cb_, v.get(), f.get(), r.get());
        if (!c.ok) {
            EXPECT_NE(st, STATUS_OK) << c.fmt;
            EXPECT_EQ(err(), 0x21082);
            continue;
        }
        ASSERT_EQ(st, STATUS_OK) << c.fmt;
        EXPECT_EQ(r.text(), c.want) << c.fmt;
        EXPECT_EQ(cb_.warning_count, c.warnings) << c.fmt;
        EXPECT_EQ(cb_.char_trunc_count, static_cast<uint64_t>(c.warnings)) << c.fmt;
    }
}

TEST_F(DateFormatModels, DateFormatResultLengths)
{
    // The length is the widest output of each part: %r is 11 and a trailing % adds 1, giving 12.
    // %q%% counts q and % for 2, and é counts its 2 bytes.
    struct Case {
        const char *fmt;
        int32_t want;
    } cases[] = {
        {"%Y-%m-%d %H:%i:%s", 19}, {"%W %D %M %Y", 31}, {"%r%", 12}, {"%q%%", 2},
        {"%T %f %w %a", 21},       {"\xC3\xA9", 2},
    };
    for (const Case &c : cases) {
        Vc f(c.fmt);
        int32_t len = -1;
        ASSERT_EQ(adu_datefmt_calclen(&cb_, f.get(), &len), STATUS_OK) << c.fmt;
        EXPECT_EQ(len, c.want) << c.fmt;
    }
}

TEST_F(DateFormatModels, FromUnixtimeWithAFormat)
{
    // Berlin is at +60 minutes in winter, so epoch 0 prints 01:00:00. The range bounds give
    // 0x2505B, and a 3-byte seconds argument gives 0x29998.
    use_zone("Europe/Berlin");
    Vc f("%Y-%m-%d %H:%i:%s");
    struct Case {
        Value secs;
        int32_t code;
        const char *want;
    } cases[] = {
        {integer(8, 0), 0, "1970-01-01 01:00:00"},
        {integer(4, 86400), 0, "1970-01-02 01:00:00"},
        {integer(8, 253402300800), 0x2505B, ""},
        {integer(8, -62135596801), 0x2505B, ""},
        {integer(3, 0), 0x29998, ""},
    };
    for (Case &c : cases) {
        Vc r = Vc::out(40);
        // Cleared so each case's code is its own.
        cb_.err_block.err_code = 0;
        const int32_t st = adu_fromunxtm2(&cb_, c.secs.get(), f.get(), r.get());
        if (c.code == 0) {
            ASSERT_EQ(st, STATUS_OK) << std::hex << err();
            EXPECT_EQ(r.text(), c.want);
        } else {
            EXPECT_NE(st, STATUS_OK);
            EXPECT_EQ(err(), c.code);
        }
    }
}

}  // namespace
