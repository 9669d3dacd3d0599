// Conversions between the date types, the current time, the GMT texts,
// seconds to a legacy date, ANSI dates from legacy dates and strings,
// isdst, the per-query constants and the histogram values.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <utility>

#include "adf.h"
#include "adudate.h"
#include "date_fixture.h"
#include "tm.h"

namespace {

using namespace date_test;

// Fixture for the conversion, GMT text, ANSI, isdst, clock and histogram tests; DateTest supplies
// cb_, the pinned clock and the value builders used below.
class DateConvTest : public DateTest {
protected:
    // Hands both values' descriptors to adu_2datetodate with the fixture's control block, so each
    // case only names a source and a target; any error code lands in cb_.err_block.
    int32_t convert(Value from, Value &to) { return adu_2datetodate(&cb_, from.get(), to.get()); }
};

TEST_F(DateConvTest, RulesBetweenTheDateKinds)
{
    // One row per pair of kinds; a nonzero code means the row expects STATUS_ERROR and exactly
    // that code, while 0 expects STATUS_OK with the code left at 0.
    struct Case {
        const char *what;
        Value from;
        int16_t to;
        int32_t code;  // 0 = converts
    } cases[] = {
        {"empty to orvanedate", orvanedate(0, 0, 0, 0, 0), ADF_ORVANEDATE, 0},
        {"empty to ansidate", orvanedate(0, 0, 0, 0, 0), ADF_ANSIDATE, 0x25070},
        {"empty to time", orvanedate(0, 0, 0, 0, 0), ADF_TIME_WO_TZ, 0x25071},
        {"empty to time local", orvanedate(0, 0, 0, 0, 0), ADF_TIME_LOCAL_TZ, 0x25072},
        {"empty to timestamp", orvanedate(0, 0, 0, 0, 0), ADF_TIMESTAMP_WO_TZ, 0x25073},
        {"empty to timestamp tz", orvanedate(0, 0, 0, 0, 0), ADF_TIMESTAMP_W_TZ, 0x25074},
        {"empty to ytom", orvanedate(0, 0, 0, 0, 0), ADF_INTERVAL_YTOM, 0x25075},
        {"empty to dtos", orvanedate(0, 0, 0, 0, 0), ADF_INTERVAL_DTOS, 0x25076},
        {"orvanedate interval to dtos", orvanedate(0x12, 0, 0, 3, 0), ADF_INTERVAL_DTOS, 0},
        {"orvanedate interval to ansidate", orvanedate(0x12, 0, 0, 3, 0), ADF_ANSIDATE, 0x25066},
        {"absolute orvanedate to dtos", orvanedate(0x1D, 2001, 1, 1, 0), ADF_INTERVAL_DTOS,
         0x25066},
        {"absolute orvanedate to time", orvanedate(0x3D, 2001, 1, 1, 1000), ADF_TIME_WO_TZ, 0},
        {"ansidate to timestamp tz", ansidate(2001, 1, 1), ADF_TIMESTAMP_W_TZ, 0},
        {"ansidate to time", ansidate(2001, 1, 1), ADF_TIME_WO_TZ, 0x25066},
        {"time to ansidate", time_value(ADF_TIME_WO_TZ, 1, 0), ADF_ANSIDATE, 0x25066},
        {"time to timestamp", time_value(ADF_TIME_WO_TZ, 1, 0), ADF_TIMESTAMP_WO_TZ, 0},
        {"ytom to dtos", ytom(1, 0), ADF_INTERVAL_DTOS, 0x25066},
        {"ytom to orvanedate", ytom(1, 0), ADF_ORVANEDATE, 0},
        {"dtos to dtos", dtos(1, 0, 0), ADF_INTERVAL_DTOS, 0},
        {"timestamp to ansidate", timestamp(ADF_TIMESTAMP_WO_TZ, 2001, 1, 1, 5), ADF_ANSIDATE, 0},
    };
    for (Case &c : cases) {
        // Cleared before every row, so a success row proves the call left the code at 0 rather
        // than inheriting the previous row's refusal.
        cb_.err_block.err_code = 0;
        // The target starts as a zeroed value of the length empty_of picks for its type; timestamp
        // kinds get precision 9.
        Value to = empty_of(c.to);
        const int32_t status = convert(c.from, to);
        EXPECT_EQ(status, c.code ? STATUS_ERROR : STATUS_OK) << c.what;
        EXPECT_EQ(cb_.err_block.err_code, c.code) << c.what;
    }
}

TEST_F(DateConvTest, RefusalsNameBothKinds)
{
    // A message buffer is attached so a refusal writes its text; every row shares code 0x25066 and
    // differs only in the two kind names the text must contain.
    char text[256] = {};
    cb_.err_block.msg_buffer = text;
    cb_.err_block.msg_buffer_length = sizeof text;
    struct Case {
        Value from;
        int16_t to;
        const char *a, *b;
    } cases[] = {
        {time_value(ADF_TIME_W_TZ, 1, 0), ADF_ANSIDATE, "time", "ansidate"},
        {ytom(0, 1), ADF_INTERVAL_DTOS, "interval", "any other"},
        {orvanedate(0x1D, 2001, 1, 1, 0), ADF_INTERVAL_YTOM, "absolute, date", "interval"},
        {ansidate(2001, 1, 1), ADF_INTERVAL_YTOM, "ansidate", "target"},
    };
    for (Case &c : cases) {
        Value to = empty_of(c.to);
        // Cleared per row, so a word found in the text can only come from this refusal.
        std::memset(text, 0, sizeof text);
        EXPECT_EQ(convert(c.from, to), STATUS_ERROR);
        EXPECT_EQ(cb_.err_block.err_code, 0x25066);
        const std::string msg(text);
        EXPECT_NE(msg.find(c.a), std::string::npos) << msg;
        EXPECT_NE(msg.find(c.b), std::string::npos) << msg;
    }
}

TEST_F(DateConvTest, ValuesSurviveTheConversion)
{
    // An interval of 1 year 2 months as orvanedate and back.
    Value y = ytom(1, 2);
    Value o = empty_of(ADF_ORVANEDATE);
    // The interval goes out to orvanedate and comes back, so the year and month must survive both
    // directions.
    ASSERT_EQ(convert(y, o), STATUS_OK);
    Value back = empty_of(ADF_INTERVAL_YTOM);
    ASSERT_EQ(convert(o, back), STATUS_OK);
    // Years sit in the first two bytes and months in byte 2, as ytom builds them.
    EXPECT_EQ(back.at<int16_t>(0), 1);
    EXPECT_EQ(back.bytes[2], 2);
    // A Berlin wall-clock timestamp becomes a GMT one and keeps 3 digits.
    use_zone("Europe/Berlin");
    // 43200 seconds is 12:00 Berlin wall clock on 2026-07-01, when Berlin is GMT+2.
    Value ts = timestamp(ADF_TIMESTAMP_WO_TZ, 2026, 7, 1, 43200, 123456789);
    // The target has precision 3, so 123456789 nanoseconds must come out cut to 123000000.
    Value tz(ADF_TIMESTAMP_W_TZ, ADF_TIMESTAMP_LEN, 3);
    ASSERT_EQ(convert(ts, tz), STATUS_OK);
    // 12:00 in Berlin summer is 10:00 GMT: 43200 - 7200 = 36000 seconds.
    EXPECT_EQ(tz.at<int32_t>(4), 43200 - 7200);
    EXPECT_EQ(tz.at<int32_t>(8), 123000000);
    EXPECT_EQ(tz.bytes[12], 0x3C);  // +120 minutes
    // 120 + 15360 = 15480 = 0x3C78, the same high-byte-first form zone_bytes writes.
    EXPECT_EQ(tz.bytes[13], 0x78);
}

TEST_F(DateConvTest, DateGmt)
{
    // An empty orvanedate gives all blanks; the zoned timestamp holds 3723 s and prints 01:02:03,
    // so its zone of 60 is not applied; the local time takes 2026-03-29, the statement date shown
    // in the current-time test.
    struct Case {
        Value v;
        const char *text;
    } cases[] = {
        {orvanedate(0, 0, 0, 0, 0), "                         "},
        {orvanedate(0x1D, 2001, 12, 25, 0), "2001_12_25 00:00:00 GMT  "},
        {timestamp(ADF_TIMESTAMP_W_TZ, 2001, 12, 25, 3723, 0, 60), "2001_12_25 01:02:03 GMT  "},
        {time_value(ADF_TIME_LOCAL_TZ, 59, 0), "2026_03_29 00:00:59 GMT  "},
    };
    for (Case &c : cases) {
        // Type 20 with exactly ADU_DGMT_LEN bytes, so the compare covers the whole result,
        // trailing blanks included.
        Value out(20, ADU_DGMT_LEN);
        ASSERT_EQ(adu_dgmt(&cb_, c.v.get(), out.get()), STATUS_OK);
        EXPECT_EQ(std::string(reinterpret_cast<char *>(out.bytes.data()), ADU_DGMT_LEN), c.text);
    }
    // Into a varchar: the text and its count.
    Value date = orvanedate(0x1D, 2001, 12, 25, 0);
    // A 30-byte type 21 result: its first two bytes must hold the count ADU_DGMT_LEN, with the
    // text after them.
    Value vch(21, 30);
    ASSERT_EQ(adu_dgmt(&cb_, date.get(), vch.get()), STATUS_OK);
    EXPECT_EQ(vch.at<uint16_t>(0), ADU_DGMT_LEN);
    Value out(20, ADU_DGMT_LEN);
    Value i = dtos(1, 0, 0);
    // An interval has no calendar date, so adu_dgmt refuses it with STATUS_ERROR rather than
    // STATUS_SEVERE.
    EXPECT_EQ(adu_dgmt(&cb_, i.get(), out.get()), STATUS_ERROR);
    EXPECT_EQ(cb_.err_block.err_code, 0x25061);
    // A year of five digits does not fit, nor does a short result: refused,
    // nothing written.
    Value big = orvanedate(0x1D, 12345, 1, 1, 0);
    Value small(20, ADU_DGMT_LEN - 1);
    for (auto [v, r] : {std::pair{&big, &out}, std::pair{&date, &small}}) {
        // Filling with 'x' makes any write visible; both the first byte and the byte at
        // ADU_DGMT_LEN must still be 'x' after the refusal.
        std::memset(r->bytes.data(), 'x', r->bytes.size());
        EXPECT_EQ(adu_dgmt(&cb_, v->get(), r->get()), STATUS_SEVERE);
        EXPECT_EQ(r->bytes[0], 'x');
        EXPECT_EQ(r->bytes[ADU_DGMT_LEN], 'x');
    }
}

TEST_F(DateConvTest, GmtTimestampPrec)
{
    // Rows feed seconds since 1970, nanoseconds and a precision; the fraction gets as many digits
    // as the precision, none at 0, cut rather than rounded: 123456789 at 3 gives .123.
    struct Case {
        int64_t secs, ns, prec;
        const char *text;
    } cases[] = {
        {0, 123456789, 3, "1970_01_01 00:00:00.123 GMT  "},
        {0, 123456789, 0, "1970_01_01 00:00:00 GMT  "},
        {951782400, 5, 9, "2000_02_29 00:00:00.000000005 GMT  "},
        {253402300799, 0, 1, "9999_12_31 23:59:59.0 GMT  "},
    };
    // 951782400 is 2000-02-29 00:00:00 GMT, checking a leap day, and 253402300799 is 9999-12-31
    // 23:59:59, the last second accepted; the wanted text is blank-padded to ADU_DGMT_PREC_LEN
    // like the result.
    for (const Case &c : cases) {
        Value out(20, ADU_DGMT_PREC_LEN);
        Value s = integer(8, c.secs), n = integer(4, c.ns), p = integer(2, c.prec);
        ASSERT_EQ(adu_dgmt_prec(&cb_, s.get(), n.get(), p.get(), out.get()), STATUS_OK) << c.text;
        std::string want(c.text);
        want.resize(ADU_DGMT_PREC_LEN, ' ');
        EXPECT_EQ(std::string(reinterpret_cast<char *>(out.bytes.data()), ADU_DGMT_PREC_LEN), want);
    }
    // Seconds one past 9999-12-31 23:59:59 or below 0, nanoseconds outside 0..999999999, and
    // integers of length 3 or 5 are each refused with STATUS_SEVERE, 0x29998 and the named message
    // text.
    struct Bad {
        Value s, n, p;
        const char *text;
    } bad[] = {
        {integer(8, 253402300800), integer(4, 0), integer(4, 0), "dgmt secs overflow"},
        {integer(8, -1), integer(4, 0), integer(4, 0), "dgmt secs overflow"},
        {integer(4, 0), integer(4, 1000000000), integer(4, 0), "dgmt nsecs overflow"},
        {integer(4, 0), integer(4, -1), integer(4, 0), "dgmt nsecs overflow"},
        {integer(3, 0), integer(4, 0), integer(4, 0), "dgmt secs length"},
        {integer(4, 0), integer(3, 0), integer(4, 0), "dgmt nsecs length"},
        {integer(4, 0), integer(4, 0), integer(5, 0), "dgmt prec length"},
    };
    char text[256];
    cb_.err_block.msg_buffer = text;
    cb_.err_block.msg_buffer_length = sizeof text;
    for (Bad &b : bad) {
        Value out(20, ADU_DGMT_PREC_LEN);
        std::memset(text, 0, sizeof text);
        EXPECT_EQ(adu_dgmt_prec(&cb_, b.s.get(), b.n.get(), b.p.get(), out.get()), STATUS_SEVERE);
        EXPECT_EQ(cb_.err_block.err_code, 0x29998);
        EXPECT_NE(std::string(text).find(b.text), std::string::npos) << text;
    }
}

// adu_hrtimetodate fills a 12-byte legacy date from seconds and nanoseconds; the reads below take
// the year at 2, month at 4, low day bits at 6 and milliseconds of the day at 8.
TEST(DateHrtime, SecondsToLegacyDate)
{
    unsigned char date[12];
    int32_t error = 0;
    AduHrTime t = {0, 0};
    ASSERT_EQ(adu_hrtimetodate(&t, date, &error), STATUS_OK);
    EXPECT_EQ(date[0], 0x3D);
    int16_t y, m;
    uint16_t d;
    int32_t ms;
    std::memcpy(&y, date + 2, 2);
    std::memcpy(&m, date + 4, 2);
    std::memcpy(&d, date + 6, 2);
    std::memcpy(&ms, date + 8, 4);
    EXPECT_EQ(y, 1970);
    EXPECT_EQ(m, 1);
    EXPECT_EQ(d, 1);
    EXPECT_EQ(ms, 0);
    // 951782400 is 2000-02-29 00:00 GMT; adding 3723 s and 0.456 s gives 3723 * 1000 + 456 =
    // 3723456 milliseconds into the day.
    t = {951782400 + 3723, 456000000};
    ASSERT_EQ(adu_hrtimetodate(&t, date, &error), STATUS_OK);
    std::memcpy(&ms, date + 8, 4);
    EXPECT_EQ(ms, 3723456);
    // Outside years 1..9999, or nanoseconds out of range: 0x25063, partial value.
    struct Bad {
        int64_t s, ns;
        uint8_t status;
    } bad[] = {
        {253402300800, 0, 0x01}, {-62135596801, 0, 0x01}, {0, 1000000000, 0x1D}, {0, -1, 0x1D}};
    for (const Bad &b : bad) {
        // Reset so each row shows its own error code.
        error = 0;
        t = {b.s, b.ns};
        EXPECT_EQ(adu_hrtimetodate(&t, date, &error), STATUS_ERROR) << b.s;
        EXPECT_EQ(error, 0x25063) << b.s;
        EXPECT_EQ(date[0], b.status) << b.s;
    }
}

TEST_F(DateConvTest, AnsiFromOrvanedateOrString)
{
    // Blank or empty sources give NULL, or 0x21012 for a non-nullable target.
    Value blank_char(20, 4);
    std::memcpy(blank_char.bytes.data(), "    ", 4);
    // Zeroed bytes give a count of 0.
    Value empty_varchar(21, 6);  // count 0
    // A count of 2 followed by two 16-bit 0x20 characters.
    Value blank_nvarchar(27, 6);
    blank_nvarchar.put<uint16_t>(0, 2);
    blank_nvarchar.put<uint16_t>(2, 0x20);
    blank_nvarchar.put<uint16_t>(4, 0x20);
    Value empty_date = orvanedate(0, 0, 0, 0, 0);
    // A nullable ANSI date whose null byte, after the 4 data bytes, is set.
    Value null_source(-ADF_ANSIDATE, 5);
    null_source.bytes[4] = 1;
    for (Value *src : {&blank_char, &empty_varchar, &blank_nvarchar, &empty_date, &null_source}) {
        // One byte longer than the data, for the null byte that must end up set.
        Value nullable(-ADF_ANSIDATE, ADF_ANSIDATE_LEN + 1);
        ASSERT_EQ(adu_ansi_from_orvdate(&cb_, src->get(), nullable.get()), STATUS_OK);
        EXPECT_TRUE(adf_is_null(nullable.get()));
        Value plain = empty_of(ADF_ANSIDATE);
        // The same source into a non-nullable target has no way to hold NULL, so it is refused.
        EXPECT_EQ(adu_ansi_from_orvdate(&cb_, src->get(), plain.get()), STATUS_ERROR);
        EXPECT_EQ(cb_.err_block.err_code, 0x21012);
    }
    // A date source converts directly.
    Value stamp = orvanedate(0x1D, 2001, 12, 25, 0);
    // The null byte is preset to 1 so the test sees the conversion clear it.
    Value out(-ADF_ANSIDATE, ADF_ANSIDATE_LEN + 1);
    out.bytes[4] = 1;
    ASSERT_EQ(adu_ansi_from_orvdate(&cb_, stamp.get(), out.get()), STATUS_OK);
    EXPECT_EQ(out.at<uint16_t>(0), 2001);
    EXPECT_EQ(out.bytes[4], 0);
    // Text goes to the parser.
    Value text(20, 10);
    // Type 20 text that is not a date value goes through the parser.
    std::memcpy(text.bytes.data(), "2001-12-25", 10);
    Value target = empty_of(ADF_ANSIDATE);
    ASSERT_EQ(adu_ansi_from_orvdate(&cb_, text.get(), target.get()), STATUS_OK);
    EXPECT_EQ(target.at<uint16_t>(0), 2001);
    EXPECT_EQ(target.bytes[2], 12);
    EXPECT_EQ(target.bytes[3], 25);
}

TEST_F(DateConvTest, IsdstInTheSessionZone)
{
    use_zone("Europe/Berlin");
    // The two timestamps sit one second apart around 01:00 GMT on 2026-03-29, when Berlin starts
    // summer time; an interval and a date too early to check both give 0.
    struct Case {
        Value v;
        int32_t dst;
    } cases[] = {
        {ansidate(2026, 7, 1), 1},
        {ansidate(2026, 1, 1), 0},
        {timestamp(ADF_TIMESTAMP_LOCAL_TZ, 2026, 3, 29, 3600 - 1), 0},  // 00:59:59 GMT
        {timestamp(ADF_TIMESTAMP_LOCAL_TZ, 2026, 3, 29, 3600), 1},      // 01:00:00 GMT
        {dtos(1, 0, 0), 0},
        {ansidate(1, 1, 1), 0},  // before -2^31 seconds
    };
    for (Case &c : cases) {
        // Preset to 77, so a call that writes nothing fails the check.
        Value r = integer(4, 77);
        ASSERT_EQ(adu_date_isdst(&cb_, c.v.get(), r.get()), STATUS_OK);
        EXPECT_EQ(r.at<int32_t>(0), c.dst);
    }
    // An empty name leaves cb_.timezone null, and with no session zone even a July date reports 0.
    use_zone("");
    Value summer = ansidate(2026, 7, 1);
    Value r = integer(4, 77);
    ASSERT_EQ(adu_date_isdst(&cb_, summer.get(), r.get()), STATUS_OK);
    EXPECT_EQ(r.at<int32_t>(0), 0);
}

TEST_F(DateConvTest, LocalEpochUsesTheProcessZone)
{
    // The value is copied into a std::string because the pointer getenv returned need not survive
    // a later setenv; a null old records that TZ was unset.
    const char *old = std::getenv("TZ");
    const std::string saved = old ? old : "";
    // With TZ set and tzset called, the C library's local zone is UTC, so 1970-01-02 00:00 local
    // is 86400 seconds.
    setenv("TZ", "UTC", 1);
    tzset();
    Value v = timestamp(ADF_TIMESTAMP_LOCAL_TZ, 1970, 1, 2, 0);
    int64_t secs = 0;
    ASSERT_EQ(adu_6to_epoch(&cb_, v.get(), &secs), STATUS_OK);
    EXPECT_EQ(secs, 86400);
    // TZ is put back as found and tzset re-run, so later tests see the old process zone.
    if (old)
        setenv("TZ", saved.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
}

TEST_F(DateConvTest, CurrentTimeFromTheStatementOrTheClock)
{
    use_zone("Europe/Berlin");
    BrokenDownTime bt;
    int32_t offset = 0;
    // Cleared so the flag check shows this call set it.
    cb_.status_flags = 0;
    // Third argument 0 takes the statement time and sets ADF_STATUS_TIME_CONSTANT; offset receives
    // the session zone's offset from GMT in seconds, 7200 after Berlin's switch earlier that day.
    ASSERT_EQ(ad0_1cur_init(&cb_, &bt, 0, 1, &offset), STATUS_OK);
    EXPECT_TRUE(cb_.status_flags & ADF_STATUS_TIME_CONSTANT);
    // The statement time 2026-03-29 12:00 GMT is 14:00 in Berlin.
    EXPECT_EQ(offset, 7200);
    EXPECT_EQ(bt.bt_mday, 29);
    EXPECT_EQ(bt.bt_hour, 14);
    // The statement time carries no fraction.
    EXPECT_EQ(bt.bt_nanosecond, 0);
    // With the real clock: 2026-07-01 12:00:00.25 GMT.
    ASSERT_EQ(ad0_1cur_init(&cb_, &bt, 1, 1, nullptr), STATUS_OK);
    // With third argument 1 the pinned clock is read and the fields stay in GMT: hour 12, not
    // Berlin's 14.
    EXPECT_EQ(bt.bt_month, 7);
    EXPECT_EQ(bt.bt_hour, 12);
    EXPECT_EQ(bt.bt_nanosecond, kPinnedClockNanos);
    // A fourth argument of 0 drops the nanoseconds that 1 kept.
    ASSERT_EQ(ad0_1cur_init(&cb_, &bt, 1, 0, nullptr), STATUS_OK);
    EXPECT_EQ(bt.bt_nanosecond, 0);
}

// ---- Per-query constants ---------------------------------------------------

class DateConstTest : public DateTest {
protected:
    // Slots live in the shared server block, so a test that changes one must put it back, as
    // Restore does below.
    HostConstantSlot *slot(int k) { return &Adf_globs->host_constants[k]; }
    // Pins TMnow to secs with no fraction; the library's clock reads see this time until TearDown
    // unpins it.
    void move_clock(int64_t secs)
    {
        const TM_NOW at = {secs, 0};
        TMnow_pin(&at);
    }
};

TEST_F(DateConstTest, OneValuePerQueryWithAMap)
{
    // Zeroed, so the mask starts with nothing recorded for this query.
    QueryConstantMap map{};
    cb_.query_constants = &map;
    Value first(ADF_TIMESTAMP_W_TZ, ADF_TIMESTAMP_LEN, 6);
    ASSERT_EQ(adu_dbconst(&cb_, slot(8), first.get()), STATUS_OK);
    move_clock(kPinnedClock + 3600);
    Value second(ADF_TIMESTAMP_W_TZ, ADF_TIMESTAMP_LEN, 6);
    // The clock moved an hour, yet with the map the second use must return the first value's
    // bytes.
    ASSERT_EQ(adu_dbconst(&cb_, slot(8), second.get()), STATUS_OK);
    EXPECT_EQ(std::memcmp(first.bytes.data(), second.bytes.data(), ADF_TIMESTAMP_LEN), 0);
    EXPECT_EQ(map.mask, ADF_QC_CURRENT_TIMESTAMP);
    // The host clears the mask for the next query: the clock is read again.
    map.mask = 0;
    Value third(ADF_TIMESTAMP_W_TZ, ADF_TIMESTAMP_LEN, 6);
    ASSERT_EQ(adu_dbconst(&cb_, slot(8), third.get()), STATUS_OK);
    // kPinnedClock is 12:00 GMT, so one hour later the seconds field at offset 4 holds 13 * 3600 =
    // 46800.
    EXPECT_EQ(third.at<int32_t>(4), 13 * 3600);
    // Without a map every use reads the clock.
    cb_.query_constants = nullptr;
    // Two hours past the pin gives 14:00, read directly since no map caches it.
    move_clock(kPinnedClock + 7200);
    Value fourth(ADF_TIMESTAMP_W_TZ, ADF_TIMESTAMP_LEN, 6);
    ASSERT_EQ(adu_dbconst(&cb_, slot(8), fourth.get()), STATUS_OK);
    EXPECT_EQ(fourth.at<int32_t>(4), 14 * 3600);
}

TEST_F(DateConstTest, EveryEntryInItsStoredForm)
{
    use_zone("Europe/Berlin");
    // Each row names a slot, a result of its stored type, and an i32 offset and value to check.
    struct Case {
        int k;
        Value v;
        int at;          // offset of an i32 to check
        int32_t expect;  // its value
    } cases[] = {
        {6, Value(ADF_ANSIDATE, 4), 0, 2026 | (7 << 16) | (1 << 24)},
        {7, Value(ADF_TIME_W_TZ, 10, 9), 0, 43200},
        {9, Value(ADF_TIME_LOCAL_TZ, 10, 9), 4, kPinnedClockNanos},
        {10, Value(ADF_TIMESTAMP_LOCAL_TZ, 14, 0), 8, 0},
        {11, integer(8), 0, static_cast<int32_t>(kPinnedClock)},
        {0, integer(8), 0, static_cast<int32_t>(kPinnedBintim)},
        {1, integer(4, 55), 0, 0},  // no host request: the empty value 0
    };
    // The ANSI row reads u16 year then month and day bytes as one little-endian i32, 2026 | 7 <<
    // 16 | 1 << 24; the 8-byte slots are compared by their low 32 bits, and slot 1's preset 55
    // must become 0.
    for (Case &c : cases) {
        ASSERT_EQ(adu_dbconst(&cb_, slot(c.k), c.v.get()), STATUS_OK) << c.k;
        EXPECT_EQ(c.v.at<int32_t>(c.at), c.expect) << c.k;
    }
    // current_time carries the zone of Berlin in summer.
    Value t(ADF_TIME_W_TZ, 10, 0);
    // current_time in Berlin in July carries 0x3C78 = 15360 + 120, the +120 minute zone.
    ASSERT_EQ(adu_dbconst(&cb_, slot(7), t.get()), STATUS_OK);
    EXPECT_EQ(t.bytes[8], 0x3C);
    EXPECT_EQ(t.bytes[9], 0x78);
}

TEST_F(DateConstTest, NarrowingAndRefusals)
{
    char text[256] = {};
    cb_.err_block.msg_buffer = text;
    cb_.err_block.msg_buffer_length = sizeof text;
    // timestamp_unix and _bintim into 4-byte results, with and without a
    // map: narrowed from the 8-byte entry, nothing written past 4 bytes.
    QueryConstantMap map{};
    // Each check runs without and then with a map, so both the direct path and the cached path
    // must narrow the 8-byte entry.
    for (QueryConstantMap *m : {static_cast<QueryConstantMap *>(nullptr), &map}) {
        cb_.query_constants = m;
        for (int k : {0, 11}) {
            Value r = integer(4);
            // Bytes 4..7 are preset to 0xAA and must still hold it after a 4-byte result is
            // written.
            std::memset(r.bytes.data() + 4, 0xAA, 4);
            ASSERT_EQ(adu_dbconst(&cb_, slot(k), r.get()), STATUS_OK);
            EXPECT_EQ(r.at<int32_t>(0),
                      static_cast<int32_t>(k == 0 ? kPinnedBintim : kPinnedClock));
            EXPECT_EQ(r.bytes[4], 0xAA);
        }
    }
    // A slot with an unknown bit 0x1000 or the value 3, the current date into a 5-byte ANSI date,
    // and _bintim into a 3-byte integer are each refused with STATUS_SEVERE and named in the text.
    struct Bad {
        HostConstantSlot s;
        Value r;
        const char *text;
    } bad[] = {
        {{nullptr, 0x1000}, integer(4), "dbmsinfo kbit"},
        {{nullptr, 3}, integer(4), "dbmsinfo kbit"},
        {{nullptr, ADF_QC_CURRENT_DATE}, Value(ADF_ANSIDATE, 5), "dbmsinfo len"},
        {{nullptr, ADF_QC_BINTIM}, integer(3), "dbmsinfo isz"},
    };
    for (QueryConstantMap *m : {static_cast<QueryConstantMap *>(nullptr), &map}) {
        cb_.query_constants = m;
        for (Bad &b : bad) {
            std::memset(text, 0, sizeof text);
            EXPECT_EQ(adu_dbconst(&cb_, &b.s, b.r.get()), STATUS_SEVERE) << b.text;
            EXPECT_NE(std::string(text).find(b.text), std::string::npos) << text;
        }
    }
}

TEST_F(DateConstTest, EveryTodayOfAQueryIsTheStatementDate)
{
    // Without a host request for "_bintim" the clock is read once per query.
    struct Restore {
        // Restore puts slot 0 back on any exit from the test, a failed ASSERT included, since
        // later tests share the block.
        HostConstantSlot *s, saved;
        ~Restore() { *s = saved; }
    } restore{slot(0), *slot(0)};
    // With no host routine, _bintim is served from the clock.
    slot(0)->request = nullptr;
    QueryConstantMap map{};
    cb_.query_constants = &map;
    // A time of 01:00 and an orvanedate holding only milliseconds; adu_dtntrnl_pend_date supplies
    // the date part of each.
    Value a = time_value(ADF_TIME_WO_TZ, 3600, 0);
    Value b = orvanedate(0x21, 0, 0, 0, 1000);
    DateWorkRecord ra = read(a), rb = read(b);
    ASSERT_EQ(adu_dtntrnl_pend_date(&cb_, &ra), STATUS_OK);
    // Forty days on is 2026-08-10, yet with the map the second record still gets July 1.
    move_clock(kPinnedClock + 86400 * 40);
    ASSERT_EQ(adu_dtntrnl_pend_date(&cb_, &rb), STATUS_OK);
    EXPECT_EQ(ra.year, 2026);
    EXPECT_EQ(ra.month, 7);
    EXPECT_EQ(ra.day, 1);
    EXPECT_EQ(rb.month, 7);
    EXPECT_EQ(rb.day, 1);
}

// ---- Histogram values -------------------------------------------------------

TEST_F(DateConvTest, HistogramValuesOrderLikeTheValues)
{
    // Intervals map to seconds (1 day 5 s gives 86405), ytom to months (2 * 12 + 3 = 27), time to
    // milliseconds (2 s and 5000000 ns give 2005); 30000 days would be 2592000000 s, past i32, so
    // 2147472000 = 24855 * 86400, the whole days that fit, and its mirror for -30000.
    struct Case {
        Value v;
        int32_t expect;
    } cases[] = {
        {orvanedate(0, 0, 0, 0, 0), -175680001},
        {ansidate(1, 1, 1), 8808},
        {timestamp(ADF_TIMESTAMP_LOCAL_TZ, 1, 1, 1, 86399), 8808 + 23},
        {dtos(30000, 0, 0), 2147472000},
        {dtos(-30000, 0, 0), -2147472000},
        {dtos(1, 5, 0), 86405},
        {ytom(2, 3), 27},
        {time_value(ADF_TIME_LOCAL_TZ, 2, 5000000), 2005},
        {orvanedate(0x0E, 1, -2, 0, 0), 8784 - 1440 - 87840000},
        {orvanedate(0x3D, 2001, 14, 1, 1000), 2002 * 8784 + 744 + 24},  // month carried
    };
    // The 23:59:59 timestamp on 0001-01-01 lands 23 above ansidate(1,1,1)'s 8808, showing the
    // hours of the day added.
    for (Case &c : cases) {
        Value r = integer(4);
        ASSERT_EQ(adu_3datehmap(&cb_, c.v.get(), r.get()), STATUS_OK);
        EXPECT_EQ(r.at<int32_t>(0), c.expect);
    }
    // The last hour of a year and the first of the next are one apart.
    Value r = integer(4), r2 = integer(4);
    Value first = timestamp(ADF_TIMESTAMP_LOCAL_TZ, 2001, 1, 1, 0);
    // One zoned with zone 0 and one local, so the one-apart check also crosses the two timestamp
    // kinds.
    Value last = timestamp(ADF_TIMESTAMP_W_TZ, 2000, 12, 31, 86399, 0, 0);
    ASSERT_EQ(adu_3datehmap(&cb_, first.get(), r.get()), STATUS_OK);
    ASSERT_EQ(adu_3datehmap(&cb_, last.get(), r2.get()), STATUS_OK);
    EXPECT_EQ(r.at<int32_t>(0) - r2.at<int32_t>(0), 1);
}

}  // namespace
