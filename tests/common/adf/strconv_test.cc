// Concatenation, moves between string types, legacy date and time texts,
// catalogue helpers, byte images and the long-value move.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "adustr.h"
#include "adulob.h"
#include "lob_host.h"
#include "me.h"
#include "string_fixture.h"
#include "tm.h"

namespace {

using namespace adu_test;
using namespace std::string_literals;

// Builds a datatype 30 value of the given width from the low-order part of v, copied in host byte
// order. Widths other than 1, 2, 4 or 8 leave the zero-filled bytes alone; the refusal cases use
// this to get a width-3 value. For example, integer(86400, 2) keeps only 16 bits, so 86400 − 65536
// = 20864.
Value integer(int64_t v, int32_t width = 4)
{
    std::string b(static_cast<size_t>(width), '\0');
    if (width == 8) std::memcpy(b.data(), &v, 8);
    if (width == 4) {
        const int32_t x = static_cast<int32_t>(v);
        std::memcpy(b.data(), &x, 4);
    }
    if (width == 2) {
        const int16_t x = static_cast<int16_t>(v);
        std::memcpy(b.data(), &x, 2);
    }
    if (width == 1) b[0] = static_cast<char>(v);
    return fixed(30, b);
}

// Adds two things to the string fixture: a loaded time zone that is handed to the control block,
// and a message buffer for the text of recorded conditions.
class StrConvTest : public StringTest {
protected:
    // Frees any zone still loaded before the base teardown runs, so a case that ends with a zone
    // set does not leak it.
    void TearDown() override
    {
        if (zone_ != nullptr) TMtz_free(zone_);
        StringTest::TearDown();
    }
    // Replaces the current zone. The previous handle is freed first, and a null name leaves the
    // control block with no zone. The ASSERT returns early when the load fails.
    void zone(const char *name)
    {
        if (zone_ != nullptr) TMtz_free(zone_);
        zone_ = nullptr;
        if (name != nullptr) {
            ASSERT_EQ(TMtz_load(name, &zone_), OK) << name;
        }
        cb_.timezone = zone_;
    }
    // The formatted message of the last recorded condition.
    std::string message() const { return msg_; }
    // Must be called before any call whose message is checked. It empties the buffer and points
    // the error block at it. The length is one short of the buffer, which leaves room for a
    // terminator.
    void capture()
    {
        msg_[0] = '\0';
        cb_.err_block.msg_buffer = msg_;
        cb_.err_block.msg_buffer_length = sizeof msg_ - 1;
    }
    PTR zone_ = nullptr;
    char msg_[512] = {};
};

// Each case gives the operands, the result area, the string_truncation option, the expected error
// code, a prefix of the result bytes and a warning count. Take "abc" + "def" into a 7-byte
// varchar. That leaves 5 data bytes after the 2-byte count. Option 3 refuses with 0x25010 and
// leaves the 'z' fill untouched. Option 2 keeps "abcde" and records one warning. Option 1 keeps
// "abcde" without a warning.
TEST_F(StrConvTest, Concatenation)
{
    struct Case {
        Value a, b, result;
        uint16_t option;
        int32_t code;
        std::string text;
        int32_t warnings;
    } cases[] = {
        {fixed(32, "ab  "), fixed(32, "cd"), area(32, 4), 3, 0, "abcd", 0},
        {fixed(20, "ab  "), varying(21, "cd"), area(21, 10), 3, 0, "\x06\0ab  cd"s, 0},
        {fixed(32, "   "), fixed(32, "x"), area(21, 6), 3, 0, "\x02\0 x"s, 0},
        {fixed(32, ""), fixed(32, "x"), area(21, 6), 3, 0, "\x01\0x"s, 0},
        {fixed(20, "ab"), fixed(20, "c  "), area(21, 6), 3, 0, "\x03\0abc"s, 0},
        {varying(21, "abc"), varying(21, "def"), area(21, 7, 'z'), 3, 0x25010, "zzzzzzz", 0},
        {varying(21, "abc"), varying(21, "def"), area(21, 7), 2, 0, "\x05\0abcde"s, 1},
        {varying(21, "abc"), varying(21, "def"), area(21, 7), 1, 0, "\x05\0abcde"s, 0},
        {varying(24, "ab"), fixed(23, "c\0\0"s), area(24, 6), 3, 0, "\x03\0abc"s, 0},
        {varying(24, "abc"), varying(24, "def"), area(24, 6, 'z'), 3, 0x25013, "zzzzzz", 0},
        {varying(21, "abcdef"), varying(21, "xy"), area(21, 5), 2, 0, "\x03\0abc"s, 2},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.a.all() + "+" + c.b.all());
        // Restores the control block from sql_ before each case, so that warning counts and error
        // codes do not carry over from one case to the next.
        cb_ = sql_;
        cb_.max_string_length = 32000;
        cb_.string_truncation = c.option;
        const int32_t status = adu_4strconcat(&cb_, c.a.get(), c.b.get(), c.result.get());
        EXPECT_EQ(status, c.code ? STATUS_ERROR : STATUS_OK);
        EXPECT_EQ(cb_.err_block.err_code, c.code);
        EXPECT_EQ(c.result.all().substr(0, c.text.size()), c.text);
        EXPECT_EQ(cb_.warning_count, c.warnings);
    }
    // A join longer than the stack area goes through one work area, which
    // is released; a join into one of its own operands is safe.
    const int64_t live = MEtest_live_blocks();
    const std::string big(3000, 'q');
    Value a = varying(21, big, 6010), b = varying(21, big);
    ASSERT_EQ(adu_4strconcat(&cb_, a.get(), b.get(), a.get()), STATUS_OK);
    EXPECT_EQ(a.counted(), big + big);
    EXPECT_EQ(MEtest_live_blocks(), live);
    // Makes the first following allocation fail, so the text join cannot get its work area and
    // must report 0x22042. Passing 0 turns the failure off again.
    MEtest_fail_nth(1);
    Value c = area(37, 6010);  // text: joined in the work area
    EXPECT_EQ(adu_4strconcat(&cb_, b.get(), b.get(), c.get()), STATUS_ERROR);
    EXPECT_EQ(cb_.err_block.err_code, 0x22042);
    MEtest_fail_nth(0);
    ASSERT_EQ(adu_4strconcat(&cb_, b.get(), b.get(), c.get()), STATUS_OK);
    EXPECT_EQ(c.counted(), big + big);
    // National results go to the national concatenation.
    Value n1 = nvarchar(u"a"), n2 = nvarchar(u"b"), nr = area(27, 10);
    ASSERT_EQ(adu_4strconcat(&cb_, n1.get(), n2.get(), nr.get()), STATUS_OK);
    EXPECT_EQ(nr.count(), 2);
    EXPECT_EQ(std::string(nr.bytes.begin() + 2, nr.bytes.begin() + 6), std::string("a\0b\0", 4));
}

