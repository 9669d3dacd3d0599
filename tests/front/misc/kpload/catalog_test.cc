// What the load handle gets of the table's columns: default-value pairs for
// the columns the attribute list leaves out, and the character columns.
#include "kpload.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

struct Col {
    const char *name;
    const char *type;
    const char *default_text;  // NULL: none
    bool not_default;
};

class Columns : public ::testing::Test {
protected:
    void set(const std::vector<Col> &cols)
    {
        kpload_free_columns();
        kpload_columns =
            static_cast<TableColumn *>(std::calloc(cols.size() + 1, sizeof(TableColumn)));
        for (size_t i = 0; i < cols.size(); ++i) {
            kpload_columns[i].name = strdup(cols[i].name);
            kpload_columns[i].datatype = strdup(cols[i].type);
            kpload_columns[i].default_text =
                cols[i].default_text ? strdup(cols[i].default_text) : nullptr;
            kpload_columns[i].not_default = cols[i].not_default ? 1 : 0;
        }
        kpload_column_count = static_cast<int32_t>(cols.size());
    }
    void TearDown() override
    {
        kpload_free_default_pairs();
        kpload_free_columns();
        std::free(kpload_octet_columns);
        kpload_octet_columns = nullptr;
    }
    std::map<std::string, std::string> pairs()
    {
        std::map<std::string, std::string> out;
        if (kpload_default_pairs == nullptr) return out;
        int32_t i = 0;
        for (; kpload_default_pairs[i].name != nullptr; ++i)
            out[kpload_default_pairs[i].name] = kpload_default_pairs[i].value;
        EXPECT_EQ(kpload_default_pairs[i].value, nullptr);
        EXPECT_EQ(i, kpload_default_count);
        return out;
    }
};

TEST_F(Columns, DefaultsOfOmittedColumnsAreEscapedValues)
{
    set({
        {"id", "INTEGER", nullptr, true},
        {"plain", "VARCHAR", "x", false},
        {"quoted", "VARCHAR", "'it''s'", false},
        {"slashes", "VARCHAR", "a\\b'c", false},
        {"qslash", "VARCHAR", "'a\\b'", false},
        {"day", "ANSIDATE", "2024-01-05", false},
        {"nodefault", "INTEGER", nullptr, false},
        {"Listed", "INTEGER", "7", false},
    });
    LoaderContext ctx{};
    char attributes[] = " ID ,, listed,";
    ctx.attributes = attributes;
    ASSERT_EQ(kpload_set_constant_values(&ctx), 1);
    std::map<std::string, std::string> expected = {
        {"\"plain\"", "str('x')"},
        // A quoted literal: its quotes go, a doubled quote becomes \'.
        {"\"quoted\"", "str('it\\'s')"},
        // Anything else: every quote and backslash gets a backslash.
        {"\"slashes\"", "str('a\\\\b\\'c')"},
        {"\"qslash\"", "str('a\\\\b')"},
        {"\"day\"", "str('2024-01-05')"},
    };
    EXPECT_EQ(pairs(), expected);
}

TEST_F(Columns, AttributeItemsMatchWholeNamesIgnoringCase)
{
    set({{"a", "INTEGER", "1", false},
         {"ab", "INTEGER", "2", false},
         {"b", "INTEGER", "3", false}});
    LoaderContext ctx{};
    char attributes[] = "AB";
    ctx.attributes = attributes;
    ASSERT_EQ(kpload_set_constant_values(&ctx), 1);
    EXPECT_EQ(pairs(),
              (std::map<std::string, std::string>{{"\"a\"", "str('1')"}, {"\"b\"", "str('3')"}}));
}

// An attribute item names the column the load finds by it: a regular name
// folded and found whatever the case of the column, beyond ASCII too (two
// columns folding alike: none); a name in double quotes as written, ASCII
// letters in any case.
TEST_F(Columns, AttributeItemsAreTheColumnsTheyName)
{
    set({{"\xC3\x96l", "INTEGER", nullptr, true},  // Öl
         {"ID", "INTEGER", nullptr, true},
         {"\xC3\x84\xC3\x96", "INTEGER", "1", false},  // ÄÖ
         {"\xC3\x84\xC3\xB6", "INTEGER", "2", false},  // Äö
         {"Full, Name", "VARCHAR", "x", false}});
    struct Case {
        const char *identifier;
        int32_t found;
    } cases[] = {
        {"\xC3\xB6l", 0},
        {"\xC3\x96L", 0},
        {"\"\xC3\x96l\"", 0},
        {"\"\xC3\xB6l\"", -1},
        {"id", 1},
        {"\"id\"", 1},
        {"\xC3\xA4\xC3\xB6", -2},
        {"\"\xC3\x84\xC3\xB6\"", 3},
        {"\"Full, Name\"", 4},
        {"nosuch", -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.identifier);
        std::vector<std::string> alike;
        EXPECT_EQ(ColumnIndex("LOWER", "MIXED").find(c.identifier, &alike), c.found);
        if (c.found == -2) {
            EXPECT_EQ(alike, (std::vector<std::string>{"\xC3\x84\xC3\x96", "\xC3\x84\xC3\xB6"}));
        }
    }

    // The NOT NULL columns without a default are listed; the two that a
    // regular name cannot choose between get their defaults.
    LoaderContext ctx{};
    std::strcpy(ctx.regular_case, "LOWER");
    std::strcpy(ctx.delimited_case, "MIXED");
    char attributes[] = "\xC3\xB6l , \"id\",\"Full, Name\", \xC3\xA4\xC3\xB6";
    ctx.attributes = attributes;
    ASSERT_EQ(kpload_set_constant_values(&ctx), 1);
    EXPECT_EQ(pairs(), (std::map<std::string, std::string>{{"\"\xC3\x84\xC3\x96\"", "str('1')"},
                                                           {"\"\xC3\x84\xC3\xB6\"", "str('2')"}}));
}

