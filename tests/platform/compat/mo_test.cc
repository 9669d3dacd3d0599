// Management objects: class definition, get, get-next walks, set and the
// standard routines.

#include <gtest/gtest.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "mo.h"

namespace {

// A small indexed class family over an array of rows, numbered 1..3, and two
// single-instance variables.
struct Row {
    // Eight bytes with no room promised for a terminator; row 3 fills all eight, and the name
    // class declares size 8, so its value is expected to read "gammadel".
    char name[8];
    // Null in row 3; the label class reads through MOstrpget and is expected to give an empty
    // value for it.
    const char *label;
    int16_t id;
    int32_t count;
    uint8_t flag;
};

// Index 0 is a filler row that row_index never returns, because get accepts only 1..3 and get-next
// only steps to a row in 1..3.
Row rows[4] = {
    {"none", "zero", 0, 0, 0},
    {"alpha", "first", 11, -7, 1},
    {"beta", "second", 22, 70000, 0},
    {{'g', 'a', 'm', 'm', 'a', 'd', 'e', 'l'}, nullptr, 33, 0, 255},  // 8 bytes, no NUL
};

// Reads the instance as a decimal row number, and an empty instance counts as 0, so a get-next
// from the start of the class lands on row 1. Any text strtol does not consume fully, such as "x",
// gives MO_NO_INSTANCE. Any message other than get or get-next gives MO_BAD_MSG.
int32_t row_index(int32_t msg, void *cdata, int32_t next_len, const char *instance, void **object,
                  char *next_instance)
{
    auto *table = static_cast<Row *>(cdata);
    char *end = nullptr;
    long n = instance[0] ? std::strtol(instance, &end, 10) : 0;
    if (instance[0] && *end) return MO_NO_INSTANCE;
    switch (msg) {
        case MO_GET:
            if (n < 1 || n > 3) return MO_NO_INSTANCE;
            *object = &table[n];
            return MO_OK;
        case MO_GETNEXT:
            // Example: instance "3" gives n + 1 = 4, which is outside 1..3, so the row class has
            // no next instance; the walk test expects the next class to follow.
            if (n + 1 < 1 || n + 1 > 3) return MO_NO_INSTANCE;
            *object = &table[n + 1];
            // MOlongout writes n + 1 as decimal text into next_instance; if it does not fit in
            // next_len bytes with its terminator, the call returns MO_INSTANCE_TRUNCATED in place
            // of MO_OK.
            return MOlongout(MO_INSTANCE_TRUNCATED, n + 1, next_len, next_instance);
        default: return MO_BAD_MSG;
    }
}

// These addresses are the cdata of the var classes; their widths of 4 and 1 byte match the sizes
// declared for those classes.
std::atomic<int32_t> knob{5};
std::atomic<uint8_t> switch_byte{1};

// Each entry gives a class name, a member size, an index class, the member's offset within Row,
// get and set routines, the row table and row_index. MOnoset makes every row class read-only, and
// the all-null entry ends the table.
const MoClassEntry row_classes[] = {
    {0, "test.mo.row.count", 4, 0x2492, "test.mo.row.ix", offsetof(Row, count), MOintget, MOnoset,
     rows, row_index},
    {0, "test.mo.row.id", 2, 0x2492, "test.mo.row.ix", offsetof(Row, id), MOintget, MOnoset, rows,
     row_index},
    {0, "test.mo.row.label", 0, 0x2492, "test.mo.row.ix", offsetof(Row, label), MOstrpget, MOnoset,
     rows, row_index},
    {0, "test.mo.row.name", 8, 0x2492, "test.mo.row.ix", offsetof(Row, name), MOstrget, MOnoset,
     rows, row_index},
    {0, nullptr, 0, 0, nullptr, 0, nullptr, nullptr, nullptr, nullptr},
};

// Single-instance classes, reached only as instance "0": knob through MOcdata_index and switch
// with no index routine.
const MoClassEntry var_classes[] = {
    {0, "test.mo.var.knob", 4, 0x6DB2, nullptr, 0, MOintget, MOintset, &knob, MOcdata_index},
    {0, "test.mo.var.switch", 1, 0x6DB2, nullptr, 0, MOintget, MOintset, &switch_byte, nullptr},
    {0, nullptr, 0, 0, nullptr, 0, nullptr, nullptr, nullptr, nullptr},
};

class MoTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        knob = 5;
        switch_byte = 1;
        ASSERT_EQ(MOclassdef(0x7FFF, row_classes), MO_OK);
        ASSERT_EQ(MOclassdef(0x7FFF, var_classes), MO_OK);
    }
    void TearDown() override
    {
        // Walks each table up to its null-id terminator and removes every class that SetUp
        // registered.
        for (const MoClassEntry *t : {row_classes, var_classes})
            for (; t->mo_classid; ++t) MOclassdel(t->mo_classid);
    }
    // On entry n holds the buffer room and on return the value length; a negative length gives an
    // empty string. A smaller len is used to force truncation.
    static int32_t get(const char *cls, const char *inst, std::string *out,
                       int32_t perms = MO_READ | MO_WRITE, int32_t len = 64)
    {
        char buf[64] = {};
        int32_t n = len;
        int32_t status = MOget(perms, cls, inst, &n, buf, nullptr);
        *out = std::string(buf, static_cast<size_t>(n < 0 ? 0 : n));
        return status;
    }
};

