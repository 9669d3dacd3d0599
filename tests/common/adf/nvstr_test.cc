// The string functions on nchar and nvarchar values and the element
// functions on nvarchar values, on real DataValues under a started facility.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "adunvstr.h"
#include "aduucol.h"
#include "me.h"
#include "adustr.h"
#include "string_fixture.h"

namespace {

using adu_test::area;
using adu_test::fixed;
using adu_test::utf16;
using adu_test::Value;

// Type codes of the fixed and varying national types and of the integer type integer() builds; the
// negated varying code is the form with a trailing null byte, as SubstrIntoNullableResult uses it.
constexpr int16_t kNchar = 26, kNvarchar = 27, kInt = 30;

// An nchar is its units only, two bytes each, with no count, so nchar(u"abc") is 6 bytes.
Value nchar(std::u16string_view units) { return fixed(kNchar, utf16(units)); }

// An nvarchar of these units with room for cap units (at least the units).
Value nvc(std::u16string_view units, int32_t cap = -1)
{
    // The default cap of -1 means exactly the units; a larger cap leaves spare room after them,
    // which locate counts (11 for "abc" in room 10).
    return adu_test::nvarchar(units, cap < 0 ? static_cast<int32_t>(units.size()) : cap);
}

Value national(int16_t type, std::u16string_view units, int32_t cap = -1)
{
    // cap is ignored for nchar, whose size is always its units.
    return type == kNchar ? nchar(units) : nvc(units, cap);
}

// Keeps the first width bytes of x's 8-byte image, on a little-endian host its low-order bytes:
// integer(1, 3) is a 3-byte operand of value 1, integer(2147483648, 8) a value too wide for 32
// bits.
Value integer(int64_t x, int32_t width = 4)
{
    std::string b(8, '\0');
    std::memcpy(b.data(), &x, 8);
    b.resize(static_cast<size_t>(width));
    return fixed(kInt, b);
}

// A result of cap units: nchar cap units, nvarchar cap units of room.
Value result(int16_t type, int32_t cap)
{
    // The room is filled with 0xEE so bytes a function leaves unwritten are visible; an nvarchar
    // result adds its two-byte count, so result(kNvarchar, 10) is 22 bytes.
    return area(type, type == kNchar ? 2 * cap : 2 + 2 * cap, 0xEE);
}

// The units of a national result: an nchar whole, an nvarchar by its count.
std::u16string units_of(const Value &v)
{
    // Both the plain and the negated nvarchar code are read by their count, so a null byte after
    // the room is never taken as a unit; any other type is read whole.
    const unsigned char *p = v.bytes.data();
    size_t n = v.bytes.size() / 2;
    if (v.dv.db_datatype == kNvarchar || v.dv.db_datatype == -kNvarchar) {
        n = v.count();
        p += 2;
    }
    std::u16string s;
    for (size_t i = 0; i < n; ++i)
        s.push_back(static_cast<char16_t>(p[2 * i] | (p[2 * i + 1] << 8)));
    return s;
}

int64_t int_of(const Value &v)
{
    // Sizes 1, 2 and 4 are read at their width with sign; any other size is read as 8 bytes, so
    // the tests call this only on result areas of 1, 2, 4 or 8 bytes.
    switch (v.bytes.size()) {
        case 1: return static_cast<int8_t>(v.bytes[0]);
        case 2: {
            int16_t x;
            std::memcpy(&x, v.bytes.data(), 2);
            return x;
        }
        case 4: {
            int32_t x;
            std::memcpy(&x, v.bytes.data(), 4);
            return x;
        }
        default: {
            int64_t x;
            std::memcpy(&x, v.bytes.data(), 8);
            return x;
        }
    }
}

// A result (trim, pad, squeeze) or an operand (element_count) that is not
// nvarchar: each is reported as its own code.
constexpr int32_t kNotNvarchar = 0x25009;
constexpr int32_t kNotNvarcharOperand = 0x29009;

// Fixture adding a message buffer, so the texts of failures can be searched, and clear() to reset
// error state between calls.
class NationalStringFns : public adu_test::StringTest {
protected:
    void SetUp() override
    {
        StringTest::SetUp();
        // The buffer is set for every test so any failing call can leave its text in msg_.
        cb_.err_block.msg_buffer = msg_;
        cb_.err_block.msg_buffer_length = sizeof msg_;
    }
    int32_t err() const { return cb_.err_block.err_code; }
    std::string message() const
    {
        // msg_length bytes are taken rather than a NUL-terminated string, so only the text the
        // failing call reported is searched.
        return std::string(msg_, static_cast<size_t>(cb_.err_block.msg_length));
    }
    // Called before each checked call; otherwise err() could still hold the code of an earlier
    // failure in the same loop.
    void clear()
    {
        cb_.err_block.err_code = 0;
        cb_.err_block.msg_length = 0;
    }
    char msg_[256] = {};
};

// One call of a function of a national source and one or two integers.
enum Fn { LEFT, RIGHT, SHIFT, CHAREXTRACT, SUBSTR1, SUBSTR2, OSUBSTR1, OSUBSTR2 };

// One row of PositionalFunctions; the loop turns its numbers and types into Values.
struct IntCase {
    Fn fn;
    int16_t src_type;
    std::u16string src;
    int32_t src_cap;  // nvarchar room, -1 = the units
    int64_t a, b;     // integer operands (b for three operands)
    int16_t res_type;
    int32_t res_cap;
    std::u16string expect;
    int32_t code = 0;  // expected error, 0 = none
};

// Dispatches on fn; b is passed only to the three-operand forms, so two-operand rows leave b as 0.
int32_t call(AdfControlBlock *cb, const IntCase &c, Value &src, Value &a, Value &b, Value &out)
{
    switch (c.fn) {
        case LEFT: return adu_nvchr_left(cb, src.get(), a.get(), out.get());
        case RIGHT: return adu_nvchr_right(cb, src.get(), a.get(), out.get());
        case SHIFT: return adu_nvchr_shift(cb, src.get(), a.get(), out.get());
        case CHAREXTRACT: return adu_nvchr_charextract(cb, src.get(), a.get(), out.get());
        case SUBSTR1: return adu_nvchr_substr1(cb, src.get(), a.get(), out.get());
        case SUBSTR2: return adu_nvchr_substr2(cb, src.get(), a.get(), b.get(), out.get());
        case OSUBSTR1: return adu_nvchr_osubstr1(cb, src.get(), a.get(), out.get());
        case OSUBSTR2: return adu_nvchr_osubstr2(cb, src.get(), a.get(), b.get(), out.get());
    }
    return -1;
}

TEST_F(NationalStringFns, PositionalFunctions)
{
    // Worked rows: OSUBSTR2 of "abcdef" from -8 for 5 covers positions -1 to 3, of which 1 to 3
    // exist, giving "abc"; from -9 for 2 covers -2 and -1, giving ""; SUBSTR2 from 0 for 3 covers
    // 0 to 2, giving "ab"; OSUBSTR2 from -2 starts at 5 and gives "ef"; LEFT 5 into room 2 is cut
    // to "ab".
    const IntCase cases[] = {
        // left and right: a negative count gives an empty nvarchar or an
        // all-blank nchar; a count beyond the length the whole value.
        {LEFT, kNvarchar, u"abcdef", -1, 3, 0, kNvarchar, 10, u"abc"},
        {LEFT, kNvarchar, u"abc", -1, -2, 0, kNvarchar, 10, u""},
        {LEFT, kNchar, u"abc", -1, -2, 0, kNchar, 3, u"   "},
        {LEFT, kNvarchar, u"abc", -1, 99, 0, kNvarchar, 10, u"abc"},
        {LEFT, kNvarchar, u"abcdef", -1, 5, 0, kNvarchar, 2, u"ab"},  // capacity
        {RIGHT, kNvarchar, u"abcdef", -1, 2, 0, kNvarchar, 10, u"ef"},
        {RIGHT, kNchar, u"abc", -1, -1, 0, kNchar, 3, u"   "},
        {RIGHT, kNvarchar, u"abc", -1, 7, 0, kNvarchar, 10, u"abc"},
        {RIGHT, kNvarchar, u"abcdef", -1, 4, 0, kNvarchar, 2, u"cd"},
        {RIGHT, kNchar, u"abcd", -1, 2, 0, kNchar, 4, u"cd  "},
        // shift: by more than the stored count gives ''; nchar keeps its
        // length; nvarchar loses trailing blanks.
        {SHIFT, kNvarchar, u"abc", 10, 2, 0, kNvarchar, 10, u"  abc"},
        {SHIFT, kNvarchar, u"abc", 10, 5, 0, kNvarchar, 10, u""},
        {SHIFT, kNchar, u"abc  ", -1, -1, 0, kNchar, 5, u"bc   "},
        {SHIFT, kNvarchar, u"ab  c", -1, -4, 0, kNvarchar, 5, u"c"},
        {SHIFT, kNvarchar, u"abc  ", -1, -1, 0, kNvarchar, 5, u"bc"},
        {SHIFT, kNchar, u"abcde", -1, 2, 0, kNchar, 5, u"  abc"},
        {SHIFT, kNvarchar, u"abc", -1, -2147483648LL, 0, kNvarchar, 5, u""},
        // charextract: one unit, a blank outside the value.
        {CHAREXTRACT, kNvarchar, u"abc", -1, 2, 0, kNchar, 1, u"b"},
        {CHAREXTRACT, kNvarchar, u"abc", -1, 4, 0, kNchar, 1, u" "},
        {CHAREXTRACT, kNchar, u"abc", -1, 0, 0, kNchar, 1, u" "},
        // substring from n, and from f for l.
        {SUBSTR1, kNvarchar, u"abcdef", -1, 3, 0, kNvarchar, 10, u"cdef"},
        {SUBSTR1, kNchar, u"abc", -1, -5, 0, kNchar, 4, u"abc "},
        {SUBSTR1, kNvarchar, u"abc", -1, 9, 0, kNvarchar, 10, u""},
        {SUBSTR2, kNvarchar, u"abcdef", -1, 0, 3, kNvarchar, 10, u"ab"},
        {SUBSTR2, kNvarchar, u"abcdef", -1, 2, 3, kNvarchar, 10, u"bcd"},
        {SUBSTR2, kNvarchar, u"abcdef", -1, 5, 9, kNvarchar, 10, u"ef"},
        {SUBSTR2, kNvarchar, u"abcdef", -1, -3, 3, kNvarchar, 10, u""},
        {SUBSTR2, kNchar, u"abcdef", -1, 2, 2, kNchar, 4, u"bc  "},
        {SUBSTR2, kNvarchar, u"abcdef", -1, 1, -1, kNvarchar, 10, u"", 0x22093},
        {SUBSTR2, kNvarchar, u"abcdef", -1, -2147483648LL, 2147483647, kNvarchar, 10, u""},
        {SUBSTR2, kNvarchar, u"abcdef", -1, 2147483647, 2147483647, kNvarchar, 10, u""},
        // substr: from n; from n for l, negative n from the end.
        {OSUBSTR1, kNvarchar, u"abcdef", -1, 0, 0, kNvarchar, 10, u"abcdef"},
        {OSUBSTR1, kNvarchar, u"abcdef", -1, 4, 0, kNchar, 10, u"", 0x25001},
        {OSUBSTR2, kNvarchar, u"abcdef", -1, -2, 5, kNvarchar, 10, u"ef"},
        {OSUBSTR2, kNvarchar, u"abcdef", -1, 2, 3, kNvarchar, 10, u"bcd"},
        {OSUBSTR2, kNvarchar, u"abcdef", -1, 0, 2, kNvarchar, 10, u"ab"},
        {OSUBSTR2, kNvarchar, u"abcdef", -1, 9, 2, kNvarchar, 10, u""},
        // A start before the value: the units before it count as empty.
        {OSUBSTR2, kNvarchar, u"abcdef", -1, -8, 5, kNvarchar, 10, u"abc"},
        {OSUBSTR2, kNvarchar, u"abcdef", -1, -9, 2, kNvarchar, 10, u""},
        {OSUBSTR2, kNvarchar, u"abcdef", -1, 2, 0, kNvarchar, 10, u"", 0x21012},
        // Sources and results of other types.
        {LEFT, kNvarchar, u"abc", -1, 1, 0, 21, 10, u"", 0x25001},
        {SHIFT, kNchar, u"abc", -1, 1, 0, 20, 3, u"", 0x25001},
    };
    for (const auto &c : cases) {
        // Each row is traced with its function and operands, so a failing expectation in the loop
        // shows which row it came from.
        SCOPED_TRACE(::testing::Message() << "fn " << c.fn << " a " << c.a << " b " << c.b);
        Value src = national(c.src_type, c.src, c.src_cap);
        // b is built for every row even when the function takes only a.
        Value a = integer(c.a), b = integer(c.b);
        // Rows with result type 21 get a plain 12-byte area, since result() shapes national areas
        // only; those rows expect failure.
        Value out = c.res_type == 21 ? area(21, 12) : result(c.res_type, c.res_cap);
        clear();
        const int32_t status = call(&cb_, c, src, a, b, out);
        // For an expected failure only the status and the code are checked, not the result area.
        if (c.code != 0) {
            EXPECT_NE(status, STATUS_OK);
            EXPECT_EQ(err(), c.code);
            continue;
        }
        ASSERT_EQ(status, STATUS_OK) << std::hex << err();
        // Results are compared as units, for an nvarchar by its count, so spare room is not part
        // of the comparison.
        EXPECT_TRUE(units_of(out) == c.expect) << utf16(units_of(out));
    }
}

TEST_F(NationalStringFns, IntegerOperandsAndTheirTexts)
{
    // Each failing row gives 0x29998 with STATUS_SEVERE and a text naming the function, the
    // operand and whether its value overflowed 32 bits or its width (3 or 5 here) is not read;
    // widths 1, 2 and 8 succeed.
    struct Case {
        Fn fn;
        int64_t a;
        int32_t width;
        int32_t code;
        const char *text;
    } cases[] = {
        {RIGHT, 2147483648LL, 8, 0x29998, "nvchr_right nright overflow"},
        {RIGHT, 2, 3, 0x29998, "nvchr_right nright length"},
        {LEFT, -2147483649LL, 8, 0x29998, "nvchr_left nleft overflow"},
        {LEFT, 1, 5, 0x29998, "nvchr_left nleft length"},
        {SHIFT, 2147483648LL, 8, 0x29998, "nvchr_shift shift overflow"},
        {CHAREXTRACT, 1, 3, 0x29998, "nvchr_charextract len length"},
        {SUBSTR1, 2147483648LL, 8, 0x29998, "nvchr_substr1 start overflow"},
        {OSUBSTR1, 1, 3, 0x29998, "nvchr_substr1 start length"},
        {SUBSTR2, 1, 3, 0x29998, "nvchr_substr2 from length"},
        {LEFT, 2, 1, 0, nullptr},  // every width of 1, 2, 4, 8 is read
        {LEFT, 2, 2, 0, nullptr},
        {LEFT, 2, 8, 0, nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(::testing::Message() << "fn " << c.fn << " width " << c.width);
        // Only fn is used from this row; the operands are built on the next line, a with the row's
        // value and width and b fixed at 2.
        IntCase ic{c.fn, kNvarchar, u"abcdef", -1, 0, 2, kNvarchar, 10, u""};
        Value src = nvc(u"abcdef"), a = integer(c.a, c.width), b = integer(2);
        Value out = result(kNvarchar, 10);
        clear();
        const int32_t status = call(&cb_, ic, src, a, b, out);
        // Rows with no code call LEFT with 2 in widths 1, 2 and 8, each giving "ab".
        if (c.code == 0) {
            ASSERT_EQ(status, STATUS_OK);
            EXPECT_TRUE(units_of(out) == u"ab");
            continue;
        }
        EXPECT_EQ(status, STATUS_SEVERE);
        EXPECT_EQ(err(), c.code);
        EXPECT_NE(message().find(c.text), std::string::npos) << message();
    }
    // The length operand of three-operand substring has its own texts.
    Value src = nvc(u"abc"), f = integer(1), l = integer(4294967296LL, 8);
    Value out = result(kNvarchar, 5);
    clear();
    EXPECT_EQ(adu_nvchr_substr2(&cb_, src.get(), f.get(), l.get(), out.get()), STATUS_SEVERE);
    EXPECT_NE(message().find("nvchr_substr2 for overflow"), std::string::npos);
}

TEST_F(NationalStringFns, SubstrIntoNullableResult)
{
    // osubstr2 from 2: a length of 0 or below makes the result null, 3 gives "bcd".
    Value src = nvc(u"abcdef"), n = integer(2);
    struct Case {
        int64_t l;
        bool null;
        std::u16string expect;
    } cases[] = {{0, true, u""}, {-3, true, u""}, {3, false, u"bcd"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.l);
        Value l = integer(c.l);
        // A nullable nvarchar of room 10: the count, 20 bytes of units and one trailing null byte.
        Value out = area(-kNvarchar, 2 + 2 * 10 + 1, 0x00);
        out.bytes.back() = c.null ? 0x00 : 0x01;  // the opposite of the answer
        ASSERT_EQ(adu_nvchr_osubstr2(&cb_, src.get(), n.get(), l.get(), out.get()), STATUS_OK);
        // Bit 0 of the null byte set means null; since it starts as the opposite, a pass shows the
        // function wrote it.
        EXPECT_EQ(out.bytes.back() & 0x01, c.null ? 1 : 0);
        if (!c.null) {
            // Units are read by count, so the null byte past the room is not included.
            EXPECT_TRUE(units_of(out) == c.expect);
        }
    }
}

TEST_F(NationalStringFns, TrimPadSqueeze)
{
    enum Op { TRIM, LTRIM, ATRIM, ATRIM_CHAR, PAD, SQUEEZE };
    // Per the rows, trim drops trailing blanks only and cuts to the room without failing; ltrim
    // drops leading blanks; atrim's first spec unit picks the side (1 leading, 2 trailing, 3 both)
    // and its third must be 0; pad fills the room with blanks; squeeze turns runs of blanks, tabs,
    // CR, LF, FF or NUL into one blank and drops them at both ends, while U+000B stays.
    struct Case {
        Op op;
        int16_t src_type;
        std::u16string src;
        std::string spec;  // atrim: 6 bytes of three units, or 3 char bytes
        int16_t res_type;
        int32_t res_cap;
        std::u16string expect;
        int32_t code = 0;
    } cases[] = {
        {TRIM, kNvarchar, u"ab   ", "", kNvarchar, 5, u"ab"},
        {TRIM, kNchar, u"  a  ", "", kNvarchar, 5, u"  a"},
        {TRIM, kNvarchar, u"abcdef", "", kNvarchar, 3, u"abc"},
        {TRIM, kNvarchar, u"ab", "", kNchar, 5, u"", kNotNvarchar},
        {LTRIM, kNchar, u"  a b ", "", kNvarchar, 6, u"a b "},
        {LTRIM, kNvarchar, u"    ", "", kNvarchar, 4, u""},
        {ATRIM, kNvarchar, u"xxabxx", utf16(std::u16string_view(u"\3x\0", 3)), kNvarchar, 6, u"ab"},
        {ATRIM, kNvarchar, u"xxabxx", utf16(std::u16string_view(u"\1x\0", 3)), kNvarchar, 6,
         u"abxx"},
        {ATRIM, kNvarchar, u"xxabxx", utf16(std::u16string_view(u"\2x\0", 3)), kNvarchar, 6,
         u"xxab"},
        {ATRIM, kNvarchar, u"xxxx", utf16(std::u16string_view(u"\3x\0", 3)), kNvarchar, 6, u""},
        {ATRIM, kNvarchar, u"\u00e9ab\u00e9", utf16(std::u16string_view(u"\3\u00e9\0", 3)),
         kNvarchar, 6, u"ab"},
        {ATRIM, kNvarchar, u"xxabxx", utf16(u"\3x\1"), kNvarchar, 6, u"", 0x22051},
        {ATRIM, kNvarchar, u"xxabxx", utf16(std::u16string_view(u"\3x\0", 3)), kNvarchar, 1, u"",
         0x21082},
        {ATRIM_CHAR, kNchar, u"xxabx", std::string("\3x\0", 3), kNvarchar, 5, u"ab"},
        {ATRIM_CHAR, kNvarchar, u"xxabx", std::string("\2x\0", 3), kNvarchar, 5, u"xxab"},
        {ATRIM_CHAR, kNvarchar, u"xxabx", std::string("\3x\1", 3), kNvarchar, 5, u"", 0x22051},
        {PAD, kNvarchar, u"ab", "", kNvarchar, 5, u"ab   "},
        {PAD, kNchar, u"a  ", "", kNvarchar, 4, u"a   "},
        {PAD, kNvarchar, u"abcdef", "", kNvarchar, 3, u"abc"},
        {PAD, kNvarchar, u"ab", "", kNchar, 5, u"", kNotNvarchar},
        {SQUEEZE, kNvarchar, u"  a \t\t b  ", "", kNvarchar, 10, u"a b"},
        {SQUEEZE, kNvarchar, std::u16string(u"a\u000bb\r\n\u000c\0c", 8), "", kNvarchar, 10,
         u"a\u000bb c"},
        {SQUEEZE, kNchar, u"ab  cd  ", "", kNvarchar, 4, u"ab c"},
        {SQUEEZE, kNvarchar, u"ab", "", kNchar, 4, u"", kNotNvarchar},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(::testing::Message() << "op " << c.op << " " << utf16(c.src));
        Value src = national(c.src_type, c.src);
        // atrim takes its spec as an nchar of three units, atrim_char as a 3-byte value of type
        // 20.
        Value spec = fixed(c.op == ATRIM ? kNchar : 20, c.spec);
        Value out = result(c.res_type, c.res_cap);
        clear();
        int32_t status = -1;
        switch (c.op) {
            case TRIM: status = adu_nvchr_trim(&cb_, src.get(), out.get()); break;
            case LTRIM: status = adu_nvchr_ltrim(&cb_, src.get(), out.get()); break;
            case ATRIM: status = adu_nvchr_atrim(&cb_, src.get(), spec.get(), out.get()); break;
            case ATRIM_CHAR:
                status = adu_nvchr_atrim_char(&cb_, src.get(), spec.get(), out.get());
                break;
            case PAD: status = adu_nvchr_pad(&cb_, src.get(), out.get()); break;
            case SQUEEZE: status = adu_nvchr_squeezewhite(&cb_, src.get(), out.get()); break;
        }
        if (c.code != 0) {
            EXPECT_NE(status, STATUS_OK);
            EXPECT_EQ(err(), c.code);
            continue;
        }
        ASSERT_EQ(status, STATUS_OK) << std::hex << err();
        EXPECT_TRUE(units_of(out) == c.expect) << utf16(units_of(out));
        if (c.op == TRIM) {
            // Every unit of the room past the count is U+0000.
            for (size_t i = 2 + 2 * c.expect.size(); i < out.bytes.size(); ++i)
                EXPECT_EQ(out.bytes[i], 0x00) << i;
        }
        if (c.op == PAD) {
            // pad's stored count is always the whole room, 5 for "ab" padded to "ab   ".
            EXPECT_EQ(out.count(), c.res_cap);
        }
    }
}

// An nvarchar whose stored count is count, in an area of room units.
Value counted(int32_t count, int32_t room)
{
    // Zero-filled so each unit's high byte is 0.
    Value v = area(kNvarchar, 2 + 2 * room, 0x00);
    // Every unit of the room is 'a', whatever count says.
    for (int32_t i = 0; i < room; ++i) v.bytes[2 + 2 * i] = 'a';
    // The count is written on its own and may disagree with the room: negative, past the area, or
    // 16001 as the limit tests need.
    const int16_t n = static_cast<int16_t>(count);
    std::memcpy(v.bytes.data(), &n, 2);
    return v;
}

TEST_F(NationalStringFns, OperandCountLimits)
{
    // 16001 units is one above 16000, the count the limit checks refuse above.
    Value big = counted(16001, 16001), one = integer(1), out = result(kNvarchar, 4);
    Value pat = nvc(u"a"), res4 = area(kInt, 4);
    // Each call runs in order while the array is initialised, before any check, so err()
    // afterwards holds the code left by the last one, instr.
    struct Case {
        const char *name;
        int32_t status;
    } cases[] = {
        {"left", adu_nvchr_left(&cb_, big.get(), one.get(), out.get())},
        {"trim", adu_nvchr_trim(&cb_, big.get(), out.get())},
        {"squeeze", adu_nvchr_squeezewhite(&cb_, big.get(), out.get())},
        {"locate", adu_nvchr_locate(&cb_, big.get(), pat.get(), res4.get())},
        {"instr", adu_nvchr_instr(&cb_, pat.get(), big.get(), res4.get())},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.status, STATUS_ERROR);
    }
    // Each failure above records the same code; check the last one and a
    // count that is negative or reaches past its own area.
    EXPECT_EQ(err(), 0x25081);
    // A count of -1 and a count of 5 in a room of 4 are both refused, by right and by pad, with
    // the same code.
    for (Value bad : {counted(-1, 4), counted(5, 4)}) {
        clear();
        EXPECT_EQ(adu_nvchr_right(&cb_, bad.get(), one.get(), out.get()), STATUS_ERROR);
        EXPECT_EQ(err(), 0x25081);
        clear();
        EXPECT_EQ(adu_nvchr_pad(&cb_, bad.get(), out.get()), STATUS_ERROR);
        EXPECT_EQ(err(), 0x25081);
    }
    // pad takes a count above 16000 but copies only what the result holds.
    Value padded = result(kNvarchar, 3);
    padded.bytes.push_back(0xEE);  // a guard byte past the result
    padded.bytes.push_back(0xEE);
    // push_back may move the buffer, so db_data is pointed at it again; db_length still describes
    // the 8-byte result.
    padded->db_data = padded.bytes.data();
    ASSERT_EQ(adu_nvchr_pad(&cb_, big.get(), padded.get()), STATUS_OK);
    // pad copies only the three units the result holds and sets the count to 3, leaving both guard
    // bytes unwritten.
    EXPECT_TRUE(units_of(padded).substr(0, 3) == u"aaa");
    EXPECT_EQ(padded.count(), 3);
    EXPECT_EQ(padded.bytes[8], 0xEE);
    EXPECT_EQ(padded.bytes[9], 0xEE);
}

TEST_F(NationalStringFns, LocateAndInstr)
{
    // Per the rows, locate gives the first hit's position and a miss one past the source's room:
    // 11 for "abc" in room 10, 4 for nchar "ab ", 3 for "ab"; an empty pattern also gives 11.
    struct Case {
        bool instr;
        int16_t s_type;
        std::u16string s;
        int32_t s_cap;
        std::u16string q;
        int64_t start;  // instr; 0x7FFF... = not given
        int64_t occurrence;
        int32_t res_len;
        int64_t expect;
        int32_t code = 0;
        int32_t start_width = 4;
    } cases[] = {
        {false, kNvarchar, u"abc", 10, u"x", 0, 0, 4, 11},
        {false, kNvarchar, u"abc", 10, u"", 0, 0, 4, 11},
        {false, kNvarchar, u"abcbc", -1, u"bc", 0, 0, 2, 2},
        {false, kNchar, u"ab ", -1, u"c", 0, 0, 4, 4},
        {false, kNvarchar, u"ab", -1, u"abc", 0, 0, 4, 3},
        // Long strings: many near misses, a hit inside a later block.
        {false, kNvarchar, u"aaaaaaaaaaaaaaaaaaab", -1, u"ab", 0, 0, 4, 19},
        {false, kNvarchar, u"xyzxyzxyzxyzxyzxyzxyzxyzQ", -1, u"Q", 0, 0, 4, 25},
        {true, kNvarchar, u"..........ab.........ab.......", -1, u"ab", 1, 2, 4, 22},
        {true, kNvarchar, u"..........ab.........ab.......", -1, u"ab", 12, 1, 4, 22},
        {true, kNvarchar, u"abcabc", -1, u"bc", -1, 1, 4, 5},
        {true, kNvarchar, u"abcabc", -1, u"bc", -1, 2, 4, 2},
        {true, kNvarchar, u"aaa", -1, u"aa", 1, 2, 4, 2},
        {true, kNvarchar, u"abcabc", -1, u"", 1, 1, 4, 0},
        {true, kNvarchar, u"abcabc", -1, u"bc", 3, 1, 8, 5},
        {true, kNvarchar, u"abcabc", -1, u"bc", 0, 1, 2, 2},
        {true, kNvarchar, u"abcabc", -1, u"bc", 6, 1, 4, 0},
        {true, kNvarchar, u"abcabc", -1, u"bc", 1, 0, 4, 0},
        {true, kNvarchar, u"abcabc", -1, u"bc", 1, -1, 4, 0},
        {true, kNvarchar, u"abcabc", -1, u"bc", -2, 1, 4, 5},
        {true, kNvarchar, u"abcabc", -1, u"bc", -6, 1, 4, 0},
        {true, kNchar, u"abc", -1, u"abcd", 1, 1, 4, 0},
        {true, kNvarchar, u"abc", -1, u"b", -2147483648LL, 1, 4, 0},
        {true, kNvarchar, u"abc", -1, u"b", -4294967296LL, 1, 4, 0, 0, 8},
        {true, kNvarchar, u"abc", -1, u"b", 2147483648LL, 1, 4, 0, 0x29999, 8},
        {true, kNvarchar, u"abc", -1, u"b", 1, 1, 1, 0, 0x29999},
    };
    // For instr a negative start counts from the end and searches backward: in "abcabc" from -1
    // the first hit is 5, the second 2; hits may overlap, so "aa" occurs twice in "aaa"; start 0
    // acts as 1; an empty pattern, an occurrence of 0 or below, or no hit gives 0.
    for (const auto &c : cases) {
        SCOPED_TRACE(::testing::Message() << utf16(c.s) << " / " << utf16(c.q) << " from "
                                          << c.start << " #" << c.occurrence);
        // The pattern is always an nvarchar of its own length.
        Value s = national(c.s_type, c.s, c.s_cap), q = nvc(c.q);
        // An 8-byte start of -2^32 is taken and finds nothing, while an 8-byte 2^31 is refused
        // with 0x29999, as is a 1-byte result.
        Value start = integer(c.start, c.start_width), occ = integer(c.occurrence);
        Value out = area(kInt, c.res_len, 0xEE);
        clear();
        const int32_t status = c.instr ? adu_nvchr_instr_4arg(&cb_, s.get(), q.get(), start.get(),
                                                              occ.get(), out.get())
                                       : adu_nvchr_locate(&cb_, s.get(), q.get(), out.get());
        if (c.code != 0) {
            EXPECT_NE(status, STATUS_OK);
            EXPECT_EQ(err(), c.code);
            continue;
        }
        ASSERT_EQ(status, STATUS_OK) << std::hex << err();
        EXPECT_EQ(int_of(out), c.expect);
    }
    // Operands that are not national.
    Value s = nvc(u"abc"), ch = fixed(20, "b"), out = area(kInt, 4);
    EXPECT_EQ(adu_nvchr_locate(&cb_, s.get(), ch.get(), out.get()), STATUS_ERROR);
    EXPECT_EQ(err(), 0x22085);
    EXPECT_EQ(adu_nvchr_instr(&cb_, ch.get(), s.get(), out.get()), STATUS_ERROR);
    EXPECT_EQ(err(), 0x22086);
    // The two- and three-operand forms default start and occurrence to 1.
    Value abab = nvc(u"abab"), b = nvc(u"b"), three = integer(3);
    ASSERT_EQ(adu_nvchr_instr(&cb_, abab.get(), b.get(), out.get()), STATUS_OK);
    EXPECT_EQ(int_of(out), 2);
    ASSERT_EQ(adu_nvchr_instr_3arg(&cb_, abab.get(), b.get(), three.get(), out.get()), STATUS_OK);
    EXPECT_EQ(int_of(out), 4);
}

TEST_F(NationalStringFns, LengthAndBitLength)
{
    // Per the rows, length drops an nchar's trailing blanks but keeps an nvarchar's ("ab  " gives
    // 2 and 4), while the bit length is 16 per unit of the whole value, 64 for four units even
    // when all are blanks.
    struct Case {
        int16_t type;
        std::u16string units;
        int32_t res_len;
        int64_t length, bits;
    } cases[] = {
        {kNchar, u"ab  ", 4, 2, 64},
        {kNvarchar, u"ab  ", 4, 4, 64},
        {kNvarchar, u"", 2, 0, 0},
        {kNchar, u"    ", 2, 0, 64},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(utf16(c.units));
        // nvarchar operands get room 6, more than any row's units.
        Value v = national(c.type, c.units, 6), len = area(kInt, c.res_len), bits = area(kInt, 4);
        ASSERT_EQ(adu_nvchr_length(&cb_, v.get(), len.get()), STATUS_OK);
        EXPECT_EQ(int_of(len), c.length);
        // The nvarchar's db_length is narrowed to its count's bytes (2 + 8 for "ab  ") before the
        // bit length, so the expected bits follow the count, not the room of 6.
        if (c.type == kNvarchar) v->db_length = 2 + 2 * static_cast<int32_t>(c.units.size());
        ASSERT_EQ(adu_24bitlength(&cb_, v.get(), bits.get()), STATUS_OK);
        EXPECT_EQ(int_of(bits), c.bits);
    }
    // A type 20 source and a type 31 result are each refused with 0x25081.
    Value ch = fixed(20, "ab"), out = area(kInt, 4), v = nvc(u"a"), flt = area(31, 4);
    EXPECT_EQ(adu_nvchr_length(&cb_, ch.get(), out.get()), STATUS_ERROR);
    EXPECT_EQ(err(), 0x25081);
    clear();
    EXPECT_EQ(adu_nvchr_length(&cb_, v.get(), flt.get()), STATUS_ERROR);
    EXPECT_EQ(err(), 0x25081);
}

TEST_F(NationalStringFns, ConcatenationNormalises)
{
    // The variable's prior value and presence are kept so Release can restore them.
    const char *old = std::getenv("QX_COLLATION_DIR");
    const std::string saved = old != nullptr ? old : "";
    const bool had = old != nullptr;
    setenv("QX_COLLATION_DIR", KPLOAD_COLLATION_BUILD_DIR, 1);
    UnicodeCollationTable *table = nullptr;
    // Runs on every exit, including an ASSERT that returns early: frees the table if one was
    // loaded and restores or removes QX_COLLATION_DIR; dir refers to saved, declared earlier, so
    // it outlives release.
    struct Release {
        UnicodeCollationTable **t;
        const std::string &dir;
        bool had;
        ~Release()
        {
            if (*t != nullptr) aduucolterm(t);
            if (had)
                setenv("QX_COLLATION_DIR", dir.c_str(), 1);
            else
                unsetenv("QX_COLLATION_DIR");
        }
    } release{&table, saved, had};
    ASSERT_EQ(aduucolinit("ducet", &table, nullptr), 0);
    cb_.unicode_collation = table;
    cb_.normal_form = 1;
    // Rows: an nchar keeps its trailing blank when joined ("a " and "b" give "a b"); "e" joined to
    // U+0301 and "x" is normalised across the join to U+00E9 "x"; an nchar result is padded with
    // blanks to its five units.
    struct Case {
        int16_t a_type;
        std::u16string a;
        int16_t b_type;
        std::u16string b;
        int16_t res_type;
        int32_t res_cap;
        std::u16string expect;
    } cases[] = {
        {kNchar, u"a ", kNvarchar, u"b", kNvarchar, 10, u"a b"},
        {kNvarchar, u"e", kNvarchar, u"\u0301x", kNvarchar, 10, u"\u00e9x"},
        {kNvarchar, u"ab", kNchar, u"c", kNchar, 5, u"abc  "},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(utf16(c.expect));
        Value a = national(c.a_type, c.a), b = national(c.b_type, c.b);
        Value out = result(c.res_type, c.res_cap);
        ASSERT_EQ(adu_nvchr_concat(&cb_, a.get(), b.get(), out.get()), STATUS_OK)
            << std::hex << err();
        EXPECT_TRUE(units_of(out) == c.expect) << utf16(units_of(out));
    }
    // A joined value above the local buffer's share (here 2 x 1500 units).
    std::u16string half(1500, u'q');
    Value a = nvc(half), b = nvc(half), out = result(kNvarchar, 3000);
    // Live blocks before the call; the same count after shows the work area was released.
    const int64_t live = MEtest_live_blocks();
    ASSERT_EQ(adu_nvchr_concat(&cb_, a.get(), b.get(), out.get()), STATUS_OK) << std::hex << err();
    EXPECT_TRUE(units_of(out) == half + half);
    EXPECT_EQ(MEtest_live_blocks(), live);
    // Its work area cannot be had: 0x22042, nothing kept.
    MEtest_fail_nth(1);
    EXPECT_EQ(adu_nvchr_concat(&cb_, a.get(), b.get(), out.get()), STATUS_ERROR);
    MEtest_fail_nth(0);
    EXPECT_EQ(err(), 0x22042);
    EXPECT_EQ(MEtest_live_blocks(), live);
    clear();
    // Operands or results that are not national.
    Value ch = fixed(20, "x");
    EXPECT_NE(adu_nvchr_concat(&cb_, a.get(), ch.get(), out.get()), STATUS_OK);
    EXPECT_EQ(err(), 0x25081);
    clear();
    EXPECT_NE(adu_nvchr_concat(&cb_, a.get(), b.get(), ch.get()), STATUS_OK);
    EXPECT_EQ(err(), 0x25081);
}

// ---- element_count, element, substring_index ----

TEST_F(NationalStringFns, ElementCount)
{
    // Rows: an empty element counts ("a,b,,c" gives 4), an empty source is one element, an empty
    // delimiter makes each unit one ("abc" gives 3), and "a::b:::c" gives 3 since the third colon
    // starts ":c"; a 1-byte result works, a 3-byte one fails with 0x22005.
    struct Case {
        std::u16string s, d;
        int32_t res_len;
        int64_t expect;
        int32_t code = 0;
    } cases[] = {
        {u"a,b,,c", u",", 4, 4},       {u"", u",", 2, 1},
        {u"abc", u"", 8, 3},           {u"a::b:::c", u"::", 1, 3},
        {u"abc", u",", 3, 0, 0x22005},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(utf16(c.s));
        Value s = nvc(c.s), d = nvc(c.d), out = area(kInt, c.res_len);
        clear();
        const int32_t status = adu_nvchr_element_count(&cb_, s.get(), d.get(), out.get());
        // For failing rows only the code is checked.
        if (c.code != 0) {
            EXPECT_EQ(err(), c.code);
            continue;
        }
        ASSERT_EQ(status, STATUS_OK);
        EXPECT_EQ(int_of(out), c.expect);
    }
    Value s = nvc(u"a"), ch = nchar(u","), out = area(kInt, 4), big = counted(16001, 16001);
    // An nchar delimiter gives the operand code, a count of 16001 the count code.
    EXPECT_NE(adu_nvchr_element_count(&cb_, s.get(), ch.get(), out.get()), STATUS_OK);
    EXPECT_EQ(err(), kNotNvarcharOperand);
    EXPECT_NE(adu_nvchr_element_count(&cb_, big.get(), s.get(), out.get()), STATUS_OK);
    EXPECT_EQ(err(), 0x25081);
}

TEST_F(NationalStringFns, Element)
{
    // Rows: n counts elements from 1, a negative n from the end; count takes that many elements
    // forward, or backward when negative, so n 3 and count -2 on "a,b,c,d" end at "c" and give
    // "b,c"; n past the elements gives 0x29005 and count past them 0x29006, with the value in the
    // message; 0 for either gives 0x29008.
    struct Case {
        std::u16string s, d;
        int64_t n, count;  // count 0x7F: the three-operand form
        std::u16string expect;
        int32_t code = 0;
        const char *params = nullptr;  // expected in the message
    } cases[] = {
        {u"a,b,c,d", u",", 2, 0x7F, u"b"},
        {u"a,b,c,d", u",", -1, 0x7F, u"d"},
        {u"a,b,c,d", u",", 2, 2, u"b,c"},
        {u"a,b,c,d", u",", 3, -2, u"b,c"},
        {u"a,b,c,d", u",", -1, -4, u"a,b,c,d"},
        {u"ab::cd::ef", u"::", 2, 2, u"cd::ef"},
        {u"abc", u"", 2, 0x7F, u"b"},
        {u"abcd", u"", 2, 2, u"bc"},
        {u"", u",", 1, 0x7F, u""},
        {u"a,b", u",", 3, 0x7F, u"", 0x29005, "3"},
        {u"a,b", u",", -3, 1, u"", 0x29005, "-3"},
        {u"a,b,c", u",", 2, 3, u"", 0x29006, "3"},
        {u"a,b,c", u",", 2, -3, u"", 0x29006},
        {u"a,b", u",", 0, 0x7F, u"", 0x29008},
        {u"a,b", u",", 1, 0, u"", 0x29008},
        {u"", u"", 1, 1, u"", 0x29008},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(::testing::Message() << utf16(c.s) << " n " << c.n << " count " << c.count);
        // count is always a 2-byte operand; 0x7F in a row selects the three-operand form, which
        // takes no count.
        Value s = nvc(c.s), d = nvc(c.d), n = integer(c.n), count = integer(c.count, 2);
        Value out = result(kNvarchar, 10);
        clear();
        const int32_t status =
            c.count == 0x7F
                ? adu_nvchr_3argelement(&cb_, s.get(), d.get(), n.get(), out.get())
                : adu_nvchr_element(&cb_, s.get(), d.get(), n.get(), count.get(), out.get());
        if (c.code != 0) {
            EXPECT_NE(status, STATUS_OK);
            EXPECT_EQ(err(), c.code);
            if (c.params != nullptr) {
                EXPECT_NE(message().find(c.params), std::string::npos);
            }
            continue;
        }
        ASSERT_EQ(status, STATUS_OK) << std::hex << err();
        EXPECT_TRUE(units_of(out) == c.expect) << utf16(units_of(out));
    }
    // n of an unsupported width or size; s that is not nvarchar.
    Value s = nvc(u"a,b"), d = nvc(u","), wide = integer(2147483648LL, 8), odd = integer(1, 3);
    Value out = result(kNvarchar, 4), ch = nchar(u"a,b");
    // An 8-byte n of 2^31 and a 3-byte n are refused alike with 0x29999.
    for (Value *n : {&wide, &odd}) {
        clear();
        EXPECT_NE(adu_nvchr_3argelement(&cb_, s.get(), d.get(), n->get(), out.get()), STATUS_OK);
        EXPECT_EQ(err(), 0x29999);
    }
    Value one = integer(1);
    // An nchar source is refused with 0x29007.
    EXPECT_NE(adu_nvchr_3argelement(&cb_, ch.get(), d.get(), one.get(), out.get()), STATUS_OK);
    EXPECT_EQ(err(), 0x29007);
    // An 8-byte n far below -2^31 is read whole and is simply too far back.
    Value lowest = integer(INT64_MIN, 8);
    clear();
    EXPECT_NE(adu_nvchr_3argelement(&cb_, s.get(), d.get(), lowest.get(), out.get()), STATUS_OK);
    EXPECT_EQ(err(), 0x29005);
    // The message carries the whole 64-bit value, not a 32-bit cut of it.
    EXPECT_NE(message().find("-9223372036854775808"), std::string::npos) << message();
}

TEST_F(NationalStringFns, SubstringIndex)
{
    // Rows: a positive n keeps up to the nth delimiter from the start, a negative n up to the nth
    // from the end; a count past every delimiter gives the whole value; n 0 or an empty delimiter
    // gives ''; "aaa" by "aa" at -1 gives '' in the three-operand form but "a" with flag 0.
    struct Case {
        int16_t s_type;
        std::u16string s, d;
        int64_t n;
        int from_end;  // -1: the three-operand form
        std::u16string expect;
    } cases[] = {
        {kNvarchar, u"ab.cd.ef", u".", 2, -1, u"ab.cd"},
        {kNvarchar, u"ab.cd.ef", u".", -2, 1, u"cd.ef"},
        {kNvarchar, u"ab.cd.ef", u".", -2, 0, u"cd.ef"},
        {kNvarchar, u"ab.cd.ef", u".", 5, -1, u"ab.cd.ef"},
        {kNvarchar, u"ab.cd.ef", u".", -5, -1, u"ab.cd.ef"},
        {kNvarchar, u"ab.cd.ef", u".", -5, 0, u"ab.cd.ef"},
        {kNvarchar, u"ab.cd.ef", u".", 0, -1, u""},
        {kNvarchar, u"ab.cd.ef", u".", INT64_MIN, 1, u"ab.cd.ef"},
        {kNvarchar, u"ab.cd.ef", u".", INT64_MIN, 0, u"ab.cd.ef"},
        {kNvarchar, u"ab.cd.ef", u".", INT64_MAX, 0, u"ab.cd.ef"},
        {kNvarchar, u"ab.cd.ef", u"", 2, -1, u""},
        {kNvarchar, u"aaa", u"aa", -1, -1, u""},
        {kNvarchar, u"aaa", u"aa", -1, 0, u"a"},
        {kNvarchar, u"aaaa", u"aa", -2, 1, u"aa"},
        // An nchar operand gives its db_length / 2 units, not a count read
        // from its first unit.
        {kNchar, u"x.y.z", u".", 2, -1, u"x.y"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << utf16(c.s) << " n " << c.n << " from_end " << c.from_end);
        // n is always 8 bytes, so INT64_MIN and INT64_MAX reach the function whole and, as the
        // rows show, act as counts past every delimiter.
        Value s = national(c.s_type, c.s), d = nvc(c.d), n = integer(c.n, 8);
        // The flag is a 1-byte value of type 38, 1 only for rows marked 1.
        Value flag = fixed(38, std::string(1, c.from_end == 1 ? '\1' : '\0'));
        Value out = result(kNvarchar, 10);
        clear();
        const int32_t status =
            c.from_end < 0
                ? adu_nvchr_substr_index_3arg(&cb_, s.get(), d.get(), n.get(), out.get())
                : adu_nvchr_substr_index(&cb_, s.get(), d.get(), n.get(), flag.get(), out.get());
        ASSERT_EQ(status, STATUS_OK) << std::hex << err();
        EXPECT_TRUE(units_of(out) == c.expect) << utf16(units_of(out));
    }
    // Operands and counts it does not take.
    Value s = nvc(u"a.b"), d = nvc(u"."), ch = fixed(20, "a.b"), out = result(kNvarchar, 4);
    Value one = integer(1), narrow = integer(1, 1), big = counted(16001, 16001);
    struct Bad {
        Value *s, *n;
        int32_t code;
    } bad[] = {{&ch, &one, 0x29999}, {&big, &one, 0x25081}, {&s, &narrow, 0x21121}};
    for (const auto &b : bad) {
        clear();
        EXPECT_NE(adu_nvchr_substr_index_3arg(&cb_, b.s->get(), d.get(), b.n->get(), out.get()),
                  STATUS_OK);
        EXPECT_EQ(err(), b.code);
    }
}

TEST_F(NationalStringFns, ElementResultsThatDoNotFit)
{
    // element stores what fits before the option decides; substring_index
    // stores nothing when it fails.
    struct Case {
        bool element;
        uint16_t option;
        int32_t code;
        std::u16string stored;
        int32_t counted;
    } cases[] = {
        {true, ADF_TRUNC_ERROR, 0x21082, u"ab", 0}, {true, ADF_TRUNC_WARN, 0, u"ab", 1},
        {true, ADF_TRUNC_IGNORE, 0, u"ab", 0},      {false, ADF_TRUNC_ERROR, 0x21082, u"", 0},
        {false, ADF_TRUNC_WARN, 0, u"ab", 1},       {false, ADF_TRUNC_IGNORE, 0, u"ab", 0},
    };
    // n 1 selects "abcd", four units for a room of two: under ADF_TRUNC_ERROR element fails with
    // 0x21082 yet leaves "ab" while substring_index leaves the area untouched; under WARN both
    // store "ab" and count one warning and one truncation; under IGNORE both store "ab" and count
    // nothing.
    for (const auto &c : cases) {
        SCOPED_TRACE(::testing::Message() << c.element << " option " << c.option);
        Value s = nvc(u"abcd,e"), d = nvc(u","), n = integer(1), out = result(kNvarchar, 2);
        // Warning and truncation counters are reset with the option so each row's counts stand
        // alone.
        cb_.string_truncation = c.option;
        cb_.warning_count = 0;
        cb_.char_trunc_count = 0;
        clear();
        const int32_t status =
            c.element ? adu_nvchr_3argelement(&cb_, s.get(), d.get(), n.get(), out.get())
                      : adu_nvchr_substr_index_3arg(&cb_, s.get(), d.get(), n.get(), out.get());
        if (c.code != 0) {
            EXPECT_NE(status, STATUS_OK);
            EXPECT_EQ(err(), c.code);
        } else {
            EXPECT_EQ(status, STATUS_OK);
        }
        if (c.stored.empty()) {
            // Only the count's first byte is checked: 0xEE there shows nothing was stored.
            EXPECT_EQ(out.bytes[0], 0xEE);  // untouched
        } else {
            EXPECT_TRUE(units_of(out) == c.stored) << utf16(units_of(out));
        }
        EXPECT_EQ(cb_.warning_count, c.counted);
        EXPECT_EQ(cb_.char_trunc_count, static_cast<uint64_t>(c.counted));
    }
}

}  // namespace
