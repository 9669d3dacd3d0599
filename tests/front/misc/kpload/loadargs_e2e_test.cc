// End-to-end runs of the input expansion: messages, where they go and the
// exit status.
#include "run_kpload.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace {

const std::string kNotAvailable = "kpload: loading is not available in this build\n";

// One record for every column of the fixture's orders table.
std::string orders_record(int id) { return std::to_string(id) + ",carol,,,,,30,,,,,,,,,,,,,\n"; }

// The ids in the fixture's orders table, one line each.
std::string order_ids(const std::string &dir)
{
    sqlite3 *db = nullptr;
    std::string out;
    if (sqlite3_open_v2((dir + "/kpfixture.db").c_str(), &db, SQLITE_OPEN_READONLY, nullptr) ==
        SQLITE_OK) {
        sqlite3_stmt *st = nullptr;
        if (sqlite3_prepare_v2(db, "select id from orders order by id", -1, &st, nullptr) ==
            SQLITE_OK) {
            while (sqlite3_step(st) == SQLITE_ROW)
                out += std::to_string(sqlite3_column_int64(st, 0)) + "\n";
        }
        sqlite3_finalize(st);
    }
    sqlite3_close(db);
    return out;
}

TEST(InputExpansionRun, MessagesAndStatus)
{
    if (kpload_test::kpload_binary().empty()) GTEST_SKIP() << "KPLOAD_BIN is not set";
    kpload_test::TempDir dir;
    ASSERT_TRUE(kpload_test::make_fixture(dir.path()));
    const std::string d = dir.path();
    std::filesystem::create_directories(d + "/data/sub");
    std::filesystem::create_directories(d + "/empty");
    dir.write("data/a.csv", orders_record(5));
    // Subdirectories are never selected.
    dir.write("data/sub/deep.csv", orders_record(6));
    const std::map<std::string, std::string> env = {{"QX_KPLOAD_DATA", d}, {"QX_CHARSET", "UTF8"}};
    const std::string limited = "Wildcard (*) file names are limited to these cases:\n"
                                "  * \n  abc* \n  *abc \n  abc*def \n  *abc* \n";
    struct Case {
        std::vector<std::string> files;
        std::string out;
        std::string err;
        int status;
        std::vector<std::string> extra = {};
    };
    const Case cases[] = {
        {{d + "/data/*.parquet"},
         "File name pattern did not match anything: '" + d + "/data/*.parquet'\n",
         "",
         3},
        // The first pattern matches; the second one does not.
        {{d + "/data/*.csv", d + "/data/b*"},
         "File name pattern did not match anything: '" + d + "/data/b*'\n",
         "",
         3},
        {{d + "/empty/*x*"},
         "File name pattern did not match anything: '" + d + "/empty/*x*'\n",
         "",
         3},
        {{d + "/*/a.csv"},
         "",
         "Wildcard (*) names cannot be used for directories\nFile: " + d + "/*/a.csv\n",
         1},
        {{d + "/data/*a*b*"}, "", limited + "File: " + d + "/data/*a*b*\n", 1},
        // An empty directory, or "*" in it, loads nothing without error.
        {{d + "/empty"}, "loading\nprocessed 0 records, loaded 0 records, 0 errors\n", "", 0},
        {{d + "/empty/*"}, "loading\nprocessed 0 records, loaded 0 records, 0 errors\n", "", 0},
        // The pattern and the directory both stand for a.csv.
        {{d + "/data/*.csv", d + "/data"},
         "loading\nprocessed 2 records, loaded 2 records, 0 errors\n",
         "",
         0},
    };
    for (const Case &c : cases) {
        std::vector<std::string> args = {"kpfixture"};
        args.insert(args.end(), c.files.begin(), c.files.end());
        args.insert(args.end(), {"-t", "orders"});
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        auto r = kpload_test::run_kpload(args, env);
        EXPECT_EQ(r.out, c.out) << c.files[0];
        EXPECT_EQ(r.err, c.err) << c.files[0];
        EXPECT_EQ(r.status, c.status) << c.files[0];
    }
    EXPECT_EQ(order_ids(d), "1\n2\n5\n5\n");
}

TEST(InputExpansionRun, ClusterModeKeepsTheNamesAsEntered)
{
    if (kpload_test::kpload_binary().empty()) GTEST_SKIP() << "KPLOAD_BIN is not set";
    kpload_test::TempDir dir;
    ASSERT_TRUE(kpload_test::make_fixture(dir.path()));
    const std::string d = dir.path();
    std::filesystem::create_directories(d + "/data");
    dir.write("data/a.csv", orders_record(5));
    const std::map<std::string, std::string> env = {{"QX_KPLOAD_DATA", d}, {"QX_CHARSET", "UTF8"}};
    // Cluster mode hands the names to the engine as entered: the engine
    // looks for a file named "*.parquet", not for a pattern's matches.
    auto r = kpload_test::run_kpload(
        {"kpfixture", d + "/data/*.parquet", "-t", "orders", "--cluster"}, env);
    EXPECT_EQ(r.out, "loading\nloaded 0 records\n");
    EXPECT_EQ(r.err, "Error(s) occurred during loading. First error encountered:\nFile '" + d +
                         "/data/*.parquet': cannot open: No such file or directory\nUse \"-l "
                         "--log\" option to gather all information about errors and rejected "
                         "rows\n");
    EXPECT_EQ(r.status, 1);
    // Where a file has that very name, it is the one loaded.
    dir.write("data/*.parquet", orders_record(7));
    r = kpload_test::run_kpload({"kpfixture", d + "/data/*.parquet", "-t", "orders", "--cluster"},
                                env);
    EXPECT_EQ(r.out, "loading\nloaded 1 records\n");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
}

}  // namespace
