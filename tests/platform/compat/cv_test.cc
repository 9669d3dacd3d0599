/*
 * Checks the CV conversions between text and numbers, together with the qxBT bit map routines.
 * Integer text goes through the CV_fvp function table in 32-bit and 64-bit widths, and floats go
 * through CVaf with a chosen decimal character. Numbers are also written back as text: integers
 * with zero or space padding and floats by width, precision and format letter. Each failed parse
 * must give CV_SYNTAX or CV_OVERFLOW, and a value is checked only when the status is OK.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "bt.h"
#include "cv.h"

namespace {

// Blanks are allowed around the number but not inside it, and a single sign must be followed
// directly by digits. For example, 2147483648 overflows the 32-bit parse but fits the 64-bit one,
// while one past INT64_MAX overflows both.
TEST(Conversions, Integers)
{
    struct Case {
        const char *text;
        STATUS st32, st64;
        int64_t v;
    } cases[] = {
        {"42", OK, OK, 42},
        {"  -17  ", OK, OK, -17},
        {"+0", OK, OK, 0},
        {"2147483647", OK, OK, 2147483647},
        {"-2147483648", OK, OK, -2147483648LL},
        {"2147483648", CV_OVERFLOW, OK, 2147483648LL},
        {"-9223372036854775808", CV_OVERFLOW, OK, INT64_MIN},
        {"9223372036854775808", CV_OVERFLOW, CV_OVERFLOW, 0},
        {"99999999999999999999999", CV_OVERFLOW, CV_OVERFLOW, 0},
        {"", CV_SYNTAX, CV_SYNTAX, 0},
        {"-", CV_SYNTAX, CV_SYNTAX, 0},
        {"12a", CV_SYNTAX, CV_SYNTAX, 0},
        {"1 2", CV_SYNTAX, CV_SYNTAX, 0},
        {"1.5", CV_SYNTAX, CV_SYNTAX, 0},
        {"+-5", CV_SYNTAX, CV_SYNTAX, 0},
        {"- 5", CV_SYNTAX, CV_SYNTAX, 0},
        {"-0", OK, OK, 0},
    };
    for (const Case &c : cases) {
        int32_t v32 = 0;
        int64_t v64 = 0;
        EXPECT_EQ(CV_fvp->cv_al(c.text, &v32), c.st32) << c.text;
        EXPECT_EQ(CV_fvp->cv_al8(c.text, &v64), c.st64) << c.text;
        if (c.st32 == OK) {
            EXPECT_EQ(v32, c.v);
        }
        if (c.st64 == OK) {
            EXPECT_EQ(v64, c.v);
        }
    }
}

// d starts at -99, so a parse that reports OK without storing a value would show up. A value too
// small to represent becomes 0.0 with OK, while one too large is CV_OVERFLOW.
TEST(Conversions, Floats)
{
    struct Case {
        const char *text;
        char dec;
        STATUS st;
        double v;
    } cases[] = {
        {"0.00001", '.', OK, 0.00001},
        {"0.00000000000001", '.', OK, 1e-14},
        {" -1,5e3 ", ',', OK, -1500.0},
        {"1.5", ',', CV_SYNTAX, 0},  // '.' is not the decimal character here
        {".5", '.', OK, 0.5},
        {"5.", '.', OK, 5.0},
        {"1e", '.', CV_SYNTAX, 0},
        {".", '.', CV_SYNTAX, 0},
        {"nan", '.', CV_SYNTAX, 0},
        {"0x10", '.', CV_SYNTAX, 0},
        {"1e400", '.', CV_OVERFLOW, 0},
        {"1e-400", '.', OK, 0.0},
    };
    for (const Case &c : cases) {
        double d = -99;
        EXPECT_EQ(CVaf(c.text, c.dec, &d), c.st) << c.text;
        if (c.st == OK) {
            EXPECT_DOUBLE_EQ(d, c.v) << c.text;
        }
    }
}

TEST(Conversions, IntegerText)
{
    struct Case {
        int64_t v;
        const char *text;
    } cases[] = {{0, "0"}, {-7, "-7"}, {INT32_MAX, "2147483647"}, {INT32_MIN, "-2147483648"}};
    // CVla and CVna write NUL-terminated text and return its length. The 12-byte buffer holds the
    // 11 characters of INT32_MIN plus the NUL, and buf8 likewise holds 20 characters plus the NUL.
    for (const Case &c : cases) {
        char buf[12];
        EXPECT_EQ(CVla(static_cast<int32_t>(c.v), buf), static_cast<int32_t>(strlen(c.text)));
        EXPECT_STREQ(buf, c.text);
        EXPECT_EQ(CVna(static_cast<int32_t>(c.v), buf), static_cast<int32_t>(strlen(c.text)));
        EXPECT_STREQ(buf, c.text);
    }
    char buf8[21];
    EXPECT_EQ(CVla8(INT64_MIN, buf8), 20);
    EXPECT_STREQ(buf8, "-9223372036854775808");

    struct Padded {
        uint64_t v;
        int32_t width;
        const char *zero, *space;
    } pads[] = {
        {7, 2, "07", " 7"},
        {123, 2, "123", "123"},
        {0, 0, "0", "0"},
        {5, 0, "5", "5"},
        {2460000, 7, "2460000", "2460000"},
        {42, 7, "0000042", "     42"},
        {UINT64_MAX, 3, "18446744073709551615", "18446744073709551615"},
    };
    // CVulaZ and CVulaS pad to at least width with zeros or spaces and never cut a longer number.
    // They return the digit count and write no terminator, so out[n] keeps its '#'. A width of 0
    // still produces one digit for 0.
    for (const Padded &p : pads) {
        char out[32];
        std::memset(out, '#', sizeof out);
        int32_t n = CVulaZ(p.v, p.width, out);
        EXPECT_EQ(std::string(out, static_cast<size_t>(n)), p.zero);
        EXPECT_EQ(out[n], '#');  // nothing past the digits
        n = CVulaS(p.v, p.width, out);
        EXPECT_EQ(std::string(out, static_cast<size_t>(n)), p.space);
    }
}

TEST(Conversions, FloatText)
{
    struct Case {
        double v;
        int32_t width, prec;
        char format, decimal;
        const char *text;
    } cases[] = {
        {1.5, 20, 0, 'f', '.', "                   2"},
        {2.5, 20, 0, 'f', '.', "                   2"},  // printf's digits: halves to even
        {-1234.5678, 12, 2, 'f', ',', "    -1234,57"},
        {1234.5678, 13, 6, 'e', '.', " 1.234568e+03"},
        {1234.5678, 10, 6, 'n', '.', "   1234.57"},
        {1234.5678, 10, 6, 'l', '.', "1234.57"},  // unpadded
        {0.000012345, 10, 3, 'g', '.', "  1.23e-05"},
        {1e300, 20, 2, 'f', '.', "           1.00e+300"},  // too wide for 'f'
        {1234567.891, 0, 2, 'f', '.', "1234567.89"},       // no width: fits prec + 10
    };
    // len must equal the length of the text written, whether or not padding was applied.
    for (const Case &c : cases) {
        char buf[64];
        int32_t len = -1;
        EXPECT_EQ(CVfa(c.v, c.width, c.prec, c.format, c.decimal, buf, &len), OK);
        EXPECT_STREQ(buf, c.text) << c.v << " " << c.format;
        EXPECT_EQ(len, static_cast<int32_t>(strlen(c.text)));
    }
    double d = 0;
    // With ',' as the decimal character, the blanks around " 12,5 " are accepted, but a trailing
    // 'x' is a syntax error.
    EXPECT_EQ(CVafL(" 12,5 ", ',', &d, 3), OK);
    EXPECT_EQ(d, 12.5);
    EXPECT_EQ(CVafL("12.5x", '.', &d, 3), CV_SYNTAX);
}

// Bit n lives in byte n / 8 under the mask 1 << (n % 8). So bit 9 sets byte 1 to 2, and bit 31
// sets byte 3 to 0x80. qxBTtest answers 1 or 0.
TEST(BitMaps, SetClearTest)
{
    char map[4] = {0, 0, 0, 0};
    qxBTset(0, map);
    qxBTset(9, map);
    qxBTset(31, map);
    EXPECT_EQ(map[0], 1);
    EXPECT_EQ(map[1], 2);
    EXPECT_EQ(static_cast<unsigned char>(map[3]), 0x80);
    EXPECT_EQ(qxBTtest(9, map), 1);
    EXPECT_EQ(qxBTtest(8, map), 0);
    qxBTclear(9, map);
    EXPECT_EQ(map[1], 0);
}

}  // namespace
