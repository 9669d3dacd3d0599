// Character comparison: the compare slots of c, char, varchar and text,
// the lexical comparison, and the one-character steps, in each
// installation character set, with and without a byte collation.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "aducol.h"
#include "adustr.h"
#include "cm.h"
#include "string_fixture.h"

namespace {

using namespace adu_test;
using namespace std::string_literals;

using CompareFn = int32_t (*)(AdfControlBlock *, DataValue *, DataValue *, int32_t *);

int32_t sign(int32_t x) { return (x > 0) - (x < 0); }

// A table of identity weights with upper-case letters folded onto lower.
struct FoldTable {
    std::vector<unsigned char> mem = std::vector<unsigned char>(1024, 0);
    FoldTable()
    {
        ByteCollationTable *t = table();
        for (int i = 0; i < 256; ++i) t->bct_weights[i] = static_cast<int16_t>(i);
        for (int c = 'A'; c <= 'Z'; ++c) t->bct_weights[c] = static_cast<int16_t>(c + 0x20);
        t->bct_magic = static_cast<int16_t>(BYTE_COLLATION_MAGIC);
    }
    ByteCollationTable *table() { return reinterpret_cast<ByteCollationTable *>(mem.data()); }
};

class CompareTest : public StringTest {
protected:
    // The sign of the comparison; on failure the error code as a string.
    std::string cmp(CompareFn fn, Value a, Value b)
    {
        int32_t r = 77;
        cb_.err_block.err_code = 0;
        const int32_t status = fn(&cb_, a.get(), b.get(), &r);
        if (status != STATUS_OK) {
            EXPECT_EQ(r, 77) << "a result written on failure";
            char code[16];
            std::snprintf(code, sizeof code, "0x%X", cb_.err_block.err_code);
            return code;
        }
        return std::to_string(sign(r));
    }
    std::string lex(Value a, Value b, int32_t pattern = 0)
    {
        int32_t r = 77;
        cb_.err_block.err_code = 0;
        const int32_t status = adu_lexcomp(&cb_, pattern, a.get(), b.get(), &r);
        if (status != STATUS_OK) {
            char code[16];
            std::snprintf(code, sizeof code, "0x%X", cb_.err_block.err_code);
            return code;
        }
        return std::to_string(sign(r));
    }
    FoldTable fold_;
};

Value ch(const std::string &s, int16_t coll = 0) { return fixed(20, s, coll); }
Value vc(const std::string &s, int16_t coll = 0) { return varying(21, s, -1, coll); }
Value tx(const std::string &s, int16_t coll = 0) { return varying(37, s, -1, coll); }
Value cc(const std::string &s, int16_t coll = 0) { return fixed(32, s, coll); }

TEST_F(CompareTest, PaddedAndTextRulesEverywhere)
{
    struct Case {
        CompareFn fn;
        Value a, b;
        const char *expect;
    };
    for (const char *cs : kCharsets) {
        charset(cs);
        for (bool collated : {false, true}) {
            SCOPED_TRACE(std::string(cs) + (collated ? " collated" : ""));
            cb_.byte_collation = collated ? fold_.table() : nullptr;
            const Case cases[] = {
                {adu_varcharcmp, ch("abc"), ch("abc  "), "0"},
                {adu_varcharcmp, vc("abc"), ch("abc  "), "0"},
                {adu_varcharcmp, vc("abc"), vc("abc\t"), "1"},
                {adu_varcharcmp, ch("abc\t"), vc("abc"), "-1"},
                {adu_varcharcmp, vc("abc"), vc("abcd"), "-1"},
                {adu_varcharcmp, vc(""), vc("  "), "0"},
                {adu_textcmp, tx("abc"), tx("abc "), "-1"},
                {adu_textcmp, tx("abc"), tx("abcd"), "-1"},
                {adu_textcmp, tx("ab\0"s), tx("ab"), "1"},
                {adu_textcmp, tx("abd"), tx("abcd"), "1"},
                {adu_ccmp, cc("a b"), cc("ab"), "0"},
                {adu_ccmp, cc("ab   "), cc("a b"), "0"},
                {adu_ccmp, cc("ab"), cc("abc"), "-1"},
            };
            for (const Case &c : cases)
                EXPECT_EQ(cmp(c.fn, c.a, c.b), c.expect)
                    << c.a.all() << " / " << c.b.all() << " type " << c.a.dv.db_datatype;
        }
    }
}

TEST_F(CompareTest, ByteCollationAppliesOutsideUtf8Data)
{
    cb_.byte_collation = fold_.table();
    for (const char *cs : {"ISO88591", "GBK"}) {
        charset(cs);
        SCOPED_TRACE(cs);
        EXPECT_EQ(cmp(adu_varcharcmp, vc("ABC"), vc("abc")), "0");
        EXPECT_EQ(cmp(adu_textcmp, tx("ABC"), tx("abc")), "0");
        EXPECT_EQ(cmp(adu_ccmp, cc("A B"), cc("ab")), "0");
        EXPECT_EQ(lex(tx("ABC"), tx("abc")), "0");
        // UTF-8 data (collation 1, 2, 6, 7 or 8) is never byte-collated.
        for (int16_t coll : {1, 8}) {
            EXPECT_EQ(cmp(adu_varcharcmp, vc("ABC", coll), vc("abc")), "-1") << coll;
            EXPECT_EQ(cmp(adu_textcmp, tx("ABC"), tx("abc", coll)), "-1") << coll;
            EXPECT_EQ(cmp(adu_ccmp, cc("A", coll), cc("a")), "-1") << coll;
        }
        // Collation 8 is UTF-8 data for the lexical comparison too.
        EXPECT_EQ(lex(tx("ABC", 8), tx("abc")), "-1");
    }
    charset("UTF8");
    EXPECT_EQ(cmp(adu_varcharcmp, vc("ABC"), vc("abc")), "-1");
}

TEST_F(CompareTest, MultiByteWalks)
{
    charset("GBK");
    // A last character cut in half by the end of the value is padding.
    EXPECT_EQ(cmp(adu_varcharcmp, vc("ab\xB0"), vc("ab")), "0");
    EXPECT_EQ(cmp(adu_varcharcmp, vc("ab\xB0\xA1"), vc("ab")), "1");
    EXPECT_EQ(cmp(adu_varcharcmp, vc("\xB0\xA1"), vc("\xB0\xA2")), "-1");
    // UTF-8 data in a double-byte installation walks by UTF-8 lengths.
    EXPECT_EQ(cmp(adu_varcharcmp, vc("\xC3\xA9 ", 1), vc("\xC3\xA9", 1)), "0");
    charset("UTF8");
    EXPECT_EQ(cmp(adu_varcharcmp, vc("\xC3\xA9"), vc("e")), "1");
    EXPECT_EQ(cmp(adu_varcharcmp, vc("ab\xE2\x82"), vc("ab ")), "0");
    EXPECT_EQ(cmp(adu_textcmp, tx("\xE2\x82\xAC"), tx("\xE2\x82\xAD")), "-1");
}

TEST_F(CompareTest, LexicalRules)
{
    charset("ISO88591");
    struct Case {
        Value a, b;
        const char *expect;
    } cases[] = {
        {tx("abc"), tx("abc "), "-1"},    // text rules
        {tx("abc"), ch("abc "), "0"},     // a char operand: blank-padded
        {tx("abc"), vc("abc\x01"), "1"},  // below the blank: the longer is smaller
        {cc("a b"), tx("ab"), "0"},       // a c operand: c rules
        {cc("a"), tx("a\0b"s), "-1"},    {tx("a\0b"s), cc("ab"), "0"},  // NUL ignored under c rules
        {tx("ab"), tx("ab\0"s), "-1"},   {tx("abd"), tx("abc"), "1"},
    };
    for (auto &c : cases) EXPECT_EQ(lex(c.a, c.b), c.expect) << c.a.all() << " / " << c.b.all();

    charset("GBK");
    // Double-byte blanks are skipped under c and blank-padded rules.
    EXPECT_EQ(lex(cc("a\xA1\xA1"
                     "b"),
                  tx("ab")),
              "0");
    EXPECT_EQ(lex(ch("ab\xA1\xA1"), tx("ab")), "0");
    EXPECT_EQ(lex(tx("ab\xA1\xA1"), tx("ab")), "1");

    charset("UTF8");
    // Collation 7 in a UTF-8 installation: the inline rules; otherwise the
    // Unicode route, which settles trailing blanks on the bytes.
    EXPECT_EQ(lex(vc("abc", 7), vc("abc  ", 7)), "0");
    EXPECT_EQ(lex(vc("abc"), vc("abc  ")), "0");
    // Pattern comparison through the legacy matcher.
    charset("ISO88591");
    EXPECT_EQ(lex(tx("a\x01"), tx("abc"), 1), "0");
}

TEST_F(CompareTest, NationalOperands)
{
    charset("ISO88591");
    // Two national operands go to the Unicode comparison.
    EXPECT_EQ(cmp(adu_varcharcmp, nvarchar(u"ab"), nvarchar(u"ab")), "0");
    EXPECT_EQ(cmp(adu_varcharcmp, nvarchar(u"ab"), nvarchar(u"ac")), "-1");
    EXPECT_EQ(cmp(adu_varcharcmp, nvarchar(u"b"), nvarchar(u"ab")), "1");
    // A character operand met by a national one is converted first,
    // through the installation set's map.
    void *const saved_map = block_->charset_map;
    ASSERT_EQ(CM_setup_default_map(&block_->charset_map), OK);
    EXPECT_EQ(cmp(adu_varcharcmp, vc("ab"), nvarchar(u"ab")), "0");
    EXPECT_EQ(cmp(adu_varcharcmp, vc("ab"), nvarchar(u"ac")), "-1");
    EXPECT_EQ(lex(nvarchar(u"ab"), tx("ab")), "0");
    EXPECT_EQ(lex(nvarchar(u"b"), tx("ab")), "1");
    block_->charset_map = saved_map;
}

TEST_F(CompareTest, StoredCountsAreChecked)
{
    cb_.max_string_length = 4;
    EXPECT_EQ(cmp(adu_varcharcmp, vc("abcde"), vc("a")), "0x21014");
    EXPECT_EQ(cmp(adu_textcmp, tx("a"), tx("abcde")), "0x21014");
}

TEST(CharacterStep, Utf8Twin)
{
    struct Case {
        std::string a;
        size_t alen;
        std::string b;
        size_t blen;
        int32_t expect;
    } cases[] = {
        {"", 0, "a", 1, -1},
        {"", 0, "", 0, 0},
        {"a", 1, "", 0, 1},
        {"\xC3\xA9", 2, "\xC3\xA8", 2, 1},
        {"\xC3\xA9", 2, "e", 1, 1},
        {"\xE2\x82", 2, "\xE2\x82\xAC", 3, -1},  // the first runs past its end
        {"\xE2\x82", 2, "\xE2", 1, 0},           // both run past
        {"\xE2\x82\xAC", 3, "\xE2", 1, 1},       // only the second
        {"\xE2\x82\xAC", 3, "\xE3", 1, -1},
    };
    for (const auto &c : cases) {
        const auto *a = reinterpret_cast<const unsigned char *>(c.a.data());
        const auto *b = reinterpret_cast<const unsigned char *>(c.b.data());
        EXPECT_EQ(sign(cmicmpcaselen_UTF8(a, a + c.alen, b, b + c.blen)), c.expect)
            << c.alen << "/" << c.blen;
    }
    // Single-byte installation rules compare single bytes.
    ASSERT_EQ(CMset_charset("ISO88591"), OK);
    const unsigned char x[] = {0xC3, 0xA9}, y[] = {0xC3, 0xA8};
    EXPECT_EQ(cmicmpcaselen(x, x + 2, y, y + 2), 0);
    ASSERT_EQ(CMset_charset("UTF8"), OK);
    EXPECT_EQ(sign(cmicmpcaselen(x, x + 2, y, y + 2)), 1);
}

}  // namespace
