// Normal forms of national and UTF-8 values, the conversions between the
// installation character set, UTF-8 and UTF-16 values, and upper, lower
// and initcap of national values, with the table built from the Unicode
// data.

#include <gtest/gtest.h>
#include <unicode/unorm2.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "adf.h"
#include "adfint.h"
#include "adgstartup.h"
#include "aduucol.h"
#include "aduucore.h"
#include "cm.h"
#include "string_fixture.h"

namespace {

using adu_test::Value;

std::u16string units_of(const Value &v)
{
    std::u16string s;
    // A type 27 value has two leading bytes skipped, and count() gives the number of units after
    // them. Any other type is read whole at two bytes per unit, so the blanks of a padded target
    // come back too.
    const size_t from = v.dv.db_datatype == 27 ? 2 : 0;
    const size_t n = v.dv.db_datatype == 27 ? v.count() : v.bytes.size() / 2;
    // Each unit is built low byte first, so the buffer is read as little-endian UTF-16.
    for (size_t i = 0; i < n; ++i)
        s.push_back(
            static_cast<char16_t>(v.bytes[from + 2 * i] | (v.bytes[from + 2 * i + 1] << 8)));
    return s;
}

// Each test gets the collation table named "ducet", loaded from the build directory, and a control
// block pointed at it. Every environment variable and global this fixture touches is put back
// after the test.
class UnormTest : public adu_test::StringTest {
protected:
    void SetUp() override
    {
        // The base fixture's setup runs first, before this fixture adds to it.
        StringTest::SetUp();
        // Both the old value and whether it existed are kept, so TearDown can restore the prior
        // state, including the variable being absent.
        const char *old = std::getenv("QX_COLLATION_DIR");
        had_ = old != nullptr;
        saved_dir_ = old ? old : "";
        setenv("QX_COLLATION_DIR", KPLOAD_COLLATION_BUILD_DIR, 1);
        // A fatal failure here keeps the test body from running, so no test runs with table_ null.
        ASSERT_EQ(aduucolinit("ducet", &table_, nullptr), 0);
        ASSERT_NE(table_, nullptr);
        // Form 1 is the composed form in the cases below. Tests that want the decomposed form set
        // 0 themselves.
        cb_.unicode_collation = table_;
        cb_.normal_form = 1;
        // Error text is written into msg_, bounded by its size, and msg() reads it back.
        cb_.err_block.msg_buffer = msg_;
        cb_.err_block.msg_buffer_length = sizeof msg_;
        // The installation map is saved because install() replaces it and some tests set it to
        // null.
        saved_map_ = block_->charset_map;
        // These globals outlive a single test. SetUp and TearDown both reset them to the paranoid
        // switch off and UTF-8 taken as composed, whatever a test left.
        ADU_mo_unorm_paranoid = 0;
        ADU_mo_UTF8_is_NFC = 1;
    }
    void TearDown() override
    {
        ADU_mo_unorm_paranoid = 0;
        ADU_mo_UTF8_is_NFC = 1;
        block_->charset_map = saved_map_;
        // The table loaded in SetUp is released before the base fixture is torn down, the reverse
        // of SetUp's order.
        aduucolterm(&table_);
        // If the variable was absent before SetUp, it is removed rather than left set to an empty
        // string.
        if (had_)
            setenv("QX_COLLATION_DIR", saved_dir_.c_str(), 1);
        else
            unsetenv("QX_COLLATION_DIR");
        StringTest::TearDown();
    }
    // Switches the installation set together with its map.
    void install(const char *name)
    {
        // charset() comes from the base fixture. The map is then built for the set just chosen,
        // and a failed build ends the test through the ASSERT.
        charset(name);
        ASSERT_EQ(CM_setup_default_map(&block_->charset_map), OK);
    }
    std::string msg() const
    {
        // The length comes from msg_length, not from a terminating NUL, so the text is exactly
        // what the last error wrote.
        return std::string(msg_, static_cast<size_t>(cb_.err_block.msg_length));
    }
    // adu_unorm of an nvarchar into an nvarchar of cap units.
    int32_t unorm(std::u16string_view in, int32_t cap, std::u16string *out, int16_t type = 27)
    {
        // For type 27 the target is an empty value of cap units. For any other type it is a fixed
        // area of 2*cap bytes, two per unit.
        Value s = adu_test::nvarchar(in);
        Value t = type == 27 ? adu_test::nvarchar(u"", cap) : adu_test::area(26, 2 * cap);
        // Cleared so that a code left by an earlier call cannot pass for one from this call.
        cb_.err_block.err_code = 0;
        const int32_t rc = adu_unorm(&cb_, s.get(), t.get());
        *out = units_of(t);
        return rc;
    }
    // Owned by the fixture: created in SetUp and released in TearDown.
    UnicodeCollationTable *table_ = nullptr;
    char msg_[512] = {};
    void *saved_map_ = nullptr;
    bool had_ = false;
    std::string saved_dir_;
};

TEST_F(UnormTest, NormalFormsOfNationalValues)
{
    // In the U+1F600 case the surrogate pair passes through untouched, while the mark after the
    // following e still composes.
    struct Case {
        int16_t form;
        std::u16string in, want;
    } cases[] = {
        {1, u"e\u0301", u"\u00E9"},
        {0, u"\u00E9", u"e\u0301"},
        {1, u"a\u0301\u0301", u"\u00E1"},  // repeated mark dropped
        {0, u"\u00E1\u0301", u"a\u0301"},
        {0, u"a\u0301\u0301", u"a\u0301\u0301"},  // normal text: copied as it is
        {1, u"a\u0316\u0301", u"a\u0316\u0301"},  // only neighbours compose
        {1, u"a\u0301\u0316", u"a\u0316\u0301"},  // marks by class
        {1, u"\u0301\u0316b", u"\u0316\u0301b"},  // leading marks sorted
        {0, u"\u1E69", u"s\u0323\u0307"},         // nested decomposition
        {1, u"s\u0307\u0323", u"\u1E69"},
        {1, u"x\U0001F600e\u0301", u"x\U0001F600\u00E9"},
        {0, u"\u00C5\u00E9z", u"A\u030Ae\u0301z"},
    };
    // Each case sets its own form on the control block. A capacity of 20 units is ample, so no
    // case is cut.
    for (const auto &c : cases) {
        cb_.normal_form = c.form;
        std::u16string out;
        EXPECT_EQ(unorm(c.in, 20, &out), 0) << msg();
        // &c - cases is the index of the case, shown on a failure.
        EXPECT_EQ(out, c.want) << "form " << c.form << " case " << &c - cases;
    }
}

TEST_F(UnormTest, NcharPaddedAndNvarcharCounted)
{
    std::u16string out;
    ASSERT_EQ(unorm(u"e\u0301x", 5, &out, 26), 0);
    EXPECT_EQ(out, u"\u00E9x   ");
    ASSERT_EQ(unorm(u"e\u0301x", 5, &out, 27), 0);
    EXPECT_EQ(out, u"\u00E9x");
    cb_.normal_form = 0;
    // Decomposed, the same text takes 3 units, leaving 2 blanks.
    ASSERT_EQ(unorm(u"\u00E9x", 5, &out, 26), 0);
    EXPECT_EQ(out, u"e\u0301x  ");
}

TEST_F(UnormTest, TrailingBlankRuleUnderEachPolicy)
{
    // Target of 2 units; what does not fit is blanks only, or ends in a
    // non-blank unit (the last unit of the source).
    struct Case {
        int16_t form;
        std::u16string in;
        bool cut;
        std::u16string kept;
    } cases[] = {
        {1, u"e\u0301z  ", false, u"\u00E9z"},  {1, u"e\u0301z x", true, u"\u00E9z"},
        {1, u"e\u0301z   x", true, u"\u00E9z"}, {0, u"e\u0301  ", false, u"e\u0301"},
        {0, u"\u00E9 x", true, u"\uFFFD"},
    };
    for (const auto &c : cases) {
        for (uint16_t policy : {1, 2, 3}) {
            cb_.normal_form = c.form;
            cb_.string_truncation = policy;
            cb_.warning_count = 0;
            cb_.char_trunc_count = 0;
            std::u16string out;
            const int32_t rc = unorm(c.in, 2, &out);
            // Only policy 3 turns a cut into a failure, with rc 5 and code 0x21082; the output is
            // then not checked.
            const bool fails = c.cut && policy == 3;
            EXPECT_EQ(rc, fails ? 5 : 0) << policy << " case " << &c - cases;
            EXPECT_EQ(cb_.err_block.err_code, fails ? 0x21082 : 0);
            // Only policy 2 records a cut, raising warning_count and char_trunc_count by one each.
            // Policy 1 cuts without a trace.
            EXPECT_EQ(cb_.warning_count, c.cut && policy == 2 ? 1 : 0);
            EXPECT_EQ(cb_.char_trunc_count, c.cut && policy == 2 ? 1u : 0u);
            if (!fails) {
                EXPECT_EQ(out, c.kept) << policy << " case " << &c - cases;
            }
        }
    }
}

TEST_F(UnormTest, DecomposedFormTooShortGivesReplacement)
{
    cb_.normal_form = 0;
    cb_.string_truncation = 2;
    std::u16string out;
    // The decomposition of U+00E9 does not fit after "ab": the sequence
    // of the last starter written gives way to the replacement.
    ASSERT_EQ(unorm(u"ab\u00E9", 3, &out), 0);
    EXPECT_EQ(out, u"a\uFFFD");
    EXPECT_EQ(cb_.warning_count, 1);
    EXPECT_EQ(cb_.char_trunc_count, 1u);
}

// Alternation starts with U+0316 at i = 0, so mixed holds 1001 of each mark; the test must work on
// a source of 2003 units, far beyond the target's 10.
TEST_F(UnormTest, LongCombiningSequences)
{
    // 2002 marks after one starter: repeats drop out in both forms, and
    // marks that do not compose stay in class order.
    std::u16string same = u"a", mixed = u"a";
    for (int i = 0; i < 2002; ++i) {
        same.push_back(u'\u0301');
        mixed.push_back(i % 2 ? u'\u0301' : u'\u0316');
    }
    std::u16string out;
    // The call succeeds because, with the repeats dropped, the result fits in 10 units.
    ASSERT_EQ(unorm(same, 10, &out), 0) << msg();
    EXPECT_EQ(out, u"\u00E1");
    ASSERT_EQ(unorm(mixed + u"b", 10, &out), 0) << msg();
    // U+0316 (class 220) sorts before U+0301 (class 230). With U+0316 between them, a and U+0301
    // stay apart.
    EXPECT_EQ(out, u"a\u0316\u0301b");
    cb_.normal_form = 0;
    // With U+00E1 first, form 0 decomposes it to a and U+0301. That mark then matches the 2002
    // that follow, and all of them fold into one.
    same[0] = u'\u00E1';
    ASSERT_EQ(unorm(same, 10, &out), 0) << msg();
    EXPECT_EQ(out, u"a\u0301");
}

TEST_F(UnormTest, NormalTextCopiedWithoutTable)
{
    cb_.unicode_collation = nullptr;
    const int32_t calls = ADU_mo_unorm, avoided = ADU_mo_unorm_avoided;
    std::u16string out;
    ASSERT_EQ(unorm(u"plain \u00E9", 10, &out), 0);
    EXPECT_EQ(out, u"plain \u00E9");
    // The text is already composed and is copied, so the call counts once in ADU_mo_unorm and once
    // in ADU_mo_unorm_avoided.
    EXPECT_EQ(ADU_mo_unorm, calls + 1);
    EXPECT_EQ(ADU_mo_unorm_avoided, avoided + 1);
    // e and U+0301 must be composed, which needs the table. The result is rc 5 with 0x25012, the
    // code these tests pair with a missing table.
    EXPECT_EQ(unorm(u"e\u0301", 10, &out), 5);
    EXPECT_EQ(cb_.err_block.err_code, 0x25012);
}

TEST_F(UnormTest, TypesRefusedAndLongValuesForwarded)
{
    // The first two calls pair a type 21 value with a type 27 one, either way round, and both are
    // refused with the same code.
    Value s = adu_test::varying(21, "x");
    Value t = adu_test::nvarchar(u"", 4);
    EXPECT_EQ(adu_unorm(&cb_, s.get(), t.get()), 5);
    EXPECT_EQ(cb_.err_block.err_code, 0x25001);
    Value n = adu_test::nvarchar(u"e\u0301");
    Value v = adu_test::varying(21, "", 4);
    EXPECT_EQ(adu_unorm(&cb_, n.get(), v.get()), 5);
    EXPECT_EQ(cb_.err_block.err_code, 0x25001);
    // Forwarded whole: without a large-object service the long-value
    // normaliser says so.
    Value l = adu_test::area(28, 32);
    // Type 28 is not refused: the call returns 9, and the message holds the text checked below.
    EXPECT_EQ(adu_unorm(&cb_, l.get(), t.get()), 9);
    EXPECT_NE(msg().find("lvch fexi null"), std::string::npos) << msg();
}

// ---- UTF-8 ---------------------------------------------------------------

TEST_F(UnormTest, Utf8ComposedForm)
{
    // In the type 20 case, e and U+0301 take 3 bytes and é takes 2, so the 5-byte target ends in
    // three blanks. In the type 47 case x takes no mark, so U+0323 and U+0301 are only reordered.
    struct Case {
        int16_t type;
        std::string in, want;
    } cases[] = {
        {21, "e\xCC\x81", "\xC3\xA9"},
        {21, "a\xCC\x81\xCC\x81", "\xC3\xA1"},
        {21,
         "\xF0\x9F\x98\x80"
         "e\xCC\x81",
         "\xF0\x9F\x98\x80\xC3\xA9"},
        {47, "x\xCC\x81\xCC\xA3", "x\xCC\xA3\xCC\x81"},
        {20, "e\xCC\x81  ", "\xC3\xA9   "},
    };
    // A type 20 target is an area as long as the input and is compared whole, blanks included. The
    // others are varying targets of 16 bytes, compared by their count.
    for (const auto &c : cases) {
        Value s = c.type == 20 ? adu_test::fixed(20, c.in) : adu_test::varying(c.type, c.in);
        Value t = c.type == 20 ? adu_test::area(20, static_cast<int32_t>(c.in.size()))
                               : adu_test::varying(c.type, "", 16);
        ASSERT_EQ(adu_utf8_unorm(&cb_, s.get(), t.get()), 0) << msg();
        EXPECT_EQ(c.type == 20 ? t.all() : t.counted(), c.want) << "case " << &c - cases;
    }
}

TEST_F(UnormTest, Utf8InvalidInputNamesTheBadBytes)
{
    // The parameter is the bad sequence, packed first byte most
    // significant, shown in hexadecimal.
    struct Case {
        // In "\xC3(" only 0xC3 is shown, since '(' is no continuation byte. "\xE2\x82" is two
        // bytes of a three-byte sequence, and 0xFF starts no sequence at all.
        std::string in;
        std::string shown;
    } cases[] = {
        {"e\xCC\x81\xC3(", "0xC3"},
        {"e\xCC\x81\xE2\x82"
         "e\xCC\x81",
         "0xE282"},                             // cut short
        {"e\xCC\x81\xF0\x9F\x98", "0xF09F98"},  // at the end
        {"e\xCC\x81\xFF", "0xFF"},
    };
    // Each input begins with a sequence that needs composing, so the bad bytes are met after work
    // has already been done.
    for (const auto &c : cases) {
        Value s = adu_test::varying(21, c.in);
        Value t = adu_test::varying(21, "", 16);
        EXPECT_EQ(adu_utf8_unorm(&cb_, s.get(), t.get()), 5);
        EXPECT_EQ(cb_.err_block.err_code, 0x25015) << "case " << &c - cases;
        EXPECT_EQ(msg(), "invalid input bytes " + c.shown) << "case " << &c - cases;
    }
}

TEST_F(UnormTest, Utf8ParanoidSwitchNormalisesNormalText)
{
    Value s = adu_test::varying(21, "abc\xC3\xA9");
    Value t = adu_test::varying(21, "", 16);
    const int32_t avoided = ADU_mo_unorm_avoided;
    // With the switch off, text that is already composed is copied and counted as avoided.
    ASSERT_EQ(adu_utf8_unorm(&cb_, s.get(), t.get()), 0);
    EXPECT_EQ(ADU_mo_unorm_avoided, avoided + 1);
    // With the switch on, every call normalises, so a missing table now fails even for normal
    // text.
    ADU_mo_unorm_paranoid = 1;
    cb_.unicode_collation = nullptr;  // normalising needs the table now
    EXPECT_EQ(adu_utf8_unorm(&cb_, s.get(), t.get()), 5);
    EXPECT_EQ(cb_.err_block.err_code, 0x25012);
    cb_.unicode_collation = table_;
    ASSERT_EQ(adu_utf8_unorm(&cb_, s.get(), t.get()), 0);
    EXPECT_EQ(t.counted(), "abc\xC3\xA9");
    // The successful paranoid call leaves the avoided count where the first call put it.
    EXPECT_EQ(ADU_mo_unorm_avoided, avoided + 1);
}

TEST_F(UnormTest, Utf8TargetTooShort)
{
    // "ab" then é (two bytes) into three bytes: the last character does
    // not fit.
    Value s = adu_test::varying(21, "abe\xCC\x81");
    // "abe\xCC\x81" composes to 4 bytes: "ab" and the two bytes of é. The target holds 3 and é is
    // not split, so policies 1 and 2 keep "ab". Policy 3 fails with 0x25010, unlike the 0x21082 of
    // the trailing-blank cases. A new target is made on each pass.
    for (uint16_t policy : {1, 2, 3}) {
        cb_.string_truncation = policy;
        cb_.warning_count = 0;
        Value t = adu_test::varying(21, "", 3);
        const int32_t rc = adu_utf8_unorm(&cb_, s.get(), t.get());
        EXPECT_EQ(rc, policy == 3 ? 5 : 0);
        if (policy == 3) {
            EXPECT_EQ(cb_.err_block.err_code, 0x25010);
        }
        if (policy != 3) {
            EXPECT_EQ(t.counted(), "ab");
        }
        EXPECT_EQ(cb_.warning_count, policy == 2 ? 1 : 0);
    }
}

TEST_F(UnormTest, Utf8TrailingBlanksAtAFullTarget)
{
    // é fills the two bytes exactly; what follows is blanks, or not.
    struct Case {
        std::string in;
        int32_t rc, code;
    } cases[] = {
        {"e\xCC\x81   ", 0, 0},
        {"e\xCC\x81  x", 5, 0x21082},
        {"e\xCC\x81x", 5, 0x21082},
    };
    // Blanks alone past the full target are dropped. A non-blank byte there fails the call, even
    // when blanks come before it.
    for (const auto &c : cases) {
        // Reset on each pass, since a successful call sets no code.
        cb_.err_block.err_code = 0;
        Value s = adu_test::varying(21, c.in);
        Value t = adu_test::varying(21, "", 2);
        EXPECT_EQ(adu_utf8_unorm(&cb_, s.get(), t.get()), c.rc) << "case " << &c - cases;
        EXPECT_EQ(cb_.err_block.err_code, c.code) << "case " << &c - cases;
        if (c.rc == 0) {
            EXPECT_EQ(t.counted(), "\xC3\xA9") << "case " << &c - cases;
        }
    }
}

// ---- The Unicode test data ------------------------------------------------

std::u16string from_hex(const std::string &field, bool *bmp)
{
    std::u16string s;
    std::istringstream in(field);
    std::string h;
    // A field holds hex code points separated by spaces, each read in base 16.
    while (in >> h) {
        const unsigned long cp = std::strtoul(h.c_str(), nullptr, 16);
        // *bmp is only ever cleared here: for a point above 0xFFFF, one in U+AC00..U+D7A3, or one
        // in U+1100..U+11FF. The caller starts it true and skips any line that cleared it.
        if (cp > 0xFFFF || (cp >= 0xAC00 && cp <= 0xD7A3) || (cp >= 0x1100 && cp <= 0x11FF))
            *bmp = false;
        // Points above 0xFFFF are cut to 16 bits here, but their lines are skipped.
        s.push_back(static_cast<char16_t>(cp));
    }
    return s;
}

std::u16string icu_nfd(const std::u16string &s)
{
    UErrorCode err = U_ZERO_ERROR;
    const UNormalizer2 *nfd = unorm2_getNFDInstance(&err);
    // ICU's NFD result is given four units per input unit plus 8. An ICU error shows as a failed
    // expectation.
    std::vector<UChar> out(s.size() * 4 + 8);
    const int32_t n = unorm2_normalize(nfd, reinterpret_cast<const UChar *>(s.data()),
                                       static_cast<int32_t>(s.size()), out.data(),
                                       static_cast<int32_t>(out.size()), &err);
    EXPECT_TRUE(U_SUCCESS(err));
    return std::u16string(reinterpret_cast<const char16_t *>(out.data()), static_cast<size_t>(n));
}

TEST_F(UnormTest, AgreesWithUnicodeTestData)
{
    // If the file is missing, the pipe still opens but yields no lines, and the final check on
    // compared fails.
    FILE *f = popen("bzcat /usr/share/unicode/NormalizationTest.txt.bz2", "r");
    ASSERT_NE(f, nullptr);
    char line[2048];
    int compared = 0;
    while (std::fgets(line, sizeof line, f)) {
        // Skips comment lines, '@' part headers and blank lines.
        if (line[0] == '#' || line[0] == '@' || line[0] == '\n') continue;
        std::vector<std::string> cols;
        std::string cur;
        // Fields are split on ';' up to a '#' or the end of the line. Text after the last ';' is
        // never pushed, so the columns are the ones closed by the line's semicolons.
        for (const char *p = line; *p && *p != '#'; ++p) {
            if (*p == ';') {
                cols.push_back(cur);
                cur.clear();
            } else {
                cur.push_back(*p);
            }
        }
        // In the file's column order, cols[0] is the source and cols[2] its NFD.
        if (cols.size() < 5) continue;
        bool bmp = true;
        const std::u16string c1 = from_hex(cols[0], &bmp), c3 = from_hex(cols[2], &bmp);
        if (!bmp) continue;
        // Lines that repeat a mark, or hold a character the table keeps
        // composed, follow the facility's own rules.
        std::set<char16_t> marks;
        bool skip = false;
        // A unit whose table entry has a nonzero uc_class counts as a mark. The set insert fails
        // on a second occurrence of it, which marks a repeat.
        for (char16_t u : c3) {
            if (table_->entries[u].uc_class != 0 && !marks.insert(u).second) skip = true;
        }
        if (skip) continue;
        std::u16string out;
        cb_.normal_form = 0;
        ASSERT_EQ(unorm(c1, 64, &out), 0) << msg();
        // An output unit that ICU would still decompose is one the table keeps composed, so the
        // line is skipped.
        for (char16_t u : out) {
            const std::u16string one(1, u);
            if (icu_nfd(one) != one) skip = true;
        }
        if (skip) continue;
        // The decomposed form must equal column 3 exactly.
        EXPECT_EQ(out, c3) << line;
        cb_.normal_form = 1;
        ASSERT_EQ(unorm(c1, 64, &out), 0) << msg();
        // The composed form is checked through ICU's NFD, so it passes whenever it decomposes back
        // to column 3.
        EXPECT_EQ(icu_nfd(out), c3) << line;
        ++compared;
    }
    pclose(f);
    // Guards against the skips, or an empty pipe, leaving almost nothing compared.
    EXPECT_GT(compared, 1000);
}

// ---- Conversions ------------------------------------------------------------

TEST_F(UnormTest, FromUtf8)
{
    const int32_t calls = ADU_mo_unorm, avoided = ADU_mo_unorm_avoided;
    Value s = adu_test::varying(21, "e\xCC\x81z");
    Value t = adu_test::nvarchar(u"", 8);
    // Taken as composed: no check, counted as avoided.
    ASSERT_EQ(adu_nvchr_fromutf8(&cb_, s.get(), t.get()), 0);
    EXPECT_EQ(units_of(t), u"e\u0301z");
    EXPECT_EQ(ADU_mo_unorm, calls + 1);
    EXPECT_EQ(ADU_mo_unorm_avoided, avoided + 1);
    // With UTF-8 no longer taken as composed, the same bytes are composed into é.
    ADU_mo_UTF8_is_NFC = 0;
    ASSERT_EQ(adu_nvchr_fromutf8(&cb_, s.get(), t.get()), 0) << msg();
    EXPECT_EQ(units_of(t), u"\u00E9z");
    // A type 26 area of 8 bytes holds 4 units: é, z and two blanks.
    Value n = adu_test::area(26, 8);
    ASSERT_EQ(adu_nvchr_fromutf8(&cb_, s.get(), n.get()), 0) << msg();
    EXPECT_EQ(units_of(n), u"\u00E9z  ");
    // Too long for the target.
    Value small = adu_test::nvarchar(u"", 1);
    // The 2 composed units do not fit in 1, so the call fails with 0x25010.
    EXPECT_EQ(adu_nvchr_fromutf8(&cb_, s.get(), small.get()), 5);
    EXPECT_EQ(cb_.err_block.err_code, 0x25010);
}

TEST_F(UnormTest, FromUtf8InvalidInputIsAnError)
{
    Value s = adu_test::varying(21, "ab\xC3(");
    Value t = adu_test::nvarchar(u"", 8);
    EXPECT_EQ(adu_nvchr_fromutf8(&cb_, s.get(), t.get()), 5);
    EXPECT_EQ(cb_.err_block.err_code, 0x25015);
    // The message has the same form as the one from adu_utf8_unorm.
    EXPECT_EQ(msg(), "invalid input bytes 0xC3");
}

TEST_F(UnormTest, ToUtf8)
{
    // Under form 0 the decomposed source is still written composed. A type 21 target drops the
    // trailing blanks of a fixed type 26 source, while a type 37 target keeps them.
    struct Case {
        int16_t form;
        Value src;
        int16_t type;
        std::string want;
    } cases[] = {
        {1, adu_test::nvarchar(u"\u00E9z"), 21, "\xC3\xA9z"},
        {0, adu_test::nvarchar(u"e\u0301z"), 21, "\xC3\xA9z"},  // composed first
        {1, adu_test::fixed(26, adu_test::utf16(u"ab  ")), 21, "ab"},
        {1, adu_test::fixed(26, adu_test::utf16(u"ab  ")), 37, "ab  "},
    };
    for (auto &c : cases) {
        cb_.normal_form = c.form;
        Value t = adu_test::varying(c.type, "", 10);
        ASSERT_EQ(adu_nvchr_toutf8(&cb_, c.src.get(), t.get()), 0) << msg();
        EXPECT_EQ(t.counted(), c.want) << "case " << &c - cases;
    }
    // A type 20 area of 5 bytes takes the 3 bytes of "\xC3\xA9z" and two blanks.
    Value fixed = adu_test::area(20, 5);
    ASSERT_EQ(adu_nvchr_toutf8(&cb_, cases[0].src.get(), fixed.get()), 0);
    EXPECT_EQ(fixed.all(), "\xC3\xA9z  ");
    // Too small for the UTF-16 form, large enough for the composed UTF-8.
    cb_.normal_form = 0;
    Value three = adu_test::varying(21, "", 3);
    ASSERT_EQ(adu_nvchr_toutf8(&cb_, cases[1].src.get(), three.get()), 0) << msg();
    EXPECT_EQ(three.counted(), "\xC3\xA9z");
    // The call leaves cb_.normal_form as it was, even though its output was composed.
    EXPECT_EQ(cb_.normal_form, 0);
    Value small = adu_test::varying(21, "", 1);
    // 3 bytes do not fit in 1, so the call fails with 0x25010.
    EXPECT_EQ(adu_nvchr_toutf8(&cb_, cases[0].src.get(), small.get()), 5);
    EXPECT_EQ(cb_.err_block.err_code, 0x25010);
}

TEST_F(UnormTest, NationalToInstallationSet)
{
    // U+20AC has no byte in ISO88591. With option 1 it becomes '?' and the call succeeds. With
    // option 0 it fails with 0x25016, yet '?' is still written and the substituted flag still set.
    struct Case {
        const char *charset;
        std::u16string in;
        uint16_t option;
        int32_t rc, code;
        std::string want;
        bool substituted;
    } cases[] = {
        {"ISO88591", u"e\u0301x", 0, 0, 0, "\xE9x", false},
        {"ISO88591", u"a\u20AC", 1, 0, 0, "a?", true},
        {"ISO88591", u"a\u20AC", 0, 5, 0x25016, "a?", true},
        {"GBK", u"\u4E2Dx", 0, 0, 0, "\xD6\xD0x", false},
        {"UTF8", u"\u20AC", 0, 0, 0, "\xE2\x82\xAC", false},
    };
    // Each case installs its set and clears the flags and the code, so nothing from an earlier
    // case carries over.
    for (const auto &c : cases) {
        install(c.charset);
        cb_.conversion_option = c.option;
        cb_.status_flags = 0;
        cb_.err_block.err_code = 0;
        Value s = adu_test::nvarchar(c.in);
        Value t = adu_test::varying(21, "", 8);
        EXPECT_EQ(adu_nvchr_unitochar(&cb_, s.get(), t.get()), c.rc) << c.charset << msg();
        EXPECT_EQ(cb_.err_block.err_code, c.code) << c.charset;
        EXPECT_EQ(t.counted(), c.want) << c.charset << " case " << &c - cases;
        EXPECT_EQ((cb_.status_flags & ADF_STATUS_SUBSTITUTED) != 0, c.substituted);
    }
    // A double-byte character with one byte of room ends the value; being
    // the last character does not make it a blank.
    install("GBK");
    Value zh = adu_test::nvarchar(u"x\u4E2D");
    Value two = adu_test::varying(21, "", 2);
    // 'x' takes 1 of the 2 bytes and the double-byte character needs 2, so it is cut. Under the
    // policy in force here, that fails with 0x21082.
    EXPECT_EQ(adu_nvchr_unitochar(&cb_, zh.get(), two.get()), 5);
    EXPECT_EQ(cb_.err_block.err_code, 0x21082);
    cb_.string_truncation = 2;
    cb_.warning_count = 0;
    // Policy 2 keeps "x" and counts one warning.
    ASSERT_EQ(adu_nvchr_unitochar(&cb_, zh.get(), two.get()), 0);
    EXPECT_EQ(two.counted(), "x");
    EXPECT_EQ(cb_.warning_count, 1);
    Value blank = adu_test::nvarchar(u"xy  ");
    // Cutting "xy  " to "xy" loses only blanks, so warning_count stays at 1.
    ASSERT_EQ(adu_nvchr_unitochar(&cb_, blank.get(), two.get()), 0);
    EXPECT_EQ(cb_.warning_count, 1);
    cb_.string_truncation = 3;
    install("ISO88591");
    cb_.conversion_option = 1;
    Value euro = adu_test::nvarchar(u"\u20AC\u00E9");
    Value c = adu_test::area(20, 4);
    // With substitution on, the euro sign becomes '?' and é maps to 0xE9, and the 4-byte area is
    // filled out with two blanks.
    ASSERT_EQ(adu_nvchr_unitochar(&cb_, euro.get(), c.get()), 0) << msg();
    EXPECT_EQ(c.all(), "?\xE9  ");
    Value s = adu_test::nvarchar(u"x");
    Value t = adu_test::varying(21, "", 8);
    block_->charset_map = nullptr;
    EXPECT_EQ(adu_nvchr_unitochar(&cb_, s.get(), t.get()), 5);
    EXPECT_EQ(cb_.err_block.err_code, 0x25017);
    // install() builds a fresh map. The missing table then gives 0x25082, not the 0x25012 of the
    // other routines.
    install("ISO88591");
    cb_.unicode_collation = nullptr;
    EXPECT_EQ(adu_nvchr_unitochar(&cb_, s.get(), t.get()), 5);
    EXPECT_EQ(cb_.err_block.err_code, 0x25082);
}

TEST_F(UnormTest, InstallationSetToNational)
{
    // "ab \xA1\xA1 " cut at 2 units loses only a blank, a double-byte blank and another blank, so
    // the call succeeds. With z last, the same cut fails with 0x25010. A lone 0xD6 is half of a
    // GBK character and gives 0x25015.
    struct Case {
        const char *charset;
        std::string in;
        int32_t cap, rc, code;
        std::u16string want;
    } cases[] = {
        {"ISO88591", "\xE9x", 4, 0, 0, u"\u00E9x"},  {"GBK", "\xD6\xD0x", 4, 0, 0, u"\u4E2Dx"},
        {"GBK", "ab \xA1\xA1 ", 2, 0, 0, u"ab"},  // blanks and double-byte blanks
        {"GBK", "ab \xA1\xA1z", 2, 5, 0x25010, u""}, {"UTF8", "\xC3\xA9", 4, 0, 0, u"\u00E9"},
        {"GBK", "\xD6", 4, 5, 0x25015, u""},
    };
    for (const auto &c : cases) {
        install(c.charset);
        cb_.err_block.err_code = 0;
        Value s = adu_test::varying(21, c.in);
        Value t = adu_test::nvarchar(u"", c.cap);
        EXPECT_EQ(adu_nvchr_chartouni(&cb_, s.get(), t.get()), c.rc) << " case " << &c - cases;
        EXPECT_EQ(cb_.err_block.err_code, c.code) << " case " << &c - cases;
        // The output is checked only in cases that expect success.
        if (!c.rc) {
            EXPECT_EQ(units_of(t), c.want) << " case " << &c - cases;
        }
    }
    install("ISO88591");
    // Without a map the call fails with 0x25017, as in the other direction.
    block_->charset_map = nullptr;
    Value s = adu_test::varying(21, "x");
    Value t = adu_test::nvarchar(u"", 4);
    EXPECT_EQ(adu_nvchr_chartouni(&cb_, s.get(), t.get()), 5);
    EXPECT_EQ(cb_.err_block.err_code, 0x25017);
}

TEST_F(UnormTest, Utf8TypeAndCharacterTypes)
{
    install("ISO88591");
    Value u = adu_test::varying(47, "\xC3\xA9x");
    Value v = adu_test::varying(21, "", 8);
    // A type 47 value holds UTF-8. Converted into a type 21 value it is written in the
    // installation set, with é as 0xE9; the next call converts it back.
    ASSERT_EQ(adu_nvchr_strutf8conv(&cb_, u.get(), v.get()), 0) << msg();
    EXPECT_EQ(v.counted(), "\xE9x");
    Value back = adu_test::varying(47, "", 8);
    ASSERT_EQ(adu_nvchr_strutf8conv(&cb_, v.get(), back.get()), 0) << msg();
    EXPECT_EQ(back.counted(), "\xC3\xA9x");
    Value c = adu_test::area(20, 4);
    ASSERT_EQ(adu_nvchr_strutf8conv(&cb_, u.get(), c.get()), 0) << msg();
    // A fixed type 20 area of 4 bytes is padded with blanks after the 2 converted bytes.
    EXPECT_EQ(c.all(), "\xE9x  ");
}

TEST_F(UnormTest, HostVariables)
{
    install("UTF8");
    Value s = adu_test::varying(21, "a\xC3\xA9");
    Value wide = adu_test::area(26, 12);  // three 32-bit units
    // Units are written 4 bytes each, little-endian, with a zero unit after the text. 'a', U+00E9
    // and the terminator fill the 12 bytes exactly.
    ASSERT_EQ(adu_nvchr_embchartouni(&cb_, s.get(), wide.get()), 0) << msg();
    const std::string want("a\0\0\0\xE9\0\0\0\0\0\0\0", 12);
    EXPECT_EQ(wide.all(), want);
    // The terminating zero has a unit of its own: a text that would need it
    // is reported, not cut short.
    Value two = adu_test::area(26, 8);
    Value a = adu_test::varying(21, "a");
    ASSERT_EQ(adu_nvchr_embchartouni(&cb_, a.get(), two.get()), 0) << msg();
    EXPECT_EQ(two.all(), std::string("a\0\0\0\0\0\0\0", 8));
    Value ab = adu_test::varying(21, "ab");
    // "ab" needs 3 units but the area holds 2, so the call fails with 0x25010.
    EXPECT_EQ(adu_nvchr_embchartouni(&cb_, ab.get(), two.get()), 5);
    EXPECT_EQ(cb_.err_block.err_code, 0x25010);
    Value bad = adu_test::varying(21, "a\xE2\x82");
    // The cut-short three-byte sequence is shown as 0xE282, as in adu_utf8_unorm.
    EXPECT_EQ(adu_nvchr_embchartouni(&cb_, bad.get(), wide.get()), 5);
    EXPECT_EQ(cb_.err_block.err_code, 0x25015);
    EXPECT_EQ(msg(), "invalid input bytes 0xE282");
    Value n = adu_test::nvarchar(u"a\u00E9");
    Value host = adu_test::area(20, 4);
    // From a national value, the host area gets UTF-8 and a NUL: 'a', the two bytes of é, then 0.
    ASSERT_EQ(adu_nvchr_embunitochar(&cb_, n.get(), host.get()), 0) << msg();
    EXPECT_EQ(host.all().substr(0, 4), std::string("a\xC3\xA9\0", 4));
    // One byte short of room for the NUL: the truncation policy decides,
    // the last character is never lost to the terminator unreported.
    Value three = adu_test::area(20, 3);
    cb_.string_truncation = ADF_TRUNC_ERROR;
    // 3 bytes hold the text but not its NUL, and under ADF_TRUNC_ERROR that fails with 0x25010.
    EXPECT_EQ(adu_nvchr_embunitochar(&cb_, n.get(), three.get()), 5);
    EXPECT_EQ(cb_.err_block.err_code, 0x25010);
}

// ---- Case ---------------------------------------------------------------------

TEST_F(UnormTest, CaseMapping)
{
    // Capital sigma lowers to final ς when alone or before a blank, but to σ before a letter, even
    // across a '.'. In mode 3 a word begins after a blank, CR or LF, and the rest of each word is
    // lowered. ß uppers to SS, one unit longer.
    struct Case {
        int32_t mode;
        std::u16string in, want;
    } cases[] = {
        {1, u"e\u0301", u"\u00C9"},
        {2, u"\u03A3", u"\u03C2"},
        {2, u"\u03A3\u0391", u"\u03C3\u03B1"},
        {2, u"\u03A3.\u0391", u"\u03C3.\u03B1"},
        {2, u"\u0391\u03A3 ", u"\u03B1\u03C2 "},
        {1, u"\u03A3", u"\u03A3"},
        {3, u"hello world", u"Hello World"},
        {3, u"one\rtwo\nthree", u"One\rTwo\nThree"},
        {3, u"HELLO wORLD", u"Hello World"},
        {1, u"stra\u00DFe", u"STRASSE"},
    };
    // As the cases show, mode 1 is upper, 2 lower and 3 title. Under form 1 the uppered e and
    // U+0301 come back composed as É.
    for (const auto &c : cases) {
        Value s = adu_test::nvarchar(c.in);
        Value t = adu_test::nvarchar(u"", 20);
        ASSERT_EQ(ad0_nvchr_casemap(&cb_, s.get(), t.get(), c.mode), 0) << msg();
        EXPECT_EQ(units_of(t), c.want) << "case " << &c - cases;
    }
}

TEST_F(UnormTest, CaseMappingTargetsAndForms)
{
    Value s = adu_test::nvarchar(u"a\u00DF");
    Value t = adu_test::nvarchar(u"", 2);
    // "aß" uppers to the 3 units "ASS", and the 2-unit target keeps "AS".
    ASSERT_EQ(adu_nvchr_toupper(&cb_, s.get(), t.get()), 0);
    EXPECT_EQ(units_of(t), u"AS");  // cut at the capacity, no warning
    Value n = adu_test::area(26, 8);
    ASSERT_EQ(adu_nvchr_tolower(&cb_, s.get(), n.get()), 0);
    // tolower leaves "aß" as it is, and the 8-byte type 26 area pads it to 4 units.
    EXPECT_EQ(units_of(n), u"a\u00DF  ");
    cb_.normal_form = 0;
    Value e = adu_test::nvarchar(u"e\u0301");
    Value d = adu_test::nvarchar(u"", 4);
    // Under form 0 the result stays decomposed: E and U+0301 rather than É.
    ASSERT_EQ(adu_nvchr_toupper(&cb_, e.get(), d.get()), 0) << msg();
    EXPECT_EQ(units_of(d), u"E\u0301");
    Value ti = adu_test::nvarchar(u"", 4);
    ASSERT_EQ(adu_nvchr_totitle(&cb_, e.get(), ti.get()), 0) << msg();
    EXPECT_EQ(units_of(ti), u"E\u0301");
    cb_.unicode_collation = nullptr;
    Value empty = adu_test::nvarchar(u"");
    // Without a table even an empty value fails, with 0x25012.
    EXPECT_EQ(adu_nvchr_tolower(&cb_, empty.get(), t.get()), 5);
    EXPECT_EQ(cb_.err_block.err_code, 0x25012);
}

}  // namespace