// adu_notrm keeps the blanks at the end of a char source, while adu_1strtostr drops them when
// moving into a varchar. A fixed byte result (23) is padded with NULs and a char result (20) with
// blanks. A UTF-16 source counts 4 bytes into type 24 but 2 characters into type 27.
TEST_F(StrConvTest, StringMoves)
{
    struct Case {
        bool notrm;
        Value source, result;
        std::string text;
    } cases[] = {
        {false, fixed(20, "ab  "), area(21, 8), "\x02\0ab"s},
        {true, fixed(20, "ab  "), area(21, 8), "\x04\0ab  "s},
        {false, varying(21, "abc "), area(23, 6), "abc \0\0"s},
        {false, fixed(26, utf16(u"ab  ")), area(24, 8), "\x04\0a\0b\0"s},
        {false, fixed(26, utf16(u"ab  ")), area(27, 8), "\x02\0a\0b\0"s},
        {false, varying(21, "x"), area(20, 12), "x           "},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.source.all());
        const int32_t status = c.notrm ? adu_notrm(&cb_, c.source.get(), c.result.get())
                                       : adu_1strtostr(&cb_, c.source.get(), c.result.get());
        ASSERT_EQ(status, STATUS_OK);
        EXPECT_EQ(c.result.all().substr(0, c.text.size()), c.text);
    }
}

