// End-to-end runs of the kpload executable: exact standard output, standard
// error and exit status of the help, the command-line checks and the
// resolution of the target table in the fixture database.
#include "kpload.h"
#include "run_kpload.h"

#include <zelkload.h>

#include <gtest/gtest.h>

#include <pwd.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace {

using kpload_test::run_kpload;
using kpload_test::RunResult;

const std::string kUsage = "Usage: kpload [options] database file ...\nTry kpload --help\n";
const std::string kNotAvailable = "kpload: loading is not available in this build\n";

std::string counts(int processed, int loaded, int errors)
{
    return "processed " + std::to_string(processed) + " records, loaded " + std::to_string(loaded) +
           " records, " + std::to_string(errors) + " errors\n";
}

// What the command says of a database that is not in the data directory
// (the test's, named by QX_KPLOAD_DATA).
std::string missing_database(const std::string &dir, const std::string &name)
{
    return "Cannot connect to database '" + name + "'\nE_QX0002 Database '" + name +
           "' does not exist: no file '" + dir + "/" + name +
           ".db' (the directory named by QX_KPLOAD_DATA).\n";
}

// One record for every column of the fixture's orders table: id, customer
// and big set, the other columns NULL.
std::string orders_record(int id) { return std::to_string(id) + ",carol,,,,,30,,,,,,,,,,,,,\n"; }

// The help as the command writes it.
std::string help_text()
{
    MergedOption *saved = kpload_options;
    kpload_options = kpload_generate_merge();
    testing::internal::CaptureStderr();
    help();
    std::string text = testing::internal::GetCapturedStderr();
    std::free(kpload_options);
    kpload_options = saved;
    return text;
}

struct Expect {
    std::vector<std::string> args;
    std::string err;
    int status;
    std::string out = "";
};

class Kpload : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        dir_ = new kpload_test::TempDir();
        fixture_ok_ = kpload_test::make_fixture(dir_->path());
        data_ = dir_->write("data.csv", orders_record(100));
    }
    static void TearDownTestSuite()
    {
        delete dir_;
        dir_ = nullptr;
    }
    void SetUp() override
    {
        if (kpload_test::kpload_binary().empty()) GTEST_SKIP() << "KPLOAD_BIN is not set";
    }
    static std::map<std::string, std::string> env()
    {
        return {{"QX_KPLOAD_DATA", dir_->path()}, {"QX_CHARSET", "UTF8"}};
    }
    static void check(const Expect &e)
    {
        RunResult r = run_kpload(e.args, env());
        std::string call;
        for (const auto &a : e.args) call += a + " ";
        EXPECT_EQ(r.err, e.err) << call;
        EXPECT_EQ(r.out, e.out) << call;
        EXPECT_EQ(r.status, e.status) << call;
    }
    static std::string no_database() { return missing_database(dir_->path(), "nosuchdb"); }
    // The login the fixture's tables belong to, the session's user.
    static std::string user()
    {
        const passwd *pw = getpwuid(geteuid());
        return pw != nullptr ? pw->pw_name : "";
    }
    // The rows of a query on the fixture database.
    static std::string query(const std::string &sql)
    {
        return kpload_test::query_rows(dir_->path() + "/kpfixture.db", sql);
    }

    static kpload_test::TempDir *dir_;
    static bool fixture_ok_;
    static std::string data_;
};

kpload_test::TempDir *Kpload::dir_;
bool Kpload::fixture_ok_;
std::string Kpload::data_;

