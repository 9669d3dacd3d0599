// Timing arithmetic and the commit decision.
#include "kpload.h"

#include <gtest/gtest.h>

namespace {

TEST(Timing, ElapsedTimeAndRate)
{
    struct Case {
        timespec start, now;
        uint64_t rows;
        int32_t seconds, nanoseconds;
        uint64_t rate;
    };
    const Case cases[] = {
        {{100, 0}, {102, 0}, 1000, 2, 0, 500},
        // A negative nanosecond difference borrows one second.
        {{100, 900000000}, {101, 100000000}, 1000, 0, 200000000, 5000},
        {{100, 500000000}, {103, 250000000}, 5500, 2, 750000000, 2000},
        {{0, 0}, {0, 1}, 3, 0, 1, 3000000000ULL},
        // No time elapsed: the rate is the row count, never a division by 0.
        {{100, 5}, {100, 5}, 42, 0, 0, 42},
        {{100, 5}, {100, 5}, 0, 0, 0, 0},
        // A clock set back: no division by a negative span either.
        {{100, 0}, {99, 0}, 7, -1, 0, 7},
    };
    for (const Case &c : cases) {
        int32_t s = -99, ns = -99;
        uint64_t rate = 99;
        timinginfo(&c.start, &c.now, c.rows, &s, &ns, &rate);
        EXPECT_EQ(s, c.seconds);
        EXPECT_EQ(ns, c.nanoseconds);
        EXPECT_EQ(rate, c.rate) << c.rows << " rows";
    }
}

TEST(Commit, RollbackOnRejectsUpToTheLimit)
{
    struct Case {
        int rollback, limit, failure;
        uint64_t rejected;
        int allowed;
    };
    const Case cases[] = {
        // Without --errcount the limit is 1: one rejected row rolls back.
        {1, 0, 0, 0, 1},
        {1, 0, 0, 1, 0},
        {1, 5, 0, 4, 1},
        {1, 5, 0, 5, 0},
        {1, 5, 0, 6, 0},
        // With rollback off, rejected rows do not matter.
        {0, 0, 0, 1000, 1},
        {0, 5, 0, 5, 1},
        // Any failure prevents the commit.
        {1, 5, 1, 0, 0},
        {0, 0, 1, 0, 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(commit_allowed(c.rollback, c.limit, c.failure, c.rejected), c.allowed)
            << c.rollback << " " << c.limit << " " << c.failure << " " << c.rejected;
}

}  // namespace
