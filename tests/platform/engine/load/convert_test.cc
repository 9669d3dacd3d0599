/*
 * Tests how a loader turns field text into typed values. Each test builds a Column from a declared
 * type text and checks it with check_column. It then wraps the column in a ColumnState and a
 * ConvertContext that points at settings, counters and a reason string, and passes one field to
 * convert_field. The Conv helper does this for each call and renders the result as a short tagged
 * string, or as "!" plus the reason on refusal, so most expectations read as plain strings in
 * tables. Further tests cover parsing of type texts, set-up refusal messages, replacing the
 * converter of one column kind, and the truncation setting names.
 */
#include "load/convert.h"
#include "load/facility.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace zload {
namespace {

// Renders a Value with a type tag so a test compares one string. Integers get "i:", reals get 15
// significant digits, text is exactly n bytes starting at p (no terminator is needed), and Null is
// "NULL". For example, float4 0.1 widened to double shows as "r:0.100000001490116".
std::string show(const Value &v)
{
    // Only the Real case uses buf; 64 bytes holds any %.15g rendering of a double.
    char buf[64];
    switch (v.type) {
        case Value::Null: return "NULL";
        case Value::Int: return "i:" + std::to_string(v.i);
        // With 15 significant digits, 1e308 prints as "1e+308" and a value rounded from float4
        // keeps its visible error. The rounding test uses %.17g instead, so that neighbouring
        // doubles differ.
        case Value::Real: std::snprintf(buf, sizeof buf, "r:%.15g", v.d); return buf;
        case Value::Text: return "t:" + std::string(v.p, v.n);
    }
    // Reached only when type holds none of the four enumerators, since every case returns.
    return "?";
}

// Converts one field of a column of the given declared type; the result
// is the value shown as above, or "!" and the reason.
struct Conv {
    // Read by convert_field through the context; tests change fields such as truncation or
    // nonchar_blank_null before calling run.
    ConvertSettings settings;
    // Counts accumulate over every run on the same Conv, so the truncation test makes fresh
    // objects for each case to expect exactly one warning.
    ConvertCounters counters;

