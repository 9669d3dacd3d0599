// Collation elements under a started facility: comparisons and sort keys
// with the table built from the Unicode data, element lists and patterns
// with small fixture tables, collation_weight through its instances, and
// the elements of pattern literals.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "adf.h"
#include "aduucol.h"
#include "cm.h"
#include "me.h"
#include "resolve_fixture.h"

namespace {

using U16 = std::vector<uint16_t>;

// Copies a NUL-terminated UTF-16 literal into a vector of code units and stops at the first zero
// unit. A literal with an embedded zero, such as u"z\0", therefore loses it, and
// PatternLiteralElements pushes the zero back by hand.
U16 u(const char16_t *s)
{
    U16 out;
    for (; *s; ++s) out.push_back(static_cast<uint16_t>(*s));
    return out;
}

// A test that sets no table compares with cb_.unicode_collation left null. Each table loaded
// through use() is kept in tables_ and released in TearDown. QX_COLLATION_DIR is saved here and
// restored afterwards, so each test can point it at another directory.
class UcolTest : public resolve_test::RegistryTest {
protected:
    void SetUp() override
    {
        RegistryTest::SetUp();
        // The old value and whether it existed are both kept, so TearDown can restore it, or
        // remove it if it was unset before.
        const char *old = std::getenv("QX_COLLATION_DIR");
        had_ = old != nullptr;
        saved_ = old ? old : "";
        cb_ = resolve_test::make_session(ADF_SQL);
        // Errors write their text into msg_ with the length in msg_length. compare prints it on
        // failure, and OddLengthIsRefused searches it.
        cb_.err_block.msg_buffer = msg_;
        cb_.err_block.msg_buffer_length = sizeof msg_;
    }
    void TearDown() override
    {
        // A test may load several tables (ContractionsAndExpansions loads three), and every one is
        // terminated here, not just the current one.
        for (auto *t : tables_) aduucolterm(&t);
        if (had_)
            setenv("QX_COLLATION_DIR", saved_.c_str(), 1);
        else
            unsetenv("QX_COLLATION_DIR");
        // Called in every teardown, so the failure injection set with MEtest_fail_nth(1) in
        // LongStringsUseAllocatedKeys is not left for later tests.
        MEtest_fail_nth(0);
        RegistryTest::TearDown();
    }
    // Makes the named table the session's: "ducet" from the build, the
    // others from the fixtures.
    void use(const char *name)
    {
        // The directory is chosen before aduucolinit, which is given only the table name.
        setenv("QX_COLLATION_DIR",
               std::strcmp(name, "ducet") == 0 ? KPLOAD_COLLATION_BUILD_DIR
                                               : KPLOAD_UCOL_FIXTURE_DIR,
               1);
        UnicodeCollationTable *t = nullptr;
        // An ASSERT in this helper returns only from use(), not from the test. A failed load is
        // recorded, but the caller goes on.
        ASSERT_EQ(aduucolinit(name, &t, nullptr), 0);
        ASSERT_NE(t, nullptr);
        tables_.push_back(t);
        // The last table loaded becomes the session's. Earlier ones stay in tables_ until
        // teardown.
        cb_.unicode_collation = t;
    }
    int32_t compare(const U16 &a, const U16 &b, int32_t id, int32_t blanks = 0)
    {
        // If aduucmp leaves the result unwritten, 99 normalises to 1. Callers see only -1, 0 or 1,
        // whatever magnitude aduucmp returns.
        int32_t result = 99;
        // blanks selects the blank handling used by BlankModes. The id is narrowed to the int16
        // collation id that aduucmp takes.
        const int32_t rc = aduucmp(&cb_, blanks, a.data(), a.data() + a.size(), b.data(),
                                   b.data() + b.size(), &result, static_cast<int16_t>(id));
        EXPECT_EQ(rc, 0) << std::string(msg_, cb_.err_block.msg_length);
        return result < 0 ? -1 : result > 0 ? 1 : 0;
    }
    U16 key(const U16 &s, int32_t id)
    {
        // adu_umakeskey writes into buf but may replace k with a heap buffer for a longer key.
        // That heap buffer is freed only when k moved. The first unit is the key's length in
        // units, and the copy starts after it; the key of "a" under id 1 has k[0] == 7.
        uint16_t buf[ADU_CE_BUFFER];
        uint16_t *k = buf;
        EXPECT_EQ(adu_umakeskey(&cb_, s.data(), s.data() + s.size(), &k, id), 0);
        U16 out(k + 1, k + 1 + k[0]);
        if (k != buf) MEfree(k);
        return out;
    }
    // An element list; err gets the recorded code (0 when none).
    U16 list(const U16 &s, int32_t mode, const uint16_t *escape, int32_t *err)
    {
        uint16_t *l = nullptr;
        // Cleared first, so a code left by an earlier call is not reported. err takes the code
        // only when MakeCE returns nonzero.
        cb_.err_block.err_code = 0;
        *err = MakeCE(&cb_, s.data(), s.data() + s.size(), escape, &l, mode)
                   ? cb_.err_block.err_code
                   : 0;
        // On failure MakeCE leaves the list null (RandomPatternsStayInsideTheirLists checks this),
        // which gives an empty vector. On success l[0] holds the unit count.
        if (!l) return {};
        U16 out(l + 1, l + 1 + l[0]);
        MEfree(l);
        return out;
    }
    AdfControlBlock cb_{};
    char msg_[256]{};
    std::vector<UnicodeCollationTable *> tables_;
    std::string saved_;
    bool had_ = false;
};

// Each pair is checked in both orders, so the reversed comparison must give the negated result. Id
// 1 puts "a" before "A", while id 2 treats them as equal. Id 1 orders cote < coté < côte < côté.
// Id 6 orders cote < côte < coté < côté, because the accent nearer the end decides first.
TEST_F(UcolTest, DucetOrdersByCollation)
{
    use("ducet");
    struct Case {
        const char16_t *a, *b;
        int32_t id;
        int32_t want;
    };
    const Case cases[] = {
        {u"a", u"A", 1, -1},
        {u"a", u"A", 2, 0},
        {u"a", u"A", -1, -1},
        {u"cote", u"cot\u00e9", 1, -1},
        {u"cot\u00e9", u"c\u00f4te", 1, -1},
        {u"c\u00f4te", u"c\u00f4t\u00e9", 1, -1},
        {u"cote", u"c\u00f4te", 6, -1},
        {u"c\u00f4te", u"cot\u00e9", 6, -1},
        {u"cot\u00e9", u"c\u00f4t\u00e9", 6, -1},
        {u"e\u0301", u"\u00e9", 1, 0},  // canonically equivalent
        {u"b", u"A", 1, 1},
        {u"B", u"a", 0, -1},
        {u"B", u"a", 7, -1},
        {u"B", u"a", 8, -1},
        {u"B", u"a", 12, -1},
        {u"\u4e00", u"z", 1, 1},  // Han after every script
        {u"\u03b1", u"z", 1, 1},
        {u"", u"a", 1, -1},
        {u"ab", u"ab", 1, 0},
    };
    // Each case runs with a trace of its collation id, so a failure names the id it occurred
    // under.
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "id " << c.id);
        EXPECT_EQ(compare(u(c.a), u(c.b), c.id), c.want);
        EXPECT_EQ(compare(u(c.b), u(c.a), c.id), -c.want);
    }
}

