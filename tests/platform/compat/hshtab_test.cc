// The keyed entry table: entries found by their whole key, the entry
// limit, refused sizes.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "hsh.h"

namespace {

TEST(HshEntryTable, InsertFindAndLimits)
{
    HSH_TABLE *t = HSH_New(3, 8, 12, 1, 40, "", 2);
    ASSERT_NE(t, nullptr);
    // Many keys in three chains, keys that are prefixes of each other, an
    // empty key and keys that differ only in trailing bytes.
    const std::string keys[] = {
        "a", "ab", "abc", "", std::string("a\xff", 2), std::string("a\0", 2), "b", "zz"};
    for (size_t i = 0; i < std::size(keys); ++i) {
        auto *e = static_cast<int32_t *>(HSH_Insert(t, keys[i].data(),
                                                    static_cast<int32_t>(keys[i].size()),
                                                    static_cast<int32_t>(8 + keys[i].size())));
        ASSERT_NE(e, nullptr) << i;
        EXPECT_EQ(e[1], 0);  // zero-filled
        e[0] = static_cast<int32_t>(i) + 100;
        EXPECT_EQ(std::memcmp(reinterpret_cast<char *>(e) + 8, keys[i].data(), keys[i].size()), 0);
    }
    for (size_t i = 0; i < std::size(keys); ++i) {
        auto *e = static_cast<int32_t *>(
            HSH_Find(t, keys[i].data(), static_cast<int32_t>(keys[i].size())));
        ASSERT_NE(e, nullptr) << i;
        EXPECT_EQ(e[0], static_cast<int32_t>(i) + 100) << i;
    }
    EXPECT_EQ(HSH_Find(t, "abcd", 4), nullptr);
    EXPECT_EQ(HSH_Find(t, "c", 1), nullptr);
    // An entry too small for its key, a negative key length.
    EXPECT_EQ(HSH_Insert(t, "abcdef", 6, 12), nullptr);
    EXPECT_EQ(HSH_Insert(t, "a", -1, 12), nullptr);
    HSH_Release(t);
    HSH_Release(nullptr);

    HSH_TABLE *small = HSH_New(1031, 48, 52, 1, 2, "", 2);
    ASSERT_NE(small, nullptr);
    EXPECT_NE(HSH_Insert(small, "x", 1, 49), nullptr);
    EXPECT_NE(HSH_Insert(small, "y", 1, 49), nullptr);
    EXPECT_EQ(HSH_Insert(small, "z", 1, 49), nullptr);  // full
    HSH_Release(small);
    EXPECT_EQ(HSH_New(0, 0, 4, 1, 1, "", 0), nullptr);

    // Enough entries to outgrow the first area the table comes with.
    HSH_TABLE *many = HSH_New(7, 48, 52, 1, 0x7fffffff, "", 2);
    ASSERT_NE(many, nullptr);
    for (int32_t i = 0; i < 300; ++i) {
        auto *e = static_cast<int32_t *>(HSH_Insert(many, &i, 4, 52));
        ASSERT_NE(e, nullptr) << i;
        e[0] = i * 3;
    }
    for (int32_t i = 0; i < 300; ++i) {
        auto *e = static_cast<int32_t *>(HSH_Find(many, &i, 4));
        ASSERT_NE(e, nullptr) << i;
        EXPECT_EQ(e[0], i * 3);
    }
    HSH_Release(many);
}

}  // namespace
