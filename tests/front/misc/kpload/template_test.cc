// The options-file template: widths, order, the stand-in values of the
// database and the table, comments and the column lines, on a small option
// table whose layout is known exactly.
#include "kpload.h"
#include "template.h"

#include <zelkload.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

MergedOption record(uint32_t kind, const char *section, const char *key, const char *value,
                    const char *comment, uint32_t template_section, uint32_t position)
{
    MergedOption o{};
    o.kind = kind;
    o.section = section;
    o.key = key;
    o.template_value = value;
    o.template_comment = comment;
    o.template_section = template_section;
    o.template_position = position;
    return o;
}

std::string template_text(std::vector<MergedOption> &table, const char *database,
                          const char *owner = "me", const char *table_name = "tab",
                          const char *regular_case = "LOWER")
{
    MergedOption *saved = kpload_options;
    kpload_options = table.data();
    char *text = nullptr;
    size_t size = 0;
    std::FILE *out = open_memstream(&text, &size);
    kpload_write_template(out, database, owner, table_name, regular_case);
    std::fclose(out);
    std::string result(text, size);
    std::free(text);
    kpload_options = saved;
    return result;
}

// Everything after the header: the part made from the option table.
std::string body(const std::string &text)
{
    const std::string last =
        "# --dateformat is handled by adding format after the column name\n#\n";
    size_t at = text.find(last);
    return at == std::string::npos ? "<no header>" : text.substr(at + last.size());
}

TEST(Template, LayoutFromTheOptionTable)
{
    const uint32_t O = MO_KIND_OPTION, S = MO_KIND_SECTION;
    // Out of template order on purpose; the last record is in no template
    // section but its key and value still set the widths.
    std::vector<MergedOption> table = {
        record(O, "delimiter", "a_long_key_name", "x", "", 2, 2),
        record(S, "columns", nullptr, nullptr, nullptr, 3, 0),
        record(O, "general", "table name", "(none)", "[owner.]table", 1, 2),
        record(O, "delimiter", "field", "','", "one character", 2, 1),
        record(S, "general", nullptr, nullptr, nullptr, 1, 0),
        record(O, "general", "database", "(none)", "database name", 1, 1),
        record(S, "delimiter", nullptr, nullptr, nullptr, 2, 0),
        record(O, "general", "general_value_long", "a value wider than all", "not counted", 1, 3),
        record(O, nullptr, "key_not_in_template_x", "0123456", "", 0, 0),
        record(MO_KIND_END, nullptr, nullptr, nullptr, nullptr, 0, 0),
    };
    TableColumn columns[3] = {};
    columns[0].name = const_cast<char *>("id");
    columns[0].datatype = const_cast<char *>("INTEGER");
    columns[0].nullable = 'N';
    columns[1].name = const_cast<char *>("born");
    columns[1].datatype = const_cast<char *>("ANSIDATE");
    columns[1].nullable = 'Y';
    TableColumn *saved_columns = kpload_columns;
    int32_t saved_count = kpload_column_count;
    kpload_columns = columns;
    kpload_column_count = 2;

    const std::string text = template_text(table, "a_database_name_wider_than_the_values");
    kpload_columns = saved_columns;
    kpload_column_count = saved_count;

    // Keys padded to 21, values to 7 (the general section does not count).
    EXPECT_EQ(body(text),
              "\n"
              "[general]\n"
              "  database              = a_database_name_wider_than_the_values  # database name\n"
              "  table name            = me.tab   # [owner.]table\n"
              "  general_value_long    = a value wider than all  # not counted\n"
              "\n"
              "[delimiter]\n"
              "  field                 = ','      # one character\n"
              "  a_long_key_name       = x      \n"
              "\n"
              "[columns]\n"
              "  id  # INTEGER  NOT NULL\n"
              "  born  # ANSIDATE  NULL\n");
    // The stand-in values are not left behind in the table.
    for (const MergedOption &o : table) {
        if (o.key != nullptr && std::string(o.key) == "database") {
            EXPECT_STREQ(o.template_value, "(none)");
        }
    }
}

