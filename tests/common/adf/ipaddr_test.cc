// The internet address types: text into ipv4 and ipv6, addresses back into
// text, the byte forms and the conversion between the kinds, in single-byte,
// UTF-8 and double-byte installations.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "aduipdt.h"
#include "adustr.h"
#include "string_fixture.h"

namespace {

using adu_test::area;
using adu_test::bytes_of;
using adu_test::fixed;
using adu_test::hex_of;
using adu_test::Value;
using adu_test::varying;

// Fixture over the address routines. Each helper fills its result with 0xEE first, so any write by
// a failing call shows up in the check.
class AddressTypes : public adu_test::StringTest {
protected:
    // Formats the error code the way the cases spell it, e.g. 0x25008 becomes "0x25008".
    std::string code() const
    {
        char s[16];
        std::snprintf(s, sizeof s, "0x%X", static_cast<unsigned>(cb_.err_block.err_code));
        return s;
    }
    // Text into an address of the type: its bytes in hexadecimal, or the
    // error; a failed call must leave the result as it was.
    std::string pton(int16_t text_type, const std::string &text, int16_t to)
    {
        // Types 21, 37 and 41 get a counted text; the others get a fixed one.
        Value t = text_type == 21 || text_type == 37 || text_type == 41 ? varying(text_type, text)
                                                                        : fixed(text_type, text);
        // Type 66 takes a 4-byte result and any other type 16 bytes; the failure check compares
        // against the same length.
        Value r = area(to, to == 66 ? 4 : 16, 0xEE);
        cb_.err_block.err_code = 0;
        if (adu_pton(&cb_, t.get(), r.get()) != STATUS_OK) {
            EXPECT_EQ(r.all(), std::string(to == 66 ? 4 : 16, '\xEE')) << text;
            return code();
        }
        return hex_of(r.all());
    }
    // An address into text: the text as the result holds it, or the error.
    std::string ntop(int16_t from, const std::string &hex, int16_t to, int32_t length, char mode)
    {
        Value a = fixed(from, bytes_of(hex));
        Value r = area(to, length, 0xEE);
        cb_.err_block.err_code = 0;
        if (adu_ntop(&cb_, a.get(), r.get(), mode) != STATUS_OK) {
            EXPECT_EQ(r.all(), std::string(static_cast<size_t>(length), '\xEE')) << hex;
            return code();
        }
        // Counted results (21, 37) are read up to their count. Fixed ones are read whole, so their
        // blank padding is part of the answer.
        return to == 21 || to == 37 ? r.counted() : r.all();
    }
};

TEST_F(AddressTypes, TextIntoAddress)
{
    // Text, target address type, and the expected result bytes in hex or the error code.
    struct Case {
        const char *text;
        int16_t to;
        const char *expect;
    } cases[] = {
        {"192.168.1.1", 66, "c0a80101"},
        {"01.02.03.004", 66, "01020304"},
        {"1.2.3.4  ", 66, "01020304"},
        {" 1.2.3.4", 66, "0x25008"},
        {"1.2.3", 66, "0x25008"},
        {"1.2.3.4.5", 66, "0x25008"},
        {"256.1.1.1", 66, "0x25008"},
        {"1.2.3.0255", 66, "0x25008"},
        {"1..3.4", 66, "0x25008"},
        {".1.2.3", 66, "0x25008"},
        {"1.2.3.", 66, "0x25008"},
        {"1.2.a.4", 66, "0x25008"},
        {"", 66, "0x25008"},
        {"1.2.3.4x", 66, "0x25008"},
        {"::ffff:1.2.3.4", 66, "01020304"},
        {"::ffff:0102:0304", 66, "01020304"},
        {"::1", 66, "0x25008"},
        {"1.2.3.4", 67, "00000000000000000000ffff01020304"},
        {"::1.2.3.4", 67, "00000000000000000000000001020304"},
        {"1:2:3:4:5:6:1.2.3.4", 67, "00010002000300040005000601020304"},
        {"1:2:3:4:5:6::", 67, "00010002000300040005000600000000"},
        {"::1:2:3:4:5:6", 67, "00000000000100020003000400050006"},
        {"1::", 67, "00010000000000000000000000000000"},
        {"::", 67, "00000000000000000000000000000000"},
        {"FE80::A:b", 67, "fe8000000000000000000000000a000b"},
        {"1:2:3:4:5:6:7:8", 67, "00010002000300040005000600070008"},
        {"1::3:4:5:6:7:8", 67, "0x25008"},
        {"1:2:3:4:5:6:7", 67, "0x25008"},
        {"1:2:3:4:5:6:7:8:9", 67, "0x25008"},
        {"1::2::3", 67, "0x25008"},
        {":1::2", 67, "0x25008"},
        {"1::2:", 67, "0x25008"},
        {"12345::1", 67, "0x25008"},
        {"1:1.2.3.4", 67, "0x25008"},
        {"::1.2.3", 67, "0x25008"},
        {"fe80::1%12", 67, "fe800000000000000000000000000001"},
        {"::1%", 67, "00000000000000000000000000000001"},
        {"::1%3  ", 67, "00000000000000000000000000000001"},
        {"fe80::1%eth0", 67, "0x25008"},
        {"fe80::1%1", 66, "0x25008"},
        {"1.2.3.4%1", 66, "0x25008"},
    };
    // Every case runs in three installations and five text types: 41 cases, 615 checks, all
    // expecting the same answer regardless of either.
    for (const char *set : {"ISO88591", "UTF8", "GBK"}) {
        charset(set);
        // The cases show the rules. Trailing blanks are accepted but a leading one is not. A field
        // such as 004 passes while 0255 fails. A % suffix of digits is dropped for type 67 and
        // refused for 66.
        for (const Case &c : cases) {
            for (int16_t type : {20, 21, 32, 37, 41}) {
                // c values pass over nothing here: the text is taken as it is.
                EXPECT_EQ(pton(type, c.text, c.to), c.expect)
                    << set << " '" << c.text << "' as " << type;
            }
        }
    }
}

TEST_F(AddressTypes, TrailingBlanksOfTheInstallation)
{
    // The double-byte blank ends an address only where it is a blank.
    charset("GBK");
    // In GBK the two \xA1 bytes followed by a blank still end the address, while a single \xA1
    // after it is refused.
    EXPECT_EQ(pton(21, "1.2.3.4\xA1\xA1 ", 66), "01020304");
    EXPECT_EQ(pton(21, "1.2.3.4\xA1", 66), "0x25008");
    charset("ISO88591");
    // Outside the double-byte installation the same bytes are not blanks and make the text
    // invalid.
    EXPECT_EQ(pton(21, "1.2.3.4\xA1\xA1", 66), "0x25008");
    charset("UTF8");
    EXPECT_EQ(pton(21, "1.2.3.4\xA1\xA1", 66), "0x25008");
}

TEST_F(AddressTypes, TypesTheParserDoesNotTake)
{
    // Type 23 is refused both as the result and as the source, with the same code.
    Value text = varying(21, "1.2.3.4");
    Value wrong_result = area(23, 4);
    EXPECT_NE(adu_pton(&cb_, text.get(), wrong_result.get()), STATUS_OK);
    EXPECT_EQ(code(), "0x25001");
    Value bytes = fixed(23, "1.2.3.4");
    Value r = area(66, 4);
    EXPECT_NE(adu_pton(&cb_, bytes.get(), r.get()), STATUS_OK);
    EXPECT_EQ(code(), "0x25001");
}

TEST_F(AddressTypes, AddressIntoText)
{
    const std::string ones(32, 'f');
    // Each case gives the source type and its hex bytes, the result type and length, the mode
    // character, and the text or error expected. Type 66 with mode '6' shows the ::ffff: form. A
    // mapped 16-byte address with mode '4' shows dotted text, and an unmapped one with mode '4'
    // still shows colon text.
    struct Case {
        int16_t from;
        std::string hex;
        int16_t to;
        int32_t length;
        char mode;
        std::string expect;
    } cases[] = {
        {66, "0a00c807", 21, 17, '4', "10.0.200.7"},
        {66, "0a00c807", 21, 41, '6', "::ffff:a00:c807"},
        {66, "00000000", 21, 41, '6', "::ffff:0:0"},
        {66, "c0a80101", 20, 15, '4', "192.168.1.1    "},
        {66, "c0a80101", 32, 15, '4', "192.168.1.1    "},
        {67, "00000000000000000000ffff01020304", 21, 17, '4', "1.2.3.4"},
        {67, "00000000000000000000ffff01020304", 21, 41, '6', "::ffff:102:304"},
        {67, std::string(32, '0'), 21, 41, '4', "::"},
        {67, std::string(32, '0'), 20, 39, '4', "::" + std::string(37, ' ')},
        {67, "00000000000000000000000000000001", 37, 41, '6', "::1"},
        {67, "00010000000000000000000000000000", 21, 41, '6', "1::"},
        {67, "20010db8000000000000000000000001", 21, 41, '6', "2001:db8::1"},
        {67, "20010db8000000010000000000000001", 21, 41, '6', "2001:db8:0:1::1"},
        {67, "20010db8000000000001000000000001", 21, 41, '6', "2001:db8::1:0:0:1"},
        {67, "00010000000200030004000500060007", 21, 41, '6', "1:0:2:3:4:5:6:7"},
        {67, "00000000000000000000000000010000", 21, 41, '6', "::1:0"},
        {67, "fe800000000000000202b3fffe1e8329", 21, 41, '6', "fe80::202:b3ff:fe1e:8329"},
        {67, ones, 21, 41, '6', "ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff"},
        {67, ones, 21, 40, '6', "0x25001"},
        {67, ones, 20, 38, '4', "0x25001"},
        {66, "c0a80101", 23, 15, '4', "0x25001"},
    };
    // With truncation set to error, a result too short for the text fails instead of being cut.
    cb_.string_truncation = ADF_TRUNC_ERROR;
    // Eight ffff groups take 39 characters. A counted result of 41 holds them after its 2-byte
    // count, one of 40 leaves 38 and fails, and a fixed result of 38 fails too.
    for (const Case &c : cases)
        EXPECT_EQ(ntop(c.from, c.hex, c.to, c.length, c.mode), c.expect) << c.hex;
}

// A dotted address cut by a short result: the session decides, as for any
// string move: kept silently, counted as a warning, or refused.
TEST_F(AddressTypes, ShortResultForDottedText)
{
    struct Case {
        uint16_t option;
        std::string expect;
        int32_t warnings;
    } cases[] = {
        {ADF_TRUNC_IGNORE, "192.168.100", 0},
        {ADF_TRUNC_WARN, "192.168.100", 1},
        {ADF_TRUNC_ERROR, "0x25010", 0},
    };
    for (const Case &c : cases) {
        cb_.string_truncation = c.option;
        // Reset so each case counts only its own warning.
        cb_.warning_count = 0;
        // The full dotted text needs 15 characters. A counted result of 13 leaves 11 after its
        // count, so the cut text is the first 11, with one warning only under the warning option.
        EXPECT_EQ(ntop(66, "c0a864c8", 21, 13, '4'), c.expect) << c.option;
        EXPECT_EQ(cb_.warning_count, c.warnings);
    }
}

TEST_F(AddressTypes, KindsAndBytes)
{
    // Address to address.
    Value v4 = fixed(66, bytes_of("01020304"));
    Value v6 = area(67, 16);
    // Four address bytes into a 16-byte address come out behind ten zero bytes and ffff; the
    // reverse move gives the four bytes back.
    ASSERT_EQ(adu_inettoinet(&cb_, v4.get(), v6.get()), STATUS_OK);
    EXPECT_EQ(hex_of(v6.all()), "00000000000000000000ffff01020304");
    Value back = area(66, 4);
    ASSERT_EQ(adu_inettoinet(&cb_, v6.get(), back.get()), STATUS_OK);
    EXPECT_EQ(hex_of(back.all()), "01020304");
    Value plain6 = fixed(67, bytes_of("00000000000000000000000000000001"));
    Value none = area(66, 4, 0xEE);
    // A 16-byte address without that prefix cannot become 4 bytes; it is refused and the result
    // keeps its fill.
    EXPECT_NE(adu_inettoinet(&cb_, plain6.get(), none.get()), STATUS_OK);
    EXPECT_EQ(code(), "0x25008");
    EXPECT_EQ(none.all(), std::string(4, '\xEE'));
    Value same = area(67, 16);
    ASSERT_EQ(adu_inettoinet(&cb_, plain6.get(), same.get()), STATUS_OK);
    EXPECT_EQ(same.all(), plain6.all());
    Value bytes = fixed(23, "abcd");
    EXPECT_NE(adu_inettoinet(&cb_, bytes.get(), back.get()), STATUS_OK);
    EXPECT_EQ(code(), "0x25001");

    // A counted target gets its two count bytes (1000 for 16 here), then the address, and later
    // bytes stay as they were. A fixed target is zero-padded or cut to its length. Shorter byte
    // sources are zero-padded on the right into an address, and longer ones are refused.
    // Address-to-address and byte-to-byte moves fail with another code.
    struct Case {
        Value source;
        Value target;
        std::string expect;  // hex of the target's bytes, or the error
    } cases[] = {
        {fixed(67, bytes_of("20010db8000000000000000000000001")), area(24, 18),
         "1000"
         "20010db8000000000000000000000001"},
        {fixed(66, bytes_of("01020304")), area(24, 8),
         "0400"
         "01020304"
         "eeee"},
        {fixed(66, bytes_of("01020304")), area(23, 6), "010203040000"},
        {fixed(67, bytes_of("20010db8000000000000000000000001")), area(23, 2), "2001"},
        {varying(24, bytes_of("0102")), area(66, 4), "01020000"},
        {fixed(23, bytes_of("0102")), area(67, 16), "01020000000000000000000000000000"},
        {varying(24, bytes_of("0102030405")), area(66, 4), "0x25008"},
        {fixed(23, std::string(17, 'a')), area(67, 16), "0x25008"},
        {fixed(23, "ab"), area(23, 2), "0x29999"},
        {fixed(66, "abcd"), area(67, 16), "0x29999"},
    };
    for (Case &c : cases) {
        cb_.err_block.err_code = 0;
        const std::string before = c.target.all();
        // On failure the target must hold its earlier bytes; on success its bytes are compared as
        // hex.
        if (adu_inetbytetobyte(&cb_, c.source.get(), c.target.get()) != STATUS_OK) {
            EXPECT_EQ(code(), c.expect);
            EXPECT_EQ(c.target.all(), before);
        } else {
            EXPECT_EQ(hex_of(c.target.all()), c.expect);
        }
    }
}

}  // namespace
