// Comparison of character values holding UTF-8 text under the session's
// Unicode collation.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "adf.h"
#include "adfint.h"
#include "adustr.h"
#include "aduucol.h"
#include "string_fixture.h"

namespace adu_test {
namespace {

// Collapses a comparison result to -1, 0 or 1, because a comparison need not return a unit value;
// for example 'z' - 'c' = 23 gives 1.
int sign(int32_t v) { return (v > 0) - (v < 0); }

// Every test runs against the "ducet" collation table loaded from the build directory, and the
// environment is put back afterwards.
class Utf8CharCompare : public StringTest {
protected:
    void SetUp() override
    {
        StringTest::SetUp();
        // The old value of QX_COLLATION_DIR is kept, so TearDown can restore it, or unset it if it
        // was absent, and later tests see the environment unchanged.
        const char *old = std::getenv("QX_COLLATION_DIR");
        had_ = old != nullptr;
        saved_dir_ = old ? old : "";
        setenv("QX_COLLATION_DIR", KPLOAD_COLLATION_BUILD_DIR, 1);
        // A fatal failure here ends the set-up, so no test body runs without a loaded table.
        ASSERT_EQ(aduucolinit("ducet", &table_, nullptr), 0);
        cb_.unicode_collation = table_;
        cb_.normal_form = 1;
    }
    void TearDown() override
    {
        // The table is released first, the reverse of the set-up order.
        aduucolterm(&table_);
        if (had_)
            setenv("QX_COLLATION_DIR", saved_dir_.c_str(), 1);
        else
            unsetenv("QX_COLLATION_DIR");
        StringTest::TearDown();
    }
    // The error code is cleared and result is preset to 12345, so a test can tell whether the call
    // wrote a result. A pattern of 0 treats every unit as an ordinary character.
    int32_t compare(Value a, Value b, int32_t *result, int32_t pattern = 0)
    {
        cb_.err_block.err_code = 0;
        *result = 12345;
        return adu_nvchr_utf8comp(&cb_, pattern, a.get(), b.get(), result);
    }
    UnicodeCollationTable *table_ = nullptr;
    bool had_ = false;
    std::string saved_dir_;
};

// Rows whose values end in 8 compare by bytes, and rows ending in 1 compare by the collation. For
// example, "ez" against "éa" is -1 by bytes, because 'e' (0x65) is below the lead byte 0xC3. Under
// the collation é weighs like e at first, so z against a decides, giving 1.
TEST_F(Utf8CharCompare, SettledOnBytesOrByCollation)
{
    struct Row {
        const char *what;
        Value a, b;
        int expected;  // sign of the result
    } rows[] = {
        {"trailing blanks are equal", varying(21, "abc  ", -1, 1), varying(21, "abc", -1, 1), 0},
        {"fixed against varying, trailing blanks", fixed(20, "ab   ", 1), varying(21, "ab", -1, 1),
         0},
        {"prefix sorts first", varying(21, "ab", -1, 1), varying(21, "abc", -1, 1), -1},
        {"'ez' after 'éa' under the collation", varying(21, "ez", -1, 1),
         varying(21,
                 "\xC3\xA9"
                 "a",
                 -1, 1),
         1},
        {"'ez' before 'éa' by bytes under ascii", varying(21, "ez", -1, 8),
         varying(21,
                 "\xC3\xA9"
                 "a",
                 -1, 8),
         -1},
        {"a difference inside a two-byte character starts at its lead byte",
         varying(21,
                 "x\xC3\xA9"
                 "b",
                 -1, 1),
         varying(21,
                 "x\xC3\xA8"
                 "a",
                 -1, 1),
         1},
        {"case is weaker than letters", varying(21, "Ab", -1, 1), varying(21, "ac", -1, 1), -1},
        {"c against varchar ignores blanks", fixed(32, "a b", 1), varying(21, "ab", -1, 1), 0},
        {"c semantics compare the letters", fixed(32, "a c", 1), varying(21, "a b", -1, 1), 1},
        {"a difference in the second word of a long prefix starts at its lead byte",
         varying(21,
                 "abcdefg\xC3\xA9"
                 "bxxxxxxxx",
                 -1, 1),
         varying(21,
                 "abcdefg\xC3\xA8"
                 "axxxxxxxx",
                 -1, 1),
         1},
        {"many trailing blanks", varying(21, "abc" + std::string(21, ' '), -1, 1),
         varying(21, "abc", -1, 1), 0},
        {"empty against blanks", varying(21, "", -1, 1), fixed(20, "   ", 1), 0},
    };
    // Only the sign is checked, because collation results carry no fixed magnitude. The trace
    // names the failing row.
    for (Row &r : rows) {
        SCOPED_TRACE(r.what);
        int32_t result = 0;
        ASSERT_EQ(compare(r.a, r.b, &result), 0);
        EXPECT_EQ(sign(result), r.expected);
    }
}

// Byte order returns the difference of the first differing bytes: 'z' - 'c' = 122 - 99 = 23, even
// thirteen bytes in. For 0xA9 against 0xA8 it is 1.
TEST_F(Utf8CharCompare, ByteOrderGivesTheByteDifference)
{
    int32_t result = 0;
    ASSERT_EQ(compare(varying(21, "abz", -1, 8), varying(21, "abc", -1, 8), &result), 0);
    EXPECT_EQ(result, 'z' - 'c');
    ASSERT_EQ(compare(varying(21, "abcdefghijklmz", -1, 8), varying(21, "abcdefghijklmc", -1, 8),
                      &result),
              0);
    EXPECT_EQ(result, 'z' - 'c');
    ASSERT_EQ(compare(varying(21, "a\xC3\xA9", -1, 0), varying(21, "a\xC3\xA8", -1, 0), &result),
              0);
    EXPECT_EQ(result, 1);
    // Value 2 longer by blanks only: the length of value 1's rest.
    ASSERT_EQ(compare(varying(21, "ab", -1, 8), varying(21, "a   ", -1, 8), &result), 0);
    EXPECT_EQ(sign(result), 1);
}

// A pair that differs first by an accent and by its letters 20,000
// characters later sorts by the letters, whatever the truncation option,
// and nothing is counted as cut.
TEST_F(Utf8CharCompare, LongRestIsComparedWhole)
{
    // The 20,000-character run puts the deciding letters far past the accent. The accent is a
    // weaker difference than letters, so b against a decides, and swapping the values flips the
    // sign.
    const std::string run(20000, 'a');
    for (uint16_t option : {ADF_TRUNC_IGNORE, ADF_TRUNC_WARN, ADF_TRUNC_ERROR}) {
        SCOPED_TRACE(option);
        // Each truncation option is tried in turn, and the counters are read first so that any
        // change made by these comparisons shows.
        cb_.string_truncation = option;
        const int32_t warnings = cb_.warning_count;
        const int32_t cuts = cb_.char_trunc_count;
        int32_t result = 0;
        ASSERT_EQ(compare(varying(21, "e" + run + "b", -1, 1),
                          varying(21, "\xC3\xA9" + run + "a", -1, 1), &result),
                  0);
        EXPECT_EQ(sign(result), 1);
        ASSERT_EQ(compare(varying(21, "\xC3\xA9" + run + "a", -1, 1),
                          varying(21, "e" + run + "b", -1, 1), &result),
                  0);
        EXPECT_EQ(sign(result), -1);
        EXPECT_EQ(cb_.warning_count, warnings);
        EXPECT_EQ(cb_.char_trunc_count, cuts);
    }
}

// In a double-byte installation c semantics also pass over the double-byte
// blank; a lone 0xA1 at the end of a value is not read past.
TEST_F(Utf8CharCompare, DoubleByteBlanksUnderCSemantics)
{
    // Under GBK, the pair 0xA1 0xA1 is the double-byte blank that c semantics skip.
    charset("GBK");
    struct Row {
        const char *what;
        Value a, b;
        int expected;
    } rows[] = {
        {"double-byte blank skipped",
         fixed(32,
               "a\xA1\xA1"
               "b",
               1),
         varying(21, "ab", -1, 1), 0},
        {"lone lead at the end", fixed(32, "ab\xA1", 1), varying(21, "ab", -1, 1), 1},
        {"lone lead at the end of value 2", varying(21, "ab", -1, 1), fixed(32, "ab\xA1", 1), -1},
    };
    for (Row &r : rows) {
        SCOPED_TRACE(r.what);
        int32_t result = 0;
        ASSERT_EQ(compare(r.a, r.b, &result), 0);
        EXPECT_EQ(sign(result), r.expected);
    }
}

// With pattern 1, the unit 0x01 is a pattern character. "abc" then gives 0 against "a\x01", while
// "bbc" sorts after it.
TEST_F(Utf8CharCompare, PatternCharactersGoToTheQuelComparison)
{
    int32_t result = 0;
    result = 12345;
    ASSERT_EQ(compare(varying(21, "abc", -1, 1), varying(21, "a\x01", -1, 1), &result, 1), 0);
    EXPECT_EQ(result, 0);
    ASSERT_EQ(compare(varying(21, "bbc", -1, 1), varying(21, "a\x01", -1, 1), &result, 1), 0);
    EXPECT_GT(result, 0);
    // Without the flag the unit is an ordinary character.
    ASSERT_EQ(compare(varying(21, "abc", -1, 1), varying(21, "a\x01", -1, 1), &result, 0), 0);
    // Without the flag only a written result is required, shown by the 12345 preset having
    // changed.
    EXPECT_NE(result, 12345);
}

TEST_F(Utf8CharCompare, InvalidRestFails)
{
    int32_t result = 0;
    // The byte 0xFF can start no UTF-8 character, so the call fails and sets the error code
    // checked next.
    EXPECT_NE(compare(varying(21, "a\xFF", -1, 1), varying(21, "ab", -1, 1), &result), 0);
    EXPECT_EQ(cb_.err_block.err_code, 0x25015);
}

}  // namespace
}  // namespace adu_test
