// The money type: rounding to cents, arithmetic, conversions and the
// session's money text.
#include <cmath>
#include <cstring>
#include <string>

#include "adunumtype.h"
#include "numtype_fixture.h"

namespace {

using namespace num_test;

class MoneyType : public NumTest {
protected:
    std::string round(double cents)
    {
        // Rounds the value in place through the pointer; a nonzero status returns the control
        // block's error code instead of a number.
        const int32_t s = adu_11mny_round(&cb_, &cents);
        if (s != 0) return code(cb_.err_block.err_code);
        char buf[48];
        // The "neg:" prefix exposes the sign bit. For example, -0.5 rounds to -1 and prints
        // "neg:-1", while -0.4 prints "0" without the prefix, so the routine yields a positive
        // zero there.
        std::snprintf(buf, sizeof buf, "%s%.17g", std::signbit(cents) ? "neg:" : "", cents);
        return buf;
    }
    // A binary money routine: the cents, the raised code, or the error.
    std::string binary(int32_t (*op)(AdfControlBlock *, DataValue *, DataValue *, DataValue *),
                       Value a, Value b, int width = 8)
    {
        // An 8-byte result gets type 5 and any other width gets type 31; the result is read back
        // as double or float to match.
        Value r = area(width == 8 ? 5 : 31, width);
        // Cleared so that a code raised by an earlier call does not show up in this one's result.
        raised_code = 0;
        const int32_t s = op(&cb_, a.get(), b.get(), r.get());
        char buf[48];
        std::snprintf(buf, sizeof buf, "%.17g",
                      width == 8 ? read_as<double>(r) : static_cast<double>(read_as<float>(r)));
        // The stored result is reported even on failure, so the tests can see what the routine
        // wrote. For example, 700 / 0 gives "0x10A30:0".
        if (s != 0) return code(cb_.err_block.err_code) + ":" + buf;
        // A raised code with status 0 means the routine went on and stored a value; the pair shows
        // both.
        return raised_code ? code(raised_code) + ":" + buf : buf;
    }
};

TEST_F(MoneyType, RoundingToWholeCents)
{
    struct Case {
        double cents;
        const char *want;
    } cases[] = {
        {0.5, "1"},
        {-0.5, "neg:-1"},
        {0.4999995, "1"},
        {-0.4, "0"},
        {-0.0, "0"},
        {123.45, "123"},
        {99999999999999.49, "99999999999999"},
        {99999999999999.5, "0x25031"},
        {-99999999999999.5, "0x25032"},
        {std::nan(""), "0x25031"},
    };
    for (const Case &c : cases) EXPECT_EQ(round(c.cents), c.want) << c.cents;
}

TEST_F(MoneyType, Arithmetic)
{
    struct Case {
        const char *what;
        std::string got;
        const char *want;
    } cases[] = {
        {"money * int", binary(adu_10mny_multu, money(1234), i4(2)), "2468"},
        {"money * float", binary(adu_10mny_multu, money(1000), f8(0.333)), "333"},
        {"money / money", binary(adu_8mny_divu, money(700), money(350)), "200"},
        {"money / 0", binary(adu_8mny_divu, money(700), i4(0)), "0x10A30:0"},
        {"money / NaN", binary(adu_8mny_divu, money(700), f8(std::nan(""))), "0x25031:nan"},
        {"money * NaN", binary(adu_10mny_multu, money(700), f8(std::nan(""))), "0x25031:nan"},
        {"7 / $3.50", binary(adu_7mny_divf, i4(7), money(350)), "2"},
        {"7 / $3.50 as float4", binary(adu_7mny_divf, i4(7), money(350), 4), "2"},
        {"7 / $0", binary(adu_7mny_divf, i4(7), money(0)), "0x10A30:0"},
        {"add", binary(adu_4mny_addu, money(150), money(-50)), "100"},
        {"add beyond the limit stores the sum",
         binary(adu_4mny_addu, money(99999999999999.0), money(1)), "0x25031:100000000000000"},
        {"sub below the limit", binary(adu_12mny_subu, money(-99999999999999.0), money(1)),
         "0x25032:-100000000000000"},
    };
    for (Case &c : cases) EXPECT_EQ(c.got, c.want) << c.what;
    // Text operands are read by the money text parser.
    Value r = money(0);
    Value v = vch("12.34");
    Value two = i4(2);
    EXPECT_EQ(outcome(adu_10mny_multu(&cb_, v.get(), two.get(), r.get())), "ok");
    EXPECT_EQ(read_as<double>(r), 2468.0);
}

TEST_F(MoneyType, NumbersToMoneyAndBack)
{
    Value r = money(0);
    Value n = f8(12.345);
    ASSERT_EQ(adu_numtomny(&cb_, n.get(), r.get()), 0);
    // 12.345 becomes 1234.5 cents, which rounds up to 1235.
    EXPECT_EQ(read_as<double>(r), 1235.0);
    Value big = f8(1000000000000.49);
    EXPECT_EQ(outcome(adu_numtomny(&cb_, big.get(), r.get())), "0x25031");
    Value small = dec("-1000000000000.49", 15, 2);
    EXPECT_EQ(outcome(adu_numtomny(&cb_, small.get(), r.get())), "0x25032");

    Value m = money(-1234);
    Value d = dec_area(5, 2);
    ASSERT_EQ(adu_1mnytonum(&cb_, m.get(), d.get()), 0);
    EXPECT_EQ(dec_text(d), "-12.34");
    Value tiny = dec_area(3, 2);
    ASSERT_EQ(adu_1mnytonum(&cb_, m.get(), tiny.get()), 0);
    // -12.34 does not fit a decimal of precision 3 and scale 2, so the overflow is raised while
    // the call still returns 0.
    EXPECT_EQ(raised_code, EXDECOVF);
    // A packed zero, not the bytes the decimal held before.
    EXPECT_EQ(tiny.all(), std::string("\0\x0C", 2));
    Value f = area(31, 4);
    ASSERT_EQ(adu_1mnytonum(&cb_, m.get(), f.get()), 0);
    // The float result is compared with the float literal -12.34f, not the double.
    EXPECT_EQ(read_as<float>(f), -12.34f);

    struct Hmap {
        double cents;
        int32_t want;
    } maps[] = {{-199, -1}, {1e12, 2147483647}, {-1e12, INT32_MIN}, {std::nan(""), 0}};
    for (const Hmap &h : maps) {
        Value v = money(h.cents);
        // Pre-filled with 7 so that a routine which writes nothing fails the check.
        Value out = i4(7);
        ASSERT_EQ(adu_5mnyhmap(&cb_, v.get(), out.get()), 0);
        EXPECT_EQ(read_as<int32_t>(out), h.want) << h.cents;
    }
    // Pre-set to 9 so that the comparison result must actually be written.
    int32_t cmp = 9;
    Value a = money(-1), b = money(1);
    ASSERT_EQ(adu_6mny_cmp(&cb_, a.get(), b.get(), &cmp), 0);
    EXPECT_EQ(cmp, -1);
}

TEST_F(MoneyType, TextInTheSessionFormat)
{
    struct Case {
        const char *symbol;
        int sign_pos, prec;
        bool right, comma;
        double cents;
        int16_t type;
        const char *want;
    } cases[] = {
        {"$", 0, 2, false, false, -5, 21, "$-0.05"},
        {"$", 1, 2, false, false, -5, 21, "-0.05$"},
        {"$", 2, 2, false, false, -0.0, 21, "0.00"},
        {"", 0, 0, false, false, 150, 21, "2"},
        {"", 0, 0, false, false, 250, 21, "2"},
        {"", 0, 1, false, false, 1234, 21, "12.3"},
        {"", 0, 1, false, false, 5, 21, "0.0"},
        {"", 0, 2, false, true, 1234, 21, "12,34"},
        {"EUR", 1, 2, false, false, 12345678901234, 21, "123456789012.34EUR"},
        {"", 2, 2, true, false, 1234, 21, "               12.34"},
        {"", 2, 2, true, false, 1234, 41, "12.34"},
    };
    for (const Case &c : cases) {
        // Every session field is set on each pass, so no case inherits the previous one's format.
        std::snprintf(cb_.money_symbol, sizeof cb_.money_symbol, "%s", c.symbol);
        cb_.money_sign_pos = c.sign_pos;
        cb_.money_prec = c.prec;
        cb_.money_right_justify = c.right;
        cb_.decimal_given = c.comma;
        cb_.decimal_char[0] = c.comma ? ',' : '.';
        Value m = money(c.cents);
        // A 42-byte area holds any of these texts. Type 21 output is read through its count.
        Value r = area(c.type, 42);
        ASSERT_EQ(adu_9mnytostr(&cb_, m.get(), r.get()), 0) << c.want;
        EXPECT_EQ(r.counted(), c.want) << c.cents;
    }
}

TEST_F(MoneyType, TextIntoNationalAndCopyCoercion)
{
    std::snprintf(cb_.money_symbol, sizeof cb_.money_symbol, "%s", "$");
    cb_.money_sign_pos = 0;
    cb_.money_prec = 2;
    Value m = money(1234);
    // The 22 bytes hold the 2-byte count and room for 10 UTF-16 units; "$12.34" uses 6 units, so
    // the text occupies bytes 2 to 13.
    Value n = area(27, 22);
    ASSERT_EQ(adu_9mnytostr(&cb_, m.get(), n.get()), 0);
    EXPECT_EQ(n.count(), 6);
    EXPECT_EQ(n.all().substr(2, 12), adu_test::utf16(u"$12.34"));

    Value c = area(20, 10);
    ASSERT_EQ(adu_cpmnytostr(&cb_, m.get(), c.get()), 0);
    // The fixed 10-byte area is blank-padded after the text; once money_right_justify is set, the
    // padding comes before it.
    EXPECT_EQ(c.all(), "$12.34    ");
    cb_.money_right_justify = 1;
    ASSERT_EQ(adu_cpmnytostr(&cb_, m.get(), c.get()), 0);
    EXPECT_EQ(c.all(), "    $12.34");
    Value v = area(21, 8);
    ASSERT_EQ(adu_cpmnytostr(&cb_, m.get(), v.get()), 0);
    EXPECT_EQ(v.counted(), "$12.34");
}

}  // namespace