TEST_F(UcolTest, CodeUnitCollationsNeedNoTable)
{
    // Ids 0, 7, 8 and 9 compare raw code units, so 'B' (0x42) sorts before 'a' (0x61). Their key
    // is the units themselves.
    cb_.unicode_collation = nullptr;
    for (int32_t id : {0, 7, 8, 9}) {
        EXPECT_EQ(compare(u(u"B"), u(u"a"), id), -1);
        EXPECT_EQ(key(u(u"Ba"), id), (U16{'B', 'a'}));
    }
    // A table collation without a table, and MakeCE itself.
    const U16 s = u(u"a");
    uint16_t *k = nullptr;
    // Id 1 needs a table, so the key call fails with E_ADF5012_NO_TABLE_COLL. MakeCE called
    // directly reports a different code, E_ADF5082_NO_UNICODE_TABLE.
    EXPECT_NE(adu_umakeskey(&cb_, s.data(), s.data() + 1, &k, 1), 0);
    EXPECT_EQ(cb_.err_block.err_code, E_ADF5012_NO_TABLE_COLL);
    EXPECT_NE(MakeCE(&cb_, s.data(), s.data() + 1, nullptr, &k, ADU_CE_KEY), 0);
    EXPECT_EQ(cb_.err_block.err_code, E_ADF5082_NO_UNICODE_TABLE);
    const U16 b = u(u"b");
    int32_t result = 0;
    EXPECT_NE(aduucmp(&cb_, 0, s.data(), s.data() + 1, b.data(), b.data() + 1, &result, 1), 0);
    EXPECT_EQ(cb_.err_block.err_code, E_ADF5012_NO_TABLE_COLL);
}

