// The options file against a table: [columns] matched to the table's
// columns, and the file's values turned into options in use.
#include "kpload.h"
#include "loadargs.h"
#include "optcolumns.h"
#include "optfile.h"

#include <zelkload.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

struct Column {
    const char *name;
    const char *datatype;
};

// The fixture table: a merged option table, the table's columns and the
// options file read against them; everything comes back at the end.
class Table {
public:
    explicit Table(const std::vector<Column> &columns)
    {
        saved_options_ = kpload_options;
        saved_columns_ = kpload_columns;
        saved_count_ = kpload_column_count;
        kpload_options = kpload_generate_merge();
        kpload_columns =
            static_cast<TableColumn *>(std::calloc(columns.size() + 1, sizeof(TableColumn)));
        for (size_t i = 0; i < columns.size(); ++i) {
            kpload_columns[i].name = strdup(columns[i].name);
            kpload_columns[i].datatype = strdup(columns[i].datatype);
            kpload_columns[i].nullable = 'Y';
        }
        kpload_column_count = static_cast<int32_t>(columns.size());
        allocate_file_parms(&inputs_);
    }
    ~Table()
    {
        kpload_free_optfile();
        kpload_free_columns();
        for (MergedOption *o = kpload_options; o->kind != MO_KIND_END; ++o) std::free(o->value);
        std::free(kpload_options);
        std::free(kpload_ctx.stage2_argv);
        kpload_ctx.stage2_argv = nullptr;
        kpload_options = saved_options_;
        kpload_columns = saved_columns_;
        kpload_column_count = saved_count_;
        std::free(inputs_.items);
    }
    Table(const Table &) = delete;
    Table &operator=(const Table &) = delete;

    // Reads the options file and matches its columns; the messages of the
    // match ("" when it passed).
    std::string match(const std::string &text)
    {
        std::string messages;
        EXPECT_TRUE(kpload_read_opt_text(text.data(), text.size(), &inputs_, &messages))
            << messages;
        messages.clear();
        bool ok = kpload_match_optfile_columns(&messages);
        EXPECT_EQ(ok, messages.empty()) << text;
        return messages;
    }
    // "in use" or "in use: value" for the option of that long name, or "".
    static std::string use(const char *name)
    {
        const MergedOption *o = kpload_find_long(name);
        if (!o->qtyused_cmdline) return "";
        return o->value != nullptr ? std::string("in use: ") + o->value : "in use";
    }
    // The stage-2 argument list as one text, entries separated by blanks.
    static std::string stage2()
    {
        kpload_build_stage2(&kpload_ctx);
        std::string out;
        for (char **a = kpload_ctx.stage2_argv; *a != nullptr; ++a)
            out += (out.empty() ? "" : " ") + std::string(*a);
        return out;
    }

private:
    MergedOption *saved_options_;
    TableColumn *saved_columns_;
    int32_t saved_count_;
    FileNameList inputs_{};
};

const std::vector<Column> kOrders = {
    {"id", "INTEGER"},
    {"Name", "VARCHAR"},
    {"born", "ANSIDATE"},
    {"t", "TIME WITHOUT TIME ZONE"},
    {"ts", "TIMESTAMP WITH TIME ZONE"},
};

TEST(OptColumns, MatchesTheListAgainstTheTable)
{
    struct Case {
        std::string columns;  // the [columns] lines
        std::string ignfirst, ignlast, attributes;
    };
    const Case cases[] = {
        // The table's columns in order, ignoring case: nothing to say.
        {"id\nname\nborn\nt\nts\n", "", "", ""},
        {"ID\nNAME\nBorn\nT\nTs\n", "", "", ""},
        {"(skip)\nid\nname\nborn\nt\nts\n", "in use", "", ""},
        {"id\nname\nborn\nt\nts\n(skip)\n", "", "in use", ""},
        // Anything else is an attribute list in file order.
        {"name\nid\nborn\nt\nts\n", "", "", "in use: name,id,born,t,ts"},
        {"id\n(skip)\nname\n", "", "", "in use: id,,name"},
        {"(skip)\nid\nname\nborn\nt\nts\n(skip)\n", "", "", "in use: ,id,name,born,t,ts,"},
        {"(skip)\n(skip)\nid\nname\nborn\nt\nts\n", "", "", "in use: ,,id,name,born,t,ts"},
        {"id\nname\nborn\nt\n", "", "", "in use: id,name,born,t"},
    };
    for (const Case &c : cases) {
        Table t(kOrders);
        EXPECT_EQ(t.match("[columns]\n" + c.columns), "") << c.columns;
        EXPECT_EQ(Table::use("ignfirst"), c.ignfirst) << c.columns;
        EXPECT_EQ(Table::use("ignlast"), c.ignlast) << c.columns;
        EXPECT_EQ(Table::use("attributes"), c.attributes) << c.columns;
        EXPECT_EQ(Table::use("dateformat"), "") << c.columns;
    }
}