// One index answers every name of a list as a lookup of its own would:
// the folded name itself before the names that fold to it, every name that
// folds alike (in column order) when none has it, names in double quotes
// with their ASCII letters in any case, and nothing for a name that cannot
// be folded or that a regular name cannot be.
TEST_F(Columns, OneIndexFindsEachNameAsALookupOfItsOwn)
{
    const std::string x256(256, 'x'), y257(257, 'y');
    set({{"\xC3\x96l", "INTEGER", nullptr, false},         // 0 Öl
         {"ID", "INTEGER", nullptr, false},                // 1
         {"\xC3\x84\xC3\x96", "INTEGER", nullptr, false},  // 2 ÄÖ
         {"\xC3\x84\xC3\xB6", "INTEGER", nullptr, false},  // 3 Äö
         {"\xC3\xA4\xC3\x96", "INTEGER", nullptr, false},  // 4 äÖ
         {"Full, Name", "VARCHAR", nullptr, false},        // 5
         {"\"q", "INTEGER", nullptr, false},               // 6
         {"a\"b", "INTEGER", nullptr, false},              // 7
         {"\xE2\x84\xAAy", "INTEGER", nullptr, false},     // 8 Kelvin sign, y
         {"KY", "INTEGER", nullptr, false},                // 9
         {x256.c_str(), "INTEGER", nullptr, false},        // 10
         {y257.c_str(), "INTEGER", nullptr, false},        // 11
         {"", "INTEGER", nullptr, false}});                // 12
    const std::vector<std::string> three = {"\xC3\x84\xC3\x96", "\xC3\x84\xC3\xB6",
                                            "\xC3\xA4\xC3\x96"};
    const std::vector<std::string> kelvins = {"\xE2\x84\xAAy", "KY"};
    struct Case {
        std::string identifier;
        int32_t found;
        std::vector<std::string> alike;
    };
    const Case cases[] = {
        {"\xC3\xB6l", 0, {}},
        {"\xC3\x96L", 0, {}},
        {"\"\xC3\x96l\"", 0, {}},
        {"\"\xC3\xB6l\"", -1, {}},
        {"id", 1, {}},
        {"\"id\"", 1, {}},
        {"\"iD\"", 1, {}},
        {"\xC3\xA4\xC3\xB6", -2, three},
        {"\xC3\x84\xC3\x96", -2, three},
        {"\"\xC3\x84\xC3\xB6\"", 3, {}},
        {"\"\xC3\xA4\xC3\x96\"", 4, {}},
        {"\"\xC3\xA4\xC3\xB6\"", -1, {}},
        {"\"Full, Name\"", 5, {}},
        {"\"FULL, NAME\"", 5, {}},
        {"\"\"\"q\"", 6, {}},
        {"q", -1, {}},
        {"\"A\"\"B\"", 7, {}},
        {"ky", -2, kelvins},
        {"\"ky\"", 9, {}},
        {"X" + x256.substr(1), 10, {}},
        {"\"" + x256 + "\"", 10, {}},
        {y257, -1, {}},
        {"\"" + y257 + "\"", -1, {}},
        {"", 12, {}},
        {"\"\"", 12, {}},
        {"nosuch", -1, {}},
        {"\"unclosed", -1, {}},
    };
    const ColumnIndex index("LOWER", "MIXED");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.identifier);
        std::vector<std::string> alike;
        EXPECT_EQ(index.find(c.identifier.c_str(), &alike), c.found);
        EXPECT_EQ(alike, c.alike);
    }

    // The folded name itself comes first; the rules decide the folds.
    set({{"\xC3\x84\xC3\xB6", "INTEGER", nullptr, false},  // Äö
         {"\xC3\xA4\xC3\xB6", "INTEGER", nullptr, false},  // äö
         {"Name", "VARCHAR", nullptr, false}});
    struct RuleCase {
        const char *regular, *delimited, *identifier;
        int32_t found;
    } rule_cases[] = {
        {"LOWER", "MIXED", "\xC3\x84\xC3\x96", 1},
        {"LOWER", "MIXED", "\xC3\x84\xC3\xB6", 1},
        {"LOWER", "MIXED", "\"\xC3\x84\xC3\xB6\"", 0},
        {"LOWER", "MIXED", "NAME", 2},
        {"UPPER", "UPPER", "name", 2},
        {"UPPER", "UPPER", "\"name\"", 2},
        {"UPPER", "UPPER", "\xC3\xA4\xC3\xB6", -2},
        {"UPPER", "LOWER", "\"\xC3\x84\xC3\xB6\"", 1},
    };
    for (const RuleCase &c : rule_cases) {
        SCOPED_TRACE(std::string(c.regular) + " " + c.delimited + " " + c.identifier);
        EXPECT_EQ(ColumnIndex(c.regular, c.delimited).find(c.identifier, nullptr), c.found);
    }
}

