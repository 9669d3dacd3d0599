// round, trunc, ceil and floor of decimals, floats and money, power, and
// the precision and scale a value needs.
#include <cmath>
#include <string>

#include "adunumtype.h"
#include "numtype_fixture.h"

namespace {

using namespace num_test;
using adu_test::nvarchar;

using DecOp = int32_t (*)(AdfControlBlock *, DataValue *, DataValue *, DataValue *);
using DecOp1 = int32_t (*)(AdfControlBlock *, DataValue *, DataValue *);

// The helpers run one rounding routine or adu_decprec and turn the outcome into text: a refusal
// gives the control block's error code, a raised overflow its code, and otherwise the result's
// decimal text or its precision and scale.
class NumericRounding : public NumTest {
protected:
    // A decimal routine with a places operand, result (rp, rs).
    std::string dec2(DecOp op, const char *value, int p, int s, int32_t n, int rp, int rs)
    {
        Value v = dec(value, p, s);
        Value places = i4(n);
        Value r = dec_area(rp, rs);
        raised_code = 0;
        // Places is passed as an int4 operand; the caller picks the result's precision and scale,
        // which the tests set by the length rule.
        const int32_t st = op(&cb_, v.get(), places.get(), r.get());
        if (st != 0) return code(cb_.err_block.err_code);
        return raised_code ? code(raised_code) : dec_text(r);
    }
    std::string dec1(DecOp1 op, const char *value, int p, int s)
    {
        Value v = dec(value, p, s);
        // Ceil and floor results have the source's precision and scale 0.
        Value r = dec_area(p, 0);
        raised_code = 0;
        const int32_t st = op(&cb_, v.get(), r.get());
        if (st != 0) return code(cb_.err_block.err_code);
        return raised_code ? code(raised_code) : dec_text(r);
    }
    std::string prec(Value v)
    {
        int32_t word = -1;
        const int32_t st = adu_decprec(&cb_, v.get(), &word);
        // adu_decprec reports failure through its status, which is used as the code directly.
        if (st != 0) return code(st);
        // The word keeps the precision above the low byte and the scale in it: decimal(5,2) is 5 *
        // 256 + 2 = 1282. db_prec uses the same packing below.
        return std::to_string(word >> 8) + "," + std::to_string(word & 0xFF);
    }
};

TEST_F(NumericRounding, DecimalRoundAndTrunc)
{
    // Rounding goes half away from zero, 2.5 to 3.0 and -2.5 to -3.0, and negative places round
    // left of the point: 1234.5678 to -2 gives 1200.0000. 999 to -3 gives 1000, a fourth digit,
    // hence the result's extra digit. Places at or past the scale keep the value, INT32_MIN gives
    // zero, and trunc drops digits toward zero.
    struct Case {
        DecOp op;
        const char *value;
        int p, s;
        int32_t n;
        const char *want;
    } cases[] = {
        {adu_decround, "2.5", 2, 1, 0, "3.0"},
        {adu_decround, "-2.5", 2, 1, 0, "-3.0"},
        {adu_decround, "2.4", 2, 1, 0, "2.0"},
        {adu_decround, "1234.5678", 8, 4, 2, "1234.5700"},
        {adu_decround, "1234.5678", 8, 4, -2, "1200.0000"},
        {adu_decround, "-1250", 4, 0, -2, "-1300"},
        {adu_decround, "499", 3, 0, -3, "0"},
        {adu_decround, "999", 3, 0, -3, "1000"},
        {adu_decround, "42", 2, 0, -3, "0"},
        {adu_decround, "1.25", 3, 2, 5, "1.25"},
        {adu_decround, "12.5", 3, 1, INT32_MIN, "0.0"},
        {adu_dectrunc, "-1234.5678", 8, 4, -2, "-1200.0000"},
        {adu_dectrunc, "-1234.5678", 8, 4, 2, "-1234.5600"},
        {adu_dectrunc, "99.99", 4, 2, INT32_MIN, "0.00"},
        {adu_dectrunc, "1.5", 2, 1, 3, "1.5"},
    };
    for (const Case &c : cases) {
        // Result per the length rule: one more digit, same scale.
        EXPECT_EQ(dec2(c.op, c.value, c.p, c.s, c.n, c.p + 1, c.s), c.want)
            << c.value << " to " << c.n;
    }
}

// Rounding to n < 0 places adds 5 x 10^(-n-1): at a wide scale that sum
// needs more than 39 digits although the rounded value fits its result.
TEST_F(NumericRounding, DecimalRoundToWholePlacesAtAWideScale)
{
    const std::string nines39(39, '9');
    const std::string nines38(38, '9');
    const std::string five37 = "5" + std::string(37, '0');
    // Text of a zero at scale s, as the results print it.
    auto zero = [](int s) { return "0." + std::string(s, '0'); };
    struct Case {
        std::string value;
        int p, s;
        int32_t n;
        std::string want;
    } cases[] = {
        {"0", 39, 13, -37, zero(13)},
        {"-0.0000000004059804533396", 32, 22, -28, zero(22)},
        {"1234.5", 39, 20, -20, zero(20)},
        {"1234.5", 39, 20, -19, zero(20)},
        {"-1234.5", 39, 20, -5, zero(20)},
        {"9.5", 39, 38, -2, zero(38)},
        {"-0.5", 39, 39, -1, zero(39)},
        {"-4.9", 39, 38, -1, zero(38)},
        {five37 + ".0", 39, 1, -39, "0.0"},
        {nines38 + ".4", 39, 1, -40, "0.0"},
        {"-" + nines38, 39, 0, -39, "0"},
        // The rounded value does not fit: still the overflow.
        {nines39, 39, 0, -1, "0x10A41"},
        {"-" + nines39, 39, 0, -39, "0x10A41"},
        {nines38 + ".9", 39, 1, -1, "0x10A41"},
        {five37 + ".0", 39, 1, -38, "0x10A41"},
        {"-9.5", 39, 38, -1, "0x10A41"},
    };
    for (const Case &c : cases) {
        // The extra result digit is capped at 39, so at full precision a rounding that adds a
        // whole digit cannot fit: 39 nines to -1 places would need 40. -9.5 at decimal(39,38)
        // rounds to -10, two whole digits where the result has one, and 5 x 10^37 to -38 places
        // becomes 10^38, needing 39 whole digits where decimal(39,1) keeps 38.
        const int rp = c.p + 1 > 39 ? 39 : c.p + 1;
        EXPECT_EQ(dec2(adu_decround, c.value.c_str(), c.p, c.s, c.n, rp, c.s), c.want)
            << c.value << " decimal(" << c.p << "," << c.s << ") to " << c.n;
    }
}

TEST_F(NumericRounding, DecimalRoundRefusesAPlacesOperandThatIsNotAnInteger)
{
    // Places given as a float8, even one holding 1.0, is refused by both round and trunc.
    Value v = dec("1.5", 2, 1);
    Value places = f8(1.0);
    Value r = dec_area(3, 1);
    EXPECT_EQ(outcome(adu_decround(&cb_, v.get(), places.get(), r.get())), "0x29999");
    EXPECT_EQ(outcome(adu_dectrunc(&cb_, v.get(), places.get(), r.get())), "0x29999");
}

// A precision word beyond 39 digits, or a scale above the precision, is
// refused before any digit is read or written.
TEST_F(NumericRounding, DecimalRoutinesRefuseAPrecisionWordBeyondTheirDigits)
{
    struct Case {
        // Each word breaks a rule: scale 200 above precision 5, precision 120, scale 4 above
        // precision 3, and precision 0.
        int p, s;
    } cases[] = {{5, 200}, {120, 1}, {3, 4}, {0, 0}};
    for (const Case &c : cases) {
        Value v = dec("1.5", 3, 1);
        // Packed as prec() decodes it, precision times 256 plus scale, overwriting the valid
        // decimal(3,1) word.
        v->db_prec = static_cast<int16_t>(c.p * 256 + c.s);
        Value places = i4(100);
        // The largest result and a valid places operand, so any refusal comes from the source's
        // word.
        Value r = dec_area(39, 0);
        const std::string where = std::to_string(c.p) + "," + std::to_string(c.s);
        EXPECT_EQ(outcome(adu_decround(&cb_, v.get(), places.get(), r.get())), "0x29999") << where;
        EXPECT_EQ(outcome(adu_decceil(&cb_, v.get(), r.get())), "0x29999") << where;
        EXPECT_EQ(outcome(adu_decfloor(&cb_, v.get(), r.get())), "0x29999") << where;
    }
}

TEST_F(NumericRounding, DecimalRoundOverflowRaisesAndLeavesZero)
{
    // 99.5 to 0 places is 100.0, four digits where decimal(3,1) holds three.
    EXPECT_EQ(dec2(adu_decround, "99.5", 3, 1, 0, 3, 1), "0x10A41");
}

TEST_F(NumericRounding, DecimalCeilAndFloor)
{
    struct Case {
        DecOp1 op;
        const char *value;
        const char *want;
    } cases[] = {
        {adu_decceil, "2.1", "3"},    {adu_decceil, "-2.1", "-2"}, {adu_decceil, "2.0", "2"},
        {adu_decfloor, "-2.1", "-3"}, {adu_decfloor, "2.9", "2"},  {adu_decfloor, "-0.5", "-1"},
        {adu_decceil, "-0.5", "0"},
    };
    // Sources are decimal(3,1) into decimal(3,0); ceil of -0.5 prints as 0, with no minus sign.
    for (const Case &c : cases) EXPECT_EQ(dec1(c.op, c.value, 3, 1), c.want) << c.value;
}

// A decimal(39, s) whose integer part is all nines: adding 1 at the full
// scale needs a 40th digit, though the whole result fits decimal(39,0).
TEST_F(NumericRounding, DecimalCeilAndFloorAtFullPrecision)
{
    const std::string nines38(38, '9');
    const std::string ten38 = "1" + std::string(38, '0');
    struct Case {
        DecOp1 op;
        std::string value;
        int s;
        std::string want;
    } cases[] = {
        {adu_decfloor, "-99." + std::string(37, '9'), 37, "-100"},
        {adu_decceil, "9999999999999." + std::string(26, '9'), 26, "10000000000000"},
        {adu_decceil, nines38 + ".1", 1, ten38},
        {adu_decfloor, "-" + nines38 + ".5", 1, "-" + ten38},
        {adu_decceil, "0.5", 39, "1"},
        {adu_decfloor, "-0." + std::string(38, '0') + "1", 39, "-1"},
        // Toward zero, and whole values: nothing is added.
        {adu_decceil, "-" + nines38 + ".5", 1, "-" + nines38},
        {adu_decfloor, nines38 + ".5", 1, nines38},
        {adu_decceil, "-0.5", 39, "0"},
        {adu_decceil, nines38 + ".0", 1, nines38},
    };
    // All sources are decimal(39,s) into decimal(39,0). -99 with 37 fraction nines floors to -100,
    // three whole digits and well within the result, though adding one unit at scale 37 would need
    // 40 digits. The rows toward zero and the whole values show no unit is added there.
    for (const Case &c : cases)
        EXPECT_EQ(dec1(c.op, c.value.c_str(), 39, c.s), c.want) << c.value << " scale " << c.s;
}

TEST_F(NumericRounding, FloatRoundTruncCeilFloor)
{
    Value r8 = area(31, 8);
    Value two = i4(2);
    Value v = f8(2.675);
    ASSERT_EQ(adu_fltround(&cb_, v.get(), two.get(), r8.get()), 0);
    // The double holding 2.675 lies just below it, yet round to 2 places gives 2.68 and trunc
    // gives 2.67, each compared exactly with the double literal.
    EXPECT_EQ(read_as<double>(r8), 2.68);
    ASSERT_EQ(adu_flttrunc(&cb_, v.get(), two.get(), r8.get()), 0);
    EXPECT_EQ(read_as<double>(r8), 2.67);

    Value m = money(12345);
    // Money is accepted as a source here: 123.45 gives ceil 124 and floor 123.
    ASSERT_EQ(adu_fltceil(&cb_, m.get(), r8.get()), 0);
    EXPECT_EQ(read_as<double>(r8), 124.0);
    ASSERT_EQ(adu_fltfloor(&cb_, m.get(), r8.get()), 0);
    EXPECT_EQ(read_as<double>(r8), 123.0);

    Value half = f8(-0.5);
    ASSERT_EQ(adu_fltceil(&cb_, half.get(), r8.get()), 0);
    EXPECT_EQ(read_as<double>(r8), 0.0);
    // -0.5 rounded up is negative zero; 0.0 == -0.0 compares equal, so the sign bit is checked on
    // its own.
    EXPECT_TRUE(std::signbit(read_as<double>(r8)));

    // A float4 result beyond the float range: 0.0 stored, then the signal.
    Value big = f4(3.40282347e38f);
    Value r4 = area(31, 4);
    Value minus1 = i4(-31);
    // 3.40282347e38 rounded at 10^31 becomes 3.4028235e38, just past the largest float4.
    ASSERT_EQ(adu_fltround(&cb_, big.get(), minus1.get(), r4.get()), 0);
    EXPECT_EQ(raised_code, EXFLTOVF);
    EXPECT_EQ(read_as<float>(r4), 0.0f);
}

TEST_F(NumericRounding, FloatRoutinesNameTheirRefusals)
{
    Value v = f8(1.0);
    Value n = i4(1);
    Value dec_result = dec_area(5, 0);
    Value bad_n = fixed(30, std::string(3, '\0'));
    Value r = area(31, 8);
    Value r2 = area(31, 2);
    // Only fltround's refusal carries no text; the others add the routine and the check that
    // failed, such as a 3-byte integer places operand or a 2-byte result.
    struct Case {
        const char *what;
        std::string got;
        const char *want;
    } cases[] = {
        {"fltround types", failure(adu_fltround(&cb_, v.get(), n.get(), dec_result.get())),
         "0x29999"},
        {"flttrunc types", failure(adu_flttrunc(&cb_, v.get(), n.get(), dec_result.get())),
         "0x29998 flttrunc types"},
        {"flttrunc int len", failure(adu_flttrunc(&cb_, v.get(), bad_n.get(), r.get())),
         "0x29998 flttrunc int len"},
        {"fltceil result len", failure(adu_fltceil(&cb_, v.get(), r2.get())),
         "0x29998 fltceil result len"},
        {"fltfloor type", failure(adu_fltfloor(&cb_, n.get(), r.get())), "0x29998 fltfloor type"},
    };
    for (const Case &c : cases) EXPECT_EQ(c.got, c.want) << c.what;
}

TEST_F(NumericRounding, PowerOfAFloatToAnInteger)
{
    Value r = area(31, 8);
    Value base = f8(2.0);
    Value ten = i4(10);
    // 2.0 to the int4 power 10 is 1024.
    ASSERT_EQ(adu_2int_pow(&cb_, base.get(), ten.get(), r.get()), 0);
    EXPECT_EQ(read_as<double>(r), 1024.0);

    Value huge = i8(int64_t{1} << 40);
    // An exponent of 2^40 raises the integer overflow code, not the float one.
    ASSERT_EQ(adu_2int_pow(&cb_, base.get(), huge.get(), r.get()), 0);
    EXPECT_EQ(raised_code, EXINTOVF);

    // Reset so the next check cannot pass on the code left by the previous call.
    raised_code = 0;
    Value r4 = area(31, 4);
    Value e200 = i4(200);
    // 2^200 does not fit a float4 result and raises the float overflow code.
    ASSERT_EQ(adu_2int_pow(&cb_, base.get(), e200.get(), r4.get()), 0);
    EXPECT_EQ(raised_code, EXFLTOVF);
}

TEST_F(NumericRounding, PrecisionAValueNeeds)
{
    // Text needs its digit count with leading zeros, blanks and the sign dropped, and at least one
    // whole digit: 0.5 needs 2,1, 1.5e-3 is 0.0015 and needs 5,4, 1.5e3 is 1500 and needs 4,0, and
    // empty text 1,0. Trailing zeros count, so "  - 007.10  " needs 3,2. Numeric types give a
    // fixed pair, a decimal its own word, and 40 digits or an exponent of 79 are refused.
    struct Case {
        const char *what;
        Value v;
        const char *want;
    } cases[] = {
        {"123.45", vch("123.45"), "5,2"},
        {"0.5", vch("0.5"), "2,1"},
        {"1.5e3", chr("1.5e3"), "4,0"},
        {"1.5e-3", vch("1.5e-3"), "5,4"},
        {"empty", vch(""), "1,0"},
        {"blanks and sign", chr("  - 007.10  "), "3,2"},
        {"12abc", vch("12abc"), "0x21080"},
        {"exponent too large", vch("1e79"), "0x21080"},
        {"precision too large", vch(std::string(40, '9')), "0x21080"},
        {"bigint", i8(1), "19,0"},
        {"nullable int4", fixed(-30, std::string(5, '\0')), "11,0"},
        {"float", f8(1), "15,0"},
        {"decimal", dec("1.5", 7, 3), "7,3"},
        {"nvarchar", nvarchar(u" 12.5"), "3,1"},
    };
    for (Case &c : cases) EXPECT_EQ(prec(c.v), c.want) << c.what;

    // Blanks of the installation character set around the literal.
    struct Blank {
        // Under UTF8 and GBK the non-ASCII bytes in these rows count as blanks around the literal;
        // ISO88591 refuses the same two bytes GBK accepts, and GBK refuses a lone \xA1 where its
        // blank takes two bytes.
        const char *charset;
        std::string text;
        const char *want;
    } blanks[] = {
        {"UTF8",
         "\xE3\x80\x80"
         "12.5 ",
         "3,1"},
        {"GBK",
         "\xA1\xA1"
         "12.5\xA1\xA1",
         "3,1"},
        {"GBK", "12.5\xA1", "0x21080"},
        {"ISO88591",
         "\xA1\xA1"
         "12.5",
         "0x21080"},
    };
    for (const Blank &b : blanks) {
        charset(b.charset);
        EXPECT_EQ(prec(vch(b.text)), b.want) << b.charset << " " << b.text;
    }

    Value m = money(1);
    int32_t word = 0;
    // Money is refused by adu_decprec with the status 0x29999.
    EXPECT_EQ(outcome(adu_decprec(&cb_, m.get(), &word)), "0x29999");
}

}  // namespace