    // null marks the field as NULL in the input, which is distinct from empty text. nullable is
    // applied after the type is parsed, so the caller's choice is the one check_column and
    // convert_field see.
    std::string run(const std::string &type, std::string_view text, bool null = false,
                    bool nullable = true)
    {
        Column col;
        col.name = "c";
        // Fills kind, length, precision and scale from the text. A spelling it cannot read leaves
        // ColumnKind::Unsupported, which check_column then refuses.
        column_type_from_text(type, &col);
        col.nullable = nullable;
        // A non-empty message means the column cannot be loaded at all. The "setup: " prefix keeps
        // such refusals apart from per-field ones, as with decimal(40,0).
        if (std::string m = check_column(col); !m.empty()) return "setup: " + m;
        // The state keeps a pointer to col, so col must outlive st; both are locals of this call.
        // The other four members start value-initialized.
        ColumnState st{&col, {}, {}, {}, {}};
        std::string reason;
        // The context holds only pointers; convert_field writes its refusal text through the third
        // one.
        ConvertContext ctx{&settings, &counters, &reason};
        Value v;
        // On refusal only the reason is shown; whatever v holds then is ignored.
        if (!convert_field(st, ctx, text, null, &v)) return "!" + reason;
        return show(v);
    }
};

// One table row: the declared type, the field text, and the expected output of Conv::run.
struct Case {
    const char *type;
    const char *text;
    const char *expect;
};

// Every row runs as a non-NULL field of a nullable column. The failure message names the type and
// the text so the failing row can be found.
void run_cases(Conv &conv, const std::vector<Case> &cases)
{
    for (const Case &c : cases)
        EXPECT_EQ(conv.run(c.type, c.text), c.expect) << c.type << " <- '" << c.text << "'";
}

// Covers each integer width's limits and the accepted text forms. Surrounding blanks and a plus
// sign pass, and "1.0" reads as 1. Inner blanks, a lone sign and hex are refused, and all-blank
// text counts as empty rather than invalid.
TEST(Convert, Integers)
{
    Conv conv;
    run_cases(
        conv,
        {
            {"tinyint", "127", "i:127"},
            {"tinyint", "-128", "i:-128"},
            {"tinyint", "128",
             "!integer value out of range for its type (reading '128' as tinyint)"},
            {"tinyint", "-129",
             "!integer value out of range for its type (reading '-129' as tinyint)"},
            {"smallint", "32767", "i:32767"},
            {"smallint", "-32769",
             "!integer value out of range for its type (reading '-32769' as smallint)"},
            {"int4", "-2147483648", "i:-2147483648"},
            {"int4", "2147483648",
             "!integer value out of range for its type (reading '2147483648' as int4)"},
            {"bigint", "9223372036854775807", "i:9223372036854775807"},
            {"bigint", "-9223372036854775808", "i:-9223372036854775808"},
            {"bigint", "9223372036854775808",
             "!integer value out of range for its type (reading '9223372036854775808' as bigint)"},
            {"bigint", "-9223372036854775809",
             "!integer value out of range for its type (reading '-9223372036854775809' as bigint)"},
            {"bigint", "184467440737095516160",
             "!integer value out of range for its type (reading '184467440737095516160' as "
             "bigint)"},
            {"integer", " +42\t", "i:42"},
            {"integer", "-0", "i:0"},
            {"integer", "1.0", "i:1"},
            {"integer", "1 2", "!not a valid number (reading '1 2' as integer)"},
            {"integer", "-", "!not a valid number (reading '-' as integer)"},
            {"integer", "0x10", "!not a valid number (reading '0x10' as integer)"},
            {"integer", "  ", "!empty value for integer"},
        });
}

// Values round half away from zero at the scale: 123.455 gives 123.46, and -0.004 gives 0.00 with
// no negative zero. Precision is checked after rounding: 999.995 becomes 1000.00, which needs 6
// digits and is refused by decimal(5,2). Exponents are accepted, and a zero or tiny value with a
// huge exponent reads as zero instead of failing.
TEST(Convert, Decimals)
{
    Conv conv;
    // 39 nines; with one more nine appended the value has 40 digits, one beyond the largest
    // precision.
    const std::string nines39(39, '9');
    run_cases(
        conv,
        {
            {"decimal(5,2)", "123.45", "t:123.45"},
            {"decimal(5,2)", "123.455", "t:123.46"},  // half away from zero
            {"decimal(5,2)", "123.454999", "t:123.45"},
            {"decimal(5,2)", "-123.455", "t:-123.46"},
            {"decimal(5,2)", "-0.004", "t:0.00"},
            {"decimal(5,2)", "-0.005", "t:-0.01"},
            {"decimal(5,2)", "999.99", "t:999.99"},
            {"decimal(5,2)", "999.995",
             "!decimal value out of range: it has more digits than the type's precision allows "
             "(reading '999.995' as decimal(5,2))"},
            {"decimal(5,2)", "1000",
             "!decimal value out of range: it has more digits than the type's precision allows "
             "(reading '1000' as decimal(5,2))"},
            {"decimal(5,2)", "000123.4", "t:123.40"},
            {"decimal(5,2)", ".5", "t:0.50"},
            {"decimal(5,2)", "7.", "t:7.00"},
            {"decimal(5,2)", "+0", "t:0.00"},
            {"decimal(5,2)", "1.5e2", "t:150.00"},
            {"decimal(5,2)", "15e-3", "t:0.02"},
            {"decimal(5,2)", "1e3",
             "!decimal value out of range: it has more digits than the type's precision allows "
             "(reading '1e3' as decimal(5,2))"},
            {"decimal(5,2)", "0e99999999", "t:0.00"},
            {"decimal(5,2)", "1e-99999999", "t:0.00"},
            {"decimal(5,2)", "1.2.3", "!not a valid number (reading '1.2.3' as decimal(5,2))"},
            {"decimal(5,2)", ".", "!not a valid number (reading '.' as decimal(5,2))"},
            {"decimal(5,2)", "1e", "!not a valid number (reading '1e' as decimal(5,2))"},
            {"decimal(5,2)", "12a", "!not a valid number (reading '12a' as decimal(5,2))"},
            {"decimal(3,3)", "0.9995",
             "!decimal value out of range: it has more digits than the type's precision allows "
             "(reading '0.9995' as decimal(3,3))"},
            {"decimal(3,3)", "0.9994", "t:0.999"},
            {"decimal(4)", "9999.5",
             "!decimal value out of range: it has more digits than the type's precision allows "
             "(reading '9999.5' as decimal(4))"},
            {"decimal(4)", "-9999.4", "t:-9999"},
            {"decimal(39,0)", (nines39 + "9").c_str(),
             "!decimal value out of range: it has more digits than the type's precision allows "
             "(reading '9999999999999999999999999999999999999999' as decimal(39,0))"},
            {"decimal(40,0)", "1",
             "setup: column 'c' of type 'decimal(40,0)': precision must be 1 to 39 and scale 0 to "
             "the precision"},
            {"decimal(5,6)", "1",
             "setup: column 'c' of type 'decimal(5,6)': precision must be 1 to 39 and scale 0 to "
             "the precision"},
        });
}

// SQLite keeps a decimal column's values as 64-bit integers or 8-byte
// floats: a value neither gives back exactly is refused, never stored
// changed; everything a float gives back with 15 digits loads.
TEST(Convert, DecimalsTheEmbeddedDatabaseCannotKeepAreRefused)
{
    // Each refusal here starts with the declared type followed by one of the two tails below,
    // unlike the "(reading ...)" form of other refusals.
    Conv conv;
    const std::string nines39(39, '9');
    // "0." then 38 ones and a 7: 39 fraction digits, all significant, far beyond 15.
    const std::string frac39 = "0." + std::string(38, '1') + "7";
    const std::string more = "value with more digits than the embedded database keeps (15)";
    const std::string beyond = "value beyond the 64-bit integers the embedded database keeps";
    // Worked numbers: "12345678901.2345" has 15 significant digits and loads;
    // "12345678901234.5678" has 18 and is refused. "100000000000000.00004" rounds at scale 4 to
    // ".0000", and trailing zeros are not counted, so it loads, while ".0001" keeps 19 significant
    // digits. The output keeps the full scale, as in "t:1234567890123.4500".
    run_cases(conv,
              {
                  // Scale 0: integers within 64 bits load whatever their digits.
                  {"decimal(19,0)", "9223372036854775807", "t:9223372036854775807"},
                  {"decimal(19,0)", "-9223372036854775808", "t:-9223372036854775808"},
                  {"decimal(19,0)", "9223372036854775808", ("!decimal(19,0) " + beyond).c_str()},
                  {"decimal(20,0)", "-9223372036854775809", ("!decimal(20,0) " + beyond).c_str()},
                  {"decimal(39,0)", nines39.c_str(), ("!decimal(39,0) " + beyond).c_str()},
                  {"decimal(39,0)", (nines39 + ".4").c_str(), ("!decimal(39,0) " + beyond).c_str()},
                  {"decimal(38,0)", "1e20", ("!decimal(38,0) " + beyond).c_str()},
                  // A scale: at most 15 significant digits, leading and trailing
                  // zeros not counted; the facility's rounding comes first.
                  {"decimal(18,4)", "12345678901234.5678", ("!decimal(18,4) " + more).c_str()},
                  {"decimal(18,4)", "-99999999999999.9999", ("!decimal(18,4) " + more).c_str()},
                  {"decimal(18,4)", "1.23456789012345678e13", ("!decimal(18,4) " + more).c_str()},
                  {"decimal(18,4)", "12345678901.2345", "t:12345678901.2345"},
                  {"decimal(18,4)", "1234567890123.45", "t:1234567890123.4500"},
                  {"decimal(18,4)", "1.2345678901234e13", "t:12345678901234.0000"},
                  {"decimal(19,4)", "100000000000000.0001", ("!decimal(19,4) " + more).c_str()},
                  {"decimal(19,4)", "100000000000000.00004", "t:100000000000000.0000"},
                  {"decimal(16,15)", "9.999999999999999", ("!decimal(16,15) " + more).c_str()},
                  {"decimal(16,15)", "9.99999999999999", "t:9.999999999999990"},
                  {"decimal(16,15)", "0.000000000000001", "t:0.000000000000001"},
                  {"decimal(15,2)", "-9999999999999.99", "t:-9999999999999.99"},
                  {"decimal(15,15)", "0.999999999999999", "t:0.999999999999999"},
                  {"decimal(5,2)", "0.10", "t:0.10"},
                  {"decimal(5,2)", "42.00", "t:42.00"},
                  {"decimal(39,39)", frac39.c_str(), ("!decimal(39,39) " + more).c_str()},
                  {"decimal(39,38)", frac39.c_str(), ("!decimal(39,38) " + more).c_str()},
                  {"decimal(39,38)", "0.1", ("t:0.1" + std::string(37, '0')).c_str()},
              });
    // The facility's way, without the fast paths, decides the same.
    facility_fast_paths(false);
    // These three calls cover each outcome without the fast paths: a too-many-digits refusal, an
    // accepted value, and a beyond-64-bit refusal.
    EXPECT_EQ(conv.run("decimal(18,4)", "12345678901234.5678"), "!decimal(18,4) " + more);
    EXPECT_EQ(conv.run("decimal(18,4)", "12345678901.2345"), "t:12345678901.2345");
    EXPECT_EQ(conv.run("decimal(20,0)", "9223372036854775808"), "!decimal(20,0) " + beyond);
    // Switched back on so the tests that follow run with the fast paths as before.
    facility_fast_paths(true);
}

// A decimal of scale 0 within 64 bits is also handed out as that integer
// (the row writer binds it as one); every other decimal only as text.
TEST(Convert, DecimalsOfScaleZeroAreAlsoIntegers)
{
    // Each row gives the expected exact_int flag and, when that flag is set, the integer copy.
    struct {
        const char *type;
        const char *text;
        bool exact;
        // Compared only for exact rows; rows with scale above zero leave it 0 and it is not
        // checked.
        int64_t i;
    } cases[] = {
        {"decimal(5,0)", "12345", true, 12345},
        {"decimal(5)", "-00042.4", true, -42},
        {"decimal(5)", "-0.4", true, 0},
        {"decimal(19,0)", "9223372036854775807", true, INT64_MAX},
        {"decimal(19,0)", "-9223372036854775808", true, INT64_MIN},
        {"decimal(20,0)", "1.5e3", true, 1500},
        {"decimal(5,2)", "12", false, 0},
        {"decimal(5,2)", "0", false, 0},
    };
    // Every row gets its own column, settings and counters, so nothing from one row reaches the
    // next. The column keeps its default nullability.
    for (const auto &c : cases) {
        Column col;
        col.name = "c";
        column_type_from_text(c.type, &col);
        ColumnState st{&col, {}, {}, {}, {}};
        ConvertSettings settings;
        ConvertCounters counters;
        std::string reason;
        ConvertContext ctx{&settings, &counters, &reason};
        Value v;
        v.exact_int = true;  // left over from an earlier value
        // ASSERT stops the test on refusal, because the checks below would read a value that was
        // never set.
        ASSERT_TRUE(convert_field(st, ctx, c.text, false, &v))
            << c.type << " <- " << c.text << ": " << reason;
        // The value is always text, even when exact; the integer is offered in addition. Examples:
        // "-00042.4" rounds to -42, "-0.4" to 0, "1.5e3" to 1500.
        EXPECT_EQ(v.type, Value::Text) << c.text;
        // Because exact_int was preset to true, each false row shows that convert_field clears the
        // flag rather than leaving it.
        EXPECT_EQ(v.exact_int, c.exact) << c.type << " <- " << c.text;
        if (c.exact) {
            EXPECT_EQ(v.i, c.i) << c.text;
        }
    }
}

// Spelled-out infinities and NaN are refused as not a number, and values below the smallest
// magnitude read as 0. float4 rounds to single precision before widening, so 0.1 shows its
// single-precision error. 3.4e38 fits a float4, while 3.5e38 is refused as out of range.
TEST(Convert, Floats)
{
    Conv conv;
    run_cases(conv,
              {
                  {"float8", "1.5", "r:1.5"},
                  {"float8", "-2.5e-3", "r:-0.0025"},
                  {"float8", "1e308", "r:1e+308"},
                  {"float8", "1e-400", "r:0"},
                  {"float8", "Infinity", "!not a valid number (reading 'Infinity' as float8)"},
                  {"float8", "-inf", "!not a valid number (reading '-inf' as float8)"},
                  {"float8", "NaN", "!not a valid number (reading 'NaN' as float8)"},
                  {"float8", "1.5x", "!not a valid number (reading '1.5x' as float8)"},
                  {"float8", "+-1", "!not a valid number (reading '+-1' as float8)"},
                  {"float4", "0.1", "r:0.100000001490116"},
                  {"float4", "3.4e38", "r:3.39999995214436e+38"},
                  {"float4", "3.5e38",
                   "!floating-point value out of range for its type (reading '3.5e38' as float4)"},
                  {"float4", "1e-46", "r:0"},
                  {"real", "-inf", "!not a valid number (reading '-inf' as real)"},
              });
}

// A number beyond the range of a double is out of the range of either
// float type, in the words a float4 beyond its own range is refused with;
// a number too small for the type reads as zero or its nearest subnormal
// value; a text that is no number stays no number.
TEST(Convert, FloatsBeyondTheDoubleRange)
{
    Conv conv;
    // text is a std::string so the expected message can be built by concatenation in the loop
    // below.
    const struct {
        const char *type;
        std::string text;
    } beyond[] = {
        {"float8", "1e309"},
        {"float8", "-1e400"},
        {"float8", "1.8e308"},
        {"float8", "1E+309"},
        {"float8", "1e99999999999999999999"},
        {"float8", "1.79769313486232e+308"},
        {"double precision", "1e309"},
        {"float4", "1e309"},
        {"real", "-1e400"},
    };
    // Worked case: "1.79769313486232e+308" is the 15-digit rendering of the largest double rounded
    // upward, so it lies beyond that double and is refused. The full "1.7976931348623157e308"
    // loads.
    for (const auto &c : beyond)
        EXPECT_EQ(conv.run(c.type, c.text), "!floating-point value out of range for its type "
                                            "(reading '" +
                                                c.text + "' as " + c.type + ")")
            << c.type << " <- '" << c.text << "'";
    // Digits alone, without an exponent (the reason shows the first 64).
    EXPECT_EQ(conv.run("float8", "1" + std::string(400, '0')),
              "!floating-point value out of range for its type (reading '1" + std::string(63, '0') +
                  "...' as float8)");
    // Subnormal results are the nearest representable value, not zero: 1e-310 shows as
    // 9.99999999999997e-311, and float4 1e-40 as a subnormal single. Trailing garbage or a second
    // exponent after an overflowing number still gives "not a valid number" rather than out of
    // range.
    run_cases(conv, {
                        {"float8", "1.7976931348623157e308", "r:1.79769313486232e+308"},
                        {"float8", "1e-310", "r:9.99999999999997e-311"},
                        {"float8", "4.9e-324", "r:4.94065645841247e-324"},
                        {"float8", "1e-99999", "r:0"},
                        {"float4", "1e-40", "r:9.99994610111476e-41"},
                        {"float4", "1e-400", "r:0"},
                        {"float8", "1e309x", "!not a valid number (reading '1e309x' as float8)"},
                        {"float8", "1e309e1", "!not a valid number (reading '1e309e1' as float8)"},
                        {"float8", "e309", "!not a valid number (reading 'e309' as float8)"},
                        {"float4", "1e", "!not a valid number (reading '1e' as float4)"},
                    });
}

// Every decimal text reads as the nearest double, whatever its digits.
TEST(Convert, FloatsAreCorrectlyRounded)
{
    Conv conv;
    // A fixed nonzero seed makes the 20000 generated texts the same on every run, so a failure
    // repeats.
    uint64_t x = 0x9E3779B97F4A7C15ULL;
    // An xorshift step on 64 bits: three shift-and-xor rounds that never turn a nonzero state into
    // zero.
    auto next = [&] {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        return x;
    };
    // Hand-picked texts: long integer digit strings, tiny fractions, a bare trailing or leading
    // point, and negative zero.
    std::vector<std::string> texts = {"9007199254740992",
                                      "9007199254740993",
                                      "900719925474099.3",
                                      "0.1",
                                      "123456.789000",
                                      "1234567890123456789",
                                      "12345678901234567890",
                                      "0.0000000000000000000001",
                                      "0.00000000000000000000001",
                                      "1.",
                                      ".5",
                                      "-0.0"};
    for (int k = 0; k < 20000; ++k) {
        // A uint64 prints as up to 20 digits, and next() % 1000 adds up to 3 more.
        std::string t = std::to_string(next()) + std::to_string(next() % 1000);  // up to 23 digits
        // Keeps a prefix of 1 to size characters: next() % size lies in 0..size-1, and the + 1
        // keeps the prefix from being empty.
        t = t.substr(0, 1 + next() % t.size());
        // The point may land at index 0 or at the end, which produces the ".5" and "7." forms.
        size_t point = next() % (t.size() + 1);
        // Three times in four a point is inserted; otherwise the text stays an integer.
        if (next() % 4) t.insert(point, ".");
        texts.push_back(t);
    }
    for (const std::string &t : texts) {
        char expect[64];
        // The test takes strtod's reading as the expected nearest double. %.17g tells any two
        // distinct doubles apart.
        std::snprintf(expect, sizeof expect, "r:%.17g", std::strtod(t.c_str(), nullptr));
        Column col;
        col.name = "c";
        column_type_from_text("float8", &col);
        ColumnState st{&col, {}, {}, {}, {}};
        std::string reason;
        // All texts share conv's settings and counters; a nullable float8 column with default
        // settings accepts every generated text.
        ConvertContext ctx{&conv.settings, &conv.counters, &reason};
        Value v;
        ASSERT_TRUE(convert_field(st, ctx, t, false, &v)) << t << ": " << reason;
        char got[64];
        std::snprintf(got, sizeof got, "r:%.17g", v.d);
        EXPECT_STREQ(got, expect) << t;
    }
}

// A dollar sign may stand before or after the digits, and a minus sign goes before it. Rounding to
// two places follows the written digits: 1.005 gives 1.01, and 1.0049 gives 1. The
// ±999999999999.99 limit is checked after rounding, so 999999999999.994 loads. An exponent needs
// an explicit sign: "1e+3" loads as 1000, while "1e3" is refused.
TEST(Convert, Money)
{
    Conv conv;
    run_cases(
        conv,
        {
            {"money", "12.34", "r:12.34"},
            {"money", "$12.34", "r:12.34"},
            {"money", "-$12.34", "r:-12.34"},
            {"money", "12.34$", "r:12.34"},
            {"money", "1.005", "r:1.01"},
            {"money", "1.0049", "r:1"},
            {"money", "999999999999.99", "r:999999999999.99"},
            {"money", "-999999999999.99", "r:-999999999999.99"},
            {"money", "999999999999.994", "r:999999999999.99"},
            {"money", "1000000000000",
             "!money amount too large: the largest is 999999999999.99 (reading "
             "'1000000000000' as money)"},
            {"money", "-1000000000000",
             "!money amount too small: the smallest is -999999999999.99 (reading "
             "'-1000000000000' as money)"},
            {"money", "1e+3", "r:1000"},
            {"money", "1e3", "!the text is not a valid money amount (reading '1e3' as money)"},
            {"money", "12 34", "!the text is not a valid money amount (reading '12 34' as money)"},
            {"money", "1.2.3",
             "!the money amount has a second decimal point (reading '1.2.3' as money)"},
            {"money", "12-",
             "!the money amount has a sign in the wrong place (reading '12-' as money)"},
            {"money", "$12$", "!the text is not a valid money amount (reading '$12$' as money)"},
        });
}

// Only TRUE, FALSE (in any letter case, as "False" shows), 1 and 0 are accepted, stored as
// integers 1 and 0. Single letters, yes/no and other digits are refused with a message that has no
// "(reading ...)" suffix.
TEST(Convert, Booleans)
{
    Conv conv;
    run_cases(conv,
              {{"boolean", "TRUE", "i:1"},
               {"boolean", "t", "!'t' is not a boolean: expected TRUE, FALSE, 1 or 0"},
               {"boolean", "Yes", "!'Yes' is not a boolean: expected TRUE, FALSE, 1 or 0"},
               {"boolean", "1", "i:1"},
               {"boolean", "False", "i:0"},
               {"boolean", "F", "!'F' is not a boolean: expected TRUE, FALSE, 1 or 0"},
               {"boolean", "no", "!'no' is not a boolean: expected TRUE, FALSE, 1 or 0"},
               {"boolean", "0", "i:0"},
               {"boolean", "maybe", "!'maybe' is not a boolean: expected TRUE, FALSE, 1 or 0"},
               {"boolean", "2", "!'2' is not a boolean: expected TRUE, FALSE, 1 or 0"}});
}

TEST(Convert, CharacterLengthsUnderEachTruncationSetting)
{
    // Longer than any limit here. Declared as text it has no limit, so its fail field stays "" and
    // only the uncut result is checked.
    static const std::string long_text(5000, 'x');
    struct TCase {
        const char *type;
        const char *text;
        std::string fail;    // truncation fail ("": the value fits)
        const char *ignore;  // truncation ignore (warn gives the same value)
        // Whether the warn setting counts exactly one warning and one truncation for this row.
        bool warns;
    };
    // Appended to every refusal under the fail setting, naming the setting that caused it.
    const std::string fails = " and QX_KPLOAD_STRING_TRUNCATION is fail";
    // Limits count bytes for varchar, char and c, and UTF-16 units for nchar and nvarchar. Cuts
    // never split a character: "ab" plus the 3-byte euro sign is 5 bytes, and a 4-byte cut would
    // land inside it, so only "ab" is kept.
    const TCase cases[] = {
        {"varchar(5)", "hello", "t:hello", "t:hello", false},
        {"varchar(5)", "hello!", ("!value does not fit varchar(5) (6 bytes)" + fails), "t:hello",
         true},
        {"varchar(5)", "hello   ", "t:hello", "t:hello",
         false},  // blanks beyond the limit are dropped silently
        {"varchar(5)", "h\xc3\xa9llo", ("!value does not fit varchar(5) (6 bytes)" + fails),
         "t:h\xc3\xa9ll", true},
        {"VARCHAR(4)", "ab\xe2\x82\xac", ("!value does not fit varchar(4) (5 bytes)" + fails),
         "t:ab", true},                            // euro sign not split
        {"char(3)", "ab", "t:ab", "t:ab", false},  // stored without padding
        {"char", "xy", ("!value does not fit char (2 bytes)" + fails), "t:x", true},
        {"nvarchar(2)", "a\xf0\x9f\x98\x80",
         ("!value does not fit nvarchar(2) (3 UTF-16 units)" + fails), "t:a",
         true},  // two UTF-16 units
        // A cut value is stored as the same text uncut would be: no blank
        // where the character that did not fit was.
        {"nchar(3)", "ab\xf0\x9f\x98\x80",
         ("!value does not fit nchar(3) (4 UTF-16 units)" + fails), "t:ab", true},
        {"nvarchar(3)", "ab\xf0\x9f\x98\x80",
         ("!value does not fit nvarchar(3) (4 UTF-16 units)" + fails), "t:ab", true},
        {"c(3)", "ab\xe2\x82\xac", ("!value does not fit c(3) (5 bytes)" + fails), "t:ab", true},
        {"char(3)", "ab\xe2\x82\xac", ("!value does not fit char(3) (5 bytes)" + fails), "t:ab",
         true},
        {"nchar(3)", "ab", "t:ab", "t:ab", false},
        {"c(3)", "ab", "t:ab", "t:ab", false},
        {"nchar(3)", "a\xf0\x9f\x98\x80", "t:a\xf0\x9f\x98\x80", "t:a\xf0\x9f\x98\x80", false},
        {"nvarchar(2)", "\xc3\xa9\xc3\xa9", "t:\xc3\xa9\xc3\xa9", "t:\xc3\xa9\xc3\xa9", false},
        {"text", long_text.c_str(), "", nullptr, false},
        {"varchar(3)", " a ", "t: a ", "t: a ", false},  // character fields keep their blanks
    };
    // Three objects per row keep each setting's counters separate and specific to that row.
    for (const TCase &c : cases) {
        Conv fail, ignore, warn;
        fail.settings.truncation = Truncation::Fail;
        ignore.settings.truncation = Truncation::Ignore;
        warn.settings.truncation = Truncation::Warn;
        std::string f = fail.run(c.type, c.text), i = ignore.run(c.type, c.text),
                    w = warn.run(c.type, c.text);
        // An empty fail field means the value fits, so fail mode must give back the whole text.
        if (!c.fail.empty()) {
            EXPECT_EQ(f, c.fail) << c.type << " " << c.text;
            EXPECT_EQ(i, c.ignore) << c.type << " " << c.text;
        } else {
            EXPECT_EQ(f, "t:" + std::string(c.text));
        }
        // Warn and ignore must store the same value; they differ only in the counters.
        EXPECT_EQ(w, i) << c.type << " " << c.text;
        EXPECT_EQ(warn.counters.warnings, c.warns ? 1u : 0u) << c.type << " " << c.text;
        EXPECT_EQ(warn.counters.truncated, c.warns ? 1u : 0u) << c.type << " " << c.text;
        // Under ignore a cut is never counted as a warning.
        EXPECT_EQ(ignore.counters.warnings, 0u);
    }
}

TEST(Convert, NullsAndBlankFields)
{
    Conv conv;
    // Arguments after the text are the NULL flag and the column's nullability. A NULL in a NOT
    // NULL column is refused for both integer and varchar, while empty non-NULL text is empty text
    // for varchar but "empty value" for integer.
    EXPECT_EQ(conv.run("integer", "", true, true), "NULL");
    EXPECT_EQ(conv.run("integer", "", true, false), "!NULL value in a NOT NULL column");
    EXPECT_EQ(conv.run("varchar(5)", "", true, false), "!NULL value in a NOT NULL column");
    EXPECT_EQ(conv.run("varchar(5)", "", false, false), "t:");
    EXPECT_EQ(conv.run("integer", "", false, true), "!empty value for integer");
    EXPECT_EQ(conv.run("integer", "   ", false, true), "!empty value for integer");

    Conv blank;
    blank.settings.nonchar_blank_null = true;
    EXPECT_EQ(blank.run("integer", "   ", false, true), "NULL");
    EXPECT_EQ(blank.run("ansidate", "", false, true), "NULL");
    EXPECT_EQ(blank.run("integer", "  ", false, false), "!NULL value in a NOT NULL column");
    EXPECT_EQ(blank.run("varchar(5)", "  ", false, true), "t:  ");  // character columns keep blanks

    Conv empty;
    // With this setting, a NULL in a NOT NULL column is replaced by the type's empty or zero
    // value. The date and timestamp rows are still refused.
    empty.settings.notnull_empty = true;
    struct {
        const char *type;
        const char *expect;
    } cases[] = {{"varchar(5)", "t:"},
                 {"tinyint", "i:0"},
                 {"decimal(5,2)", "t:0.00"},
                 {"float8", "r:0"},
                 {"money", "r:0"},
                 {"boolean", "i:0"},
                 {"nchar(2)", "t:"},
                 {"ansidate", "!NULL value in a NOT NULL column"},
                 {"timestamp", "!NULL value in a NOT NULL column"}};
    // Each type is tried in both a NOT NULL column and a nullable one; the nullable column keeps
    // NULL.
    for (auto &c : cases) {
        EXPECT_EQ(empty.run(c.type, "", true, false), c.expect) << c.type;
        EXPECT_EQ(empty.run(c.type, "", true, true), "NULL")
            << c.type;  // nullable columns still get NULL
    }
}

// Type names are read in any letter case and allow blanks inside the parentheses. Defaults fill
// in: char has length 1, decimal has precision 5, timestamp has precision 6. float(10) becomes
// Float4, and a time precision goes into precision. Malformed lengths, a length on integer and
// unknown spellings give Unsupported.
TEST(Convert, DeclaredTypes)
{
    struct {
        const char *text;
        ColumnKind kind;
        uint32_t length;
        int precision, scale;
    } cases[] = {
        {"integer", ColumnKind::Integer4, 0, 0, 0},
        {"TINYINT", ColumnKind::Integer1, 0, 0, 0},
        {"int2", ColumnKind::Integer2, 0, 0, 0},
        {"smallint", ColumnKind::Integer2, 0, 0, 0},
        {"bigint", ColumnKind::Integer8, 0, 0, 0},
        {"VARCHAR(20)", ColumnKind::Varchar, 20, 0, 0},
        {"character varying( 7 )", ColumnKind::Varchar, 7, 0, 0},
        {"char", ColumnKind::Char, 1, 0, 0},
        {"c(4)", ColumnKind::C, 4, 0, 0},
        {"text", ColumnKind::Text, 0, 0, 0},
        {"nvarchar(3)", ColumnKind::NVarchar, 3, 0, 0},
        {"decimal(10,2)", ColumnKind::Decimal, 0, 10, 2},
        {"numeric(7)", ColumnKind::Decimal, 0, 7, 0},
        {"decimal", ColumnKind::Decimal, 0, 5, 0},
        {"float", ColumnKind::Float8, 0, 0, 0},
        {"float(10)", ColumnKind::Float4, 0, 0, 0},
        {"double precision", ColumnKind::Float8, 0, 0, 0},
        {"money", ColumnKind::Money, 0, 0, 0},
        {"boolean", ColumnKind::Boolean, 0, 0, 0},
        {"ansidate", ColumnKind::AnsiDate, 0, 0, 0},
        {"time", ColumnKind::Time, 0, 0, 0},
        {"TIME WITH TIME ZONE", ColumnKind::TimeTz, 0, 0, 0},
        {"time(3) with local time zone", ColumnKind::TimeLocal, 0, 3, 0},
        {"timestamp", ColumnKind::Timestamp, 0, 6, 0},
        {"timestamp without time zone", ColumnKind::Timestamp, 0, 6, 0},
        {"timestamp(3) with time zone", ColumnKind::TimestampTz, 0, 3, 0},
        {"timestamp with local time zone", ColumnKind::TimestampLocal, 0, 6, 0},
        {"interval day to second", ColumnKind::IntervalDS, 0, 6, 0},
        {"byte(10)", ColumnKind::Byte, 10, 0, 0},
        {"bit varying(12)", ColumnKind::VarBit, 12, 0, 0},
        {"long byte", ColumnKind::Unsupported, 0, 0, 0},
        {"varchar(abc)", ColumnKind::Unsupported, 0, 0, 0},
        {"varchar(5", ColumnKind::Unsupported, 0, 0, 0},
        {"integer(2)", ColumnKind::Unsupported, 0, 0, 0},
        {"integer4", ColumnKind::Unsupported, 0, 0, 0},
        {"timestamp with zone", ColumnKind::Unsupported, 0, 0, 0},
    };
    // No name is set because only the parsed fields are checked, not check_column.
    for (auto &c : cases) {
        Column col;
        column_type_from_text(c.text, &col);
        EXPECT_EQ(col.kind, c.kind) << c.text;
        EXPECT_EQ(col.length, c.length) << c.text;
        EXPECT_EQ(col.precision, c.precision) << c.text;
        EXPECT_EQ(col.scale, c.scale) << c.text;
    }
}

TEST(Convert, UnsupportedTypeIsRefusedAtSetUpNamingColumnAndType)
{
    // A type of the database without a conversion from text, and spellings
    // that are no type name of the database at all.
    struct {
        // The path in the expected texts comes from the KPLOAD_BINARY_DIR macro, joined to the
        // literals by adjacent-string concatenation at compile time.
        const char *type, *expect;
    } cases[] = {
        {"long byte", "column 'span' of type 'long byte' cannot be "
                      "loaded: no conversion from text"},
        {"integer4", "column 'span' of type 'integer4' cannot be loaded: type not supported"
                     " (the types a load takes: " KPLOAD_BINARY_DIR
                     "/share/LOADING.md, Values by column type)"},
        {"legacydate", "column 'span' of type 'legacydate' cannot be loaded: type not supported"
                       " (the types a load takes: " KPLOAD_BINARY_DIR
                       "/share/LOADING.md, Values by column type)"},
        // A column without a type says so.
        {"", "column 'span' cannot be loaded: it has no declared type (the types a load "
             "takes: " KPLOAD_BINARY_DIR "/share/LOADING.md, Values by column type)"},
        {"char varying(5)",
         "column 'span' of type 'char varying(5)' cannot be loaded: type not supported"
         " (the types a load takes: " KPLOAD_BINARY_DIR
         "/share/LOADING.md, Values by column type)"},
    };
    // Each row parses the type into a column named 'span' and compares the whole message; "long
    // byte" gets "no conversion from text", while unknown spellings get "type not supported".
    for (const auto &c : cases) {
        Column col;
        col.name = "span";
        column_type_from_text(c.type, &col);
        EXPECT_EQ(check_column(col), c.expect);
    }
}

// Holds the Varchar converter in use before the test replaces it, so it can be put back.
ConvertFn g_saved;
// A replacement with the ConvertFn signature. It points into the input instead of copying, so the
// result lives only as long as the input text, and it keeps at most the first byte.
bool upper_text(ColumnState &, const ConvertContext &, std::string_view t, Value *out)
{
    out->type = Value::Text;
    out->p = t.data();
    // Empty input gives length 0; anything longer is cut to 1.
    out->n = t.size() > 1 ? 1 : static_cast<uint32_t>(t.size());
    return true;
}

TEST(Convert, ConverterOfOneKindCanBeReplaced)
{
    // Saved before replacing. The later EXPECTs do not abort on failure, so the restore below
    // always runs and later tests get the usual converter.
    g_saved = converter_for(ColumnKind::Varchar);
    set_converter(ColumnKind::Varchar, upper_text);
    Conv conv;
    EXPECT_EQ(conv.run("varchar(10)", "abc"), "t:a");
    // text has its own converter, which the replacement does not touch.
    EXPECT_EQ(conv.run("text", "abc"), "t:abc");  // other kinds untouched
    set_converter(ColumnKind::Varchar, g_saved);
    EXPECT_EQ(conv.run("varchar(10)", "abc"), "t:abc");
}

// Names are read in any letter case ("WARN"), and an unknown name returns false.
TEST(Convert, TruncationSettingNames)
{
    Truncation t;
    EXPECT_TRUE(truncation_from_text("ignore", &t));
    EXPECT_EQ(t, Truncation::Ignore);
    EXPECT_TRUE(truncation_from_text("WARN", &t));
    EXPECT_EQ(t, Truncation::Warn);
    EXPECT_TRUE(truncation_from_text("fail", &t));
    EXPECT_EQ(t, Truncation::Fail);
    EXPECT_FALSE(truncation_from_text("cut", &t));
}

}  // namespace
}  // namespace zload