// Mode 0x1 ignores trailing blanks, and in the shown case trailing zero units too, but inner
// blanks still count, so "a b" < "ab". Mode 0 counts trailing blanks, so "ab" < "ab  ". Mode 0x2
// drops every blank, so " a  b " equals "ab". Under 0x1 a blank-only string still sorts before
// "a".
TEST_F(UcolTest, BlankModes)
{
    use("ducet");
    struct Case {
        U16 a, b;
        int32_t mode;
        int32_t want;
    };
    const Case cases[] = {
        {u(u"ab"), u(u"ab  "), 0x1, 0},   {u(u"ab"), U16{'a', 'b', 0, ' ', 0}, 0x1, 0},
        {u(u"ab"), u(u"ab  "), 0x0, -1},  {u(u"a b"), u(u"ab"), 0x2, 0},
        {u(u" a  b "), u(u"ab"), 0x2, 0}, {u(u"a b"), u(u"ab"), 0x1, -1},
        {u(u"  "), u(u"a"), 0x1, -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode);
        EXPECT_EQ(compare(c.a, c.b, 1, c.mode), c.want);
    }
}

TEST_F(UcolTest, SortKeysLevelByLevel)
{
    use("ducet");
    // The primary weights of ' ' and 'a' are read from the loaded table, so the expected keys hold
    // no table-specific numbers. The key is the level 1 units, a 0, the level 2 units, a 0, the
    // level 3 units, a 0, then level 4.
    const uint16_t sp = static_cast<uint16_t>(cb_.unicode_collation->entries[' '].uc_weight[0]);
    const uint16_t a1 = static_cast<uint16_t>(cb_.unicode_collation->entries['a'].uc_weight[0]);
    // A variable element: nothing on levels 1 to 3, its weight on level 4.
    EXPECT_EQ(key(u(u" "), 1), (U16{0, 0, 0, sp}));
    // "a" gives seven units, one per level plus three separators, with 0xFFFF as its level-4
    // weight. "A" differs only at level 3 (0x08 against 0x02), and id 2 gives both the same key.
    EXPECT_EQ(key(u(u"a"), 1), (U16{a1, 0, 0x20, 0, 0x02, 0, 0xFFFF}));
    EXPECT_EQ(key(u(u"A"), 1), (U16{a1, 0, 0x20, 0, 0x08, 0, 0xFFFF}));
    EXPECT_EQ(key(u(u"A"), 2), key(u(u"a"), 2));
    // In "a a" the blank adds nothing on levels 1 to 3. On level 4 it puts sp between the two
    // letters' 0xFFFF units.
    EXPECT_EQ(key(u(u"a a"), 1), (U16{a1, a1, 0, 0x20, 0x20, 0, 2, 2, 0, 0xFFFF, sp, 0xFFFF}));
    // MakeCEcaseFold takes 6 off tertiaries 8 to 12 (for example 10 becomes 4) and maps 20, 21 and
    // 28 to 29. The other values tried, 2 and 0x1F, come back unchanged.
    for (uint16_t t : {8, 9, 10, 11, 12, 20, 21, 28, 2, 0x1F})
        EXPECT_EQ(MakeCEcaseFold(t), t == 8                            ? 2
                                     : t == 9                          ? 3
                                     : t == 10                         ? 4
                                     : t == 11                         ? 5
                                     : t == 12                         ? 6
                                     : (t == 20 || t == 21 || t == 28) ? 29
                                                                       : t);
    // Level 2 backwards under id 6: "cote" with accents on o and e.
    const U16 f = key(u(u"c\u00f4t\u00e9"), 6);
    // The same text under ids 6 and 1 must give keys of equal length that still differ in content.
    const U16 n = key(u(u"c\u00f4t\u00e9"), 1);
    ASSERT_EQ(f.size(), n.size());
    EXPECT_NE(f, n);
}

