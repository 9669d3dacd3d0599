// End-to-end: the reasons a user can act on, one line each: a column the
// load cannot take (no declared type, a type that is no type of the
// database), an empty line, a date the session's format does not read, a
// float beyond its type's range, a date format that does not fit its
// column, and a file that is not UTF-8. Each run's exact output, status and
// rows.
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

const std::string kTypesListed =
    " (the types a load takes: " KPLOAD_BINARY_DIR "/share/LOADING.md, Values by column type)\n";
const std::string kUsFormat =
    "; the session reads dates in its US format, month/day/year, and as ISO, year-month-day: "
    "--dateformat reads other forms\n";

class Reasons : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (kpload_test::kpload_binary().empty()) GTEST_SKIP() << "KPLOAD_BIN is not set";
        db_ = dir_.path() + "/reasons.db";
        ASSERT_TRUE(
            kpload_test::exec_sql(db_, std::string(kpload_test::kCatalogTables) +
                                           "create table notype (id integer, x);"
                                           "create table dbl (id integer, x double);"
                                           "create table dtm (id integer, x datetime);"
                                           "create table bl (id integer, x bool);"
                                           "create table str (id integer, x string);"
                                           "create table v (id integer, x varchar(10));"
                                           "create table d (id integer, x date);"
                                           "create table ts (id integer, x timestamp);"
                                           "create table od (id integer, x orvanedate);"
                                           "create table f8 (id integer, x float8);"
                                           "create table f4 (id integer, x float4);"
                                           "create table tm (id integer, x time);"
                                           "create table dt (id integer, x date, t time);"));
    }

    RunResult run(const std::string &table, const std::string &file,
                  const std::vector<std::string> &options)
    {
        std::vector<std::string> args = {"+user=kptest", "--table", table};
        args.insert(args.end(), options.begin(), options.end());
        args.push_back("reasons");
        args.push_back(file);
        return kpload_test::run_kpload(args,
                                       {{"QX_KPLOAD_DATA", dir_.path()}, {"QX_CHARSET", "UTF8"}});
    }

    kpload_test::TempDir dir_;
    std::string db_;
};

