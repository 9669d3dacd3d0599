// Histogram elements of the built-in types, called through the common
// dispatchers on a started facility, in a single-byte and a UTF-8
// installation.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "adc.h"
#include "adc_values.h"
#include "cm.h"

namespace {

using adc_test::bits;
using adc_test::counted;
using adc_test::nullable;
using adc_test::num;
using adc_test::raw;
using adc_test::Value;
using Bytes = std::vector<unsigned char>;

// The string's bytes go to counted as they stand, with no terminator added; extra is passed
// through unchanged.
Value text(int16_t type, const std::string &s, int extra = 0)
{
    return counted(type, Bytes(s.begin(), s.end()), extra);
}

// Unlike text, the string becomes the whole value with no count in front, so 'a b ' is four bytes
// of data; collation keeps its default.
Value fixed(int16_t type, const std::string &s)
{
    Value v;
    v.bytes.assign(s.begin(), s.end());
    v.type = type;
    return v;
}

// n zero bytes: enough for cases that look only at the type, length and collation of a value,
// never at its content.
Value sized(int16_t type, int n, int16_t collation = 0)
{
    Value v;
    v.bytes.assign(static_cast<size_t>(n), 0);
    v.type = type;
    v.collation = collation;
    return v;
}

// Each test gets a fresh control block from adc_test::session, shared by every call the test
// makes; tests read its err_block and string_truncation after calls.
class HistogramElements : public resolve_test::RegistryTest {
protected:
    void SetUp() override
    {
        RegistryTest::SetUp();
        cb_ = adc_test::session();
    }
    void TearDown() override
    {
        // The charset is set back to UTF8 because cases switch it through CMset_charset, which
        // takes no control block, so a case's choice would otherwise carry into later tests.
        ASSERT_EQ(CMset_charset("UTF8"), OK);
        RegistryTest::TearDown();
    }
    // The element description of a value with a requested length (the
    // built-in routine itself: the dispatcher refuses the bit types).
    DataValue describe(Value &v, int32_t requested, int32_t *status)
    {
        DataValue in = v.dv();
        DataValue h{};
        // Only the requested length is set before the call; in the cases 0 yields the value's own
        // length, 8 yields 8, and 500 on a varchar(100) is cut back to 100.
        h.db_length = requested;
        *status = adc_1hg_dtln_bsk(&cb_, &in, &h);
        return h;
    }
    // The element bytes of a value under one of the services.
    Bytes element(int32_t (*service)(AdfControlBlock *, DataValue *, DataValue *), Value &v,
                  int16_t type, int32_t length, int32_t *status)
    {
        // Filled with 0xEE first so that bytes a service leaves unwritten stay visible: the byte
        // varying short case expects its second byte still 0xEE.
        Bytes out(static_cast<size_t>(length), 0xEE);
        DataValue in = v.dv();
        DataValue h{};
        // The service writes through db_data into out, so out must stay alive until the call
        // returns; the caller picks the element's type and length.
        h.db_data = out.data();
        h.db_length = length;
        h.db_datatype = type;
        *status = service(&cb_, &in, &h);
        return out;
    }
    AdfControlBlock cb_{};
};

TEST_F(HistogramElements, ElementTypeAndLength)
{
    // Capped rows show a ceiling of 1950 bytes: char(3000) and the 1000-character UTF8 varchar,
    // which at four bytes a character would need 4000, both stop there, while collation 7 keeps a
    // UTF8 varchar at 100.
    struct Case {
        const char *name;
        Value value;
        const char *charset;
        int32_t requested;
        int16_t type;
        int32_t length;
        int16_t prec;
    } cases[] = {
        {"varchar(100)", sized(21, 102), "ISO88591", 0, 20, 100, 0},
        {"varchar(100), 8 asked", sized(21, 102), "ISO88591", 8, 20, 8, 0},
        {"varchar(100), 500 asked", sized(21, 102), "ISO88591", 500, 20, 100, 0},
        {"varchar(0) becomes 1", sized(21, 2), "ISO88591", 0, 20, 1, 0},
        {"char(3000)", sized(20, 3000), "ISO88591", 0, 20, 1950, 0},
        {"varchar(100), UTF-8 data", sized(21, 102), "UTF8", 0, 23, 400, 0},
        {"varchar(1000), UTF-8 data capped", sized(21, 1002), "UTF8", 0, 23, 1950, 0},
        {"varchar(100), collation 7 in UTF-8", sized(21, 102, 7), "UTF8", 0, 23, 100, 0},
        {"money", sized(5, 8), "UTF8", 0, 30, 4, 0},
        {"ansidate", sized(4, 4), "UTF8", 0, 30, 4, 0},
        {"decimal", sized(10, 8), "UTF8", 0, 31, 8, 0},
        {"integer(2)", sized(30, 2), "UTF8", 0, 30, 2, 0},
        {"byte varying(10)", sized(24, 12), "UTF8", 0, 23, 10, 0},
        {"bit(12)", raw(14, {0, 0}, 4), "UTF8", 0, 14, 2, 4},
        {"bit(100)", sized(14, 13), "UTF8", 0, 14, 8, 8},
        {"bit varying(12)", raw(15, {0, 0, 0, 0, 0, 0}, 4), "UTF8", 0, 14, 2, 4},
        {"nvarchar(10)", sized(27, 22), "UTF8", 0, 23, 22, 0},
    };
    for (Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The charset is set per case because the same value gives another element under UTF8:
        // varchar(100) is type 20 of 100 bytes in ISO88591 but type 23 of 400 bytes, four per
        // character, in UTF8.
        ASSERT_EQ(CMset_charset(c.charset), OK);
        int32_t status = -1;
        const DataValue h = describe(c.value, c.requested, &status);
        EXPECT_EQ(status, STATUS_OK);
        EXPECT_EQ(h.db_datatype, c.type);
        EXPECT_EQ(h.db_length, c.length);
        EXPECT_EQ(h.db_prec, c.prec);
    }
}

TEST_F(HistogramElements, RefusesTypesWithoutRulesAndNullValues)
{
    // No element rule covers this type: the description routine and adc_1hmin_bsk are both
    // expected to report the same error code, with their statuses not checked.
    Value list = sized(52, 8);
    int32_t status = 0;
    describe(list, 0, &status);
    EXPECT_EQ(cb_.err_block.err_code, 0x29999);
    element(adc_1hmin_bsk, list, 30, 4, &status);
    EXPECT_EQ(cb_.err_block.err_code, 0x29999);
    // The value is marked null, so adc_helem must fail with its own code rather than build an
    // element from the zero bytes.
    Value date = nullable(sized(4, 4), true);
    element(adc_helem, date, 30, 4, &status);
    EXPECT_NE(status, STATUS_OK);
    EXPECT_EQ(cb_.err_block.err_code, 0x21050);
}

TEST_F(HistogramElements, ElementOfValue)
{
    struct Case {
        const char *name;
        Value value;
        const char *charset;
        int16_t type;
        int32_t length;
        // Padding differs by type: varchar 'ab' into 4 bytes ends in blanks while text 'ab' ends
        // in zero bytes, and the c value loses its blanks before zero fill, giving 'ab' then two
        // zeros.
        Bytes expected;
    } cases[] = {
        {"varchar 'ab'", text(21, "ab", 3), "ISO88591", 20, 4, {'a', 'b', ' ', ' '}},
        {"text 'ab'", text(37, "ab", 3), "ISO88591", 20, 4, {'a', 'b', 0, 0}},
        {"c 'a b'", fixed(32, "a b "), "ISO88591", 20, 4, {'a', 'b', 0, 0}},
        {"char cut", fixed(20, "abcdef"), "ISO88591", 20, 3, {'a', 'b', 'c'}},
        {"varchar count beyond the value",
         raw(21, {0xFF, 0x7F, 'x', 'y'}),
         "ISO88591",
         20,
         4,
         {'x', 'y', ' ', ' '}},
        {"double-byte characters kept whole", fixed(20, "a\xB0\xA1z"), "GBK", 20, 2, {'a', ' '}},
        {"bit varying of 12 bits", bits("101100001111"), "UTF8", 14, 2, {0xB0, 0}},
        {"bit(8) into 2", raw(14, {0x5A}), "UTF8", 14, 2, {0x5A, 0}},
        {"byte varying cut", raw(24, {3, 0, 1, 2, 3}), "UTF8", 23, 2, {1, 2}},
        {"byte varying short", raw(24, {1, 0, 9, 8}), "UTF8", 23, 2, {9, 0xEE}},
        {"byte varying bad count", raw(24, {0xFF, 0xFF, 4}), "UTF8", 23, 2, {4, 0xEE}},
        {"integer", num<int32_t>(30, -2), "UTF8", 30, 4, {0xFE, 0xFF, 0xFF, 0xFF}},
        {"boolean", raw(38, {1}), "UTF8", 38, 1, {1}},
    };
    // Byte varying keeps the 0xEE fill past its data instead of padding, and a count larger than
    // the bytes present yields only those bytes: one byte is copied in both the short and the
    // bad-count cases.
    for (Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Under GBK a two-byte character that would not fit whole in the one byte left after 'a'
        // is dropped and blank-filled, never split.
        ASSERT_EQ(CMset_charset(c.charset), OK);
        int32_t status = -1;
        EXPECT_EQ(element(adc_helem, c.value, c.type, c.length, &status), c.expected);
        EXPECT_EQ(status, STATUS_OK);
    }
}

TEST_F(HistogramElements, DecimalElementIsItsFloat)
{
    // 123.45 as decimal(5,2): digits 12345, positive sign nibble C.
    Value d = raw(10, {0x12, 0x34, 0x5C}, 5 * 256 + 2);
    int32_t status = -1;
    // The element is asked for as type 31 of 8 bytes and its bytes are reinterpreted as a double,
    // compared within EXPECT_DOUBLE_EQ's tolerance.
    const Bytes out = element(adc_helem, d, 31, 8, &status);
    ASSERT_EQ(status, STATUS_OK);
    double x = 0;
    std::memcpy(&x, out.data(), 8);
    EXPECT_DOUBLE_EQ(x, 123.45);
}

// Unicode data maps to its collation key: values that sort apart give
// elements in the same order, whatever their bytes, and the nvarchar's
// trailing blanks neither matter nor stay changed in the value.
TEST_F(HistogramElements, UnicodeDataOrdersByCollationKey)
{
    ASSERT_EQ(CMset_charset("UTF8"), OK);
    Value lower = text(21, "ab");
    Value upper = text(21, "b");
    int32_t s1 = -1, s2 = -1;
    // Both elements are compared as byte vectors, so the key for 'ab' must sort below the key for
    // 'b' byte by byte.
    const Bytes a = element(adc_helem, lower, 23, 16, &s1);
    const Bytes b = element(adc_helem, upper, 23, 16, &s2);
    ASSERT_EQ(s1, STATUS_OK);
    ASSERT_EQ(s2, STATUS_OK);
    EXPECT_LT(a, b);
    // The key, not the characters: nothing of the element is left unwritten.
    EXPECT_EQ(std::count(a.begin(), a.end(), 0xEE), 0);
    // The first two bytes not being 'ab' is how the test tells a collation key from a copy of the
    // text.
    EXPECT_NE(Bytes(a.begin(), a.begin() + 2), Bytes({'a', 'b'}));

    // Builds a value of type 27: a 2-byte count of UTF-16 units in host byte order, then the units
    // themselves.
    auto nv = [](std::u16string s) {
        Value v;
        v.type = 27;
        const uint16_t n = static_cast<uint16_t>(s.size());
        v.bytes.resize(2 + 2 * s.size());
        std::memcpy(v.bytes.data(), &n, 2);
        std::memcpy(v.bytes.data() + 2, s.data(), 2 * s.size());
        return v;
    };
    Value plain = nv(u"ab");
    Value blanks = nv(u"ab  ");
    // Kept to check that the service does not strip the trailing blanks in the caller's value
    // while building its element.
    const Bytes before = blanks.bytes;
    const Bytes p = element(adc_helem, plain, 23, 12, &s1);
    const Bytes q = element(adc_helem, blanks, 23, 12, &s2);
    ASSERT_EQ(s1, STATUS_OK);
    ASSERT_EQ(s2, STATUS_OK);
    EXPECT_EQ(p, q);
    EXPECT_EQ(blanks.bytes, before);
}

TEST_F(HistogramElements, TruncationModeIsRestored)
{
    ASSERT_EQ(CMset_charset("UTF8"), OK);
    // Truncation is set to error mode before a 1500-character value is cut down to a 40-byte
    // element; the call must still succeed and leave the mode as it was.
    cb_.string_truncation = ADF_TRUNC_ERROR;
    Value v = text(21, std::string(1500, 'x'));
    int32_t status = -1;
    element(adc_helem, v, 23, 40, &status);
    EXPECT_EQ(status, STATUS_OK);
    EXPECT_EQ(cb_.string_truncation, ADF_TRUNC_ERROR);
}

TEST_F(HistogramElements, ExtremeElements)
{
    using Service = int32_t (*)(AdfControlBlock *, DataValue *, DataValue *);
    struct Case {
        const char *name;
        Value value;
        const char *charset;
        int16_t type;
        int32_t length;
        Bytes min, max, dmin, dmax;
    } cases[] = {
        {"integer(4)",
         sized(30, 4),
         "UTF8",
         30,
         4,
         {0, 0, 0, 0x80},
         {0xFF, 0xFF, 0xFF, 0x7F},
         {0, 0, 0, 0},
         {0x88, 0x13, 0, 0}},
        {"integer(1)", sized(30, 1), "UTF8", 30, 1, {0x80}, {0x7F}, {0}, {100}},
        {"float(4)",
         sized(31, 4),
         "UTF8",
         31,
         4,
         {0xC2, 0xBD, 0xF0, 0xFC},
         {0xC2, 0xBD, 0xF0, 0x7C},
         {0, 0, 0, 0},
         {0, 0, 0x7A, 0x44}},
        {"integer of length 3 stays", sized(30, 3), "UTF8", 30, 3, Bytes(3, 0xEE), Bytes(3, 0xEE),
         Bytes(3, 0xEE), Bytes(3, 0xEE)},
        {"money",
         sized(5, 8),
         "UTF8",
         30,
         4,
         {0x01, 0x36, 0x65, 0xC4},
         {0xFF, 0xC9, 0x9A, 0x3B},
         {0x01, 0x36, 0x65, 0xC4},
         {0xFF, 0xC9, 0x9A, 0x3B}},
        {"char(3)", sized(20, 3), "ISO88591", 20, 3, Bytes(3, 0), Bytes(3, 0xFF), Bytes(3, 'A'),
         Bytes(3, 'z')},
        {"c(2)", sized(32, 2), "ISO88591", 20, 2, Bytes(2, '!'), Bytes(2, '~'), Bytes(2, 'A'),
         Bytes(2, 'z')},
        {"text(2)", sized(37, 4), "ISO88591", 20, 2, Bytes(2, 0), Bytes(2, 0x7F), Bytes(2, 'A'),
         Bytes(2, 'z')},
        {"varchar, UTF-8 data",
         sized(21, 5),
         "UTF8",
         23,
         5,
         {0, 0, 0, 0, 0xEE},
         {0xFF, 0xFF, 0xFF, 0xFF, 0xEE},
         {0, 0, 0, 0, 0xEE},
         {0xFF, 0xFF, 0xFF, 0xFF, 0xEE}},
        {"uuid", sized(55, 16), "UTF8", 23, 2, Bytes(2, 0), Bytes(2, 0xFF), Bytes(2, 0),
         Bytes(2, 0xFF)},
        {"boolean", sized(38, 1), "UTF8", 38, 1, {0}, {1}, {0}, {1}},
    };
    // The services run in this order and want[] lists the expectations in the same order, so min,
    // max, default min and default max line up by index.
    const Service services[] = {adc_hmin, adc_hmax, adc_dhmin, adc_dhmax};
    for (Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(CMset_charset(c.charset), OK);
        const Bytes *want[] = {&c.min, &c.max, &c.dmin, &c.dmax};
        for (int i = 0; i < 4; ++i) {
            SCOPED_TRACE(i);
            int32_t status = -1;
            // The integer of length 3 expects all four services to leave the 0xEE fill untouched
            // yet report STATUS_OK, and the UTF-8 varchar of 5 bytes expects only the first 4
            // written.
            EXPECT_EQ(element(services[i], c.value, c.type, c.length, &status), *want[i]);
            EXPECT_EQ(status, STATUS_OK);
        }
    }
    // A decimal's default extremes are floats.
    Value dec = sized(10, 3);
    int32_t status = -1;
    // A 3-byte decimal still gets an 8-byte float element, compared exactly rather than within a
    // tolerance.
    const Bytes hi = element(adc_dhmax, dec, 31, 8, &status);
    double x = 0;
    std::memcpy(&x, hi.data(), 8);
    EXPECT_EQ(x, 1000.0);
}

TEST_F(HistogramElements, MoneyElementIsItsWholeUnits)
{
    // 12345678 cents: 123456 whole units as a 4-byte integer.
    Value money = num<double>(5, 12345678.0);
    int32_t status = -1;
    cb_.err_block.err_code = 0;
    const Bytes out = element(adc_helem, money, 30, 4, &status);
    EXPECT_EQ(status, STATUS_OK);
    EXPECT_EQ(cb_.err_block.err_code, 0);
    ASSERT_EQ(out.size(), 4u);
    int32_t h = 0;
    std::memcpy(&h, out.data(), 4);
    // 123456.78 whole units become 123456: the fraction is dropped, since rounding would give
    // 123457.
    EXPECT_EQ(h, 123456);
}

}  // namespace