TEST_F(Columns, OmittedNotDefaultColumnFails)
{
    set({{"id", "INTEGER", nullptr, true},
         {"v", "VARCHAR", "x", false},
         {"k", "INTEGER", nullptr, true}});
    LoaderContext ctx{};
    char attributes[] = "id";
    ctx.attributes = attributes;
    testing::internal::CaptureStderr();
    EXPECT_EQ(kpload_set_constant_values(&ctx), 0);
    EXPECT_EQ(
        testing::internal::GetCapturedStderr(),
        "Column \"k\" is declared NOT DEFAULT, so may not be omitted from the attribute list.\n");
    EXPECT_EQ(kpload_default_pairs, nullptr);
    EXPECT_EQ(kpload_default_count, 0);
}

TEST_F(Columns, NoAttributeListGivesNoPairs)
{
    set({{"id", "INTEGER", nullptr, true}, {"v", "VARCHAR", "x", false}});
    LoaderContext ctx{};
    EXPECT_EQ(kpload_set_constant_values(&ctx), 1);
    EXPECT_EQ(kpload_default_pairs, nullptr);
}

TEST_F(Columns, ManyPairsGrowTheArray)
{
    std::vector<std::string> names;
    for (int i = 0; i < 40; ++i) names.push_back("c" + std::to_string(i));
    std::vector<Col> cols;
    for (const auto &n : names) cols.push_back({n.c_str(), "INTEGER", "5", false});
    set(cols);
    LoaderContext ctx{};
    char attributes[] = "c0";
    ctx.attributes = attributes;
    ASSERT_EQ(kpload_set_constant_values(&ctx), 1);
    EXPECT_EQ(pairs().size(), 39u);
}

TEST_F(Columns, OctetColumnsListTheCharacterColumns)
{
    set({{"id", "INTEGER", nullptr, false},
         {"v", "varchar", nullptr, false},
         {"Q\"x", "CHAR", nullptr, false},
         {"c1", "C", nullptr, false},
         {"t", "Text", nullptr, false},
         {"n", "NVARCHAR", nullptr, false},
         {"d", "ANSIDATE", nullptr, false}});
    ASSERT_EQ(kpload_set_octet_columns_list(), 1);
    ASSERT_NE(kpload_octet_columns, nullptr);
    EXPECT_STREQ(kpload_octet_columns, "\"v\",\"Q\"\"x\",\"c1\",\"t\"");

    set({{"id", "INTEGER", nullptr, false}});
    ASSERT_EQ(kpload_set_octet_columns_list(), 1);
    EXPECT_EQ(kpload_octet_columns, nullptr);

    // Names made only of quotes need the most room.
    set({{"\"\"\"", "VARCHAR", nullptr, false}, {"\"", "CHAR", nullptr, false}});
    ASSERT_EQ(kpload_set_octet_columns_list(), 1);
    EXPECT_STREQ(kpload_octet_columns, "\"\"\"\"\"\"\"\",\"\"\"\"");
}

// The names an owner's regular table name finds: the folded name itself
// when a table or synonym has it, else every name that folds to it; a name
// with a quote in front, or longer than a table name, never.
TEST(RegularTableName, FindsTheNamesThatFoldToIt)
{
    const std::string long_name = "T" + std::string(256, 'x');
    struct Case {
        const char *folded;
        std::vector<std::string> names;
        std::vector<std::string> found;
    } cases[] = {
        {"people", {"orders", "People"}, {"People"}},
        {"people", {"PEOPLE", "people"}, {"people"}},
        {"people", {"orders"}, {}},
        {"people", {"\"People\"", "\"people"}, {}},
        {"peoplex", {"People"}, {}},
        {"\xC3\xA4\xC3\xB6",
         {"\xC3\x84\xC3\x96", "x", "\xC3\x84\xC3\xB6"},
         {"\xC3\x84\xC3\x96", "\xC3\x84\xC3\xB6"}},
        {"\xC3\xA4\xC3\xB6", {"\xC3\x84\xC3\x96", "\xC3\xA4\xC3\xB6"}, {"\xC3\xA4\xC3\xB6"}},
        {"staff", {"Staff", "Staff"}, {"Staff"}},
        {"t", {long_name}, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.folded);
        EXPECT_EQ(kpload_names_matching(c.folded, c.names, "LOWER"), c.found);
    }
    // The database's rule decides the fold.
    EXPECT_EQ(kpload_names_matching("PEOPLE", {"People"}, "UPPER"),
              std::vector<std::string>{"People"});
    EXPECT_EQ(kpload_names_matching("PEOPLE", {"People"}, "LOWER"), std::vector<std::string>{});
}

}  // namespace
