// Value conversion through the registry and search keys of the numeric,
// logical-key and operator-only requests, on a started facility.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "adc.h"
#include "adc_values.h"
#include "adckey.h"
#include "cm.h"
#include "cv.h"
#include "resolve_fixture.h"

namespace {

using adc_test::counted;
using adc_test::num;
using adc_test::Value;

// A packed decimal of precision p and scale s.
Value packed(double x, int p, int s)
{
    Value v;
    // A packed decimal of precision p takes p / 2 + 1 bytes: p = 5 gives 3 bytes and p = 7 gives
    // 4.
    v.bytes.assign(static_cast<size_t>(p / 2 + 1), 0);
    // A CVfpk failure is reported as a test failure, but the value is still returned.
    EXPECT_EQ(CVfpk(p, s, v.bytes.data(), x), OK);
    v.type = 10;
    // Precision goes in the high byte and scale in the low byte, so (5, 2) gives 5 * 256 + 2 =
    // 1282.
    v.prec = static_cast<int16_t>(p * 256 + s);
    return v;
}

class CvintoConvert : public resolve_test::RegistryTest {
protected:
    void SetUp() override
    {
        RegistryTest::SetUp();
        cb_ = adc_test::session();
        // The message buffer is attached so that message() can read what a routine reported.
        cb_.err_block.msg_buffer = message_;
        cb_.err_block.msg_buffer_length = sizeof message_;
    }
    int32_t convert(Value &src, Value &dst)
    {
        // The code and the message length are cleared before each call, so a stale value from an
        // earlier conversion cannot satisfy a check.
        cb_.err_block.err_code = 0;
        cb_.err_block.msg_length = 0;
        DataValue s = src.dv(), d = dst.dv();
        return adc_cvinto(&cb_, &s, &d);
    }
    std::string message() const
    {
        // The buffer is read up to msg_length rather than to a terminator.
        return std::string(message_, static_cast<size_t>(cb_.err_block.msg_length));
    }
    AdfControlBlock cb_{};
    char message_[256] = {};
};

TEST_F(CvintoConvert, NullSourceSetsOnlyTheNullBitOrFails)
{
    Value src = adc_test::nullable(num<int32_t>(30, 7), true);
    Value dst = adc_test::nullable(num<double>(31, 1.5));
    // The null byte gets an unrelated bit 0x40, so the check below proves that only bit 0 is added
    // and the other bits survive.
    dst.bytes.back() = 0x40;
    const std::vector<unsigned char> before = dst.bytes;
    EXPECT_EQ(convert(src, dst), STATUS_OK);
    EXPECT_EQ(cb_.err_block.err_code, 0);  // no routine ran
    std::vector<unsigned char> want = before;
    want.back() |= 0x01;
    EXPECT_EQ(dst.bytes, want);

    // A target with no null byte cannot take a NULL: the call fails with 0x21012, and the target
    // bytes must match a fresh 1.5.
    Value plain = num<double>(31, 1.5);
    EXPECT_EQ(convert(src, plain), STATUS_ERROR);
    EXPECT_EQ(cb_.err_block.err_code, 0x21012);
    EXPECT_EQ(plain.bytes, num<double>(31, 1.5).bytes);
}

TEST_F(CvintoConvert, UnknownTypesAndTheChosenRoutine)
{
    struct Case {
        const char *what;
        Value src, dst;
        int32_t code;
        // The message is searched only when a routine name is given.
        const char *routine;  // named by the stand-in that ran
    } cases[] = {
        {"unknown source", num<int32_t>(200, 1), num<double>(31, 0), 0x22004, nullptr},
        {"unknown target", num<int32_t>(30, 1), num<double>(8200, 0), 0x22004, nullptr},
        {"integer to float", num<int32_t>(30, 1), num<double>(31, 0), 0, nullptr},
    };
    for (auto &c : cases) {
        cb_.err_block.err_code = 0;
        convert(c.src, c.dst);
        EXPECT_EQ(cb_.err_block.err_code, c.code) << c.what;
        if (c.code == 0) {
            // A successful case must leave the bytes of the double 1.0, the integer 1 converted.
            EXPECT_EQ(c.dst.bytes, num<double>(31, 1).bytes) << c.what;
        }
        if (c.routine != nullptr) {
            EXPECT_NE(message().find(c.routine), std::string::npos) << c.what << ": " << message();
        }
    }
}

TEST_F(CvintoConvert, VaryingIntoLongerVarying)
{
    Value src = counted(21, {'a', 'b'});
    // The target is nullable with its null flag set and room for 40 bytes. After the conversion
    // the count is 2 in byte 0, the text starts at byte 2, and the null byte is cleared.
    Value dst = adc_test::nullable(counted(21, {}, 40), true);
    EXPECT_EQ(convert(src, dst), STATUS_OK);
    EXPECT_EQ(dst.bytes[0], 2);
    EXPECT_EQ(dst.bytes[2], 'a');
    EXPECT_EQ(dst.bytes[3], 'b');
    EXPECT_EQ(dst.bytes.back(), 0);
}

TEST_F(CvintoConvert, NullableTargetHasItsNullByteClearedFirst)
{
    Value src = num<int32_t>(30, 7);
    // The status is ignored; only the cleared null byte of a target that started as NULL is
    // checked.
    Value dst = adc_test::nullable(num<double>(31, 0), true);
    convert(src, dst);
    EXPECT_EQ(dst.bytes.back(), 0);
}

// Coercions of the boolean, uuid, logical-key and bit-string families and of
// integers between widths, each through the routine of its instance.
TEST_F(CvintoConvert, FamilyCoercionsConvert)
{
    // text drops the terminating zero, and chars builds a fixed character value of exactly strlen
    // bytes.
    auto text = [](const char *s) { return std::vector<unsigned char>(s, s + std::strlen(s)); };
    auto chars = [&](int16_t type, const char *s) {
        Value v;
        v.bytes = text(s);
        v.type = type;
        return v;
    };
    struct Case {
        const char *what;
        Value src, dst, want;
    } cases[] = {
        {"char to boolean", chars(20, "TRUE"), num<uint8_t>(38, 0), num<uint8_t>(38, 1)},
        {"integer to boolean", num<int32_t>(30, 0), num<uint8_t>(38, 1), num<uint8_t>(38, 0)},
        {"boolean to varchar", num<uint8_t>(38, 1), counted(21, {}, 5),
         counted(21, text("TRUE"), 1)},
        {"boolean to integer", num<uint8_t>(38, 1), num<int32_t>(30, 0), num<int32_t>(30, 1)},
        {"integer into a narrower integer", num<int32_t>(30, 300), num<int16_t>(30, 0),
         num<int16_t>(30, 300)},
        {"varchar to bit varying", counted(21, text("101")), adc_test::bits("00000000"),
         adc_test::bits("101")},
    };
    for (auto &c : cases) {
        EXPECT_EQ(convert(c.src, c.dst), STATUS_OK) << c.what << ": " << message();
        EXPECT_EQ(c.dst.bytes, c.want.bytes) << c.what;
    }

    // Round trips through text: a uuid and a table key come back unchanged.
    Value id_text = chars(20, "12345678-9abc-def0-1234-56789abcdef0");
    // The round trip goes from text to a 16-byte type-55 value and back to type 37 text. The
    // result must equal the original string, and the 16 bytes themselves are not checked.
    Value id = adc_test::raw(55, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    ASSERT_EQ(convert(id_text, id), STATUS_OK) << message();
    Value back = counted(37, {}, 36);
    ASSERT_EQ(convert(id, back), STATUS_OK) << message();
    EXPECT_EQ(back.bytes, counted(37, text("12345678-9abc-def0-1234-56789abcdef0")).bytes);

    // The 8-byte type-12 key goes to an 8-character value and back. Only the round trip is
    // compared, not the text in between.
    Value key = adc_test::raw(12, {1, 2, 3, 4, 5, 6, 7, 8});
    Value key_text = chars(20, "........");
    ASSERT_EQ(convert(key, key_text), STATUS_OK) << message();
    Value key_back = adc_test::raw(12, {0, 0, 0, 0, 0, 0, 0, 0});
    ASSERT_EQ(convert(key_text, key_back), STATUS_OK) << message();
    EXPECT_EQ(key_back.bytes, key.bytes);
}

// A cast found only by coercing its argument first (ansidate of a character
// value, for a boolean) would hand the routine a value of another type: no
// conversion, and the target is left alone.
TEST_F(CvintoConvert, CastNeedingItsArgumentCoercedIsRefused)
{
    Value src = num<uint8_t>(38, 1);
    // The target is prefilled with 9s, so any write by a refused conversion would show in the last
    // check.
    Value dst = adc_test::raw(4, {9, 9, 9, 9});
    EXPECT_EQ(convert(src, dst), STATUS_ERROR);
    EXPECT_EQ(cb_.err_block.err_code, 0x22009);
    EXPECT_EQ(dst.bytes, adc_test::raw(4, {9, 9, 9, 9}).bytes);
}

// ---- Keys -----------------------------------------------------------------

struct Key {
    // A key value, the two output buffers, and the operator together form one request for build().
    Value key;
    Value low, high;
    int16_t op;
};

class KeyBuildNumeric : public resolve_test::RegistryTest {
protected:
    void SetUp() override
    {
        RegistryTest::SetUp();
        cb_ = adc_test::session();
    }
    // Builds the keys; the block afterwards in kb_.
    int32_t build(Key &k, bool with_data = true)
    {
        // The whole block is rebuilt on each call, so no type, operator or flag from an earlier
        // build carries over. kb_ keeps the result for the checks.
        cb_.err_block.err_code = 0;
        kb_ = KeyBuildBlock{};
        kb_.kb_key = k.key.dv();
        // With with_data false the key data pointer is null, which tests builders that must work
        // without a key value.
        if (!with_data) kb_.kb_key.db_data = nullptr;
        kb_.kb_low = k.low.dv();
        kb_.kb_high = k.high.dv();
        kb_.kb_op = k.op;
        return adc_keybld(&cb_, &kb_);
    }
    AdfControlBlock cb_{};
    KeyBuildBlock kb_{};
};

template <typename T> T as(const Value &v)
{
    // memcpy reads the first sizeof(T) bytes without any alignment requirement, so the vector must
    // hold at least that many.
    T x{};
    std::memcpy(&x, v.bytes.data(), sizeof x);
    return x;
}

TEST_F(KeyBuildNumeric, IntegerColumns)
{
    struct Case {
        const char *what;
        Value key;
        // The column width in bytes is 1, 2, 4 or 8, and it selects how the keys are written and
        // read.
        int width;
        int16_t op;
        int32_t type;
        int64_t low, high;  // checked when the key is of that kind
        int16_t op_after;
    } cases[] = {
        {"5 > on i2", num<int32_t>(30, 5), 2, ADC_OP_GT, LowKey, 6, 32767, ADC_OP_GE},
        {"40000 = on i2", num<int32_t>(30, 40000), 2, ADC_OP_EQ, NoMatch, 32767, -32768, ADC_OP_EQ},
        {"40000 < on i2", num<int32_t>(30, 40000), 2, ADC_OP_LT, AllMatch, -32768, 32767,
         ADC_OP_LT},
        {"40000 > on i2", num<int32_t>(30, 40000), 2, ADC_OP_GT, NoMatch, 32767, -32768, ADC_OP_GT},
        {"2.5 >= on i4", num<double>(31, 2.5), 4, ADC_OP_GE, LowKey, 3, INT32_MAX, ADC_OP_GE},
        {"2.5 = on i4", num<double>(31, 2.5), 4, ADC_OP_EQ, NoMatch, INT32_MAX, INT32_MIN,
         ADC_OP_EQ},
        {"-2.5 >= on i4", num<double>(31, -2.5), 4, ADC_OP_GE, LowKey, -2, INT32_MAX, ADC_OP_GE},
        // A rounded key only changes the operator.
        {"2.5 > on i4", num<double>(31, 2.5), 4, ADC_OP_GT, LowKey, 3, INT32_MAX, ADC_OP_GE},
        {"2.5 < on i4", num<double>(31, 2.5), 4, ADC_OP_LT, HighKey, INT32_MIN, 2, ADC_OP_LE},
        // Below zero the high key is the next integer down, not the truncation.
        {"-2.5 < on i4", num<double>(31, -2.5), 4, ADC_OP_LT, HighKey, INT32_MIN, -3, ADC_OP_LE},
        {"money 300.00 = on i1", num<double>(5, 30000.0), 1, ADC_OP_EQ, NoMatch, 127, -128,
         ADC_OP_EQ},
        {"money 2.50 >= on i2", num<double>(5, 250.0), 2, ADC_OP_GE, LowKey, 3, 32767, ADC_OP_GE},
        {"decimal 12.30 = on i8", packed(12.3, 5, 2), 8, ADC_OP_EQ, NoMatch, INT64_MAX, INT64_MIN,
         ADC_OP_EQ},
        {"decimal -12.00 <= on i8", packed(-12, 5, 2), 8, ADC_OP_LE, HighKey, INT64_MIN, -12,
         ADC_OP_LE},
        {"decimal -12.5 <= on i2", packed(-12.5, 5, 1), 2, ADC_OP_LE, HighKey, -32768, -13,
         ADC_OP_LE},
        {"1e19 > on i8", num<double>(31, 1e19), 8, ADC_OP_GT, NoMatch, INT64_MAX, INT64_MIN,
         ADC_OP_GT},
        {"same type 7 < on i4", num<int32_t>(30, 7), 4, ADC_OP_LT, HighKey, INT32_MIN, 6,
         ADC_OP_LE},
        {"same type min < on i4", num<int32_t>(30, INT32_MIN), 4, ADC_OP_LT, HighKey, INT32_MIN,
         INT32_MIN, ADC_OP_LT},
        // The builder writes the low key only; the same type fills both.
        {"8-byte 7 <> on i2", num<int64_t>(30, 7), 2, ADC_OP_NE, NoKey, 7, 99, ADC_OP_NE},
        {"i2 7 <> on i2", num<int16_t>(30, 7), 2, ADC_OP_NE, NoKey, 7, 7, ADC_OP_NE},
    };
    for (auto &c : cases) {
        // The column takes the first width bytes of x, which hold the low-order part of the value
        // on a little-endian host.
        auto column = [&](int64_t x) {
            Value v;
            v.bytes.resize(static_cast<size_t>(c.width), 0);
            std::memcpy(v.bytes.data(), &x, static_cast<size_t>(c.width));
            v.type = 30;
            return v;
        };
        // Reading sign-extends by width, so a one-byte 0x80 reads as -128.
        auto read = [&](const Value &v) {
            switch (c.width) {
                case 1: return static_cast<int64_t>(static_cast<int8_t>(v.bytes[0]));
                case 2: return static_cast<int64_t>(as<int16_t>(v));
                case 4: return static_cast<int64_t>(as<int32_t>(v));
                default: return as<int64_t>(v);
            }
        };
        // Both keys start at 99, so a side the builder does not write still reads 99. The "8-byte
        // 7 <> on i2" row expects exactly that for the high key.
        Key k{c.key, column(99), column(99), c.op};
        ASSERT_EQ(build(k), STATUS_OK) << c.what;
        EXPECT_EQ(kb_.kb_type, c.type) << c.what;
        EXPECT_EQ(kb_.kb_op, c.op_after) << c.what;
        // Both sides are checked in every row. A NoMatch row such as "40000 = on i2" must leave
        // low 32767 and high -32768, an empty range.
        EXPECT_EQ(read(k.low), c.low) << c.what;
        EXPECT_EQ(read(k.high), c.high) << c.what;
    }
}

TEST_F(KeyBuildNumeric, FloatMoneyDecimalColumns)
{
    // float(4) column, 1e39 <=: above every float(4).
    Key f{num<double>(31, 1e39), num<float>(31, 0), num<float>(31, 0), ADC_OP_LE};
    ASSERT_EQ(build(f), STATUS_OK);
    EXPECT_EQ(kb_.kb_type, AllMatch);

    // float column, > on the same type: the value stays, the operator changes.
    Key g{num<double>(31, 1.25), num<double>(31, 0), num<double>(31, 0), ADC_OP_GT};
    ASSERT_EQ(build(g), STATUS_OK);
    EXPECT_EQ(kb_.kb_type, LowKey);
    EXPECT_EQ(as<double>(g.low), 1.25);
    EXPECT_EQ(kb_.kb_op, ADC_OP_GE);

    // money column, integer 5, =.
    Key m{num<int32_t>(30, 5), num<double>(5, 0), num<double>(5, 0), ADC_OP_EQ};
    ASSERT_EQ(build(m), STATUS_OK);
    EXPECT_EQ(kb_.kb_type, ExactKey);
    EXPECT_EQ(as<double>(m.low), 500.0);
    EXPECT_EQ(as<double>(m.high), 500.0);

    // money column, integer 5, >: one hundredth above.
    Key m2{num<int32_t>(30, 5), num<double>(5, 0), num<double>(5, 0), ADC_OP_GT};
    ASSERT_EQ(build(m2), STATUS_OK);
    EXPECT_EQ(kb_.kb_type, LowKey);
    EXPECT_EQ(as<double>(m2.low), 501.0);

    // decimal(5,2): 123456.7 is above it, -123456.7 below.
    struct {
        double x;
        int32_t type;
    } decs[] = {{123456.7, NoMatch}, {-123456.7, AllMatch}};
    for (auto &d : decs) {
        // decimal(5,2) reaches at most 999.99, so > 123456.7 matches nothing and > -123456.7
        // matches every row.
        Key k{packed(d.x, 7, 1), packed(0, 5, 2), packed(0, 5, 2), ADC_OP_GT};
        ASSERT_EQ(build(k), STATUS_OK) << d.x;
        EXPECT_EQ(kb_.kb_type, d.type) << d.x;
    }
    // decimal(5,2), integer 12 <=: the key holds 12.00.
    Key k{num<int32_t>(30, 12), packed(0, 5, 2), packed(0, 5, 2), ADC_OP_LE};
    ASSERT_EQ(build(k), STATUS_OK);
    EXPECT_EQ(kb_.kb_type, HighKey);
    // The key is compared byte for byte with a packed 12 of the column's own precision and scale.
    EXPECT_EQ(k.high.bytes, packed(12, 5, 2).bytes);
}

TEST_F(KeyBuildNumeric, NullsAndOperatorsWithoutValue)
{
    using adc_test::nullable;
    // A nullable value carries a trailing null byte, and bit 0 of that byte is the null flag
    // checked below.
    Value col = nullable(num<int16_t>(30, 5));
    // IS NULL on a nullable column: both keys NULL.
    Key k1{num<int16_t>(30, 0), col, col, ADC_OP_ISNULL};
    ASSERT_EQ(build(k1), STATUS_OK);
    EXPECT_EQ(kb_.kb_type, ExactKey);
    EXPECT_EQ(k1.low.bytes.back() & 1, 1);
    EXPECT_EQ(k1.high.bytes.back() & 1, 1);
    // IS NULL on a column that is not nullable.
    Key k2{num<int16_t>(30, 0), num<int16_t>(30, 5), num<int16_t>(30, 5), ADC_OP_ISNULL};
    ASSERT_EQ(build(k2), STATUS_OK);
    EXPECT_EQ(kb_.kb_type, NoMatch);
    // NoMatch writes an empty range, the maximum as the low key and the minimum as the high key;
    // AllMatch in k3 writes the reverse.
    EXPECT_EQ(as<int16_t>(k2.low), 32767);
    EXPECT_EQ(as<int16_t>(k2.high), -32768);
    // IS NOT NULL: the full range.
    Key k3{num<int16_t>(30, 0), num<int16_t>(30, 5), num<int16_t>(30, 5), ADC_OP_NOTNULL};
    ASSERT_EQ(build(k3), STATUS_OK);
    EXPECT_EQ(kb_.kb_type, AllMatch);
    EXPECT_EQ(as<int16_t>(k3.low), -32768);
    EXPECT_EQ(as<int16_t>(k3.high), 32767);
    // A NULL key: = matches nothing, 117 matches the NULL keys.
    Value null_key = nullable(num<int32_t>(30, 0), true);
    Key k4{null_key, col, col, ADC_OP_EQ};
    ASSERT_EQ(build(k4), STATUS_OK);
    EXPECT_EQ(kb_.kb_type, NoMatch);
    Key k5{null_key, col, col, ADC_OP_EQ_NULLS};
    ASSERT_EQ(build(k5), STATUS_OK);
    EXPECT_EQ(kb_.kb_type, ExactKey);
    EXPECT_EQ(k5.low.bytes.back() & 1, 1);
    // 117 with a value on a nullable column reads as = and clears the null bytes.
    Value set_col = nullable(num<int16_t>(30, 5), true);
    Key k6{num<int32_t>(30, 9), set_col, set_col, ADC_OP_EQ_NULLS};
    ASSERT_EQ(build(k6), STATUS_OK);
    EXPECT_EQ(kb_.kb_type, ExactKey);
    EXPECT_EQ(as<int16_t>(k6.low), 9);
    EXPECT_EQ(as<int16_t>(k6.high), 9);
    // The null byte of set_col started set and must come back 0 once the value 9 is written.
    EXPECT_EQ(k6.high.bytes.back(), 0);
    // <> under QUEL: no limit.
    cb_.query_language = ADF_QUEL;
    Key k7{num<int32_t>(30, 7), num<int16_t>(30, 0), num<int16_t>(30, 0), ADC_OP_NE};
    ASSERT_EQ(build(k7), STATUS_OK);
    EXPECT_EQ(kb_.kb_type, AllMatch);
    cb_.query_language = ADF_SQL;
    // Boolean tests write one byte; a key that is not boolean is refused.
    Key k8{num<int8_t>(38, 0), num<int8_t>(38, 9), num<int8_t>(38, 9), ADC_OP_NOTFALSE};
    ASSERT_EQ(build(k8), STATUS_OK);
    EXPECT_EQ(kb_.kb_type, NoKey);
    // The boolean test writes only byte 0 of the low key, here 1; the other bytes of the preset
    // are not checked.
    EXPECT_EQ(k8.low.bytes[0], 1);
    Key k9{num<int8_t>(38, 0), num<int16_t>(30, 9), num<int16_t>(30, 9), ADC_OP_ISTRUE};
    // A non-boolean column under ISTRUE fails with 0x22004, the same code as an unknown type in
    // conversion.
    EXPECT_EQ(build(k9), STATUS_ERROR);
    EXPECT_EQ(cb_.err_block.err_code, 0x22004);
    // Unknown operator and key type 0.
    Key k10{num<int32_t>(30, 7), num<int16_t>(30, 0), num<int16_t>(30, 0), 77};
    EXPECT_EQ(build(k10), STATUS_ERROR);
    EXPECT_EQ(cb_.err_block.err_code, 0x23002);
    Key k11{num<int32_t>(0, 7), num<int16_t>(30, 0), num<int16_t>(30, 0), ADC_OP_EQ};
    EXPECT_EQ(build(k11), STATUS_ERROR);
    EXPECT_EQ(cb_.err_block.err_code, 0x23002);
}

TEST_F(KeyBuildNumeric, ConversionsOfOtherTypesAndTheirFailures)
{
    // A character key on an integer column goes through the coercion into
    // the column's type: '12' is the exact key 12.
    Key k{counted(21, {'1', '2'}), num<int32_t>(30, 0), num<int32_t>(30, 0), ADC_OP_EQ};
    cb_.err_block.err_code = 0;
    ASSERT_EQ(build(k), STATUS_OK) << std::hex << cb_.err_block.err_code;
    EXPECT_EQ(kb_.kb_type, ExactKey);
    int32_t low = 0;
    std::memcpy(&low, k.low.bytes.data(), sizeof low);
    EXPECT_EQ(low, 12);
    // A float key on a money column is rounded to cents: 1.5 units.
    Key m{num<double>(31, 1.5), num<double>(5, 0), num<double>(5, 0), ADC_OP_EQ};
    cb_.err_block.err_code = 0;
    // Only success and a zero code are checked here; the stored money value is not compared.
    EXPECT_EQ(build(m), STATUS_OK);
    EXPECT_EQ(cb_.err_block.err_code, 0);
    // A column width the integer family lacks.
    Key w{num<int32_t>(30, 1), num<int32_t>(30, 0), num<int32_t>(30, 0), ADC_OP_EQ};
    // A 3-byte integer width is not in the integer family, which makes the failure severe with
    // 0x29999 instead of an ordinary error.
    w.low.bytes.resize(3);
    w.high.bytes.resize(3);
    EXPECT_EQ(build(w), STATUS_SEVERE);
    EXPECT_EQ(cb_.err_block.err_code, 0x29999);
}

TEST_F(KeyBuildNumeric, LogicalKeys)
{
    // The column is a 16-byte type-11 value, so a 16-byte varying key is copied exactly into both
    // sides. A 17-byte key cannot equal any row, and the integer key yields AllMatch.
    std::vector<unsigned char> sixteen(16, 0x5A), seventeen(17, 0x5A);
    Value col;
    col.bytes.assign(16, 0);
    col.type = 11;
    Key k{counted(21, sixteen), col, col, ADC_OP_EQ};
    ASSERT_EQ(build(k), STATUS_OK);
    EXPECT_EQ(kb_.kb_type, ExactKey);
    EXPECT_EQ(k.low.bytes, sixteen);
    EXPECT_EQ(k.high.bytes, sixteen);
    Key k2{counted(21, seventeen), col, col, ADC_OP_EQ};
    ASSERT_EQ(build(k2), STATUS_OK);
    EXPECT_EQ(kb_.kb_type, NoMatch);
    Key k3{num<int32_t>(30, 1), col, col, ADC_OP_EQ};
    ASSERT_EQ(build(k3), STATUS_OK);
    EXPECT_EQ(kb_.kb_type, AllMatch);
}

TEST_F(KeyBuildNumeric, InclusiveStepOnStrings)
{
    struct Case {
        const char *what;
        Value key;
        int16_t op;
        std::vector<unsigned char> after;
        int16_t op_after;
    } cases[] = {
        {"empty varchar", counted(21, {}, 3), ADC_OP_GT, {0, 0, 0, 0, 0}, ADC_OP_GT},
        {"varchar ab >", counted(21, {'a', 'b'}, 1), ADC_OP_GT, {2, 0, 'a', 'c', 0}, ADC_OP_GE},
        {"varchar ab <", counted(21, {'a', 'b'}, 1), ADC_OP_LT, {2, 0, 'a', 'a', 0}, ADC_OP_LE},
        {"char ending FF", adc_test::raw(20, {'a', 0xFF}), ADC_OP_GT, {'a', 0xFF}, ADC_OP_GT},
        {"char ending 00 <", adc_test::raw(20, {'a', 0}), ADC_OP_LT, {'a', 0}, ADC_OP_LT},
    };
    // adc_ixopt is called directly on the key bytes, with only the side the operator uses set:
    // kb_low for >, kb_high for <.
    for (auto &c : cases) {
        KeyBuildBlock kb{};
        kb.kb_op = c.op;
        DataValue dv = c.key.dv();
        (c.op == ADC_OP_GT ? kb.kb_low : kb.kb_high) = dv;
        adc_ixopt(&kb, c.key.type, dv.db_length);
        // The step changes the bytes in place and moves the operator to the inclusive form: "ab" >
        // becomes "ac" with GE, and "ab" < becomes "aa" with LE. A last byte of 0xFF going up, a
        // 0x00 going down, or an empty string is left as it was, with the strict operator kept.
        EXPECT_EQ(c.key.bytes, c.after) << c.what;
        EXPECT_EQ(kb.kb_op, c.op_after) << c.what;
    }
}

}  // namespace

namespace {

// This test calls adc_keybld directly on the fixture's cb_, so kb_ from build() is not involved.
TEST_F(KeyBuildNumeric, OnlyOneKeyWanted)
{
    struct Case {
        const char *what;
        Value key;
        int16_t op;
        bool low, high;  // which keys have data
        int32_t type;
        int16_t want_low, want_high;  // checked where present
    } cases[] = {
        {"= high only", num<int32_t>(30, 5), ADC_OP_EQ, false, true, ExactKey, 0, 5},
        {"= low only", num<int32_t>(30, 5), ADC_OP_EQ, true, false, ExactKey, 5, 0},
        {"> high only", num<int32_t>(30, 5), ADC_OP_GT, false, true, LowKey, 0, 32767},
        {"< low only", num<int32_t>(30, 5), ADC_OP_LT, true, false, HighKey, -32768, 0},
        {"above, no keys", num<int32_t>(30, 70000), ADC_OP_EQ, false, false, NoMatch, 0, 0},
    };
    for (auto &c : cases) {
        // Both buffers start at 99, and a side whose data pointer is nulled must still read 99
        // afterwards.
        Value low = num<int16_t>(30, 99), high = num<int16_t>(30, 99);
        KeyBuildBlock kb{};
        kb.kb_key = c.key.dv();
        kb.kb_low = low.dv();
        kb.kb_high = high.dv();
        // A null data pointer marks a key as not wanted. The builder then writes only the other
        // side: "> high only" still sets the high key to 32767.
        if (!c.low) kb.kb_low.db_data = nullptr;
        if (!c.high) kb.kb_high.db_data = nullptr;
        kb.kb_op = c.op;
        ASSERT_EQ(adc_keybld(&cb_, &kb), STATUS_OK) << c.what;
        EXPECT_EQ(kb.kb_type, c.type) << c.what;
        EXPECT_EQ(as<int16_t>(low), c.low ? c.want_low : 99) << c.what;
        EXPECT_EQ(as<int16_t>(high), c.high ? c.want_high : 99) << c.what;
    }
}

TEST_F(KeyBuildNumeric, BinaryAndDateColumns)
{
    // byte(4), a key of the same type and length: copied.
    Value key = adc_test::raw(23, {1, 2, 3, 4});
    Key k{key, adc_test::raw(23, {0, 0, 0, 0}), adc_test::raw(23, {0, 0, 0, 0}), ADC_OP_GE};
    ASSERT_EQ(build(k), STATUS_OK);
    EXPECT_EQ(kb_.kb_type, LowKey);
    EXPECT_EQ(k.low.bytes, key.bytes);
    // Without key data the date builder leaves the preset.
    Value date = adc_test::raw(4, {0, 0, 0, 0});
    Key d{date, date, date, ADC_OP_LT};
    // The key data pointer is null, yet < still yields a HighKey type without a key value.
    ASSERT_EQ(build(d, false), STATUS_OK);
    EXPECT_EQ(kb_.kb_type, HighKey);
    // A date column with a key that no conversion reaches: an error, not
    // an empty answer.
    Key e{num<int8_t>(38, 1), date, date, ADC_OP_EQ};
    // An unconvertible key on a date column fails with the low status bit and a nonzero code,
    // instead of returning NoMatch.
    EXPECT_EQ(build(e) & 1, 1);
    EXPECT_NE(cb_.err_block.err_code, 0);
}

}  // namespace
