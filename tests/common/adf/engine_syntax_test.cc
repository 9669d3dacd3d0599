// Values written in the column-store engine's query syntax through a print
// routine that collects the pieces.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "adc_values.h"
#include "adtzelk.h"
#include "cm.h"

namespace {

using adc_test::counted;
using adc_test::nullable;
using adc_test::num;
using adc_test::raw;
using adc_test::Value;
using Bytes = std::vector<unsigned char>;

// Print callback: appends each piece it is handed to the std::string passed as state, so a whole
// printed value ends up in one string.
int collect(void *state, const char *text)
{
    static_cast<std::string *>(state)->append(text);
    // The fixed 7 lets a test see whether a routine passes the callback's answer back, as the
    // adt_zelk_nullprint check at the end of NullPlaceholders expects.
    return 7;
}

// Builds a counted value of type 21 from the string's bytes.
Value vch(const std::string &s) { return counted(21, Bytes(s.begin(), s.end())); }

// Builds a value whose bytes are the string as given, with no count in front, so trailing blanks
// stay in the value; the other fields keep Value's defaults.
Value fixed(int16_t type, const std::string &s)
{
    Value v;
    v.bytes.assign(s.begin(), s.end());
    v.type = type;
    return v;
}

class EngineSyntaxValues : public resolve_test::RegistryTest {
protected:
    void SetUp() override
    {
        RegistryTest::SetUp();
        cb_ = adc_test::session();
        // The widths set the padding of text output: with an i1 width of 6, the byte integer 3
        // printed in mode 0 becomes five blanks then "3".
        cb_.i1_width = 6, cb_.i2_width = 6, cb_.i4_width = 11, cb_.i8_width = 20;
        cb_.f4_width = 10, cb_.f8_width = 10, cb_.f4_prec = 3, cb_.f8_prec = 3;
        cb_.f4_style = 'n', cb_.f8_style = 'n';
        // A comma as the session's decimal character lets the decimal case show that mode 3 still
        // prints a point.
        cb_.decimal_char[0] = ',';
        // ASSERT stops SetUp, so no case runs without the charset.
        ASSERT_EQ(CMset_charset("UTF8"), OK);
    }
    // Prints the value; *status gets the routine's answer.
    std::string print(Value &v, int32_t mode, int32_t *status, Value *second = nullptr)
    {
        std::string out;
        DataValue d = v.dv();
        // Zeroed so that a call without a second value passes nullptr, not an unset descriptor.
        DataValue s{};
        if (second != nullptr) s = second->dv();
        *status = adt_zelk_print(collect, &out, &cb_, &d, second ? &s : nullptr, mode);
        return out;
    }
    // Rebuilt in SetUp, so changes one test makes to it do not reach the next.
    AdfControlBlock cb_{};
};

// Modes as the cases show them: 2 wraps the value in a typed constructor after a blank, 3 and 4
// print numbers bare, 1 quotes the text, and 0 prints the plain text padded to the session width.
TEST_F(EngineSyntaxValues, TypedConstants)
{
    struct Case {
        const char *name;
        Value value;
        int32_t mode;
        std::string text;
    } cases[] = {
        {"integer 42, typed", num<int32_t>(30, 42), 2, " sint('42')"},
        {"integer 42, numbers bare", num<int32_t>(30, 42), 3, "42"},
        {"mode 4 is mode 3", num<int16_t>(30, -5), 4, "-5"},
        {"2-byte integer", num<int16_t>(30, 7), 2, " ssht('7')"},
        {"integer quoted", num<int32_t>(30, 42), 1, "'42'"},
        {"integer as text", num<int8_t>(30, 3), 0, "     3"},
        {"a quote gets a backslash", vch("it's"), 2, " str('it\\'s')"},
        {"a backslash doubles", vch("a\\b"), 0, "a\\\\b"},
        {"char keeps its type, trailing blanks go", fixed(20, "ab  "), 2, " char('ab')"},
        {"byte as a hexadecimal literal", raw(23, {0x41, 0x0F}), 2, " 0x410F"},
        {"varbyte", counted(24, {0xAB}), 3, " 0xAB"},
        {"boolean", raw(38, {1}), 2, " bool('TRUE')"},
        {"empty legacy date", Value{Bytes(12, 0), 3, 0, 0}, 2, " date('')"},
        {"decimal point whatever the session's", raw(10, {0x12, 0x34, 0x5C}, 5 * 256 + 2), 3,
         "123.45"},
    };
    for (Case &c : cases) {
        SCOPED_TRACE(c.name);
        int32_t status = -1;
        EXPECT_EQ(print(c.value, c.mode, &status), c.text);
        EXPECT_EQ(status, STATUS_OK);
    }
    // Printing must not change the session's decimal character.
    EXPECT_EQ(cb_.decimal_char[0], ',');
}

// Cases where precision is above 38: 40 with scale 10 is expected as 38 and 8, 40 with scale 2 as
// 38 and 2, and 10 with scale 2 stays as given.
TEST_F(EngineSyntaxValues, DecimalPrecisionAbove38)
{
    struct Case {
        int precision, scale;
        std::string tail;
    } cases[] = {
        {40, 10, ",sint('38'),sint('8'))"},
        {40, 2, ",sint('38'),sint('2'))"},
        {10, 2, ",sint('10'),sint('2'))"},
    };
    for (const Case &c : cases) {
        // Traces each case as one number, e.g. 4010 for precision 40, scale 10.
        SCOPED_TRACE(c.precision * 100 + c.scale);
        Value d;
        d.type = 10;
        // Precision goes in the high byte and scale in the low byte, as in 5 * 256 + 2 above.
        d.prec = static_cast<int16_t>(c.precision * 256 + c.scale);
        // A zero value of precision / 2 + 1 bytes, e.g. 21 bytes for precision 40, with 0x0C as
        // its last byte.
        d.bytes = Bytes(static_cast<size_t>(c.precision / 2 + 1), 0);
        d.bytes[d.bytes.size() - 1] = 0x0C;
        // The caller's text: precision and scale are what is checked here.
        Value given = vch("'0'");
        int32_t status = -1;
        // In mode 5 the given literal replaces the value's own text, and only precision and scale
        // come from the value.
        EXPECT_EQ(print(d, 5, &status, &given), " decimal('0'" + c.tail);
        EXPECT_EQ(status, STATUS_OK);
    }
    // A decimal's own text, typed.
    Value small = raw(10, {0x12, 0x34, 0x5C}, 5 * 256 + 2);
    int32_t status = -1;
    EXPECT_EQ(print(small, 2, &status), " decimal('123.45',sint('5'),sint('2'))");
}

// A NULL prints as null() around a typed placeholder in modes 2 and 3, as NULL in mode 0, and as
// 'NULL' in mode 1.
TEST_F(EngineSyntaxValues, NullPlaceholders)
{
    struct Case {
        const char *name;
        Value value;
        int32_t mode;
        std::string text;
    } cases[] = {
        {"integer", nullable(num<int32_t>(30, 0), true), 2, "null(sint('0'))"},
        {"nvarchar", nullable(counted(27, {}), true), 3, "null(str(' '))"},
        {"as text", nullable(num<int32_t>(30, 0), true), 0, "NULL"},
        {"quoted", nullable(num<int32_t>(30, 0), true), 1, "'NULL'"},
        {"uuid", nullable(Value{Bytes(16, 0), 55, 0, 0}, true), 2,
         "null(uuid('00000000-0000-0000-0000-000000000000'))"},
    };
    for (Case &c : cases) {
        SCOPED_TRACE(c.name);
        int32_t status = -1;
        EXPECT_EQ(print(c.value, c.mode, &status), c.text);
        EXPECT_EQ(status, STATUS_OK);
    }
    // The second value names the type of the NULL.
    Value n = nullable(num<int32_t>(30, 0), true);
    Value varbyte = counted(24, {});
    int32_t status = -1;
    // The second value's type, not the NULL's own, picks the placeholder.
    EXPECT_EQ(print(n, 2, &status, &varbyte), "null(varbyte(0x00))");
    EXPECT_STREQ(adt_zelk_def_type_cast(-6), "time('0:0:0')");
    EXPECT_STREQ(adt_zelk_def_type_cast(99), "uchr('0')");
    std::string out;
    DataValue d = n.dv();
    EXPECT_EQ(adt_zelk_nullprint(collect, &out, &cb_, &d), 7);
}

// Long character values print whole: the text and its escaping are sized
// by what the value needs, not by its display width.
TEST_F(EngineSyntaxValues, LongTextsPrintWhole)
{
    // 599 quotes then "z" make 600 characters; each quote is expected to print as backslash plus
    // quote, giving 1199 characters.
    Value c600 = fixed(20, std::string(599, '\'') + "z");
    int32_t status = -1;
    const std::string out = print(c600, 0, &status);
    ASSERT_EQ(status, STATUS_OK);
    std::string want;
    for (int i = 0; i < 599; ++i) want += "\\'";
    EXPECT_EQ(out, want + "z");
}

// Mode 5 puts the caller's text into the engine's query; only one literal
// of the form the type takes goes through.
TEST_F(EngineSyntaxValues, GivenTextMustBeOneLiteral)
{
    struct Case {
        const char *name;
        Value value;
        std::string given;
        std::string text;  // empty: refused
    } cases[] = {
        {"quoted text", vch("x"), "'a\\'b'", " str('a\\'b')"},
        {"integer", num<int32_t>(30, 1), "'42'", " sint('42')"},
        {"hexadecimal bytes", raw(23, {1}), "0x0AFF", " 0x0AFF"},
        {"a closing quote and more", vch("x"), "'a') or (1=1", ""},
        {"an unescaped quote inside", vch("x"), "'a'b'", ""},
        {"a lone backslash", vch("x"), "'a\\b'", ""},
        {"bytes that are no literal", raw(23, {1}), "0x12; drop", ""},
        {"bare text for a constructor", vch("x"), "abc", ""},
        {"empty", num<int32_t>(30, 1), "", ""},
    };
    for (Case &c : cases) {
        SCOPED_TRACE(c.name);
        Value given = vch(c.given);
        int32_t status = -1;
        const std::string out = print(c.value, 5, &status, &given);
        // A refused literal must leave a non-OK status and error code 0x29998 behind, and must
        // print nothing.
        if (c.text.empty()) {
            EXPECT_NE(status, STATUS_OK);
            EXPECT_EQ(cb_.err_block.err_code, 0x29998);
            EXPECT_EQ(out, "");
        } else {
            EXPECT_EQ(status, STATUS_OK);
            EXPECT_EQ(out, c.text);
        }
    }
}

TEST_F(EngineSyntaxValues, RefusesDescriptorsKeptElsewhere)
{
    Value v = num<int32_t>(30, 1);
    DataValue d = v.dv();
    // A db_metaloc of -5 is expected to be refused with the same error code as a bad literal,
    // before anything is printed.
    d.db_metaloc = -5;
    std::string out;
    EXPECT_NE(adt_zelk_print(collect, &out, &cb_, &d, nullptr, 2), STATUS_OK);
    EXPECT_EQ(cb_.err_block.err_code, 0x29998);
    EXPECT_EQ(out, "");
}

}  // namespace
