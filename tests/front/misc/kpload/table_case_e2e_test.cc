// End-to-end: tables and columns created with capitals in their names (as
// the sqlite3 shell keeps them) are named by regular identifiers whatever
// their case, ASCII or not, on the command line, in an options file and in
// the template, through owners and synonyms, single-node and with
// datastreams; a name in double quotes matches exactly. Each run's exact
// output, status and the rows.
#include "run_kpload.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace {

using kpload_test::RunResult;

std::string counts(int processed, int loaded, int errors)
{
    return "processed " + std::to_string(processed) + " records, loaded " + std::to_string(loaded) +
           " records, " + std::to_string(errors) + " errors\n";
}

class TableCase : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (kpload_test::kpload_binary().empty()) GTEST_SKIP() << "KPLOAD_BIN is not set";
        db_ = dir_.path() + "/names.db";
        ASSERT_TRUE(kpload_test::exec_sql(
            db_, std::string(kpload_test::kCatalogTables) +
                     "create table People (id integer not null, name varchar(20) default "
                     "'nobody');"
                     "create table t (id integer);"
                     "create table Stock (id integer);"
                     "create table \"ÄÖ\" (id integer);"
                     "create table \"Äö\" (id integer);"
                     "create table \"Ünï\" (id integer, name varchar(20));"
                     "create table cols (\"Ünï\" text, \"ID\" integer);"
                     "create table strict (\"Öl\" integer not null, \"Art\" varchar(5) "
                     "default 'öl', \"Äpfel\" ansidate);"
                     "create table twins (\"ÄÖ\" ansidate, \"Äö\" ansidate, n integer);"
                     // U+212A KELVIN SIGN folds to an ASCII k.
                     "create table kelvin (\"\xE2\x84\xAA"
                     "ey\" integer, v integer);"
                     "create table kelvins (\"\xE2\x84\xAAy\" integer, KY integer);"
                     "insert into qxrt_tables values ('Stock', 'bob', 18);"
                     "insert into qxrt_synonyms values ('Staff', 'kptest', 'People', 'kptest');"
                     "insert into qxrt_synonyms values ('crew', 'kptest', 'People', 'kptest');"));
    }

    RunResult run(std::vector<std::string> args)
    {
        args.insert(args.begin(), "+user=kptest");
        return kpload_test::run_kpload(args,
                                       {{"QX_KPLOAD_DATA", dir_.path()}, {"QX_CHARSET", "UTF8"}});
    }

    std::string rows(const std::string &sql) { return kpload_test::query_rows(db_, sql); }

    kpload_test::TempDir dir_;
    std::string db_;
};

TEST_F(TableCase, RegularNamesFindTablesWhateverTheirCase)
{
    struct Case {
        std::vector<std::string> options;
        std::string err;
        int status;
        std::string out;
    };
    const std::string loaded_one = "loading\n" + counts(1, 1, 0);
    // Each load that finds its table brings a record of its own.
    auto file = [&](int id) {
        return dir_.write(std::to_string(id) + ".csv",
                          std::to_string(id) + ",n" + std::to_string(id) + "\n");
    };
    const std::string one_field = dir_.write("id.csv", "9\n");
    const std::string bob = dir_.write("bob.csv", "5\n");
    const Case cases[] = {
        {{"--table", "People", "names", file(1)}, "", 0, loaded_one},
        {{"--table", "people", "names", file(2)}, "", 0, loaded_one},
        {{"--table", "PEOPLE", "names", file(3)}, "", 0, loaded_one},
        {{"--table", "kptest.People", "names", file(4)}, "", 0, loaded_one},
        // A delimited name keeps its case and matches exactly.
        {{"--table", "\"People\"", "names", file(5)}, "", 0, loaded_one},
        {{"--table", "\"people\"", "names", file(90)},
         "Table 'kptest.people' does not exist\n",
         1,
         ""},
        {{"--table", "\"PEOPLE\"", "names", file(91)},
         "Table '\"kptest\".\"PEOPLE\"' does not exist\n",
         1,
         ""},
        {{"--table", "\"T\"", "names", file(92)},
         "Table '\"kptest\".\"T\"' does not exist\n",
         1,
         ""},
        {{"--table", "nosuch", "names", file(93)}, "Table 'kptest.nosuch' does not exist\n", 1, ""},
        // The columns and their defaults are the real table's.
        {{"--table", "PEOPLE", "--attributes", "id", "names", one_field}, "", 0, loaded_one},
        // Synonyms, whatever the case of their names, lead to the table.
        {{"--table", "STAFF", "names", file(6)}, "", 0, loaded_one},
        {{"--table", "Crew", "names", file(7)}, "", 0, loaded_one},
        // Another owner's table, by its owner.
        {{"--table", "bob.STOCK", "names", bob}, "", 0, loaded_one},
        {{"--table", "stock", "names", file(94)}, "Table 'kptest.stock' does not exist\n", 1, ""},
        // Two tables whose names differ only in case (SQLite keeps the case
        // of letters beyond ASCII apart): a regular name cannot choose.
        {{"--table", "äö", "names", file(95)},
         "Table 'äö' names both 'ÄÖ' and 'Äö' (their names differ only in case): give the name "
         "in double quotes\n",
         1,
         ""},
        {{"--table", "\"ÄÖ\"", "names", dir_.write("8.csv", "8\n")}, "", 0, loaded_one},
        // With datastreams.
        {{"--table", "people", "--datastream", "2", "names", file(10), file(11)},
         "",
         0,
         "loading\nloading\n" + counts(2, 2, 0)},
    };
    for (const Case &c : cases) {
        RunResult r = run(c.options);
        std::string call;
        for (const auto &a : c.options) call += a + " ";
        EXPECT_EQ(r.err, c.err) << call;
        EXPECT_EQ(r.out, c.out) << call;
        EXPECT_EQ(r.status, c.status) << call;
    }
    EXPECT_EQ(rows("select id, name from People order by id"),
              "1|n1\n2|n2\n3|n3\n4|n4\n5|n5\n6|n6\n7|n7\n9|nobody\n10|n10\n11|n11\n");
    EXPECT_EQ(rows("select id from Stock"), "5\n");
    EXPECT_EQ(rows("select id from \"ÄÖ\""), "8\n");
    EXPECT_EQ(rows("select count(*) from \"Äö\" union all select count(*) from t"), "0\n0\n");
}

