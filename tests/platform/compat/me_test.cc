/*
 * Covers the memory layer. QXMEreqmem hands out blocks counted by MEtest_live_blocks and freed
 * with MEfree, and its status pointer may be null. QXMEmove copies a source into a fixed-capacity
 * target and pads the rest. MEtest_fail_nth makes a single later request fail, and setting it to 0
 * cancels that.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "me.h"

namespace {

TEST(Memory, ZeroFillAndRelease)
{
    int64_t live = MEtest_live_blocks();
    STATUS status = -1;
    auto *p = static_cast<unsigned char *>(QXMEreqmem(0, 300, 1, &status));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(status, OK);
    // The request with third argument 1 must come back with all 300 bytes zero.
    for (int i = 0; i < 300; ++i) ASSERT_EQ(p[i], 0) << i;
    EXPECT_EQ(MEtest_live_blocks(), live + 1);
    EXPECT_EQ(MEfree(p), OK);
    EXPECT_EQ(MEtest_live_blocks(), live);
    EXPECT_EQ(MEfree(nullptr), E_ME_BAD_FREE);
}

TEST(Memory, MoveCopiesThenPadsOrCuts)
{
    struct Case {
        int32_t source_length, capacity;
        const char *expected;  // the 8 target bytes afterwards
    } cases[] = {
        {3, 6, "abc...##"},                       // padded to the capacity
        {5, 3, "abc#####"},                       // cut at the capacity
        {0, 2, "..######"}, {-4, 2, "..######"},  // a negative length counts as 0
        {3, 0, "########"}, {3, -1, "########"},
    };
    for (const auto &c : cases) {
        char target[8];
        std::memset(target, '#', sizeof target);
        // Copies min(length, capacity) bytes, then fills up to capacity with '.'. For example, 3
        // into 6 gives "abc..."; bytes past the capacity keep their '#'.
        QXMEmove(c.source_length, "abcde", '.', c.capacity, target);
        EXPECT_EQ(std::string(target, 8), c.expected) << c.source_length << " " << c.capacity;
    }
}

TEST(Memory, ZeroSizeRequestGivesUsableBlock)
{
    // A null status pointer is accepted, and a zero-size block can still be freed.
    void *p = QXMEreqmem(0, 0, 0, nullptr);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(MEfree(p), OK);
}

// The n-th next request fails, exactly once, whichever n.
TEST(Memory, FailureInjectionHitsOnlyTheNthRequest)
{
    for (int n = 1; n <= 3; ++n) {
        MEtest_fail_nth(n);
        void *blocks[4];
        STATUS st[4];
        for (int i = 0; i < 4; ++i) blocks[i] = QXMEreqmem(0, 16, 0, &st[i]);
        for (int i = 0; i < 4; ++i) {
            // Request n-1, counting from 0, is the only one that fails; the others succeed and are
            // freed.
            if (i == n - 1) {
                EXPECT_EQ(blocks[i], nullptr) << "n=" << n;
                EXPECT_EQ(st[i], E_ME_NO_MEMORY);
            } else {
                EXPECT_NE(blocks[i], nullptr) << "n=" << n << " i=" << i;
                EXPECT_EQ(st[i], OK);
                MEfree(blocks[i]);
            }
        }
    }
    MEtest_fail_nth(2);
    // 0 replaces the pending failure, so both requests below succeed.
    MEtest_fail_nth(0);  // cancelled
    void *p = QXMEreqmem(0, 8, 0, nullptr);
    void *q = QXMEreqmem(0, 8, 0, nullptr);
    EXPECT_NE(p, nullptr);
    EXPECT_NE(q, nullptr);
    MEfree(p);
    MEfree(q);
}

}  // namespace