namespace {

using Routine2 = int32_t (*)(AdfControlBlock *, DataValue *, DataValue *);

Routine2 routine_of(int id)
{
    Routine2 r;
    // Checks at compile time that the field and Routine2 are the same size, so the memcpy copies
    // the whole pointer.
    static_assert(sizeof r == sizeof Adi_fi_lkup[id].fl_routine);
    // The stored pointer's bytes are taken as a Routine2 without a cast, whatever the field's
    // declared type.
    std::memcpy(&r, &Adi_fi_lkup[id].fl_routine, sizeof r);
    return r;
}

// Each instance of the family reaches its routine (unorm, 1388 and 1389,
// is performed by the expression executor and has none); unorm of nvarchar
// composes.
TEST_F(UnormTest, InstancesReachTheRoutines)
{
    const struct {
        int id;
        Routine2 routine;
    } rows[] = {
        {1108, adu_nvchr_toutf8},      {1109, adu_nvchr_toutf8},      {1110, adu_nvchr_fromutf8},
        {1111, adu_nvchr_fromutf8},    {1112, adu_nvchr_toutf8},      {1113, adu_nvchr_toutf8},
        {1114, adu_nvchr_fromutf8},    {1115, adu_nvchr_fromutf8},    {1182, adu_nvchr_strutf8conv},
        {1183, adu_nvchr_strutf8conv}, {1184, adu_nvchr_strutf8conv}, {1185, adu_nvchr_strutf8conv},
        {2061, adu_nvchr_strutf8conv}, {2062, adu_nvchr_strutf8conv}, {2063, adu_nvchr_strutf8conv},
        {2064, adu_nvchr_strutf8conv}, {1038, adu_nvchr_tolower},     {1039, adu_nvchr_tolower},
        {1048, adu_nvchr_toupper},     {1049, adu_nvchr_toupper},     {1479, adu_nvchr_totitle},
    };
    for (const auto &r : rows) {
        // Each id must have a descriptor before its routine is compared.
        ASSERT_NE(Adi_fi_lkup[r.id].fl_desc, nullptr) << r.id;
        EXPECT_EQ(routine_of(r.id), r.routine) << r.id;
    }
    Value s = adu_test::nvarchar(u"e\u0301");
    Value t = adu_test::nvarchar(u"", 4);
    EXPECT_EQ(routine_of(1388), nullptr);
    EXPECT_EQ(routine_of(1389), nullptr);
    // Called directly, adu_unorm still composes e and U+0301.
    ASSERT_EQ(adu_unorm(&cb_, s.get(), t.get()), 0);
    EXPECT_EQ(units_of(t), u"\u00E9");
}

}  // namespace
