// The string routines of the shared table: c comparison, the length
// without trailing white space and trimming in place.
#include <gtest/gtest.h>

#include <string>

#include "cm.h"
#include "st.h"

namespace {

class StringSlots : public ::testing::Test {
protected:
    void TearDown() override { ASSERT_EQ(CMset_charset("UTF8"), OK); }
};

int sign(int32_t v) { return (v > 0) - (v < 0); }

TEST_F(StringSlots, CCompareSkipsBlanksAndNul)
{
    auto cmp = reinterpret_cast<ST_CCOMPARE_FUNC>(ST_fvp[ST_SLOT_CCOMPARE]);
    ASSERT_NE(cmp, nullptr);
    struct Case {
        const char *set;
        std::string a, b;
        int order;
    } cases[] = {
        {"UTF8", "a b", "ab", 0},
        {"UTF8", "ab", "ab   ", 0},
        {"UTF8", std::string("a\0b", 3), "ab", 0},
        {"UTF8", "", "   ", 0},
        {"UTF8", "ab", "abc", -1},
        {"UTF8", "abc", "ab ", 1},
        {"UTF8", "\xE9", "z", 1},  // bytes compare unsigned
        {"UTF8", "a\t", "a", 1},   // only blanks and NUL are passed over
        {"UTF8",
         "a\xA1\xA1"
         "b",
         "ab", 1},
        {"GBK",
         "a\xA1\xA1"
         "b",
         "ab", 0},
        {"GBK", "\xB0\xA1\xA1\xA1", "\xB0\xA1", 0},
        {"GBK", "\xB0\xA1\xA1x", "\xB0\xA1x", 1},  // A1 x is a character, not a blank
        {"ISO88591",
         "a\xA1\xA1"
         "b",
         "ab", 1},
    };
    for (const Case &c : cases) {
        ASSERT_EQ(CMset_charset(c.set), OK);
        EXPECT_EQ(sign(cmp(c.a.data(), static_cast<int32_t>(c.a.size()), c.b.data(),
                           static_cast<int32_t>(c.b.size()))),
                  c.order)
            << c.set << " '" << c.a << "' '" << c.b << "'";
        EXPECT_EQ(sign(cmp(c.b.data(), static_cast<int32_t>(c.b.size()), c.a.data(),
                           static_cast<int32_t>(c.a.size()))),
                  -c.order);
    }
    EXPECT_EQ(cmp(nullptr, 0, "  ", 2), 0);
}

TEST_F(StringSlots, TrailingWhiteSpace)
{
    auto len = reinterpret_cast<ST_TRIMLEN_FUNC>(ST_fvp[ST_SLOT_TRIMLEN]);
    auto trim = reinterpret_cast<ST_TRIM_FUNC>(ST_fvp[ST_SLOT_TRIM]);
    ASSERT_NE(len, nullptr);
    ASSERT_NE(trim, nullptr);
    struct Case {
        const char *set;
        std::string text;
        int32_t kept;
    } cases[] = {
        {"UTF8", "ab  \t\r\n", 2},
        {"UTF8", "a b ", 3},
        {"UTF8", "   ", 0},
        {"UTF8", "", 0},
        {"UTF8", "ab\xC2\xA0", 4},  // a no-break space is kept under UTF-8
        {"ISO88591", "ab\xA0 ", 2},
        {"GBK", "ab\xA1\xA1 ", 2},
        {"GBK", "\xB0\xA1\xA1\xA1", 2},
        {"GBK", "\xA1\xA1\xA1", 3},  // a cut last character is no blank
    };
    for (const Case &c : cases) {
        ASSERT_EQ(CMset_charset(c.set), OK);
        EXPECT_EQ(len(c.text.data(), static_cast<int32_t>(c.text.size())), c.kept)
            << c.set << " '" << c.text << "'";
        std::string copy = c.text;
        EXPECT_EQ(trim(copy.data()), c.kept);
        EXPECT_EQ(std::string(copy.c_str()), c.text.substr(0, static_cast<size_t>(c.kept)));
    }
    EXPECT_EQ(len("ab  ", 0), 0);
    EXPECT_EQ(trim(nullptr), 0);
    // Slots this layer does not fill stay empty.
    EXPECT_EQ(ST_fvp[6], nullptr);
}

}  // namespace