TEST(OptColumns, RefusesColumnsTheTableDoesNotAccept)
{
    const std::string heading = "Error in options file, section [columns]\n";
    struct Case {
        std::string text;
        std::string messages;
    };
    const Case cases[] = {
        {"[columns]\nid\nnosuch\n", heading + "Column 'nosuch' does not exist in table\n"},
        {"[columns]\nid\nname\nID\n", heading + "Column 'ID' repeats\n"},
        {"[columns]\nid: format = ISO\n",
         heading + "Column 'id' has a format defined\nNot allowed for datatype 'INTEGER'\n"},
        {"[columns]\nname: format = '%d'\n",
         heading + "Column 'name' has a format defined\nNot allowed for datatype 'VARCHAR'\n"},
    };
    for (const Case &c : cases) {
        Table t(kOrders);
        EXPECT_EQ(t.match(c.text), c.messages) << c.text;
    }
}

// The entries are checked in file order: the first one the table refuses
// (a name two columns fold to, an unknown name, a repeated one) is the one
// reported, whatever follows it.
TEST(OptColumns, TheFirstRefusedEntryIsReported)
{
    const std::string heading = "Error in options file, section [columns]\n";
    // The Kelvin sign folds to an ASCII k: ky names both columns.
    const std::string twins = heading +
                              "Column 'ky' names both '\xE2\x84\xAAy' and 'KY' (their names differ "
                              "only in case)\n";
    const std::vector<Column> table = {
        {"\xE2\x84\xAAy", "ANSIDATE"}, {"KY", "ANSIDATE"}, {"Id", "INTEGER"}, {"Name", "VARCHAR"}};
    struct Case {
        std::string columns;
        std::string messages;
    };
    const Case cases[] = {
        {"id\nky\nnosuch\n", twins},
        {"ID\nnosuch\nky\n", heading + "Column 'nosuch' does not exist in table\n"},
        {"id\nNAME\nID\nnosuch\n", heading + "Column 'ID' repeats\n"},
        {"name\nid\nNAme\nky\n", heading + "Column 'NAme' repeats\n"},
        {"id: format = ISO\nid\nnosuch\n",
         heading + "Column 'id' has a format defined\nNot allowed for datatype 'INTEGER'\n"},
        // Nothing refused: the names found whatever their case.
        {"(skip)\nID\nNAME\n", ""},
    };
    for (const Case &c : cases) {
        Table t(table);
        EXPECT_EQ(t.match("[columns]\n" + c.columns), c.messages) << c.columns;
    }
}

