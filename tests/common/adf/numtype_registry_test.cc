// The registry reaches this family's routines: operator resolution picks
// the instance, its lookup row holds the routine, and the result length
// the instance's rule gives is one the routine fills.
#include <cstring>
#include <string>
#include <vector>

#include "adilen.h"
#include "adires.h"
#include "adunumtype.h"
#include "numtype_fixture.h"

namespace {

using namespace num_test;

// Turns a routine's address into the lookup table's routine type so it can be compared with the
// entries in Adi_fi_lkup; the const_cast comes first because reinterpret_cast cannot drop const.
ADF_ROUTINE routine(const void *address)
{
    return reinterpret_cast<ADF_ROUTINE>(const_cast<void *>(address));
}

class NumericRegistry : public NumTest {
protected:
    // Runs operator resolution for an operator id and its argument types, and returns the chosen
    // instance's descriptor, or nullptr when adi_resolve fails, so each caller asserts non-null
    // before using it.
    const FunctionInstanceDescriptor *resolve(int16_t opid, std::vector<int16_t> args)
    {
        ResolveBlock rb{};
        rb.rb_opid = opid;
        rb.rb_numargs = static_cast<int16_t>(args.size());
        // The argument types go into rb_dtargs in call order, which matters because money *
        // integer and integer * money resolve to different instances.
        for (size_t i = 0; i < args.size(); ++i) rb.rb_dtargs[i] = args[i];
        if (adi_resolve(&cb_, &rb, 0) != STATUS_OK) return nullptr;
        return rb.rb_fidesc;
    }
};

TEST_F(NumericRegistry, ResolutionReachesTheRoutines)
{
    // Each case ties an operator and its argument types to the instance id expected and the
    // routine that instance's lookup row must hold.
    struct Case {
        const char *what;
        int16_t opid;
        std::vector<int16_t> args;
        int16_t id;
        const void *routine;
    } cases[] = {
        {"round(decimal, integer)",
         196,
         {10, 30},
         930,
         reinterpret_cast<const void *>(adu_decround)},
        {"trunc(float, integer)", 197, {31, 30}, 935, reinterpret_cast<const void *>(adu_flttrunc)},
        {"ceil(money)", 198, {5}, 938, reinterpret_cast<const void *>(adu_fltceil)},
        {"power(float, integer)", 2, {31, 30}, 940, reinterpret_cast<const void *>(adu_2int_pow)},
        {"money * money", 1, {5, 5}, 943, reinterpret_cast<const void *>(adu_10mny_multu)},
        {"float8(varchar)", 49, {21}, 917, reinterpret_cast<const void *>(adu_1flt_coerce)},
        {"decimal(varchar, integer)",
         96,
         {21, 30},
         908,
         reinterpret_cast<const void *>(adu_2dec_convert)},
        {"int4(byte varying)", 52, {24}, 552, reinterpret_cast<const void *>(adu_1int_coerce)},
        {"varbit(varchar)", 107, {21}, 971, reinterpret_cast<const void *>(adu_str2bit)},
        {"size(bit)", 67, {14}, 876, reinterpret_cast<const void *>(adu_bitsize)},
        {"table_key(char)", 100, {20}, 881, reinterpret_cast<const void *>(adu_4strtologkey)},
    };
    for (const Case &c : cases) {
        const FunctionInstanceDescriptor *fi = resolve(c.opid, c.args);
        ASSERT_NE(fi, nullptr) << c.what;
        EXPECT_EQ(fi->fi_id, c.id) << c.what;
        // Resolution and routine lookup are checked separately: the instance id must match, and
        // the row that id indexes must point at the expected routine.
        EXPECT_EQ(Adi_fi_lkup[fi->fi_id].fl_routine, routine(c.routine)) << c.what;
    }
}

TEST_F(NumericRegistry, RoundOfADecimalThroughItsLengthRule)
{
    const FunctionInstanceDescriptor *fi = resolve(196, {10, 30});
    ASSERT_NE(fi, nullptr);
    // decimal(8,4) holding 1234.5678, rounded to -2 places, meaning to the hundreds.
    Value v = dec("1234.5678", 8, 4);
    Value n = i4(-2);
    DataValue *ops[2] = {v.get(), n.get()};
    DataValue shape{};
    // The instance's length rule derives the result's length and precision from both operands into
    // shape; 9 * 256 + 4 means precision 9 and scale 4, one digit wider than the operand.
    ASSERT_EQ(adi_0calclen(&cb_, &fi->fi_lenspec, 2, ops, 0, &shape), 0);
    EXPECT_EQ(shape.db_prec, 9 * 256 + 4);
    // The result area is sized from the rule and given its precision, so the routine fills exactly
    // what the rule promised.
    Value r = area(10, shape.db_length);
    r->db_prec = shape.db_prec;
    using Round = int32_t (*)(AdfControlBlock *, DataValue *, DataValue *, DataValue *);
    // The lookup entry is cast through void * to the concrete three-operand signature before it is
    // called.
    auto run = reinterpret_cast<Round>(reinterpret_cast<void *>(Adi_fi_lkup[fi->fi_id].fl_routine));
    ASSERT_EQ(run(&cb_, v.get(), n.get(), r.get()), 0);
    // dec_text prints with the result's own scale 4, so rounding 1234.5678 to the hundreds reads
    // 1200.0000.
    EXPECT_EQ(dec_text(r), "1200.0000");
}

// The conversion functions users call and the coercions the expression
// builder asks for, over the character, national, number and money types.
TEST_F(NumericRegistry, ConversionsOfTextAndNumbersResolve)
{
    const void *to_int = reinterpret_cast<const void *>(adu_1int_coerce);
    const void *to_flt = reinterpret_cast<const void *>(adu_1flt_coerce);
    const void *to_dec = reinterpret_cast<const void *>(adu_1dec_coerce);
    const void *str_mny = reinterpret_cast<const void *>(adu_2strtomny);
    const void *num_mny = reinterpret_cast<const void *>(adu_numtomny);
    const void *mny_num = reinterpret_cast<const void *>(adu_1mnytonum);
    struct Case {
        const char *what;
        int16_t opid;
        std::vector<int16_t> args;
        int16_t id;
        const void *routine;
        // A case gives -1 when the instance takes its length from the operand instead of fixing
        // one; the loop skips the length check then.
        int32_t length;  // the result length the instance fixes
    } cases[] = {
        {"int4(c)", 52, {32}, 1667, to_int, 4},
        {"int8(char)", 174, {20}, 1671, to_int, 8},
        {"int4(varchar)", 52, {21}, 1674, to_int, 4},
        {"int1(varchar)", 50, {21}, 1675, to_int, 1},
        {"int2(text)", 51, {37}, 1678, to_int, 2},
        {"int4(nchar)", 52, {26}, 1681, to_int, 4},
        {"int8(nvarchar)", 174, {27}, 1686, to_int, 8},
        {"int8(float)", 174, {31}, 1689, to_int, 8},
        {"int2(integer)", 51, {30}, 1694, to_int, 2},
        {"int8(decimal)", 174, {10}, 1695, to_int, 8},
        {"int8(money)", 174, {5}, 1698, to_int, 8},
        {"float8(c)", 49, {32}, 2111, to_flt, 8},
        {"float4(varchar)", 48, {21}, 2115, to_flt, 4},
        {"float8(nvarchar)", 49, {27}, 2120, to_flt, 8},
        {"float8(integer)", 49, {30}, 2123, to_flt, 8},
        {"float4(decimal)", 48, {10}, 2125, to_flt, 4},
        {"float4(money)", 48, {5}, 2140, mny_num, 4},
        {"decimal(text)", 96, {37}, 2127, to_dec, 8},
        {"decimal(nvarchar)", 96, {27}, 2129, to_dec, 8},
        {"decimal(integer) stays the integer's own", 96, {30}, 907, to_dec, -1},
        {"decimal(money)", 96, {5}, 2131, mny_num, 8},
        {"money(c)", 62, {32}, 2132, str_mny, 8},
        {"money(nvarchar)", 62, {27}, 2137, str_mny, 8},
        {"money(integer)", 62, {30}, 2138, num_mny, 8},
        {"money(decimal)", 62, {10}, 2139, num_mny, 8},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const FunctionInstanceDescriptor *fi = resolve(c.opid, c.args);
        ASSERT_NE(fi, nullptr);
        EXPECT_EQ(fi->fi_id, c.id);
        EXPECT_EQ(Adi_fi_lkup[fi->fi_id].fl_routine, routine(c.routine));
        // Only instances that fix a result length are checked; decimal(integer) is left out
        // because its length comes from the integer operand.
        if (c.length > 0) {
            EXPECT_EQ(fi->fi_lenspec.fid_rlength, c.length);
        }
    }
}

TEST_F(NumericRegistry, CoercionsAreFoundWithTheirRoutine)
{
    const void *to_int = reinterpret_cast<const void *>(adu_1int_coerce);
    const void *to_flt = reinterpret_cast<const void *>(adu_1flt_coerce);
    const void *to_dec = reinterpret_cast<const void *>(adu_1dec_coerce);
    const void *str_mny = reinterpret_cast<const void *>(adu_2strtomny);
    // from and to are the source and target types; copy picks the copy-coercion lookup, so the
    // same pair can map to two instances, as 32 to 31 does with 2148 and 2391.
    struct Case {
        int16_t from, to, id;
        const void *routine;
        bool copy;
    } cases[] = {
        {32, 30, 2141, to_int, false},
        {20, 30, 2143, to_int, false},
        {27, 30, 2145, to_int, false},
        {10, 30, 2146, to_int, false},
        {41, 30, 2147, to_int, false},
        {32, 31, 2148, to_flt, false},
        {21, 31, 2151, to_flt, false},
        {26, 31, 2152, to_flt, false},
        {32, 10, 2155, to_dec, false},
        {21, 10, 2266, to_dec, false},
        {31, 10, 2269, to_dec, false},
        {20, 5, 2273, str_mny, false},
        {41, 5, 2374, str_mny, false},
        {31, 5, 2375, reinterpret_cast<const void *>(adu_numtomny), false},
        {5, 5, 2377, reinterpret_cast<const void *>(adu_2mnytomny), false},
        {5, 31, 2378, reinterpret_cast<const void *>(adu_1mnytonum), false},
        {5, 20, 2381, reinterpret_cast<const void *>(adu_9mnytostr), false},
        {5, 27, 2385, reinterpret_cast<const void *>(adu_9mnytostr), false},
        {5, 30, 2386, to_int, true},
        {32, 31, 2391, to_flt, true},
        {21, 10, 2396, to_dec, true},
        {5, 21, 2399, reinterpret_cast<const void *>(adu_cpmnytostr), true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.from) + " -> " + std::to_string(c.to));
        int16_t id = -1;
        // A copy coercion is looked up by adi_cpficoerce, and its descriptor must be typed
        // ADI_COPY_COERCION to show the lookup did not fall back to the plain coercion.
        if (c.copy) {
            const FunctionInstanceDescriptor *fi = nullptr;
            ASSERT_EQ(adi_cpficoerce(&cb_, c.from, c.to, &id), STATUS_OK);
            ASSERT_EQ(adi_fidesc(&cb_, id, &fi), STATUS_OK);
            EXPECT_EQ(fi->fi_type, ADI_COPY_COERCION);
        } else {
            ASSERT_EQ(adi_ficoerce(&cb_, c.from, c.to, &id), STATUS_OK);
        }
        EXPECT_EQ(id, c.id);
        // For either lookup, the id must index a row holding the expected routine.
        EXPECT_EQ(Adi_fi_lkup[id].fl_routine, routine(c.routine));
    }
}

