// The conversion functions of long text, boolean and byte values, and money
// arithmetic with a number or text on the other side, reached through the
// registry: resolution finds the instance, its lookup row holds the
// routine, and the routine fills the result the length rule shapes.
#include <cstring>
#include <string>
#include <vector>

#include "adilen.h"
#include "adires.h"
#include "adunumtype.h"
#include "numtype_fixture.h"

namespace {

using namespace num_test;

// Turns a routine's address into the lookup table's routine type, dropping const first, so it
// compares with Adi_fi_lkup entries.
ADF_ROUTINE routine_of(const void *address)
{
    return reinterpret_cast<ADF_ROUTINE>(const_cast<void *>(address));
}

// longtext is built as a varying value of type 41, and boolean as the 1-byte image of b under type
// 38.
Value longtext(const std::string &s) { return varying(41, s); }
Value boolean(uint8_t b) { return number(38, b); }

class NumericRegistryRows : public NumTest {
protected:
    // Resolves an operator over its argument types and returns the instance, or nullptr if
    // adi_resolve fails.
    const FunctionInstanceDescriptor *resolve(int16_t opid, std::vector<int16_t> args)
    {
        ResolveBlock rb{};
        rb.rb_opid = opid;
        rb.rb_numargs = static_cast<int16_t>(args.size());
        for (size_t i = 0; i < args.size(); ++i) rb.rb_dtargs[i] = args[i];
        if (adi_resolve(&cb_, &rb, 0) != STATUS_OK) return nullptr;
        return rb.rb_fidesc;
    }
    // The result of an instance shaped by its own length rule.
    Value shaped(const FunctionInstanceDescriptor *fi, int16_t type, int n, DataValue **ops)
    {
        DataValue shape{};
        shape.db_datatype = type;
        // The instance's rule fills in the length and precision for the given result type and
        // operands.
        EXPECT_EQ(adi_0calclen(&cb_, &fi->fi_lenspec, n, ops, 0, &shape), 0);
        Value r = area(type, shape.db_length);
        r->db_prec = shape.db_prec;
        return r;
    }
};

TEST_F(NumericRegistryRows, FunctionsAndOperatorsResolve)
{
    const void *to_int = reinterpret_cast<const void *>(adu_1int_coerce);
    const void *to_flt = reinterpret_cast<const void *>(adu_1flt_coerce);
    const void *to_dec = reinterpret_cast<const void *>(adu_1dec_coerce);
    const void *mul = reinterpret_cast<const void *>(adu_10mny_multu);
    const void *div = reinterpret_cast<const void *>(adu_8mny_divu);
    const void *divf = reinterpret_cast<const void *>(adu_7mny_divf);
    struct Case {
        const char *what;
        int16_t opid;
        std::vector<int16_t> args;
        int16_t id;
        const void *routine;
        // result is the instance's result type and length its fixed result length; both are
        // checked, as well as the instance and its routine.
        int16_t result;
        int32_t length;
    } cases[] = {
        {"int4(longtext)", 52, {41}, 1246, to_int, 30, 4},
        {"int8(longtext)", 174, {41}, 1247, to_int, 30, 8},
        {"int1(longtext)", 50, {41}, 1249, to_int, 30, 1},
        {"int2(boolean)", 51, {38}, 1252, to_int, 30, 2},
        {"int8(boolean)", 174, {38}, 1251, to_int, 30, 8},
        {"float8(longtext)", 49, {41}, 1254, to_flt, 31, 8},
        {"float4(longtext)", 48, {41}, 1255, to_flt, 31, 4},
        {"float4(byte)", 48, {23}, 1256, to_flt, 31, 4},
        {"decimal(longtext)", 96, {41}, 1257, to_dec, 10, 8},
        {"money(byte)", 62, {23}, 1258, to_flt, 5, 8},
        {"float * money", 1, {31, 5}, 1487, mul, 5, 8},
        {"money * integer", 1, {5, 30}, 1488, mul, 5, 8},
        {"integer * money", 1, {30, 5}, 1489, mul, 5, 8},
        {"decimal * money", 1, {10, 5}, 1491, mul, 5, 8},
        {"money * varchar", 1, {5, 21}, 1492, mul, 5, 8},
        {"varchar * money", 1, {21, 5}, 1493, mul, 5, 8},
        {"money / float", 5, {5, 31}, 1494, div, 5, 8},
        {"money / decimal", 5, {5, 10}, 1496, div, 5, 8},
        {"varchar / money", 5, {21, 5}, 1498, div, 5, 8},
        {"float / money", 5, {31, 5}, 1639, divf, 31, 8},
        {"decimal / money", 5, {10, 5}, 1640, divf, 31, 8},
        // The operators already there keep their instance.
        {"money * money", 1, {5, 5}, 943, mul, 5, 8},
        {"money * float", 1, {5, 31}, 944, mul, 5, 8},
        {"integer / money", 5, {30, 5}, 946, divf, 31, 8},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const FunctionInstanceDescriptor *fi = resolve(c.opid, c.args);
        ASSERT_NE(fi, nullptr);
        EXPECT_EQ(fi->fi_id, c.id);
        EXPECT_EQ(Adi_fi_lkup[fi->fi_id].fl_routine, routine_of(c.routine));
        // The result type is compared by magnitude, so a negative fi_dtresult still matches the
        // positive type.
        EXPECT_EQ(std::abs(fi->fi_dtresult), c.result);
        EXPECT_EQ(fi->fi_lenspec.fid_rlength, c.length);
    }
}

// Real values through the routine the registry holds.
TEST_F(NumericRegistryRows, ConversionsRunThroughTheRegistry)
{
    // money of byte: the 8 bytes are the memory image of the stored cents.
    const double cents = 150.0;
    // The source bytes are the in-memory double 150.0, so money of byte should read back 150
    // cents.
    std::string money_image(reinterpret_cast<const char *>(&cents), 8);
    struct Case {
        const char *what;
        int16_t opid;
        Value source;
        int16_t result_type;
        std::string want;
        int32_t raised;
    } cases[] = {
        {"int2 of longtext '-123'", 51, longtext("-123"), 30, "-123", 0},
        {"int1 of longtext '128' overflows", 50, longtext("128"), 30, "-128", 0x10A64},
        {"int8 of longtext '12.5' rounds", 174, longtext("12.5"), 30, "13", 0},
        {"int4 of boolean true", 52, boolean(1), 30, "1", 0},
        {"int1 of boolean false", 50, boolean(0), 30, "0", 0},
        {"float8 of longtext '2.5e3'", 49, longtext("2.5e3"), 31, "2500", 0},
        {"decimal of longtext '12.5'", 96, longtext("12.5"), 10, "13", 0},
        {"money of byte", 62, fixed(23, money_image), 5, "150", 0},
    };
    for (Case &c : cases) {
        SCOPED_TRACE(c.what);
        // raised_code is reset for each case because the handler keeps the last code it recorded.
        raised_code = 0;
        const FunctionInstanceDescriptor *fi = resolve(c.opid, {c.source->db_datatype});
        ASSERT_NE(fi, nullptr);
        DataValue *ops[1] = {c.source.get()};
        // The result area comes from the instance's own length rule, so its db_length picks how
        // the value is read below.
        Value r = shaped(fi, c.result_type, 1, ops);
        using Conv = int32_t (*)(AdfControlBlock *, DataValue *, DataValue *);
        auto run =
            reinterpret_cast<Conv>(reinterpret_cast<void *>(Adi_fi_lkup[fi->fi_id].fl_routine));
        ASSERT_EQ(run(&cb_, c.source.get(), r.get()), 0) << message();
        EXPECT_EQ(raised_code, c.raised);
        std::string got;
        if (c.result_type == 30) {
            int64_t v = 0;
            // Integer width follows the area's length, 1, 2, 4 or 8 bytes, rather than the result
            // type alone.
            switch (r->db_length) {
                case 1: v = read_as<int8_t>(r); break;
                case 2: v = read_as<int16_t>(r); break;
                case 4: v = read_as<int32_t>(r); break;
                default: v = read_as<int64_t>(r); break;
            }
            got = std::to_string(v);
        } else if (c.result_type == 31 || c.result_type == 5) {
            char b[32];
            std::snprintf(b, sizeof b, "%g",
                          r->db_length == 4 ? read_as<float>(r) : read_as<double>(r));
            got = b;
        } else {
            got = dec_text(r);
        }
        EXPECT_EQ(got, c.want);
    }
}

// float4 of byte values: the bytes are the float's memory image; bytes
// beyond its width must be zero.
TEST_F(NumericRegistryRows, Float4OfByte)
{
    const FunctionInstanceDescriptor *fi = resolve(48, {23});
    ASSERT_NE(fi, nullptr);
    using Conv = int32_t (*)(AdfControlBlock *, DataValue *, DataValue *);
    auto run = reinterpret_cast<Conv>(reinterpret_cast<void *>(Adi_fi_lkup[fi->fi_id].fl_routine));
    struct Case {
        std::string bytes;
        int32_t status;
        std::string image;
    } cases[] = {
        {std::string("\x01\x02\x03\x04", 4), 0, std::string("\x01\x02\x03\x04", 4)},
        {std::string("\x01\x02", 2), 0, std::string("\x01\x02\x00\x00", 4)},
        {std::string("\x01\x02\x03\x04\x00\x00\x00\x00", 8), 0, std::string("\x01\x02\x03\x04", 4)},
        {std::string("\x01\x02\x03\x04\x05\x00\x00\x00", 8), 0x2900C, ""},
    };
    for (Case &c : cases) {
        SCOPED_TRACE(c.bytes.size());
        Value src = fixed(23, c.bytes);
        DataValue *ops[1] = {src.get()};
        Value r = shaped(fi, 31, 1, ops);
        // Asserts the rule always gives a 4-byte float whatever the byte value's length, so the
        // image comparison is fixed in size.
        ASSERT_EQ(r->db_length, 4);
        const int32_t st = run(&cb_, src.get(), r.get());
        // For an expected failure only the recorded error code is compared, and the result bytes
        // are not inspected.
        if (c.status != 0) {
            EXPECT_EQ(outcome(st), code(c.status));
            continue;
        }
        ASSERT_EQ(st, 0) << message();
        EXPECT_EQ(r.all(), c.image);
    }
}

TEST_F(NumericRegistryRows, MoneyArithmeticThroughTheRegistry)
{
    std::strcpy(cb_.money_symbol, "$");
    cb_.money_prec = 2;
    struct Case {
        const char *what;
        int16_t opid;
        Value a, b;
        int16_t result_type;
        // Money results are read as double cents and float results as doubles, so one number
        // checks both: 1.5 * $2.00 is 300 cents.
        double want;  // cents for money, the value for float
    } cases[] = {
        {"1.5 * $2.00", 1, f8(1.5), money(200), 5, 300},
        {"$2.50 * 3", 1, money(250), i4(3), 5, 750},
        {"3 * $2.50", 1, i2(3), money(250), 5, 750},
        {"$2.00 * 1.25 decimal", 1, money(200), dec("1.25", 5, 2), 5, 250},
        {"'2' * $1.10", 1, vch("2"), money(110), 5, 220},
        {"$10.00 / '4'", 5, money(1000), vch("4"), 5, 250},
        {"$10.00 / 4", 5, money(1000), i4(4), 5, 250},
        {"'$9.00' / $3.00", 5, vch("$9.00"), money(300), 5, 300},
        {"7 decimal / $3.50", 5, dec("7", 3, 0), money(350), 31, 2.0},
        {"7.0 / $3.50", 5, f8(7.0), money(350), 31, 2.0},
    };
    for (Case &c : cases) {
        SCOPED_TRACE(c.what);
        const FunctionInstanceDescriptor *fi =
            resolve(c.opid, {c.a->db_datatype, c.b->db_datatype});
        ASSERT_NE(fi, nullptr);
        DataValue *ops[2] = {c.a.get(), c.b.get()};
        Value r = shaped(fi, c.result_type, 2, ops);
        using Op = int32_t (*)(AdfControlBlock *, DataValue *, DataValue *, DataValue *);
        auto run =
            reinterpret_cast<Op>(reinterpret_cast<void *>(Adi_fi_lkup[fi->fi_id].fl_routine));
        ASSERT_EQ(run(&cb_, c.a.get(), c.b.get(), r.get()), 0) << message();
        // Results are compared as doubles allowing for rounding error, which covers the float
        // quotients and the money cents.
        EXPECT_DOUBLE_EQ(read_as<double>(r), c.want);
    }
}

}  // namespace