TEST_F(Kpload, HelpEndsBeforeTheDatabaseIsContacted)
{
    const std::string help = help_text();
    ASSERT_EQ(help.rfind("Usage: kpload [options] database file ...\nOptions:\n", 0), 0u);
    // The longest option name keeps the columns: its text on the next line.
    EXPECT_NE(help.find("\n-X --strictnulls               Only an unquoted field equal to the "
                        "null value loads as NULL\n"
                        "-N --nonchar_leading_spaces_null\n"
                        "                               A blank field of a non-character column "
                        "loads as NULL\n"
                        "-y --notnull_empty             A NULL for"),
              std::string::npos)
        << help;
    const Expect cases[] = {
        {{"--help"}, help, 0},
        {{"-h"}, help, 0},
        // Anywhere on the line, with a database that does not exist.
        {{"nosuchdb", "-t", "orders", "file.csv", "--help"}, help, 0},
        {{"nosuchdb", "--help", "--table"}, help, 0},
        // An unknown option before it ends the command first.
        {{"--bogus", "--help"}, "unrecognized option '--bogus'\n" + kUsage, 1},
        {{"db", "-t", "x", "-t", "y", "--help"}, "Option '--table' repeats\n", 1},
    };
    for (const Expect &e : cases) check(e);
}

TEST_F(Kpload, CommandLineChecks)
{
    const std::string too_many = "Can only use table,database,user,password\n";
    const Expect cases[] = {
        // The first pass.
        {{"db", "f", "--table", "a", "-t", "b"}, "Option '--table' repeats\n", 1},
        {{"db", "f", "--verbose", "-v"}, "Option '--verbose' repeats\n", 1},
        {{"db", "f", "-A"}, "unrecognized option 'A/--autocommit'\n" + kUsage, 1},
        {{"db", "f", "--autocommit"}, "unrecognized option 'A/--autocommit'\n" + kUsage, 1},
        {{"db", "f", "--nosuch=1"}, "unrecognized option '--nosuch=1'\n" + kUsage, 1},
        // --opt_file admits only the connection options.
        {{"db", "--opt_file", "o.txt", "--verbose"},
         "Too many options specified with '--opt_file'\n" + too_many,
         1},
        // --generate_opt_file, in this order.
        {{"--generate_opt_file", "-t", "orders"},
         "Option '--generate_opt_file' requires a database\n",
         1},
        {{"db", "--generate_opt_file"}, "Option '--generate_opt_file' requires a table\n", 1},
        {{"db", "-g", "-t", "orders", "f.csv"},
         "Do not specify input files with option '--generate_opt_file'\n",
         1},
        {{"db", "-g", "-t", "orders", "--verbose"},
         "Too many options specified with '--generate_opt_file'\n" + too_many,
         1},
        // Files, database and table.
        {{"db", "-t", "orders"}, "No files to load specified\n" + kUsage, 1},
        {{"-t", "orders"}, "No files to load specified\n" + kUsage, 1},
        {{"db", "f.csv"}, "No table name specified\n" + kUsage, 1},
        {{"nosuchdb", "f.csv", "-t", "orders"}, no_database(), 1},
    };
    for (const Expect &e : cases) check(e);
}

