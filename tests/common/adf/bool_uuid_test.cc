// The boolean conversions and tests, the uuid routines, table ids and
// data-file names, and version text.
#include <cstdio>
#include <cstring>
#include <string>

#include "adubool.h"
#include "aduucol.h"
#include "cm.h"
#include "adumisc.h"
#include "adunvchr.h"
#include "adustr.h"
#include "aduuuid.h"
#include "string_fixture.h"

namespace {

using adu_test::area;
using adu_test::fixed;
using adu_test::nvarchar;
using adu_test::Value;
using adu_test::varying;

// Fixture that gives the control block a message buffer, so tests can search the error message as
// well as the code.
class BooleanUuid : public adu_test::StringTest {
protected:
    void SetUp() override
    {
        StringTest::SetUp();
        // Without this buffer, message() would have no text to return.
        cb_.err_block.msg_buffer = message_;
        cb_.err_block.msg_buffer_length = sizeof message_;
    }
    std::string code() const
    {
        char s[16];
        std::snprintf(s, sizeof s, "0x%X", static_cast<unsigned>(cb_.err_block.err_code));
        return s;
    }
    std::string message() const
    {
        // Only msg_length bytes are valid, and the buffer is not searched past them.
        return std::string(message_, static_cast<size_t>(cb_.err_block.msg_length));
    }
    // Builds a type 30 integer from the first width bytes of v in memory, which are its low-order
    // bytes on a little-endian host.
    static Value integer(int64_t v, int width)
    {
        return fixed(30,
                     std::string(reinterpret_cast<const char *>(&v), static_cast<size_t>(width)));
    }
    // adu_bool_coerce: "0", "1" or the error code.
    std::string to_bool(Value v)
    {
        // The 0xEE fill lets a refused call be checked for leaving the result byte unwritten.
        Value r = area(38, 1, 0xEE);
        cb_.err_block.err_code = 0;
        if (adu_bool_coerce(&cb_, v.get(), r.get()) != STATUS_OK) {
            EXPECT_EQ(r.bytes[0], 0xEE);
            return code();
        }
        // The boolean byte is turned into "0" or "1" as text, so it can be compared with error
        // codes in the same tables.
        return std::to_string(r.bytes[0]);
    }

private:
    // A zero-filled 512-byte buffer, owned by the fixture for the whole test.
    char message_[512] = {};
};

TEST_F(BooleanUuid, BooleanOfText)
{
    // Matching ignores case. Fixed type 32 also ignores blanks inside the text, so "T RUE" is
    // true. The varying type 21 does not, so " TRUE" and "T RUE" are refused. Empty, all-blank and
    // longer words are refused with 0x2106A.
    struct Case {
        int16_t type;
        const char *text;
        const char *expect;
    } cases[] = {
        {21, "true", "1"},        {21, "TrUe", "1"},        {20, "TRUE   ", "1"},
        {37, "1", "1"},           {32, "false", "0"},       {21, "0", "0"},
        {41, "FALSE  ", "0"},     {21, " TRUE", "0x2106A"},  // a leading blank counts in varchar
        {32, " TRUE", "1"},                                  // and not in c
        {32, "T RUE", "1"},       {21, "T RUE", "0x2106A"}, {21, "00", "0x2106A"},
        {21, "", "0x2106A"},      {20, "   ", "0x2106A"},   {21, "yes", "0x2106A"},
        {21, "TRUEX", "0x2106A"},
    };
    for (const char *set : {"ISO88591", "UTF8", "GBK"}) {
        charset(set);
        for (const Case &c : cases) {
            // Types 20 and 32 are built fixed; 21, 37 and 41 are built varying.
            Value v =
                c.type == 20 || c.type == 32 ? fixed(c.type, c.text) : varying(c.type, c.text);
            EXPECT_EQ(to_bool(v), c.expect) << set << " '" << c.text << "' as " << c.type;
        }
    }
    // The parameter is the text as stored.
    charset("ISO88591");
    EXPECT_EQ(to_bool(varying(21, " TRUE")), "0x2106A");
    // The message must contain the text with its leading blank intact.
    EXPECT_NE(message().find(" TRUE"), std::string::npos) << message();
    // The double-byte blank ends the text in a double-byte installation.
    charset("GBK");
    EXPECT_EQ(to_bool(fixed(20, "TRUE\xA1\xA1 ")), "1");
    charset("ISO88591");
    // Under ISO88591 the same two bytes are ordinary characters, so the word is no longer TRUE and
    // is refused.
    EXPECT_EQ(to_bool(fixed(20, "TRUE\xA1\xA1 ")), "0x2106A");
}

TEST_F(BooleanUuid, BooleanOfBytesIntegersAndBooleans)
{
    // Byte values are true when their single significant byte is 01, and false when every byte is
    // zero, including an empty value. Integers of widths 1, 2 and 8 convert only 0 and 1, so 2 and
    // -1 give 0x2106B. A three-byte integer and type 5 are refused with 0x29999.
    struct Case {
        Value v;
        const char *expect;
    } cases[] = {
        {fixed(23, std::string("\x01\0\0\0", 4)), "1"},
        {fixed(23, std::string(4, '\0')), "0"},
        {varying(24, ""), "0"},
        {varying(24, std::string(1, '\0')), "0"},
        {varying(24, "\x07"), "1"},
        {integer(0, 1), "0"},
        {integer(1, 2), "1"},
        {integer(1, 8), "1"},
        {integer(2, 4), "0x2106B"},
        {integer(-1, 4), "0x2106B"},
        {fixed(30, "abc"), "0x29999"},
        {fixed(38, "\x01"), "1"},
        {fixed(38, std::string(1, '\0')), "0"},
        {fixed(5, std::string(8, '\0')), "0x29999"},
    };
    for (Case &c : cases) EXPECT_EQ(to_bool(c.v), c.expect) << c.v.all();
    // The result must be a boolean.
    Value v = varying(21, "TRUE");
    // A type 30 result area is refused, even when the text itself would convert.
    Value wrong = area(30, 1);
    EXPECT_NE(adu_bool_coerce(&cb_, v.get(), wrong.get()), STATUS_OK);
    EXPECT_EQ(code(), "0x29999");
}

// More than one significant byte is reported with the value's hexadecimal
// text; that text comes from the hexadecimal family, which answers 0x29998
// naming adu_hex until it is built.
TEST_F(BooleanUuid, BooleanOfLongerBytesNeedsHexText)
{
    EXPECT_NE(to_bool(fixed(23, "\x01\x01")), "1");
    const std::string c = code();
    // The test accepts either state of the hexadecimal family and checks the message that matches
    // it.
    if (c == "0x29998") {
        EXPECT_NE(message().find("adu_hex"), std::string::npos) << message();
    } else {
        EXPECT_EQ(c, "0x2106D");
        EXPECT_NE(message().find("0101"), std::string::npos) << message();
        EXPECT_EQ(to_bool(varying(24, std::string(40, 'A'))), "0x2106D");
        // Forty 'A' bytes are 0x41 each. The message must show a run of them as hex and end with
        // the marker that gives the full length.
        EXPECT_NE(message().find("414141414141414141414141414141"), std::string::npos) << message();
        EXPECT_NE(message().find("...  [40 bytes]"), std::string::npos) << message();
    }
}

TEST_F(BooleanUuid, IsTrueAndIsFalse)
{
    // Type 38 holds 1 for true and 0 for false. A value of 2 answers neither test. The nullable
    // -38 adds a second byte, and any nonzero value there makes both tests answer 0.
    struct Case {
        Value v;
        int32_t is_true, is_false;
    } cases[] = {
        {fixed(38, "\x01"), 1, 0},
        {fixed(38, std::string(1, '\0')), 0, 1},
        {fixed(38, "\x02"), 0, 0},
        {fixed(-38, std::string("\x01\0", 2)), 1, 0},
        {fixed(-38, std::string("\x01\x01", 2)), 0, 0},  // NULL
        {fixed(-38, std::string("\0\x01", 2)), 0, 0},    // NULL
    };
    for (Case &c : cases) {
        // Seeded with 9 so that a call that never writes its answer fails the comparison.
        int32_t t = 9, f = 9;
        ASSERT_EQ(adu_bool_istrue(&cb_, c.v.get(), &t), STATUS_OK);
        ASSERT_EQ(adu_bool_isfalse(&cb_, c.v.get(), &f), STATUS_OK);
        EXPECT_EQ(t, c.is_true) << c.v.all();
        EXPECT_EQ(f, c.is_false) << c.v.all();
    }
    Value i = integer(1, 4);
    int32_t answer = 0;
    // An integer operand is refused, not treated as a boolean.
    EXPECT_NE(adu_bool_istrue(&cb_, i.get(), &answer), STATUS_OK);
    EXPECT_EQ(code(), "0x29999");
}

// kText and kBytes hold the same sixteen bytes: kText in hyphenated 8-4-4-4-12 hex form, kBytes as
// raw bytes.
const char kText[] = "12345678-9abc-def0-1234-56789abcdef0";
const char kBytes[] = "\x12\x34\x56\x78\x9a\xbc\xde\xf0\x12\x34\x56\x78\x9a\xbc\xde\xf0";

TEST_F(BooleanUuid, UuidCreateAndCompare)
{
    Value a = area(55, 16), b = area(55, 16);
    ASSERT_EQ(adu_uuid_create(&cb_, a.get()), STATUS_OK);
    ASSERT_EQ(adu_uuid_create(&cb_, b.get()), STATUS_OK);
    // Two calls must not produce the same identifier.
    EXPECT_NE(a.all(), b.all());
    // An eight-byte area is too short for a uuid and is refused with the generic 0x29998.
    Value short_result = area(55, 8);
    EXPECT_NE(adu_uuid_create(&cb_, short_result.get()), STATUS_OK);
    EXPECT_EQ(code(), "0x29998");
    EXPECT_NE(message().find("uuid_create wrong type/len"), std::string::npos);

    // Reads the signed result of the given width. For example, width 1 holding 0xFF reads as 255,
    // its top bit is set, and subtracting 256 gives -1.
    auto compare = [&](Value x, Value y, int width) -> int64_t {
        Value r = area(30, width);
        EXPECT_EQ(adu_uuid_compare(&cb_, x.get(), y.get(), r.get()), STATUS_OK);
        int64_t v = 0;
        std::memcpy(&v, r.bytes.data(), static_cast<size_t>(width));
        if (width < 8 && (v >> (8 * width - 1)) & 1) v -= int64_t{1} << (8 * width);
        return v;
    };
    for (int width : {1, 2, 4, 8}) {
        EXPECT_EQ(compare(a, a, width), 0);
        const int64_t ab = compare(a, b, width), ba = compare(b, a, width);
        EXPECT_NE(ab, 0);
        // Swapping the operands must flip the sign.
        EXPECT_EQ(ab > 0, ba < 0);
    }
    // Three is not an accepted integer width.
    Value r3 = area(30, 3);
    EXPECT_NE(adu_uuid_compare(&cb_, a.get(), b.get(), r3.get()), STATUS_OK);
    EXPECT_NE(message().find("uuid_compare retlen"), std::string::npos);
    Value text = varying(21, "x");
    Value r4 = area(30, 4);
    EXPECT_NE(adu_uuid_compare(&cb_, a.get(), text.get(), r4.get()), STATUS_OK);
    EXPECT_NE(message().find("uuid_compare type"), std::string::npos);
}

TEST_F(BooleanUuid, UuidBytes)
{
    const std::string id(kBytes, 16);
    // uuid from byte(20) accepts four extra bytes only when all are zero. One set byte, or fewer
    // than sixteen bytes, gives 0x250A0. varbyte(4) is padded with twelve zero bytes at the end.
    // varbyte(uuid) needs eighteen bytes: the count 0x0010 and the sixteen bytes.
    struct Case {
        const char *what;
        int32_t (*f)(AdfControlBlock *, DataValue *, DataValue *);
        Value source, result;
        std::string expect;  // the result's bytes, or the error
    } cases[] = {
        {"uuid(byte(20)), zeros after", adu_uuid_tofrom_byte, fixed(23, id + std::string(4, '\0')),
         area(55, 16), id},
        {"uuid(byte(20)), 18th byte set", adu_uuid_tofrom_byte,
         fixed(23, id + std::string("\0\x01\0\0", 4)), area(55, 16), "0x250A0"},
        {"uuid(byte(15))", adu_uuid_tofrom_byte, fixed(23, id.substr(0, 15)), area(55, 16),
         "0x250A0"},
        {"byte(uuid)", adu_uuid_tofrom_byte, fixed(55, id), area(23, 16), id},
        {"uuid(uuid)", adu_uuid_tofrom_byte, fixed(55, id), area(55, 16), id},
        {"byte(20) of uuid", adu_uuid_tofrom_byte, fixed(55, id), area(23, 20), "0x250A0"},
        {"uuid(varbyte(4))", adu_uuid_from_vbyte, varying(24, "\x01\x02\x03\x04"), area(55, 16),
         std::string("\x01\x02\x03\x04", 4) + std::string(12, '\0')},
        {"uuid(varbyte(17))", adu_uuid_from_vbyte, varying(24, id + "x"), area(55, 16), "0x29998"},
        {"varbyte(uuid)", adu_uuid_to_vbyte, fixed(55, id), area(24, 18),
         std::string("\x10\0", 2) + id},
        {"varbyte(17) of uuid", adu_uuid_to_vbyte, fixed(55, id), area(24, 17), "0x29998"},
    };
    for (Case &c : cases) {
        cb_.err_block.err_code = 0;
        const std::string before = c.result.all();
        if (c.f(&cb_, c.source.get(), c.result.get()) != STATUS_OK) {
            EXPECT_EQ(code(), c.expect) << c.what;
            // A refused conversion must leave the result area as it was.
            EXPECT_EQ(c.result.all(), before) << c.what;
        } else {
            EXPECT_EQ(c.result.all(), c.expect) << c.what;
        }
    }
}

TEST_F(BooleanUuid, UuidText)
{
    const std::string id(kBytes, 16);
    // Into text and back, through each character type and nvarchar.
    struct Case {
        Value text;
        // The text forms accepted are these: trailing blanks in fixed text, upper-case hex, and a
        // sixteen-byte byte value. Thirty-five hex digits or a hundred characters give 0x250A0.
        std::string expect;  // the 16 bytes, or the error
    } cases[] = {
        {varying(21, kText), id},
        {fixed(20, std::string(kText) + "  "), id},
        {fixed(32, kText), id},
        {varying(37, "12345678-9ABC-DEF0-1234-56789ABCDEF0"), id},
        {fixed(23, id), id},
        {varying(21, "12345678-9abc-def0-1234-56789abcdef"), "0x250A0"},
        {varying(21, std::string(100, 'a')), "0x250A0"},
        {nvarchar(std::u16string(100, u'a')), "0x250A0"},  // refused before any conversion
    };
    for (const char *set : {"ISO88591", "UTF8", "GBK"}) {
        charset(set);
        for (Case &c : cases) {
            Value r = area(55, 16, 0xEE);
            cb_.err_block.err_code = 0;
            if (adu_uuid_from_char(&cb_, c.text.get(), r.get()) != STATUS_OK) {
                EXPECT_EQ(code(), c.expect) << set << " " << c.text.all();
                // The 0xEE fill must survive a refusal.
                EXPECT_EQ(r.all(), std::string(16, '\xEE'));
            } else {
                EXPECT_EQ(r.all(), c.expect) << set << " " << c.text.all();
            }
        }
    }
    // A fifteen-byte area is refused before any parsing.
    Value wrong = area(55, 15);
    Value text = varying(21, kText);
    EXPECT_NE(adu_uuid_from_char(&cb_, text.get(), wrong.get()), STATUS_OK);
    EXPECT_NE(message().find("uuid_from_char wrong type/len"), std::string::npos);
    // National text goes through the character-set map and the Unicode
    // tables.
    charset("ISO88591");
    // The map is saved here and restored after the national cases, so later tests keep the
    // fixture's map.
    const auto saved_map = block_->charset_map;
    ASSERT_EQ(CM_setup_default_map(&block_->charset_map), OK);
    // Points the collation loader at the build's table directory, so "ducet" can be found.
    setenv("QX_COLLATION_DIR", KPLOAD_COLLATION_BUILD_DIR, 1);
    decltype(AdfControlBlock::unicode_collation) table{};
    ASSERT_EQ(aduucolinit("ducet", &table, nullptr), 0);
    cb_.unicode_collation = table;
    // Both a national varying value and a fixed type 26 value with two trailing blanks are used.
    // Each is converted straight to a uuid and through adu_nvchr_coerce, and both routes must give
    // the same bytes.
    for (Value national :
         {nvarchar(u"12345678-9abc-def0-1234-56789abcdef0"),
          adu_test::fixed(26, adu_test::utf16(u"12345678-9abc-def0-1234-56789abcdef0  "))}) {
        Value direct = area(55, 16), through = area(55, 16);
        ASSERT_EQ(adu_uuid_from_char(&cb_, national.get(), direct.get()), STATUS_OK) << code();
        EXPECT_EQ(direct.all(), id);
        ASSERT_EQ(adu_nvchr_coerce(&cb_, national.get(), through.get()), STATUS_OK) << code();
        EXPECT_EQ(through.all(), id);
    }
    // Restores the map, detaches the table, and then frees it, in that order, so the control block
    // never points at a released table.
    block_->charset_map = saved_map;
    cb_.unicode_collation = nullptr;
    aduucolterm(&table);

    // uuid to text: the string move's padding and truncation policy.
    Value u = fixed(55, id);
    // Thirty-eight bytes hold the two-byte count and the thirty-six characters.
    Value v = area(21, 38);
    ASSERT_EQ(adu_uuid_to_char(&cb_, u.get(), v.get()), STATUS_OK);
    EXPECT_EQ(v.counted(), kText);
    Value c40 = area(20, 40);
    ASSERT_EQ(adu_uuid_to_char(&cb_, u.get(), c40.get()), STATUS_OK);
    // A fixed area of forty is padded with four blanks.
    EXPECT_EQ(c40.all(), std::string(kText) + "    ");
    struct Cut {
        uint16_t option;
        const char *expect;
        int32_t warnings;
    } cuts[] = {{ADF_TRUNC_IGNORE, "12345678-9", 0},
                {ADF_TRUNC_WARN, "12345678-9", 1},
                {ADF_TRUNC_ERROR, nullptr, 0}};
    for (const Cut &c : cuts) {
        cb_.string_truncation = c.option;
        cb_.warning_count = 0;
        // Twelve bytes leave room for ten characters after the count, so the text is cut to
        // "12345678-9". Ignore cuts silently, warn cuts and counts one warning, and error refuses.
        Value v10 = area(21, 12);
        const int32_t s = adu_uuid_to_char(&cb_, u.get(), v10.get());
        if (c.expect == nullptr) {
            EXPECT_NE(s, STATUS_OK);
        } else {
            ASSERT_EQ(s, STATUS_OK);
            EXPECT_EQ(v10.counted(), c.expect);
        }
        EXPECT_EQ(cb_.warning_count, c.warnings);
    }
    Value text_source = varying(21, kText);
    Value r = area(21, 38);
    // Only uuid sources are accepted.
    EXPECT_NE(adu_uuid_to_char(&cb_, text_source.get(), r.get()), STATUS_OK);
    EXPECT_NE(message().find("uuid_to_char type"), std::string::npos);
}

TEST_F(BooleanUuid, UuidMacOnlyWhenAskedExactly)
{
    struct Case {
        const char *value;  // null: unset
        int32_t expect;
    } cases[] = {{nullptr, 0}, {"TRUE", 1}, {"true", 0}, {"TRUE ", 0}, {"", 0}};
    const char *saved = std::getenv("QX_UUID_MAC");
    // Copied because setenv may overwrite the storage that getenv returned.
    const std::string keep = saved ? saved : "";
    for (const Case &c : cases) {
        if (c.value == nullptr)
            unsetenv("QX_UUID_MAC");
        else
            setenv("QX_UUID_MAC", c.value, 1);
        EXPECT_EQ(check_uuid_mac(), c.expect) << (c.value ? c.value : "(unset)");
    }
    if (saved)
        setenv("QX_UUID_MAC", keep.c_str(), 1);
    else
        unsetenv("QX_UUID_MAC");
}

TEST_F(BooleanUuid, TableIdsAndFileNames)
{
    struct Name {
        Value base, index;
        const char *expect;
    } names[] = {
        {integer(10, 4), integer(0, 4), "aaaaaaak"},
        {integer(10, 4), integer(300, 4), "aaaaabcm"},
        {integer(-1, 4), integer(0, 2), "hppppppp"},
        {integer(0x70000000AL, 8), integer(0, 1), "aaaaaaak"},
        {integer(10, 3), integer(0, 4), "0x29999"},
        {integer(10, 4), integer(5, 3), "0x29999"},
        {varying(21, "x"), integer(0, 4), "0x29999"},
    };
    for (Name &c : names) {
        Value r = area(20, 8);
        cb_.err_block.err_code = 0;
        if (adu_tb2di(&cb_, c.base.get(), c.index.get(), r.get()) != STATUS_OK)
            EXPECT_EQ(code(), c.expect);
        else
            EXPECT_EQ(r.all(), c.expect);
    }
    struct Id {
        Value name;
        const char *expect;
    } ids[] = {
        {fixed(20, "aaaaaaak"), "10"},         {fixed(20, "aaaaaaak  "), "10"},
        {varying(21, "aaaaabcm"), "300"},      {fixed(20, "pppppppp"), "-1"},
        {fixed(20, "hppppppp"), "2147483647"}, {fixed(20, "AAAAAAAK"), "0x25005"},
        {fixed(20, "aaaaaak"), "0x25005"},     {fixed(20, "aaaaaaaq"), "0x25005"},
        {varying(21, "aaaaaaaaa"), "0x25005"}, {fixed(20, "aaaa aak"), "0x25005"},
        {varying(21, ""), "0x25005"},
    };
    for (Id &c : ids) {
        Value r = area(30, 4);
        cb_.err_block.err_code = 0;
        std::string got;
        if (adu_di2tb(&cb_, c.name.get(), r.get()) != STATUS_OK) {
            got = code();
            EXPECT_EQ(r.all(), std::string(4, '\0'));  // set to 0 first
        } else {
            int32_t v;
            std::memcpy(&v, r.bytes.data(), 4);
            got = std::to_string(v);
        }
        EXPECT_EQ(got, c.expect) << c.name.all();
    }
    // An eight-byte integer result is refused with 0x29999.
    Value name = fixed(20, "aaaaaaak");
    Value wide = area(30, 8);
    EXPECT_NE(adu_di2tb(&cb_, name.get(), wide.get()), STATUS_OK);
    EXPECT_EQ(code(), "0x29999");
}

TEST_F(BooleanUuid, VersionText)
{
    struct Case {
        Value n;
        const char *expect;  // the text, or the error and its message part
    } cases[] = {
        {integer(90201, 4), "9.2.1"},
        {integer(90200, 4), "9.2"},
        {integer(10000000, 4), "Err"},
        {integer(0x20302E31, 4), "1.0"},
        {integer(0x41424344, 4), "DCBA"},
        {integer(0x20004344, 4), "DC"},
        {integer(100, 1), "0.1"},
        {integer(90201, 8), "9.2.1"},
        {integer(-1, 2), "\xFF\xFF\xFF\xFF"},  // sign-extended, then read as four bytes
        {integer(0x100000000LL, 8), "cmptversion input overflow"},
        {integer(1, 3), "cmptversion input length"},
    };
    for (Case &c : cases) {
        // A varying area of thirteen bytes: two for the count, eleven for the text.
        Value r = area(21, 13);
        cb_.err_block.err_code = 0;
        if (adu_cmptversion(&cb_, c.n.get(), r.get()) != STATUS_OK) {
            EXPECT_EQ(code(), "0x29998");
            EXPECT_NE(message().find(c.expect), std::string::npos) << message();
        } else {
            EXPECT_EQ(r.counted(), c.expect);
        }
    }
    Value n = integer(90201, 4);
    // A fixed character result is refused, and the message names the result.
    Value wrong = area(20, 11);
    EXPECT_NE(adu_cmptversion(&cb_, n.get(), wrong.get()), STATUS_OK);
    EXPECT_NE(message().find("cmptversion result"), std::string::npos);
}

TEST_F(BooleanUuid, UnavailableFunctions)
{
    Value a = varying(21, "x"), b = varying(21, "y"), r = area(21, 10);
    Value n = integer(1, 4);
    // Each stub must return status 5 and code 0x28999, and name its function in the message.
    auto check = [&](int32_t status, const char *name) {
        EXPECT_EQ(status, 5) << name;
        EXPECT_EQ(code(), "0x28999") << name;
        EXPECT_NE(message().find(name), std::string::npos) << message();
    };
    check(adu_strtodate(&cb_, a.get(), b.get(), r.get()), "str_to_date");
    check(adu_aes_decrypt_varchar_2arg(&cb_, a.get(), b.get(), r.get()), "aes_decrypt_varchar");
    check(adu_aes_decrypt_varchar_3arg(&cb_, a.get(), b.get(), n.get(), r.get()),
          "aes_decrypt_varchar");
    check(adu_aes_encrypt_varchar_2arg(&cb_, a.get(), b.get(), r.get()), "aes_encrypt_varchar");
    check(adu_aes_encrypt_varchar_3arg(&cb_, a.get(), b.get(), n.get(), r.get()),
          "aes_encrypt_varchar");
}

}  // namespace
