// End-to-end: tables created with capitals in their names (as the sqlite3
// shell keeps them) are named by regular identifiers whatever their case,
// on the command line, in an options file and in the template, through
// owners and synonyms, single-node and with datastreams; a name in double
// quotes matches exactly. Each run's exact output, status and the rows.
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
        {{"--table", "\"people\"", "names", file(90)}, "Table 'people' does not exist\n", 1, ""},
        {{"--table", "\"PEOPLE\"", "names", file(91)}, "Table 'PEOPLE' does not exist\n", 1, ""},
        {{"--table", "\"T\"", "names", file(92)}, "Table 'T' does not exist\n", 1, ""},
        {{"--table", "nosuch", "names", file(93)}, "Table 'nosuch' does not exist\n", 1, ""},
        // The columns and their defaults are the real table's.
        {{"--table", "PEOPLE", "--attributes", "id", "names", one_field}, "", 0, loaded_one},
        // Synonyms, whatever the case of their names, lead to the table.
        {{"--table", "STAFF", "names", file(6)}, "", 0, loaded_one},
        {{"--table", "Crew", "names", file(7)}, "", 0, loaded_one},
        // Another owner's table, by its owner.
        {{"--table", "bob.STOCK", "names", bob}, "", 0, loaded_one},
        {{"--table", "stock", "names", file(94)}, "Table 'stock' does not exist\n", 1, ""},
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

}  // namespace
