/*
 * MHi8add returns the wrapped 64-bit sum and raises EXINTOVF through the exception frames on
 * overflow; a frame whose handler records the number and continues lets the sum come back. MHround
 * and MHtrunc work on decimal digits, where a negative n acts on tens and hundreds. MHipow raises
 * to integer powers. MHsrand2 seeds MHrand2 and MHrand3, and QXFPsrand seeds QXFPrand, separately.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "ex.h"
#include "mh.h"
#include "tr.h"

namespace {

// The last raised number; reset to 0 before each case, so 0 means nothing was raised.
int32_t raised = 0;
int32_t note_and_continue(EX_ARGS *args)
{
    raised = args->exarg_num;
    return EXCONTINUES;
}

TEST(Arithmetic, I8AddRaisesIntegerOverflowAndWraps)
{
    EX_CONTEXT frame;
    // Without a continuing frame, the overflow signal would go uncaught instead of returning the
    // wrapped sum.
    ASSERT_EQ(EXsetup(note_and_continue, &frame), OK);
    struct Case {
        int64_t a, b, sum;
        bool overflow;
    } cases[] = {
        {2, 3, 5, false},
        {INT64_MAX, -1, INT64_MAX - 1, false},
        {INT64_MAX, 1, INT64_MIN, true},
        {INT64_MIN, -1, INT64_MAX, true},
        {INT64_MIN, INT64_MAX, -1, false},
    };
    for (const Case &c : cases) {
        raised = 0;
        EXPECT_EQ(MHi8add(c.a, c.b), c.sum) << c.a << " + " << c.b;
        EXPECT_EQ(raised, c.overflow ? EXINTOVF : 0) << c.a << " + " << c.b;
    }
    EXPECT_EQ(EXdelete(), OK);
}

TEST(Arithmetic, DecimalRoundingOfDoubles)
{
    struct Case {
        double x;
        int32_t n;
        double round, trunc;
    } cases[] = {
        {0.29, 2, 0.29, 0.29},  // 0.28999999999999998 in binary: the text decides
        {2.675, 2, 2.68, 2.67},
        {-2.675, 2, -2.68, -2.67},
        {1.5, 0, 2, 1},
        {2.5, 0, 3, 2},
        {-0.5, 0, -1, -0.0},
        {1234.5678, -2, 1200, 1200},
        {1250, -2, 1300, 1200},
        {0.004, 2, 0, 0},
        {0.005, 2, 0.01, 0},
        {9.996, 2, 10, 9.99},
        {1e300, 2, 1e300, 1e300},
        {1.7976931348623157e308, -307, INFINITY, 1.7e308},
        {-1.7976931348623157e308, -307, -INFINITY, -1.7e308},  // rounding up past the range
        {2.2250738585072014e-308, 330, 2.2250738585072014e-308, 2.2250738585072014e-308},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(MHround(c.x, c.n), c.round) << c.x << " " << c.n;
        EXPECT_EQ(MHtrunc(c.x, c.n), c.trunc) << c.x << " " << c.n;
    }
    // NaN passes through rounding, and -infinity through truncation.
    EXPECT_TRUE(std::isnan(MHround(NAN, 2)));
    EXPECT_EQ(MHtrunc(-INFINITY, 2), -INFINITY);
    EXPECT_EQ(MHipow(2, 10), 1024);
    EXPECT_EQ(MHipow(-3, 3), -27);
    // A negative exponent gives the reciprocal: 2 to the -2 is 0.25.
    EXPECT_EQ(MHipow(2, -2), 0.25);
}

TEST(Random, SeedsRepeatSequencesAndRangesHold)
{
    // Interleaves the three generators, so a repeated seed must reproduce the whole mixed
    // sequence.
    auto draw = [](int n) {
        std::vector<double> v;
        for (int i = 0; i < n; ++i) {
            v.push_back(MHrand2());
            v.push_back(MHrand3());
            v.push_back(QXFPrand());
        }
        return v;
    };
    MHsrand2(42);
    QXFPsrand(42);
    std::vector<double> first = draw(200);
    MHsrand2(42);
    QXFPsrand(42);
    EXPECT_EQ(draw(200), first);
    MHsrand2(43);
    QXFPsrand(43);
    EXPECT_NE(draw(200), first);
    // Per triple: MHrand2 lies in 0..0xFFFFFF, MHrand3 in 0..0x7FFFFFFF, QXFPrand in [0, 1).
    for (size_t i = 0; i < first.size(); i += 3) {
        EXPECT_GE(first[i], 0);
        EXPECT_LE(first[i], 0xFFFFFF);
        EXPECT_GE(first[i + 1], 0);
        EXPECT_LE(first[i + 1], 0x7FFFFFFF);
        EXPECT_GE(first[i + 2], 0.0);
        EXPECT_LT(first[i + 2], 1.0);
    }
    // The two generators are separate: seeding one leaves the other's
    // sequence alone.
    QXFPsrand(7);
    double f1 = QXFPrand();
    QXFPsrand(7);
    // Reseeding MHsrand2 between the seed and the draw must not move QXFPrand's sequence.
    MHsrand2(99);
    EXPECT_EQ(QXFPrand(), f1);
}

}  // namespace