TEST_F(Kpload, LoadOptionChecks)
{
    ASSERT_TRUE(fixture_ok_);
    const std::string deprecated = "'auto_detect_compression' is a deprecated option, will be "
                                   "removed in next Major release ...\n";
    const std::string skipped = dir_->write("skipped.csv", orders_record(150));
    const Expect cases[] = {
        {{"kpfixture", data_, "-t", "orders", "--cluster", "--frequency", "5"},
         "Option \"-F --frequency frequency\" not supported in cluster mode\n" + kUsage,
         1},
        {{"kpfixture", data_, "-t", "orders", "--cluster", "--verbose"},
         "Option \"-v --verbose\" not supported in cluster mode\n" + kUsage,
         1},
        {{"kpfixture", data_, "-t", "orders", "--leader_only"},
         "Option \"-O --leader_only\" not supported in non-cluster mode\n" + kUsage,
         1},
        {{"kpfixture", data_, "-t", "orders", "--profile", "rel/profile"},
         "Profile file path 'rel/profile' is not absolute.\n" + kUsage,
         1},
        {{"kpfixture", data_, "-t", "orders", "--frequency", "10x"},
         "Invalid progress reporting frequency\n" + kUsage,
         1},
        {{"kpfixture", data_, "-t", "orders", "--textmode", "--auto_detect_compression"},
         deprecated + "Cannot use (-T) textmode and (-Z) auto_detect_compression together",
         1},
        {{"kpfixture", data_, "-t", "orders", "--rollback", "maybe"},
         "Rollback argument must be either on or off\n" + kUsage,
         1},
        // Numbers must be non-negative decimals.
        {{"kpfixture", data_, "-t", "orders", "--errcount", "-1"},
         "Option '--errcount' requires a number from 0 to 2147483647, not '-1'\n" + kUsage,
         1},
        {{"kpfixture", data_, "-t", "orders", "--errcount", "ten"},
         "Option '--errcount' requires a number from 0 to 2147483647, not 'ten'\n" + kUsage,
         1},
        {{"kpfixture", data_, "-t", "orders", "--errcount", "2147483648"},
         "Option '--errcount' requires a number from 0 to 2147483647, not '2147483648'\n" + kUsage,
         1},
        {{"kpfixture", data_, "-t", "orders", "--datastream=-2"},
         "Option '--datastream' requires a number from 0 to 2147483647, not '-2'\n" + kUsage,
         1},
        {{"kpfixture", data_, "-t", "orders", "--skip", "3x"},
         "Option '--skip' requires a number from 0 to 18446744073709551615, not '3x'\n" + kUsage,
         1},
        {{"kpfixture", data_, "-t", "orders", "--skip", "18446744073709551616"},
         "Option '--skip' requires a number from 0 to 18446744073709551615, not "
         "'18446744073709551616'\n" +
             kUsage,
         1},
        {{"kpfixture", data_, "-t", "orders", "--skip", ""},
         "Option '--skip' requires a number from 0 to 18446744073709551615, not ''\n" + kUsage,
         1},
        // Acceptable settings reach the load: every record is skipped, and
        // the empty load is committed.
        {{"kpfixture", skipped, "-t", "orders", "--errcount", "2147483647", "--skip",
          "18446744073709551615", "--frequency", "64K", "--rollback", "OFF", "--profile",
          "/abs/profile"},
         "",
         0,
         "loading\n" + counts(0, 0, 0)},
    };
    for (const Expect &e : cases) check(e);
    EXPECT_EQ(query("select count(*) from orders where id = 150"), "0\n");
}

// Acceptable settings of cluster and datastream loads reach the load.
TEST_F(Kpload, ClusterAndDatastreamSettingsReachTheLoad)
{
    ASSERT_TRUE(fixture_ok_);
    const std::string cluster_file = dir_->write("orders-cluster.csv", orders_record(161));
    const Expect cases[] = {
        // One stream for the one file; --skip leaves nothing to load.
        {{"kpfixture", data_, "-t", "orders", "--errcount", "2147483647", "--skip",
          "18446744073709551615", "--datastream", "0", "--frequency", "64K", "--rollback", "OFF",
          "--profile", "/abs/profile"},
         "",
         0,
         "loading\n" + counts(0, 0, 0)},
        {{"kpfixture", cluster_file, "-t", "orders", "--cluster", "--leader_only"},
         "",
         0,
         "loading\nloaded 1 records\n"},
    };
    for (const Expect &e : cases) check(e);
    EXPECT_EQ(query("select id, customer from orders where id = 161"), "161|carol\n");
}

