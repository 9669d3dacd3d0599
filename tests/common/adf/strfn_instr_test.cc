// instr, reverse and the translate entries of character strings.
#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>

#include "adustr.h"
#include "adustrfn.h"
#include "string_fixture.h"

namespace {

using namespace adu_test;
using namespace std::string_literals;

// Builds a type-30 integer of the given byte width from the low bytes of v; widths other than 2, 4
// and 8 let tests feed sizes the entries should refuse.
Value integer(int64_t v, int32_t width = 4)
{
    std::string b(static_cast<size_t>(width), '\0');
    std::memcpy(b.data(), &v, static_cast<size_t>(width));  // little-endian low bytes
    return fixed(30, b);
}

// Reads an integer result back, sign-extending 2- and 4-byte areas so that negative answers
// compare correctly; an 8-byte area is taken as it stands.
int64_t int_of(const Value &v)
{
    int64_t x = 0;
    std::memcpy(&x, v.bytes.data(), v.bytes.size());
    if (v.bytes.size() == 2) return static_cast<int16_t>(x);
    if (v.bytes.size() == 4) return static_cast<int32_t>(x);
    return x;
}

class Instr : public StringTest {
protected:
    // instr of two varchars, the optional operands as 4-byte integers.
    int32_t instr(const std::string &s, const std::string &sub, std::optional<int64_t> start,
                  std::optional<int64_t> occurrence, int64_t *answer)
    {
        // Absent start or occurrence operands are passed as null pointers, so one helper drives
        // the entry both with and without its optional arguments.
        Value vs = varying(21, s), vq = varying(21, sub), res = area(30, 4);
        Value st = integer(start.value_or(0)), oc = integer(occurrence.value_or(0));
        const int32_t status =
            adu_30instr_4arg(&cb_, vs.get(), vq.get(), start ? st.get() : nullptr,
                             occurrence ? oc.get() : nullptr, res.get());
        *answer = int_of(res);
        return status;
    }
};

// A start of -1 counts back from the end: in "banana" the last "an" begins at 4, and with
// occurrence 2 the next one further back begins at 2; a start before the first character (-100),
// an empty substring or a start past the end (10) all give 0.
TEST_F(Instr, PositionsInEachCharacterSet)
{
    const std::string e = "\xC3\xA9";  // U+00E9 in UTF-8
    struct Case {
        const char *charset;
        std::string s, sub;
        std::optional<int64_t> start, occurrence;
        int64_t want;
    } cases[] = {
        {"ISO88591", "banana", "an", {}, {}, 2},
        {"ISO88591", "banana", "an", 3, {}, 4},
        {"ISO88591", "banana", "an", 1, 2, 4},
        {"ISO88591", "banana", "ana", 1, 2, 4},  // occurrences overlap
        {"ISO88591", "banana", "an", 1, 3, 0},
        {"ISO88591", "banana", "an", 0, -5, 2},  // occurrence below 1 counts as 1
        {"ISO88591", "banana", "an", -1, {}, 4},
        {"ISO88591", "banana", "an", -1, 2, 2},
        {"ISO88591", "banana", "a", -100, {}, 0},
        {"ISO88591", "banana", "", {}, {}, 0},
        {"ISO88591", "banana", "n", 10, {}, 0},
        {"ISO88591", "ab", "abc", {}, {}, 0},
        {"UTF8", "banana", "an", -1, 2, 2},
        // Multi-byte data: positions and a negative start count characters.
        {"UTF8", e + "a" + e + "a", "a", {}, {}, 2},
        {"UTF8", e + "a" + e + "a", "a", 3, {}, 4},
        {"UTF8", e + "a" + e + "a", e, 2, {}, 3},
        {"UTF8", e + "a" + e + "a", "a", -1, {}, 4},
        {"UTF8", e + "a" + e + "a", "a", -2, {}, 2},
        {"UTF8", e + "a" + e + "a", e + "a", -1, 2, 1},
        {"UTF8", e + "a" + e + "a", "a", -5, {}, 0},
        // A byte of a character never matches on its own.
        {"UTF8", e + e, "\xA9\xC3", {}, {}, 0},
        // Double-byte characters step as one.
        {"GBK",
         "\xB0\xA1"
         "a\xB0\xA1",
         "a",
         {},
         {},
         2},
        {"GBK",
         "\xB0\xA1"
         "a\xB0\xA1",
         "\xB0\xA1",
         -1,
         {},
         3},
        {"GBK",
         "\xB0\xA1"
         "a\xB0\xA1",
         "\xA1"
         "a",
         {},
         {},
         0},
    };
    // charset switches the installation before each row, so that positions are counted in that
    // character set's characters.
    for (const Case &c : cases) {
        charset(c.charset);
        int64_t got = -1;
        SCOPED_TRACE(std::string(c.charset) + " '" + c.s + "' '" + c.sub + "'");
        ASSERT_EQ(instr(c.s, c.sub, c.start, c.occurrence, &got), 0);
        EXPECT_EQ(got, c.want);
    }
}

// Start widths of 1 byte and 8-byte values above 2^31-1 are refused, as are a 1-byte result and
// integer or byte operands; each row clears err_code so the code checked belongs to this row.
TEST_F(Instr, OperandsAndResultChecked)
{
    Value s = varying(21, "banana"), sub = varying(21, "an");
    struct Case {
        const char *what;
        Value s, sub, start, result;
        int32_t code;
    } cases[] = {
        {"1-byte start", s, sub, integer(2, 1), area(30, 4), 0x29999},
        {"8-byte start above 2^31-1", s, sub, integer(2147483648LL, 8), area(30, 4), 0x29999},
        {"1-byte result", s, sub, integer(2), area(30, 1), 0x29999},
        {"integer operand", integer(5), sub, integer(2), area(30, 4), 0x22086},
        {"byte operand", s, fixed(23, "an"), integer(2), area(30, 4), 0x22086},
    };
    for (Case &c : cases) {
        SCOPED_TRACE(c.what);
        cb_.err_block.err_code = 0;
        EXPECT_NE(adu_30instr_3arg(&cb_, c.s.get(), c.sub.get(), c.start.get(), c.result.get()), 0);
        EXPECT_EQ(cb_.err_block.err_code, c.code);
    }
    // An 8-byte start inside the range, and 2- and 8-byte results.
    for (int32_t width : {2, 8}) {
        Value res = area(30, width), st = integer(3, 8);
        ASSERT_EQ(adu_30instr_3arg(&cb_, s.get(), sub.get(), st.get(), res.get()), 0);
        EXPECT_EQ(int_of(res), 4);
    }
}

// When either operand is national, the other one is converted and the answer is a position in
// national characters: "na" sits at 3 in "bénana" whatever the type of the substring.
TEST_F(Instr, NationalOperandGivesTheNationalAnswer)
{
    Value ns = nvarchar(u"b\u00E9nana"), nsub = nvarchar(u"na");
    struct Case {
        Value s, sub;
        int64_t want;
    } cases[] = {
        {ns, varying(21, "na"), 3},        // varchar sub converted
        {ns, fixed(20, "na"), 3},          // char sub converted
        {varying(21, "bxnana"), nsub, 3},  // the character side converted
        {ns, nsub, 3},
        {ns, fixed(20, "na "), 0},  // a char's blanks are part of it
    };
    for (Case &c : cases) {
        // The trace shows the row's index, found by pointer difference from the start of the
        // array.
        SCOPED_TRACE(&c - cases);
        Value res = area(30, 4);
        ASSERT_EQ(adu_30instr(&cb_, c.s.get(), c.sub.get(), res.get()), 0)
            << cb_.err_block.err_code;
        EXPECT_EQ(int_of(res), c.want);
    }
}

class Reverse : public StringTest {};

// The result area copies the operand's type and length, and want is compared with the whole area,
// count bytes included; for a fixed value the trailing blanks move to the front, as in "ab   "
// giving "   ba".
TEST_F(Reverse, ReversesEachType)
{
    struct Case {
        const char *charset;
        Value s;
        std::string want;  // the result's whole area (count included)
    } cases[] = {
        {"ISO88591", varying(21, "abc"),
         "\x03\x00"
         "cba"s},
        {"ISO88591", varying(37, "abc"),
         "\x03\x00"
         "cba"s},
        {"ISO88591", fixed(20, "ab   "), "   ba"},
        {"ISO88591", fixed(32, "ab\x07"), " ba"},  // c result cleaned
        {"ISO88591", fixed(26, utf16(u"ab")), utf16(u"ba")},
        {"ISO88591", nvarchar(u"ab\U0001F600"),
         "\x04\x00"s + utf16(u"\xDE00\xD83D"
                             u"ba")},
        {"UTF8", varying(21, "a\xC3\xA9z"),
         "\x04\x00"
         "z\xC3\xA9"
         "a"s},
        {"GBK", varying(21, "a\xB0\xA1z"),
         "\x04\x00"
         "z\xB0\xA1"
         "a"s},
    };
    for (Case &c : cases) {
        charset(c.charset);
        SCOPED_TRACE(c.charset + (" " + c.want));
        Value res = area(c.s->db_datatype, c.s->db_length);
        ASSERT_EQ(adu_str_reverse(&cb_, c.s.get(), res.get()), 0);
        EXPECT_EQ(res.all(), c.want);
    }
}

// The unit operand chooses what stays whole: "cp" reverses code points, so the combining acute
// lands before its "e", while "egc" keeps "e" plus its acute together; "cpz" is accepted and acts
// as "cp", "c" and "xy" are refused, and "egc" is refused under ISO88591.
TEST_F(Reverse, UnitsCodePointsAndClusters)
{
    const std::string acute = "\xCC\x81";  // U+0301
    struct Case {
        const char *charset;
        Value s;
        const char *unit;
        std::string want;  // counted text
        int32_t code;
    } cases[] = {
        {"UTF8", varying(21, "e" + acute + "x"), "cp", "x" + acute + "e", 0},
        {"UTF8", varying(21, "e" + acute + "x"), "cpz", "x" + acute + "e", 0},
        {"UTF8", varying(21, "e" + acute + "x"), "egc", "xe" + acute, 0},
        // A U+0000 is a cluster of its own: nothing after it is lost.
        {"UTF8", varying(21, "ab\0c"s + "e" + acute), "egc", "e" + acute + "c\0ba"s, 0},
        {"UTF8", varying(21, "\0"s), "egc", "\0"s, 0},
        {"UTF8", varying(21, "abc"), "xy", "", 0x22054},
        {"UTF8", varying(21, "abc"), "c", "", 0x22054},  // too short to be "cp"
        {"ISO88591", varying(21, "abc"), "egc", "", 0x22052},
    };
    for (Case &c : cases) {
        charset(c.charset);
        SCOPED_TRACE(std::string(c.charset) + " " + c.unit);
        Value unit = varying(21, c.unit), res = area(21, c.s->db_length);
        cb_.err_block.err_code = 0;
        const int32_t st = adu_str_reverse_arg(&cb_, c.s.get(), unit.get(), res.get());
        if (c.code != 0) {
            EXPECT_NE(st, 0);
            EXPECT_EQ(cb_.err_block.err_code, c.code);
            continue;
        }
        ASSERT_EQ(st, 0);
        EXPECT_EQ(res.counted(), c.want);
    }
    // National clusters: a base and its combining mark stay in order.
    charset("UTF8");
    // The national form of a cluster keeps its order too: "e" + U+0301 + "x" reverses to "x" then
    // "e" + U+0301, with a count of 3 units.
    Value ns = nvarchar(u"e\u0301x"), unit = varying(21, "egc"), res = area(27, ns->db_length);
    ASSERT_EQ(adu_str_reverse_arg(&cb_, ns.get(), unit.get(), res.get()), 0)
        << cb_.err_block.err_code;
    EXPECT_EQ(res.all(), "\x03\x00"s + utf16(u"xe\u0301"));
}

// Refused pairs: a type-20 result for a type-21 operand, an integer operand, and a result whose
// room is too small; a type-30 unit operand is refused with the same code as an integer string
// operand.
TEST_F(Reverse, TypesChecked)
{
    struct Case {
        Value s, result;
        int32_t code;
    } cases[] = {
        {varying(21, "ab"), area(20, 2), 0x22053},
        {fixed(30, "ab"), area(30, 2), 0x25001},
        {varying(21, "abc"), area(21, 3), 0x29999},  // no room for the operand
    };
    for (Case &c : cases) {
        cb_.err_block.err_code = 0;
        EXPECT_NE(adu_str_reverse(&cb_, c.s.get(), c.result.get()), 0);
        EXPECT_EQ(cb_.err_block.err_code, c.code);
    }
    Value s = varying(21, "ab"), unit = fixed(30, "cp"), res = area(21, 4);
    EXPECT_NE(adu_str_reverse_arg(&cb_, s.get(), unit.get(), res.get()), 0);
    EXPECT_EQ(cb_.err_block.err_code, 0x25001);
}

class TranslateEntries : public StringTest {};

// Every row runs twice, once as varchar and once as nvarchar widened from the same ASCII text, and
// the entry called depends on which optional operands the row gives: a unit picks the 5-argument
// form, a pad the 4-argument form, and neither the 3-argument form.
TEST_F(TranslateEntries, EntriesPassEveryOperand)
{
    struct Case {
        const char *s, *from, *to, *pad, *unit;
        std::string want;
        int32_t code;
    } cases[] = {
        {"abcabc", "ab", "xy", nullptr, nullptr, "xycxyc", 0},
        {"abcabc", "abc", "x", nullptr, nullptr, "xx", 0},
        {"abcabc", "abc", "x", "-", nullptr, "x--x--", 0},
        {"abcabc", "abc", "x", "-", "CP", "x--x--", 0},
        {"abc", "a", "xy", nullptr, nullptr, "", 0x220C0},
        {"abc", "ab", "x", "--", nullptr, "", 0x220C2},
        {"abc", "ab", "x", "-", "byte", "", 0x220C4},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.s) + "/" + c.from + "/" + c.to);
        for (bool national : {false, true}) {
            // Widens each ASCII byte to one UTF-16 unit for the national run, so both runs compare
            // the same text.
            auto text = [&](const char *t) {
                std::u16string u(t, t + std::strlen(t));
                return national ? nvarchar(u) : varying(21, t);
            };
            Value s = text(c.s), from = text(c.from), to = text(c.to);
            Value pad = c.pad ? text(c.pad) : Value(),
                  unit = c.unit ? varying(21, c.unit) : Value();
            Value res = national ? nvarchar(u"", 20) : varying(21, "", 20);
            cb_.err_block.err_code = 0;
            int32_t st;
            if (c.unit)
                st = (national ? adu_translate_5arg_ucs2 : adu_translate_5arg)(
                    &cb_, s.get(), from.get(), to.get(), pad.get(), unit.get(), res.get());
            else if (c.pad)
                st = (national ? adu_translate_4arg_ucs2 : adu_translate_4arg)(
                    &cb_, s.get(), from.get(), to.get(), pad.get(), res.get());
            else
                st = (national ? adu_translate_3arg_ucs2 : adu_translate_3arg)(
                    &cb_, s.get(), from.get(), to.get(), res.get());
            EXPECT_EQ(cb_.err_block.err_code, c.code) << national;
            if (c.code != 0) continue;
            ASSERT_EQ(st, 0);
            const std::string want =
                national ? utf16(std::u16string(c.want.begin(), c.want.end())) : c.want;
            // A national result is read as its units after the 2 count bytes, two bytes for each
            // counted unit, so it can be compared with the widened expectation.
            const std::string got =
                national ? res.all().substr(2, 2 * size_t{res.count()}) : res.counted();
            EXPECT_EQ(got, want) << national;
        }
    }
}

}  // namespace
