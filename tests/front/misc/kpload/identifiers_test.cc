// Identifier scanners, the case-folding copy and the split of the table
// argument, under each installation character set.
#include "kpload.h"

#include <compat.h>
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

namespace {

class Charset : public ::testing::Test {
protected:
    void use(const char *name) { ASSERT_EQ(CMset_charset(name), OK) << name; }
    void TearDown() override { CMset_charset("UTF8"); }
};

struct SplitCase {
    const char *charset;
    const char *arg;
    const char *regular_rule;
    const char *delimited_rule;
    int ok;
    const char *owner;
    const char *table;
};

using TableArg = Charset;

TEST_F(TableArg, SplitsAndFoldsByTheRules)
{
    const std::string t256(256, 'x');
    const std::string t257(257, 'x');
    const std::string o32 = std::string(32, 'o') + "." + "t";
    const std::string o33 = std::string(33, 'o') + "." + "t";
    const std::string q256 = "\"" + std::string(256, 'Q') + "\"";
    const std::string Q256(256, 'Q');
    const std::string o32name(32, 'o');
    const SplitCase cases[] = {
        // Regular names follow the regular rule; never kept in mixed case.
        {"UTF8", "Orders", "LOWER", "UPPER", 1, "me", "orders"},
        {"UTF8", "Orders", "UPPER", "UPPER", 1, "me", "ORDERS"},
        {"UTF8", "Orders", "MIXED", "MIXED", 1, "me", "orders"},
        // Delimited names follow the delimited rule.
        {"UTF8", "Sales.\"Orders\"", "LOWER", "UPPER", 1, "sales", "ORDERS"},
        {"UTF8", "Sales.\"Orders\"", "LOWER", "MIXED", 1, "sales", "Orders"},
        {"UTF8", "\"Sales\".\"Orders\"", "LOWER", "lower", 1, "sales", "orders"},
        {"UTF8", "\"My \"\"Big\"\" Table\"", "LOWER", "MIXED", 1, "me", "My \"Big\" Table"},
        {"UTF8", "\"a.b\"", "LOWER", "MIXED", 1, "me", "a.b"},
        {"UTF8", "o_1.t_2", "UPPER", "UPPER", 1, "O_1", "T_2"},
        {"UTF8", "1abc", "LOWER", "MIXED", 1, "me", "1abc"},
        // Invalid names.
        {"UTF8", "\"Orders\"x", "LOWER", "MIXED", 0, "", ""},
        {"UTF8", "a.b.c", "LOWER", "MIXED", 0, "", ""},
        {"UTF8", "a b", "LOWER", "MIXED", 0, "", ""},
        {"UTF8", "t;drop table x", "LOWER", "MIXED", 0, "", ""},
        {"UTF8", "\"unterminated", "LOWER", "MIXED", 0, "", ""},
        {"UTF8", "\"", "LOWER", "MIXED", 0, "", ""},
        {"UTF8", "s.\"t\"x", "LOWER", "MIXED", 0, "", ""},
        // Sizes: 256 bytes of table name fit, 257 do not; an owner that
        // does not fit is refused, never cut.
        {"UTF8", t256.c_str(), "LOWER", "MIXED", 1, "me", t256.c_str()},
        {"UTF8", t257.c_str(), "LOWER", "MIXED", 0, "", ""},
        {"UTF8", q256.c_str(), "LOWER", "MIXED", 1, "me", Q256.c_str()},
        {"UTF8", o32.c_str(), "LOWER", "MIXED", 1, o32name.c_str(), "t"},
        {"UTF8", o33.c_str(), "LOWER", "MIXED", 0, "", ""},
        // UTF-8 letters fold through the layer's mappings.
        {"UTF8", "\xC4\xB1x.\"\xC3\x84rger\"", "UPPER", "LOWER", 1, "IX", "\xC3\xA4rger"},
        {"UTF8", "Ärger", "LOWER", "MIXED", 1, "me", "ärger"},
        {"UTF8", "ärger", "UPPER", "MIXED", 1, "me", "ÄRGER"},
        // Single-byte set: Latin-1 letters fold through the case table.
        {"ISO88591", "\xC4rger", "LOWER", "MIXED", 1, "me", "\xE4rger"},
        {"ISO88591", "\xE4rger", "UPPER", "MIXED", 1, "me", "\xC4RGER"},
        // Double-byte set: double-byte characters have no case.
        {"GBK", "\xB1\xED_Ab", "LOWER", "MIXED", 1, "me", "\xB1\xED_ab"},
        {"GBK", "\"\xB1\xED\".x", "UPPER", "MIXED", 1, "\xB1\xED", "X"},
    };
    for (const SplitCase &c : cases) {
        use(c.charset);
        char owner[KPLOAD_OWNER_SIZE], table[KPLOAD_TABLE_SIZE];
        int ok =
            kpload_split_table_arg(c.arg, c.regular_rule, c.delimited_rule, "me", owner, table);
        SCOPED_TRACE(std::string(c.charset) + " " + c.arg);
        EXPECT_EQ(ok, c.ok);
        EXPECT_STREQ(owner, c.owner);
        EXPECT_STREQ(table, c.table);
    }
}

TEST_F(TableArg, FoldingThatLengthensACharacterIsMeasured)
{
    // U+0250 (2 bytes) upper-cases to U+2C6F (3 bytes): a name that fits as
    // written no longer fits once folded, and is refused rather than cut.
    use("UTF8");
    unsigned char folded[8];
    ASSERT_EQ(cmu_getutf8_toupper(reinterpret_cast<const u_char *>("\xC9\x90"), 2, folded, 0), 3);
    char owner[KPLOAD_OWNER_SIZE], table[KPLOAD_TABLE_SIZE];
    std::string name = std::string(254, 'a') + "\xC9\x90";  // 256 bytes as written
    EXPECT_EQ(kpload_split_table_arg(name.c_str(), "LOWER", "MIXED", "me", owner, table), 1);
    EXPECT_EQ(kpload_split_table_arg(name.c_str(), "UPPER", "MIXED", "me", owner, table), 0);
    EXPECT_STREQ(table, "");
    name = std::string(253, 'a') + "\xC9\x90";
    EXPECT_EQ(kpload_split_table_arg(name.c_str(), "UPPER", "MIXED", "me", owner, table), 1);
    EXPECT_EQ(std::string(table), std::string(253, 'A') + "\xE2\xB1\xAF");
}

TEST_F(TableArg, TooLongForTheStatementsIsRefused)
{
    use("UTF8");
    char owner[KPLOAD_OWNER_SIZE], table[KPLOAD_TABLE_SIZE];
    // Owner and table fit their buffers, but the argument exceeds what the
    // statements can hold once doubled quotes are counted as written.
    std::string arg = "\"" + std::string(30, 'o') + "\".\"" + std::string(1000, '"') + "\"";
    EXPECT_EQ(kpload_split_table_arg(arg.c_str(), "LOWER", "MIXED", "me", owner, table), 0);
    EXPECT_STREQ(table, "");
    std::string fits = std::string(32, 'o') + ".\"" + std::string(510, '"') + "\"";
    ASSERT_LE(fits.size(), KPLOAD_TABLE_ARG_MAX);
    EXPECT_EQ(kpload_split_table_arg(fits.c_str(), "LOWER", "MIXED", "me", owner, table), 1);
    EXPECT_EQ(std::string(table), std::string(255, '"'));
}

TEST_F(TableArg, UserNameTooLongForTheOwnerIsRefused)
{
    use("UTF8");
    char owner[KPLOAD_OWNER_SIZE], table[KPLOAD_TABLE_SIZE];
    std::string user(33, 'u');
    EXPECT_EQ(kpload_split_table_arg("t", "LOWER", "MIXED", user.c_str(), owner, table), 0);
    user.resize(32);
    EXPECT_EQ(kpload_split_table_arg("t", "LOWER", "MIXED", user.c_str(), owner, table), 1);
    EXPECT_EQ(std::string(owner), user);
}

using Scanner = Charset;

TEST_F(Scanner, StopsAtTheEndOfATruncatedCharacter)
{
    struct Case {
        const char *charset;
        std::string text;
        bool delimited_null;  // parse_delimited_identifier gives NULL
        size_t regular_end;   // offset where the regular scan stops
    };
    const Case cases[] = {
        // A UTF-8 lead byte of 3 bytes with only one following byte.
        {"UTF8", std::string("ab\xE2\x82"), true, 2},
        {"UTF8", std::string("\"ab\xF0\x9F"), true, 0},
        {"UTF8", std::string("\"\xE2"), true, 0},
        // A double-byte lead byte at the very end.
        {"GBK", std::string("ab\xB1"), true, 2},
        {"GBK", std::string("\"\xB1"), true, 0},
        // A lead byte whose second byte is a double quote is one character.
        {"GBK", std::string("\"\xB1\"\""), false, 0},
    };
    for (const Case &c : cases) {
        use(c.charset);
        SCOPED_TRACE(c.charset);
        // Copy into an exact-size heap block, so a read past the end shows
        // under AddressSanitizer.
        std::unique_ptr<char[]> text(new char[c.text.size() + 1]);
        std::memcpy(text.get(), c.text.c_str(), c.text.size() + 1);
        const char *d = parse_delimited_identifier(text.get());
        EXPECT_EQ(d == nullptr, c.delimited_null);
        if (text[0] != '"') {
            const char *r = parse_regular_identifier(text.get());
            EXPECT_EQ(static_cast<size_t>(r - text.get()), c.regular_end);
        }
        char out[64];
        EXPECT_EQ(idcopy(out, text.get(), "MIXED", "LOWER", sizeof out), c.delimited_null ? 0 : 1);
    }
}

TEST_F(Scanner, DelimitedAndRegularEnds)
{
    use("UTF8");
    struct Case {
        const char *text;
        int end;  // offset of the end, -1 for NULL
    };
    const Case cases[] = {
        {"\"a\"", 3}, {"\"a\"\"b\".c", 6}, {"\"\"", 2},  {"\"", -1}, {"\"abc", -1}, {"abc.def", 3},
        {"_x1 y", 3}, {".x", 0},           {"ä_ö.x", 5}, {"a-b", 1}, {"", 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        const char *e = parse_identifier(c.text);
        EXPECT_EQ(e == nullptr ? -1 : static_cast<int>(e - c.text), c.end);
    }
}

TEST_F(Scanner, IdcopyHonoursTheSize)
{
    use("UTF8");
    struct Case {
        const char *id;
        size_t size;
        int ok;
        const char *out;
    };
    const Case cases[] = {
        {"abc", 4, 1, "abc"},     {"abc", 3, 0, ""},      {"\"a\"\"b\"", 4, 1, "a\"b"},
        {"\"a\"\"b\"", 3, 0, ""}, {"\"\"", 1, 1, ""},     {"ÄB", 4, 1, "äb"},
        {"ÄB", 3, 0, ""},         {"\"a\"b\"", 8, 0, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.id);
        char out[16];
        std::memset(out, 'Z', sizeof out);
        EXPECT_EQ(idcopy(out, c.id, "MIXED", "LOWER", c.size), c.ok);
        EXPECT_STREQ(out, c.out);
        // Nothing written past the size.
        for (size_t i = c.size; i < sizeof out; ++i) EXPECT_EQ(out[i], 'Z') << i;
    }
}

}  // namespace
