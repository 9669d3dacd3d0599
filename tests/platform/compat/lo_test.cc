/*
 * LOfroms builds a LOCATION from kind flags and a text, and LOexist checks it on disk. A plain
 * LO_PATH must be a directory, while LO_FILENAME also accepts a file. An empty or null text, a
 * kind of 0 or 64, and a text of LO_MAX_LOC bytes are all refused.
 */
#include <gtest/gtest.h>

#include <string>

#include "lo.h"

namespace {

TEST(Locations, MakeAndTest)
{
    std::string dir = ::testing::TempDir();
    struct Case {
        int32_t kind;
        std::string text;
        STATUS from, exist;
    } cases[] = {
        {LO_PATH | LO_FILENAME, dir, OK, OK},
        {LO_PATH, dir, OK, OK},
        {LO_PATH, "/proc/self/exe", OK, E_LO_NO_SUCH},  // exists, but not a directory
        {LO_FILENAME, "/proc/self/exe", OK, OK},
        {LO_PATH | LO_FILENAME, dir + "/no/such/lib/server", OK, E_LO_NO_SUCH},
        {LO_PATH, "", E_LO_BAD_NAME, E_LO_BAD_NAME},
        {0, dir, E_LO_BAD_NAME, E_LO_BAD_NAME},
        {64, dir, E_LO_BAD_NAME, E_LO_BAD_NAME},
        {LO_PATH, std::string(LO_MAX_LOC, 'a'), E_LO_BAD_NAME, E_LO_BAD_NAME},
    };
    for (const Case &c : cases) {
        LOCATION loc;
        EXPECT_EQ(LOfroms(c.kind, c.text.c_str(), &loc), c.from) << c.text.substr(0, 40);
        // A location that LOfroms refused reports E_LO_BAD_NAME from LOexist as well.
        EXPECT_EQ(LOexist(&loc), c.exist) << c.text.substr(0, 40);
    }
    LOCATION loc;
    EXPECT_EQ(LOfroms(LO_PATH, nullptr, &loc), E_LO_BAD_NAME);
}

}  // namespace
