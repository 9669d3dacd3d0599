// End-to-end loads under the process's limits: wide records in bounded
// memory (ulimit -v), memory that runs out, and the file size limit
// (ulimit -f). Whatever the limit, the command ends with a status and a
// reason of its own, never an abort or a signal, and nothing of a failed
// load is committed.
#include "run_kpload.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <fstream>
#include <map>
#include <regex>
#include <string>
#include <vector>

namespace {

using kpload_test::RunResult;

// The sanitizers reserve far more address space than any `ulimit -v` here;
// the file size limit binds a sanitized command as any other.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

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
    if (kSanitized) GTEST_SKIP() << "address space limits do not apply under the sanitizers";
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

// From too little memory to enough: each load either stores every row or
// ends with status 1 and a reason that says memory ran out (on standard
// error, or the database's text on standard output), with nothing
// committed and the counts once "loading" was printed. Below the command's
// start the dynamic loader fails: status 127, or at a few limits a death by
// a signal with nothing printed, below a limit where it still fails with
// 127 (Debian 12's loader setting up thread-local storage). The start-up's
// band, the few MB from the lowest limit at which the command starts to
// the first load that reads, lies where the build and the machine's
// libraries put it: it is searched for, then walked in fine steps, on a
// database with the runtime's catalog tables and on one without them;
// above it the steps are coarse.
TEST_F(Limits, MemoryThatRunsOutEndsTheLoadWithAReason)
{
    if (kSanitized) GTEST_SKIP() << "address space limits do not apply under the sanitizers";
    ASSERT_TRUE(kpload_test::exec_sql(db_, "create table t (id integer, v text)"));
    const std::string file = write_records("wide.csv", 40, 1000000);
    struct Run {
        int limit;  // KB
        const char *database;
        RunResult r;
        std::string stored;
    };
    std::vector<Run> runs;
    const char *database = "with the catalog tables";
    auto run = [&](int limit) -> const Run & {
        RunResult r = load_under("-v " + std::to_string(limit), file);
        runs.push_back({limit, database, r, rows("select count(*) from t")});
        if (r.status == 0) {
            EXPECT_TRUE(kpload_test::exec_sql(db_, "delete from t"));
        }
        return runs.back();
    };
    auto reads = [](const Run &k) {
        return k.r.status == 0 || k.r.out.compare(0, 8, "loading\n") == 0;
    };
    auto loader_failed = [](const Run &k) {
        return k.r.status == 127 || (k.r.status > 128 && k.r.out.empty() && k.r.err.empty());
    };

    // The lowest limit at which the command starts, to a page (4 KB).
    int fails = 4096, starts = 65536;
    while (loader_failed(run(starts))) {
        fails = starts;
        starts *= 2;
        ASSERT_LE(starts, 1 << 22) << "the command does not start with 4 GB";
    }
    while (starts - fails > 4) {
        const int mid = (fails + starts) / 8 * 4;
        if (loader_failed(run(mid)))
            fails = mid;
        else
            starts = mid;
    }

    // The start-up's band, in steps of 32 KB, until a load reads.
    constexpr int kFine = 32, kBandMax = 16384;
    int band_end = starts;
    for (const bool tables : {true, false}) {
        database = tables ? "with the catalog tables" : "without the catalog tables";
        bool before_reading = false;
        for (int limit = starts; limit < starts + kBandMax; limit += kFine) {
            if (!tables) {
                ASSERT_TRUE(kpload_test::exec_sql(
                    db_, "drop table if exists qxrt_tables; drop table if exists qxrt_synonyms"));
            }
            const Run &k = run(limit);
            band_end = std::max(band_end, limit);
            if (reads(k)) break;
            before_reading = before_reading || k.r.status == 1;
        }
        EXPECT_TRUE(before_reading) << database << ": no step fell in the start-up";
    }

    // Above it in steps of 4 MB up to the first load that stores its rows,
    // then of 8 MB.
    database = "with the catalog tables";
    bool stored = false;
    for (int limit = band_end + 4000; limit <= std::max(120000, band_end + 40000);
         limit += stored ? 8000 : 4000)
        stored = run(limit).r.status == 0 || stored;

    int loader_fails = 0, loads = INT_MAX;
    for (const Run &k : runs) {
        if (k.r.status == 127) loader_fails = std::max(loader_fails, k.limit);
        if (k.r.status == 0) loads = std::min(loads, k.limit);
    }
    bool ran_out = false;
    for (const Run &k : runs) {
        SCOPED_TRACE(std::string(k.database) + ", ulimit -v " + std::to_string(k.limit));
        EXPECT_EQ(k.stored, k.r.status == 0 ? "40\n" : "0\n");
        if (k.r.status == 0) {
            EXPECT_EQ(k.r.out, "loading\n" + counts(40, 40, 0));
            EXPECT_EQ(k.r.err, "");
        } else if (k.r.status == 127 || (k.r.status > 128 && k.limit < loader_fails)) {
            // The dynamic loader's failure: the command never ran.
            EXPECT_LT(k.limit, loads);
            EXPECT_EQ(k.r.out, "");
            if (k.r.status == 127) {
                EXPECT_NE(k.r.err, "");
            } else {
                EXPECT_EQ(k.r.err, "") << "status " << k.r.status;
            }
        } else {
            ran_out = true;
            EXPECT_EQ(k.r.status, 1) << k.r.err;
            EXPECT_TRUE(std::regex_search(k.r.err + k.r.out,
                                          std::regex("out of memory", std::regex::icase)))
                << k.r.err << k.r.out;
            EXPECT_EQ(k.r.err.find("terminate called"), std::string::npos) << k.r.err;
            if (reads(k)) {
                EXPECT_TRUE(std::regex_search(
                    k.r.out, std::regex("processed [0-9]+ records, loaded 0 records, [0-9]+ "
                                        "errors\n$")))
                    << k.r.out;
            }
        }
    }
    EXPECT_NE(loads, INT_MAX);
    EXPECT_TRUE(ran_out);
}

// An options file read into more memory than the process may have ends
// the command as memory that runs out elsewhere does: "Out of memory" and
// status 1, never an abort. Each line of [columns] becomes nodes of the
// file's tree, so two million short lines need far more than these limits,
// which are well above what the command needs to start.
TEST_F(Limits, AnOptionsFileThatDoesNotFitInMemoryEndsWithAReason)
{
    if (kSanitized) GTEST_SKIP() << "address space limits do not apply under the sanitizers";
    ASSERT_TRUE(kpload_test::exec_sql(db_, "create table t (a integer)"));
    const std::string opt = dir_.path() + "/big.opt";
    {
        std::ofstream out(opt, std::ios::binary);
        out << "[general]\ntable name = t\n[columns]\n";
        for (int k = 0; k < 2000000; ++k) out << "a\n";
    }
    const std::string data = write_records("one.csv", 1, 0);
    for (const char *limit : {"-v 200000", "-v 400000"}) {
        SCOPED_TRACE(limit);
        std::vector<std::string> args = {"-c",
                                         std::string("ulimit ") + limit + " && exec \"$@\"",
                                         "sh",
                                         kpload_test::kpload_binary(),
                                         "+user=kptest",
                                         "--opt_file",
                                         opt,
                                         "limits",
                                         data};
        RunResult r = kpload_test::run_program(
            "/bin/sh", args, {{"QX_KPLOAD_DATA", dir_.path()}, {"QX_CHARSET", "UTF8"}});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "Out of memory\n");
        EXPECT_EQ(rows("select count(*) from t"), "0\n");
    }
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
