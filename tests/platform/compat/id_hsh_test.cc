/*
 * Covers identifiers and hashes. IDuuid_create makes 16-byte identifiers whose version nibble
 * depends on QX_UUID_MAC, IDuuid_to_string and IDuuid_from_string convert to and from the dashed
 * 36-character text, and IDuuid_compare orders identifiers. HSH_CRC32 updates a caller-held
 * register in place, so a sum can be built in pieces. HSH_ZELK hashes bytes with a third argument
 * that, per the cases, decides which trailing bytes are ignored; the typed forms hash a value's
 * little-endian bytes.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <set>
#include <string>

#include "hsh.h"
#include "id.h"

namespace {

TEST(Uuid, TextRoundTripsAndParsing)
{
    unsigned char u[16];
    char text[ID_UUID_TEXT];
    std::set<std::string> seen;
    // Each value of QX_UUID_MAC is set before creating 20 identifiers; setenv's last argument 1
    // overwrites the previous value.
    for (const char *mac : {"", "TRUE", "true"}) {
        setenv("QX_UUID_MAC", mac, 1);
        for (int i = 0; i < 20; ++i) {
            ASSERT_EQ(IDuuid_create(u), OK);
            ASSERT_EQ(IDuuid_to_string(u, text), OK);
            ASSERT_EQ(std::strlen(text), 36u);
            seen.insert(text);
            unsigned char back[16];
            ASSERT_EQ(IDuuid_from_string(text, back), OK);
            EXPECT_EQ(std::memcmp(u, back, 16), 0) << text;
            // version nibble: 1 (time and node) only for exactly "TRUE"
            EXPECT_EQ(u[6] >> 4, std::string(mac) == "TRUE" ? 1 : 4) << mac;
        }
    }
    unsetenv("QX_UUID_MAC");
    // 3 settings times 20 creations gives 60 texts, all different.
    EXPECT_EQ(seen.size(), 60u);

    // Fixed bytes whose text form checks lowercase hex, with dashes after bytes 4, 6, 8 and 10.
    const unsigned char want[16] = {0x01, 0x23, 0x45, 0x67, 0x89, 0xab, 0xcd, 0xef,
                                    0x10, 0x32, 0x54, 0x76, 0x98, 0xba, 0xdc, 0xfe};
    ASSERT_EQ(IDuuid_to_string(want, text), OK);
    EXPECT_STREQ(text, "01234567-89ab-cdef-1032-547698badcfe");
    // Parsing accepts uppercase and surrounding spaces but refuses a missing dash, wrong lengths,
    // a non-hex digit and a misplaced dash.
    struct Case {
        const char *in;
        STATUS st;
    } cases[] = {
        {"01234567-89AB-CDEF-1032-547698BADCFE", OK},
        {"  01234567-89ab-cdef-1032-547698badcfe  ", OK},
        {"0123456789abcdef1032547698badcfe", E_ID_BAD_TEXT},
        {"01234567-89ab-cdef-1032-547698badcf", E_ID_BAD_TEXT},
        {"01234567-89ab-cdef-1032-547698badcfe0", E_ID_BAD_TEXT},
        {"01234567-89ab-cdef-1032-547698badcfg", E_ID_BAD_TEXT},
        {"0123456-789ab-cdef-1032-547698badcfe", E_ID_BAD_TEXT},
        {"", E_ID_BAD_TEXT},
    };
    for (const Case &c : cases) {
        unsigned char got[16] = {0};
        EXPECT_EQ(IDuuid_from_string(c.in, got), c.st) << c.in;
        if (c.st == OK) {
            EXPECT_EQ(std::memcmp(got, want, 16), 0) << c.in;
        }
    }
    unsigned char hi[16];
    std::memcpy(hi, want, 16);
    hi[15] = 0xFF;
    EXPECT_LT(IDuuid_compare(want, hi), 0);
    EXPECT_GT(IDuuid_compare(hi, want), 0);
    EXPECT_EQ(IDuuid_compare(want, want), 0);
    // Byte 0 is now lower even though byte 15 is higher, so bytes are compared from the first.
    hi[0] = 0x00;  // the first byte decides
    EXPECT_LT(IDuuid_compare(hi, want), 0);
}

TEST(Hash, Crc32Register)
{
    struct Case {
        const char *text;
        uint32_t start, after;
    } cases[] = {
        {"123456789", 0xFFFFFFFFu, 0x340BC6D9u},
        {"", 0xFFFFFFFFu, 0xFFFFFFFFu},
        {"a", 0xFFFFFFFFu, ~0xE8B7BE43u},
    };
    for (const Case &c : cases) {
        // The register is passed in and out through the pointer; the expected values are the
        // register after the update.
        uint32_t v = c.start;
        HSH_CRC32(c.text, std::strlen(c.text), &v);
        EXPECT_EQ(v, c.after) << c.text;
    }
    // Updating in pieces is the same as in one go.
    uint32_t v = 0xFFFFFFFFu;
    HSH_CRC32("1234", 4, &v);
    HSH_CRC32("56789", 5, &v);
    EXPECT_EQ(v, 0x340BC6D9u);
}

TEST(Hash, EngineHash)
{
    // Known xxHash32 values (seed 0).
    EXPECT_EQ(HSH_ZELK("", 0, ' '), 0x02CC5D05u);
    EXPECT_EQ(HSH_ZELK("abc", 3, ' '), 0x32D153FFu);
    // Trailing bytes equal to the third argument are ignored, so "abc  " with ' ' hashes like
    // "abc", while with 0 the spaces count.
    EXPECT_EQ(HSH_ZELK("abc  ", 5, ' '), HSH_ZELK("abc", 3, ' '));
    EXPECT_EQ(HSH_ZELK("   ", 3, ' '), HSH_ZELK("", 0, ' '));
    EXPECT_NE(HSH_ZELK("abc  ", 5, 0), HSH_ZELK("abc", 3, 0));
    EXPECT_EQ(HSH_ZELK("ab\0\0", 4, 0), HSH_ZELK("ab", 2, 0));
    // The value forms hash the value's little-endian bytes.
    const unsigned char i4[] = {0x01, 0x02, 0x03, 0x04};
    // The typed forms hash the value's bytes in little-endian order at its own width; the i1 and
    // i2 forms of -1 match the first 1 or 2 bytes of the all-0xFF array.
    EXPECT_EQ(HSH_ZELK_i4(0x04030201), HSH_ZELK(i4, 4, -1));
    const unsigned char i8[] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    EXPECT_EQ(HSH_ZELK_i8(-1), HSH_ZELK(i8, 8, 0x100));
    EXPECT_EQ(HSH_ZELK_i1(-1), HSH_ZELK(i8, 1, 0x100));
    EXPECT_EQ(HSH_ZELK_i2(-1), HSH_ZELK(i8, 2, 0x100));
    EXPECT_NE(HSH_ZELK_i2(1), HSH_ZELK_i4(1));
    double d = 1.5;
    float f = 1.5f;
    EXPECT_EQ(HSH_ZELK_f8(d), HSH_ZELK(&d, 8, 0x100));
    EXPECT_EQ(HSH_ZELK_f4(f), HSH_ZELK(&f, 4, 0x100));
}

}  // namespace