// The comparison's value is the first difference of the two sort keys
// (A's unit minus B's), or which key ends first.
TEST_F(UcolTest, ResultIsTheFirstKeyDifference)
{
    // The expected value is computed from the keys rather than listed, so these pairs check the
    // exact magnitude aduucmp returns, not only its sign.
    use("ducet");
    const char16_t *pairs[][2] = {
        {u"ab", u"abc"},
        {u"abc", u"ab"},
        {u"b", u"a\u00e6"},
        {u"\u00e6", u"ae"},
        {u"a b", u"ab"},
        {u"A", u"a"},
        {u"\u4e00", u"\u4e8c"},
        {u"x\u0301", u"x"},
        {u"-a", u"a-"},
        {u"\ufdfa", u"\ufdfa."},
        {u"\u0438\u0306", u"\u0439"},
    };
    for (const auto &p : pairs) {
        const U16 a = u(p[0]), b = u(p[1]);
        const U16 ka = key(a, 1), kb = key(b, 1);
        int32_t want = 0;
        size_t i = 0;
        while (i < ka.size() && i < kb.size() && ka[i] == kb[i]) ++i;
        // When both keys still have units, the result is the raw difference, not a sign; units
        // 0x20 against 0x24 give -4. When one key is a prefix of the other, the shorter key gives
        // -1.
        if (i < ka.size() && i < kb.size())
            want = int32_t(ka[i]) - int32_t(kb[i]);
        else
            want = ka.size() < kb.size() ? -1 : ka.size() > kb.size() ? 1 : 0;
        int32_t got = 99;
        ASSERT_EQ(
            aduucmp(&cb_, 0, a.data(), a.data() + a.size(), b.data(), b.data() + b.size(), &got, 1),
            0);
        // The differing position i is printed, to find the unit on a mismatch.
        EXPECT_EQ(got, want) << i;
    }
}

TEST_F(UcolTest, LongStringsUseAllocatedKeys)
{
    use("ducet");
    // Two 1500-unit strings that differ only in their last unit, so the comparison must read to
    // the end.
    U16 a(1500, 'x'), b(1500, 'x');
    b.back() = 'y';
    EXPECT_EQ(compare(a, b, 1), -1);
    EXPECT_EQ(compare(b, a, 1), 1);
    // Each 'x' adds one unit on each of four levels, plus three separators: 4 × 1500 + 3 = 6003.
    // The same count for one unit gives the 7 of "a".
    EXPECT_EQ(key(a, 1).size(), 4u * 1500 + 3);
    // Mode 0x2 makes working copies of the strings. The live block count must be the same before
    // and after, so everything the comparison allocates is released.
    const int64_t live = MEtest_live_blocks();
    EXPECT_EQ(compare(a, b, 1, 0x2), -1);  // copies on the heap, too
    EXPECT_EQ(MEtest_live_blocks(), live);
    // No memory for the work copy.
    MEtest_fail_nth(1);
    int32_t result = 0;
    EXPECT_NE(aduucmp(&cb_, 0x2, a.data(), a.data() + a.size(), b.data(), b.data() + b.size(),
                      &result, 1),
              0);
    EXPECT_EQ(cb_.err_block.err_code, E_ADF2042_MEMORY);
}

// Byte-equal strings are settled without keys, whatever their length; a
// difference anywhere is still seen.
TEST_F(UcolTest, EqualityShortcutSeesEveryPosition)
{
    cb_.unicode_collation = nullptr;  // code units: no table needed
    // Covers every length up to 40 and every position within it. Adding 0x100 to one unit makes
    // that string larger under code-unit id 0, so a < c and c > a wherever the change falls.
    for (size_t n = 1; n <= 40; ++n) {
        U16 a(n), b;
        for (size_t i = 0; i < n; ++i) a[i] = static_cast<uint16_t>('a' + i % 26);
        b = a;
        EXPECT_EQ(compare(a, b, 0), 0) << n;
        for (size_t at = 0; at < n; ++at) {
            U16 c = a;
            c[at] = static_cast<uint16_t>(c[at] + 0x100);
            EXPECT_EQ(compare(a, c, 0), -1) << n << " " << at;
            EXPECT_EQ(compare(c, a, 0), 1) << n << " " << at;
        }
    }
}

