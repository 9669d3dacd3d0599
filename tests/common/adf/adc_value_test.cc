// Checks of stored values of the built-in types.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>

#include "adc.h"
#include "adc_values.h"
#include "cm.h"
#include "resolve_fixture.h"

namespace {

using adc_test::bits;
using adc_test::counted;
using adc_test::nullable;
using adc_test::num;
using adc_test::raw;
using adc_test::Value;

// Fixture that runs each value through adc_valchk on a session from adc_test::session, which sets
// a string limit of 32000 and a decimal precision limit of 39; SetUp builds a fresh cb_ for every
// test.
class ValueTest : public resolve_test::RegistryTest {
protected:
    void SetUp() override
    {
        RegistryTest::SetUp();
        cb_ = adc_test::session();
    }
    void TearDown() override
    {
        // Tests switch the installation character set with CMset_charset, so restoring UTF8 here
        // keeps a later test from starting under GBK or ISO88591.
        ASSERT_EQ(CMset_charset("UTF8"), OK);
        RegistryTest::TearDown();
    }
    // The status of adc_valchk; the recorded code in code_.
    int32_t check(Value v)
    {
        // Clearing the code first means code_ holds only what this call recorded, so a code left
        // by an earlier case cannot pass as the expected E_ADF1014_BAD_VALUE.
        cb_.err_block.err_code = 0;
        // dv points into the bytes of v, which lives unchanged until adc_valchk returns, so the
        // pointer stays valid for the call.
        DataValue dv = v.dv();
        const int32_t status = adc_valchk(&cb_, &dv);
        code_ = cb_.err_block.err_code;
        return status;
    }
    AdfControlBlock cb_{};
    int32_t code_ = 0;
};

// An orvanedate: status, year, month, day.
Value orvanedate(int status, int year, int month, int day)
{
    // Layout is 12 bytes: status in byte 0, bits 16 to 23 of day in byte 1, then year, month and
    // the low 16 bits of day as native 16-bit values at offsets 2, 4 and 6. For 70000 days
    // (0x11170), byte 1 is 0x01 and the low half is 0x1170; year -10000 is stored as 0xD8F0
    // through the uint16_t cast.
    Value v = raw(3, {status, (day >> 16) & 0xFF});
    v.bytes.resize(12, 0);
    const uint16_t y = static_cast<uint16_t>(year), m = static_cast<uint16_t>(month),
                   d = static_cast<uint16_t>(day & 0xFFFF);
    std::memcpy(&v.bytes[2], &y, 2);
    std::memcpy(&v.bytes[4], &m, 2);
    std::memcpy(&v.bytes[6], &d, 2);
    return v;
}

// The 16-bit count is the std::string length, so embedded zero bytes are kept and counted.
Value text_value(int16_t type, const std::string &s)
{
    return counted(type, std::vector<unsigned char>(s.begin(), s.end()));
}

TEST_F(ValueTest, LegalAndIllegalStoredValues)
{
    // counted gives a count of 2 over the bytes 0 and 'a'; the count is then overwritten with -1,
    // so the value claims a negative length.
    Value nvch = counted(27, {0, 'a'});
    const int16_t minus_one = -1;
    std::memcpy(nvch.bytes.data(), &minus_one, 2);
    Value vch_long = counted(21, std::vector<unsigned char>(10, 'a'));  // length 12, count 10
    Value vch_over = vch_long;
    // Raising the first count byte from 10 to 11 makes the value claim one more byte than the 10
    // that follow it.
    vch_over.bytes[0] = 11;
    Value bv_over = bits("1111");
    const int32_t nine = 9;  // one byte holds 8 bits
    std::memcpy(bv_over.bytes.data(), &nine, 4);
    // For the decimal rows, prec carries the precision times 256, matching the (p,0) in each name;
    // for example, decimal(3,0) passes 768.
    struct Case {
        const char *what;
        Value v;
        bool legal;
    } cases[] = {
        {"boolean 0", raw(38, {0}), true},
        {"boolean 2", raw(38, {2}), false},
        {"decimal(3,0) 12 3C", raw(10, {0x12, 0x3C}, 3 * 256), true},
        {"decimal(3,0) 12 3A", raw(10, {0x12, 0x3A}, 3 * 256), true},
        {"decimal(3,0) 1A 3C", raw(10, {0x1A, 0x3C}, 3 * 256), false},
        {"decimal(3,0) 12 39", raw(10, {0x12, 0x39}, 3 * 256), false},
        {"decimal(4,0) pad 1", raw(10, {0x11, 0x23, 0x4C}, 4 * 256), false},
        {"decimal(4,0) pad 0", raw(10, {0x01, 0x23, 0x4C}, 4 * 256), true},
        {"decimal(5,0) in 2 bytes", raw(10, {0x12, 0x3C}, 5 * 256), false},
        {"money 1e14", num<double>(5, 1.0e14), false},
        {"money max", num<double>(5, 99999999999999.0), true},
        {"money min", num<double>(5, -99999999999999.0), true},
        {"money NaN", num<double>(5, std::nan("")), false},
        {"money in 4 bytes", raw(5, {0, 0, 0, 0}), false},
        {"varchar count 10 of 10", vch_long, true},
        {"varchar count 11 of 10", vch_over, false},
        {"varchar with a zero byte", text_value(21, std::string("a\0b", 3)), true},
        {"varchar without its count", raw(21, {5}), false},
        {"nvarchar count -1", nvch, false},
        {"bit varying 4 of 8", bits("1111"), true},
        {"bit varying 9 in one byte", bv_over, false},
        {"bit varying without its count", raw(15, {0, 0}), false},
        {"orvanedate empty", orvanedate(0, 0, 0, 0), true},
        {"orvanedate absolute and interval", orvanedate(0x03, 0, 0, 0), false},
        {"orvanedate 2024-02-29", orvanedate(0x1D, 2024, 2, 29), true},
        {"orvanedate month 13", orvanedate(0x1D, 2024, 13, 1), false},
        {"orvanedate day 32", orvanedate(0x1D, 2024, 1, 32), false},
        {"orvanedate year 0", orvanedate(0x05, 0, 0, 0), false},
        {"orvanedate interval alone", orvanedate(0x02, 0, 0, 0), false},
        {"orvanedate interval -9999 years", orvanedate(0x06, -9999, 0, 0), true},
        {"orvanedate interval -10000 years", orvanedate(0x06, -10000, 0, 0), false},
        {"orvanedate interval of 70000 days", orvanedate(0x12, 0, 0, 70000), true},
        {"integer", num<int32_t>(30, -1), true},
        {"char", raw(20, {0, 1, 2}), true},
        {"a NULL boolean", nullable(raw(38, {7}), true), true},
        {"a nullable boolean 2", nullable(raw(38, {2})), false},
    };
    // A legal case must give STATUS_OK, and the recorded code is printed in hex if it does not; an
    // illegal case must give STATUS_ERROR and record E_ADF1014_BAD_VALUE.
    for (auto &c : cases) {
        const int32_t status = check(c.v);
        if (c.legal) {
            EXPECT_EQ(status, STATUS_OK) << c.what << " 0x" << std::hex << code_;
        } else {
            EXPECT_EQ(status, STATUS_ERROR) << c.what;
            EXPECT_EQ(code_, E_ADF1014_BAD_VALUE) << c.what;
        }
    }
}

TEST_F(ValueTest, CharacterDataInEachInstallationCharacterSet)
{
    struct Case {
        const char *charset;
        const char *what;
        Value v;
        bool legal;
    } cases[] = {
        {"UTF8", "text", text_value(37, "abc"), true},
        {"UTF8", "text with a zero byte", text_value(37, std::string("a\0b", 3)), false},
        {"UTF8", "text with e-acute", text_value(37, "caf\xC3\xA9"), true},
        // the counted text ends inside a character
        {"UTF8", "text cut in a character", text_value(37, "a\xE2\x82"), false},
        {"UTF8", "c printable", raw(32, {'a', ' ', '1', '!'}), true},
        {"UTF8", "c control", raw(32, {'a', 0x07}), false},
        {"UTF8", "c cut in a character", raw(32, {'a', 0xC3}), false},
        {"UTF8", "c with e-acute", raw(32, {'c', 'a', 'f', 0xC3, 0xA9}), true},
        {"UTF8", "c with a broken sequence", raw(32, {0xC3, 0x28}), false},
        {"UTF8", "c with U+0085 (a control)", raw(32, {0xC2, 0x85}), false},
        {"ISO88591", "c control", raw(32, {'a', 0x01}), false},
        {"ISO88591", "c letters", raw(32, {'a', 'Z'}), true},
        {"ISO88591", "text with 0xE2", text_value(37, "a\xE2"), true},
        {"GBK", "c double-byte letter", raw(32, {0xB0, 0xA1, 'a'}), true},
        {"GBK", "c bad second byte", raw(32, {0xB0, 0x20}), false},
        {"GBK", "c lead byte at the end", raw(32, {'a', 0xB0}), false},
        {"GBK", "text double-byte", text_value(37, "\xB0\xA1z"), true},
        {"GBK", "text lead byte at the end", text_value(37, "z\xB0"), false},
    };
    for (auto &c : cases) {
        // The charset is set before each check because the same type 32 and 37 bytes are judged
        // against the installation set. For example, a trailing 0xE2 passes under ISO88591, while
        // a trailing 0xB0 fails under GBK.
        ASSERT_EQ(CMset_charset(c.charset), OK);
        const int32_t status = check(c.v);
        if (c.legal) {
            EXPECT_EQ(status, STATUS_OK) << c.charset << ": " << c.what;
        } else {
            EXPECT_EQ(status, STATUS_ERROR) << c.charset << ": " << c.what;
            EXPECT_EQ(code_, E_ADF1014_BAD_VALUE) << c.charset << ": " << c.what;
        }
    }
    // A UTF-8 collation makes a c value UTF-8 in any installation.
    ASSERT_EQ(CMset_charset("GBK"), OK);
    // Under UTF-8, E2 82 is a sequence missing its third byte, so the check is expected to fail
    // with collation 1. With collation 0, the same bytes are read under the GBK installation set.
    Value cut = raw(32, {'a', 0xE2, 0x82});
    cut.collation = 1;
    EXPECT_EQ(check(cut), STATUS_ERROR);
    cut.collation = 0;
    EXPECT_EQ(check(cut), STATUS_OK);  // a GBK pair and nothing cut
}

TEST_F(ValueTest, TypesWithoutValueRules)
{
    // Registry rows with a value check whose type has no rules here.
    for (int16_t id : {13, 40, 139}) {
        // Only the type is set, with no data or length. For these three ids, the expected result
        // is STATUS_SEVERE with an internal error code rather than the bad-value code.
        DataValue v{};
        v.db_datatype = id;
        EXPECT_EQ(adc_1valchk_bsk(&cb_, &v), STATUS_SEVERE) << id;
        EXPECT_EQ(cb_.err_block.err_code, E_ADF9999_INTERNAL);
    }
}

// The year is stored low byte first: 0xD6, 0x07 is 0x07D6, or 2006, followed by month 1 and day 2.
TEST_F(ValueTest, AnsiDatesAskTheDateFamily)
{
    // The date family reads the stored value (year, month, day).
    EXPECT_EQ(check(raw(4, {0xD6, 0x07, 1, 2})), STATUS_OK);  // 2006-01-02
    EXPECT_EQ(check(raw(4, {0, 0, 0, 0})), STATUS_ERROR);     // month 0, day 0
}

}  // namespace
