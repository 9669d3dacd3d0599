// The built-in literal, empty and extreme values, hash preparation and
// display of the common services, called through their dispatchers on a
// started facility.
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "adc.h"
#include "adc_values.h"
#include "cm.h"
#include "cv.h"
#include "resolve_fixture.h"

namespace {

using adc_test::bits;
using adc_test::counted;
using adc_test::nullable;
using adc_test::num;
using adc_test::raw;
using adc_test::Value;
using Bytes = std::vector<unsigned char>;

// Passes the string's bytes and extra unchanged to counted.
Value text_value(int16_t type, const std::string &s, int extra = 0)
{
    return counted(type, Bytes(s.begin(), s.end()), extra);
}

// A value with no count, whose bytes are the string itself and whose prec stays at its default.
Value fixed(int16_t type, const std::string &s)
{
    Value v;
    v.bytes.assign(s.begin(), s.end());
    v.type = type;
    return v;
}

// prec packs precision * 256 + scale; decimal(5,2) becomes 1282.
Value decimal(std::initializer_list<int> b, int precision, int scale)
{
    return raw(10, b, static_cast<int16_t>(precision * 256 + scale));
}

// A value of n zero bytes.
Value zeros(int16_t type, int n, int16_t prec = 0)
{
    Value v;
    v.bytes.assign(static_cast<size_t>(n), 0);
    v.type = type;
    v.prec = prec;
    return v;
}

class OutputServices : public resolve_test::RegistryTest {
protected:
    void SetUp() override
    {
        RegistryTest::SetUp();
        cb_ = adc_test::session();
        // Zero widths for c and text, so string output is padded only where a test sets them. The
        // integer widths are why i4 shows in 11 characters and i1 in 6.
        cb_.c0_width = 0;
        cb_.t0_width = 0;
        cb_.i1_width = 6, cb_.i2_width = 6, cb_.i4_width = 11, cb_.i8_width = 20;
        cb_.f4_width = 10, cb_.f8_width = 10, cb_.f4_prec = 3, cb_.f8_prec = 3;
        cb_.f4_style = 'n', cb_.f8_style = 'n';
    }
    void TearDown() override
    {
        // Tests switch the character set with CMset_charset; restoring UTF8 keeps later tests
        // independent of that.
        ASSERT_EQ(CMset_charset("UTF8"), OK);
        RegistryTest::TearDown();
    }
    int32_t code() const { return cb_.err_block.err_code; }
    // No room for a text: reported as itself.
    static int32_t no_room() { return 0x21060; }
    AdfControlBlock cb_{};
};

// ---- Literals --------------------------------------------------------------

class LiteralForms : public OutputServices {
protected:
    // The literal text (with its zero byte) of the value, or the status.
    int32_t literal(Value v, int32_t flags, std::string *text, int32_t *klen)
    {
        // klen sizes a buffer with 8 spare '#' bytes. length starts at -7, and text is assigned
        // only on STATUS_OK, so a failing call leaves it as it was.
        DataValue dv = v.dv();
        EXPECT_EQ(adc_klen(&cb_, flags, &dv, klen), STATUS_OK);
        std::vector<char> buffer(static_cast<size_t>(*klen) + 8, '#');
        int32_t length = -7;
        const int32_t status = adc_kcvt(&cb_, flags, &dv, buffer.data(), &length);
        if (status == STATUS_OK) text->assign(buffer.data(), static_cast<size_t>(length));
        return status;
    }
};

// Per the case names, flags 1 asks for the SQL form, 2 for the QUEL form and 0 for the session
// language. SQL gives a newline as hexadecimal and doubles quotes, while QUEL escapes with
// backslashes and octal. klen may exceed the text, e.g. 32 against 20 for table_key.
TEST_F(LiteralForms, StringsNumbersAndKeysInBothForms)
{
    const std::string z(1, '\0');
    Value key = raw(12, {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF});
    struct Case {
        const char *what;
        Value v;
        int32_t flags;
        std::string text;  // with its zero byte
        int32_t klen;
    } cases[] = {
        {"varchar sql", text_value(21, "abc", 3), 1, "'abc'" + z, 6},
        {"newline sql: hexadecimal", text_value(21, "a\nb"), 1, "X'610A62'" + z, 10},
        {"newline quel", text_value(21, "a\nb"), 2, "\"a\\nb\"" + z, 7},
        {"backslash sql", text_value(21, "a\\b"), 1, "'a\\b'" + z, 6},
        {"backslash quel", text_value(21, "a\\b"), 2, "\"a\\\\b\"" + z, 7},
        {"quote doubled in sql", text_value(21, "it's"), 1, "'it''s'" + z, 8},
        {"double quote in quel", text_value(21, "a\"b"), 2, "\"a\\\"b\"" + z, 7},
        {"other control in quel", fixed(20, std::string("a\x01", 2)), 2, "\"a\\001\"" + z, 8},
        {"session language sql", text_value(37, "x"), 0, "'x'" + z, 4},
        {"UTF-8 letter copied whole", fixed(20, "\xC3\xA9"), 1, "'\xC3\xA9'" + z, 5},
        {"UTF-8 control consumed whole", fixed(20, "\xC2\x85"), 2, "\"\\302\"" + z, 7},
        {"UTF-8 lead byte at the end", fixed(20, "a\xE2"), 1, "'a\xE2'" + z, 5},
        {"boolean true", raw(38, {7}), 1, "t" + z, 2},
        {"boolean false", raw(38, {0}), 1, "f" + z, 2},
        {"integer -12", num<int32_t>(30, -12), 1, "-12" + z, 4},
        {"integer(1)", num<int8_t>(30, -128), 1, "-128" + z, 5},
        {"integer(8)", num<int64_t>(30, 10000000000), 1, "10000000000" + z, 12},
        {"table_key", key, 1, "X'0123456789ABCDEF'" + z, 32},
    };
    for (auto &c : cases) {
        std::string text;
        int32_t klen = 0;
        ASSERT_EQ(literal(c.v, c.flags, &text, &klen), STATUS_OK) << c.what;
        EXPECT_EQ(text, c.text) << c.what;
        EXPECT_EQ(klen, c.klen) << c.what;
    }
}

TEST_F(LiteralForms, QuelIsTheSessionDefaultOutsideSql)
{
    // With the session set to QUEL, flags 0 gives the QUEL form, so the tab is written as \t.
    cb_.query_language = ADF_QUEL;
    std::string text;
    int32_t klen = 0;
    ASSERT_EQ(literal(text_value(21, "a\tb"), 0, &text, &klen), STATUS_OK);
    EXPECT_EQ(text, std::string("\"a\\tb\"\0", 7));
}

// Money is written as money( then 18 characters padded to the right, then ). Float8 shows 15
// fractional digits and float4 6, the latter with a blank where a sign goes; each uses the
// session's ',' for the point.
TEST_F(LiteralForms, NumbersUseTheSessionDecimalCharacter)
{
    cb_.decimal_given = 1;
    cb_.decimal_char[0] = ',';
    std::string text;
    int32_t klen = 0;
    ASSERT_EQ(literal(num<double>(5, 123400.0), 1, &text, &klen), STATUS_OK);
    ASSERT_EQ(text.size(), 26u);  // money( + 18 characters + ) + zero byte
    EXPECT_EQ(text.substr(0, 6), "money(");
    EXPECT_EQ(text.substr(6, 18), std::string(11, ' ') + "1234,00");
    EXPECT_EQ(text.substr(24), std::string(")\0", 2));
    EXPECT_EQ(klen, 26);

    ASSERT_EQ(literal(num<double>(31, -1.5), 1, &text, &klen), STATUS_OK);
    EXPECT_EQ(text, std::string("-1,500000000000000e+00\0", 23));
    EXPECT_EQ(klen, 23);
    ASSERT_EQ(literal(num<float>(31, 2.5f), 1, &text, &klen), STATUS_OK);
    EXPECT_EQ(text, std::string(" 2,500000e+00\0", 14));
    EXPECT_EQ(klen, 14);
}

// A decimal reports 41 for its literal length, but kcvt writes nothing and sets length to 0. Type
// 4 has a length of 19 but kcvt fails, and a 3-byte integer fails already in adc_klen.
TEST_F(LiteralForms, TypesWithoutText)
{
    // A decimal has a length but no text; its length is set, never stale.
    Value d = decimal({0x12, 0x3C}, 3, 0);
    DataValue dv = d.dv();
    int32_t length = -7;
    ASSERT_EQ(adc_klen(&cb_, 1, &dv, &length), STATUS_OK);
    EXPECT_EQ(length, 41);
    char text[64] = "untouched";
    length = -7;
    EXPECT_EQ(adc_kcvt(&cb_, 1, &dv, text, &length), STATUS_OK);
    EXPECT_EQ(length, 0);
    EXPECT_STREQ(text, "untouched");

    Value date = zeros(4, 4);
    dv = date.dv();
    ASSERT_EQ(adc_klen(&cb_, 1, &dv, &length), STATUS_OK);
    EXPECT_EQ(length, 19);
    EXPECT_EQ(adc_kcvt(&cb_, 1, &dv, text, &length), STATUS_ERROR);
    EXPECT_EQ(code(), 0x22004);

    Value odd = raw(30, {1, 2, 3});
    dv = odd.dv();
    EXPECT_EQ(adc_klen(&cb_, 1, &dv, &length), STATUS_ERROR);
    EXPECT_EQ(code(), 0x22005);

    // Dates are written by the date family's formatter, bits by the
    // bit-string family's.
    Value orvane = zeros(3, 12), bit = zeros(14, 1);
    dv = orvane.dv();
    ASSERT_EQ(adc_klen(&cb_, 1, &dv, &length), STATUS_OK);
    EXPECT_EQ(length, 34);
    ASSERT_EQ(adc_kcvt(&cb_, 1, &dv, text, &length), STATUS_OK);
    EXPECT_EQ(std::string(text, 33), "date('" + std::string(25, ' ') + "')");  // empty date
    dv = bit.dv();
    ASSERT_EQ(adc_klen(&cb_, 1, &dv, &length), STATUS_OK);
    EXPECT_EQ(length, 11);
    ASSERT_EQ(adc_kcvt(&cb_, 1, &dv, text, &length), STATUS_OK);
    EXPECT_NE(std::string(text, 11).find("00000000"), std::string::npos);
}

// Sixteen 0x01 bytes need escapes in the QUEL form, so its length is 67. The SQL form is
// hexadecimal: X', 32 digits, ' and a zero byte, 36 in all.
TEST_F(LiteralForms, UuidOfControlBytesGetsRoomForItsEscapes)
{
    Value u = zeros(55, 16);
    for (auto &b : u.bytes) b = 0x01;
    std::string text;
    int32_t klen = 0;
    ASSERT_EQ(literal(u, 2, &text, &klen), STATUS_OK);
    EXPECT_EQ(klen, 67);
    EXPECT_EQ(text.size(), 67u);
    ASSERT_EQ(literal(u, 1, &text, &klen), STATUS_OK);
    EXPECT_EQ(klen, 36);
    std::string hex;
    for (int i = 0; i < 16; ++i) hex += "01";
    EXPECT_EQ(text, "X'" + hex + "'" + std::string(1, '\0'));
}

// ---- Empty, minimum and maximum values --------------------------------------

class ExtremeValues : public OutputServices {};

// Empty values in place: decimal zero keeps its sign nibble in the last byte. Varchar clears only
// its first three bytes, leaving 'b' and 'c'. Type 6 puts 60 at byte 8, the locator gets 5 in its
// first byte, and bit varying clears its count but keeps its data byte.
TEST_F(ExtremeValues, EmptyValues)
{
    struct Case {
        const char *what;
        Value v;
        Bytes expected;
    } cases[] = {
        {"decimal(5,2)", decimal({0x12, 0x34, 0x5D}, 5, 2), {0x00, 0x00, 0x0C}},
        {"integer", num<int32_t>(30, 77), {0, 0, 0, 0}},
        {"varchar", text_value(21, "abc"), {0, 0, 0, 'b', 'c'}},
        {"char", fixed(20, "xyz"), {' ', ' ', ' '}},
        {"nchar: every unit a blank", fixed(26, "abcdef"), {0x20, 0, 0x20, 0, 0x20, 0}},
        {"time", fixed(6, "0123456789"), {0, 0, 0, 0, 0, 0, 0, 0, 60, 0}},
        {"locator", fixed(29, "abcdefgh"), {5, 0, 0, 0, 0, 0, 0, 0}},
        {"bit varying", bits("1011"), {0, 0, 0, 0, 0xB0}},
        {"boolean", raw(38, {1}), {0}},
    };
    for (auto &c : cases) {
        DataValue dv = c.v.dv();
        ASSERT_EQ(adc_getempty(&cb_, &dv), STATUS_OK) << c.what;
        EXPECT_EQ(c.v.bytes, c.expected) << c.what;
    }
    Value n = nullable(num<int32_t>(30, 5));
    DataValue dv = n.dv();
    ASSERT_EQ(adc_getempty(&cb_, &dv), STATUS_OK);
    EXPECT_TRUE(adf_is_null(&dv));

    // Type 17 has no empty-value rule: calling the built-in routine directly gives STATUS_SEVERE.
    Value unused = zeros(17, 4);
    dv = unused.dv();
    EXPECT_EQ(adc_1getempty_bsk(&cb_, &dv), STATUS_SEVERE);
    EXPECT_EQ(code(), 0x29999);
}

// Extremes depend on the character set. Decimal(4,2) clears the top nibble that an even precision
// leaves unused. The UTF-8 char maximum repeats a three-byte pattern and ends differently for
// lengths 7 and 5, while Latin-1 fills with 0xFF. The c minimum is blanks, and counted types keep
// or set their count.
TEST_F(ExtremeValues, MinimumAndMaximumValues)
{
    struct Case {
        const char *what;
        Value v;
        const char *charset;
        Bytes min, max;
    } cases[] = {
        {"decimal(5,2)", zeros(10, 3, 5 * 256 + 2), "UTF8", {0x99, 0x99, 0x9D}, {0x99, 0x99, 0x9C}},
        {"decimal(4,2)", zeros(10, 3, 4 * 256 + 2), "UTF8", {0x09, 0x99, 0x9D}, {0x09, 0x99, 0x9C}},
        {"integer(2)", zeros(30, 2), "UTF8", {0x00, 0x80}, {0xFF, 0x7F}},
        {"float(4)", zeros(31, 4), "UTF8", {0xC2, 0xBD, 0xF0, 0xFC}, {0xC2, 0xBD, 0xF0, 0x7C}},
        {"char(7), UTF-8",
         zeros(20, 7),
         "UTF8",
         Bytes(7, 0),
         {0xEF, 0xBF, 0xBF, 0xEF, 0xBF, 0xBF, 0x7A}},
        {"char(5), UTF-8", zeros(20, 5), "UTF8", Bytes(5, 0), {0xEF, 0xBF, 0xBF, 0xDB, 0x95}},
        {"char(3), Latin-1", zeros(20, 3), "ISO88591", Bytes(3, 0), Bytes(3, 0xFF)},
        {"c(2)", zeros(32, 2), "ISO88591", {' ', ' '}, {0xFF, 0xFF}},
        {"varchar(3)", zeros(21, 5), "UTF8", {3, 0, 0, 0, 0}, {3, 0, 0xEF, 0xBF, 0xBF}},
        {"text(2)", zeros(37, 4), "ISO88591", {0, 0, 0, 0}, {2, 0, 0xFF, 0xFF}},
        {"nvarchar", zeros(27, 6), "UTF8", {2, 0, 0, 0, 0, 0}, {2, 0, 0xFF, 0xFF, 0xFF, 0xFF}},
        {"bit varying", zeros(15, 5), "UTF8", {8, 0, 0, 0, 0}, {8, 0, 0, 0, 0xFF}},
        {"ansidate", zeros(4, 4), "UTF8", {0, 0, 0, 0}, {0x0F, 0x27, 12, 31}},
    };
    for (auto &c : cases) {
        ASSERT_EQ(CMset_charset(c.charset), OK);
        Value lo = c.v, hi = c.v;
        DataValue min = lo.dv(), max = hi.dv();
        ASSERT_EQ(adc_minmaxdv(&cb_, &min, &max), STATUS_OK) << c.what;
        EXPECT_EQ(lo.bytes, c.min) << c.what;
        EXPECT_EQ(hi.bytes, c.max) << c.what;
    }
}

// Lengths of -1 ask for defaults. The varchar maximum halves from 32002 to 16002 for UTF-8 data,
// but collation 7 keeps 32002, and char with collation 1 under Latin-1 gets 16000.
TEST_F(ExtremeValues, DefaultLengths)
{
    struct Case {
        const char *what;
        int16_t type, collation;
        const char *charset;
        int32_t min, max;
    } cases[] = {
        {"varchar", 21, 0, "ISO88591", 2, 32002},
        {"varchar, UTF-8 data", 21, 0, "UTF8", 2, 16002},
        {"varchar, collation 7", 21, 7, "UTF8", 2, 32002},
        {"char, collation 1 elsewhere", 20, 1, "ISO88591", 1, 16000},
        {"integer", 30, 0, "UTF8", 1, 8},
        {"longtext", 41, 0, "UTF8", 2, 32769},
        {"bit varying", 15, 0, "UTF8", 4, 32004},
    };
    for (auto &c : cases) {
        ASSERT_EQ(CMset_charset(c.charset), OK);
        DataValue min{}, max{};
        min.db_datatype = max.db_datatype = c.type;
        min.db_collation = max.db_collation = c.collation;
        min.db_length = max.db_length = -1;
        ASSERT_EQ(adc_minmaxdv(&cb_, &min, &max), STATUS_OK) << c.what;
        EXPECT_EQ(min.db_length, c.min) << c.what;
        EXPECT_EQ(max.db_length, c.max) << c.what;
    }
    // An ANSI date has a default maximum only; the maximum is not touched.
    DataValue min{}, max{};
    min.db_datatype = max.db_datatype = 4;
    min.db_length = max.db_length = -1;
    // Type 4 fails severe and max.db_length is still -1, so the failure comes before anything is
    // written.
    EXPECT_EQ(adc_minmaxdv(&cb_, &min, &max), STATUS_SEVERE);
    EXPECT_EQ(code(), 0x29999);
    EXPECT_EQ(max.db_length, -1);
}

// Every minimum or maximum that adc_minmaxdv writes, under both character sets, is recognised
// again by adc_isminmax with the warning code for its side.
TEST_F(ExtremeValues, WrittenExtremesAreRecognised)
{
    const Value types[] = {
        zeros(30, 1),  zeros(30, 2),  zeros(30, 4), zeros(30, 8),  zeros(31, 4), zeros(31, 8),
        zeros(5, 8),   zeros(38, 1),  zeros(3, 12), zeros(4, 4),   zeros(6, 10), zeros(9, 14),
        zeros(33, 3),  zeros(34, 12), zeros(32, 6), zeros(20, 7),  zeros(23, 5), zeros(26, 6),
        zeros(55, 16), zeros(66, 4),  zeros(21, 9), zeros(37, 5),  zeros(27, 8), zeros(24, 4),
        zeros(14, 2),  zeros(15, 6),  zeros(12, 8), zeros(11, 16),
    };
    for (const char *charset : {"UTF8", "ISO88591"}) {
        ASSERT_EQ(CMset_charset(charset), OK);
        for (const Value &t : types) {
            Value lo = t, hi = t;
            DataValue min = lo.dv(), max = hi.dv();
            ASSERT_EQ(adc_minmaxdv(&cb_, &min, &max), STATUS_OK) << t.type;
            EXPECT_EQ(adc_isminmax(&cb_, &min), STATUS_WARN) << charset << " " << t.type;
            EXPECT_EQ(code(), 0x20117) << charset << " " << t.type;
            EXPECT_EQ(adc_isminmax(&cb_, &max), STATUS_WARN) << charset << " " << t.type;
            EXPECT_EQ(code(), 0x20118) << charset << " " << t.type;
        }
    }
}

TEST_F(ExtremeValues, Recognition)
{
    struct Case {
        const char *what;
        Value v;
        int32_t status, code;
    } cases[] = {
        {"i2 32767", num<int16_t>(30, 32767), STATUS_WARN, 0x20118},
        {"i2 5", num<int16_t>(30, 5), STATUS_OK, 0},
        {"i2 -32768", num<int16_t>(30, -32768), STATUS_WARN, 0x20117},
        {"NULL", nullable(num<int16_t>(30, 0), true), STATUS_WARN, 0x20119},
        {"nullable maximum", nullable(num<int16_t>(30, 32767)), STATUS_WARN, 0x20118},
        {"varchar between", text_value(21, "ab"), STATUS_OK, 0},
        {"text of count 0", text_value(37, "", 3), STATUS_WARN, 0x20117},
        {"longer than the fillers", zeros(24, 32003), STATUS_OK, 0},
        {"bit varying of fewer bits", bits("0000"), STATUS_OK, 0},
    };
    // Raised so that the 32003-byte byte varying value below is a legal length.
    cb_.max_string_length = 64000;
    for (auto &c : cases) {
        // Preset to -1 so that an expected code of 0 shows a successful call clears it.
        cb_.err_block.err_code = -1;
        DataValue dv = c.v.dv();
        EXPECT_EQ(adc_isminmax(&cb_, &dv), c.status) << c.what;
        EXPECT_EQ(code(), c.code) << c.what;
    }
    Value d = decimal({0x99, 0x9C}, 3, 0);
    DataValue dv = d.dv();
    // A decimal fails severe in the built-in routine, matching the empty slot that DispatchTest
    // saw.
    EXPECT_EQ(adc_1isminmax_bsk(&cb_, &dv), STATUS_SEVERE);
    EXPECT_EQ(code(), 0x29999);
}

// ---- Hash preparation -------------------------------------------------------

class HashPreparation : public OutputServices {
protected:
    // The bytes to hash, and whether they lie in the value itself.
    Bytes prepared(Value &v, bool *in_place = nullptr)
    {
        // The buffer is 4 bytes longer than the value and filled with 0xEE. The result is read
        // from hash.db_data, which may point into the value itself; in_place reports that.
        DataValue dv = v.dv();
        buffer_.assign(v.bytes.size() + 4, 0xEE);
        DataValue hash{};
        hash.db_data = buffer_.data();
        hash.db_length = static_cast<int32_t>(buffer_.size());
        EXPECT_EQ(adc_hashprep(&cb_, &dv, &hash), STATUS_OK) << v.type;
        const auto *p = static_cast<const unsigned char *>(hash.db_data);
        if (in_place != nullptr)
            *in_place = p >= v.bytes.data() && p < v.bytes.data() + v.bytes.size();
        return Bytes(p, p + hash.db_length);
    }
    Bytes buffer_;
};

// Trailing blanks or zeros are dropped and the count corrected, while c drops every blank. Decimal
// -0 becomes +0 but -1 keeps its sign. Unchanged values are used in place, and type 3 hashes its
// 10 bytes from offset 2. The NULL gives FF FF FF.
TEST_F(HashPreparation, BytesThatDecideEquality)
{
    Value nvch = zeros(27, 10);
    nvch.bytes = {2, 0, 'a', 0, 'b', 0, 'x', 'x', 'x', 'x'};
    Value orvane = zeros(3, 12);
    for (int i = 0; i < 12; ++i) orvane.bytes[i] = static_cast<unsigned char>(i + 1);
    Value text = zeros(37, 10);
    text.bytes[0] = 3;
    struct Case {
        const char *what;
        Value v;
        Bytes expected;
        bool in_place;
    } cases[] = {
        {"varchar trailing blanks", text_value(21, "ab  "), {2, 0, 'a', 'b'}, false},
        {"varchar as it is", text_value(21, "ab"), {2, 0, 'a', 'b'}, true},
        {"c without blanks", fixed(32, "a b"), {'a', 'b'}, false},
        {"byte varying trailing zeros", counted(24, {0x41, 0, 0}), {1, 0, 0x41}, false},
        {"decimal -0", decimal({0x00, 0x0D}, 3, 0), {0x00, 0x0C}, false},
        {"decimal -1 kept", decimal({0x00, 0x1D}, 3, 0), {0x00, 0x1D}, false},
        {"text: the unused tail left out", text, {3, 0, 0, 0, 0}, true},
        {"nvarchar: units, then zero bytes", nvch, {'a', 0, 'b', 0, 0, 0, 0, 0, 0, 0}, false},
        {"bit varying of 12 bits", bits("101100001111"), {12, 0}, false},
        {"orvanedate: 10 bytes from 2", orvane, {3, 4, 5, 6, 7, 8, 9, 10, 11, 12}, true},
        {"integer in place", num<int32_t>(30, 9), {9, 0, 0, 0}, true},
        {"NULL", nullable(text_value(21, "a"), true), {0xFF, 0xFF, 0xFF}, false},
    };
    for (auto &c : cases) {
        bool in_place = false;
        EXPECT_EQ(prepared(c.v, &in_place), c.expected) << c.what;
        EXPECT_EQ(in_place, c.in_place) << c.what;
    }
}

// Values that compare equal must give equal hash bytes. nvarchar is only hashed, since compare is
// not built for it here.
TEST_F(HashPreparation, ValuesThatCompareEqualMeet)
{
    struct Case {
        const char *what;
        Value a, b;
        bool compare;  // adc_compare is built for the type
    } cases[] = {
        {"varchar", text_value(21, "ab"), text_value(21, "ab   "), true},
        {"c", fixed(32, "a b "), fixed(32, "ab"), true},
        {"decimal zero", decimal({0x00, 0x0D}, 3, 0), decimal({0x00, 0x0C}, 3, 0), true},
        {"nvarchar trailing blanks", counted(27, {'a', 0, 'b', 0}, 4),
         counted(27, {'a', 0, 'b', 0, ' ', 0, ' ', 0}), false},
    };
    for (auto &c : cases) {
        if (c.compare) {
            DataValue a = c.a.dv(), b = c.b.dv();
            int32_t result = 7;
            ASSERT_EQ(adc_compare(&cb_, &a, &b, &result), STATUS_OK) << c.what;
            ASSERT_EQ(result, 0) << c.what;
        }
        EXPECT_EQ(prepared(c.a), prepared(c.b)) << c.what;
    }
}

TEST_F(HashPreparation, ReadsStayInsideTheValue)
{
    // A count above the value's bytes, a UTF-8 lead byte at the end of a c
    // value: only the value's own bytes are read.
    Value over = text_value(21, "ab ");
    // A count of 200 over 3 data bytes reads only those bytes. A lead byte at the end of a c value
    // is kept as a byte, and a bit count of 2^30 yields 1 byte.
    over.bytes[0] = 200;
    EXPECT_EQ(prepared(over), (Bytes{2, 0, 'a', 'b'}));
    Value lead = fixed(32, "a \xE2");
    EXPECT_EQ(prepared(lead), (Bytes{'a', 0xE2}));
    Value bv = bits("1111");
    const int32_t huge = 1 << 30;
    std::memcpy(bv.bytes.data(), &huge, 4);
    EXPECT_EQ(prepared(bv).size(), 1u);

    Value wide = num<int64_t>(30, 1);
    DataValue dv = wide.dv();
    unsigned char small[5];
    DataValue hash{};
    hash.db_data = small;
    hash.db_length = 5;
    // An 8-byte integer into 5 bytes of hash output is refused.
    EXPECT_EQ(adc_hashprep(&cb_, &dv, &hash), STATUS_ERROR);
    EXPECT_EQ(code(), 0x23010);
}

TEST_F(HashPreparation, DoubleByteBlanksAreTrailingBlanks)
{
    ASSERT_EQ(CMset_charset("GBK"), OK);
    // Skipped when the character set does not make the server multibyte. A double-byte blank
    // counts as trailing, but a two-byte character ending in the same byte is kept whole.
    if ((Adf_globs->server_flags & ADF_SRV_MULTIBYTE) == 0) GTEST_SKIP();
    Value v = text_value(21, "ab\xA1\xA1 ");
    EXPECT_EQ(prepared(v), (Bytes{2, 0, 'a', 'b'}));
    Value dbl = text_value(21, "\xB0\xA1 ");
    EXPECT_EQ(prepared(dbl), (Bytes{2, 0, 0xB0, 0xA1}));
}

// ---- Display ------------------------------------------------------------------

class DisplayText : public OutputServices {
protected:
    void TearDown() override
    {
        // print_single_bslash caches the environment setting; resetting it to -1 makes the next
        // test read QX_TM_SINGLE_BSLASH again.
        unsetenv("QX_TM_SINGLE_BSLASH");
        print_single_bslash.store(-1);
        OutputServices::TearDown();
    }
    // The text shown in an output of the given room (the worst-case width
    // of adc_tmlen when room is -1); status in status_.
    std::string shown(Value v, int32_t room = -1)
    {
        DataValue dv = v.dv();
        if (room < 0) {
            int32_t dw = 0, ww = 0;
            EXPECT_EQ(adc_tmlen(&cb_, &dv, &dw, &ww), STATUS_OK) << v.type;
            room = ww;
        }
        // One byte past the room holds a '#' sentinel, checked afterwards to catch writes past the
        // output. A written count left negative is shown as (none).
        std::vector<char> buffer(static_cast<size_t>(room) + 1, '#');
        DataValue out{};
        out.db_data = buffer.data();
        out.db_length = room;
        out.db_datatype = 20;
        int32_t written = -1;
        status_ = adc_tmcvt(&cb_, &dv, &out, &written);
        EXPECT_EQ(buffer[static_cast<size_t>(room)], '#') << "written past the output";
        if (written < 0) return "(none)";
        return std::string(buffer.data(), static_cast<size_t>(written));
    }
    int32_t status_ = 0;
};

TEST_F(DisplayText, TextsOfTheBuiltInTypes)
{
    // t0_width 15 pads the varchar ab with 13 blanks. Each case must fit in adc_tmlen's worst-case
    // width, since shown() uses it as the room.
    cb_.t0_width = 15;
    Value big_decimal = decimal({0x12, 0x34, 0x5C}, 5, 2);
    struct Case {
        const char *what;
        Value v;
        std::string text;
    } cases[] = {
        {"i4 -42", num<int32_t>(30, -42), "        -42"},
        {"i1 wider than its width", num<int8_t>(30, -128), "  -128"},
        {"byte varying", counted(24, {0x41, 0x0A, 0x5C, 0x00, 0xFF}), "A\\n\\\\\\000\\377  "},
        {"c ends at a zero byte", fixed(32, std::string("ab\0cd", 5)), "ab   "},
        {"c with a cut last character", fixed(32, "a\xE2\x82"), "a  "},
        {"boolean true", raw(38, {1}), "TRUE "},
        {"boolean false", raw(38, {0}), "FALSE"},
        {"decimal(5,2)", big_decimal, " 123.45"},
        {"jsonvallist", raw(139, {0}), "LIST"},
        {"char escapes controls", fixed(20, "a\tb\x01"), "a\\tb\\001"},
        {"UTF-8 letter whole", fixed(20, "\xC3\xA9"), "\xC3\xA9"},
        {"UTF-8 control consumed", fixed(20, "\xC2\x85z"), "\\302z"},
        {"varchar padded to t0_width", text_value(21, "ab"), "ab" + std::string(13, ' ')},
        {"long plain run", text_value(21, "abcdefghijklmnopqrstu"), "abcdefghijklmnopqrstu"},
        {"escape after sixteen", text_value(21, "abcdefghijklmnopq\tr"), "abcdefghijklmnopq\\tr"},
        {"escapes at both ends",
         text_value(21, "\x7F"
                        "bcdefghijklmnopqrst\x01"),
         "\\177bcdefghijklmnopqrst\\001"},
        {"table_key", raw(12, {1, 0xFF}), "\\001\\377"},
        {"NBR shows all bytes", raw(64, {0x41, 0x00}), "A\\000"},
    };
    for (auto &c : cases) {
        EXPECT_EQ(shown(c.v), c.text) << c.what;
        EXPECT_EQ(status_, STATUS_OK) << c.what;
    }
    // Type 43 shows no text at all.
    EXPECT_EQ(shown(raw(43, {0}), 8), "");  // ~dmy~
    EXPECT_EQ(status_, STATUS_OK);

    // A decimal: no fixed width under style 'l'; never read past its bytes.
    cb_.f8_style = 'l';
    // Style 'l' drops the fixed width of a decimal. A 2-byte value claiming decimal(5,2), which
    // takes 3 bytes, fails with nothing written.
    EXPECT_EQ(shown(big_decimal, 16), "123.45");
    EXPECT_EQ(shown(decimal({0x12, 0x34}, 5, 2), 16), "(none)");
    EXPECT_EQ(code(), 0x22005);
}

// Decimal width counts digits, sign and point: (5,2) gives 7 and (5,0) gives 6. For char(2),
// c0_width 3 sets the display width to 3 and the worst case to 8. Type 22 and a 2-byte float fail
// with different codes.
TEST_F(DisplayText, Widths)
{
    cb_.c0_width = 3;
    struct Case {
        const char *what;
        Value v;
        int32_t dw, ww;
    } cases[] = {
        {"decimal(5,2)", zeros(10, 3, 5 * 256 + 2), 7, 7},
        {"decimal(2,2)", zeros(10, 2, 2 * 256 + 2), 5, 5},
        {"decimal(5,0)", zeros(10, 3, 5 * 256), 6, 6},
        {"i1 of width 6", zeros(30, 1), 6, 6},
        {"i4", zeros(30, 4), 11, 11},
        {"money", zeros(5, 8), 20, 25},
        {"nchar(5)", zeros(26, 10), 10, 60},
        {"nvarchar(4)", zeros(27, 10), 8, 48},
        {"NBR", zeros(64, 8), 8, 32},
        {"char(2)", zeros(20, 2), 3, 8},
        {"bit varying of 12 bits", zeros(15, 6, 4), 12, 12},
        {"interval day to second(3)", zeros(34, 12, 3), 21, 24},
        {"jsonvallist", raw(139, {0}), 4, 4},
    };
    for (auto &c : cases) {
        DataValue dv = c.v.dv();
        int32_t dw = -1, ww = -1;
        ASSERT_EQ(adc_tmlen(&cb_, &dv, &dw, &ww), STATUS_OK) << c.what;
        EXPECT_EQ(dw, c.dw) << c.what;
        EXPECT_EQ(ww, c.ww) << c.what;
    }
    Value lvch = zeros(22, 32);
    DataValue dv = lvch.dv();
    int32_t dw = 0, ww = 0;
    EXPECT_EQ(adc_tmlen(&cb_, &dv, &dw, &ww), STATUS_ERROR);
    EXPECT_EQ(code(), 0x22004);
    Value odd = zeros(31, 2);
    dv = odd.dv();
    EXPECT_EQ(adc_tmlen(&cb_, &dv, &dw, &ww), STATUS_ERROR);
    EXPECT_EQ(code(), 0x22005);
}

TEST_F(DisplayText, NullText)
{
    cb_.null_string = "NULL";
    cb_.null_string_length = 4;
    Value v = nullable(num<int32_t>(30, 0), true);
    // The NULL text is padded to the i4 width of 11 even in a room of 40, and a room of 3 cannot
    // hold it.
    EXPECT_EQ(shown(v, 40), "NULL       ");
    EXPECT_EQ(shown(v, 3), "(none)");
    EXPECT_EQ(status_, STATUS_ERROR);
    EXPECT_EQ(code(), no_room());
}

TEST_F(DisplayText, TextsThatDoNotFitAreRefused)
{
    cb_.f8_style = 'l';
    cb_.f8_prec = 15;
    struct Case {
        const char *what;
        Value v;
        int32_t room;
        int32_t code;
    } cases[] = {
        {"char with escapes", fixed(20, "a\tb"), 3, no_room()},
        {"varchar padding", text_value(21, "ab", 8), 5, no_room()},
        {"i4 width", num<int32_t>(30, 1), 10, no_room()},
        {"float without a fixed width", num<double>(31, -1.234567890123456e-300), 10, no_room()},
        {"byte piece", counted(24, {0x01, 0x02}), 6, 0x29999},
        {"bit string", zeros(14, 2), 15, no_room()},
        {"uuid", zeros(55, 16), 35, no_room()},
        {"ansidate", zeros(4, 4), 9, no_room()},
        {"jsonvallist", raw(139, {0}), 3, no_room()},
    };
    // Every case must fail within its room. The byte varying case fails with a different code from
    // no_room().
    for (auto &c : cases) {
        shown(c.v, c.room);  // never past the room: checked in shown()
        EXPECT_EQ(status_ & 1, 1) << c.what;
        EXPECT_EQ(code(), c.code) << c.what;
    }
}

TEST_F(DisplayText, FloatsThroughTheNumberText)
{
    cb_.f4_style = 'e';
    cb_.f4_prec = 7;
    cb_.f4_width = 16;
    char expected[64];
    int32_t n = 0;
    // The float4 FLT_MAX is expected to show exactly as CVfa writes the double given here with the
    // same width, precision and style.
    ASSERT_EQ(CVfa(3.4028232635611926e38, 16, 7, 'e', '.', expected, &n), OK);
    EXPECT_EQ(shown(num<float>(31, FLT_MAX)), std::string(expected, static_cast<size_t>(n)));
    ASSERT_EQ(CVfa(-3.4028232635611926e38, 16, 7, 'e', '.', expected, &n), OK);
    EXPECT_EQ(shown(num<float>(31, -FLT_MAX)), std::string(expected, static_cast<size_t>(n)));
    cb_.f8_style = 'l';
    EXPECT_EQ(shown(num<double>(31, 2.5)), "2.5");
}

// Every float text fits the worst-case width of adc_tmlen: the extremes of
// both lengths, denormal, negative and negative-exponent values, in each
// style, with no width and a narrow one.  The styles of the 'g' forms reach
// exactly digits + 7 (a sign, the digits, a point, e-308) and no more, so
// their worst case is that; 'e' needs one character more.
TEST_F(DisplayText, FloatTextsFitTheWorstCaseWidth)
{
    const std::vector<Value> values = {
        num<float>(31, FLT_MAX),
        num<float>(31, -FLT_MAX),
        num<float>(31, FLT_MIN),
        num<float>(31, -FLT_MIN),
        num<float>(31, -FLT_TRUE_MIN),
        num<float>(31, -1.23456789e-5f),
        num<float>(31, -0.000123456789f),
        num<float>(31, -std::numeric_limits<float>::infinity()),
        num<double>(31, DBL_MAX),
        num<double>(31, -DBL_MAX),
        num<double>(31, -DBL_MIN),
        num<double>(31, DBL_TRUE_MIN),
        num<double>(31, -DBL_TRUE_MIN),
        num<double>(31, -1.2345678901234567e-300),
        num<double>(31, -0.00012345678901234567),
        num<double>(31, -12345678.901234567),
        num<double>(31, -std::numeric_limits<double>::quiet_NaN()),
    };
    struct Style {
        char letter;
        int32_t extra;  // worst case: digits + extra (digits 0 counts as 1)
    } styles[] = {{'l', 7}, {'n', 7}, {'g', 7}, {'G', 7}, {'e', 8}, {'E', 8}, {'f', 10}, {'F', 10}};
    // The digit counts run from none to more than a double holds, and width 5 is narrower than any
    // text, so ww must be the formula and not the width.
    const int32_t digits[] = {0, 1, 6, 9, 17, 40};
    const int32_t widths[] = {0, 5};
    for (const Style &st : styles) {
        for (int32_t d : digits) {
            for (int32_t width : widths) {
                SCOPED_TRACE(std::string("style ") + st.letter + " digits " + std::to_string(d) +
                             " width " + std::to_string(width));
                cb_.f4_style = cb_.f8_style = st.letter;
                cb_.f4_prec = cb_.f8_prec = d;
                cb_.f4_width = cb_.f8_width = width;
                size_t longest = 0;
                for (Value v : values) {
                    DataValue dv = v.dv();
                    int32_t dw = -1, ww = -1;
                    ASSERT_EQ(adc_tmlen(&cb_, &dv, &dw, &ww), STATUS_OK);
                    EXPECT_EQ(dw, width);
                    // The worst-case width is the larger of the fixed width and digits + extra;
                    // every text is shown in exactly that room and must fit it.
                    EXPECT_EQ(ww, std::max(width, d + st.extra));
                    const std::string text = shown(v);  // into exactly ww
                    EXPECT_EQ(status_, STATUS_OK);
                    EXPECT_LE(text.size(), static_cast<size_t>(ww));
                    longest = std::max(longest, text.size());
                }
                // The bound is reached from two digits on (one digit has no
                // point): -DBL_MIN in 'g', -DBL_MAX in 'e', -12345678.9...
                // in 'f'.
                if (d > 1) {
                    EXPECT_EQ(longest, static_cast<size_t>(d + st.extra));
                }
            }
        }
    }
}

// Only settings that start with Y or 1 show a backslash once. Unset, empty and N forms keep it
// doubled.
TEST_F(DisplayText, BackslashShownOnceOnlyWhenAsked)
{
    struct Case {
        const char *setting;  // null: unset
        const char *text;
    } cases[] = {
        {nullptr, "a\\\\b"}, {"", "a\\\\b"}, {"No", "a\\\\b"},
        {"n", "a\\\\b"},     {"Y", "a\\b"},  {"1", "a\\b"},
    };
    for (auto &c : cases) {
        // Set to -1 before each case so the setting is read afresh.
        print_single_bslash.store(-1);
        if (c.setting == nullptr)
            unsetenv("QX_TM_SINGLE_BSLASH");
        else
            setenv("QX_TM_SINGLE_BSLASH", c.setting, 1);
        EXPECT_EQ(shown(text_value(21, "a\\b")), c.text) << (c.setting ? c.setting : "unset");
        // Settled once for the process: a later change is not seen.
        setenv("QX_TM_SINGLE_BSLASH", c.setting != nullptr && *c.setting == 'Y' ? "N" : "Y", 1);
        EXPECT_EQ(shown(text_value(21, "a\\b")), c.text);
    }
}

TEST_F(DisplayText, DatesAreShownByTheDateFormatter)
{
    cb_.c0_width = 6;
    Value d = raw(4, {0xD6, 0x07, 1, 2});  // 2006-01-02
    EXPECT_EQ(shown(d, 64), "2006-01-02");
    EXPECT_EQ(status_, STATUS_OK);
}

TEST_F(DisplayText, FormattersOfOtherFamilies)
{
    cb_.c0_width = 6;
    // Bits are shown as 0 and 1 characters, money in the session's format,
    // uuid and address values by their own text forms.
    EXPECT_NE(shown(zeros(14, 1), 64).find("00000000"), std::string::npos);
    EXPECT_EQ(status_, STATUS_OK);
    EXPECT_NE(shown(zeros(5, 8), 64).find("0"), std::string::npos);
    EXPECT_EQ(status_, STATUS_OK);
    EXPECT_EQ(shown(zeros(55, 16), 64), "00000000-0000-0000-0000-000000000000");
    EXPECT_EQ(status_, STATUS_OK);
    EXPECT_EQ(shown(zeros(66, 4), 64), "0.0.0.0        ");
    EXPECT_EQ(status_, STATUS_OK);
    // A national value is converted to text (units U+0061 U+0000; the
    // U+0000 is shown escaped).
    Value n = counted(27, {'a', 0}, 2);
    EXPECT_EQ(shown(n, 64), "a\\000 ");
    EXPECT_EQ(status_, STATUS_OK);
}

}  // namespace