// Each case formats a count of seconds under a date_format value and an optional zone. The result
// is 9, 11 or 5 characters wide for the date, four-digit-year date and time forms, plus 2 count
// bytes for a varchar result. Zero seconds gives blanks, or a count of 0 in a varchar. 86400
// seconds is one day past the start, " 2-jan-70". Under Etc/GMT-1, 3600 seconds reads as 02:00.
TEST_F(StrConvTest, LegacyDateTexts)
{
    enum Fn { DATE, DATE4, TIME };
    struct Case {
        const char *zone;
        int32_t format;
        Fn fn;
        Value secs;
        int16_t type;
        std::string text;
    } cases[] = {
        {nullptr, 0, DATE, integer(0), 32, "         "},
        {nullptr, 0, DATE, integer(86400), 32, " 2-jan-70"},
        {nullptr, 5, DATE, integer(86400), 32, "70-jan-02"},
        {nullptr, 6, DATE, integer(86400), 32, "jan-02-70"},
        {nullptr, 0, DATE, integer(1104883200), 32, " 5-jan-05"},  // 2005-01-05
        {nullptr, 5, DATE, integer(1104883200), 32, " 5-jan-05"},
        {nullptr, 3, DATE4, integer(86400), 32, "19700102   "},
        {nullptr, 4, DATE4, integer(86400), 32, "02.01.1970 "},
        {nullptr, 2, DATE4, integer(86400), 32, "1970-01-02 "},
        {nullptr, 0, DATE4, integer(86400, 8), 32, "02-jan-1970"},
        {nullptr, 8, DATE4, integer(86400, 2), 32, "01/01/1970 "},  // 2 bytes: 20864 s
        {nullptr, 5, DATE4, integer(86400), 32, "1970-jan-02"},
        {nullptr, 6, DATE4, integer(86400), 32, "jan-02-1970"},
        {"Etc/GMT-1", 0, TIME, integer(3600), 32, "02:00"},
        {nullptr, 0, TIME, integer(-3600), 32, "23:00"},
        {nullptr, 0, DATE, integer(-3600), 32, "31-dec-69"},
        {nullptr, 0, DATE, integer(86400), 21, "\x09\0 2-jan-70"s},
        {nullptr, 0, DATE, integer(0), 21, "\0\0"s},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.text);
        zone(c.zone);
        cb_.date_format = c.format;
        const int32_t len = c.fn == DATE ? 9 : c.fn == DATE4 ? 11 : 5;
        // The '?' fill shows which bytes the conversion actually wrote.
        Value out = area(c.type, c.type == 21 ? len + 2 : len, '?');
        int32_t status = 0;
        switch (c.fn) {
            case DATE: status = adu_1cvrt_date(&cb_, c.secs.get(), out.get()); break;
            case DATE4: status = adu_1cvrt_date4(&cb_, c.secs.get(), out.get()); break;
            case TIME: status = adu_2cvrt_time(&cb_, c.secs.get(), out.get()); break;
        }
        ASSERT_EQ(status, STATUS_OK);
        EXPECT_EQ(out.all().substr(0, c.text.size()), c.text);
    }
    // Clears the zone so that the refusal cases run without one.
    zone(nullptr);
    // Refusals: the format, the widths, the range; nothing written.
    struct Bad {
        Fn fn;
        int32_t format;
        Value secs;
        int32_t code;
        const char *text;
    } bad[] = {
        {DATE, 10, integer(86400), 0x25060, ""},
        {DATE4, 10, integer(86400), 0x25060, ""},
        {DATE, 0, integer(5, 3), 0x29998, "cvrt_date value length"},
        {DATE4, 0, integer(5, 3), 0x29998, "cvdate4 value length"},
        {TIME, 0, integer(5, 3), 0x29998, "cvtime value length"},
        {DATE, 0, integer(-2147483649LL, 8), 0x29998, "cvrt_date value overflow"},
        {TIME, 0, integer(-2147483649LL, 8), 0x29998, "cvtime value overflow"},
        {DATE4, 0, integer(400000000000LL, 8), 0x29998, "cvdate4 value overflow"},  // year 14645
    };
    for (auto &b : bad) {
        SCOPED_TRACE(b.text);
        // A fresh capture for each case makes sure the message searched belongs to this call.
        capture();
        cb_.date_format = b.format;
        Value out = area(32, 11, '?');
        int32_t status = 0;
        switch (b.fn) {
            case DATE: status = adu_1cvrt_date(&cb_, b.secs.get(), out.get()); break;
            case DATE4: status = adu_1cvrt_date4(&cb_, b.secs.get(), out.get()); break;
            case TIME: status = adu_2cvrt_time(&cb_, b.secs.get(), out.get()); break;
        }
        EXPECT_NE(status, STATUS_OK);
        EXPECT_EQ(cb_.err_block.err_code, b.code);
        EXPECT_NE(message().find(b.text), std::string::npos) << message();
        // The output must still be all '?', so a refused conversion writes nothing.
        EXPECT_EQ(out.all(), std::string(11, '?'));
    }
}