// A handful of conversions run through the routine the registry holds,
// into a result shaped by the instance's own length rule.
TEST_F(NumericRegistry, ConversionsRunThroughTheRegistry)
{
    // Money conversions read the session's currency symbol and precision, so '$1.50' parses and
    // integer 7 becomes 700 cents.
    std::strcpy(cb_.money_symbol, "$");
    cb_.money_prec = 2;
    struct Case {
        const char *what;
        // A case with -1 has no user function, so the instance comes from adi_ficoerce with the
        // source and result types.
        int16_t opid;  // -1: the implicit coercion into result_type
        Value source;
        int16_t result_type;
        std::string want;
    } cases[] = {
        {"int4 of c '12'", 52, fixed(32, "12  "), 30, "12"},
        {"int8 of nvarchar", 174, adu_test::nvarchar(u"-9000000000"), 30, "-9000000000"},
        {"int2 of money 12.99", 51, money(1299), 30, "12"},
        {"float8 of nchar '2.5'", 49, fixed(26, adu_test::utf16(u"2.5")), 31, "2.5"},
        {"decimal of text '12.5'", 96, varying(37, "12.5"), 10, "13"},
        {"money of nvarchar '$1.50'", 62, adu_test::nvarchar(u"$1.50"), 5, "150"},
        {"money of integer 7", 62, i4(7), 5, "700"},
        {"c ' 42 ' into integer", -1, fixed(32, " 42 "), 30, "42"},
        {"char '1.25' into float", -1, chr("1.25"), 31, "1.25"},
        {"nvarchar '3.75' into decimal", -1, adu_test::nvarchar(u"3.75"), 10, "4"},
    };
    for (Case &c : cases) {
        SCOPED_TRACE(c.what);
        const int16_t from = c.source->db_datatype;
        int16_t id = -1;
        if (c.opid >= 0) {
            const FunctionInstanceDescriptor *f = resolve(c.opid, {from});
            ASSERT_NE(f, nullptr);
            id = f->fi_id;
        } else {
            ASSERT_EQ(adi_ficoerce(&cb_, from, c.result_type, &id), STATUS_OK);
        }
        const FunctionInstanceDescriptor *fi = nullptr;
        ASSERT_EQ(adi_fidesc(&cb_, id, &fi), STATUS_OK);
        DataValue *ops[1] = {c.source.get()};
        DataValue shape{};
        shape.db_datatype = c.result_type;
        // shape takes the result type first so the length rule can size for it; the area built
        // from it carries the rule's precision as well.
        ASSERT_EQ(adi_0calclen(&cb_, &fi->fi_lenspec, 1, ops, 0, &shape), 0);
        Value r = area(c.result_type, shape.db_length);
        r->db_prec = shape.db_prec;
        using Conv = int32_t (*)(AdfControlBlock *, DataValue *, DataValue *);
        auto run = reinterpret_cast<Conv>(reinterpret_cast<void *>(Adi_fi_lkup[id].fl_routine));
        ASSERT_EQ(run(&cb_, c.source.get(), r.get()), 0) << message();
        // The exception handler records a code and lets the routine continue, so a 0 status alone
        // would hide an overflow; raised_code must also stay 0.
        EXPECT_EQ(raised_code, 0);
        std::string got;
        if (c.result_type == 30) {
            int64_t v = 0;
            // Integer results are read at the width the rule chose: 1, 2, 4 or else 8 bytes.
            switch (shape.db_length) {
                case 1: v = read_as<int8_t>(r); break;
                case 2: v = read_as<int16_t>(r); break;
                case 4: v = read_as<int32_t>(r); break;
                default: v = read_as<int64_t>(r); break;
            }
            got = std::to_string(v);
        } else if (c.result_type == 31) {
            char b[32];
            std::snprintf(b, sizeof b, "%g",
                          shape.db_length == 4 ? read_as<float>(r) : read_as<double>(r));
            got = b;
        } else if (c.result_type == 5) {
            // Money is stored as a double count of cents, printed here as a whole number:
            // money(1299) is $12.99, and int2 of it is expected to give 12.
            got = std::to_string(static_cast<int64_t>(read_as<double>(r)));
        } else {
            // Decimals print at the scale the rule gave; '12.5' giving "13" means the rule set
            // scale 0 and the half was rounded up.
            got = dec_text(r);
        }
        EXPECT_EQ(got, c.want);
    }
}