TEST_F(Reasons, EachSaysWhatToDo)
{
    struct Case {
        const char *table;
        std::string input;
        std::vector<std::string> options;
        std::string err;  // after "File '<input>', " for record reasons
        std::string out;
    };
    const std::string stopped = counts(0, 0, 0);
    const std::string rejected = "loading\n" + counts(1, 0, 1);
    const Case cases[] = {
        // Columns the load cannot take stop it before any record is read.
        {"notype",
         "1,a\n",
         {},
         "column 'x' cannot be loaded: it has no declared type" + kTypesListed,
         stopped},
        {"dbl",
         "1,2\n",
         {},
         "column 'x' of type 'double' cannot be loaded: type not supported" + kTypesListed,
         stopped},
        {"dtm",
         "1,2\n",
         {},
         "column 'x' of type 'datetime' cannot be loaded: type not supported" + kTypesListed,
         stopped},
        {"bl",
         "1,2\n",
         {},
         "column 'x' of type 'bool' cannot be loaded: type not supported" + kTypesListed,
         stopped},
        {"str",
         "1,2\n",
         {},
         "column 'x' of type 'string' cannot be loaded: type not supported" + kTypesListed,
         stopped},
        // An empty line, also in a CR LF file; an empty quoted field is none.
        {"v",
         "1,a\n2,b\n\n",
         {},
         "record 3: the record is an empty line, expected 2 fields\n",
         "loading\n" + counts(3, 0, 1)},
        {"v",
         "1,a\r\n\r\n2,b\r\n",
         {},
         "record 2: the record is an empty line, expected 2 fields\n",
         "loading\n" + counts(2, 0, 1)},
        {"v", "\"\"\n", {}, "record 1: the record has 1 field, expected 2\n", rejected},
        // Dates the session's format does not read.
        {"d",
         "1,2024/01/05\n",
         {},
         "record 1, column 'x': year 5 has fewer than four digits: an ANSI date, time or timestamp "
         "needs four (reading '2024/01/05' as date)" +
             kUsFormat,
         rejected},
        {"d",
         "1,13/01/2024\n",
         {},
         "record 1, column 'x': month 13 is out of range 1..12 (reading '13/01/2024' as date)" +
             kUsFormat,
         rejected},
        {"d",
         "1,31.12.2024\n",
         {},
         "record 1, column 'x': year 31 has fewer than four digits: an ANSI date, time or "
         "timestamp needs four (reading '31.12.2024' as date)" +
             kUsFormat,
         rejected},
        {"d",
         "1,hello\n",
         {},
         "record 1, column 'x': 'hello' is not an ansidate: expected YYYY-MM-DD" + kUsFormat,
         rejected},
        {"ts",
         "1,13/01/2024 10:00:00\n",
         {},
         "record 1, column 'x': month 13 is out of range 1..12 (reading '13/01/2024 10:00:00' as "
         "timestamp)" +
             kUsFormat,
         rejected},
        // An ISO date is read in every format: its fault is its own.
        {"d",
         "1,2024-02-30\n",
         {},
         "record 1, column 'x': day 30 is out of range for its month (reading '2024-02-30' as "
         "date)\n",
         rejected},
        // With the command's format, or into a column it cannot format.
        {"d",
         "1,13/01/2024\n",
         {"--dateformat", "ISO"},
         "record 1, column 'x': invalid date (format 'ISO') for date: '13/01/2024'\n",
         rejected},
        {"od",
         "1,13/01/2024\n",
         {},
         "record 1, column 'x': month 13 is out of range 1..12 (reading '13/01/2024' as "
         "orvanedate)\n",
         rejected},
        // A Latin-1 file.
        {"v",
         "1,Zo\xEB\n",
         {},
         "record 1, column 'x': invalid UTF-8: 'Zo\\xeb' (for a file in another character set, "
         "name it with --charset)\n",
         rejected},
        // Bytes an escape made are no file's character set: the reason alone.
        {"v",
         "1,a\\xffb\n",
         {"--escapes"},
         "record 1, column 'x': invalid UTF-8: 'a\\xffb'\n",
         rejected},
    };
    int n = 0;
    for (const Case &c : cases) {
        const std::string file = dir_.write("in" + std::to_string(++n) + ".csv", c.input);
        RunResult r = run(c.table, file, c.options);
        const bool record = c.out != stopped;
        SCOPED_TRACE(c.input);
        EXPECT_EQ(r.err, record ? "File '" + file + "', " + c.err : c.err);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(kpload_test::query_rows(db_, std::string("select count(*) from ") + c.table),
                  "0\n");
    }
}

// A number beyond the range of a double is out of range for either float
// type, as a float4 beyond its own range is; one too small for the type
// loads as zero or its nearest subnormal value.
TEST_F(Reasons, FloatsBeyondTheRangeOfTheirType)
{
    struct Case {
        const char *table;
        std::string input;
        std::string err;  // after "File '<input>', "
    };
    const std::string beyond =
        "record 1, column 'x': floating-point value out of range for its type";
    const Case cases[] = {
        {"f4", "1,1e39\n", beyond + " (reading '1e39' as float4)\n"},
        {"f8", "1,1e309\n", beyond + " (reading '1e309' as float8)\n"},
        {"f8", "1,-1e400\n", beyond + " (reading '-1e400' as float8)\n"},
        {"f8", "1,1.79769313486232e+308\n",
         beyond + " (reading '1.79769313486232e+308' as float8)\n"},
        {"f4", "1,1e309\n", beyond + " (reading '1e309' as float4)\n"},
        {"f8", "1,1e309x\n",
         "record 1, column 'x': not a valid number (reading '1e309x' as float8)\n"},
    };
    int n = 0;
    for (const Case &c : cases) {
        const std::string file = dir_.write("float" + std::to_string(++n) + ".csv", c.input);
        RunResult r = run(c.table, file, {});
        SCOPED_TRACE(c.input);
        EXPECT_EQ(r.err, "File '" + file + "', " + c.err);
        EXPECT_EQ(r.out, "loading\n" + counts(1, 0, 1));
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(kpload_test::query_rows(db_, std::string("select count(*) from ") + c.table),
                  "0\n");
    }

    const std::string tiny = dir_.write("tiny.csv", "1,1e-400\n2,1e-310\n3,-1e-400\n");
    RunResult r = run("f8", tiny, {});
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, "loading\n" + counts(3, 3, 0));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(kpload_test::query_rows(db_, "select id, typeof(x), x = 0, x from f8 order by id"),
              "1|real|1|0.0\n2|real|0|9.99999999999997e-311\n3|real|1|0.0\n");
}