TEST_F(MoTest, GetFormatsMembers)
{
    struct Case {
        const char *cls;
        const char *inst;
        int32_t status;
        const char *value;
    } cases[] = {
        {"test.mo.row.id", "1", MO_OK, "11"},
        {"test.mo.row.count", "1", MO_OK, "-7"},
        {"test.mo.row.count", "2", MO_OK, "70000"},
        {"test.mo.row.name", "2", MO_OK, "beta"},
        {"test.mo.row.name", "3", MO_OK, "gammadel"},  // bounded by the member size
        {"test.mo.row.label", "1", MO_OK, "first"},
        {"test.mo.row.label", "3", MO_OK, ""},  // null pointer
        {"test.mo.var.knob", "0", MO_OK, "5"},
        {"test.mo.var.switch", "0", MO_OK, "1"},
        {"test.mo.row.id", "0", MO_NO_INSTANCE, ""},
        {"test.mo.row.id", "4", MO_NO_INSTANCE, ""},
        {"test.mo.row.id", "x", MO_NO_INSTANCE, ""},
        {"test.mo.var.knob", "1", MO_NO_INSTANCE, ""},
        {"test.mo.nothing", "1", MO_NO_CLASS, ""},
    };
    // Failing cases check only the status, because the output then has no defined content.
    for (const Case &c : cases) {
        std::string v;
        EXPECT_EQ(get(c.cls, c.inst, &v), c.status) << c.cls << " " << c.inst;
        if (c.status == MO_OK) {
            EXPECT_EQ(v, c.value) << c.cls << " " << c.inst;
        }
    }
}

TEST_F(MoTest, GetRefusesWithoutReadPermissionAndCutsLongValues)
{
    std::string v;
    EXPECT_EQ(get("test.mo.row.id", "1", &v, MO_WRITE), MO_NO_READ);
    // Example: row 2's count is 70000, five digits; with len 4 only "700" and its terminator fit,
    // so the status is MO_VALUE_TRUNCATED and the cut text still comes back.
    EXPECT_EQ(get("test.mo.row.count", "2", &v, MO_READ, 4), MO_VALUE_TRUNCATED);
    EXPECT_EQ(v, "700");
}

TEST_F(MoTest, SetWritesWritableClassesOnly)
{
    struct Case {
        const char *cls;
        const char *value;
        int32_t perms;
        int32_t status;
    } cases[] = {
        {"test.mo.var.knob", "100", MO_READ | MO_WRITE, MO_OK},
        {"test.mo.var.knob", "-2147483648", MO_WRITE, MO_OK},
        {"test.mo.var.knob", "2147483648", MO_WRITE, MO_BAD_VALUE},
        {"test.mo.var.knob", "12x", MO_WRITE, MO_BAD_VALUE},
        {"test.mo.var.knob", "", MO_WRITE, MO_BAD_VALUE},
        {"test.mo.var.knob", "7", MO_READ, MO_NO_WRITE},
        {"test.mo.var.switch", "0", MO_WRITE, MO_OK},
        {"test.mo.var.switch", "256", MO_WRITE, MO_BAD_VALUE},
        {"test.mo.var.switch", "-1", MO_WRITE, MO_BAD_VALUE},
    };
    for (const Case &c : cases) {
        // Reset before each case so that the failure checks below compare against known values.
        knob = 5;
        switch_byte = 1;
        EXPECT_EQ(MOset(c.perms, c.cls, "0", c.value), c.status) << c.cls << "=" << c.value;
        if (c.status != MO_OK) {
            EXPECT_EQ(knob.load(), 5);
            EXPECT_EQ(switch_byte.load(), 1);
        }
    }
    // Spaces around the number are accepted.
    EXPECT_EQ(MOset(MO_WRITE, "test.mo.var.knob", "0", " 42 "), MO_OK);
    EXPECT_EQ(knob.load(), 42);
    // Read-only class: refused, row untouched.
    EXPECT_EQ(MOset(MO_READ | MO_WRITE, "test.mo.row.id", "1", "99"), MO_NO_WRITE);
    EXPECT_EQ(rows[1].id, 11);
    EXPECT_EQ(MOset(MO_WRITE, "test.mo.nothing", "0", "1"), MO_NO_CLASS);
}