// Money into the character types through the coercions' own routine and
// result length: the session's money format, national results included.
TEST_F(NumericRegistry, MoneyIntoTheCharacterTypes)
{
    std::strcpy(cb_.money_symbol, "$");
    // The sign position and precision fix the text layout, so 1234 cents always formats as
    // "$12.34".
    cb_.money_sign_pos = 0;
    cb_.money_prec = 2;
    struct Case {
        int16_t to;
        bool copy;
        std::string want;
    } cases[] = {
        {21, false, "$12.34"},
        {37, false, "$12.34"},
        {27, false, adu_test::utf16(u"$12.34")},
        {32, true, "$12.34              "},
    };
    for (Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.to) + (c.copy ? " copy" : ""));
        int16_t id = -1;
        ASSERT_EQ(c.copy ? adi_cpficoerce(&cb_, 5, c.to, &id) : adi_ficoerce(&cb_, 5, c.to, &id),
                  STATUS_OK);
        const FunctionInstanceDescriptor *fi = nullptr;
        ASSERT_EQ(adi_fidesc(&cb_, id, &fi), STATUS_OK);
        Value m = money(1234);
        DataValue *ops[1] = {m.get()};
        DataValue shape{};
        shape.db_datatype = c.to;
        ASSERT_EQ(adi_0calclen(&cb_, &fi->fi_lenspec, 1, ops, 0, &shape), 0);
        // The area is filled with blanks first, so the fixed result's padding shows in the
        // compared bytes.
        Value r = area(c.to, shape.db_length, ' ');
        using Conv = int32_t (*)(AdfControlBlock *, DataValue *, DataValue *);
        auto run = reinterpret_cast<Conv>(reinterpret_cast<void *>(Adi_fi_lkup[id].fl_routine));
        ASSERT_EQ(run(&cb_, m.get(), r.get()), 0) << message();
        std::string got = r.all();
        // Varying results begin with a 2-byte count, read and stripped here; nvarchar's count is
        // in characters, so for type 27 it is doubled into bytes.
        if (c.to != 32) {
            uint16_t n = 0;
            std::memcpy(&n, r->db_data, 2);
            // nvarchar counts characters of two bytes each.
            got = got.substr(2, c.to == 27 ? 2u * n : n);
        }
        EXPECT_EQ(got, c.want);
    }
}

}  // namespace
