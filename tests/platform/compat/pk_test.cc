/*
 * Checks packed decimal conversions from and to text, bytes, integers and doubles, together with
 * rescaling, addition, division and comparison. Values live in 20-byte Pk buffers. pk() fills them
 * through CVapk, and text() formats them back through CVpka, so most cases are stated as text.
 * Buffers are often prefilled with 0xEE so that a failing call can be shown to have written
 * nothing. Two seeded random tests compare MHpkadd across its same-scale and mixed-scale cases and
 * against digit-by-digit sums of text.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <cstring>
#include <string>
#include <vector>

#include "cv.h"
#include "mh.h"

namespace {

// A packed value with room for 39 digits.
struct Pk {
    // 39 / 2 + 1 = 20 bytes hold the largest precision.
    unsigned char b[20];
};

// A failed CVapk is recorded as a test failure, but the buffer is still returned.
Pk pk(const char *text, int p, int s)
{
    Pk v;
    std::memset(v.b, 0xEE, sizeof v.b);
    EXPECT_EQ(CVapk(text, '.', p, s, v.b), OK) << text;
    return v;
}

// Returns "status n" on failure so that it shows in the comparison.
std::string text(const void *packed, int p, int s)
{
    char buf[64];
    int32_t len = -1;
    STATUS st = CVpka(packed, p, s, '.', 0, s, CV_PK_NOWIDTH, buf, &len);
    if (st != OK) return "status " + std::to_string(st);
    return std::string(buf, static_cast<size_t>(len));
}

// The largest magnitude at precision 39.
const std::string k39(39, '9');

TEST(Packed, TextIn)
{
    // Rounding is half away from zero: 1.235 gives 1.24 and -1.235 gives -1.24, while 1.2349 gives
    // 1.23. "99.995" at p 4, s 2 needs five digits after rounding, so it overflows. Leading zeros
    // beyond 39 digits are accepted, precision must lie in 1..39, and scale must not exceed
    // precision.
    struct Case {
        std::string in;
        int p, s;
        STATUS st;
        std::string out;
    } cases[] = {
        {"1.235", 10, 2, OK, "1.24"},
        {"-1.235", 10, 2, OK, "-1.24"},
        {"1.2349", 10, 2, OK, "1.23"},
        {"  +7  ", 3, 1, OK, "7.0"},
        {".5", 1, 0, OK, "1"},
        {"-.4", 1, 0, OK, "0"},  // rounds to zero: no negative zero
        {"0000000000000000000000000000000000000000000012", 2, 0, OK, "12"},
        {"0.00000000000000000000000000000000000000000000000009", 5, 2, OK, "0.00"},
        {k39, 39, 0, OK, k39},
        {"-" + k39, 39, 0, OK, "-" + k39},
        {"99.995", 4, 2, CV_OVERFLOW, ""},  // rounds up to 100.00
        {"1000", 3, 0, CV_OVERFLOW, ""},
        {"1" + k39, 39, 0, CV_OVERFLOW, ""},
        {"12abc", 10, 2, CV_SYNTAX, ""},
        {"1e3", 10, 0, CV_SYNTAX, ""},
        {"", 5, 0, CV_SYNTAX, ""},
        {".", 5, 0, CV_SYNTAX, ""},
        {"1.2.3", 5, 0, CV_SYNTAX, ""},
        {"5", 0, 0, CV_SYNTAX, ""},
        {"5", 40, 0, CV_SYNTAX, ""},
        {"5", 3, 4, CV_SYNTAX, ""},
    };
    for (const Case &c : cases) {
        Pk v;
        std::memset(v.b, 0xEE, sizeof v.b);
        EXPECT_EQ(CVapk(c.in.c_str(), '.', c.p, c.s, v.b), c.st) << c.in;
        if (c.st == OK)
            EXPECT_EQ(text(v.b, c.p, c.s), c.out) << c.in;
        else
            EXPECT_EQ(v.b[0], 0xEE) << c.in << ": written on failure";
    }
    // Another decimal character.
    Pk v;
    // With ',' as the decimal character, a '.' is a syntax error.
    EXPECT_EQ(CVapk("-3,25", ',', 4, 2, v.b), OK);
    EXPECT_EQ(text(v.b, 4, 2), "-3.25");
    EXPECT_EQ(CVapk("3.25", ',', 4, 2, v.b), CV_SYNTAX);
}

TEST(Packed, LayoutSignsAndUntrustedInput)
{
    struct Case {
        const char *in;
        int p, s;
        std::vector<unsigned char> bytes;
    } cases[] = {
        {"123", 3, 0, {0x12, 0x3C}},
        {"-12", 2, 0, {0x01, 0x2D}},  // even precision: a 0 pad nibble first
        {"-0", 1, 0, {0x0C}},
        {"1.5", 4, 1, {0x00, 0x01, 0x5C}},
    };
    // Digits run high nibble first and the sign nibble comes last, C for plus and D for minus, in
    // p / 2 + 1 bytes. "-12" at p 2 needs a pad nibble, giving 0x01 0x2D, "1.5" at p 4, s 1 gives
    // 0x00 0x01 0x5C, and "-0" is stored as positive.
    for (const Case &c : cases) {
        Pk v = pk(c.in, c.p, c.s);
        EXPECT_EQ(std::vector<unsigned char>(v.b, v.b + c.p / 2 + 1), c.bytes) << c.in;
    }
    // 0xB and 0xD read as negative, 0xA, 0xC, 0xE, 0xF as positive.
    const unsigned char neg_b[] = {0x12, 0x3B}, pos_f[] = {0x12, 0x3F}, pos_a[] = {0x12, 0x3A};
    EXPECT_EQ(text(neg_b, 3, 0), "-123");
    EXPECT_EQ(text(pos_f, 3, 0), "123");
    EXPECT_EQ(text(pos_a, 3, 0), "123");
    // A digit nibble above 9, or a bad precision or scale.
    const unsigned char bad[] = {0x1A, 0x3C};
    int64_t i8 = 0;
    double d = 0;
    Pk out;
    EXPECT_EQ(CVpkl8(bad, 3, 0, &i8), CV_SYNTAX);
    EXPECT_EQ(CVpkf(bad, 3, 0, &d), CV_SYNTAX);
    EXPECT_EQ(CVpkpk(bad, 3, 0, 5, 0, out.b), CV_SYNTAX);
    EXPECT_EQ(CVpkl8(pos_f, 40, 0, &i8), CV_SYNTAX);
    EXPECT_EQ(CVpkl8(pos_f, 0, 0, &i8), CV_SYNTAX);
    EXPECT_EQ(CVpkl8(pos_f, 3, 4, &i8), CV_SYNTAX);
    // Only p / 2 + 1 bytes are read: a 1-byte value at the end of a buffer.
    std::vector<unsigned char> one{0x7D};
    EXPECT_EQ(CVpkl8(one.data(), 1, 0, &i8), OK);
    EXPECT_EQ(i8, -7);
}

TEST(Packed, Integers)
{
    // Both readers truncate toward zero; the 32-bit reader overflows outside the int32 range,
    // while -2147483648.9 truncates to INT32_MIN and fits.
    struct Case {
        const char *in;
        int p, s;
        STATUS st8, st4;
        int64_t v;
    } cases[] = {
        {"-2.7", 5, 1, OK, OK, -2},  // truncated toward zero
        {"2.9", 5, 1, OK, OK, 2},
        {"9223372036854775807", 19, 0, OK, CV_OVERFLOW, INT64_MAX},
        {"-9223372036854775808", 19, 0, OK, CV_OVERFLOW, INT64_MIN},
        {"9223372036854775808", 19, 0, CV_OVERFLOW, CV_OVERFLOW, 0},
        {"-2147483648.9", 12, 1, OK, OK, -2147483648LL},
        {"2147483648", 12, 0, OK, CV_OVERFLOW, 2147483648LL},
        {"999999999999999999999.5", 39, 1, CV_OVERFLOW, CV_OVERFLOW, 0},
    };
    for (const Case &c : cases) {
        Pk v = pk(c.in, c.p, c.s);
        int64_t i8 = 0;
        int32_t i4 = 0;
        EXPECT_EQ(CVpkl8(v.b, c.p, c.s, &i8), c.st8) << c.in;
        EXPECT_EQ(CVpkl(v.b, c.p, c.s, &i4), c.st4) << c.in;
        if (c.st8 == OK) {
            EXPECT_EQ(i8, c.v) << c.in;
        }
        if (c.st4 == OK) {
            EXPECT_EQ(i4, c.v) << c.in;
        }
    }
    // The integer is written at scale s, so -42 at s 2 reads "-42.00". 10 at p 2, s 1 needs three
    // digits and overflows, and INT64_MIN's 19 digits fit p 19 but not p 18.
    struct Back {
        int64_t v;
        int p, s;
        STATUS st;
        const char *out;
    } backs[] = {
        {INT64_MIN, 19, 0, OK, "-9223372036854775808"},
        {INT64_MIN, 18, 0, CV_OVERFLOW, nullptr},
        {-42, 5, 2, OK, "-42.00"},
        {0, 1, 1, OK, "0.0"},
        {10, 2, 1, CV_OVERFLOW, nullptr},
    };
    for (const Back &b : backs) {
        Pk v;
        EXPECT_EQ(CVl8pk(b.v, b.p, b.s, v.b), b.st) << b.v;
        if (b.st == OK) {
            EXPECT_EQ(text(v.b, b.p, b.s), b.out);
        }
    }
    Pk v;
    EXPECT_EQ(CVlpk(INT32_MIN, 11, 0, v.b), OK);
    EXPECT_EQ(text(v.b, 11, 0), "-2147483648");
}

TEST(Packed, Doubles)
{
    // Arguments come as p, s, buffer, then the double. 999999.5 rounds to seven digits and
    // overflows at p 6, and NaN and infinity report overflow.
    struct Case {
        double d;
        int p, s;
        STATUS st;
        const char *out;
    } cases[] = {
        {2.675, 10, 2, OK, "2.68"},  // from the shortest text, not the binary value
        {-2.675, 10, 2, OK, "-2.68"},
        {0.1, 5, 3, OK, "0.100"},
        {1e-300, 5, 3, OK, "0.000"},
        {123456.5, 6, 0, OK, "123457"},
        {999999.5, 6, 0, CV_OVERFLOW, nullptr},
        {1e20, 10, 0, CV_OVERFLOW, nullptr},
        {1e38, 39, 0, OK, "100000000000000000000000000000000000000"},
        {1.5e-7, 10, 8, OK, "0.00000015"},
        {9.048226369097059e+17, 20, 2, OK, "904822636909705900.00"},  // shortest digits, not binary
        {NAN, 10, 0, CV_OVERFLOW, nullptr},
        {INFINITY, 10, 0, CV_OVERFLOW, nullptr},
    };
    for (const Case &c : cases) {
        Pk v;
        EXPECT_EQ(CVfpk(c.p, c.s, v.b, c.d), c.st) << c.d;
        if (c.st == OK) {
            EXPECT_EQ(text(v.b, c.p, c.s), c.out) << c.d;
        }
    }
    // Both readers must return the nearest double; for k39, which is 10^39 - 1, that is 1e39.
    struct Out {
        std::string in;
        int p, s;
        double d;
    } outs[] = {
        {"0.1", 1, 1, 0.1},
        {"-12.345", 5, 3, -12.345},
        {k39, 39, 0, 1e39},
        {"0.000000000000000000000000000000000000001", 39, 39, 1e-39},
    };
    for (const Out &o : outs) {
        Pk v = pk(o.in.c_str(), o.p, o.s);
        double d = 0, d8 = 0;
        EXPECT_EQ(CVpkf(v.b, o.p, o.s, &d), OK);
        EXPECT_EQ(CVpkf8(v.b, o.p, o.s, &d8), OK);
        EXPECT_EQ(d, o.d) << o.in;  // the nearest double, exactly
        EXPECT_EQ(d8, o.d) << o.in;
    }
}

TEST(Packed, Rescale)
{
    // Dropped digits round half away from zero. 9.96 becomes 10.0, which needs three digits and
    // overflows at p 2; 12.500 needs five digits, not four; -0.4 becomes an unsigned 0.
    struct Case {
        const char *in;
        int p, s, tp, ts;
        STATUS st;
        const char *out;
    } cases[] = {
        {"1.25", 3, 2, 3, 1, OK, "1.3"},    {"-1.25", 3, 2, 3, 1, OK, "-1.3"},
        {"1.24", 3, 2, 3, 1, OK, "1.2"},    {"9.96", 3, 2, 2, 1, CV_OVERFLOW, nullptr},
        {"12.5", 3, 1, 5, 3, OK, "12.500"}, {"12.5", 3, 1, 4, 3, CV_OVERFLOW, nullptr},
        {"-0.4", 2, 1, 1, 0, OK, "0"},
    };
    for (const Case &c : cases) {
        Pk v = pk(c.in, c.p, c.s), out;
        EXPECT_EQ(CVpkpk(v.b, c.p, c.s, c.tp, c.ts, out.b), c.st) << c.in;
        if (c.st == OK) {
            EXPECT_EQ(text(out.b, c.tp, c.ts), c.out) << c.in;
        }
    }
}

TEST(Packed, TextOut)
{
    // Padding goes right or left within the width, and CV_PK_PLAIN does not pad but still fails
    // when "-3.14" exceeds width 4. A larger scale appends zeros, a smaller one rounds, and on
    // failure buf keeps its 'x' bytes.
    Pk v = pk("-3.14159", 7, 5);
    struct Case {
        int width, scale, option;
        STATUS st;
        const char *out;
    } cases[] = {
        {10, 2, CV_PK_RIGHT, OK, "     -3.14"},    {10, 2, CV_PK_LEFT, OK, "-3.14     "},
        {10, 2, CV_PK_PLAIN, OK, "-3.14"},         {0, 4, CV_PK_NOWIDTH, OK, "-3.1416"},
        {0, 7, CV_PK_NOWIDTH, OK, "-3.1415900"},   {4, 2, CV_PK_RIGHT, CV_OVERFLOW, nullptr},
        {4, 2, CV_PK_PLAIN, CV_OVERFLOW, nullptr},
    };
    for (const Case &c : cases) {
        char buf[64];
        std::memset(buf, 'x', sizeof buf);
        int32_t len = -1;
        EXPECT_EQ(CVpka(v.b, 7, 5, '.', c.width, c.scale, c.option, buf, &len), c.st);
        if (c.st == OK) {
            EXPECT_EQ(std::string(buf, static_cast<size_t>(len)), c.out);
            // The text is terminated, and len does not count the terminator.
            EXPECT_EQ(buf[len], '\0');
        } else {
            EXPECT_EQ(buf[0], 'x');
        }
    }
    Pk half = pk("0.5", 2, 1);
    char buf[8];
    int32_t len;
    EXPECT_EQ(CVpka(half.b, 2, 1, ',', 4, 1, CV_PK_RIGHT, buf, &len), OK);
    EXPECT_STREQ(buf, " 0,5");  // one integer digit at least
}

TEST(Packed, Add)
{
    // The expected rp and rs follow the rule scale = max(sa, sb) and precision = the larger
    // integer digit count + 1 + scale, capped at 39. For -5 + 3.25: 1 + 1 + 2 = 4; for 12.34 at p
    // 39, s 2: 37 + 1 + 2 = 40, which is capped to 39.
    struct Case {
        const char *a;
        int pa, sa;
        const char *b;
        int pb, sb;
        STATUS st;
        int rp, rs;
        const char *sum;
    } cases[] = {
        {"2.5", 2, 1, "0.5", 1, 1, OK, 3, 1, "3.0"},
        {"999", 3, 0, "500", 3, 0, OK, 4, 0, "1499"},
        {"-5", 1, 0, "3.25", 3, 2, OK, 4, 2, "-1.75"},
        {"5", 1, 0, "-5.00", 3, 2, OK, 4, 2, "0.00"},
        {"-999", 3, 0, "-1", 1, 0, OK, 4, 0, "-1000"},
        {k39.c_str(), 39, 0, "-1", 1, 0, OK, 39, 0, "999999999999999999999999999999999999998"},
        {k39.c_str(), 39, 0, "1", 1, 0, CV_OVERFLOW, 0, 0, nullptr},
        // a running sum at precision 39 keeps going while the value fits
        {"12.34", 39, 2, "0.01", 3, 2, OK, 39, 2, "12.35"},
    };
    for (const Case &c : cases) {
        Pk a = pk(c.a, c.pa, c.sa), b = pk(c.b, c.pb, c.sb), r;
        std::memset(r.b, 0xEE, sizeof r.b);
        int32_t rp = -1, rs = -1;
        EXPECT_EQ(MHpkadd(a.b, c.pa, c.sa, b.b, c.pb, c.sb, r.b, &rp, &rs), c.st) << c.a;
        // On failure the result buffer must not be written.
        if (c.st != OK) {
            EXPECT_EQ(r.b[0], 0xEE);
            continue;
        }
        EXPECT_EQ(rp, c.rp) << c.a;
        EXPECT_EQ(rs, c.rs) << c.a;
        EXPECT_EQ(text(r.b, rp, rs), c.sum) << c.a;
    }
}

// Sums of one scale are worked straight on the digits; the same sums with
// one addend at another scale take the general path. Both must agree.
TEST(Packed, AddRefusesBadDigits)
{
    // A bad digit in either operand, including at mixed scales, or a precision of 40 gives
    // CV_SYNTAX, and r is left untouched.
    const unsigned char bad[] = {0x1A, 0x3C}, good[] = {0x12, 0x3C};
    unsigned char r[2] = {0xEE, 0xEE};
    int32_t rp, rs;
    EXPECT_EQ(MHpkadd(bad, 3, 0, good, 3, 0, r, &rp, &rs), CV_SYNTAX);
    EXPECT_EQ(MHpkadd(good, 3, 0, bad, 3, 1, r, &rp, &rs), CV_SYNTAX);
    EXPECT_EQ(MHpkadd(good, 3, 0, good, 40, 0, r, &rp, &rs), CV_SYNTAX);
    EXPECT_EQ(r[0], 0xEE);
    // The pad nibble of an even precision is not a digit.
    const unsigned char padded[] = {0x51, 0x2C};
    unsigned char sum[3];
    ASSERT_EQ(MHpkadd(padded, 2, 0, good, 3, 0, sum, &rp, &rs), OK);
    EXPECT_EQ(text(sum, rp, rs), "135");
}

TEST(Packed, AddPathsAgree)
{
    // A fixed seed makes every run repeat the same cases. digits() gives an optional minus and n
    // random digits, leading zeros allowed.
    std::mt19937_64 rng(18);
    auto digits = [&](int n) {
        std::string t;
        if (rng() % 2) t.push_back('-');
        for (int i = 0; i < n; ++i) t.push_back(static_cast<char>('0' + rng() % 10));
        return t;
    };
    for (int i = 0; i < 2000; ++i) {
        // pb stops at 38 so that pb + 1 is still a valid precision, and s is at most min(pa, pb),
        // so both scales are valid.
        int pa = 1 + static_cast<int>(rng() % 39), pb = 1 + static_cast<int>(rng() % 38);
        int s = static_cast<int>(rng() % (std::min(pa, pb) + 1));
        Pk a = pk(digits(pa).c_str(), pa, 0), b = pk(digits(pb).c_str(), pb, 0);
        // The same digits read at scale s; b also at scale s + 1.
        Pk wide, r1, r2;
        // Moves b to one more fractional digit without changing its value, so the two sums are
        // equal but MHpkadd sees different scales.
        ASSERT_EQ(CVpkpk(b.b, pb, s, pb + 1, s + 1, wide.b), OK);
        int32_t rp1, rs1, rp2, rs2;
        STATUS st1 = MHpkadd(a.b, pa, s, b.b, pb, s, r1.b, &rp1, &rs1);
        STATUS st2 = MHpkadd(a.b, pa, s, wide.b, pb + 1, s + 1, r2.b, &rp2, &rs2);
        if (st2 == CV_OVERFLOW) continue;  // the wider scale can overflow alone
        ASSERT_EQ(st1, OK) << text(a.b, pa, s) << " + " << text(b.b, pb, s);
        // The two results differ in precision and scale, so they are compared by value rather than
        // by bytes.
        EXPECT_EQ(MHpkcmp(r1.b, rp1, rs1, r2.b, rp2, rs2), 0)
            << text(a.b, pa, s) << " + " << text(b.b, pb, s) << " = " << text(r1.b, rp1, rs1)
            << " vs " << text(r2.b, rp2, rs2);
    }
}

// Two values of 39 digits and one scale (a running sum's case) against the
// sum worked out digit by digit on their texts.
TEST(Packed, AddOfLargestPrecisionAgreesWithTextSums)
{
    // Fixed seed for repeatable cases.
    std::mt19937_64 rng(39);
    // Magnitudes as 39-digit texts, most significant digit first.
    auto add = [](const std::string &x, const std::string &y) {
        std::string r(x.size(), '0');
        int carry = 0;
        for (size_t i = x.size(); i-- > 0;) {
            const int d = (x[i] - '0') + (y[i] - '0') + carry;
            r[i] = static_cast<char>('0' + d % 10);
            carry = d / 10;
        }
        return carry ? "1" + r : r;
    };
    auto sub = [](const std::string &x, const std::string &y) {  // x >= y
        std::string r(x.size(), '0');
        int borrow = 0;
        for (size_t i = x.size(); i-- > 0;) {
            int d = (x[i] - '0') - (y[i] - '0') - borrow;
            borrow = d < 0;
            r[i] = static_cast<char>('0' + (d + 10) % 10);
        }
        return r;
    };
    for (int i = 0; i < 20000; ++i) {
        std::string x(39, '0'), y(39, '0');
        // Mostly full lengths, sometimes all nines or equal magnitudes.
        const int nx = rng() % 4 ? 39 : static_cast<int>(rng() % 40);
        const int ny = rng() % 4 ? 39 : static_cast<int>(rng() % 40);
        for (int k = 39 - nx; k < 39; ++k) x[k] = static_cast<char>('0' + rng() % 10);
        for (int k = 39 - ny; k < 39; ++k) y[k] = static_cast<char>('0' + rng() % 10);
        // All nines drive a carry out of 39 digits, and equal magnitudes with opposite signs give
        // zero.
        if (rng() % 16 == 0) x = k39;
        if (rng() % 16 == 0) y = x;
        const bool xneg = rng() % 2, yneg = rng() % 2;
        const int s = static_cast<int>(rng() % 40);
        Pk a = pk(((xneg ? "-" : "") + x).c_str(), 39, 0);
        Pk b = pk(((yneg ? "-" : "") + y).c_str(), 39, 0);
        std::string sum;
        bool neg;
        if (xneg == yneg) {
            sum = add(x, y);
            neg = xneg;
        } else if (x >= y) {
            sum = sub(x, y);
            neg = xneg;
        } else {
            sum = sub(y, x);
            neg = yneg;
        }
        Pk r;
        int32_t rp = 0, rs = 0;
        const STATUS st = MHpkadd(a.b, 39, s, b.b, 39, s, r.b, &rp, &rs);
        // A carry past 39 digits cannot fit the capped precision, so it must be reported as
        // overflow.
        if (sum.size() > 39) {
            EXPECT_EQ(st, CV_OVERFLOW) << x << " " << y;
            continue;
        }
        ASSERT_EQ(st, OK) << x << " " << y;
        EXPECT_EQ(rp, 39);
        EXPECT_EQ(rs, s);
        // A zero sum is stored without a minus sign.
        if (sum == std::string(39, '0')) neg = false;
        // Scale does not change the stored bytes, so scale 0 serves; at p 39 both buffers are
        // fully written, and memcmp covers only written bytes.
        const Pk want = pk(((neg ? "-" : "") + sum).c_str(), 39, 0);
        EXPECT_EQ(std::memcmp(r.b, want.b, sizeof r.b), 0)
            << (xneg ? "-" : "") << x << " + " << (yneg ? "-" : "") << y;
    }
}

TEST(Packed, Divide)
{
    // rp and rs go in as the requested result precision and scale. 1 / -8 = -0.125 rounds to
    // -0.13, and 100 / 0.001 = 100000 needs six digits. k39 / 7 has 38 integer digits plus one
    // scale digit, exceeding 39, while k39 / 10 has 38 plus 1 and fits.
    struct Case {
        const char *a;
        int pa, sa;
        const char *b;
        int pb, sb;
        int rp, rs;
        STATUS st;
        const char *q;
    } cases[] = {
        {"10", 2, 0, "3", 1, 0, 5, 2, OK, "3.33"},
        {"2", 1, 0, "3", 1, 0, 5, 2, OK, "0.67"},
        {"-2", 1, 0, "3", 1, 0, 5, 2, OK, "-0.67"},
        {"1", 1, 0, "-8", 1, 0, 5, 2, OK, "-0.13"},  // -0.125: half away from zero
        {"7.50", 3, 2, "2.5", 2, 1, 3, 0, OK, "3"},
        {"100", 3, 0, "0.001", 4, 3, 6, 0, OK, "100000"},
        {"100", 3, 0, "0.001", 4, 3, 5, 0, CV_OVERFLOW, nullptr},
        {k39.c_str(), 39, 0, "7", 1, 0, 39, 1, CV_OVERFLOW, nullptr},
        {k39.c_str(), 39, 0, "10", 2, 0, 39, 1, OK, "99999999999999999999999999999999999999.9"},
        {"1", 1, 0, "0.0", 2, 1, 5, 2, MH_DIVIDE_BY_ZERO, nullptr},
    };
    for (const Case &c : cases) {
        Pk a = pk(c.a, c.pa, c.sa), b = pk(c.b, c.pb, c.sb), r;
        int32_t rp = c.rp, rs = c.rs;
        EXPECT_EQ(MHpkdiv(a.b, c.pa, c.sa, b.b, c.pb, c.sb, r.b, &rp, &rs), c.st) << c.a;
        if (c.st == OK) {
            EXPECT_EQ(text(r.b, rp, rs), c.q) << c.a << "/" << c.b;
        }
    }
}

TEST(Packed, Compare)
{
    // Values are compared across scales; only the sign of the result is checked, in both orders.
    struct Case {
        const char *a;
        int pa, sa;
        const char *b;
        int pb, sb;
        int sign;
    } cases[] = {
        {"1.0", 2, 1, "1.00", 3, 2, 0},  {"0", 1, 0, "-0.0", 2, 1, 0},
        {"-1", 1, 0, "0", 1, 0, -1},     {"-1", 1, 0, "-2", 1, 0, 1},
        {"1.01", 3, 2, "1.1", 2, 1, -1}, {k39.c_str(), 39, 0, "1", 1, 0, 1},
    };
    for (const Case &c : cases) {
        Pk a = pk(c.a, c.pa, c.sa), b = pk(c.b, c.pb, c.sb);
        int32_t r = MHpkcmp(a.b, c.pa, c.sa, b.b, c.pb, c.sb);
        EXPECT_EQ((r > 0) - (r < 0), c.sign) << c.a << " vs " << c.b;
        int32_t back = MHpkcmp(b.b, c.pb, c.sb, a.b, c.pa, c.sa);
        EXPECT_EQ((back > 0) - (back < 0), -c.sign);
    }
    // A packed -0 as stored by another writer equals 0.
    const unsigned char neg_zero[] = {0x0D}, zero[] = {0x0C};
    EXPECT_EQ(MHpkcmp(neg_zero, 1, 0, zero, 1, 0), 0);
}

}  // namespace