// A date format that does not fit its column stops the load before any
// record is read, whether it is given for every column or for one, and
// also when the load leaves that column out: a date column's format has no
// time field, a time column's no date field, and a % names a directive.
TEST_F(Reasons, DateFormatsThatDoNotFitTheirColumnStopTheLoad)
{
    struct Case {
        const char *table;
        std::vector<std::string> options;
        std::string input;
        std::string err;
    };
    const std::string usage = "Usage: kpload [options] database file ...\nTry kpload --help\n";
    const Case cases[] = {
        {"tm",
         {"--dateformat", "\"+%Y %H\""},
         "1,2024 10\n",
         "column 'x' of type 'time': time format '+%Y %H' has date fields\n"},
        {"tm",
         {"--dateformat", "x=\"+%d %H:%i\""},
         "1,05 10:30\n",
         "column 'x' of type 'time': time format '+%d %H:%i' has date fields\n"},
        {"tm",
         {"--dateformat", "\"+%M %H\""},
         "1,january 10\n",
         "column 'x' of type 'time': time format '+%M %H' has date fields\n"},
        {"d",
         {"--dateformat", "\"+%Y-%m-%d %p\""},
         "1,2024-01-05 PM\n",
         "column 'x' of type 'date': date format '+%Y-%m-%d %p' has time fields\n"},
        {"d",
         {"--dateformat", "x=\"+%Y-%m-%d %f\""},
         "1,2024-01-05 5\n",
         "column 'x' of type 'date': date format '+%Y-%m-%d %f' has time fields\n"},
        {"d",
         {"--dateformat", "\"+%Y-%m-%d%\""},
         "1,2024-01-05%\n",
         "date format '+%Y-%m-%d%': directive % cannot be read\n" + usage},
        {"ts",
         {"--dateformat", "x=\"+%Y-%m-%d %H%\""},
         "1,2024-01-05 10%\n",
         "date format '+%Y-%m-%d %H%': directive % cannot be read\n" + usage},
        // A format for all columns serves the time column too.
        {"dt",
         {"--dateformat", "\"+%d/%m/%Y\""},
         "1,05/01/2024,10:00\n",
         "column 't' of type 'time': time format '+%d/%m/%Y' needs an hour\n"},
        // A column the load leaves out keeps the format named for it.
        {"dt",
         {"--attributes", "id,x", "--dateformat", "t=\"+%Y %H\""},
         "1,2024-01-05\n",
         "column 't' of type 'time': time format '+%Y %H' has date fields\n"},
    };
    int n = 0;
    for (const Case &c : cases) {
        const std::string file = dir_.write("format" + std::to_string(++n) + ".csv", c.input);
        RunResult r = run(c.table, file, c.options);
        SCOPED_TRACE(c.options.back());
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.out, counts(0, 0, 0));
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(kpload_test::query_rows(db_, std::string("select count(*) from ") + c.table),
                  "0\n");
    }

    // A format for all columns is not for a column the load leaves out.
    const std::string file = dir_.write("left_out.csv", "1,05/01/2024\n");
    RunResult r = run("dt", file, {"--attributes", "id,x", "--dateformat", "\"+%d/%m/%Y\""});
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, "loading\n" + counts(1, 1, 0));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(kpload_test::query_rows(db_, "select id, x, t from dt"), "1|2024-01-05|NULL\n");
}

// What the help says of --charset: the named set, UTF-8 among them, is
// read with what it cannot decode loaded as the substitute; without
// --charset a file that is not UTF-8 is refused (above).
TEST_F(Reasons, CharsetLoadsWhatItCannotDecodeAsTheSubstitute)
{
    RunResult help = kpload_test::run_kpload({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.err.find("\n-C --charset         charset   Read input in this set (UTF-8 too); "
                            "bad bytes load as --substitute\n"),
              std::string::npos)
        << help.err;

    const std::string latin1 = dir_.write("latin1.csv", "1,Zo\xEB\n");
    struct Case {
        std::vector<std::string> options;
        std::string value;
    } cases[] = {
        {{"--charset", "UTF-8"}, "Zo\xEF\xBF\xBD"},
        {{"--charset", "UTF-8", "--substitute", "?"}, "Zo?"},
        {{"--charset", "ISO-8859-1"}, "Zo\xC3\xAB"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.options.back());
        ASSERT_TRUE(kpload_test::exec_sql(db_, "delete from v"));
        RunResult r = run("v", latin1, c.options);
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.out, "loading\n" + counts(1, 1, 0));
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(kpload_test::query_rows(db_, "select id, x from v"), "1|" + c.value + "\n");
    }
}

