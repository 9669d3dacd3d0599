// Index keys from compiled patterns: the byte builder (8-bit and UTF-8
// keys), the code-unit builder and the collation-element builder, their
// checks and the choice of builder by the pattern's hint word.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "adckey.h"
#include "aducol.h"
#include "adupat.h"
#include "adustr.h"
#include "aduucol.h"
#include "pattern_builder.h"
#include "string_fixture.h"

namespace {

using adu_test::bytes_of;
using adu_test::hex_of;
using pattern_test::PatProg;

// Pattern hints travel in the upper 16 bits of the compile flags. The compiled program keeps the
// hint, and the UnitKeys and ElementKeys cases show an entry handing a pattern with the other hint
// to the matching builder.
constexpr uint32_t kUcsBasic = AD_PAT_HINT_UCS_BASIC << 16;
constexpr uint32_t kUnicodeCE = AD_PAT_HINT_UNICODE_CE << 16;
using KeyFn = int32_t (*)(AdfControlBlock *, KeyBuildBlock *);

// Results of one builder call. The low and high hex strings cover the whole key buffer, including
// any count prefix, so bytes a builder leaves alone show as "ee".
struct Keys {
    int32_t status = -1;
    // build sets kb_type to -1 before the call, so -1 here means the builder returned without
    // choosing a key type.
    int32_t type = -1;      // -1: untouched
    std::string low, high;  // hex of the whole key
    int16_t low_coll = 0, high_coll = 0;
    std::string message;
};

// Lets expected keys written as UTF-16 literals be compared with the hex that build produces from
// the key buffers.
std::string u16hex(std::u16string_view units) { return hex_of(adu_test::utf16(units)); }

// A UTF-16 literal with its NUL units kept.
template <size_t N> std::u16string U(const char16_t (&s)[N]) { return std::u16string(s, N - 1); }

// Every builder call runs against the loaded Unicode collation table, and any error text lands in
// msg_ so a failing case can print it.
class PatternKeys : public adu_test::StringTest {
protected:
    void SetUp() override
    {
        adu_test::StringTest::SetUp();
        // The collation directory is set before aduucolinit loads the "ducet" table and is removed
        // in TearDown only after aduucolterm has released it.
        setenv("QX_COLLATION_DIR", KPLOAD_COLLATION_BUILD_DIR, 1);
        ASSERT_EQ(aduucolinit("ducet", &table_, nullptr), 0);
        // TearDown clears this pointer before aduucolterm frees the table, so the control block
        // never holds a freed table between tests.
        cb_.unicode_collation = table_;
        cb_.err_block.msg_buffer = msg_;
        cb_.err_block.msg_buffer_length = sizeof msg_;
    }
    void TearDown() override
    {
        cb_.unicode_collation = nullptr;
        aduucolterm(&table_);
        unsetenv("QX_COLLATION_DIR");
        adu_test::StringTest::TearDown();
    }
    // buf[0] is a word count. On entry it holds the buffer's capacity, and after a compile it
    // holds the program length. A 12-word program therefore yields 24 bytes here.
    std::vector<uint8_t> finish(const std::vector<uint16_t> &buf)
    {
        const auto *b = reinterpret_cast<const uint8_t *>(buf.data());
        return std::vector<uint8_t>(b, b + 2 * buf[0]);
    }
    // An 8-bit or UTF-8 pattern compiled with these flags.
    std::vector<uint8_t> compile(const std::string &text, uint32_t flags = 0)
    {
        std::vector<uint16_t> buf(600, 0);
        // The first word announces the capacity of 600 words to the compiler. finish later reads
        // the program length back from the same word.
        buf[0] = 600;
        SEA_CTX sea{};
        // The compiler writes its program straight into buf. adu_patcomp_free is then called on
        // sea, while the program bytes stay in the vector that owns them.
        sea.pattern = reinterpret_cast<CompiledPattern *>(buf.data());
        adu_test::Value pat = adu_test::varying(21, text);
        EXPECT_EQ(adu_patcomp_like(&cb_, pat.get(), nullptr, flags, &sea), 0) << text;
        adu_patcomp_free(&sea);
        return finish(buf);
    }
    // A national pattern compiled for code units or collation elements.
    std::vector<uint8_t> compile_uni(const std::u16string &text, uint32_t flags)
    {
        // 30000 words leave room for the 3000-unit source text in LongSourceTextAgainstASmallKey
        // as well as the short patterns.
        std::vector<uint16_t> buf(30000, 0);
        buf[0] = 30000;
        SEA_CTX sea{};
        sea.pattern = reinterpret_cast<CompiledPattern *>(buf.data());
        adu_test::Value pat = adu_test::nvarchar(text);
        EXPECT_EQ(adu_patcomp_like_uni(&cb_, pat.get(), nullptr, flags, &sea), 0);
        adu_patcomp_free(&sea);
        return finish(buf);
    }
    // Keys of the column type and byte length built from prog; the keys
    // start as 0xEE bytes so untouched positions show.
    Keys build(KeyFn fn, std::vector<uint8_t> prog, int16_t type, int32_t length,
               int16_t collation = 0, int16_t op = ADC_OP_LIKE, int16_t key_type = 13)
    {
        // Both keys start as 0xEE bytes, the value that untouched() renders, so untouched
        // positions can be seen in the result.
        std::vector<uint8_t> low(static_cast<size_t>(length), 0xEE), high = low;
        KeyBuildBlock kb{};
        // Key type 13 is the pattern type every builder accepts; RefusedRequests passes -13 or 21
        // to get the "dt" refusals.
        kb.kb_key = DataValue{prog.data(), static_cast<int32_t>(prog.size()), key_type, 0, 0, 0};
        kb.kb_op = op;
        kb.kb_type = -1;
        // The column type and collation of the bounds decide the key layout. For example,
        // collation 1 makes the byte builder write UTF-8 keys even in an ISO88591 installation.
        kb.kb_low = DataValue{low.data(), length, type, 0, collation, 0};
        kb.kb_high = DataValue{high.data(), length, type, 0, collation, 0};
        // Both the first message byte and msg_length are reset, so k.message holds only what this
        // call reported.
        msg_[0] = 0;
        cb_.err_block.msg_length = 0;
        Keys k;
        k.status = fn(&cb_, &kb);
        k.type = kb.kb_type;
        k.low = hex_of(std::string(low.begin(), low.end()));
        k.high = hex_of(std::string(high.begin(), high.end()));
        // The collations are read back because builders may rewrite them; the UTF-8 cases expect 7
        // in both keys.
        k.low_coll = kb.kb_low.db_collation;
        k.high_coll = kb.kb_high.db_collation;
        k.message = std::string(msg_, static_cast<size_t>(cb_.err_block.msg_length));
        return k;
    }
    UnicodeCollationTable *table_ = nullptr;
    char msg_[512] = {};
};

// Gives two hex digits 'e' per untouched byte, e.g. "eeeeee" for a 3-byte key.
std::string untouched(int n) { return std::string(2 * static_cast<size_t>(n), 'e'); }
std::string hexs(const std::string &bytes) { return hex_of(bytes); }
// Builds the two-byte varchar count prefix as the bytes n, 0; count_hex(4) gives "0400". The char
// cast limits n to below 256.
std::string count_hex(int n) { return hex_of(std::string{static_cast<char>(n), 0}); }

TEST_F(PatternKeys, ByteKeysInASingleByteInstallation)
{
    // In a single-byte set, each pattern character takes one key byte. A wildcard position gets
    // 0x00 in the low key and 0xFF in the high key, except for text, which uses 0x01 in the low
    // key.
    charset("ISO88591");
    const std::string z7(7, '\0'), f7(7, '\xFF');
    struct Case {
        const char *what;
        std::vector<uint8_t> prog;
        int16_t type;
        int32_t length;
        int32_t key_type;
        std::string low, high;  // hex; empty: untouched
    } cases[] = {
        {"c(10) 'abc%'", compile("abc%"), 32, 10, RangeKey, hexs("abc" + z7), hexs("abc" + f7)},
        {"'%abc': open at the first position", compile("%abc"), 32, 10, AllMatch, "", ""},
        {"char 'a_c%': wildcard bytes", compile("a_c%"), 20, 5, RangeKey,
         hexs(std::string("a\0c\0\0", 5)),
         hexs("a\xFF"
              "c\xFF\xFF")},
        {"ILIKE 'ab%': upper and lower case", compile("ab%", AD_PAT_WO_CASE), 20, 4, RangeKey,
         hexs(std::string("AB\0\0", 4)), hexs("ab\xFF\xFF")},
        {"'ab' | 'ac'",
         PatProg()
             .data(PAT_LIT, "ab")
             .op(PAT_FINAL)
             .alt()
             .data(PAT_LIT, "ac")
             .op(PAT_FINAL)
             .bytes(),
         20, 3, RangeKey, hexs(std::string("ab\0", 3)), hexs("ac\xFF")},
        {"'abc' | 'x': one position",
         PatProg()
             .data(PAT_LIT, "abc")
             .op(PAT_FINAL)
             .alt()
             .data(PAT_LIT, "x")
             .op(PAT_FINAL)
             .bytes(),
         20, 4, RangeKey, hexs(std::string("a\0\0\0", 4)), hexs("x\xFF\xFF\xFF")},
        {"varchar counts: low the bound, high the whole key", compile("ab%"), 21, 6, RangeKey,
         count_hex(2) + hexs(std::string("ab\0\0", 4)), count_hex(4) + hexs("ab\xFF\xFF")},
        {"text fills wildcards with 0x01", compile("a_b"), 37, 5, RangeKey,
         count_hex(3) + hexs("a\x01"
                             "b"),
         count_hex(3) + hexs("a\xFF"
                             "b")},
        {"set: lowest and highest member",
         PatProg().data(PAT_SET_1, "-cx").data(PAT_LIT, "a").op(PAT_MATCH).bytes(), 20, 3, RangeKey,
         hexs(std::string("ca\0", 3)), hexs("xa\xFF")},
        {"blanks ignored: no bound", compile("ab%", AD_PAT_BIGNORE), 20, 3, AllMatch, "", ""},
    };
    // An empty expected string stands for a key that must still be all 0xEE; every other
    // expectation is a whole-key hex string.
    for (auto &c : cases) {
        Keys k = build(adu_patcomp_kbld, c.prog, c.type, c.length);
        EXPECT_EQ(k.status, 0) << c.what << k.message;
        EXPECT_EQ(k.type, c.key_type) << c.what;
        EXPECT_EQ(k.low, c.low.empty() ? untouched(c.length) : c.low) << c.what;
        EXPECT_EQ(k.high, c.high.empty() ? untouched(c.length) : c.high) << c.what;
    }
}

TEST_F(PatternKeys, Utf8KeysStopAtWildcardsAndEndInTheHighestCharacters)
{
    // For 'a%', the high key fills the data bytes after 'a' with the longest sequence that fits,
    // then with shorter ones. Four bytes take one four-byte sequence, five take a four-byte and a
    // one-byte sequence, and three take a three-byte sequence.
    charset("UTF8");
    struct Case {
        const char *what;
        std::string pattern;
        int16_t type;
        int32_t length;
        std::string low, high;
    } cases[] = {
        {"'a%', 5 positions", "a%", 21, 7, count_hex(1) + "6100000000",
         count_hex(5) + "61f7bfbfbf"},
        {"'a%', 6 positions", "a%", 21, 8, count_hex(1) + "610000000000",
         count_hex(6) + "61f7bfbfbf7f"},
        {"'a%', 4 positions", "a%", 21, 6, count_hex(1) + "61000000", count_hex(4) + "61efbfbf"},
        {"'a_c%': the wildcard ends the bound", "a_c%", 20, 10, "61" + std::string(18, '0'),
         "61f7bfbfbff7bfbfbf7f"},
        {"a two-byte character is copied whole", "\xC3\xA9x%", 20, 5, "c3a9780000", "c3a978dfbf"},
    };
    for (auto &c : cases) {
        Keys k = build(adu_patcomp_kbld, compile(c.pattern), c.type, c.length);
        EXPECT_EQ(k.status, 0) << c.what << k.message;
        EXPECT_EQ(k.type, RangeKey) << c.what;
        EXPECT_EQ(k.low, c.low) << c.what;
        EXPECT_EQ(k.high, c.high) << c.what;
        EXPECT_EQ(k.low_coll, 7) << c.what;
        EXPECT_EQ(k.high_coll, 7) << c.what;
    }
    // A Unicode collation makes the keys UTF-8 in any installation.
    charset("ISO88591");
    // Under collation 1, char(3) leaves two bytes after 'a', and the high key puts a two-byte
    // sequence there instead of 0xFF bytes.
    Keys k = build(adu_patcomp_kbld, compile("a_c%"), 20, 3, 1);
    EXPECT_EQ(k.low, "610000");
    EXPECT_EQ(k.high, "61dfbf");
}

TEST_F(PatternKeys, ByteKeysInADoubleByteInstallation)
{
    // In GBK, a double-byte character counts as one position and is copied whole. Alternatives
    // whose first characters differ in length give no bounded prefix, so both keys span the full
    // range while the type stays RangeKey.
    charset("GBK");
    struct Case {
        const char *what;
        std::vector<uint8_t> prog;
        std::string low, high;
    } cases[] = {
        {"a double-byte character is copied whole",
         compile("\x81\x40"
                 "a%"),
         "8140610000", "814061ffff"},
        {"a later character of another length ends the bound",
         PatProg()
             .data(PAT_LIT, "\x81\x40")
             .op(PAT_FINAL)
             .alt()
             .data(PAT_LIT, "ab")
             .op(PAT_FINAL)
             .bytes(),
         "0000000000", "ffffffffff"},
        {"a double-byte set bound ends the bound",
         PatProg().data(PAT_LIT, "a").data(PAT_SET_1, "b\x81\x40").op(PAT_FINAL).bytes(),
         "6100000000", "61ffffffff"},
    };
    for (auto &c : cases) {
        // Every GBK case builds a char(5) key, so the expected strings are always ten hex digits.
        Keys k = build(adu_patcomp_kbld, c.prog, 20, 5);
        EXPECT_EQ(k.status, 0) << c.what << k.message;
        EXPECT_EQ(k.type, RangeKey) << c.what;
        EXPECT_EQ(k.low, c.low) << c.what;
        EXPECT_EQ(k.high, c.high) << c.what;
    }
}

TEST_F(PatternKeys, ByteKeysMendedBounds)
{
    // These cases check the edge rules of the byte builder: capping the high byte at 0xFF,
    // stopping after a counted repetition, and letting a later alternative's wildcard widen an
    // earlier bound.
    charset("ISO88591");
    struct Case {
        const char *what;
        std::vector<uint8_t> prog;
        int16_t type;
        int32_t length;
        int32_t key_type;
        std::string low, high;
    } cases[] = {
        // Members 0xF8 .. 0xFF: the high bound is the highest byte, not a
        // wrap to 0x00 (which would lose every key).
        {"bitmap reaching 256 is capped",
         PatProg().op(PAT_BSET_1).num(248).num(1).raw("\xFF").op(PAT_MATCH).bytes(), 20, 2,
         RangeKey, "f800", "ffff"},
        // 'a' then one to three characters then 'b': the 'b' may stand at
        // any of three places, so the bound stops after the N positions.
        {"an M form ends the bound after its N positions",
         PatProg()
             .data(PAT_LIT, "a")
             .op(PAT_ANY_N_M)
             .num(1)
             .num(2)
             .data(PAT_LIT, "b")
             .op(PAT_FINAL)
             .bytes(),
         20, 4, RangeKey, "61000000", "61ffffff"},
        // A later alternative's wildcard widens the bound: the first
        // alternative's 0x01 stays the low byte under the fill 0x20.
        {"a later wildcard widens, never narrows",
         PatProg()
             .data(PAT_LIT, "\x01"
                            "b")
             .op(PAT_FINAL)
             .alt()
             .op(PAT_ANY_1)
             .data(PAT_LIT, "a")
             .op(PAT_FINAL)
             .bytes(),
         32, 2, RangeKey, "0161", "ff62"},
    };
    for (auto &c : cases) {
        Keys k = build(adu_patcomp_kbld, c.prog, c.type, c.length);
        EXPECT_EQ(k.status, 0) << c.what << k.message;
        EXPECT_EQ(k.type, c.key_type) << c.what;
        EXPECT_EQ(k.low, c.low) << c.what;
        EXPECT_EQ(k.high, c.high) << c.what;
    }
}

TEST_F(PatternKeys, UnitKeys)
{
    // Type 27 carries a leading count unit and type 26 does not. With the hint in the flags, the
    // pattern is compiled for code units.
    struct Case {
        const char *what;
        KeyFn fn;
        std::u16string pattern;
        uint32_t flags;
        int16_t type;
        int32_t units;
        int32_t key_type;
        std::u16string low, high;  // empty: untouched
    } cases[] = {
        {"nvarchar(4) 'abcd': the last unit widened", adu_patcomp_kbld_uni, u"abcd", kUcsBasic, 27,
         4, RangeKey,
         U(u"\x0004"
           u"abc\x0000"),
         U(u"\x0004"
           u"abc\xFFFF")},
        {"nvarchar(4) 'ab'", adu_patcomp_kbld_uni, u"ab", kUcsBasic, 27, 4, RangeKey,
         U(u"\x0004"
           u"ab\x0000\x0000"),
         U(u"\x0004"
           u"ab\xFFFF\xFFFF")},
        {"nchar '_bc': wildcard units", adu_patcomp_kbld_uni, u"_bc", kUcsBasic, 26, 3, RangeKey,
         U(u"\x0000"
           u"bc"),
         U(u"\xFFFF"
           u"bc")},
        {"UCS_BASIC handed to the byte entry", adu_patcomp_kbld, u"abcd", kUcsBasic, 27, 4,
         RangeKey,
         U(u"\x0004"
           u"abc\x0000"),
         U(u"\x0004"
           u"abc\xFFFF")},
        {"'%ab': open at the first position", adu_patcomp_kbld_uni, u"%ab", kUcsBasic, 26, 3,
         AllMatch, u"", u""},
        {"without case: no bound", adu_patcomp_kbld_uni, u"ab%", kUcsBasic | AD_PAT_WO_CASE, 26, 3,
         AllMatch, u"", u""},
    };
    for (auto &c : cases) {
        // Converts units to bytes and adds one unit for the nvarchar count. nvarchar(4) gives 2 *
        // (4 + 1) = 10 bytes, and nchar(3) gives 6.
        const int32_t bytes = 2 * (c.units + (c.type == 27 ? 1 : 0));
        Keys k = build(c.fn, compile_uni(c.pattern, c.flags), c.type, bytes);
        EXPECT_EQ(k.status, 0) << c.what << k.message;
        EXPECT_EQ(k.type, c.key_type) << c.what;
        EXPECT_EQ(k.low, c.low.empty() ? untouched(bytes) : u16hex(c.low)) << c.what;
        EXPECT_EQ(k.high, c.high.empty() ? untouched(bytes) : u16hex(c.high)) << c.what;
    }
}

TEST_F(PatternKeys, ElementKeys)
{
    // The tail fillers for a 10-unit nvarchar key holding 'abc': seven low units of 0 and seven
    // high units of 0xFFFF.
    const std::u16string zeros7(7, u'\0'), tops7(7, u'\xFFFF');
    struct Case {
        const char *what;
        KeyFn fn;
        std::vector<uint8_t> prog;
        int16_t type;
        int32_t units;
        int32_t key_type;
        std::u16string low, high;  // empty: untouched
    } cases[] = {
        {"nvarchar(10) 'abc%'", adu_patcomp_kbld_uniCE, compile_uni(u"abc%", kUnicodeCE), 27, 10,
         RangeKey,
         U(u"\x000A"
           u"abc") +
             zeros7,
         U(u"\x000A"
           u"abc") +
             tops7},
        {"UNICODE_CE handed to the code-unit entry", adu_patcomp_kbld_uni,
         compile_uni(u"abc%", kUnicodeCE), 27, 10, RangeKey,
         U(u"\x000A"
           u"abc") +
             zeros7,
         U(u"\x000A"
           u"abc") +
             tops7},
        {"'a_c%': bounded by 'a' alone", adu_patcomp_kbld_uniCE, compile_uni(u"a_c%", kUnicodeCE),
         26, 4, RangeKey, U(u"a\0\0\0"), U(u"a\xFFFF\xFFFF\xFFFF")},
        {"'%abc'", adu_patcomp_kbld_uniCE, compile_uni(u"%abc", kUnicodeCE), 26, 4, AllMatch, u"",
         u""},
        {"nchar literal filling the key", adu_patcomp_kbld_uniCE, compile_uni(u"abc", kUnicodeCE),
         26, 3, RangeKey, U(u"ab\0"), U(u"ab\xFFFF")},
        {"no source text", adu_patcomp_kbld_uniCE,
         PatProg(0, AD_PAT_HINT_UNICODE_CE).op(PAT_MATCH).bytes(), 26, 3, AllMatch,
         std::u16string(3, u'\0'), u"\xFFFF\xFFFF\xFFFF"},
    };
    // A program compiled with the UNICODE_CE hint gives the same keys from the element entry and
    // from the code-unit entry. The "no source text" case answers AllMatch and still fills both
    // keys with their extreme units.
    for (auto &c : cases) {
        const int32_t bytes = 2 * (c.units + (c.type == 27 ? 1 : 0));
        Keys k = build(c.fn, c.prog, c.type, bytes);
        EXPECT_EQ(k.status, 0) << c.what << k.message;
        EXPECT_EQ(k.type, c.key_type) << c.what;
        EXPECT_EQ(k.low, c.low.empty() ? untouched(bytes) : u16hex(c.low)) << c.what;
        EXPECT_EQ(k.high, c.high.empty() ? untouched(bytes) : u16hex(c.high)) << c.what;
    }
}

TEST_F(PatternKeys, ElementKeysIntoUtf8Columns)
{
    // The element builder writes UTF-8 into a varchar under collation 1. Ten bytes hold a two-byte
    // count and eight data bytes: the low count is 2 for "ab", and the high count of 8 covers the
    // filled tail of a four-byte and then a two-byte sequence.
    charset("ISO88591");
    // varchar of 8 data bytes under the unicode collation.
    Keys k = build(adu_patcomp_kbld_uniCE, compile_uni(u"ab%", kUnicodeCE), 21, 10, 1);
    EXPECT_EQ(k.status, 0) << k.message;
    EXPECT_EQ(k.type, RangeKey);
    EXPECT_EQ(k.low, count_hex(2) + "6162000000000000");
    EXPECT_EQ(k.high, count_hex(8) + "6162f7bfbfbfdfbf");
    // A character outside ASCII is converted whole.
    charset("UTF8");
    // U+00E9 becomes its two UTF-8 bytes c3a9 in both keys. The remaining two high bytes take a
    // two-byte sequence.
    k = build(adu_patcomp_kbld_uniCE, compile_uni(u"\u00E9%", kUnicodeCE), 20, 4);
    EXPECT_EQ(k.type, RangeKey);
    EXPECT_EQ(k.low, "c3a90000");
    EXPECT_EQ(k.high, "c3a9dfbf");
}

TEST_F(PatternKeys, LongSourceTextAgainstASmallKey)
{
    // The expansion of a long source text stops where its area ends; the
    // key is still bounded by what was found.
    const std::u16string text = std::u16string(3000, u'a') + u"%";
    // The length here is 4 bytes, which is two nchar units. The key holds 'a' and then the widened
    // last unit, even though the source text has 3000 more.
    Keys k = build(adu_patcomp_kbld_uniCE, compile_uni(text, kUnicodeCE), 26, 4);
    EXPECT_EQ(k.status, 0) << k.message;
    EXPECT_EQ(k.type, RangeKey);
    EXPECT_EQ(k.low, u16hex(U(u"a\0")));
    EXPECT_EQ(k.high, u16hex(u"a\xFFFF"));
}

TEST_F(PatternKeys, RefusedRequests)
{
    // Each refused request must return nonzero and report err_code 0x29998, with text naming the
    // entry's check: "op" for the operator, "dt" for the key type.
    struct Case {
        const char *what;
        KeyFn fn;
        int16_t op;
        int16_t key_type;
        const char *text;
    } cases[] = {
        {"byte entry, NOT LIKE", adu_patcomp_kbld, ADC_OP_NOTLIKE, 13, "pat kbld op"},
        {"byte entry, nullable pattern", adu_patcomp_kbld, ADC_OP_LIKE, -13, "pat kbld dt"},
        {"unit entry, equality", adu_patcomp_kbld_uni, ADC_OP_EQ, 13, "patu kbld op"},
        {"unit entry, varchar", adu_patcomp_kbld_uni, ADC_OP_LIKE, 21, "patu kbld dt"},
        {"element entry, NOT LIKE", adu_patcomp_kbld_uniCE, ADC_OP_NOTLIKE, 13, "patu kbld op"},
        {"element entry, nullable", adu_patcomp_kbld_uniCE, ADC_OP_LIKE, -13, "patu kbld dt"},
    };
    for (auto &c : cases) {
        // Every entry gets the same byte-compiled 'ab%' program. The checks only need the key type
        // to stay -1 and the low key to stay untouched after a refusal.
        Keys k = build(c.fn, compile("ab%"), 20, 3, 0, c.op, c.key_type);
        EXPECT_NE(k.status, 0) << c.what;
        EXPECT_EQ(cb_.err_block.err_code, 0x29998) << c.what;
        EXPECT_NE(k.message.find(c.text), std::string::npos) << c.what << ": " << k.message;
        EXPECT_EQ(k.type, -1) << c.what;
        EXPECT_EQ(k.low, untouched(3)) << c.what;
    }
    // A stored program that fails the check is never walked.
    std::vector<uint8_t> bad = compile("ab%");
    // 2 * 4 turns the word index 4 into its byte offset in the program. Overwriting that byte
    // makes the stored program fail the code check, so the builder reports "pat bad code" and
    // writes no key.
    bad[2 * 4] = 0xFF;  // the first alternative's length word
    Keys k = build(adu_patcomp_kbld, bad, 20, 3);
    EXPECT_EQ(cb_.err_block.err_code, 0x29998);
    EXPECT_NE(k.message.find("pat bad code"), std::string::npos) << k.message;
    EXPECT_EQ(k.low, untouched(3));
    // No pattern: the byte and element entries leave the key type, the
    // code-unit entry answers AllMatch.
    for (KeyFn fn : {adu_patcomp_kbld, adu_patcomp_kbld_uniCE, adu_patcomp_kbld_uni}) {
        std::vector<uint8_t> low(4, 0xEE), high(4, 0xEE);
        KeyBuildBlock kb{};
        // A null pattern pointer with length 0 and the accepted key type 13 stands for "no
        // pattern". Each entry must return 0 for it, whatever it does with kb_type.
        kb.kb_key = DataValue{nullptr, 0, 13, 0, 0, 0};
        kb.kb_op = ADC_OP_LIKE;
        kb.kb_type = -1;
        kb.kb_low = DataValue{low.data(), 4, 26, 0, 0, 0};
        kb.kb_high = DataValue{high.data(), 4, 26, 0, 0, 0};
        // Only the code-unit entry sets kb_type, to AllMatch. The byte and element entries return
        // with it still at -1.
        EXPECT_EQ(fn(&cb_, &kb), 0);
        EXPECT_EQ(kb.kb_type, fn == adu_patcomp_kbld_uni ? AllMatch : -1);
    }
}

}  // namespace
