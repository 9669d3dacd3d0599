// Hexadecimal-digit attributes, the installation-set query, whole-character
// copies and stepping back one character, in each installation set.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "cm.h"

namespace {

// The fixture puts the process back into the UTF8 set after each test, so a test that switches
// sets cannot leak its choice into the next one. A failed switch fails the test that just ran.
class CharsetStep : public ::testing::Test {
protected:
    void TearDown() override { ASSERT_EQ(CMset_charset("UTF8"), OK); }
};

// The pointer stays valid only while s lives. For a temporary built from a literal, that means to
// the end of the full expression that contains the call.
const u_char *U(const std::string &s) { return reinterpret_cast<const u_char *>(s.data()); }

// Every byte is checked in each set. Only the ASCII hex digits carry CM_A_XDIGIT, whichever set is
// active, and CMischarset_utf8 is nonzero only while UTF8 is the set.
TEST_F(CharsetStep, HexDigitAttributeInEverySet)
{
    for (const char *set : {"UTF8", "ISO88591", "GBK"}) {
        ASSERT_EQ(CMset_charset(set), OK);
        EXPECT_EQ(CMischarset_utf8() != 0, std::strcmp(set, "UTF8") == 0) << set;
        for (int c = 0; c < 256; ++c) {
            // strchr also matches the terminating NUL when c is 0, so c != 0 keeps byte 0 out of
            // the hex set.
            const bool hex = std::strchr("0123456789ABCDEFabcdef", c) && c != 0;
            EXPECT_EQ((CM_AttrTab[c] & CM_A_XDIGIT) != 0, hex) << set << " byte " << c;
        }
    }
    // Whole UTF-8 characters: only the ASCII digits and letters count.
    EXPECT_TRUE(cmu_getutf8property(U("f"), 1) & CM_A_XDIGIT);
    // cmu_getutf8property takes a character's bytes and its length, so multi-byte characters are
    // judged whole.
    EXPECT_FALSE(cmu_getutf8property(U("g"), 1) & CM_A_XDIGIT);
    EXPECT_FALSE(cmu_getutf8property(U("\xEF\xBC\xA1"), 3) & CM_A_XDIGIT);  // fullwidth A
    EXPECT_FALSE(cmu_getutf8property(U("\xD9\xA3"), 2) & CM_A_XDIGIT);      // Arabic-Indic 3
}

// cmicopy copies no more than len bytes and never part of a character, and it returns the count
// copied. For example, "a\xC3\xA9b" with len 2 copies only 'a', because the two-byte character
// would end at byte 3. A stray continuation byte counts as a character of its own, and a len of
// zero or below copies nothing.
TEST_F(CharsetStep, CopyWholeCharacters)
{
    struct Case {
        const char *set;
        std::string src;
        int32_t len;
        int32_t copied;
    } cases[] = {
        {"UTF8",
         "a\xC3\xA9"
         "b",
         2, 1},  // the cut character stays behind
        {"UTF8",
         "a\xC3\xA9"
         "b",
         3, 3},
        {"UTF8", "\xF0\x9F\x98\x80", 3, 0},
        {"UTF8", "\xA9\xA9", 2, 2},  // stray continuation bytes: one each
        {"GBK", "\xB0\xA1x", 1, 0},
        {"GBK", "\xB0\xA1x", 2, 2},
        {"GBK", "x\xB0\xA1", 2, 1},
        {"ISO88591", "\xE9\xE8", 1, 1},
        {"UTF8", "abc", 0, 0},
        {"UTF8", "abc", -4, 0},
    };
    for (const Case &c : cases) {
        ASSERT_EQ(CMset_charset(c.set), OK);
        // The 0xEE fill works as a sentinel. The buffer is longer than any count in the cases, so
        // dst[copied] is always in range.
        std::vector<u_char> dst(8, 0xEE);
        EXPECT_EQ(cmicopy(U(c.src), c.len, dst.data()), c.copied) << c.set << " " << c.src;
        // With a count of 0, memcmp compares nothing and yields 0.
        EXPECT_EQ(std::memcmp(dst.data(), c.src.data(), static_cast<size_t>(c.copied)), 0);
        EXPECT_EQ(dst[static_cast<size_t>(c.copied)], 0xEE) << "copied past the count";
    }
}

// cmupct(pos, start) steps back from pos to the first byte of the previous character and never
// goes below start. A pos at or before start gives start. A continuation byte whose lead lies
// outside [start, pos) counts alone, so the emoji with start 2 steps from 4 to 3.
TEST(Utf8Step, PreviousCharacterNeverBeforeStart)
{
    struct Case {
        std::string text;
        size_t start, pos, expect;
    } cases[] = {
        {"a\xC3\xA9", 0, 3, 1},
        {"a\xC3\xA9", 0, 1, 0},
        {"\xF0\x9F\x98\x80", 0, 4, 0},
        {"x\xE2\x82\xAC", 0, 4, 1},
        {"\xC3\xA9\xA9", 0, 3, 2},  // the last byte is stray: a character alone
        {"\xA9\xA9", 0, 2, 1},
        {"\xC3\xA9", 1, 2, 1},  // the lead lies before start
        {"\xF0\x9F\x98\x80", 2, 4, 3},
        {"abc", 2, 2, 2},  // at start: stays
        {"abc", 2, 1, 2},  // before start: start
        {"\x80\x80\x80\x80\x80", 0, 5, 4},
    };
    for (const Case &c : cases) {
        const u_char *t = U(c.text);
        // The returned pointer is turned into an offset from the text so it can be compared with
        // the expected index.
        EXPECT_EQ(cmupct(t + c.pos, t + c.start) - t, static_cast<ptrdiff_t>(c.expect))
            << c.start << " " << c.pos;
    }
}

// The second-byte answer agrees with a walk from the start of the text.
TEST_F(CharsetStep, SecondByteOfDoubleByteCharacter)
{
    // cmkcheck(pos, start) is nonzero when the byte just before pos is the second byte of a
    // double-byte character, counted from start. In "a\xA1\xA1", pos 3 gives 1 because the walk
    // reads 'a' and then the pair. In "\xA1\xA1\xA1", pos 3 gives 0 because byte 2 starts a new
    // character. The case "\xB0\x41" shows that 0x41 is taken as a second byte.
    ASSERT_EQ(CMset_charset("GBK"), OK);
    struct Case {
        std::string text;
        size_t pos;
        int32_t second;
    } cases[] = {
        {"\xB0\xA1\xB0\xA1", 2, 1}, {"\xB0\xA1\xB0\xA1", 3, 0}, {"\xB0\xA1\xB0\xA1", 4, 1},
        {"a\xA1\xA1", 3, 1},        {"\xA1\xA1\xA1", 3, 0},     {"x\x41", 2, 0},
        {"\xB0\x41", 2, 1},         {"\xB0\x41", 1, 0},         {"\xB0\x41", 0, 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(cmkcheck(U(c.text) + c.pos, U(c.text)), c.second) << c.pos;

    // The fixed seed makes the 2000 rounds the same on every run. The alphabet mixes ASCII, 0x80,
    // 0xFF and bytes that can lead or follow in GBK.
    std::mt19937 rng(17);
    const u_char alphabet[] = {'a', ' ', 0x41, 0x7E, 0x80, 0xA1, 0xB0, 0xFE, 0xFF};
    for (int round = 0; round < 2000; ++round) {
        std::vector<u_char> t(1 + rng() % 12);
        for (u_char &b : t) b = alphabet[rng() % sizeof alphabet];
        std::vector<bool> second(t.size() + 1, false);
        // The reference walk moves from character to character with CMbytecnt. A two-byte count on
        // the last byte marks nothing, because its second byte lies past the text.
        for (size_t i = 0; i < t.size();) {
            size_t n = static_cast<size_t>(CMbytecnt(&t[i]));
            if (n == 2 && i + 1 < t.size()) second[i + 1] = true;
            i += n;
        }
        // second has size + 1 entries, so second[pos - 1] is in range for every pos from 1 to
        // size.
        for (size_t pos = 1; pos <= t.size(); ++pos)
            ASSERT_EQ(cmkcheck(t.data() + pos, t.data()) != 0, second[pos - 1]) << pos;
    }

    // Once the set is UTF8 again, the GBK pair that gave 1 above is no longer reported as ending
    // in a second byte.
    ASSERT_EQ(CMset_charset("UTF8"), OK);
    EXPECT_EQ(cmkcheck(U("\xB0\xA1") + 2, U("\xB0\xA1")), 0);
}

}  // namespace
