// The table identifier text and the attribute list in engine form.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "eqrt.h"
#include "eqrt_engine.h"

namespace {

// Each case is printed into engine form, with owner and table each in double quotes, inner quotes
// doubled and a dot between, and then parsed back; the round trip must give the same owner and
// table again, so owner o"k prints as "o""k" and parses back to o"k.
TEST(TableId, WrittenAndParsedBack)
{
    struct Case {
        std::string table, owner, id;
    } cases[] = {
        {"orders", "kpuser", "\"kpuser\".\"orders\""},
        {"Mixed Case", "bob", "\"bob\".\"Mixed Case\""},
        {"say \"hi\"", "o\"k", "\"o\"\"k\".\"say \"\"hi\"\"\""},
        {"it's", "", "\"\".\"it's\""},
        {std::string(256, 't'), std::string(32, 'o'),
         "\"" + std::string(32, 'o') + "\".\"" + std::string(256, 't') + "\""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.table);
        char buf[872];
        ASSERT_EQ(cui_print_table_id(c.table.c_str(), c.owner.c_str(), buf), 0);
        EXPECT_EQ(buf, c.id);
        // The buffers are sized for the longest case, a 32-character owner and a 256-character
        // table, plus each terminator.
        char owner[33], table[257];
        ASSERT_EQ(eqrt_parse_table_id(buf, owner, sizeof owner, table, sizeof table), 0);
        EXPECT_EQ(owner, c.owner);
        EXPECT_EQ(table, c.table);
    }
}

TEST(TableId, RefusesWhatDoesNotFit)
{
    char buf[872];
    // When printing fails, the buffer must be left as an empty string, and a null table must fail
    // as well.
    std::string huge(500, '"');  // doubles to 1000 bytes
    EXPECT_NE(cui_print_table_id(huge.c_str(), "o", buf), 0);
    EXPECT_STREQ(buf, "");
    EXPECT_NE(cui_print_table_id(nullptr, "o", buf), 0);

    // With 4 and 8 byte buffers, "abcd" and "abcdefgh" leave no room for the terminator, so they
    // fail like the malformed ids: no quotes, no dot, no table, an open quote, text between the
    // parts, or a trailing space.
    char owner[4], table[8];
    for (const char *bad : {"", "orders", "\"a\"", "\"a\".", "\"a\".\"b", "\"a\"x\"b\"",
                            "\"a\".\"b\" ", "\"abcd\".\"b\"", "\"a\".\"abcdefgh\""}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(eqrt_parse_table_id(bad, owner, sizeof owner, table, sizeof table), -1);
    }
}

// Each name comes out quoted, with blanks around it trimmed. Regular names are folded by the
// regular mode and delimited names by the delimited mode. On -1 the buffer holds an empty string.
TEST(Attributes, EngineForm)
{
    struct Case {
        const char *text, *regular, *delimited;
        int32_t status;
        const char *out;
    } cases[] = {
        {"a,b,c", "LOWER", "MIXED", 0, "\"a\",\"b\",\"c\""},
        {"Id , Name", "LOWER", "MIXED", 0, "\"id\",\"name\""},
        {"Id,\"Full Name\"", "LOWER", "MIXED", 0, "\"id\",\"Full Name\""},
        {"Id,\"Full Name\"", "UPPER", "UPPER", 0, "\"ID\",\"FULL NAME\""},
        {"\"Full Name\"", "LOWER", "LOWER", 0, "\"full name\""},
        {"Id", "MIXED", "MIXED", 0, "\"id\""},  // regular names never keep their case
        {"\"say \"\"hi\"\"\"", "LOWER", "MIXED", 0, "\"say \"\"hi\"\"\""},
        {"a", "LOWER", "MIXED", 0, "\"a\""},
        // An empty item skips an input field: it stays empty.
        {"a,,b", "LOWER", "MIXED", 0, "\"a\",,\"b\""},
        {"a, ,B", "LOWER", "MIXED", 0, "\"a\",,\"b\""},
        {"a,", "LOWER", "MIXED", 0, "\"a\","},
        {",a", "LOWER", "MIXED", 0, ",\"a\""},
        {",", "LOWER", "MIXED", -1, ""},
        {"a,,b c", "LOWER", "MIXED", -1, ""},
        {"a b", "LOWER", "MIXED", -1, ""},
        {"\"open", "LOWER", "MIXED", -1, ""},
        {"\"\"", "LOWER", "MIXED", -1, ""},
        {"a;drop", "LOWER", "MIXED", -1, ""},
        {"   ", "LOWER", "MIXED", -1, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        std::string text = c.text;
        // Filling with 'X' makes a missing terminator show up in the comparison. "a,b,c" (5 bytes)
        // grows to 11 bytes, well inside the 16 given.
        std::vector<char> buf(3 * text.size() + 1, 'X');
        EXPECT_EQ(cui_process_attributes(text.data(), static_cast<int32_t>(text.size()), c.regular,
                                         c.delimited, buf.data()),
                  c.status);
        EXPECT_STREQ(buf.data(), c.out);
    }
}

TEST(Attributes, ReadsOnlyTheGivenLength)
{
    const char text[] = "a,b,c";
    char buf[3 * 3 + 1];
    // Only "a,b", the first 3 bytes, is read, so "c" never appears; the 7 bytes of output plus the
    // terminator fit in 10.
    ASSERT_EQ(cui_process_attributes(text, 3, "LOWER", "MIXED", buf), 0);
    EXPECT_STREQ(buf, "\"a\",\"b\"");
}

}  // namespace