TEST_F(UcolTest, OddLengthIsRefused)
{
    use("ducet");
    const U16 a = u(u"abc");
    int32_t result = 0;
    // The first operand ends 3 bytes after its start, which is not a whole number of 16-bit units.
    // aduucmp refuses it with code 0x29998 and a message containing "bad length".
    const auto *bytes = reinterpret_cast<const char *>(a.data());
    EXPECT_NE(aduucmp(&cb_, 0, a.data(), reinterpret_cast<const uint16_t *>(bytes + 3),
                      a.data() + 1, a.data() + 3, &result, 1),
              0);
    EXPECT_EQ(cb_.err_block.err_code, 0x29998);
    EXPECT_NE(std::string(msg_, cb_.err_block.msg_length).find("bad length"), std::string::npos);
}

TEST_F(UcolTest, ContractionsAndExpansions)
{
    // In the "small" fixture, "ch" is one contraction element (0x125), while "c" alone is 0x120.
    // "cah" gives three separate marked elements, because the 'a' breaks the contraction. A
    // combining accent or the expansion of æ adds elements under the same mark. 'z', absent from
    // the table, takes its code unit as primary with weights 1 and 1.
    use("small");
    struct Case {
        const char16_t *text;
        U16 want;
        int32_t err;
    };
    const uint16_t M = ADU_CE_MARK;
    const Case cases[] = {
        {u"ch", {M, 0x125, 0x20, 2}, 0},
        {u"c", {M, 0x120, 0x20, 2}, 0},
        {u"cah", {M, 0x120, 0x20, 2, M, 0x100, 0x20, 2, M, 0x130, 0x20, 2}, 0},
        {u"e\u0301", {M, 0x140, 0x20, 2, 0, 0x24, 2}, 0},
        {u"\u00e6", {M, 0x100, 0x20, 4, 0, 0x110, 4, 0x140, 0x20, 4}, 0},
        {u"z", {M, 'z', 1, 1}, 0},
    };
    for (const Case &c : cases) {
        int32_t err = -1;
        EXPECT_EQ(list(u(c.text), ADU_CE_THREE, nullptr, &err), c.want);
        EXPECT_EQ(err, c.err);
    }
    cb_.unicode_collation = nullptr;
    use("twoch");
    int32_t err = 0;
    // The "twoch" table makes the list fail with E_ADF1014_CONTRACTION. The "longexp" table makes
    // both MakeCE and adu_pat_MakeCElen fail with E_ADF5516_EXPANSION.
    list(u(u"ch"), ADU_CE_THREE, nullptr, &err);
    EXPECT_EQ(err, E_ADF1014_CONTRACTION);
    use("longexp");
    list(u(u"a"), ADU_CE_THREE, nullptr, &err);
    EXPECT_EQ(err, E_ADF5516_EXPANSION);
    const U16 a = u(u"a");
    uint32_t bytes = 7;
    EXPECT_NE(adu_pat_MakeCElen(&cb_, a.data(), a.data() + 1, &bytes, 0), 0);
    EXPECT_EQ(cb_.err_block.err_code, E_ADF5516_EXPANSION);
}

