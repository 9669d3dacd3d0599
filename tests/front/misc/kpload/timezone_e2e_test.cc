// The session's time zone, end to end: QX_TIMEZONE_NAME, else TZ, names a
// zone of the database, a zone file by its path (":/path" or "/path", as the
// C library reads TZ) or a POSIX rule; zoneless times are read in it. A zone
// that cannot be had ends the run before anything is loaded, with a message
// that names the variable and its value.
#include "run_kpload.h"

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace {

using kpload_test::exec_sql;

using kpload_test::RunResult;

const std::string kSchema = std::string(kpload_test::kCatalogTables) + R"(
CREATE TABLE stamps (id integer NOT NULL, tsl timestamp with local time zone);
CREATE TABLE plain (id integer NOT NULL, name varchar(10));
)";

class TimeZoneEndToEnd : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (kpload_test::kpload_binary().empty()) GTEST_SKIP() << "KPLOAD_BIN is not set";
        db_ = dir_.path() + "/kpload_zones.db";
        ASSERT_TRUE(exec_sql(db_, kSchema));
        // A copy of the zone file outside the zone database.
        berlin_ = zones_.path() + "/berlin";
        std::filesystem::copy_file("/usr/share/zoneinfo/Europe/Berlin", berlin_);
        stamps_ = dir_.write("stamps.csv", "1,2024-01-05 10:00:00\n2,2024-07-01 10:00:00\n");
        plain_ = dir_.write("plain.csv", "1,one\n2,two\n");
    }

    // Loads `file` into `table` with QX_TIMEZONE_NAME and TZ as given (an
    // empty text leaves the variable unset).
    RunResult load(const std::string &table, const std::string &file, const std::string &qx,
                   const std::string &tz)
    {
        return kpload_test::run_kpload({"+user=kptest", "--table", table, "kpload_zones", file},
                                       environment(qx, tz));
    }

    std::map<std::string, std::string> environment(const std::string &qx, const std::string &tz)
    {
        std::map<std::string, std::string> env;
        env["QX_KPLOAD_DATA"] = dir_.path();
        env["QX_CHARSET"] = "UTF8";
        env["QX_TIMEZONE_NAME"] = qx;
        env["TZ"] = tz;
        return env;
    }

    kpload_test::TempDir dir_;
    kpload_test::TempDir zones_;  // not the database's directory
    std::string db_, berlin_, stamps_, plain_;
};

const char *const kLoadedTwo = "loading\nprocessed 2 records, loaded 2 records, 0 errors\n";

// Zoneless times are read in the zone the file holds: 10:00 in Berlin is
// 09:00 GMT in winter and 08:00 GMT in summer.
TEST_F(TimeZoneEndToEnd, AZoneFileByItsPathReadsTimesInThatZone)
{
    struct Case {
        std::string qx, tz;
    } cases[] = {
        {"", ":" + berlin_}, {"", berlin_}, {berlin_, "UTC"},  // QX_TIMEZONE_NAME wins over TZ
    };
    for (const Case &c : cases) {
        SCOPED_TRACE("QX_TIMEZONE_NAME=" + c.qx + " TZ=" + c.tz);
        ASSERT_TRUE(exec_sql(db_, "delete from stamps"));
        RunResult r = load("stamps", stamps_, c.qx, c.tz);
        EXPECT_EQ(r.out, kLoadedTwo);
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(kpload_test::query_rows(db_, "select id, tsl from stamps order by id"),
                  "1|2024-01-05 09:00:00+00:00\n2|2024-07-01 08:00:00+00:00\n");
    }
}

TEST_F(TimeZoneEndToEnd, ATableWithoutTimeColumnsLoadsUnderAZoneFile)
{
    RunResult r = load("plain", plain_, "", ":" + berlin_);
    EXPECT_EQ(r.out, kLoadedTwo);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(kpload_test::query_rows(db_, "select id, name from plain order by id"),
              "1|one\n2|two\n");
}

