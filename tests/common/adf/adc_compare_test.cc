// Comparison of built-in values through adc_compare and the compare
// routines of the numeric, bit and byte types.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "adc.h"
#include "adc_values.h"
#include "resolve_fixture.h"

namespace {

using adc_test::bits;
using adc_test::counted;
using adc_test::nullable;
using adc_test::num;
using adc_test::raw;
using adc_test::Value;

// Tests adc_compare through a registry fixture. Each case builds two Values from the adc_test
// helpers, converts them with dv(), and compares them through sign(), which keeps the raw result
// in last_. Most cases check only the sign. The bit and byte cases also check the exact difference
// the routine returns. The tables cover integers and floats of mixed widths, decimals, booleans,
// bit and byte strings, nullable values and invalid widths.
class ValueOrderTest : public resolve_test::RegistryTest {
protected:
    void SetUp() override
    {
        RegistryTest::SetUp();
        // Each test gets a fresh control block, so error codes from one test do not carry into the
        // next.
        cb_ = adc_test::session();
    }
    // The sign of adc_compare's result; a failing status fails the test.
    int sign(Value a, Value b)
    {
        DataValue x = a.dv(), y = b.dv();
        // Starts nonzero, so a result that is never written does not read as "equal".
        int32_t result = 12345;
        EXPECT_EQ(adc_compare(&cb_, &x, &y, &result), STATUS_OK) << cb_.err_block.err_code;
        // Kept so callers can check the exact value rather than only its sign.
        last_ = result;
        // Maps any result to -1, 0 or 1. For example, -3 gives -1.
        return (result > 0) - (result < 0);
    }
    AdfControlBlock cb_{};
    int32_t last_ = 0;
};

// Types 30 and 31 hold integers and floats of the given C width. For decimals (type 10), the third
// argument is precision*256+scale, so (3,2) is 770. A NaN compares as 1 whichever side it is on.
TEST_F(ValueOrderTest, NumbersOrderByValueWhateverTheirWidth)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char *what;
        Value a, b;
        int expected;
    } cases[] = {
        {"i2 -1 vs i8 5", num<int16_t>(30, -1), num<int64_t>(30, 5), -1},
        {"i1 -128 vs i4 -128", num<int8_t>(30, -128), num<int32_t>(30, -128), 0},
        {"i8 max vs i4 -1", num<int64_t>(30, INT64_MAX), num<int32_t>(30, -1), 1},
        {"f4 1.1 vs f8 1.1", num<float>(31, 1.1f), num<double>(31, 1.1), 0},
        {"f8 1.1 vs f8 1.1000000001", num<double>(31, 1.1), num<double>(31, 1.1000000001), -1},
        {"f8 NaN vs 0", num<double>(31, nan), num<double>(31, 0.0), 1},
        {"f8 0 vs NaN", num<double>(31, 0.0), num<double>(31, nan), 1},
        {"f4 -0 vs f8 0", num<float>(31, -0.0f), num<double>(31, 0.0), 0},
        {"nullable i4 5 vs nullable i2 7", nullable(num<int32_t>(30, 5)),
         nullable(num<int16_t>(30, 7)), -1},
        {"nullable i8 -2 vs i1 -3", nullable(num<int64_t>(30, -2)), num<int8_t>(30, -3), 1},
        {"nullable f4 2.5 vs nullable f8 2.5", nullable(num<float>(31, 2.5f)),
         nullable(num<double>(31, 2.5)), 0},
        {"nullable f8 NaN vs nullable f8 1", nullable(num<double>(31, nan)),
         nullable(num<double>(31, 1.0)), 1},
        {"TRUE vs FALSE", raw(38, {1}), raw(38, {0}), 1},
        {"FALSE vs TRUE", raw(38, {0}), raw(38, {1}), -1},
        // decimal 1.50 (3,2) and 1.5 (2,1); -2.5 (2,1) and 1 (1,0)
        {"1.50 vs 1.5", raw(10, {0x15, 0x0C}, 3 * 256 + 2), raw(10, {0x01, 0x5C}, 2 * 256 + 1), 0},
        {"-2.5 vs 1", raw(10, {0x02, 0x5D}, 2 * 256 + 1), raw(10, {0x1C}, 1 * 256), -1},
        {"12.3 vs 9.99", raw(10, {0x12, 0x3C}, 3 * 256 + 1), raw(10, {0x99, 0x9C}, 3 * 256 + 2), 1},
    };
    // Each case's label is printed when it fails, so the failing row can be identified.
    for (auto &c : cases) EXPECT_EQ(sign(c.a, c.b), c.expected) << c.what;
}

// The exact difference is checked here. When one string's bits are a prefix of the other's, the
// result is the difference in bit lengths, so 3 bits against 4 gives -1. bit12 and bit12b differ
// only in bits past the length and compare equal.
TEST_F(ValueOrderTest, BitStringsCompareLeadingBitsThenLength)
{
    Value bit12 = raw(14, {0xAB, 0xC0}, 4);   // B'101010111100'
    Value bit12b = raw(14, {0xAB, 0xCF}, 4);  // unused bits differ
    struct Case {
        Value a, b;
        int32_t expected;  // exact: the routine's difference
    } cases[] = {
        {bits("101"), bits("1010"), -1},  // 3 bits agree: 3 - 4
        {bits("1010"), bits("101"), 1},
        {bits("1011"), bits("101"), 1},
        {bits("10000000011"), bits("10000000001"), 0x60 - 0x20},
        {bits(""), bits(""), 0},
        {bit12, bit12b, 0},
    };
    for (auto &c : cases) {
        // The sign is ignored here because last_ holds the exact result being checked.
        sign(c.a, c.b);
        EXPECT_EQ(last_, c.expected);
    }
}