// Inputs of 0 and 1 seconds must give texts that differ, and the first ten characters must be the
// date part. A value that is too large and a width-3 input are both refused.
TEST_F(StrConvTest, GmtTextStructureAndXyzzy)
{
    Value out = area(20, 25);
    Value zero = integer(0);
    ASSERT_EQ(adu_18cvrt_gmt(&cb_, zero.get(), out.get()), STATUS_OK);
    Value expect = area(20, 25);
    Value epoch = integer(1);
    ASSERT_EQ(adu_18cvrt_gmt(&cb_, epoch.get(), expect.get()), STATUS_OK);
    EXPECT_EQ(out.all().substr(0, 10), "1970_01_01");
    EXPECT_NE(out.all(), expect.all());  // one second apart
    Value too_far = integer(253402300800LL, 8), short_int = integer(1, 3);
    EXPECT_NE(adu_18cvrt_gmt(&cb_, too_far.get(), out.get()), STATUS_OK);
    EXPECT_EQ(cb_.err_block.err_code, 0x29998);
    EXPECT_NE(adu_18cvrt_gmt(&cb_, short_int.get(), out.get()), STATUS_OK);

    // Relation structure numbers map to names padded to 16 characters. An unknown number, and one
    // that needs more than 32 bits, both give "<bad relspec>". A 1-byte input is accepted.
    struct Row {
        Value n;
        const char *name;
    } rows[] = {{integer(7), "HASH            "},
                {integer(4), "<bad relspec>   "},
                {integer(4294967296LL, 8), "<bad relspec>   "},
                {integer(32, 1), "ZELK_PSEUDO     "}};
    for (auto &r : rows) {
        Value name = area(20, 16);
        ASSERT_EQ(adu_17structure(&cb_, r.n.get(), name.get()), STATUS_OK);
        EXPECT_EQ(name.all(), r.name);
    }

    // Only a text equal to "rul" in any case gets the named reply. An integer, a longer text, and
    // the varchar with the third argument of 4 get the plain reply.
    struct X {
        Value v;
        const char *reply;
    } xs[] = {{fixed(20, "RUL"), "Nothing happens to Rul."},
              {varying(21, "rUl"), "Nothing happens to Rul."},
              {varying(21, "rul", 4), "Nothing happens."},
              {integer(1), "Nothing happens."},
              {fixed(20, "Rulx"), "Nothing happens."}};
    for (auto &x : xs) {
        Value r = area(21, 34);
        ASSERT_EQ(adu_xyzzy(&cb_, x.v.get(), r.get()), STATUS_OK);
        EXPECT_EQ(r.counted(), x.reply);
    }
}