TEST_F(UcolTest, PatternLists)
{
    use("small");
    // ADU_CE_OPERATOR marks a metacharacter and ADU_CE_ESCAPED marks an escaped unit. Under mode
    // 0x11, "a%%_" yields one '_' then one '%', so repeated % collapse and _ comes first. An
    // escaped % becomes an ordinary table element after E.
    const uint16_t M = ADU_CE_MARK, E = ADU_CE_ESCAPED, O = ADU_CE_OPERATOR;
    const uint16_t bs = '\\';
    struct Case {
        const char16_t *text;
        int32_t mode;
        bool escape;
        U16 want;
        int32_t err;
    };
    // Escaped brackets turn "\[a-b\]" into a range, with '-' as an operator between its ends.
    // "x\[\]" yields a single element for the escaped empty pair. An escape followed by a
    // non-metacharacter, or at the end, fails with an empty list. Mode 0x51 treats units 1 to 4 as
    // operators: 1 and 2 are handled as % and _ are, and 3 and 4 enclose a range.
    const Case cases[] = {
        {u"a%%_", 0x11, false, {M, 0x100, 0x20, 2, O, '_', O, '%'}, 0},
        {u"a_b", 0x11, false, {M, 0x100, 0x20, 2, O, '_', M, 0x110, 0x20, 2}, 0},
        {u"\\%", 0x11, true, {E, M, 6, 0x20, 2}, 0},
        {u"\\\\", 0x11, true, {E, M, 9, 0x20, 2}, 0},
        {u"\\[a-b\\]",
         0x11,
         true,
         {E, '[', M, 0x100, 0x20, 2, O, '-', M, 0x110, 0x20, 2, E, ']'},
         0},
        {u"x\\[\\]", 0x11, true, {M, 0x150, 0x20, 2, M, 0xA, 0x20, 2}, 0},
        {u"\\x", 0x11, true, {}, E_ADF1018_BAD_ESCAPE},
        {u"a\\", 0x11, true, {}, E_ADF1017_ESC_AT_END},
        {u"a\x01\x01\x02", 0x51, false, {M, 0x100, 0x20, 2, O, 2, O, 1}, 0},
        {u"a\x03\x04", 0x51, false, {M, 0x100, 0x20, 2, 4}, 0},
        {u"a\x03"
         u"b-c\x04",
         0x51,
         false,
         {M, 0x100, 0x20, 2, O, 3, M, 0x110, 0x20, 2, O, '-', M, 0x120, 0x20, 2, O, 4},
         0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode);
        int32_t err = -1;
        EXPECT_EQ(list(u(c.text), c.mode, c.escape ? &bs : nullptr, &err), c.want);
        EXPECT_EQ(err, c.err);
    }
    // The mode routines: id 2 folds case; ids 0, 7, 8 keep the code units.
    const U16 a = u(u"A%");
    uint16_t *l = nullptr;
    // adu_umakelpat under id 2 folds 'A' to tertiary 2. adu_umakeqpat under id 8 keeps both units
    // as they are, '%' included. adu_umakelces under id 1, given only 'A', keeps tertiary 8.
    ASSERT_EQ(adu_umakelpat(&cb_, a.data(), a.data() + 2, nullptr, &l, 2), 0);
    EXPECT_EQ(U16(l + 1, l + 1 + l[0]), (U16{M, 0x100, 0x20, 2, O, '%'}));
    MEfree(l);
    l = nullptr;
    ASSERT_EQ(adu_umakeqpat(&cb_, a.data(), a.data() + 2, nullptr, &l, 8), 0);
    EXPECT_EQ(U16(l + 1, l + 1 + l[0]), (U16{'A', '%'}));
    MEfree(l);
    l = nullptr;
    ASSERT_EQ(adu_umakelces(&cb_, a.data(), a.data() + 1, &l, 1), 0);
    EXPECT_EQ(U16(l + 1, l + 1 + l[0]), (U16{M, 0x100, 0x20, 8}));
    MEfree(l);
}

// Random patterns of metacharacters, escapes, marks and letters: every list
// stays inside its buffer (the sanitizer build watches) and holds no more
// than its count says.
TEST_F(UcolTest, RandomPatternsStayInsideTheirLists)
{
    use("small");
    const uint16_t units[] = {'a',  'c', 'h', '%', '_', '-',   '[',  ']',
                              '\\', 1,   2,   3,   4,   0x301, 0xE6, ' '};
    // A fixed seed makes the 3000 texts of 0 to 12 units the same on every run. Each text is tried
    // under five modes, with and without an escape unit.
    std::mt19937 gen(11);
    std::uniform_int_distribution<size_t> pick(0, std::size(units) - 1), len(0, 12);
    const uint16_t bs = '\\';
    for (int round = 0; round < 3000; ++round) {
        U16 text(len(gen));
        for (uint16_t &x : text) x = units[pick(gen)];
        for (int32_t mode : {0x11, 0x19, 0x31, 0x51, 0x59}) {
            for (const uint16_t *escape : {static_cast<const uint16_t *>(nullptr), &bs}) {
                uint16_t *l = nullptr;
                if (MakeCE(&cb_, text.data(), text.data() + text.size(), escape, &l, mode) == 0) {
                    ASSERT_NE(l, nullptr);
                    // Bounds the unit count, read from the list's first unit, by a limit linear in
                    // the text length.
                    EXPECT_LE(l[0], 1 + 2 * text.size() + 3 * 3 * text.size());
                    MEfree(l);
                } else {
                    EXPECT_EQ(l, nullptr);
                }
            }
        }
    }
}