TEST_F(MoTest, GetNextWalksInstancesThenClasses)
{
    char cls[64] = "test.mo.row.count";
    char inst[16] = "";
    std::vector<std::string> seen;
    for (int i = 0; i < 32; ++i) {
        char buf[64];
        int32_t n = sizeof buf;
        // cls and inst hold the current position on entry and are overwritten with the next one;
        // their sizes bound what MOgetnext may write.
        int32_t status = MOgetnext(MO_READ, sizeof cls, sizeof inst, cls, inst, &n, buf, nullptr);
        if (status == MO_NO_NEXT) break;
        ASSERT_EQ(status, MO_OK);
        if (std::string(cls).rfind("test.mo.", 0) != 0) break;  // classes of other tests
        seen.push_back(std::string(cls) + "/" + inst + "=" + std::string(buf, n));
    }
    const std::vector<std::string> want = {
        "test.mo.row.count/1=-7",    "test.mo.row.count/2=70000",  "test.mo.row.count/3=0",
        "test.mo.row.id/1=11",       "test.mo.row.id/2=22",        "test.mo.row.id/3=33",
        "test.mo.row.label/1=first", "test.mo.row.label/2=second", "test.mo.row.label/3=",
        "test.mo.row.name/1=alpha",  "test.mo.row.name/2=beta",    "test.mo.row.name/3=gammadel",
        "test.mo.var.knob/0=5",      "test.mo.var.switch/0=1",
    };
    EXPECT_EQ(seen, want);
}

TEST_F(MoTest, GetNextInstanceBufferTooSmall)
{
    char cls[64] = "test.mo.row.id";
    char inst[2] = "";
    char buf[16];
    int32_t n = sizeof buf;
    // Instance "1" fits two bytes with its NUL; a class id of 17 bytes does
    // not fit four.
    EXPECT_EQ(MOgetnext(MO_READ, sizeof cls, sizeof inst, cls, inst, &n, buf, nullptr), MO_OK);
    EXPECT_STREQ(inst, "1");
    char small_cls[4] = "tes";
    EXPECT_EQ(MOgetnext(MO_READ, sizeof small_cls, sizeof inst, small_cls, inst, &n, buf, nullptr),
              MO_INSTANCE_TRUNCATED);
}

TEST(MoRoutines, OutputHelpersAndBadSizes)
{
    char buf[8];
    // 1234567 has seven digits and, with its terminator, fills the eight bytes exactly; 12345678
    // needs nine, so the call returns the code passed in, 77.
    EXPECT_EQ(MOlongout(77, 1234567, sizeof buf, buf), MO_OK);
    EXPECT_STREQ(buf, "1234567");
    EXPECT_EQ(MOlongout(77, 12345678, sizeof buf, buf), 77);
    EXPECT_STREQ(buf, "1234567");
    // The eight-letter string is cut to seven characters plus a terminator, and the call returns
    // the code passed in, 78.
    EXPECT_EQ(MOstrout(78, "abcdefgh", sizeof buf, buf), 78);
    EXPECT_STREQ(buf, "abcdefg");
    int32_t x = 3;
    // Three bytes is not a width MOintget or MOintset accepts; MOnoset refuses any set, and x
    // stays 3.
    EXPECT_EQ(MOintget(0, 3, &x, sizeof buf, buf), MO_BAD_SIZE);
    EXPECT_EQ(MOintset(0, 3, &x, "1"), MO_BAD_SIZE);
    EXPECT_EQ(MOnoset(0, 4, &x, "1"), MO_NO_WRITE);
    EXPECT_EQ(x, 3);
    void *obj = nullptr;
    // Message 9 is neither get nor get-next.
    EXPECT_EQ(MOcdata_index(9, &x, 0, "0", &obj, nullptr), MO_BAD_MSG);
    const MoClassEntry empty_id[] = {
        {0, "", 4, 0x2492, nullptr, 0, MOintget, nullptr, &x, nullptr},
        {0, nullptr, 0, 0, nullptr, 0, nullptr, nullptr, nullptr, nullptr},
    };
    // An empty class id and a null table are both refused.
    EXPECT_EQ(MOclassdef(0x7FFF, empty_id), MO_BAD_CLASSDEF);
    EXPECT_EQ(MOclassdef(0x7FFF, nullptr), MO_BAD_CLASSDEF);
}

}  // namespace