// A delimiter, quote or escape character beyond ASCII is refused as such,
// whether it is written as one byte's escape, as a code point or as the
// character itself; the ASCII ones load. A table that is not found is named
// with the owner it was looked for under, as the template writes the name.
TEST_F(Reasons, RefusedCharactersAndMissingTablesSayWhatWasRefused)
{
    ASSERT_TRUE(kpload_test::exec_sql(db_,
                                      "create table people (id integer, name varchar(10));"
                                      "insert into qxrt_tables values ('people', 'bob', 18);"));
    const std::string usage = "Usage: kpload [options] database file ...\nTry kpload --help\n";
    const std::string ascii_only = ": only ASCII characters can be used\n" + usage;
    const std::string stopped = counts(0, 0, 0);
    const std::string loaded = "loading\n" + counts(1, 1, 0);
    struct Case {
        const char *table;
        std::string input;
        std::vector<std::string> options;
        std::string err, out;
        int status;
    };
    const Case cases[] = {
        {"v",
         "1\x80x\n",
         {"--fdelim", "\\200"},
         "invalid value for --fdelim" + ascii_only,
         stopped,
         1},
        {"v",
         "1\xffx\n",
         {"--fdelim", "\\377"},
         "invalid value for --fdelim" + ascii_only,
         stopped,
         1},
        {"v",
         "1\xc2\x80x\n",
         {"--fdelim", "\\u0080"},
         "invalid value for --fdelim" + ascii_only,
         stopped,
         1},
        {"v",
         "1\xc3\xa9x\n",
         {"--fdelim", "\xc3\xa9"},
         "invalid value for --fdelim" + ascii_only,
         stopped,
         1},
        {"v",
         "1,x\xff",
         {"--rdelim", "\\377"},
         "invalid value for --rdelim" + ascii_only,
         stopped,
         1},
        {"v",
         "1,\x80x\x80\n",
         {"--quote_char", "\\200"},
         "invalid value for --quote_char" + ascii_only,
         stopped,
         1},
        {"v",
         "1,\"x\"\n",
         {"--escape_char", "\\u0080"},
         "invalid value for --escape_char" + ascii_only,
         stopped,
         1},
        // ASCII, up to its last character, loads.
        {"v", "2|b\n", {"--fdelim", "\\174"}, "", loaded, 0},
        {"v",
         "3\x7f"
         "c\n",
         {"--fdelim", "\\177"},
         "",
         loaded,
         0},
        {"v", "4,d;", {"--rdelim", "\\u003B"}, "", loaded, 0},
        {"v", "5,'e,f'\n", {"--quote_char", "\\047"}, "", loaded, 0},
        // The table under the owner it was looked for under.
        {"nobody.people", "1,a\n", {}, "Table 'nobody.people' does not exist\n", "", 1},
        {"people", "1,a\n", {}, "Table 'kptest.people' does not exist\n", "", 1},
        {"NOBODY.People", "1,a\n", {}, "Table 'nobody.people' does not exist\n", "", 1},
        {"\"People\"", "1,a\n", {}, "Table '\"kptest\".\"People\"' does not exist\n", "", 1},
        {"bob.\"it\"\"s\"", "1,a\n", {}, "Table '\"bob\".\"it\"\"s\"' does not exist\n", "", 1},
        {"bob.people", "6,g\n", {}, "", loaded, 0},
    };
    int n = 0;
    for (const Case &c : cases) {
        const std::string file = dir_.write("refused" + std::to_string(++n) + ".csv", c.input);
        RunResult r = run(c.table, file, c.options);
        SCOPED_TRACE(std::string(c.table) + " " + (c.options.empty() ? "" : c.options[1]));
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.status, c.status);
    }
    EXPECT_EQ(kpload_test::query_rows(db_, "select id, x from v order by id"),
              "2|b\n3|c\n4|d\n5|e,f\n");
    EXPECT_EQ(kpload_test::query_rows(db_, "select id, name from people"), "6|g\n");
}

}  // namespace
