// End-to-end loads under the process's limits: wide records in bounded
// memory (ulimit -v), memory that runs out, and the file size limit
// (ulimit -f). Whatever the limit, the command ends with a status and a
// reason of its own, never an abort or a signal, and nothing of a failed
// load is committed.
#include "run_kpload.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <regex>
#include <string>
#include <vector>

namespace {

using kpload_test::RunResult;

std::string counts(int processed, int loaded, int errors)
{
    return "processed " + std::to_string(processed) + " records, loaded " + std::to_string(loaded) +
           " records, " + std::to_string(errors) + " errors\n";
}

class Limits : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (kpload_test::kpload_binary().empty()) GTEST_SKIP() << "KPLOAD_BIN is not set";
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
        // The sanitizers reserve far more address space than any limit here.
        GTEST_SKIP() << "address space limits do not apply under the sanitizers";
#endif
        db_ = dir_.path() + "/limits.db";
        ASSERT_TRUE(kpload_test::exec_sql(db_, kpload_test::kCatalogTables));
    }

    // `records` records of an id and `width` bytes of text.
    std::string write_records(const std::string &name, int records, size_t width) const
    {
        const std::string path = dir_.path() + "/" + name;
        std::ofstream out(path, std::ios::binary);
        const std::string text(width, 'x');
        for (int k = 0; k < records; ++k) out << k << ',' << text << '\n';
        return path;
    }

    // Loads file into t with a shell's `ulimit` setting applied first (the
    // signal of the file size limit is left as the shell has it).
    RunResult load_under(const std::string &limit, const std::string &file) const
    {
        std::vector<std::string> args = {"-c",
                                         "ulimit " + limit + " && exec \"$@\"",
                                         "sh",
                                         kpload_test::kpload_binary(),
                                         "+user=kptest",
                                         "--table",
                                         "t",
                                         "limits",
                                         file};
        return kpload_test::run_program("/bin/sh", args,
                                        {{"QX_KPLOAD_DATA", dir_.path()}, {"QX_CHARSET", "UTF8"}});
    }

    std::string rows(const std::string &sql) const { return kpload_test::query_rows(db_, sql); }

    kpload_test::TempDir dir_;
    std::string db_;
};

// Loads that fit in an address space the old builds needed no more than:
// records of a megabyte each are held a few at a time (200 of them in less
// than 100 MB, thread and all), and small rows do without the writer's
// thread where the limit leaves it no room.
TEST_F(Limits, LoadsFitInBoundedMemory)
{
    struct Case {
        const char *name, *ddl, *limit;
        int records;
        size_t width;
        std::string stored;
    } cases[] = {
        {"wide records", "create table t (id integer, v text)", "-v 100000", 200, 1000000,
         "200|200000000|0|199\n"},
        {"small rows", "create table t (id integer primary key, v text)", "-v 60000", 20000, 8,
         "20000|160000|0|19999\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(kpload_test::exec_sql(db_, "drop table if exists t; " + std::string(c.ddl)));
        const std::string file = write_records("rows.csv", c.records, c.width);
        RunResult r = load_under(c.limit, file);
        EXPECT_EQ(r.out, "loading\n" + counts(c.records, c.records, 0));
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(rows("select count(*), sum(length(v)), min(id), max(id) from t"), c.stored);
    }
}

// From too little memory to enough, in steps: each load either stores every
// row or ends with status 1 and a reason that says memory ran out, with
// nothing committed. Below the command's start the dynamic loader fails.
TEST_F(Limits, MemoryThatRunsOutEndsTheLoadWithAReason)
{
    ASSERT_TRUE(kpload_test::exec_sql(db_, "create table t (id integer, v text)"));
    const std::string file = write_records("wide.csv", 40, 1000000);
    bool loaded = false, ran_out = false;
    for (int limit = 40000; limit <= 120000; limit += 4000) {
        SCOPED_TRACE("ulimit -v " + std::to_string(limit));
        RunResult r = load_under("-v " + std::to_string(limit), file);
        const std::string stored = rows("select count(*) from t");
        if (r.status == 0) {
            loaded = true;
            EXPECT_EQ(r.out, "loading\n" + counts(40, 40, 0));
            EXPECT_EQ(r.err, "");
            EXPECT_EQ(stored, "40\n");
            ASSERT_TRUE(kpload_test::exec_sql(db_, "delete from t"));
        } else if (r.status == 127) {
            EXPECT_NE(r.err.find("error while loading shared libraries"), std::string::npos)
                << r.err;
            EXPECT_FALSE(loaded);
            EXPECT_EQ(stored, "0\n");
        } else {
            ran_out = true;
            EXPECT_EQ(r.status, 1) << r.err;
            EXPECT_TRUE(std::regex_search(r.err, std::regex("out of memory", std::regex::icase)))
                << r.err;
            EXPECT_EQ(r.err.find("terminate called"), std::string::npos) << r.err;
            EXPECT_TRUE(std::regex_search(r.out, std::regex("loaded 0 records"))) << r.out;
            EXPECT_EQ(stored, "0\n");
        }
    }
    EXPECT_TRUE(loaded);
    EXPECT_TRUE(ran_out);
}

// The file size limit ends the load with status 1 and names itself,
// whichever thread made the write that met it: the writer's, the load's
// own (a table with a trigger takes its rows one by one), or the commit.
TEST_F(Limits, TheFileSizeLimitIsNamedWhoeverMeetsIt)
{
    const std::string why = "disk I/O error (a file would pass the process's file size limit, "
                            "ulimit -f)";
    struct Case {
        const char *name, *ddl, *limit;
        int records;
        std::string out, err;  // out: the text between "loading" and the counts
    } cases[] = {
        {"the writer's thread", "create table t (id integer primary key, v text)", "-f 4096",
         200000, "", "writing to table 't': " + why + " (the transaction was rolled back)\n"},
        {"the load's thread",
         "create table t (id integer primary key, v text); create table seen (id);"
         " create trigger t_seen after insert on t when new.id < 0"
         " begin insert into seen values (new.id); end",
         "-f 4096", 200000, "", "writing to table 't': " + why + "\n"},
        // The rows fit in SQLite's cache: the commit writes them.
        {"the commit", "create table t (id integer primary key, v text)", "-f 1024", 30000,
         "E_QX0100 commit: " + why + ".\n", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(kpload_test::exec_sql(
            db_, "drop table if exists t; drop table if exists seen; " + std::string(c.ddl)));
        const std::string file = write_records("rows.csv", c.records, 40);
        RunResult r = load_under(c.limit, file);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, c.err);
        const std::string head = "loading\n" + c.out;
        EXPECT_EQ(r.out.substr(0, head.size()), head);
        EXPECT_TRUE(std::regex_match(r.out.substr(std::min(head.size(), r.out.size())),
                                     std::regex("processed [0-9]+ records, loaded 0 records, 0 "
                                                "errors\n")))
            << r.out;
        // The next session to open the database undoes what the failed
        // load left half written.
        ASSERT_TRUE(kpload_test::exec_sql(db_, "select count(*) from t"));
        EXPECT_EQ(rows("select count(*) from t"), "0\n");
    }
}

}  // namespace