// Names are written only where the options-file reader reads them back as
// themselves; any other name becomes a comment line that says so.
TEST(Template, NamesThatDoNotReadBackBecomeComments)
{
    const uint32_t O = MO_KIND_OPTION, S = MO_KIND_SECTION;
    std::vector<MergedOption> table = {
        record(S, "general", nullptr, nullptr, nullptr, 1, 0),
        record(O, "general", "database", "(none)", "database name", 1, 1),
        record(O, "general", "table name", "(none)", "[owner.]table", 1, 2),
        record(S, "columns", nullptr, nullptr, nullptr, 2, 0),
        record(MO_KIND_END, nullptr, nullptr, nullptr, nullptr, 0, 0),
    };
    const char *const names[] = {"id",         "Name",        "full name",    "it's", "say \"hi\"",
                                 "two\nlines", "back\\slash", "\xC3\xA4pfel", "2nd",  ""};
    // The column list ends with a zeroed record, as the catalog read leaves it.
    std::vector<TableColumn> columns(std::size(names) + 1);
    for (size_t i = 0; i < std::size(names); ++i) {
        columns[i].name = const_cast<char *>(names[i]);
        columns[i].datatype = const_cast<char *>(i == 1 ? "ODD\tTYPE" : "INTEGER");
        columns[i].nullable = i == 0 ? 'N' : 'Y';
    }
    TableColumn *saved_columns = kpload_columns;
    int32_t saved_count = kpload_column_count;
    kpload_columns = columns.data();
    kpload_column_count = static_cast<int32_t>(std::size(names));
    const std::string cols =
        "\n[columns]\n"
        "  id  # INTEGER  NOT NULL\n"
        "  Name  # ODD\\x09TYPE  NULL\n"
        "  # column \"full name\" cannot be written in an options file  # INTEGER  NULL\n"
        "  # column \"it's\" cannot be written in an options file  # INTEGER  NULL\n"
        "  # column \"say \"\"hi\"\"\" cannot be written in an options file  # INTEGER  NULL\n"
        "  # column \"two\\x0Alines\" cannot be written in an options file  # INTEGER  NULL\n"
        "  # column \"back\\\\slash\" cannot be written in an options file  # INTEGER  NULL\n"
        "  # column \"\xC3\xA4pfel\" cannot be written in an options file  # INTEGER  NULL\n"
        "  2nd  # INTEGER  NULL\n"
        "  # column \"\" cannot be written in an options file  # INTEGER  NULL\n";
    struct Case {
        const char *database, *owner, *table, *rule;
        std::string general;
    } cases[] = {
        {"db", "me", "tab", "LOWER",
         "  database   = db  # database name\n"
         "  table name = me.tab  # [owner.]table\n"},
        {"my.db", "me", "tab_2", "LOWER",
         "  database   = my.db  # database name\n"
         "  table name = me.tab_2  # [owner.]table\n"},
        // Upper-case regular names: lower case no longer reads back.
        {"DB", "ME", "TAB", "UPPER",
         "  database   = DB  # database name\n"
         "  table name = ME.TAB  # [owner.]table\n"},
        {"db", "me", "tab", "UPPER",
         "  database   = db  # database name\n"
         "  # table name \"me\".\"tab\" cannot be written in an options file: give it with "
         "--table\n"},
        {"my-db", "Me", "Mixed Case", "LOWER",
         "  # database 'my-db' cannot be written in an options file: give it on the command "
         "line\n"
         "  # table name \"Me\".\"Mixed Case\" cannot be written in an options file: give it "
         "with --table\n"},
        {"a.b.c", "me", "new\nline", "LOWER",
         "  # database 'a.b.c' cannot be written in an options file: give it on the command "
         "line\n"
         "  # table name \"me\".\"new\\x0Aline\" cannot be written in an options file: give it "
         "with --table\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.database);
        std::string text = template_text(table, c.database, c.owner, c.table, c.rule);
        // The columns are found by their names under either rule.
        EXPECT_EQ(body(text), "\n[general]\n" + c.general + cols);
    }
    kpload_columns = saved_columns;
    kpload_column_count = saved_count;
}

// A column is written under its own name only when [columns] finds that
// column by it: the name folded by the rule names the column of that very
// name, else the one column whose name folds to it.
TEST(Template, ColumnsWrittenWhereTheirNameFindsThem)
{
    const uint32_t S = MO_KIND_SECTION;
    std::vector<MergedOption> table = {
        record(S, "columns", nullptr, nullptr, nullptr, 1, 0),
        record(MO_KIND_END, nullptr, nullptr, nullptr, nullptr, 0, 0),
    };
    const std::string dotless_i = "\xC4\xB1", dotted_I = "\xC4\xB0";
    struct Case {
        const char *rule;
        std::vector<std::string> names;
        std::string written;  // one letter per name: w written, c a comment
    } cases[] = {
        {"LOWER", {"Name", "createdAt", "ZIP_Code", "x_1", "9"}, "wwwww"},
        // The folded name is another column's own: that column is found.
        {"LOWER", {"ID", "id", "Id"}, "cwc"},
        {"UPPER", {"ID", "id", "Id"}, "wcc"},
        // Two names fold alike and neither is the folded name: both named.
        {"LOWER", {"ID", dotted_I + "D", "n"}, "ccw"},
        {"UPPER", {"is", dotless_i + "s", "N"}, "ccw"},
        {"UPPER", {"is", dotless_i + "s", "IS"}, "ccw"},
        // A name beyond ASCII is no word of the reader, even alone.
        {"LOWER", {"\xC3\xA9t\xC3\xA9"}, "c"},
    };
    for (const Case &c : cases) {
        std::vector<TableColumn> columns(c.names.size() + 1);
        std::string expected = "\n[columns]\n";
        for (size_t i = 0; i < c.names.size(); ++i) {
            columns[i].name = const_cast<char *>(c.names[i].c_str());
            columns[i].datatype = const_cast<char *>("INTEGER");
            columns[i].nullable = 'Y';
            expected += c.written[i] == 'w' ? "  " + c.names[i] + "  # INTEGER  NULL\n"
                                            : "  # column \"" + c.names[i] +
                                                  "\" cannot be written in an options file  # "
                                                  "INTEGER  NULL\n";
        }
        TableColumn *saved_columns = kpload_columns;
        int32_t saved_count = kpload_column_count;
        kpload_columns = columns.data();
        kpload_column_count = static_cast<int32_t>(c.names.size());
        const std::string text = template_text(table, "db", "me", "tab", c.rule);
        kpload_columns = saved_columns;
        kpload_column_count = saved_count;
        EXPECT_EQ(body(text), expected) << c.rule << " " << c.names[0];
    }
}

TEST(Template, HeaderPrintsOnePercentSign)
{
    std::vector<MergedOption> table = {
        record(MO_KIND_END, nullptr, nullptr, nullptr, nullptr, 0, 0)};
    const std::string text = template_text(table, "db");
    EXPECT_NE(text.find("\n#     trandt: format='%Y-%m-%d' \n#     createdt: format=ISO \n"),
              std::string::npos);
    EXPECT_EQ(text.rfind("#\n# Options can be specified either with command line switches, or an "
                         "options file. \n",
                         0),
              0u);
    EXPECT_EQ(body(text), "");
}

}  // namespace
