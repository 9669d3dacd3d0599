// Bit and byte functions on binary values, intextract and qx_ipaddr.
#include <cstdio>
#include <cstring>
#include <string>

#include "adubits.h"
#include "adustr.h"
#include "string_fixture.h"

namespace {

using adu_test::area;
using adu_test::bytes_of;
using adu_test::fixed;
using adu_test::hex_of;
using adu_test::Value;
using adu_test::varying;

using Binary = int32_t (*)(AdfControlBlock *, DataValue *, DataValue *, DataValue *);

// Fixture over adu_test::StringTest that adds two helpers on its control block cb_: code() formats
// the error code, and run() turns one call of a two-operand function into a single comparable
// string.
class BitStringTypes : public adu_test::StringTest {
protected:
    std::string code() const
    {
        // Sixteen bytes hold "0x", the at most eight hexadecimal digits of a 32-bit code, and the
        // terminator.
        char s[16];
        std::snprintf(s, sizeof s, "0x%X", static_cast<unsigned>(cb_.err_block.err_code));
        return s;
    }
    // The result as hexadecimal: a byte varying result shows its count
    // first; or the error.
    std::string run(Binary f, Value a, Value b, Value r)
    {
        // Cleared so that a failing call is reported with the code it set, not one left by an
        // earlier case.
        cb_.err_block.err_code = 0;
        // On failure the result area is not read. Expected hex results use only 0-9 and a-f, so
        // they never begin with "0x" and cannot be mistaken for an error code.
        if (f(&cb_, a.get(), b.get(), r.get()) != STATUS_OK) return code();
        // all() covers the whole result area, including a varying result's count and any bytes
        // past it.
        return hex_of(r.all());
    }
};

// Builds a byte varying (type 24) operand from hexadecimal text. room is passed unchanged to
// varying.
Value vb(const std::string &hex, int32_t room = -1) { return varying(24, bytes_of(hex), room); }
// Builds a fixed byte (type 23) operand from hexadecimal text.
Value by(const std::string &hex) { return fixed(23, bytes_of(hex)); }

TEST_F(BitStringTypes, BinaryFunctions)
{
    // Each row is a label, the function, two operands, a result area, and the expected hex or
    // error code. For example, bit_and of 0fff and ff lines the short operand up at the right, so
    // ff counts as 00ff and the result is 00ff. byte_and lines it up at the left and pads it with
    // zeros, giving 0f00. A varying result shows its two-byte count as stored, 0200 for two. In
    // "020000ffeeee" the trailing eeee are area bytes past the count, which the call left as they
    // were.
    struct Case {
        const char *what;
        Binary f;
        Value a, b, r;
        std::string expect;
    } cases[] = {
        // Aligned at the last byte.
        {"bit_and", adu_bit_and, by("0fff"), by("ff"), area(23, 2), "00ff"},
        {"bit_or", adu_bit_or, by("0fff"), by("ff"), area(23, 2), "0fff"},
        {"bit_xor", adu_bit_xor, by("0fff"), by("f0"), area(23, 2), "0f0f"},
        {"bit_and, short first", adu_bit_and, by("ff"), by("0fff"), area(23, 2), "00ff"},
        {"bit_or, wider result", adu_bit_or, by("0f"), by("f0"), area(23, 3), "0000ff"},
        {"bit_and into byte varying", adu_bit_and, vb("0fff"), vb("ff"), area(24, 6),
         "020000ffeeee"},
        {"bit_add", adu_bit_add, by("00ff"), by("01"), area(23, 2), "0100"},
        {"bit_add, carry lost", adu_bit_add, by("ff"), by("01"), area(23, 1), "00"},
        {"bit_add, carry lost, byte varying", adu_bit_add, vb("ff"), vb("01"), area(24, 3),
         "010000"},
        {"bit_add, carry across", adu_bit_add, by("01ffff"), by("0001"), area(23, 3), "020000"},
        // Aligned at the first byte.
        {"byte_and", adu_byte_and, vb("0fff"), vb("ff"), area(24, 4), "02000f00"},
        {"byte_or", adu_byte_or, vb("0fff"), vb("ff"), area(24, 4), "0200ffff"},
        {"byte_xor", adu_byte_xor, vb("0fff"), vb("f0"), area(24, 4), "0200ffff"},
        {"byte_and, fixed result longer", adu_byte_and, by("0fff"), by("ff"), area(23, 3),
         "0f0000"},
        // Same-type operands.
        {"bit_and of ipv4", adu_bit_and, fixed(66, bytes_of("c0a80101")),
         fixed(66, bytes_of("ffffff00")), area(66, 4), "c0a80100"},
        {"byte_or of uuid", adu_byte_or, fixed(55, std::string(16, '\x01')),
         fixed(55, std::string(16, '\x10')), area(55, 16), std::string(32, '1')},
        {"bit_or of i2 and i4", adu_bit_or, fixed(30, bytes_of("0100")),
         fixed(30, bytes_of("00000100")), area(30, 4), "01000100"},
        // Refused.
        {"result too short", adu_bit_and, by("0fff"), by("ff"), area(23, 1), "0x29999"},
        {"mixed types", adu_bit_and, by("0f"), fixed(66, bytes_of("01020304")), area(23, 4),
         "0x29999"},
        {"ipv4 into byte", adu_byte_and, fixed(66, bytes_of("01020304")),
         fixed(66, bytes_of("01020304")), area(23, 4), "0x29999"},
    };
    // c.what names the row that fails.
    for (Case &c : cases) EXPECT_EQ(run(c.f, c.a, c.b, c.r), c.expect) << c.what;
    // A count past the value, as the second operand too.
    Value bad = vb("ff");
    // The count is raised to 9 while the operand holds a single byte. The test expects 0x29999
    // instead of a result built from bytes past the value.
    const uint16_t n = 9;
    std::memcpy(bad.bytes.data(), &n, 2);
    EXPECT_EQ(run(adu_bit_or, by("ff"), bad, area(23, 2)), "0x29999");
}

TEST_F(BitStringTypes, BitNot)
{
    // Rows give the operand, the result area, and the expected hex or error code. A short operand
    // lands at the right of a longer fixed result, so 0f into three bytes gives 0000f0. An operand
    // longer than the result, a fixed operand into a varying result, and an ipv4 operand into a
    // type 67 result are each refused.
    struct Case {
        Value v, r;
        const char *expect;
    } cases[] = {
        {by("0f"), area(23, 1), "f0"},
        {by("0f"), area(23, 3), "0000f0"},
        {vb("0f00"), area(24, 6), "0200f0ff"},
        {vb("0f00"), area(23, 2), "f0ff"},
        {fixed(67, std::string(16, '\0')), area(67, 16), "ffffffffffffffffffffffffffffffff"},
        {by("0f00"), area(23, 1), "0x29999"},
        {by("0f"), area(24, 3), "0x29999"},
        {fixed(66, "abcd"), area(67, 16), "0x29999"},
    };
    for (Case &c : cases) {
        // Reset so that a refused row reports its own code.
        cb_.err_block.err_code = 0;
        std::string got;
        if (adu_bit_not(&cb_, c.v.get(), c.r.get()) != STATUS_OK)
            got = code();
        else if (c.r->db_datatype == 24)  // its count and the bytes it counts
            got = hex_of(c.r.all().substr(0, 2u + c.r.count()));
        else
            got = hex_of(c.r.all());
        // The operand's bytes label the failing row.
        EXPECT_EQ(got, c.expect) << hex_of(c.v.all());
    }
}

TEST_F(BitStringTypes, Intextract)
{
    // Copies the first width bytes of n in memory, which are the low-order bytes on a
    // little-endian host, into a type 30 integer operand.
    auto n_of = [](int64_t n, int width) {
        std::string b(reinterpret_cast<const char *>(&n), static_cast<size_t>(width));
        return fixed(30, b);
    };
    // The position counts from 1. With 0a0b0c, position 2 gives 0x0b, which is 11. Positions 0, 4
    // and -1 fall outside the value and give 0. Position 3 of 0a0bff gives 255, so the byte is
    // read as unsigned.
    struct Case {
        Value bytes, n;
        int32_t expect;  // -1: error 0x29998
    } cases[] = {
        {by("0a0b0c"), n_of(2, 4), 11},
        {by("0a0b0c"), n_of(3, 2), 12},
        {by("0a0bff"), n_of(3, 1), 255},
        {by("0a0b0c"), n_of(0, 4), 0},
        {by("0a0b0c"), n_of(4, 4), 0},
        {by("0a0b0c"), n_of(-1, 4), 0},
        {vb("0a0b0c"), n_of(1, 8), 10},
        {vb("0a0b0c", 8), n_of(4, 4), 0},
        {by("0a0b0c"), n_of(0x100000001LL, 8), 0},  // clamped to the 32-bit range
        {by("0a0b0c"), fixed(30, "abc"), -1},
    };
    for (Case &c : cases) {
        // The extracted byte is returned as a two-byte integer.
        Value r = area(30, 2);
        cb_.err_block.err_code = 0;
        const int32_t s = adu_intextract(&cb_, c.bytes.get(), c.n.get(), r.get());
        if (c.expect < 0) {
            EXPECT_NE(s, STATUS_OK);
            // The error code is read only after a refusal.
            EXPECT_EQ(code(), "0x29998");
            continue;
        }
        ASSERT_EQ(s, STATUS_OK) << code();
        int16_t got;
        // The two-byte result is read in host order.
        std::memcpy(&got, r.bytes.data(), 2);
        EXPECT_EQ(got, c.expect) << hex_of(c.bytes.all());
    }
}

TEST_F(BitStringTypes, QxIpaddr)
{
    // Rows give the text, the result type (23 for a four-byte area, 24 for a varying one), and the
    // expected bytes or error code. A short dotted form fills the remaining bytes from its last
    // part: 10.1 gives 0a000001, and a bare 10 gives 0000000a. With a type 24 area, 10.1 still
    // yields four bytes, so the result length follows the address and not the area.
    struct Case {
        const char *text;
        int16_t result_type;
        const char *expect;  // the result's bytes after any count, or the error
    } cases[] = {
        {"192.168.1.1", 23, "c0a80101"},
        {"10.1", 23, "0a000001"},
        {"10.1.2", 23, "0a010002"},
        {"10", 23, "0000000a"},
        {"10.1", 24, "0a000001"},
        {"256.1.1.1", 23, "0x25008"},
        {"1.2.3.4.5", 23, "0x25008"},
        {"1..2.3", 23, "0x25008"},
        {"1.a.2.3", 23, "0x25008"},
        {"1.2.3.4 ", 23, "0x25008"},
        {"", 23, "0x25008"},
        {"::1", 24, "00000000000000000000000000000001"},
        {"1::2", 24, "00010000000000000000000000000002"},
        {"::ffff:1.2.3.4", 24, "00000000000000000000ffff01020304"},
        {"fe80::1%2", 24, "fe800000000000000000000000000001"},
        {"1:2:3:4:5:6:7:8", 24, "00010002000300040005000600070008"},
        {"1::", 24, "00010000000000000000000000000000"},
        {"::", 24, "00000000000000000000000000000000"},
        {"1:2:3:4:5:6:7:8:9", 24, "0x25008"},
        {"1::2::3", 24, "0x25008"},
        {"1:2:3", 24, "0x25008"},
        {"1:10000::", 24, "0x25008"},
        {"::ffff:1.2.3", 24, "0x25008"},
        {"fe80::1%x", 24, "0x25008"},
        {":1:2:3:4:5:6:7", 24, "0x25008"},
        {"1:2", 23, "0x25001"},
    };
    // Every row runs under three installation character sets and four text types. Types 20 and 32
    // are built fixed, and 21 and 37 varying.
    for (const char *set : {"ISO88591", "UTF8", "GBK"}) {
        charset(set);
        for (const Case &c : cases) {
            for (int16_t type : {20, 21, 32, 37}) {
                Value t = type == 21 || type == 37 ? varying(type, c.text) : fixed(type, c.text);
                // The eighteen-byte varying area holds a two-byte count and up to sixteen address
                // bytes.
                Value r = c.result_type == 23 ? area(23, 4) : area(24, 18);
                // Snapshot used to check that a refused call leaves the result area untouched.
                const std::string before = r.all();
                cb_.err_block.err_code = 0;
                std::string got;
                if (adu_ipaddr(&cb_, t.get(), r.get()) != STATUS_OK) {
                    got = code();
                    EXPECT_EQ(r.all(), before) << c.text;
                } else {
                    // counted() drops the count, so IPv4 and IPv6 expectations compare only the
                    // address bytes.
                    got = c.result_type == 23 ? hex_of(r.all()) : hex_of(r.counted());
                }
                EXPECT_EQ(got, c.expect) << set << " '" << c.text << "' as " << type;
            }
        }
    }
    // Characters outside ASCII are neither digits nor separators.
    charset("UTF8");
    // Three bytes outside ASCII stand where the last dot would be, so the text must be refused.
    Value t = varying(21, "1.2.3\xEF\xBC\x8E"
                          "4");
    Value r = area(23, 4);
    EXPECT_NE(adu_ipaddr(&cb_, t.get(), r.get()), STATUS_OK);
    EXPECT_EQ(code(), "0x25008");
    // A sixteen-byte fixed area fits neither address length. This gives the same 0x25001 that
    // "1:2" gets with a four-byte area.
    Value wrong = area(23, 16);
    Value v4 = varying(21, "1.2.3.4");
    EXPECT_NE(adu_ipaddr(&cb_, v4.get(), wrong.get()), STATUS_OK);
    EXPECT_EQ(code(), "0x25001");
}

}  // namespace