// A bit value (type 15) starts with a 4-byte bit count and is followed by its bytes. With 10 bits,
// 8 + 2, the second byte keeps only its low two bits, so 0xFF becomes 0x03. bad_bits claims 30
// bits, which needs 4 bytes where only 3 exist; the expected code for it is 0x21014.
TEST_F(StrConvTest, ByteImages)
{
    Value bits{};
    bits.bytes = {10, 0, 0, 0, 0xAB, 0xFF, 0xEE};
    bits.dv = DataValue{bits.bytes.data(), 7, 15, 0, 0, 0};
    Value bad_bits = bits;
    bad_bits.bytes[0] = 30;  // more bits than bytes
    struct Case {
        Value v;
        Value result;
        int32_t code;
        std::string bytes;
    } cases[] = {
        {integer(0x01020304), area(24, 10), 0, "\x04\0\x04\x03\x02\x01"s},
        {fixed(20, "ab  "), area(24, 10), 0, "\x02\0ab"s},
        {fixed(26, utf16(u"a ")), area(24, 10), 0, "\x02\0a\0"s},
        {nvarchar(u"ab"), area(24, 10), 0, "\x04\0a\0b\0"s},
        {bits, area(24, 10), 0, "\x02\0\xAB\x03"s},
        {bad_bits, area(24, 10), 0x21014, ""},
        {varying(21, "xy"), area(23, 4), 0, "xy\0\0"s},
        {fixed(22 + 17, "a"), area(24, 10), 0x25001, ""},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.v->db_datatype);
        // The error code is cleared before each call, since a success is not expected to reset it.
        cb_.err_block.err_code = 0;
        const int32_t status = adu_2alltobyte(&cb_, c.v.get(), c.result.get());
        EXPECT_EQ(cb_.err_block.err_code, c.code);
        if (c.code != 0) continue;
        ASSERT_EQ(status, STATUS_OK);
        EXPECT_EQ(c.result.all().substr(0, c.bytes.size()), c.bytes);
    }

    // byte(value, n) and byte(value, n, flag).
    cb_.string_truncation = ADF_TRUNC_ERROR;
    Value two = fixed(23, "\x01\x02"), four = integer(4), r4 = area(23, 4, 'z');
    ASSERT_EQ(adu_3alltobyte(&cb_, two.get(), four.get(), r4.get()), STATUS_OK);
    EXPECT_EQ(r4.all(), "\x01\x02\0\0"s);
    Value abcdef = varying(21, "abcdef"), three = integer(3), r3 = area(23, 3);
    ASSERT_EQ(adu_3alltobyte(&cb_, abcdef.get(), three.get(), r3.get()), STATUS_OK);
    EXPECT_EQ(r3.all(), "abc");
    EXPECT_EQ(cb_.warning_count, 0);
    EXPECT_EQ(cb_.string_truncation, ADF_TRUNC_ERROR);
    Value wide = area(23, 8, 'z');
    ASSERT_EQ(adu_3alltobyte(&cb_, abcdef.get(), three.get(), wide.get()), STATUS_OK);
    EXPECT_EQ(wide.all(), "abc\0\0\0\0\0"s);

    // With the flag set, the cut of a character source is refused with 0x21082 even under
    // ADF_TRUNC_IGNORE. With the flag clear, the cut succeeds and counts one warning.
    Value yes = fixed(38, "\1"), no = fixed(38, "\0"s);
    cb_.string_truncation = ADF_TRUNC_IGNORE;
    Value r = area(23, 3);
    // The source is character data: the cut is a string truncation.
    EXPECT_EQ(adu_3alltobyte3(&cb_, abcdef.get(), three.get(), yes.get(), r.get()), STATUS_ERROR);
    EXPECT_EQ(cb_.err_block.err_code, 0x21082);
    EXPECT_EQ(cb_.string_truncation, ADF_TRUNC_IGNORE);
    ASSERT_EQ(adu_3alltobyte3(&cb_, abcdef.get(), three.get(), no.get(), r.get()), STATUS_OK);
    EXPECT_EQ(r.all(), "abc");
    EXPECT_EQ(cb_.warning_count, 1);
    // n beyond the result's own area never makes it longer.
    Value ten = integer(10), small = area(23, 3);
    ASSERT_EQ(adu_3alltobyte3(&cb_, abcdef.get(), ten.get(), no.get(), small.get()), STATUS_OK);
    EXPECT_EQ(small->db_length, 3);

    // Both forms refuse n of 0 and of 32001 with 0x22005, and the two-argument form does the same
    // for a width-3 n.
    for (int64_t n : {0, 32001}) {
        Value bad = integer(n);
        EXPECT_EQ(adu_3alltobyte(&cb_, abcdef.get(), bad.get(), r.get()), STATUS_ERROR);
        EXPECT_EQ(cb_.err_block.err_code, 0x22005);
        EXPECT_EQ(adu_3alltobyte3(&cb_, abcdef.get(), bad.get(), no.get(), r.get()), STATUS_ERROR);
    }
    Value odd = integer(3, 3);
    EXPECT_EQ(adu_3alltobyte(&cb_, abcdef.get(), odd.get(), r.get()), STATUS_ERROR);
    EXPECT_EQ(cb_.err_block.err_code, 0x22005);
}