TEST(OptColumns, DateFormatsPerColumn)
{
    struct Case {
        std::string text;
        std::string dateformat;
    };
    const std::string all = "[columns]\nid\nname\nborn\nt\nts\n";
    const Case cases[] = {
        // A column without a format of its own takes its datatype's.
        {"[datatype:date]\nformat = ISO\n" + all, "in use: born=ISO"},
        {"[datatype:time]\nformat = '%H.%i'\n[datatype:timestamp]\nformat = ISO\n" + all,
         "in use: t=+%H.%i,ts=ISO"},
        // Its own format wins.
        {"[datatype:date]\nformat = ISO\n[columns]\nid\nname\nborn: format = '%d/%m/%Y'\nt\nts\n",
         "in use: born=+%d/%m/%Y"},
        {"[datatype:date]\nformat = (none)\n" + all, ""},
        // A comma or a double quote in a format: the format in double quotes.
        {"[columns]\nid\nname\nBORN: format = '%d,%m,%Y'\nt: format = \"%H\"\nts: format = '%Y "
         "\"%m\" %d'\n",
         "in use: BORN=\"+%d,%m,%Y\",t=+%H,ts=\"+%Y \"\"%m\"\" %d\""},
        // A skipped field has no column to format.
        {"[columns]\n(skip): format = ISO\nid\nname\nborn\nt\nts\n", ""},
    };
    for (const Case &c : cases) {
        Table t(kOrders);
        EXPECT_EQ(t.match(c.text), "") << c.text;
        EXPECT_EQ(Table::use("dateformat"), c.dateformat) << c.text;
    }
}

// A quoted format with a comma stays one format in the date-format list
// handed to the engine library.
TEST(OptColumns, QuotedFormatWithACommaReachesTheEngineWhole)
{
    Table t(kOrders);
    ASSERT_EQ(t.match("[columns]\nid\nname\nborn: format = '%d,%m,%Y'\nt: format = '%H,%i'\nts\n"),
              "");
    const MergedOption *o = kpload_find_long("dateformat");
    ASSERT_NE(o->value, nullptr);
    LoaderContext saved = kpload_ctx;
    std::strcpy(kpload_ctx.regular_case, "LOWER");
    std::strcpy(kpload_ctx.delimited_case, "MIXED");
    char *engine = process_dateformats(&kpload_ctx, o->value, 0);
    ASSERT_NE(engine, nullptr);
    EXPECT_STREQ(engine, "\"born\"=\"+%d,%m,%Y\",\"t\"=\"+%H,%i\"");
    std::free(engine);
    kpload_ctx = saved;
}

TEST(OptColumns, FileValuesBecomeOptionsInUse)
{
    Table t(kOrders);
    const std::string text = "[general]\n"
                             "database = db\n"
                             "table name = orders\n"
                             "input files = 'a.csv'\n"
                             "[delimiter]\n"
                             "field = '|'\n"
                             "record =\n"
                             "[error handling]\n"
                             "max errors = 5\n"
                             "log file = 'bad.log'\n"
                             "[file level]\n"
                             "quote char = '\"'\n"
                             "escapes = yes\n"
                             "cluster = no\n"
                             "textmode = off\n"
                             "empty string = null\n"
                             "rowmode = pdt\n"
                             "rollback = no\n"
                             "skip first n rows = 2\n"
                             "charset conversion = (none)\n"
                             "[info]\n"
                             "verbose = yes\n"
                             "timing = no\n"
                             "frequency = 64\n"
                             "[null handling]\n"
                             "nullvalue = 'NULL'\n"
                             "strictnulls = y\n"
                             "[datatype:date]\n"
                             "format = ISO\n"
                             "[columns]\n"
                             "(skip)\nid\nname\nborn\nt\nts\n";
    ASSERT_EQ(t.match(text), "");
    convert_optfile_to_args();
    // In table order, the values of options that take one.
    EXPECT_EQ(
        Table::stage2(),
        "--fdelim | --quote_char \" --escapes --nullvalue NULL --strictnulls --ignfirst "
        "--dateformat born=ISO --skip 2 --errcount 5 --log bad.log --rollback off --rowmode pdt "
        "--verbose --frequency 64");
    for (const char *off :
         {"table", "cluster", "textmode", "empty_string", "timing", "charset", "rdelim"})
        EXPECT_EQ(Table::use(off), "") << off;
}

TEST(OptColumns, RollbackYesIsOn)
{
    Table t(kOrders);
    ASSERT_EQ(t.match("[file level]\nrollback = TRUE\nempty string = "
                      "EMPTY\n[columns]\nid\nname\nborn\nt\nts\n"),
              "");
    convert_optfile_to_args();
    EXPECT_EQ(Table::stage2(), "--empty_string --rollback on");
}

}  // namespace