// Each zone that cannot be had: the message names the variable and its value
// (on one line), the status is 1 and nothing is loaded, whatever the table.
TEST_F(TimeZoneEndToEnd, AZoneThatCannotBeHadIsNamedWithItsVariable)
{
    const std::string text = dir_.write("not-a-zone", "Europe/Berlin\n");
    const std::string kNotFound = " not found: a zone name, a zone file path or a POSIX rule\n";
    struct Case {
        std::string qx, tz, err;
    } cases[] = {
        {"Nowhere/Bogus", "", "Time zone 'Nowhere/Bogus' (QX_TIMEZONE_NAME)" + kNotFound},
        // QX_TIMEZONE_NAME is the one read, even when TZ names a good zone.
        {"Nowhere/Bogus", ":" + berlin_,
         "Time zone 'Nowhere/Bogus' (QX_TIMEZONE_NAME)" + kNotFound},
        {"", "Nowhere/Bogus", "Time zone 'Nowhere/Bogus' (TZ)" + kNotFound},
        {"", ":" + zones_.path() + "/none",
         "Time zone ':" + zones_.path() + "/none' (TZ)" + kNotFound},
        {"", ":" + text, "Time zone ':" + text + "' (TZ) is not a valid zone file\n"},
        {text, "", "Time zone '" + text + "' (QX_TIMEZONE_NAME) is not a valid zone file\n"},
        {"", zones_.path(), "Time zone '" + zones_.path() + "' (TZ) is not a valid zone file\n"},
        // A relative path is a zone name, looked for in the database only.
        {"", "berlin", "Time zone 'berlin' (TZ)" + kNotFound},
        // Control bytes and backslashes of the value are escaped.
        {"", "Bad\nZone\\x1b\x1b", "Time zone 'Bad\\x0AZone\\\\x1b\\x1B' (TZ)" + kNotFound},
    };
    for (const Case &c : cases) {
        for (const char *table : {"stamps", "plain"}) {
            SCOPED_TRACE("QX_TIMEZONE_NAME=" + c.qx + " TZ=" + c.tz + " table " + table);
            RunResult r =
                load(table, table == std::string("stamps") ? stamps_ : plain_, c.qx, c.tz);
            EXPECT_EQ(r.out, "");
            EXPECT_EQ(r.err, c.err);
            EXPECT_EQ(r.status, 1);
            EXPECT_EQ(kpload_test::query_rows(db_, std::string("select count(*) from ") + table),
                      "0\n");
        }
    }
}

// Neither variable set: the system's zone file is read. The file is
// replaced in a mount namespace of the command's own (the machine's file
// stays as it is), so the test runs only where one can be made and the
// machine has an /etc/localtime to cover.
TEST_F(TimeZoneEndToEnd, TheSystemZoneFileIsReadAndNamedWhenBroken)
{
    const std::string unshare = "/usr/bin/unshare";
    struct stat st;
    if (stat("/etc/localtime", &st) != 0) GTEST_SKIP() << "no /etc/localtime";
    if (kpload_test::run_program(unshare, {"-m", "/bin/true"}).status != 0)
        GTEST_SKIP() << "no mount namespace can be made here";
    const std::string junk = zones_.path() + "/junk";
    std::filesystem::copy_file(stamps_, junk);
    struct Case {
        std::string file, out, err, rows;
        int status;
    } cases[] = {
        {berlin_, kLoadedTwo, "", "1|2024-01-05 09:00:00+00:00\n2|2024-07-01 08:00:00+00:00\n", 0},
        {junk, "",
         "Time zone file '/etc/localtime' (the system's zone; neither QX_TIMEZONE_NAME nor TZ is "
         "set) is not a valid zone file\n",
         "", 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file);
        ASSERT_TRUE(exec_sql(db_, "delete from stamps"));
        RunResult r = kpload_test::run_program(
            unshare,
            {"-m", "/bin/sh", "-c", "mount --bind \"$1\" /etc/localtime && shift && exec \"$@\"",
             "sh", c.file, kpload_test::kpload_binary(), "+user=kptest", "--table", "stamps",
             "kpload_zones", stamps_},
            environment("", ""));
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(kpload_test::query_rows(db_, "select id, tsl from stamps order by id"), c.rows);
    }
}

}  // namespace
