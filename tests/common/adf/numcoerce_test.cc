// Numbers, text, money, bytes and booleans into integers, decimals and
// floats: range checks, the overflow exceptions with their fallback
// values, and the refusals.
#include <cmath>
#include <string>

#include "adunumtype.h"
#include "numtype_fixture.h"

namespace {

using namespace num_test;
using adu_test::nvarchar;

// Each helper builds a destination, clears raised_code, runs one coercion and folds its status,
// any raised overflow code and the value left behind into one string, so a case table can state
// the whole outcome as text such as "0x10A64:-128".
class NumericCoercion : public NumTest {
protected:
    // "value" or "raised 0x..:value" or the error code.
    std::string to_int(Value src, int width)
    {
        Value r = area(30, width);
        // Cleared first because it only changes when an overflow is raised; without this a code
        // from an earlier case would be reported with this one.
        raised_code = 0;
        const int32_t s = adu_1int_coerce(&cb_, src.get(), r.get());
        // A nonzero status is a refusal: only the control block's error code is returned, and the
        // destination is not read.
        if (s != 0) return code(cb_.err_block.err_code);
        int64_t v = 0;
        // The width picks the signed type the bytes are read as; 8 and any other width fall to
        // int64. For int1(128) the single byte 0x80 reads as -128.
        switch (width) {
            case 1: v = read_as<int8_t>(r); break;
            case 2: v = read_as<int16_t>(r); break;
            case 4: v = read_as<int32_t>(r); break;
            default: v = read_as<int64_t>(r); break;
        }
        std::string out = std::to_string(v);
        // A status of 0 with a raised code means the routine went on after the overflow, so the
        // value it left follows the code: int1(-129) keeps the low byte 0x7F and shows
        // "0x10A64:127".
        return raised_code ? code(raised_code) + ":" + out : out;
    }
    std::string to_dec(Value src, int p, int sc)
    {
        Value r = dec_area(p, sc);
        raised_code = 0;
        const int32_t s = adu_1dec_coerce(&cb_, src.get(), r.get());
        if (s != 0) return code(cb_.err_block.err_code);
        // Unlike the other two helpers, a raised code here hides the value; the zero a decimal
        // overflow leaves is checked byte by byte in DecimalOverflowLeavesAPackedZero.
        if (raised_code) return code(raised_code);
        return dec_text(r);
    }
    std::string to_flt(Value src, int width)
    {
        Value r = area(31, width);
        raised_code = 0;
        const int32_t s = adu_1flt_coerce(&cb_, src.get(), r.get());
        if (s != 0) return code(cb_.err_block.err_code);
        char buf[64];
        // %.9g for float4 and %.17g for float8 print enough digits to tell neighbouring values
        // apart, which is why "0.1" into float4 shows as 0.100000001.
        if (width == 4)
            std::snprintf(buf, sizeof buf, "%.9g", static_cast<double>(read_as<float>(r)));
        else
            std::snprintf(buf, sizeof buf, "%.17g", read_as<double>(r));
        return raised_code ? code(raised_code) + ":" + buf : buf;
    }
};

TEST_F(NumericCoercion, IntegerTargetsCheckTheirRangeAndKeepLowBytesOnOverflow)
{
    // Conversion truncates toward zero: money 123.45 gives 123, money -0.99 gives 0, float -2.5
    // gives -2. 9223372036854774784 is 2^63 - 1024, the largest double below 2^63, and fits int8,
    // while 9.3e18 is past 2^63 and overflows. Overflows from floats, money, decimals and text
    // past 64 bits leave 0; those from integers and shorter text leave the low bytes, so '40000'
    // into int2 gives 40000 - 65536 = -25536.
    struct Case {
        const char *what;
        Value src;
        int width;
        const char *want;
    } cases[] = {
        {"int1(127)", i4(127), 1, "127"},
        {"int1(128)", i4(128), 1, "0x10A64:-128"},
        {"int1(-129)", i2(-129), 1, "0x10A64:127"},
        {"int2('40000')", vch("40000"), 2, "0x10A64:-25536"},
        {"int2(' -32768 ')", chr(" -32768 "), 2, "-32768"},
        {"int4 of money 123.45", money(12345), 4, "123"},
        {"int4 of money -0.99", money(-99), 4, "0"},
        {"int8 of 9223372036854774784.0", f8(9223372036854774784.0), 8, "9223372036854774784"},
        {"int8 of 9.3e18", f8(9.3e18), 8, "0x10A64:0"},
        {"int8 of -2.5 float4", f4(-2.5f), 8, "-2"},
        {"int8 of NaN", f8(std::nan("")), 8, "0x10A64:0"},
        {"int8 of money beyond 64 bits", money(1e300), 8, "0x10A64:0"},
        {"int4 of decimal 123.99", dec("123.99", 5, 2), 4, "123"},
        {"int4 of decimal 1e10", dec("10000000000", 11, 0), 4, "0x10A64:0"},
        {"int8 of decimal 1e10", dec("10000000000", 11, 0), 8, "10000000000"},
        {"int1 of boolean true", fixed(38, std::string(1, '\1')), 1, "1"},
        {"int8 of text beyond 64 bits", vch("99999999999999999999"), 8, "0x10A64:0"},
        {"int4 of a bigint", i8(-5), 4, "-5"},
    };
    for (Case &c : cases) EXPECT_EQ(to_int(c.src, c.width), c.want) << c.what;
}

TEST_F(NumericCoercion, IntegerOfTextWithAFractionGoesThroughADecimal)
{
    // Text with a fraction is rounded half away from zero, 12.5 to 13 and -12.5 to -13, and "1e3"
    // is read as 1000. 300.2 rounds to 300, which overflows int1 and leaves its low byte, 300 -
    // 256 = 44. Empty text is refused like "abc", not read as 0.
    struct Case {
        const char *text;
        int width;
        const char *want;
    } cases[] = {
        {"12.5", 4, "13"},          {"-12.5", 4, "-13"},   {"12.4", 2, "12"},  {"  7.0 ", 1, "7"},
        {"300.2", 1, "0x10A64:44"}, {"abc", 4, "0x25003"}, {"1e3", 4, "1000"}, {"", 4, "0x25003"},
    };
    for (const Case &c : cases) EXPECT_EQ(to_int(vch(c.text), c.width), c.want) << c.text;
}

TEST_F(NumericCoercion, IntegerOfBytesAndByteVarying)
{
    // A byte varying source is read as a signed image, low byte first, of its own length and
    // widened with its sign: FF 7F is 32767, and 00 80 is the int16 -32768 even into an 8-byte
    // target. An empty one gives 0. A fixed byte, boolean or integer image must have exactly the
    // target's width, and a 3-byte varying one into int2 is refused too.
    struct Case {
        const char *what;
        Value src;
        int width;
        const char *want;
    } cases[] = {
        {"varbyte of 3 bytes", varying(24, std::string("\1\2\3", 3)), 2, "0x22005"},
        {"varbyte FF 7F", varying(24, std::string("\xFF\x7F", 2)), 2, "32767"},
        {"varbyte 00 80", varying(24, std::string("\x00\x80", 2)), 8, "-32768"},
        {"varbyte 80 into int1", varying(24, std::string("\x80", 1)), 1, "-128"},
        {"empty varbyte", varying(24, "", 4), 4, "0"},
        {"byte(4) image", fixed(23, std::string("\x01\x00\x00\x00", 4)), 4, "1"},
        {"byte(2) into int4", fixed(23, std::string("\x01\x00", 2)), 4, "0x22005"},
        {"boolean of 2 bytes", fixed(38, std::string(2, '\0')), 4, "0x22005"},
        {"integer of 3 bytes", fixed(30, std::string(3, '\0')), 4, "0x22005"},
        {"a date", fixed(3, std::string(12, '\0')), 4, "0x2900B"},
    };
    for (Case &c : cases) EXPECT_EQ(to_int(c.src, c.width), c.want) << c.what;
}

TEST_F(NumericCoercion, TextLengthLimitsAndNationalText)
{
    // 32001 characters of text are refused with their own code instead of being read as a number.
    EXPECT_EQ(to_int(chr(std::string(32001, '1')), 8), "0x25004");
    // Long text is converted through an allocated buffer.
    std::string long_number = std::string(3000, ' ') + "42";
    // Thousands of leading blanks are skipped the same way for the integer and float8 targets.
    EXPECT_EQ(to_int(vch(long_number), 4), "42");
    EXPECT_EQ(to_flt(chr(long_number), 8), "42");
    EXPECT_EQ(to_int(nvarchar(u"  -17"), 4), "-17");
    // Fixed national text rounds its fraction like other text, 12.5 to 13.
    EXPECT_EQ(to_int(fixed(26, adu_test::utf16(u"12.5")), 4), "13");
    // The last character does not fit the installation form: an error,
    // never the number 12.
    charset("UTF8");
    EXPECT_EQ(to_int(nvarchar(u"12\u00e9"), 4), "0x25010");
    EXPECT_EQ(cb_.string_truncation, ADF_TRUNC_ERROR);
    // The refused call leaves the truncation setting as it was, and with truncation set to be
    // ignored the result is still not 12 and the setting again stays unchanged.
    cb_.string_truncation = ADF_TRUNC_IGNORE;
    EXPECT_NE(to_int(nvarchar(u"12\u00e9"), 4), "12");
    EXPECT_EQ(cb_.string_truncation, ADF_TRUNC_IGNORE);
}

TEST_F(NumericCoercion, RefusedSourcesNameTheCoercion)
{
    // Each row pairs an entry point with a source it refuses and a destination of that entry
    // point's type; every refusal returns the same code, and only the message text differs, naming
    // the source and destination types.
    struct Case {
        int32_t (*op)(AdfControlBlock *, DataValue *, DataValue *);
        Value src, dst;
        const char *want;
    } cases[] = {
        {adu_1int_coerce, fixed(3, std::string(12, '\0')), i4(0),
         "Coercion from orvanedate to integer is not possible"},
        {adu_1dec_coerce, fixed(38, std::string(1, '\1')), dec_area(5, 0),
         "Coercion from boolean to decimal is not possible"},
        {adu_1flt_coerce, money(1), f4(0), "Coercion from money to float is not possible"},
    };
    for (Case &c : cases) {
        // Here the code is taken from the returned status itself rather than from the control
        // block.
        EXPECT_EQ(outcome(c.op(&cb_, c.src.get(), c.dst.get())), "0x2900B");
        EXPECT_EQ(message(), c.want);
    }
}

TEST_F(NumericCoercion, DecimalTargets)
{
    // Extra fraction digits are rounded half up: text 12.345 at scale 2 gives 12.35 and decimal
    // 1.25 at scale 1 gives 1.3. Float 2.675 gives 2.68 although the double nearest 2.675 lies
    // just below it. Overflow means too many whole digits: 12345 needs 5 where decimal(4,0) has 4.
    struct Case {
        const char *what;
        Value src;
        int p, s;
        const char *want;
    } cases[] = {
        {"integer", i4(-42), 5, 2, "-42.00"},
        {"bigint", i8(123456789012345LL), 18, 0, "123456789012345"},
        {"float 2.675", f8(2.675), 5, 2, "2.68"},
        {"money 12.34", money(1234), 6, 2, "12.34"},
        {"decimal rescaled", dec("1.25", 3, 2), 3, 1, "1.3"},
        {"text", vch(" 12.345 "), 6, 2, "12.35"},
        {"text with exponent", chr("1.5e3"), 6, 1, "1500.0"},
        {"text overflow", vch("12345"), 4, 0, "0x10A41"},
        {"float overflow", f8(1e10), 5, 0, "0x10A41"},
        {"not a number", vch("12x"), 5, 0, "0x25003"},
        {"boolean", fixed(38, std::string(1, '\1')), 5, 0, "0x2900B"},
        {"varbyte of another length", varying(24, "ab"), 5, 0, "0x22005"},
    };
    for (Case &c : cases) EXPECT_EQ(to_dec(c.src, c.p, c.s), c.want) << c.what;

    // With decimal_given set, the character in decimal_char is taken as the decimal point of the
    // source text, so "3,25" reads as 3.25; the printed result still uses a period.
    cb_.decimal_given = 1;
    cb_.decimal_char[0] = ',';
    EXPECT_EQ(to_dec(vch("3,25"), 4, 2), "3.25");
}

// The destination's bytes when an overflow is raised: the handler of an
// overflow finds the value the routine leaves, as one that goes on does.
DataValue *watched_destination = nullptr;
// Filled by the handler at the moment an overflow is raised, and cleared before each case so a
// case that raises nothing compares as empty.
std::string destination_when_raised;
// Records the raised code and snapshots the bytes of watched_destination, which each test points
// at its current destination before the call, then returns EXCONTINUES so the routine resumes and
// returns normally; comparing the snapshot with the final bytes shows the fallback was written
// before the raise.
int32_t keep_destination_and_continue(EX_ARGS *args)
{
    raised_code = args->exarg_num;
    destination_when_raised.assign(static_cast<const char *>(watched_destination->db_data),
                                   static_cast<size_t>(watched_destination->db_length));
    return EXCONTINUES;
}

TEST_F(NumericCoercion, IntegerOverflowStoresTheLowBytesBeforeItIsRaised)
{
    EX_CONTEXT frame;
    // The handler stays installed for this frame until EXdelete at the end of the test.
    ASSERT_EQ(EXsetup(keep_destination_and_continue, &frame), OK);
    struct Case {
        const char *what;
        Value src;
        int width;
        std::string bytes;
    } cases[] = {
        {"int1(128)", i4(128), 1, std::string("\x80", 1)},
        {"int2('40000')", vch("40000"), 2, std::string("\x40\x9C", 2)},
        {"int4 of decimal 1e10", dec("10000000000", 11, 0), 4, std::string(4, '\0')},
        {"int8 of 9.3e18", f8(9.3e18), 8, std::string(8, '\0')},
    };
    for (Case &c : cases) {
        // The destination starts as 0xEE bytes, so each expected byte, zeros included, must have
        // been written by the routine.
        Value r = area(30, c.width, 0xEE);
        watched_destination = r.get();
        destination_when_raised.clear();
        raised_code = 0;
        // Status 0 despite the overflow, because the handler let the routine continue.
        EXPECT_EQ(adu_1int_coerce(&cb_, c.src.get(), r.get()), 0) << c.what;
        EXPECT_EQ(code(raised_code), "0x10A64") << c.what;
        EXPECT_EQ(destination_when_raised, c.bytes) << c.what;
        // int2('40000') shows the order: 40000 is 0x9C40, stored low byte first as 40 9C, and the
        // same bytes are seen by the handler and left afterwards.
        EXPECT_EQ(r.all(), c.bytes) << c.what;
    }
    EXdelete();
}

// A decimal coercion that overflows leaves a packed zero of the
// destination's precision, already there when the overflow is raised, in
// place of whatever the destination held (here bytes that are no decimal).
TEST_F(NumericCoercion, DecimalOverflowLeavesAPackedZero)
{
    EX_CONTEXT frame;
    ASSERT_EQ(EXsetup(keep_destination_and_continue, &frame), OK);
    // Each source needs more digits than its destination has: int1 -128 needs 3 where decimal(2,0)
    // has 2, decimal(5,5) has no whole digit for 1, and -99.95 rounded to scale 1 becomes -100.0,
    // 4 digits for decimal(3,1). Infinity and NaN overflow the same way.
    struct Case {
        const char *what;
        Value src;
        int p, s;
        bool two_operands;  // through adu_2dec_convert
        const char *zero;   // the zero's text
    } cases[] = {
        {"int1 -128", i1(-128), 2, 0, false, "0"},
        {"int2 1000", i2(1000), 3, 0, false, "0"},
        {"int4 1000", i4(1000), 3, 0, false, "0"},
        {"int4 1 into a fraction", i4(1), 5, 5, false, "0.00000"},
        {"int8 max", i8(INT64_MAX), 18, 0, false, "0"},
        {"float4 1e6", f4(1e6f), 5, 0, false, "0"},
        {"float8 -1e10", f8(-1e10), 6, 2, false, "0.00"},
        {"float8 infinity", f8(INFINITY), 5, 0, false, "0"},
        {"float8 NaN", f8(NAN), 4, 1, false, "0.0"},
        {"money 1000.00", money(100000), 4, 2, false, "0.00"},
        {"decimal of more whole digits", dec("12345.6", 6, 1), 4, 1, false, "0.0"},
        {"decimal rounded past its digits", dec("-99.95", 4, 2), 3, 1, false, "0.0"},
        {"varchar", vch("12345"), 4, 0, false, "0"},
        {"char", chr("1000"), 3, 0, false, "0"},
        {"c", fixed(32, "-1000"), 3, 0, false, "0"},
        {"text", varying(37, "1000"), 3, 0, false, "0"},
        {"text read as a float", vch("1e10"), 5, 0, false, "0"},
        {"nvarchar", nvarchar(u"1000"), 3, 0, false, "0"},
        {"nchar", fixed(26, adu_test::utf16(u"99.96")), 3, 1, false, "0.0"},
        {"decimal(value, precision)", i4(1000), 3, 0, true, "0"},
    };
    for (Case &c : cases) {
        Value r = dec_area(c.p, c.s);
        std::memset(r->db_data, 0xEE, static_cast<size_t>(r->db_length));
        // The expected packed zero is p/2 zero bytes and a final 0x0C byte; p = 3 gives 00 0C, and
        // p = 18 gives ten bytes.
        const std::string zero = std::string(static_cast<size_t>(c.p / 2), '\0') + '\x0C';
        Value precision = i4(c.p);
        watched_destination = r.get();
        destination_when_raised.clear();
        raised_code = 0;
        // Only the last row goes through adu_2dec_convert, which also takes the precision as an
        // integer operand.
        const int32_t status = c.two_operands
                                   ? adu_2dec_convert(&cb_, c.src.get(), precision.get(), r.get())
                                   : adu_1dec_coerce(&cb_, c.src.get(), r.get());
        EXPECT_EQ(status, 0) << c.what;
        EXPECT_EQ(code(raised_code), "0x10A41") << c.what;
        // Both the snapshot and the final bytes equal the zero: it was stored before the overflow
        // was raised and left as is.
        EXPECT_EQ(destination_when_raised, zero) << c.what;
        EXPECT_EQ(r.all(), zero) << c.what;
        EXPECT_EQ(dec_text(r), c.zero) << c.what;
    }
    EXdelete();
}

TEST_F(NumericCoercion, FloatTargets)
{
    // Money and boolean are refused as float sources, though money converts to integers and
    // decimals above. 1e39 and -1e39 both overflow float4 and leave 0, printed as "0" rather than
    // "-0", so no sign is kept.
    struct Case {
        const char *what;
        Value src;
        int width;
        const char *want;
    } cases[] = {
        {"int8", i8(-3), 8, "-3"},
        {"decimal", dec("-1.5", 2, 1), 8, "-1.5"},
        {"text", vch(" 2.5e2 "), 8, "250"},
        {"text into float4", chr("0.1"), 4, "0.100000001"},
        {"float4 of 1e39", f8(1e39), 4, "0x10A61:0"},
        {"float4 of -1e39", f8(-1e39), 4, "0x10A61:0"},
        {"bad text", vch("1.2.3"), 8, "0x25003"},
        {"money", money(1), 8, "0x2900B"},
        {"boolean", fixed(38, std::string(1, '\1')), 4, "0x2900B"},
    };
    for (Case &c : cases) EXPECT_EQ(to_flt(c.src, c.width), c.want) << c.what;
}

TEST_F(NumericCoercion, FloatFromBytesIsTheMemoryImage)
{
    // Four bytes into float8 are copied as they are and padded with zero bytes; no numeric
    // conversion happens.
    Value r = area(31, 8);
    Value b = fixed(23, std::string("\x01\x02\x03\x04", 4));
    ASSERT_EQ(adu_1flt_coerce(&cb_, b.get(), r.get()), 0);
    EXPECT_EQ(r.all(), std::string("\x01\x02\x03\x04\0\0\0\0", 8));

    Value r4 = area(31, 4);
    Value b8 = fixed(23, std::string("\x01\x02\x03\x04\x05\0\0\0", 8));
    // Eight bytes into float4 are refused when any byte past the width is nonzero; the message
    // gives the offset of the first such byte, 4, counting from 0.
    EXPECT_EQ(failure(adu_1flt_coerce(&cb_, b8.get(), r4.get())), "0x2900C float4");
    EXPECT_EQ(message(), "a float4 made from bytes has non-zero bytes after its width, at byte 4");

    // Six bytes into float4 are accepted when bytes 4 and 5 are zero, and only the first four are
    // kept.
    Value zeros = varying(24, std::string("\x07\0\0\0\0\0", 6));
    ASSERT_EQ(adu_1flt_coerce(&cb_, zeros.get(), r4.get()), 0);
    EXPECT_EQ(r4.all(), std::string("\x07\0\0\0", 4));
}

}  // namespace
