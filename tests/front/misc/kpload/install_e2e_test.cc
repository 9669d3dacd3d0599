// `cmake --install` into a fresh prefix, then the installed command loads
// the sample file: it runs from the prefix with its data files beside it,
// no setting needed.
#include "run_kpload.h"

#include <gtest/gtest.h>

#include <sqlite3.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

namespace {

using kpload_test::exec_sql;

using kpload_test::RunResult;

bool exists(const std::string &path)
{
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

// The whole content of a file ("" when it cannot be read).
std::string read_file(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The path with every symbolic link resolved, as the command sees its own.
std::string real_path(const std::string &path)
{
    std::unique_ptr<char, decltype(&std::free)> p(::realpath(path.c_str(), nullptr), &std::free);
    return p ? p.get() : path;
}

TEST(InstalledCommand, LoadsTheSampleFromTheInstallPrefix)
{
    kpload_test::TempDir prefix;
    RunResult install = kpload_test::run_program(
        KPLOAD_CMAKE, {"--install", KPLOAD_BINARY_DIR, "--prefix", prefix.path()});
    ASSERT_EQ(install.status, 0) << install.out << install.err;
    const std::string kpload = prefix.path() + "/bin/kpload";
    ASSERT_TRUE(exists(kpload));
    EXPECT_TRUE(exists(prefix.path() + "/share/kpload/collation/ducet"));
    EXPECT_TRUE(exists(prefix.path() + "/share/kpload/messages/messages.txt"));

    kpload_test::TempDir data;
    const std::string db = data.path() + "/demo.db";
    ASSERT_TRUE(exec_sql(db,
                         "create table orders (order_id integer not null, customer varchar(40), "
                         "amount decimal(10,2), ordered ansidate, shipped timestamp)"));
    // No variable names the data files' folder: the command finds them
    // beside itself.
    RunResult r = kpload_test::run_program(
        kpload,
        {"--table", "orders", "--skip", "1", "demo",
         std::string(KPLOAD_SOURCE_DIR) + "/tools/sample/orders.csv"},
        {{"QX_KPLOAD_DATA", data.path()}, {"QX_COLLATION_DIR", ""}, {"QX_CHARSET", "UTF8"}});
    EXPECT_EQ(r.out, "loading\nprocessed 5 records, loaded 5 records, 0 errors\n");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(kpload_test::query_rows(db, "select order_id, customer, printf('%.2f', amount), "
                                          "ordered, shipped from orders order by order_id"),
              "1001|Ada Lovelace|129.50|2024-01-05|2024-01-06 09:15:00\n"
              "1002|Alan Turing|42.00|2024-01-07|2024-01-08 14:02:30\n"
              "1003|Grace Hopper|310.75|2024-02-11|NULL\n"
              "1004|Hopper, Grace|12.99|2024-02-12|2024-02-13 08:00:00\n"
              "1005|Edsger Dijkstra|0.50|2024-03-01|2024-03-01 17:45:10\n");

    // The header line read as data: the reason comes from the installed
    // message texts.
    const std::string sample = std::string(KPLOAD_SOURCE_DIR) + "/tools/sample/orders.csv";
    r = kpload_test::run_program(kpload, {"--table", "orders", "demo", sample},
                                 {{"QX_KPLOAD_DATA", data.path()}, {"QX_CHARSET", "UTF8"}});
    EXPECT_EQ(r.out, "loading\nprocessed 1 records, loaded 0 records, 1 errors\n");
    EXPECT_EQ(r.err, "File '" + sample +
                         "', record 1, column 'order_id': not a valid number (reading 'order_id' "
                         "as integer)\n");
    EXPECT_EQ(r.status, 1);

    // The guide to input files and column types is installed with the data
    // files, and the reason for a column type a load does not take cites
    // that copy (the build tree's command cites the build tree's).
    const std::string guide =
        read_file(std::string(KPLOAD_SOURCE_DIR) + "/platform/engine/LOADING.md");
    ASSERT_FALSE(guide.empty());
    EXPECT_EQ(read_file(prefix.path() + "/share/kpload/LOADING.md"), guide);
    EXPECT_EQ(read_file(std::string(KPLOAD_BINARY_DIR) + "/share/LOADING.md"), guide);
    ASSERT_TRUE(exec_sql(db, "create table odd (id integer, a integer4, b)"));
    const std::string one = data.write("one.csv", "1,2,3\n");
    const std::string installed_guide = real_path(prefix.path()) + "/share/kpload/LOADING.md";
    r = kpload_test::run_program(kpload, {"--table", "odd", "demo", one},
                                 {{"QX_KPLOAD_DATA", data.path()}});
    EXPECT_EQ(r.out, "processed 0 records, loaded 0 records, 0 errors\n");
    EXPECT_EQ(r.err, "column 'a' of type 'integer4' cannot be loaded: type not supported "
                     "(the types a load takes: " +
                         installed_guide + ", Values by column type)\n");
    EXPECT_EQ(r.status, 1);
}

}  // namespace
