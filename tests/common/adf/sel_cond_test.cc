// The conditional functions: qx_iftrue, ifnull/nvl and nvl2, plain and on
// arrays, reading and writing null bytes themselves.
#include <cstdint>
#include <cstring>
#include <string>

#include "adires.h"
#include "adusel.h"
#include "cv.h"
#include "string_fixture.h"

namespace {

using adu_test::area;
using adu_test::fixed;
using adu_test::Value;

template <typename T> std::string raw(T x)
{
    return std::string(reinterpret_cast<char *>(&x), sizeof x);
}

// An integer of the width of T; nullable with a trailing null byte.
template <typename T> Value integer(T x, bool nullable = false, bool null = false)
{
    std::string b = raw(x);
    if (nullable) b += null ? '\1' : '\0';
    return fixed(nullable ? -30 : 30, b);
}

Value decimal(int32_t unscaled, int p, int s, bool nullable = false, bool null = false)
{
    std::string b(static_cast<size_t>(p / 2 + 1), '\0');
    EXPECT_EQ(CVlpk(unscaled, p, 0, b.data()), 0);
    if (nullable) b += null ? '\1' : '\0';
    Value v = fixed(nullable ? -10 : 10, b);
    v->db_prec = static_cast<int16_t>(p * 256 + s);
    return v;
}

class SelectCondition : public adu_test::StringTest {
protected:
    void SetUp() override
    {
        StringTest::SetUp();
        cb_.err_block.msg_buffer = text_;
        cb_.err_block.msg_buffer_length = sizeof text_;
    }
    std::string message() const
    {
        return std::string(text_, static_cast<size_t>(cb_.err_block.msg_length));
    }
    char text_[512] = {};
};

TEST_F(SelectCondition, IftrueChoosesByConditionOfEveryWidth)
{
    struct Case {
        Value cond;
        bool chosen;
    } cases[] = {
        {integer<int32_t>(0), false},
        {integer<int32_t>(-1), true},
        {integer<int64_t>(int64_t{1} << 32), true},  // only the high half set
        {integer<int8_t>(0), false},
        {integer<int16_t>(7), true},
    };
    for (auto &c : cases) {
        Value x = fixed(20, "x");
        Value r = area(-20, 2);
        ASSERT_EQ(adu_iftrue(&cb_, c.cond.get(), x.get(), r.get()), 0);
        if (c.chosen)
            EXPECT_EQ(r.all(), std::string("x\0", 2));
        else
            EXPECT_EQ(r.bytes[1], 1) << "NULL expected";
    }
}

TEST_F(SelectCondition, IftrueRefusals)
{
    Value x = fixed(20, "x");
    struct Case {
        Value cond;
        Value result;
        int32_t code;
        const char *text;
    } cases[] = {
        {integer<int32_t>(1, true), area(-20, 2), 0x22080, nullptr},  // nullable condition
        {fixed(31, raw(1.0)), area(-20, 2), 0x22080, nullptr},
        {integer<int32_t>(1), area(20, 2), 0x29998, "adu_iftrue type"},
        {integer<int32_t>(1), area(-20, 4), 0x29998, "adu_iftrue len"},
        {fixed(30, "123"), area(-20, 2), 0x29998, "adu_iftrue val length"},
    };
    for (auto &c : cases) {
        Value before = c.result;
        EXPECT_NE(adu_iftrue(&cb_, c.cond.get(), x.get(), c.result.get()), 0);
        EXPECT_EQ(cb_.err_block.err_code, c.code);
        EXPECT_EQ(c.result.all(), before.all()) << "nothing written on a refusal";
        if (c.text) {
            EXPECT_NE(message().find(c.text), std::string::npos);
        }
    }
}

TEST_F(SelectCondition, IfnullAndNvl2PickAndCopy)
{
    // ifnull of a non-NULL integer copies it unchanged into a nullable result
    Value a = integer<int32_t>(41);
    Value b = integer<int32_t>(42);
    Value r = area(-30, 5);
    ASSERT_EQ(adu_ifnull(&cb_, a.get(), b.get(), r.get()), 0);
    EXPECT_EQ(r.all(), raw(int32_t{41}) + '\0');

    // a NULL first operand gives the second
    Value n = integer<int32_t>(0, true, true);
    Value r2 = area(-30, 5);
    ASSERT_EQ(adu_ifnull(&cb_, n.get(), b.get(), r2.get()), 0);
    EXPECT_EQ(r2.all(), raw(int32_t{42}) + '\0');

    // nvl2: non-NULL test gives the second, NULL test the third; a NULL third
    // of exactly the result's form is copied with its null byte
    Value second = integer<int32_t>(7, true);
    Value third = integer<int32_t>(0, true, true);
    Value r3 = area(-30, 5);
    ASSERT_EQ(adu_nvl2(&cb_, a.get(), second.get(), third.get(), r3.get()), 0);
    EXPECT_EQ(r3.all(), raw(int32_t{7}) + '\0');
    Value r4 = area(-30, 5);
    ASSERT_EQ(adu_nvl2(&cb_, n.get(), second.get(), third.get(), r4.get()), 0);
    EXPECT_EQ(r4.bytes[4], 1) << "NULL third operand gives NULL";
    Value r5 = area(-30, 5);
    ASSERT_EQ(adu_meta_nvl2_all(&cb_, n.get(), nullptr, second.get(), third.get(), r5.get()), 0);
    EXPECT_EQ(r5.bytes[4], 1);
}

TEST_F(SelectCondition, IfnullConvertsIntoResultForm)
{
    // NULL first, a decimal(5,2) 123.45 second, result decimal(7,3): converted
    Value n = decimal(0, 7, 3, true, true);
    Value second = decimal(12345, 5, 2);
    Value r = area(-10, 5);
    r->db_prec = 7 * 256 + 3;
    const int32_t st = adu_ifnull(&cb_, n.get(), second.get(), r.get());
    ASSERT_EQ(st, 0) << std::hex << cb_.err_block.err_code;
    EXPECT_EQ(r.all(), decimal(123450, 7, 3, true).all());

    // a char(2) into a nullable varchar(4) result converts too
    Value ab = fixed(20, "ab");
    Value nv = fixed(-21, std::string("\0\0\0\0\0\0\1", 7));
    Value r2 = area(-21, 7);
    ASSERT_EQ(adu_ifnull(&cb_, nv.get(), ab.get(), r2.get()), 0)
        << std::hex << cb_.err_block.err_code;
    EXPECT_EQ(r2.all().substr(0, 4), std::string("\2\0ab", 4));
    EXPECT_EQ(r2.bytes[6], 0);
}

TEST_F(SelectCondition, ArrayFormsGoThroughTheArrayConversion)
{
    // nvl of two arrays: the chosen array is converted into the result's
    // array type by the array family's conversion.
    Value first = fixed(-96, std::string("\0\0\0\0\1", 5));  // NULL array
    Value second = fixed(96, std::string(4, '\0'));
    Value desc = fixed(23, std::string(8, '\0'));
    Value r = area(-96, 5);
    int32_t st = adu_meta_ifnull(&cb_, first.get(), desc.get(), second.get(), desc.get(),
                                 desc.get(), r.get());
    // The descriptors here are empty: the array family refuses them, which
    // shows the call reached its conversion.
    EXPECT_NE(st, 0);
    EXPECT_EQ(cb_.err_block.err_code, 0x29999);
    EXPECT_EQ(r.bytes[4], 0) << "the result's null byte is cleared first";
}

// ifnull takes two operands of one type (one row per type, the result that
// type, nullable); nvl takes any two.
TEST_F(SelectCondition, IfnullResolvesPerTypeAndNvlTakesAny)
{
    struct Case {
        const char *name;
        int16_t a, b, result;
    } cases[] = {
        {"ifnull", 20, 20, -20}, {"ifnull", 38, 38, -38}, {"ifnull", 10, 10, -10},
        {"ifnull", 27, 27, -27}, {"ifnull", 55, 55, -55}, {"ifnull", 25, 25, -25},
        {"nvl", 30, 30, -39},
    };
    const auto ifnull_routine =
        reinterpret_cast<ADF_ROUTINE>(reinterpret_cast<void (*)(void)>(&adu_ifnull));
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.a));
        ResolveBlock rb{};
        ASSERT_EQ(adi_opid(&cb_, c.name, &rb.rb_opid), STATUS_OK);
        rb.rb_numargs = 2;
        rb.rb_dtargs[0] = c.a;
        rb.rb_dtargs[1] = c.b;
        ASSERT_EQ(adi_resolve(&cb_, &rb, 0), STATUS_OK);
        ASSERT_NE(rb.rb_fidesc, nullptr);
        EXPECT_EQ(rb.rb_fidesc->fi_dtresult, c.result);
        ADF_ROUTINE routine = nullptr;
        ASSERT_EQ(adi_function(&cb_, rb.rb_fidesc, &routine), STATUS_OK);
        EXPECT_EQ(routine, ifnull_routine);
    }
}

}  // namespace
