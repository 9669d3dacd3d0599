// Search keys of nchar and nvarchar columns and of UTF-8 character columns
// (through their nvarchar work values).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "adckey.h"
#include "adupat.h"
#include "aduucol.h"
#include "string_fixture.h"

namespace {

using adu_test::area;
using adu_test::fixed;
using adu_test::nvarchar;
using adu_test::utf16;
using adu_test::Value;
using adu_test::varying;

// Fill byte for every bound area these tests build, so a bound the builder never wrote still reads
// back as all 0xEE and compares equal to untouched().
constexpr unsigned char kUntouched = 0xEE;

// A national column value of n units, every byte kUntouched.
Value column(int16_t type, int n) { return area(type, type == 26 ? 2 * n : 2 + 2 * n, kUntouched); }

// The expected bytes of a key: count (nvarchar) and units.
std::string key_bytes(int16_t type, std::u16string units)
{
    std::string out;
    // Only type 27 keys start with a two-byte count, low byte first; type 26 keys are the bare
    // units. Example: u"ab" on type 27 gives 02 00 followed by the bytes utf16() gives for "ab".
    if (type == 27) {
        out.push_back(static_cast<char>(units.size() & 0xFF));
        out.push_back(static_cast<char>(units.size() >> 8));
    }
    return out + utf16(units);
}

// Mirrors the size column() gives: 2n bytes for type 26 and 2 + 2n for type 27, so n = 4 on type
// 27 is 10 bytes of 0xEE, count bytes included.
std::string untouched(int16_t type, int n)
{
    return std::string(static_cast<size_t>(type == 26 ? 2 * n : 2 + 2 * n),
                       static_cast<char>(kUntouched));
}

// A UTF-16 literal with its NUL units.
template <size_t N> std::u16string U(const char16_t (&s)[N]) { return std::u16string(s, N - 1); }

// Renders an error code as "0x" plus uppercase hex without leading zeros, the form every expected
// status string in these tests uses, such as "0x25010".
std::string code(int32_t c)
{
    // Sixteen bytes hold "0x", the at most eight hex digits of a 32-bit value and the terminating
    // NUL.
    char s[16];
    std::snprintf(s, sizeof s, "0x%X", static_cast<unsigned>(c));
    return s;
}

// Fixture for the national key builders; every case goes through build(), which reports the
// status, the key type and the bytes of both bound areas after the call.
class NationalKeys : public adu_test::StringTest {
protected:
    // Snapshot of one builder call, compared field by field by the tests.
    struct Built {
        std::string status;  // "ok" or the error code
        int32_t type = 0;
        std::string low, high;
    };
    // Runs a builder on a key value against a column of n units; the
    // KeyType is preset as the dispatcher does.  Without low or high the
    // bound is not wanted.
    template <typename Fn>
    Built build(Fn fn, Value key, int16_t ctype, int n, int16_t op, bool low = true,
                bool high = true, uint16_t flags = 0)
    {
        // Both bounds start as whole columns of 0xEE, so the expected strings show exactly which
        // bytes the builder wrote, e.g. count and "ab" plus four untouched bytes in a four-unit
        // nvarchar.
        Value lo = column(ctype, n), hi = column(ctype, n);
        KeyBuildBlock kb{};
        // The headers are copied but their data pointers still point into key, lo and hi, which
        // live until build() returns, so the builder writes straight into the areas read back
        // below.
        kb.kb_key = *key.get();
        kb.kb_low = *lo.get();
        kb.kb_high = *hi.get();
        // A null data pointer is what tells the builder the bound is not wanted; that area then
        // stays untouched.
        if (!low) kb.kb_low.db_data = nullptr;
        if (!high) kb.kb_high.db_data = nullptr;
        kb.kb_op = op;
        // Because LIKE starts as RangeKey, a case expecting RangeKey may pass with the builder
        // leaving the preset alone, as in the call with neither bound wanted.
        kb.kb_type = op == ADC_OP_LIKE ? RangeKey : 0;
        // The backslash is always supplied, but the cases show it acts as an escape only when
        // flags holds AD_PAT_HAS_ESCAPE; with flags 0 it stays a literal unit.
        kb.kb_escape = '\\';
        kb.kb_pat_flags = flags;
        // Cleared before the call so code() reports only this call's error.
        cb_.err_block.err_code = 0;
        Built b;
        const int32_t s = fn(&cb_, &kb);
        b.status = s == STATUS_OK ? "ok" : code(cb_.err_block.err_code);
        b.type = kb.kb_type;
        b.low = lo.all();
        b.high = hi.all();
        return b;
    }
};

// A plain function with the Fn signature, so one build() serves this builder and the lambdas that
// pass a mode to adu_nvchr_utf8_bldkey.
int32_t nvchbld(AdfControlBlock *cb, KeyBuildBlock *kb) { return adu_nvchbld_key(cb, kb); }

TEST_F(NationalKeys, ComparisonKeys)
{
    // Count 2 and the units of "ab"; a four-unit nvarchar area is 10 bytes, so each written bound
    // is expected as these 6 bytes plus 4 untouched bytes.
    const std::string ab = key_bytes(27, u"ab");
    struct Case {
        const char *what;
        int16_t op;
        bool low, high;
        std::string want_low, want_high;
    } cases[] = {
        {"= both", ADC_OP_EQ, true, true, ab + std::string(4, '\xEE'), ab + std::string(4, '\xEE')},
        {"= only the high key", ADC_OP_EQ, false, true, untouched(27, 4),
         ab + std::string(4, '\xEE')},
        {"<> builds nothing", ADC_OP_NE, true, true, untouched(27, 4), untouched(27, 4)},
        {"< the high key", ADC_OP_LT, true, true, untouched(27, 4), ab + std::string(4, '\xEE')},
        {">= the low key", ADC_OP_GE, true, true, ab + std::string(4, '\xEE'), untouched(27, 4)},
        {"> without the low key", ADC_OP_GT, false, true, untouched(27, 4), untouched(27, 4)},
    };
    // Per the table, = writes each wanted bound, < only the high one, >= only the low one, <>
    // none, and > with its low bound not wanted writes nothing; every case succeeds.
    for (auto &c : cases) {
        // The key is built by varying() as type 21, not the column's type 27, and is written into
        // a column of four units.
        Built b = build(nvchbld, varying(21, "ab"), 27, 4, c.op, c.low, c.high);
        EXPECT_EQ(b.status, "ok") << c.what;
        EXPECT_EQ(b.low, c.want_low) << c.what;
        EXPECT_EQ(b.high, c.want_high) << c.what;
    }
    // The key is normalised: e and a combining acute become one unit.
    setenv("QX_COLLATION_DIR", KPLOAD_COLLATION_BUILD_DIR, 1);
    UnicodeCollationTable *ucol = nullptr;
    ASSERT_EQ(aduucolinit("ducet", &ucol, nullptr), 0);
    cb_.unicode_collation = ucol;
    // On an nchar of two units the normalised key is one unit, so the second unit of the 4-byte
    // low bound is written as a blank.
    cb_.normal_form = 1;
    Built b = build(nvchbld, nvarchar(u"e\u0301"), 26, 2, ADC_OP_EQ);
    EXPECT_EQ(b.status, "ok");
    EXPECT_EQ(b.low, utf16(u"\u00e9 "));
    // The pointer is cleared before the table is released, so the later build in this test cannot
    // reach a freed table.
    cb_.unicode_collation = nullptr;
    aduucolterm(&ucol);
    // A key value that does not fit the column fails as the conversion does.
    b = build(nvchbld, varying(21, "abcdef"), 27, 4, ADC_OP_EQ);
    // "abcdef" is six units against a column of four; the builder returns the code the conversion
    // records.
    EXPECT_EQ(b.status, "0x25010");
}

TEST_F(NationalKeys, LikeKeys)
{
    // Fill units for a four-unit key after the two units "ab": U+0000 pads the low bound and
    // U+FFFF the high bound, so every value starting with "ab" falls between them.
    const std::u16string z2(2, u'\0'), f2(2, u'\xFFFF');
    struct Case {
        const char *what;
        int16_t ctype;
        std::u16string pattern;
        std::string status;
        int32_t type;
        std::u16string low, high;  // empty: untouched
        uint16_t flags = AD_PAT_HAS_ESCAPE;
        bool keys_checked = true;
    } cases[] = {
        {"ab% on nvarchar(4)", 27, u"ab%", "ok", RangeKey, u"ab" + z2, u"ab" + f2},
        {"ab% on nchar(4)", 26, u"ab%", "ok", RangeKey, u"ab" + z2, u"ab" + f2},
        {"a_c%", 27, u"a_c%", "ok", RangeKey, U(u"a\0\0\0"), u"a\xFFFF\xFFFF\xFFFF"},
        {"ab without a wildcard", 27, u"ab", "ok", RangeKey, u"ab" + z2, u"ab" + f2},
        {"abcd fills the key", 27, u"abcd", "ok", ExactKey, u"abcd", u"abcd"},
        {"abcd%% fills the key", 27, u"abcd%%", "ok", ExactKey, u"abcd", u"abcd"},
        {"abcde is longer than the column", 27, u"abcde", "ok", NoMatch, u"abcd", u"abcd"},
        {"abcd_ needs a fifth character", 27, u"abcd_", "ok", NoMatch, u"abcd", u"abcd"},
        {"escaped %", 27, u"a\\%b%", "ok", RangeKey, U(u"a%b\0"), u"a%b\xFFFF"},
        {"escaped escape", 27, u"\\\\", "ok", RangeKey, U(u"\\\0\0\0"), u"\\\xFFFF\xFFFF\xFFFF"},
        {"escaped [ ends the prefix", 27, u"ab\\[xy\\]", "ok", RangeKey, u"ab" + z2, u"ab" + f2},
        {"escape not in force", 27, u"a\\%", "ok", RangeKey, U(u"a\\\0\0"), u"a\\\xFFFF\xFFFF", 0},
        {"a\\x", 27, u"a\\x", "0x21018", RangeKey, u"", u""},
        {"a\\| matches everything", 27, u"a\\|", "ok", AllMatch, u"", u"", AD_PAT_HAS_ESCAPE,
         false},
        {"escape at the end", 27, u"ab\\", "0x21017", RangeKey, u"", u""},
        {"without case", 27, u"ab%", "ok", AllMatch, u"", u"", AD_PAT_WO_CASE},
        {"diacritics off", 27, u"ab%", "ok", AllMatch, u"", u"", AD_PAT_DIACRIT_OFF},
        {"blanks ignored", 27, u"ab%", "ok", AllMatch, u"", u"", AD_PAT_BIGNORE},
    };
    // Per the table, a wildcard or an escaped [ ends the literal prefix and the rest is filled low
    // and high; a prefix filling all four units gives ExactKey, one needing a fifth unit NoMatch,
    // and the case, diacritic and blank flags give AllMatch with both bounds untouched.
    for (auto &c : cases) {
        Built b = build(nvchbld, nvarchar(c.pattern), c.ctype, 4, ADC_OP_LIKE, true, true, c.flags);
        EXPECT_EQ(b.status, c.status) << c.what;
        EXPECT_EQ(b.type, c.type) << c.what;
        // Bounds are compared only for successful cases whose keys are listed; "a\\|" expects
        // AllMatch but its bounds are not checked.
        if (c.status != "ok" || !c.keys_checked) continue;
        // An empty expectation means the builder must not write that bound at all.
        EXPECT_EQ(b.low, c.low.empty() ? untouched(c.ctype, 4) : key_bytes(c.ctype, c.low))
            << c.what;
        EXPECT_EQ(b.high, c.high.empty() ? untouched(c.ctype, 4) : key_bytes(c.ctype, c.high))
            << c.what;
    }
    // Neither bound wanted: nothing to do.
    Built b = build(nvchbld, nvarchar(u"ab%"), 27, 4, ADC_OP_LIKE, false, false);
    EXPECT_EQ(b.status, "ok");
    EXPECT_EQ(b.type, RangeKey);
    // A compiled pattern goes to the pattern family's key builder.
    char msg[256] = {};
    // A message buffer is given so the text of the refusal can be searched below.
    cb_.err_block.msg_buffer = msg;
    cb_.err_block.msg_buffer_length = sizeof msg;
    b = build(nvchbld, fixed(13, std::string(8, '\0')), 27, 4, ADC_OP_LIKE);
    EXPECT_EQ(b.status, "0x29998");
    // (an empty program: the key builder's check refuses it)
    EXPECT_NE(std::string(msg).find("pat bad code"), std::string::npos) << msg;
}

TEST_F(NationalKeys, Utf8ColumnFills)
{
    struct Case {
        const char *what;
        int32_t mode;
        bool low, high;
        std::u16string want_low, want_high;  // empty: untouched
    } cases[] = {
        {"mode 3, both", 3, true, true, std::u16string(8, u'\0'), u"\xFFFF\xFFFF\x06D5zzzzz"},
        {"mode 1, both", 1, true, true, std::u16string(8, u' '), u"\xFFFF\xFFFF\x06D5zzzzz"},
        {"mode 2, both", 2, true, true, std::u16string(8, u'\x01'), u"\x00FF\x00FF\x06D5zzzzz"},
        {"only high: the first third", 3, false, true, u"",
         std::u16string(u"\xFFFF\xFFFF") + u"\xEEEE\xEEEE\xEEEE\xEEEE\xEEEE\xEEEE"},
        {"only low", 1, true, false, std::u16string(8, u' '), u""},
    };
    for (auto &c : cases) {
        // The lambda takes c by reference to hand its mode to adu_nvchr_utf8_bldkey, whose extra
        // mode argument does not fit build()'s Fn signature directly.
        Built b = build([&](AdfControlBlock *cb,
                            KeyBuildBlock *kb) { return adu_nvchr_utf8_bldkey(cb, c.mode, kb); },
                        nvarchar(u"%"), 27, 8, ADC_OP_LIKE, c.low, c.high);
        EXPECT_EQ(b.status, "ok") << c.what;
        // Per the table, the low bound is filled by mode over all eight units, since "%" leaves no
        // prefix: U+0000 for mode 3, blanks for mode 1 and U+0001 for mode 2.
        EXPECT_EQ(b.low, c.want_low.empty() ? untouched(27, 8) : key_bytes(27, c.want_low))
            << c.what;
        // With eight open positions the high bound has two full weights (U+FFFF, or U+00FF in mode
        // 2), then U+06D5, then 'z' to the end; with the low bound not wanted only the two full
        // weights are written and the other six units stay 0xEEEE.
        std::string high = c.want_high.empty() ? untouched(27, 8) : key_bytes(27, c.want_high);
        EXPECT_EQ(b.high, high) << c.what;
    }
    // Seven open positions: two full weights, then 'z' (r mod 3 is 1).
    Built b = build(
        [](AdfControlBlock *cb, KeyBuildBlock *kb) { return adu_nvchr_utf8_bldkey(cb, 3, kb); },
        nvarchar(u"a%"), 27, 8, ADC_OP_LIKE);
    // Worked number: "a" leaves seven positions, seven divided by three gives two full weights,
    // and no U+06D5 follows, unlike the eight-position cases above.
    EXPECT_EQ(b.high, key_bytes(27, u"a\xFFFF\xFFFFzzzzz"));
    // The '|' escape is the national slot's only.
    b = build(
        [](AdfControlBlock *cb, KeyBuildBlock *kb) { return adu_nvchr_utf8_bldkey(cb, 3, kb); },
        nvarchar(u"a\\|"), 27, 8, ADC_OP_LIKE, true, true, AD_PAT_HAS_ESCAPE);
    // nvchbld gave AllMatch for this pattern in LikeKeys; this builder refuses it with 0x21018,
    // the code nvchbld gave for "a\\x".
    EXPECT_EQ(b.status, "0x21018");
    // Modes 0 and 4, just outside the accepted 1 to 3, are both refused with the same code.
    for (int32_t mode : {0, 4}) {
        b = build([&](AdfControlBlock *cb,
                      KeyBuildBlock *kb) { return adu_nvchr_utf8_bldkey(cb, mode, kb); },
                  nvarchar(u"a%"), 27, 8, ADC_OP_LIKE);
        EXPECT_EQ(b.status, "0x29999") << mode;
    }
}

// Through the dispatcher: the nvarchar slot, and UTF-8 varchar columns,
// whose high key is cut to the column without a truncation being counted
// or refused, whatever the session's option.
TEST_F(NationalKeys, ThroughTheDispatcher)
{
    // Both truncation options are run so the expectations below hold whatever the session chose.
    for (uint16_t option : {ADF_TRUNC_ERROR, ADF_TRUNC_WARN}) {
        cb_.string_truncation = option;
        // Reset so the check below sees only warnings from these builds.
        cb_.warning_count = 0;
        Value key = varying(21, "ab%");
        Value lo = column(27, 4), hi = column(27, 4);
        // Unlike build(), kb_type is left 0 here; the dispatcher sets it itself.
        KeyBuildBlock kb{};
        kb.kb_key = *key.get();
        kb.kb_low = *lo.get();
        kb.kb_high = *hi.get();
        kb.kb_op = ADC_OP_LIKE;
        // For the nvarchar column the dispatcher yields the same bounds nvchbld does: "ab" with
        // U+0000 below and U+FFFF above.
        ASSERT_EQ(adc_keybld(&cb_, &kb), STATUS_OK) << option;
        EXPECT_EQ(kb.kb_type, RangeKey);
        EXPECT_EQ(lo.all(), key_bytes(27, U(u"ab\0\0")));
        EXPECT_EQ(hi.all(), key_bytes(27, u"ab\xFFFF\xFFFF"));

        // The second key and both 10-byte bounds carry collation 1.
        Value vkey = varying(21, "ab%", -1, 1);
        Value vlo = area(21, 10, kUntouched), vhi = area(21, 10, kUntouched);
        vlo->db_collation = vhi->db_collation = 1;
        // The block is reset so nothing of the first build carries over.
        kb = KeyBuildBlock{};
        kb.kb_key = *vkey.get();
        kb.kb_low = *vlo.get();
        kb.kb_high = *vhi.get();
        kb.kb_op = ADC_OP_LIKE;
        ASSERT_EQ(adc_keybld(&cb_, &kb), STATUS_OK)
            << option << " " << std::hex << cb_.err_block.err_code;
        // Each U+FFFF takes three bytes in UTF-8 (EF BF BF), so "ab" and two of them make 8 bytes;
        // the high key is cut there with no error even under ADF_TRUNC_ERROR.
        EXPECT_EQ(vhi.counted(), "ab\xEF\xBF\xBF\xEF\xBF\xBF") << option;
        // No warning is counted under ADF_TRUNC_WARN either, and the session's option is left as
        // it was.
        EXPECT_EQ(cb_.warning_count, 0) << option;
        EXPECT_EQ(cb_.string_truncation, option);
    }
}

}  // namespace