// Segment sizes follow from the host's 2000-byte segments, of which each carries 1998 data bytes.
// For 5000 bytes that is 1998 + 1998 + 1004. The first put is flagged 0x1 and the last 0x2.
TEST_F(StrConvTest, LongValueMoves)
{
    lob_host::Service host;
    host.segment_length = 2000;
    host.last_answer = 0;  // the last segment comes with answer 0 and 0x27001

    // In-row into long: segments of 1998, 1998 and 1004 bytes, the last
    // flagged, written in place.
    std::string big(5000, '\0');
    for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>('a' + i % 26);
    Value source = varying(24, big);
    Value coupon = area(25, 32, 0);
    ASSERT_EQ(adu_lvch_move(&cb_, source.get(), coupon.get()), STATUS_OK);
    std::vector<std::pair<int32_t, uint32_t>> puts;
    for (const auto &c : host.log)
        if (c.operation == PERIPH_PUT) puts.push_back({c.count, c.seq_flags});
    const std::vector<std::pair<int32_t, uint32_t>> want = {{1998, 0x1}, {1998, 0}, {1004, 0x2}};
    EXPECT_EQ(puts, want);
    EXPECT_EQ(host.bytes(coupon.dv), big);

    // Long into in-row: the segments are read to the end.
    const int64_t live = MEtest_live_blocks();
    DataValue lv = host.add(25, big.substr(0, 4500));
    Value vch = area(21, 4602);
    ASSERT_EQ(adu_lvch_move(&cb_, &lv, vch.get()), STATUS_OK);
    EXPECT_EQ(vch.counted(), big.substr(0, 4500));
    Value ch = area(20, 6);
    // Under the default option the 4500 bytes cannot be cut into a 6-byte char. Under
    // ADF_TRUNC_IGNORE the first 6 are kept.
    ASSERT_EQ(adu_lvch_move(&cb_, &lv, ch.get()), STATUS_ERROR);  // option 3: cut
    cb_.string_truncation = ADF_TRUNC_IGNORE;
    ASSERT_EQ(adu_lvch_move(&cb_, &lv, ch.get()), STATUS_OK);
    EXPECT_EQ(ch.all(), big.substr(0, 6));

    // Long into long (long_byte of a long varchar): one copy by the host.
    DataValue lvc_src = host.add(22, "long text");
    Value copy = area(25, 32, 0);
    // Counts the host copies so that the test can show exactly one copy is made for a long-to-long
    // move.
    const int32_t copies = host.count(PERIPH_COPY);
    ASSERT_EQ(adu_lvch_move(&cb_, &lvc_src, copy.get()), STATUS_OK);
    EXPECT_EQ(host.count(PERIPH_COPY), copies + 1);
    EXPECT_EQ(host.bytes(copy.dv), "long text");
    // A national long value (28) moved into a long byte (22) is refused as severe. The 0x29998
    // code comes with the "lvch dt diff" message.
    DataValue nv = host.add(28, utf16(u"ab"));
    Value to_long_byte = area(22, 32, 0);
    capture();
    EXPECT_EQ(adu_lvch_move(&cb_, &nv, to_long_byte.get()), STATUS_SEVERE);
    EXPECT_EQ(cb_.err_block.err_code, 0x29998);
    EXPECT_NE(message().find("lvch dt diff"), std::string::npos) << message();

    // The host's answers to a get: an error fails the move with its code;
    // an informational answer ends the reading, keeping what was read.
    struct Answer {
        int32_t answer, host_error, status, err_code;
        size_t kept;
    } answers[] = {
        {5, 0x27777, 5, 0x27777, 0},
        {5, 0x27001, 5, 0x27001, 1998},
        {4, 0x27001, 4, 0, 1998},
        {2, 0x27777, 2, 0x27777, 1998},
    };
    for (const Answer &a : answers) {
        // Combines the answer and the host error into one number for the trace.
        SCOPED_TRACE(a.answer * 0x100000 + a.host_error);
        cb_.err_block.err_code = 0;
        // Schedules the failure for the second get of this move, counted from the gets already
        // made.
        host.failures = {{PERIPH_GET, host.count(PERIPH_GET) + 2, a.answer, a.host_error}};
        Value into = area(21, 4602);
        EXPECT_EQ(adu_lvch_move(&cb_, &lv, into.get()), a.status);
        EXPECT_EQ(cb_.err_block.err_code, a.err_code);
        if (a.kept > 0) {
            EXPECT_EQ(into.counted(), big.substr(0, a.kept));
        }
    }
    host.failures.clear();
    // Character to character streams through the converter driver.
    Value text = varying(21, "abc");
    Value lvc = area(22, 32, 0);
    ASSERT_EQ(adu_lvch_move(&cb_, text.get(), lvc.get()), STATUS_OK);
    EXPECT_EQ(host.bytes(lvc.dv), "abc");
    // A locator is first turned into its long value; one the host does not
    // know is refused.
    DataValue held = host.add(25, "xyz");
    Value locator = area(35, 16, 0), out = area(24, 10);
    ASSERT_EQ(adu_cpn_to_locator(&cb_, &held, locator.get()), STATUS_OK);
    ASSERT_EQ(adu_lvch_move(&cb_, locator.get(), out.get()), STATUS_OK);
    EXPECT_EQ(out.counted(), "xyz");
    Value stranger = area(35, 16, 0);
    EXPECT_EQ(adu_lvch_move(&cb_, stranger.get(), out.get()), STATUS_ERROR);
    EXPECT_EQ(cb_.err_block.err_code, 0x22094);
    // All the in-row, long and locator moves above must leave no allocation behind.
    EXPECT_EQ(MEtest_live_blocks(), live);
}

// With no peripheral function the move fails as severe, with 0x29998 and the "lvch fexi null"
// message. The saved function is put back so that later tests still have the host.
TEST_F(StrConvTest, LongMoveWithoutService)
{
    HostFunctionTable *h = Adf_globs->host_functions;
    const ADF_HOST_PERIPHERAL saved = h->peripheral;
    h->peripheral = nullptr;
    Value v = varying(24, "ab"), lv = area(25, 32, 0);
    capture();
    EXPECT_EQ(adu_lvch_move(&cb_, v.get(), lv.get()), STATUS_SEVERE);
    EXPECT_EQ(cb_.err_block.err_code, 0x29998);
    EXPECT_NE(message().find("lvch fexi null"), std::string::npos) << message();
    h->peripheral = saved;
}

}  // namespace
