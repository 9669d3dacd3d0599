// Logical keys (compare, copy, text and byte forms, export form) and the
// bit-string types (text form, reading it back, moves, length and size).
#include <cstring>
#include <string>

#include "adunumtype.h"
#include "numtype_fixture.h"

namespace {

using namespace num_test;
using adu_test::nvarchar;

// Each byte becomes two uppercase hex digits, so "\x80\x01" gives "8001"; the failure messages and
// the expected results below compare bytes in this form.
std::string hex(const std::string &bytes)
{
    std::string out;
    // Two digits and the terminator need three chars; snprintf is given the full size of the
    // buffer, so the copy is never cut short.
    char two[4];
    for (unsigned char c : bytes) {
        std::snprintf(two, sizeof two, "%02X", c);
        out += two;
    }
    return out;
}

// A bit value: its bytes and the bits used in the last byte (0 = 8).
Value bit(std::string bytes, int16_t prec)
{
    // Type 14 marks the fixed bit value, and db_prec holds the bits used in its last byte, so
    // bit("\xA0", 4) is the four bits 1010 and bit("\xFF", 0) is eight bits.
    Value v = fixed(14, bytes);
    v->db_prec = prec;
    return v;
}
// A bit varying value holding count bits, room for bytes of bits.
Value varbit(uint32_t count, std::string bits, int32_t room, int16_t prec = 0)
{
    // The value is a 4-byte count in host byte order followed by room bytes of bits, and bytes
    // past the given bits stay zero. varbit(9, "\xB7\x80", 2) is six bytes: the count 9, then B7
    // 80, which holds the nine bits 101101111.
    std::string all(4 + room, '\0');
    std::memcpy(all.data(), &count, 4);
    std::memcpy(all.data() + 4, bits.data(), bits.size());
    Value v = fixed(15, all);
    v->db_prec = prec;
    return v;
}

// Logical keys use type 11 for sixteen bytes and type 12 for eight.
class LogicalKeys : public NumTest {};

TEST_F(LogicalKeys, CompareIsBytewiseUnsigned)
{
    // Every case shares fifteen bytes, so only the last byte decides. 0x80 against 0x7F gives 1
    // only if bytes compare unsigned; a signed char compare would give -1.
    const std::string base(15, 'k');
    struct Case {
        std::string a, b;
        int32_t want;
    } cases[] = {
        {base + "\x80", base + "\x7F", 1},
        {base + "\x01", base + "\x02", -1},
        {base + "z", base + "z", 0},
    };
    for (const Case &c : cases) {
        Value a = fixed(11, c.a), b = fixed(11, c.b);
        // r starts at 9, which no case expects, so a call that never writes r cannot pass.
        int32_t r = 9;
        ASSERT_EQ(adu_1logkey_cmp(&cb_, a.get(), b.get(), &r), 0);
        EXPECT_EQ(r, c.want) << hex(c.a) << " " << hex(c.b);
    }
    // A sixteen-byte type-11 key against an eight-byte type-12 key is refused by the compare and
    // by the move into an eight-byte area. A type-12 key of the same length is copied unchanged.
    Value a = fixed(11, base + "x"), t = fixed(12, "12345678");
    int32_t r = 0;
    EXPECT_EQ(failure(adu_1logkey_cmp(&cb_, a.get(), t.get(), &r)), "0x29998 cmp-logkey length");
    Value out = area(12, 8);
    EXPECT_EQ(failure(adu_2logkeytologkey(&cb_, a.get(), out.get())),
              "0x29998 logkey-logkey length");
    ASSERT_EQ(adu_2logkeytologkey(&cb_, t.get(), out.get()), 0);
    EXPECT_EQ(out.all(), "12345678");
}

TEST_F(LogicalKeys, KeyToTextAndBytes)
{
    // The literal is split because "\x01abcdef" would read as one long hex escape; the explicit
    // length 8 keeps the trailing 0xFF byte.
    const std::string key("\x01"
                          "abcdef\xFF",
                          8);
    struct Case {
        int16_t type;
        int32_t length;
        std::string want;  // hex of the whole result, or the error
    } cases[] = {
        {21, 22, "0800" + hex(key) + std::string(24, 'E')},
        {20, 10, hex(key) + "2020"},
        {23, 10, hex(key) + "0000"},
        {24, 6, "0400" + hex(key.substr(0, 4))},
        {30, 8, "0x25001"},
    };
    for (const Case &c : cases) {
        Value k = fixed(12, key);
        Value r = area(c.type, c.length);
        const int32_t s = adu_3logkeytostr(&cb_, k.get(), r.get());
        // A failed call is compared by its error code, so one table holds results and errors.
        EXPECT_EQ(s == 0 ? hex(r.all()) : code(cb_.err_block.err_code), c.want) << c.type;
    }
    // A type-27 area of 2 + 2*5 bytes has room for five UTF-16 units. The key "tablekey" comes
    // back as the five units "table", with count() reading back 5.
    Value k = fixed(12, "tablekey");
    Value n = area(27, 2 + 2 * 5);
    ASSERT_EQ(adu_3logkeytostr(&cb_, k.get(), n.get()), 0);
    EXPECT_EQ(n.count(), 5);
    EXPECT_EQ(n.all().substr(2), adu_test::utf16(u"table"));
}

TEST_F(LogicalKeys, TextToKey)
{
    struct Case {
        const char *what;
        Value text;
        std::string want;
    } cases[] = {
        {"12 characters", vch("abcdefghijkl"), "abcdefgh"},
        {"5 characters", vch("abcde"), "0x25080"},
        {"char(8)", chr("ABCDEFGH"), "ABCDEFGH"},
        {"nvarchar", nvarchar(u"nationalkey"), "national"},
    };
    for (Case &c : cases) {
        Value key = area(12, 8);
        const int32_t s = adu_4strtologkey(&cb_, c.text.get(), key.get());
        EXPECT_EQ(s == 0 ? key.all() : code(cb_.err_block.err_code), c.want) << c.what;
    }
}

TEST_F(LogicalKeys, ExportForm)
{
    struct Case {
        const char *charset;
        int16_t type, collation, want;
    } cases[] = {
        {"ISO88591", 11, 0, 20},
        {"ISO88591", 12, 6, 23},
        {"UTF8", 12, 0, 23},
        {"GBK", -11, 0, -20},
    };
    for (const Case &c : cases) {
        charset(c.charset);
        // Type-12 keys are eight bytes and the others sixteen, so db_length matches each key type.
        Value k = fixed(c.type, std::string(c.type == 12 ? 8 : 16, 'k'), c.collation);
        DataValue ev{};
        ASSERT_EQ(adu_5logkey_exp(&cb_, k.get(), &ev), 0);
        EXPECT_EQ(ev.db_datatype, c.want) << c.charset << " " << c.type;
        EXPECT_EQ(ev.db_length, k->db_length);
        EXPECT_EQ(ev.db_prec, 0);
    }
    // An integer operand is refused with the message "export nonlogkey".
    Value i = i4(1);
    DataValue ev{};
    EXPECT_EQ(failure(adu_5logkey_exp(&cb_, i.get(), &ev)), "0x29998 export nonlogkey");
}

class BitFns : public NumTest {};

TEST_F(BitFns, BitsToText)
{
    struct Case {
        const char *what;
        Value bits;
        int16_t type;
        int32_t length;
        std::string want;
    } cases[] = {
        {"bit(4) into varchar", bit("\xA0", 4), 21, 12, "1010"},
        {"bit(4) into char(6)", bit("\xA0", 4), 20, 6, "1010  "},
        {"varbit of 9 bits", varbit(9, "\xB7\x80", 2), 21, 12, "101101111"},
        {"text too short", bit("\xFF\xFF", 0), 20, 15, "0x21070"},
        {"count above capacity", varbit(17, "\xFF\xFF", 2), 21, 40, "0x29999"},
        {"into an integer", bit("\xFF", 0), 30, 4, "0x29999"},
    };
    for (Case &c : cases) {
        Value r = area(c.type, c.length);
        const int32_t s = adu_bit2str(&cb_, c.bits.get(), r.get());
        // Varying text (type 21) is read through its count; fixed results are read whole, padding
        // included.
        std::string got =
            s != 0 ? code(cb_.err_block.err_code) : (c.type == 21 ? r.counted() : r.all());
        EXPECT_EQ(got, c.want) << c.what;
    }
}

TEST_F(BitFns, TextToBits)
{
    struct Case {
        const char *what;
        Value text;
        Value result;
        std::string want;  // hex of the result, or the error
    } cases[] = {
        {"1 0 1 into bit(8)", vch("1 0 1"), bit(std::string(1, '\x55'), 0), "A0"},
        {"1 0 1 into varbit", vch("1 0 1"), varbit(0, "", 2), "03000000A000"},
        {"padded char into bit(12)", chr("1111 0000 1   "), bit("\x55\x55", 4), "F080"},
        {"102", vch("102"), bit(std::string(1, '\0'), 0), "0x21071"},
        {"nine digits into bit(8)", vch("111111111"), bit(std::string(1, '\0'), 0), "0x21072"},
        {"five bits into bit(4)", vch("10101"), bit(std::string(1, '\0'), 4), "0x21072"},
        {"national text", nvarchar(u"0 1"), bit(std::string(1, '\0'), 2), "40"},
        {"into an integer", vch("1"), i4(0), "0x29999"},
    };
    for (Case &c : cases) {
        const int32_t s = adu_str2bit(&cb_, c.text.get(), c.result.get());
        EXPECT_EQ(s == 0 ? hex(c.result.all()) : code(cb_.err_block.err_code), c.want) << c.what;
    }
    // A UTF-8 character that is no bit is refused, a UTF-8 blank skipped.
    charset("UTF8");
    Value b = bit(std::string(1, '\0'), 0);
    Value t = vch("1\xC3\xA9");
    // outcome() is used here, where the earlier checks used code(), so this check can also see a
    // call that returns success.
    EXPECT_EQ(outcome(adu_str2bit(&cb_, t.get(), b.get())), "0x21071");
    struct Blank {
        const char *charset;
        std::string text;
    } blanks[] = {{"UTF8", "1\xE3\x80\x80"
                           "1"},
                  {"GBK", "1\xA1\xA1"
                          "1"}};
    for (const Blank &k : blanks) {
        charset(k.charset);
        Value r = bit(std::string(1, '\0'), 0);
        Value text = vch(k.text);
        ASSERT_EQ(adu_str2bit(&cb_, text.get(), r.get()), 0) << k.charset;
        EXPECT_EQ(hex(r.all()), "C0") << k.charset;
    }
}

TEST_F(BitFns, MovesBetweenSizes)
{
    struct Case {
        const char *what;
        Value source, result;
        std::string want;
    } cases[] = {
        {"9 bits into bit(12)", varbit(9, "\xB7\x80", 2), bit("\xEE\xEE\xEE", 4), "B78000"},
        {"9 bits into bit(4)", varbit(9, "\xB7\x80", 2), bit("\xEE", 4), "B0"},
        {"bit(12) into varbit(16)", bit("\xB7\xF0", 4), varbit(0, "", 2), "0C000000B7F0"},
        {"bit(8) into varbit(5)", bit("\xFF", 0), varbit(0, "", 1, 5), "05000000F8"},
        {"stored count above capacity", varbit(40, "\xFF", 1), bit(std::string(1, '\0'), 0),
         "0x29999"},
    };
    for (Case &c : cases) {
        const int32_t s = adu_mb_move_bits(&cb_, c.source.get(), c.result.get());
        EXPECT_EQ(s == 0 ? hex(c.result.all()) : code(cb_.err_block.err_code), c.want) << c.what;
    }
}

TEST_F(BitFns, LengthAndSize)
{
    struct Case {
        const char *what;
        Value v;
        int width;
        const char *length, *size;
    } cases[] = {
        {"varbit(16) of 5 bits", varbit(5, "\xF8", 2), 4, "5", "16"},
        {"bit(12)", bit(std::string(2, '\0'), 4), 2, "12", "12"},
        {"40000 bits into 2 bytes", varbit(40000, std::string(5000, '\0'), 5000), 2, "0x29999",
         "0x29999"},
        {"into 8 bytes", bit(std::string(1, '\0'), 0), 8, "0x29999", "0x29999"},
    };
    for (Case &c : cases) {
        for (bool size : {false, true}) {
            Value r = area(30, c.width);
            // Each case runs twice, first as length and then as size, with a fresh integer area of
            // the case's width.
            const int32_t s = size ? adu_bitsize(&cb_, c.v.get(), r.get())
                                   : adu_bitlength(&cb_, c.v.get(), r.get());
            std::string got =
                s != 0 ? code(cb_.err_block.err_code)
                       : std::to_string(c.width == 2 ? read_as<int16_t>(r) : read_as<int32_t>(r));
            EXPECT_EQ(got, size ? c.size : c.length) << c.what;
        }
    }
}

}  // namespace