namespace {

// bit and varbit of the other character types: the instance's length rule
// sizes the bit string from the text, national text counting characters.
TEST_F(NumericRegistryRows, BitStringsOfTheCharacterTypes)
{
    struct Case {
        const char *what;
        int16_t opid;
        Value source;
        int16_t id;
        // Bits are packed from the top bit down and padded with zeros, so char '101' gives 1010
        // 0000, or 0xA0.
        std::string image;  // the result's bytes, a varying count first
    } cases[] = {
        {"bit of char '101'", 106, chr("101"), 1641, "\xA0"},
        {"bit of longtext '1111000011'", 106, longtext("1111000011"), 1642,
         std::string("\xF0\xC0", 2)},
        {"bit of nchar '01'", 106, fixed(26, adu_test::utf16(u"01")), 1643, "\x40"},
        {"varbit of nvarchar '1101'", 107, adu_test::nvarchar(u"1101"), 1648,
         std::string("\x04\x00\x00\x00\xD0", 5)},
        {"varbit of char '100000001'", 107, chr("100000001"), 1645,
         std::string("\x09\x00\x00\x00\x80\x80", 6)},
    };
    for (Case &c : cases) {
        SCOPED_TRACE(c.what);
        const FunctionInstanceDescriptor *fi = resolve(c.opid, {c.source->db_datatype});
        ASSERT_NE(fi, nullptr);
        EXPECT_EQ(fi->fi_id, c.id);
        // Every bit and varbit instance here must use the same string-to-bit routine, however the
        // text is encoded.
        ASSERT_EQ(Adi_fi_lkup[fi->fi_id].fl_routine,
                  routine_of(reinterpret_cast<const void *>(adu_str2bit)));
        DataValue *ops[1] = {c.source.get()};
        // Type 14 is used for bit results (operator 106) and 15 for varbit, so the length rule
        // sizes the right kind of result.
        Value r = shaped(fi, c.opid == 106 ? 14 : 15, 1, ops);
        using Conv = int32_t (*)(AdfControlBlock *, DataValue *, DataValue *);
        auto run =
            reinterpret_cast<Conv>(reinterpret_cast<void *>(Adi_fi_lkup[fi->fi_id].fl_routine));
        ASSERT_EQ(run(&cb_, c.source.get(), r.get()), 0) << message();
        EXPECT_EQ(r.all(), c.image);
    }
}

}  // namespace