// The template names such a table by its folded name, which the options
// file reads back as a regular identifier: the load finds the table.
TEST_F(TableCase, OptionsFileAndTemplateNameTheTableByItsFoldedName)
{
    RunResult g = run({"--table", "PEOPLE", "-g", "names"});
    EXPECT_EQ(g.err, "");
    EXPECT_EQ(g.status, 0);
    EXPECT_NE(g.out.find("\n  table name                  = kptest.people  # [owner.]table\n"),
              std::string::npos)
        << g.out;
    EXPECT_NE(g.out.find("\n[columns]\n  id  # INTEGER  NOT NULL\n  name  # VARCHAR  NULL\n"),
              std::string::npos)
        << g.out;

    const std::string csv = dir_.write("opt.csv", "21,ann\n");
    for (const char *name : {"people", "PEOPLE", "kptest.People"}) {
        const std::string opt =
            dir_.write("p.opt", std::string("[general]\ntable name = ") + name +
                                    "\ninput files = '" + csv + "'\n[columns]\nid\nname\n");
        RunResult r = run({"--opt_file", opt, "names"});
        EXPECT_EQ(r.err, "") << name;
        EXPECT_EQ(r.out, "loading\n" + counts(1, 1, 0)) << name;
        EXPECT_EQ(r.status, 0) << name;
    }
    EXPECT_EQ(rows("select id, name from People"), "21|ann\n21|ann\n21|ann\n");
}

// A table whose folded name the options file cannot hold (a letter beyond
// ASCII) is given in the template by its own name, which finds it.
TEST_F(TableCase, TemplateGivesANameThatFindsATableBeyondAscii)
{
    RunResult g = run({"-g", "--table", "Ünï", "names"});
    EXPECT_EQ(g.err, "");
    EXPECT_EQ(g.status, 0);
    EXPECT_NE(g.out.find("\n  # table name \"kptest\".\"Ünï\" cannot be written in an options "
                         "file: give it with --table\n"),
              std::string::npos)
        << g.out;

    const std::string csv = dir_.write("u.csv", "3,drei\n");
    RunResult r = run({"--table", "\"kptest\".\"Ünï\"", "names", csv});
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, "loading\n" + counts(1, 1, 0));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(rows("select id, name from \"Ünï\""), "3|drei\n");
}

