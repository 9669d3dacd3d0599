// The hexadecimal functions on real values of a started facility, in a
// single-byte, a double-byte and a UTF-8 installation.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "adc.h"
#include "adc_values.h"
#include "aduhex.h"
#include "cm.h"

namespace {

using adc_test::counted;
using adc_test::num;
using adc_test::Value;
using Bytes = std::vector<unsigned char>;

// Tests the facility's hexadecimal functions, each called directly on DataValue descriptors built
// over test buffers. vch builds a counted varchar of type 21 as the usual input. Result gives each
// call a target whose buffer runs eight bytes past db_length, all 0xEE, so a stray write past the
// declared length shows up as a changed guard byte. Results are read back as a two-byte count
// followed by that many bytes. The fixture gives each test a session under truncation option
// ignore and sets the character set back to UTF8 afterwards, since the unhex cases switch it per
// case.
Value vch(const std::string &s) { return counted(21, Bytes(s.begin(), s.end())); }

// A varchar result of the given db_length, filled with 0xEE.
struct Result {
    // Eight bytes longer than the result, so the byte at index length exists; if it is still 0xEE
    // after the call, nothing was written beyond the result.
    Bytes bytes;
    DataValue dv{};
    explicit Result(int32_t length, int16_t type = 21)
        : bytes(static_cast<size_t>(length) + 8, 0xEE)
    {
        dv.db_data = bytes.data();
        dv.db_length = length;
        dv.db_datatype = type;
    }
    // Reads the two-byte count that the called function writes at the head of the buffer, by byte
    // copy in host order; before any call it reads 0xEEEE.
    uint16_t count() const
    {
        uint16_t n;
        std::memcpy(&n, bytes.data(), 2);
        return n;
    }
    // Only meaningful once a call has set the count, since the text is taken as count bytes after
    // it.
    std::string text() const { return std::string(bytes.begin() + 2, bytes.begin() + 2 + count()); }
};

class HexFns : public resolve_test::RegistryTest {
protected:
    void SetUp() override
    {
        RegistryTest::SetUp();
        cb_ = adc_test::session();
        cb_.string_truncation = ADF_TRUNC_IGNORE;
    }
    void TearDown() override
    {
        // UnhexDecodesDigitPairs leaves whichever character set its last case chose, and later
        // tests would otherwise inherit it.
        ASSERT_EQ(CMset_charset("UTF8"), OK);
        RegistryTest::TearDown();
    }
    int32_t code() const { return cb_.err_block.err_code; }
    AdfControlBlock cb_{};
};

TEST_F(HexFns, HexShowsBytesInValueOrder)
{
    struct Case {
        const char *name;
        Value value;
        int32_t room;
        std::string digits;
    } cases[] = {
        {"integer 1", num<int32_t>(30, 1), 40, "00000001"},
        {"integer -2 of 2 bytes", num<int16_t>(30, -2), 40, "FFFE"},
        {"varchar 'AB'", vch("AB"), 40, "4142"},
        {"varchar count beyond the value", counted(21, {'A'}, 0), 40, "41"},
        {"byte in stored order", adc_test::raw(23, {0x01, 0xAB}), 40, "01AB"},
        {"room for five characters", vch("ABC"), 7, "4142"},
        {"no room", vch("ABC"), 2, ""},
    };
    for (Case &c : cases) {
        SCOPED_TRACE(c.name);
        DataValue v = c.value.dv();
        // With room 7 the result holds the count and five characters; digits come in whole pairs,
        // so only 4142 fits. With room 2 only the count fits and the digits are empty.
        Result r(c.room);
        EXPECT_EQ(adu_hex(&cb_, &v, &r.dv), STATUS_OK);
        EXPECT_EQ(r.text(), c.digits);
        EXPECT_EQ(r.bytes[static_cast<size_t>(c.room)], 0xEE) << "wrote past the result";
    }
}

TEST_F(HexFns, XhexWritesALiteralWithinTheSize)
{
    struct Case {
        const char *name;
        int32_t size;
        uint16_t truncation;
        int32_t status;
        int32_t code;
        std::string literal;
        bool nul;
    } cases[] = {
        {"room for the NUL", 10, ADF_TRUNC_IGNORE, STATUS_OK, 0, "X'4142'", true},
        {"just fits", 7, ADF_TRUNC_IGNORE, STATUS_OK, 0, "X'4142'", false},
        {"cut, ignored", 6, ADF_TRUNC_IGNORE, STATUS_OK, 0, "X'41'", true},
        {"cut, error", 6, ADF_TRUNC_ERROR, STATUS_ERROR, 0x22005, "", false},
        {"size below 3", 2, ADF_TRUNC_IGNORE, STATUS_ERROR, 0x22005, "", false},
        {"negative size", -1, ADF_TRUNC_IGNORE, STATUS_ERROR, 0x22005, "", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh session per case keeps an error code from an earlier case out of the next one
        // and applies each case's truncation option on its own.
        cb_ = adc_test::session();
        cb_.string_truncation = c.truncation;
        Value ab = vch("AB");
        DataValue v = ab.dv();
        Value size = num<int32_t>(30, c.size);
        DataValue s = size.dv();
        Result r(40);
        EXPECT_EQ(adu_xhex(&cb_, &v, &s, &r.dv), c.status);
        if (c.status != STATUS_OK) {
            EXPECT_EQ(code(), c.code);
            continue;
        }
        EXPECT_EQ(r.text(), c.literal);
        // The call shrinks db_length to the count plus the literal: X'4142' gives 7 + 2 = 9.
        EXPECT_EQ(r.dv.db_length, static_cast<int32_t>(c.literal.size()) + 2);
        // Where the size leaves a byte beyond the literal, a NUL follows it: size 6 holds X'41'
        // (five characters) plus its NUL, while size 7 holds X'4142' exactly with no NUL.
        if (c.nul) {
            EXPECT_EQ(r.bytes[2 + c.literal.size()], 0);
        }
    }
    // The result's own room bounds the literal whatever the size says.
    Value long_text = vch(std::string(30, 'z'));
    DataValue v = long_text.dv();
    Value size = num<int32_t>(30, 1000);
    DataValue s = size.dv();
    // Twelve bytes leave ten for text after the count: X'7A7A7A' takes nine, and one more pair
    // would need eleven, so the literal stops there even though the size argument says 1000.
    Result r(12);
    EXPECT_EQ(adu_xhex(&cb_, &v, &s, &r.dv), STATUS_OK);
    EXPECT_EQ(r.text(), "X'7A7A7A'");
    EXPECT_EQ(r.bytes[12], 0xEE);
}

TEST_F(HexFns, XhexHelperSizesTheLiteralFromTheLengthRule)
{
    Value ab = vch("AB");
    DataValue v = ab.dv();
    Result r(40);
    const int32_t status = adu_xhex_helper(&cb_, &v, &r.dv, 2);
    ASSERT_EQ(status, STATUS_OK) << std::hex << code();
    EXPECT_EQ(r.text(), "X'4142'");
}

TEST_F(HexFns, HexIntegerText)
{
    struct Case {
        const char *name;
        std::string text;
        int32_t width;
        int32_t status;
        int32_t code;
        int64_t value;
    } cases[] = {
        {"hexint of '  ff'", "  ff", 8, STATUS_OK, 0, 255},
        {"upper and lower case", "aB", 8, STATUS_OK, 0, 0xAB},
        {"blanks only", "   ", 8, STATUS_OK, 0, 0},
        {"qxhexint keeps the low four bytes", "100000000", 4, STATUS_OK, 0, 0},
        {"sixteen digits", "FFFFFFFFFFFFFFFF", 8, STATUS_OK, 0, -1},
        {"seventeen digits", "10000000000000000", 8, STATUS_ERROR, 0x21121, 0},
        {"a letter after the digits", "ff g", 8, STATUS_ERROR, 0x25007, 0},
        {"result of 3 bytes", "1", 3, STATUS_SEVERE, 0x29999, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Value t = vch(c.text);
        DataValue v = t.dv();
        int64_t out = 0;
        DataValue r{};
        // The number is written into a zeroed int64 through db_length bytes; widths 4 and 8
        // succeed, and width 3 is refused with a severe status.
        r.db_data = &out;
        r.db_length = c.width;
        r.db_datatype = 30;
        EXPECT_EQ(adu_hxnum(&cb_, &v, &r), c.status);
        if (c.status != STATUS_OK) {
            EXPECT_EQ(code(), c.code);
            continue;
        }
        // For width 4 only the low four bytes are read, as a signed 32-bit value, so hex 100000000
        // (2^32) reads as 0. With width 8, sixteen F digits set all 64 bits and give -1.
        if (c.width == 4) out = static_cast<int32_t>(out);
        EXPECT_EQ(out, c.value);
    }
}

TEST_F(HexFns, UnhexDecodesDigitPairs)
{
    struct Case {
        const char *name;
        const char *charset;
        std::string text;
        int32_t room;
        int32_t status;
        int32_t code;
        Bytes bytes;
    } cases[] = {
        {"plain digits", "UTF8", "4142", 10, STATUS_OK, 0, {0x41, 0x42}},
        {"quoted literal", "UTF8", "X'4142'", 10, STATUS_OK, 0, {0x41, 0x42}},
        {"leading blanks", "ISO88591", "   4142", 10, STATUS_OK, 0, {0x41, 0x42}},
        {"double-byte blank first",
         "GBK",
         "\xA1\xA1"
         "0aff",
         10,
         STATUS_OK,
         0,
         {0x0A, 0xFF}},
        {"odd digits", "UTF8", "414", 10, STATUS_ERROR, 0x25007, {}},
        {"trailing blank", "UTF8", "4142 ", 10, STATUS_ERROR, 0x25007, {}},
        {"not a digit", "UTF8", "4G", 10, STATUS_ERROR, 0x25007, {}},
        {"no room: cut, ignored", "UTF8", "414243", 4, STATUS_OK, 0, {0x41, 0x42}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Set per case: the GBK case needs the double-byte blank A1A1 to be recognised as a
        // leading blank.
        ASSERT_EQ(CMset_charset(c.charset), OK);
        Value t = vch(c.text);
        DataValue v = t.dv();
        // A type 24 result. Room 4 leaves two data bytes after the count, so 414243 keeps 41 42
        // when truncation is ignored and fails with 0x25013 under option 3.
        Result r(c.room, 24);
        EXPECT_EQ(adu_unhex(&cb_, &v, &r.dv), c.status);
        EXPECT_EQ(r.bytes[static_cast<size_t>(c.room)], 0xEE) << "wrote past the result";
        if (c.status != STATUS_OK) {
            EXPECT_EQ(code(), c.code);
            continue;
        }
        EXPECT_EQ(Bytes(r.bytes.begin() + 2, r.bytes.begin() + 2 + r.count()), c.bytes);
    }
    // A result too short under truncation option 3 is an error.
    cb_.string_truncation = ADF_TRUNC_ERROR;
    Value t = vch("414243");
    DataValue v = t.dv();
    Result r(4, 24);
    EXPECT_EQ(adu_unhex(&cb_, &v, &r.dv), STATUS_ERROR);
    EXPECT_EQ(code(), 0x25013);
    EXPECT_EQ(r.bytes[4], 0xEE);
}

TEST_F(HexFns, DefaultValuesOfAnyLength)
{
    // A default beyond 1518 bytes is decoded whole into a work value sized
    // from the text.
    for (size_t n : {2u, 1600u}) {
        SCOPED_TRACE(n);
        std::string hex;
        for (size_t i = 0; i < n; ++i) hex += "5A";
        Value t = vch(hex);
        DataValue v = t.dv();
        // The target holds exactly the two-byte count and n bytes, with each pair 5A decoding to
        // one 0x5A byte, so for 1600 the decoded value must fill it whole.
        Bytes out(n + 2, 0);
        DataValue target{};
        target.db_data = out.data();
        target.db_length = static_cast<int32_t>(n + 2);
        target.db_datatype = 24;
        ASSERT_EQ(adu_unhex_defvalue(&cb_, &v, &target), STATUS_OK) << std::hex << code();
        uint16_t count;
        std::memcpy(&count, out.data(), 2);
        EXPECT_EQ(count, n);
        EXPECT_EQ(Bytes(out.begin() + 2, out.end()), Bytes(n, 0x5A));
    }
}

}  // namespace