// A shorter value compares as if padded with zero bytes, so X'0102' equals X'010200'. exact
// selects between checking last_ itself and checking only its sign.
TEST_F(ValueOrderTest, ByteStringsIgnoreTrailingZeroBytes)
{
    using B = std::vector<unsigned char>;
    struct Case {
        const char *what;
        Value a, b;
        int32_t expected;  // sign only when 2
        bool exact;
    } cases[] = {
        {"X'0102' vs X'010200'", counted(24, B{1, 2}), counted(24, B{1, 2, 0}), 0, true},
        {"X'0102' vs X'010201'", counted(24, B{1, 2}), counted(24, B{1, 2, 1}), -3, true},
        {"X'010201' vs X'0102'", counted(24, B{1, 2, 1}), counted(24, B{1, 2}), 3, true},
        {"X'41' vs X'410000'", counted(24, B{0x41}), counted(24, B{0x41, 0, 0}), 0, true},
        {"byte X'41' vs X'410000'", raw(23, {0x41}), raw(23, {0x41, 0, 0}), 0, true},
        {"byte X'42' vs X'41'", raw(23, {0x42}), raw(23, {0x41}), 1, false},
        {"uuid", raw(55, {0, 1}), raw(55, {0, 2}), -1, false},
    };
    for (auto &c : cases) {
        const int s = sign(c.a, c.b);
        if (c.exact)
            EXPECT_EQ(last_, c.expected) << c.what;
        else
            EXPECT_EQ(s, c.expected) << c.what;
    }
}

// A difference at byte 66000 must still be found, so the comparison is not limited to the first
// 65,535 bytes.
TEST_F(ValueOrderTest, LongByteValuesCompareOnEveryByte)
{
    // Values longer than 65,535 bytes that differ only past that length.
    Value a, b;
    a.type = b.type = 23;
    a.bytes.assign(70000, 7);
    b.bytes = a.bytes;
    b.bytes[66000] = 8;
    EXPECT_EQ(sign(a, b), -1);
    EXPECT_EQ(sign(b, a), 1);
}

// A count that claims more than the value holds compares only the held bytes. A negative count
// compares as empty.
TEST_F(ValueOrderTest, CountsBeyondTheStoredBytesAreNotFollowed)
{
    // A count larger than the bytes a value holds compares on what is held.
    Value vb = counted(24, {1, 2});
    vb.bytes[0] = 0xFF;  // count 255 in 4 bytes
    vb.bytes[1] = 0x00;
    EXPECT_EQ(sign(vb, counted(24, {1, 2})), 0);
    Value bv = bits("1111");
    const int32_t huge = 1 << 30;
    std::memcpy(bv.bytes.data(), &huge, 4);  // one byte holds 8 bits
    EXPECT_EQ(sign(bv, bits("11110000")), 0);
    const int32_t negative = -5;
    std::memcpy(bv.bytes.data(), &negative, 4);
    EXPECT_EQ(sign(bv, bits("")), 0);
}

// For each listed type, a null sorts after any value, two nulls are equal, and a nullable non-null
// value equals its plain form. A plain value also sorts before a nullable null.
TEST_F(ValueOrderTest, NullsSortLastInEveryType)
{
    struct Case {
        Value plain;
    } cases[] = {{num<int32_t>(30, 5)},
                 {num<double>(31, 1.0)},
                 {raw(10, {0x1C}, 256)},
                 {counted(24, {1})},
                 {raw(38, {1})}};
    for (auto &c : cases) {
        const Value null = nullable(c.plain, true);
        const Value value = nullable(c.plain, false);
        EXPECT_EQ(sign(null, value), 1) << c.plain.type;
        EXPECT_EQ(sign(value, null), -1) << c.plain.type;
        EXPECT_EQ(sign(null, null), 0) << c.plain.type;
        EXPECT_EQ(sign(value, c.plain), 0) << c.plain.type;
        EXPECT_EQ(sign(c.plain, null), -1) << c.plain.type;
    }
}

// A width that does not fit the type, such as a 3-byte integer or a decimal with 5 digits in 1
// byte, must fail with E_ADF2005_BAD_DTLEN. This holds on either side and also when the value is
// nullable.
TEST_F(ValueOrderTest, WidthsThatNoValueHasAreRefused)
{
    struct Case {
        Value a, b;
    } cases[] = {
        {raw(30, {1, 2, 3}), num<int32_t>(30, 1)},
        {num<int32_t>(30, 1), raw(30, {})},
        {raw(31, {0, 0}), num<double>(31, 1.0)},
        {raw(38, {}), raw(38, {1})},
        {raw(10, {0x1C}, 5 * 256), raw(10, {0x1C}, 1 * 256)},  // 5 digits in 1 byte
        {nullable(raw(30, {1, 2, 3})), nullable(num<int32_t>(30, 1))},
        {nullable(raw(31, {1, 2})), nullable(num<float>(31, 1))},
    };
    for (auto &c : cases) {
        DataValue x = c.a.dv(), y = c.b.dv();
        int32_t result = 0;
        EXPECT_EQ(adc_compare(&cb_, &x, &y, &result), STATUS_ERROR) << c.a.type;
        EXPECT_EQ(cb_.err_block.err_code, E_ADF2005_BAD_DTLEN);
    }
}

}  // namespace