// Columns are named as tables are: a regular name is folded and finds the
// column whatever the case it was created with, beyond ASCII too, in the
// attribute list, in the date formats and in the default values of the
// columns left out; two columns folding alike are refused; a name in
// double quotes matches as written.
TEST_F(TableCase, RegularNamesFindColumnsWhateverTheirCase)
{
    struct Case {
        std::vector<std::string> options;
        std::string input;
        std::string err;
        int status;
        std::string out;
    };
    const std::string loaded_one = "loading\n" + counts(1, 1, 0);
    const std::string twins =
        "Column 'äö' names both 'ÄÖ' and 'Äö' (their names differ only in case): give the name "
        "in double quotes\n";
    const Case cases[] = {
        {{"--table", "cols", "--attributes", "Ünï,ID"}, "a,1\n", "", 0, loaded_one},
        {{"--table", "cols", "--attributes", "ünï,id"}, "b,2\n", "", 0, loaded_one},
        {{"--table", "cols", "--attributes", "ID, ÜNÏ"}, "3,c\n", "", 0, loaded_one},
        {{"--table", "cols", "--attributes", "\"Ünï\",ID"}, "d,4\n", "", 0, loaded_one},
        // Written in double quotes, a name beyond ASCII is the column's own.
        {{"--table", "cols", "--attributes", "\"ünï\",ID"},
         "e,90\n",
         "column 'ünï' of the attribute list is not in table 'cols'\n",
         1,
         counts(0, 0, 0)},
        // The columns left out get their defaults; a NOT NULL column without
        // one is found in the list whatever the case it is written in.
        {{"--table", "strict", "--attributes", "öl,ÄPFEL", "--dateformat", "äpfel=%d.%m.%Y"},
         "1,24.12.2023\n",
         "",
         0,
         loaded_one},
        {{"--table", "strict", "--attributes", "\"Öl\",Äpfel", "--dateformat",
          "\"Äpfel\"=%d.%m.%Y"},
         "2,01.02.2024\n",
         "",
         0,
         loaded_one},
        {{"--table", "strict", "--attributes", "Äpfel"},
         "2024-03-04\n",
         "Column \"Öl\" is declared NOT DEFAULT, so may not be omitted from the attribute "
         "list.\nprepare column defaults failed\n",
         1,
         ""},
        // The same in ASCII: a name in double quotes names its column.
        {{"--table", "people", "--attributes", "\"id\""}, "12\n", "", 0, loaded_one},
        // Two columns whose names differ only in case: a regular name cannot
        // choose; a name in double quotes can.
        {{"--table", "twins", "--attributes", "äö,n"}, "2024-01-01,91\n", twins, 1, ""},
        {{"--table", "twins", "--attributes", "\"Äö\",n", "--dateformat", "äö=%d.%m.%Y"},
         "01.01.2024,92\n",
         twins,
         1,
         ""},
        {{"--table", "twins", "--attributes", "\"Äö\",n", "--dateformat", "\"Äö\"=%d.%m.%Y"},
         "05.06.2024,5\n",
         "",
         0,
         loaded_one},
        // A letter beyond ASCII may fold to an ASCII one.
        {{"--table", "kelvin", "--attributes", "v,KEY"}, "1,2\n", "", 0, loaded_one},
        {{"--table", "kelvins", "--attributes", "ky"},
         "93\n",
         "Column 'ky' names both '\xE2\x84\xAAy' and 'KY' (their names differ only in case): "
         "give the name in double quotes\n",
         1,
         ""},
    };
    int n = 0;
    for (const Case &c : cases) {
        std::vector<std::string> args = c.options;
        args.push_back("names");
        args.push_back(dir_.write("c" + std::to_string(n++) + ".csv", c.input));
        RunResult r = run(args);
        std::string call;
        for (const auto &a : c.options) call += a + " ";
        EXPECT_EQ(r.err, c.err) << call;
        EXPECT_EQ(r.out, c.out) << call;
        EXPECT_EQ(r.status, c.status) << call;
    }
    EXPECT_EQ(rows("select \"Ünï\", \"ID\" from cols order by 2"), "a|1\nb|2\nc|3\nd|4\n");
    EXPECT_EQ(rows("select * from strict order by 1"), "1|öl|2023-12-24\n2|öl|2024-02-01\n");
    EXPECT_EQ(rows("select id, name from People"), "12|nobody\n");
    EXPECT_EQ(rows("select * from twins"), "NULL|2024-06-05|5\n");
    EXPECT_EQ(rows("select * from kelvin"), "2|1\n");
    EXPECT_EQ(rows("select count(*) from kelvins"), "0\n");
}

// The options file's [columns] finds the columns the same way: its names
// are words, which fold to the name of a column beyond ASCII too.
TEST_F(TableCase, OptionsFileColumnsFindColumnsWhateverTheirCase)
{
    const std::string csv = dir_.write("k.csv", "7,8\n");
    auto opt = [&](const std::string &table, const std::string &columns) {
        return dir_.write(table + ".opt", "[general]\ntable name = " + table + "\ninput files = '" +
                                              csv + "'\n[columns]\n" + columns);
    };
    RunResult r = run({"--opt_file", opt("kelvin", "KEY\nv\n"), "names"});
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, "loading\n" + counts(1, 1, 0));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(rows("select * from kelvin"), "7|8\n");

    r = run({"--opt_file", opt("kelvins", "ky\n(skip)\n"), "names"});
    EXPECT_EQ(r.err, "Error in options file, section [columns]\n"
                     "Column 'ky' names both '\xE2\x84\xAAy' and 'KY' (their names differ only in "
                     "case)\n");
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(rows("select count(*) from kelvins"), "0\n");
}

}  // namespace
