// End-to-end loads of a table with one column of every type that loads
// from text: the exact output, errors and exit status of the command and
// the table's contents read back in their stored forms.
#include "run_kpload.h"

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace {

using kpload_test::exec_sql;

using kpload_test::RunResult;

// The table `every` has 31 columns, id and one of each loadable type, so a full record has 30
// commas.
const std::string kSchema = std::string(kpload_test::kCatalogTables) + R"(
CREATE TABLE every (id integer NOT NULL, ti tinyint, si smallint, bi bigint, de decimal(10,3),
  f4 float4, f8 float8, mo money, ch char(4), vc varchar(6), tx text(5), cc c(4), nc nchar(3),
  nv nvarchar(4), lv long varchar, bo boolean, ad ansidate, od orvanedate, tm time,
  tmz time with time zone, ts timestamp(3), tsz timestamp with time zone,
  iy "interval year to month", ids "interval day to second", bb byte(2), vb varbyte(4), bt bit(4),
  vbt bit varying(6), uu uuid, v4 ipv4, v6 ipv6);
)";

// Each test gets its own temporary directory holding the database file, so no rows carry over
// between tests.
class TypesEndToEnd : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (kpload_test::kpload_binary().empty()) GTEST_SKIP() << "KPLOAD_BIN is not set";
        db_ = dir_.path() + "/kpload_types.db";
        // A failed schema stops the test here rather than letting every later load fail for that
        // reason.
        ASSERT_TRUE(exec_sql(db_, kSchema));
    }

    // Builds the command line as user, table, extra options, database name, then the input files,
    // in that order.
    RunResult load(const std::vector<std::string> &files, const std::vector<std::string> &options)
    {
        std::vector<std::string> args = {"+user=kptest", "--table", "every"};
        args.insert(args.end(), options.begin(), options.end());
        args.push_back("kpload_types");
        args.insert(args.end(), files.begin(), files.end());
        std::map<std::string, std::string> env;
        env["QX_KPLOAD_DATA"] = dir_.path();
        env["QX_CHARSET"] = "UTF8";
        return kpload_test::run_kpload(args, env);
    }

    kpload_test::TempDir dir_;
    std::string db_;
};

TEST_F(TypesEndToEnd, EveryLoadableTypeReadsBackInItsStoredForm)
{
    const std::string good =
        "1,-128,32767,9223372036854775807,12.3456,1.5,-2.25,$12.345,ab,hello ,a b,x\ty,"
        "\xc3\xa9t\xc3\xa9,abcd,any length,true,2024-01-05,3 days 4 hours,10:00:00,"
        "10:00:00+02:00,2024-01-05 10:00:00.1259,2024-01-05 10:00:00+02:00,1-6,"
        "-3 04:05:06.5,a,ab c,101,10,6BA7B810-9DAD-11D1-80B4-00C04FD430C8,192.168.0.1,"
        "2001:0db8:0:0:0:ff00:42:8329\n";
    // Thirty commas after the id give one empty field per column, and each empty field reads back
    // as NULL.
    const std::string nulls = "2" + std::string(30, ',') + "\n";
    // The database refuses a tinyint of 300 and a uuid that is no uuid.
    const std::string bad =
        "3,300" + std::string(29, ',') + "\n" + "4" + std::string(28, ',') + "nope,,\n";
    std::string csv = dir_.write("every.csv", good + nulls + bad);
    kpload_test::TempDir logs;  // not the database's directory
    const std::string log = logs.path() + "/every.log";
    // The error count of 5 lets the two rejected records be logged while the other two still load,
    // so the exit status stays 0.
    RunResult r = load({csv}, {"--errcount", "5", "--log", log});
    EXPECT_EQ(r.out, "loading\nprocessed 4 records, loaded 2 records, 2 errors\n");
    EXPECT_EQ(r.err, "");
    std::string text;
    // Only the first 4096 bytes of the log are read; a missing log leaves the text empty and fails
    // the comparison below.
    if (FILE *f = std::fopen(log.c_str(), "r")) {
        char buf[4096];
        text.assign(buf, std::fread(buf, 1, sizeof buf, f));
        std::fclose(f);
    }
    // Each rejected record gives one log line naming the file, its record number (counted from 1),
    // the column and the text read.
    EXPECT_EQ(text, "File '" + csv +
                        "', record 3, column 'ti': integer value out of range for its type "
                        "(reading '300' as tinyint)\n" +
                        "File '" + csv +
                        "', record 4, column 'uu': not a valid uuid (reading 'nope' as uuid)\n");
    EXPECT_EQ(r.status, 0);
    // Some stored forms differ from the input: 12.3456 rounds to 12.346 in decimal(10,3), $12.345
    // becomes 12.35, .1259 cuts to .125 in timestamp(3), bit(4) 101 pads to 1010, true is 1, the
    // tab in c(4) becomes a space, and the IPv6 address is compressed.
    EXPECT_EQ(kpload_test::query_rows(db_, "select * from every order by id"),
              "1|-128|32767|9223372036854775807|12.346|1.5|-2.25|12.35|ab|hello |a b|x y|"
              "\xc3\xa9t\xc3\xa9|abcd|any length|1|2024-01-05|3 days 4 hrs|10:00:00|"
              "10:00:00+02:00|2024-01-05 10:00:00.125|2024-01-05 10:00:00+02:00|1-06|"
              "-3 04:05:06.500000|a|ab c|1010|10|6ba7b810-9dad-11d1-80b4-00c04fd430c8|192.168.0.1|"
              "2001:db8::ff00:42:8329\n"
              "2|NULL|NULL|NULL|NULL|NULL|NULL|NULL|NULL|NULL|NULL|NULL|NULL|NULL|NULL|NULL|NULL|"
              "NULL|NULL|NULL|NULL|NULL|NULL|NULL|NULL|NULL|NULL|NULL|NULL|NULL|NULL\n");
    // Reads SQLite storage classes; hex 6100 shows byte(2) padding 'a' with a zero byte.
    EXPECT_EQ(kpload_test::query_rows(db_, "select typeof(ti), typeof(de), typeof(f4), "
                                           "typeof(mo), typeof(bo), typeof(uu), typeof(cc), "
                                           "hex(bb), typeof(vb), typeof(bt), typeof(vbt) "
                                           "from every where id = 1"),
              "integer|real|real|real|integer|text|blob|6100|blob|blob|blob\n");
}

}  // namespace