TEST_F(Kpload, TableResolution)
{
    ASSERT_TRUE(fixture_ok_);
    const std::string long_name(300, 'x');
    // Each load that resolves its table brings a record of its own.
    auto orders = [](int id) {
        return dir_->write("orders-" + std::to_string(id) + ".csv", orders_record(id));
    };
    const std::string mixed = dir_->write("mixed.csv", "7,seven\n");
    const std::string its = dir_->write("its.csv", "9\n");
    const std::string bobs = dir_->write("bob.csv", "saw,3\n");
    const std::string loaded_one = "loading\n" + counts(1, 1, 0);
    // A table that is not found is named with the owner it was looked for
    // under, in double quotes when a name needs them.
    const std::string user = Kpload::user();
    const Expect cases[] = {
        {{"kpfixture", orders(201), "-t", "orders"}, "", 0, loaded_one},
        {{"kpfixture", orders(202), "-t", "ORDERS"}, "", 0, loaded_one},
        {{"kpfixture", mixed, "-t", "\"Mixed Case\""}, "", 0, loaded_one},
        {{"kpfixture", its, "-t", "\"it's\""}, "", 0, loaded_one},
        {{"kpfixture", data_, "-t", "\"it\"\"s\""},
         "Table '\"" + user + "\".\"it\"\"s\"' does not exist\n",
         1},
        // A synonym of the user resolves to its table.
        {{"kpfixture", orders(203), "-t", "ord"}, "", 0, loaded_one},
        // A synonym for another owner's table does not resolve.
        {{"kpfixture", data_, "-t", "their_items"},
         "Table '\"" + user + "\".\"\"' does not exist\n",
         1},
        {{"kpfixture", data_, "-t", "nosuch"}, "Table '" + user + ".nosuch' does not exist\n", 1},
        {{"kpfixture", data_, "-t", "order_view"}, "Views cannot be loaded\n", 1},
        {{"kpfixture", data_, "-t", "heap_t"}, "Only Brixel tables can be loaded with kpload\n", 1},
        {{"kpfixture", bobs, "-t", "bob.bob_items"}, "", 0, loaded_one},
        {{"kpfixture", data_, "-t", "nobody.orders"}, "Table 'nobody.orders' does not exist\n", 1},
        // Invalid names never reach a statement.
        {{"kpfixture", data_, "-t", "a.b.c"}, "Invalid table name 'a.b.c'\n", 1},
        {{"kpfixture", data_, "-t", "\"orders\"x"}, "Invalid table name '\"orders\"x'\n", 1},
        {{"kpfixture", data_, "-t", "orders; drop table orders"},
         "Invalid table name 'orders; drop table orders'\n",
         1},
        {{"kpfixture", data_, "-t", "\"unterminated"}, "Invalid table name '\"unterminated'\n", 1},
        {{"kpfixture", data_, "-t", long_name}, "Invalid table name '" + long_name + "'\n", 1},
        {{"kpfixture", data_, "-t", std::string(40, 'o') + ".orders"},
         "Invalid table name '" + std::string(40, 'o') + ".orders'\n",
         1},
        {{"nosuchdb", data_, "-t", "orders"}, no_database(), 1},
        // The template is written once the table is known.
        {{"kpfixture", "-t", "nosuch", "-g"}, "Table '" + user + ".nosuch' does not exist\n", 1},
        // (The template itself: optfile_e2e_test.cc.)
        {{"kpfixture", "-t", "orders", "--opt_file", "nosuch-o.txt"},
         "Options file 'nosuch-o.txt' does not exist\n",
         1},
    };
    for (const Expect &e : cases) check(e);
    // The table survived every attempt, and each record went to its table.
    check({{"kpfixture", orders(204), "-t", "orders"}, "", 0, loaded_one});
    EXPECT_EQ(
        query("select id, customer, big from orders where id between 201 and 299 order by id"),
        "201|carol|30\n202|carol|30\n203|carol|30\n204|carol|30\n");
    EXPECT_EQ(query("select id from orders where id <= 2 order by id"), "1\n2\n");
    EXPECT_EQ(query("select k, v from \"Mixed Case\""), "7|seven\n");
    EXPECT_EQ(query("select k from \"it's\""), "9\n");
    EXPECT_EQ(query("select item, qty from bob_items order by item"), "hammer|2\nsaw|3\n");
}