TEST_F(UcolTest, PatternLiteralElements)
{
    use("small");
    struct Case {
        const char16_t *text;
        PatternFlags flags;
        U16 want;
    };
    const Case cases[] = {
        {u"A \u00e9", 0, {0x100, 0x20, 8, 5, 0x20, 2, 0x140, 0x20, 2, 0, 0x24, 2}},
        {u"A \u00e9", 0x34, {0x100, 0, 2, 0x140, 0, 2}},
        {u"z\0", 0x10, {'z', 0, 1, 0, 0, 1}},
        {u"ch", 0, {0x120, 0x20, 2, 0x130, 0x20, 2}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "flags " << c.flags);
        U16 text = u(c.text);
        // u() stopped at the zero, so it is added back to test a zero unit in a literal.
        if (c.text[0] == u'z') text.push_back(0);
        uint32_t bytes = 0;
        ASSERT_EQ(adu_pat_MakeCElen(&cb_, text.data(), text.data() + text.size(), &bytes, c.flags),
                  0);
        // The output is sized from the byte length MakeCElen predicts, plus spare room, and
        // prefilled with 0xEEEE. MakeCEchar must consume the whole text, and the units it writes
        // must not exceed that prediction.
        U16 out(bytes / 2 + 3, 0xEEEE);
        const uint16_t *cur = text.data();
        uint16_t *o = out.data();
        ASSERT_EQ(adu_pat_MakeCEchar(&cb_, &cur, text.data() + text.size(), &o, c.flags), 0);
        EXPECT_EQ(cur, text.data() + text.size());
        EXPECT_EQ(U16(out.data(), o), c.want);
        EXPECT_LE(size_t(o - out.data()) * 2, bytes);
    }
    // Without a table MakeCElen fails, reports E_ADF5082_NO_UNICODE_TABLE and sets the byte count
    // to 0, overwriting the 9 stored before the call.
    cb_.unicode_collation = nullptr;
    const U16 a = u(u"a");
    uint32_t bytes = 9;
    EXPECT_NE(adu_pat_MakeCElen(&cb_, a.data(), a.data() + 1, &bytes, 0), 0);
    EXPECT_EQ(bytes, 0u);
    EXPECT_EQ(cb_.err_block.err_code, E_ADF5082_NO_UNICODE_TABLE);
}

// collation_weight through the registry's instances.
TEST_F(UcolTest, CollationWeightInstances)
{
    use("ducet");
    using Weight = int32_t (*)(AdfControlBlock *, DataValue *, DataValue *);
    using WeightN = int32_t (*)(AdfControlBlock *, DataValue *, DataValue *, DataValue *);
    // Calls go through entries 1196 and 1197 of Adi_fi_lkup, cast to the two-operand and
    // three-operand forms. The asserts show that entries 1194 and 1196 share adu_ucollweight, and
    // 1195 and 1197 share adu_ucollweightn.
    const auto weight =
        reinterpret_cast<Weight>(reinterpret_cast<void *>(Adi_fi_lkup[1196].fl_routine));
    const auto weightn =
        reinterpret_cast<WeightN>(reinterpret_cast<void *>(Adi_fi_lkup[1197].fl_routine));
    ASSERT_EQ(reinterpret_cast<void *>(weight), reinterpret_cast<void *>(&adu_ucollweight));
    ASSERT_EQ(reinterpret_cast<void *>(weightn), reinterpret_cast<void *>(&adu_ucollweightn));
    ASSERT_EQ(reinterpret_cast<void *>(Adi_fi_lkup[1194].fl_routine),
              reinterpret_cast<void *>(&adu_ucollweight));
    ASSERT_EQ(reinterpret_cast<void *>(Adi_fi_lkup[1195].fl_routine),
              reinterpret_cast<void *>(&adu_ucollweightn));

    // The first two bytes hold a unit count of 1, read in host order as the result count is, and
    // the next two hold the unit 'a'.
    unsigned char text[4] = {1, 0, 'a', 0};  // nvarchar N'a'
    DataValue v{text, 4, 27, 0, 1, 0};
    const U16 k = key(u(u"a"), 1);
    ASSERT_EQ(k.size(), 7u);
    // The key's units as big-endian pairs, cut to the capacity.
    for (int32_t capacity : {40, 14, 4, 5, 0}) {
        SCOPED_TRACE(capacity);
        std::vector<unsigned char> out(static_cast<size_t>(capacity) + 2, 0xEE);
        DataValue r{out.data(), capacity + 2, 24, 0, 0, 0};
        ASSERT_EQ(weight(&cb_, &v, &r), 0);
        uint16_t count;
        std::memcpy(&count, out.data(), 2);
        const size_t bytes = std::min<size_t>(2 * k.size(), static_cast<size_t>(capacity));
        ASSERT_EQ(count, bytes);
        for (size_t i = 0; i < bytes; ++i)
            EXPECT_EQ(out[2 + i], i % 2 ? k[i / 2] & 0xFF : k[i / 2] >> 8) << i;
    }

    // nchar, an id operand of each width, bad ids and widths, a bad type.
    unsigned char nchar[2] = {'a', 0};
    DataValue nv{nchar, 2, 26, 0, 1, 0};
    struct IdCase {
        int64_t id;
        int32_t width;
        int32_t err;
        U16 want;
    };
    // Id operands 1, 2, 4 and 8 bytes wide are read. Ids -1 and 1 give the id-1 key, 2 gives the
    // case-folded key, and 8 gives the code unit itself. Ids 9 and -2 fail with
    // E_ADF900A_BAD_COLLATION, and width 3 fails with code 0x29998.
    const IdCase ids[] = {
        {-1, 1, 0, k},
        {1, 2, 0, k},
        {2, 4, 0, key(u(u"a"), 2)},
        {8, 8, 0, U16{'a'}},
        {9, 4, E_ADF900A_BAD_COLLATION, {}},
        {-2, 2, E_ADF900A_BAD_COLLATION, {}},
        {1, 3, 0x29998, {}},
    };
    for (const IdCase &c : ids) {
        SCOPED_TRACE(testing::Message() << "id " << c.id << " width " << c.width);
        unsigned char idb[8] = {};
        // All eight bytes of the id are copied, and the routine reads only the first width bytes
        // of that host-order copy.
        std::memcpy(idb, &c.id, 8);
        DataValue idv{idb, c.width, 30, 0, 0, 0};
        std::vector<unsigned char> out(42, 0);
        DataValue r{out.data(), 42, 24, 0, 0, 0};
        // Cleared before each call, so a success case can require code 0.
        cb_.err_block.err_code = 0;
        const int32_t rc = weightn(&cb_, &nv, &idv, &r);
        EXPECT_EQ(cb_.err_block.err_code, c.err);
        if (c.err) {
            EXPECT_NE(rc, 0);
            continue;
        }
        ASSERT_EQ(rc, 0);
        uint16_t count;
        std::memcpy(&count, out.data(), 2);
        ASSERT_EQ(count, 2 * c.want.size());
        for (size_t i = 0; i < c.want.size(); ++i)
            EXPECT_EQ(out[2 + 2 * i] << 8 | out[3 + 2 * i], c.want[i]);
    }
    std::vector<unsigned char> out(10, 0);
    DataValue r{out.data(), 10, 24, 0, 0, 0};
    // Type 21 is not accepted by adu_ucollweight, which reports E_ADF5001_BAD_TYPE.
    DataValue bad{text, 4, 21, 0, 1, 0};
    EXPECT_NE(adu_ucollweight(&cb_, &bad, &r), 0);
    EXPECT_EQ(cb_.err_block.err_code, E_ADF5001_BAD_TYPE);
}

}  // namespace