// A database that cannot be connected to: the runtime's reason follows on
// the next line.
TEST_F(Kpload, ConnectFailuresGiveTheReason)
{
    const std::string dir = dir_->path();
    dir_->write("garbage.db", std::string(4096, 'x'));
    std::filesystem::create_directories(dir + "/folder.db");
    struct Case {
        std::string database, err;
    } cases[] = {
        {"nosuchdb", no_database()},
        {"garbage",
         "Cannot connect to database 'garbage'\nE_QX0170 Database 'garbage' is damaged or not a "
         "database (reading the schema): file is not a database.\n"},
        {"folder",
         "Cannot connect to database 'folder'\nE_QX0006 Database 'folder' is not a database "
         "file.\n"},
        {"../kpfixture",
         "Cannot connect to database '../kpfixture'\nE_QX0001 Database name is not valid "
         "(letters, digits, '_', '-' and '.' only).\n"},
    };
    for (const Case &c : cases) check({{c.database, data_, "-t", "orders"}, c.err, 1});

    // Without QX_KPLOAD_DATA the default directory is named as the one used.
    auto unset = env();
    unset["QX_KPLOAD_DATA"] = "";
    RunResult d = run_kpload({"nosuchdb", data_, "-t", "orders"}, unset);
    EXPECT_EQ(d.err, "Cannot connect to database 'nosuchdb'\nE_QX0002 Database 'nosuchdb' does "
                     "not exist: no file '/var/lib/kpload/nosuchdb.db' (QX_KPLOAD_DATA is not "
                     "set: the default directory /var/lib/kpload).\n");
    EXPECT_EQ(d.out, "");
    EXPECT_EQ(d.status, 1);

    // Locked by another session for longer than the runtime waits.
    sqlite3 *db = nullptr;
    ASSERT_EQ(sqlite3_open((dir + "/kpfixture.db").c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
    auto environment = env();
    environment["QX_KPLOAD_BUSY_TIMEOUT"] = "0";
    RunResult r = run_kpload({"kpfixture", data_, "-t", "orders"}, environment);
    sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    EXPECT_EQ(r.err,
              "Cannot connect to database 'kpfixture'\nE_QX0150 Database 'kpfixture' is locked by "
              "another session (reading the schema): database is locked.\n");
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.status, 1);

    // Without permission to read the file (the superuser has it anyway).
    if (geteuid() != 0) {
        const std::string noread = dir_->write("noread.db", "");
        ASSERT_EQ(chmod(noread.c_str(), 0), 0);
        check({{"noread", data_, "-t", "orders"},
               "Cannot connect to database 'noread'\nE_QX0005 Database 'noread' cannot be "
               "reached: Permission denied.\n",
               1});
    }
    EXPECT_EQ(query("select count(*) from orders where id = 100"), "0\n");
}

// A configuration-parameter file that cannot be read: the message names the
// file and line; the reader's trace line appears only with tracing on.
TEST_F(Kpload, UnreadableConfigurationNamesFileAndLine)
{
    const std::string bad = dir_->write("bad-config.dat", "qx.*.a = 1\nno value here\n");
    const std::string missing = dir_->path() + "/no-config.dat";
    const std::string failed = "Failed to load the configuration parameter system.\n";
    struct Case {
        std::string file, trace, err;
    } cases[] = {
        {bad, "", failed + "File '" + bad + "', line 2: expected name = value\n"},
        {bad, "0", failed + "File '" + bad + "', line 2: expected name = value\n"},
        {bad, "1",
         "PMload: " + bad + " line 2: expected name = value\n" + failed + "File '" + bad +
             "', line 2: expected name = value\n"},
        {missing, "", failed + "File '" + missing + "': cannot read: No such file or directory\n"},
    };
    for (const Case &c : cases) {
        auto environment = env();
        environment["QX_CONFIG_FILE"] = c.file;
        environment["QX_TRACE"] = c.trace;
        RunResult r = run_kpload({"kpfixture", data_, "-t", "orders"}, environment);
        EXPECT_EQ(r.err, c.err) << c.trace;
        EXPECT_EQ(r.out, "") << c.trace;
        EXPECT_EQ(r.status, 1) << c.trace;
    }
    EXPECT_EQ(query("select count(*) from orders where id = 100"), "0\n");
}

}  // namespace
