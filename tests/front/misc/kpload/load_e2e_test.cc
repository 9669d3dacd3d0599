// End-to-end single-node loads: the exact standard output, standard error and
// exit status of each run, and the table's contents read back afterwards.
#include "run_kpload.h"

#include <gtest/gtest.h>

#include <sqlite3.h>
#include <zlib.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace {

// UTF-8 text in another set, by the system converter.
std::string encoded(const char *set, const std::string &utf8)
{
    return kpload_test::iconv_text(set, "UTF-8", utf8);
}

using kpload_test::exec_sql;

using kpload_test::RunResult;

const std::string kUser = "kptest";

// Every load in these tests reads from one database with these tables.
const std::string kSchema = std::string(kpload_test::kCatalogTables) + R"(
CREATE TABLE t (id integer NOT NULL, name varchar(5), amount decimal(8,2));
CREATE TABLE d (id integer, note varchar(10) DEFAULT 'dflt', qty integer DEFAULT 7);
INSERT INTO qxrt_synonyms VALUES ('tsyn', 'kptest', 't', 'kptest');
)";

using kpload_test::query_rows;

// True when text is "elapsed time S.UUUUUU seconds, R records per second\n"
// (S and R decimal numbers, six digits of microseconds).
bool is_timing_line(const std::string &text)
{
    size_t i = 0;
    auto literal = [&](const std::string &word) {
        if (text.compare(i, word.size(), word) != 0) return false;
        i += word.size();
        return true;
    };
    auto digits = [&](size_t exactly) {
        size_t start = i;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
        return exactly == 0 ? i > start : i - start == exactly;
    };
    return literal("elapsed time ") && digits(0) && literal(".") && digits(6) &&
           literal(" seconds, ") && digits(0) && literal(" records per second\n") &&
           i == text.size();
}

// The whole content of a file ("" when it cannot be read).
std::string read_text(const std::string &path)
{
    std::string text;
    if (FILE *f = std::fopen(path.c_str(), "rb")) {
        char buf[4096];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
        std::fclose(f);
    }
    return text;
}

std::string counts(int processed, int loaded, int errors)
{
    return "processed " + std::to_string(processed) + " records, loaded " + std::to_string(loaded) +
           " records, " + std::to_string(errors) + " errors\n";
}

class Load : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (kpload_test::kpload_binary().empty()) GTEST_SKIP() << "KPLOAD_BIN is not set";
        db_ = dir_.path() + "/kpload_e2e.db";
        ASSERT_TRUE(exec_sql(db_, kSchema));
    }

    RunResult load(const std::string &table, const std::vector<std::string> &files,
                   const std::vector<std::string> &options = {},
                   std::map<std::string, std::string> env = {})
    {
        std::vector<std::string> args = {"+user=" + kUser, "--table", table};
        args.insert(args.end(), options.begin(), options.end());
        args.push_back("kpload_e2e");
        args.insert(args.end(), files.begin(), files.end());
        env["QX_KPLOAD_DATA"] = dir_.path();
        env["QX_CHARSET"] = "UTF8";
        return kpload_test::run_kpload(args, env);
    }

    // The rows of t (amount with its two decimals), or of another table.
    std::string rows(const std::string &table = "t")
    {
        if (table == "t")
            return query_rows(db_, "select id, name, iif(amount is null, null, printf('%.2f', "
                                   "amount)) from t order by id");
        return query_rows(db_, "select * from " + table + " order by id");
    }

    kpload_test::TempDir dir_;
    std::string db_;
};

TEST_F(Load, CleanLoadCommitsEveryRow)
{
    std::string csv = dir_.write("clean.csv", "1,apple,1.5\n2,pear,20\n3,,\n");
    RunResult r = load("t", {csv});
    EXPECT_EQ(r.out, "loading\n" + counts(3, 3, 0));
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(rows(), "1|apple|1.50\n2|pear|20.00\n3|NULL|NULL\n");
    // A second load appends.
    r = load("t", {dir_.write("more.csv", "4,fig,0\n")});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(query_rows(db_, "select count(*) from t"), "4\n");
}

TEST_F(Load, RejectedRowsAgainstTheErrorLimitAndRollback)
{
    // The second record is no integer.
    std::string csv = dir_.write("bad.csv", "1,a,1\nx,b,2\n3,c,3\n");
    // A load that stops at the error limit shows why on standard error.
    const std::string reason =
        "File '" + csv + "', record 2, column 'id': not a valid number (reading 'x' as integer)\n";
    struct Case {
        std::vector<std::string> options;
        std::string out;
        int status;
        std::string table;
        std::string err;
    } cases[] = {
        // Without --errcount one rejected row rolls the load back.
        // The load stops at the error limit.
        {{}, "loading\n" + counts(2, 0, 1), 1, "", reason},
        {{"--errcount", "1"}, "loading\n" + counts(2, 0, 1), 1, "", reason},
        {{"--errcount", "5"}, "loading\n" + counts(3, 2, 1), 0, "1|a|1.00\n3|c|3.00\n", ""},
        {{"--rollback", "off"}, "loading\n" + counts(3, 2, 1), 0, "1|a|1.00\n3|c|3.00\n", ""},
    };
    for (const Case &c : cases) {
        ASSERT_TRUE(exec_sql(db_, "delete from t"));
        RunResult r = load("t", {csv}, c.options);
        std::string what = c.options.empty() ? "(default)" : c.options[0];
        EXPECT_EQ(r.out, c.out) << what;
        EXPECT_EQ(r.err, c.err) << what;
        EXPECT_EQ(r.status, c.status) << what;
        EXPECT_EQ(rows(), c.table) << what;
    }
}

TEST_F(Load, RejectedRowsGoToTheLogFile)
{
    std::string csv = dir_.write("bad.csv", "1,a,1\nx,b,2\n");
    kpload_test::TempDir logs;  // not the database's directory
    std::string log = logs.path() + "/reject.log";
    RunResult r = load("t", {csv}, {"--errcount", "5", "--log", log});
    EXPECT_EQ(r.out, "loading\n" + counts(2, 1, 1));
    EXPECT_EQ(r.status, 0);
    std::string text;
    {
        FILE *f = std::fopen(log.c_str(), "r");
        ASSERT_NE(f, nullptr);
        char buf[4096];
        size_t n = std::fread(buf, 1, sizeof buf, f);
        std::fclose(f);
        text.assign(buf, n);
    }
    EXPECT_EQ(text, "File '" + csv +
                        "', record 2, column 'id': not a valid number (reading 'x' as integer)\n");
}

TEST_F(Load, SynonymLoadsItsTable)
{
    RunResult r = load("tsyn", {dir_.write("s.csv", "7,syn,7.25\n")});
    EXPECT_EQ(r.out, "loading\n" + counts(1, 1, 0));
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(rows(), "7|syn|7.25\n");
}

TEST_F(Load, AttributesLeaveColumnsToTheirDefaults)
{
    RunResult r = load("d", {dir_.write("a.csv", "1,x\n2,\n")}, {"--attributes", "id,note"});
    EXPECT_EQ(r.out, "loading\n" + counts(2, 2, 0));
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(rows("d"), "1|x|7\n2|NULL|7\n");
}

// A table of 1,900 columns loads every value through an attribute list
// that names each column in capitals, in the reverse of the table's order:
// field k of a record goes to column c(1899 - k).
TEST_F(Load, WideTableLoadsEveryValueThroughAttributesInCapitals)
{
    const int columns = 1900, records = 10;
    std::string ddl = "CREATE TABLE wide (", attributes, csv, stored;
    for (int k = 0; k < columns; ++k) {
        ddl += (k > 0 ? ", c" : "c") + std::to_string(k) + " integer";
        attributes += (k > 0 ? ",C" : "C") + std::to_string(columns - 1 - k);
    }
    ASSERT_TRUE(exec_sql(db_, ddl + ")"));
    for (int r = 0; r < records; ++r) {
        for (int k = 0; k < columns; ++k)
            csv += (k > 0 ? "," : "") + std::to_string(r * columns + k);
        csv += '\n';
        for (int c = 0; c < columns; ++c)
            stored += (c > 0 ? "|" : "") + std::to_string(r * columns + columns - 1 - c);
        stored += '\n';
    }
    RunResult r = load("wide", {dir_.write("wide.csv", csv)}, {"--attributes", attributes});
    EXPECT_EQ(r.out, "loading\n" + counts(records, records, 0));
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(query_rows(db_, "select * from wide order by c1899"), stored);
}

TEST_F(Load, SingleByteCharacterSetIsConverted)
{
    // ISO-8859-1: e acute, u umlaut, sharp s.
    std::string csv = dir_.write("latin1.csv", "1,caf\xE9,1\n2,\xFC\xDF,2\n");
    RunResult r = load("t", {csv}, {"--charset", "ISO-8859-1"});
    EXPECT_EQ(r.out, "loading\n" + counts(2, 2, 0));
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(rows(), "1|caf\xC3\xA9|1.00\n2|\xC3\xBC\xC3\x9F|2.00\n");
}

TEST_F(Load, ACodeUnitThatIsNoCharacterIsOneSubstitute)
{
    // In sets whose units are wider than a byte, and in a double-byte set:
    // the records after the bad unit load as written.
    ASSERT_TRUE(exec_sql(db_, "CREATE TABLE cs (id integer, txt varchar(200));"));
    const std::string rest = "\n2,b\n3,c\n";
    auto file = [&](const char *set, const std::string &bad) {
        return encoded(set, "1,a") + bad + encoded(set, rest);
    };
    const std::string replaced = "1|a\xEF\xBF\xBD\n2|b\n3|c\n";
    struct Case {
        const char *set;
        std::string text;
        std::vector<std::string> options;
        std::string rows;
    } cases[] = {
        {"UTF-16LE", file("UTF-16LE", std::string("\0\xD8", 2)), {}, replaced},
        {"UTF-16LE", file("UTF-16LE", std::string("\0\xDC", 2)), {}, replaced},
        {"UTF-16BE", file("UTF-16BE", std::string("\xD8\0", 2)), {}, replaced},
        {"UTF-16BE", file("UTF-16BE", std::string("\xDC\0", 2)), {}, replaced},
        {"UTF-16LE",
         file("UTF-16LE", std::string("\0\xD8", 2)),
         {"--substitute", "?"},
         "1|a?\n2|b\n3|c\n"},
        // With a byte-order mark.
        {"UTF-16", "\xFE\xFF" + file("UTF-16BE", std::string("\xDC\0", 2)), {}, replaced},
        {"UTF-32LE", file("UTF-32LE", std::string("\0\0\x11\0", 4)), {}, replaced},
        // The pair 0xA2 0xA0 is no GBK character; the record delimiter
        // after it stays one.
        {"GBK", "1,a\xA2\xA0|2,b|3,c|", {"--rdelim", "|"}, replaced},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.set) + " " + testing::PrintToString(c.options));
        ASSERT_TRUE(exec_sql(db_, "DELETE FROM cs;"));
        std::vector<std::string> options = {"--charset", c.set};
        options.insert(options.end(), c.options.begin(), c.options.end());
        RunResult r = load("cs", {dir_.write("in.txt", c.text)}, options);
        EXPECT_EQ(r.out, "loading\n" + counts(3, 3, 0));
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(rows("cs"), c.rows);
    }
}

TEST_F(Load, EveryInputIsConvertedFromItsStart)
{
    // Each file is read whole, UTF-16 ones with their own byte-order mark.
    const std::string latin1 = dir_.write("l1.csv", "1,caf\xE9,1\n");
    const std::string latin2 = dir_.write("l2.csv", "2,\xFC\xDF,2\n");
    const std::string empty = dir_.write("e.csv", "");
    const std::string le = dir_.write("le.csv", "\xFF\xFE" + encoded("UTF-16LE", "3,le,3\n"));
    const std::string be = dir_.write("be.csv", "\xFE\xFF" + encoded("UTF-16BE", "4,be,4\n"));
    struct Case {
        const char *set;
        std::vector<std::string> files, options;
        std::string out, rows;
    } cases[] = {
        {"ISO-8859-1",
         {latin1, empty, latin2},
         {},
         "loading\n" + counts(2, 2, 0),
         "1|caf\xC3\xA9|1.00\n2|\xC3\xBC\xC3\x9F|2.00\n"},
        {"UTF-16", {le, be}, {}, "loading\n" + counts(2, 2, 0), "3|le|3.00\n4|be|4.00\n"},
        {"UTF-16",
         {le, be, le},
         {"--datastream", "2"},
         "loading\nloading\n" + counts(3, 3, 0),
         "3|le|3.00\n3|le|3.00\n4|be|4.00\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.set) + " " + testing::PrintToString(c.options));
        ASSERT_TRUE(exec_sql(db_, "DELETE FROM t;"));
        std::vector<std::string> options = {"--charset", c.set};
        options.insert(options.end(), c.options.begin(), c.options.end());
        RunResult r = load("t", c.files, options);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(rows(), c.rows);
    }
}

TEST_F(Load, UnknownCharacterSetStopsBeforeAnyData)
{
    RunResult r = load("t", {dir_.write("c.csv", "1,a,1\n")}, {"--charset", "NO-SUCH-SET"});
    EXPECT_EQ(r.out, counts(0, 0, 0));
    EXPECT_EQ(r.err, "Character set 'NO-SUCH-SET' not supported\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(rows(), "");
}

TEST_F(Load, ColumnTypesOutsideTheDatabaseStopBeforeAnyData)
{
    // Spellings that are no type name of the database, and a type of the
    // database that has no conversion from text.
    ASSERT_TRUE(exec_sql(db_, "CREATE TABLE i4 (id integer, a integer4);"
                              "CREATE TABLE dbl (id integer, a double);"
                              "CREATE TABLE old (id integer, a long byte);"));
    std::string csv = dir_.write("two.csv", "1,2\n");
    struct {
        const char *table, *err;
    } cases[] = {
        {"i4", "column 'a' of type 'integer4' cannot be loaded: type not supported"
               " (the types a load takes: " KPLOAD_BINARY_DIR
               "/share/LOADING.md, Values by column type)\n"},
        {"dbl", "column 'a' of type 'double' cannot be loaded: type not supported"
                " (the types a load takes: " KPLOAD_BINARY_DIR
                "/share/LOADING.md, Values by column type)\n"},
        {"old", "column 'a' of type 'long byte' cannot be loaded: no conversion from text\n"},
    };
    for (const auto &c : cases) {
        RunResult r = load(c.table, {csv});
        EXPECT_EQ(r.out, counts(0, 0, 0)) << c.table;
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.status, 1) << c.table;
        EXPECT_EQ(rows(c.table), "") << c.table;
    }
}

TEST_F(Load, InvalidUtf8WithAndWithoutSubstitute)
{
    std::string csv = dir_.write("bad8.csv", "1,ok,1\n2,b\xFFz,2\n");
    RunResult r = load("t", {csv});
    EXPECT_EQ(r.out, "loading\n" + counts(2, 0, 1));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(rows(), "");

    r = load("t", {csv}, {"--substitute", "?"});
    EXPECT_EQ(r.out, "loading\n" + counts(2, 2, 0));
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(rows(), "1|ok|1.00\n2|b?z|2.00\n");
}

TEST_F(Load, TimingLineFollowsTheCounts)
{
    RunResult r = load("t", {dir_.write("t.csv", "1,a,1\n2,b,2\n")}, {"--timing"});
    std::string head = "loading\n" + counts(2, 2, 0);
    ASSERT_EQ(r.out.substr(0, head.size()), head);
    EXPECT_TRUE(is_timing_line(r.out.substr(head.size()))) << r.out;
    EXPECT_FALSE(is_timing_line("elapsed time 1.00001 seconds, 5 records per second\n"));
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
}

TEST_F(Load, VerboseReportsProgressInsteadOfLoading)
{
    RunResult r = load("t", {dir_.write("v.csv", "1,a,1\n2,b,2\n")}, {"--verbose"});
    EXPECT_EQ(r.out, "\rrecord 2          \r"
                     "\rpost processing                                             \r\r" +
                         counts(2, 2, 0));
    EXPECT_EQ(r.status, 0);
}

TEST_F(Load, FrequencyReportsEveryNRecords)
{
    // 1000 records in four files of 250 with a header line each; two of
    // them rejected: the reports count loaded and rejected records over all
    // files, skipped ones not.
    std::vector<std::string> files;
    for (int f = 0; f < 4; ++f) {
        std::string text = "id,name,amount\n";
        for (int i = f * 250 + 1; i <= (f + 1) * 250; ++i)
            text += (i == 150 || i == 450 ? "x" : std::to_string(i)) + ",a,1\n";
        files.push_back(dir_.write("p" + std::to_string(f) + ".csv", text));
    }
    auto reports = [](std::vector<int> at) {
        std::string text;
        for (int n : at) text += "\rrecord " + std::to_string(n) + "          \r";
        return text;
    };
    const std::string end =
        "\rpost processing                                             \r\r" + counts(1000, 998, 2);
    struct {
        std::vector<std::string> options;
        std::string out;
    } cases[] = {
        {{"--frequency", "100"},
         "loading\n" + reports({100, 200, 300, 400, 500, 600, 700, 800, 900, 1000}) + end},
        {{"--frequency", "300"}, "loading\n" + reports({300, 600, 900}) + end},
        // 1024: no report in 1000 records.
        {{"--frequency", "1k"}, "loading\n" + end},
        // One stream loads all four files and reports its records the same way.
        {{"--frequency", "300", "--datastream", "1"}, "loading\n" + reports({300, 600, 900}) + end},
        // Without a frequency: a report as each file ends.
        {{}, reports({250, 500, 750, 1000}) + end},
    };
    for (const auto &c : cases) {
        std::vector<std::string> options = {"--verbose", "--skip", "1", "--errcount", "3"};
        options.insert(options.end(), c.options.begin(), c.options.end());
        RunResult r = load("t", files, options);
        std::string label;
        for (const auto &o : c.options) label += o + " ";
        EXPECT_EQ(r.out, c.out) << label;
        EXPECT_EQ(r.err, "") << label;
        EXPECT_EQ(r.status, 0) << label;
        EXPECT_EQ(query_rows(db_, "select count(*), sum(id) from t"), "998|499900\n") << label;
        ASSERT_TRUE(exec_sql(db_, "delete from t"));
    }
}

TEST_F(Load, StatisticsAreCreatedAfterTheCommit)
{
    RunResult r = load("t", {dir_.write("st.csv", "1,a,1\n2,b,2\n")}, {"--stats"});
    EXPECT_EQ(r.out, "loading\n" + counts(2, 2, 0));
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(rows(), "1|a|1.00\n2|b|2.00\n");
    EXPECT_EQ(query_rows(db_, "select count(*) > 0 from sqlite_stat1 where tbl = 't'"), "1\n");
}

TEST_F(Load, SkipLeavesOutTheFirstRecords)
{
    RunResult r = load("t", {dir_.write("h.csv", "id,name,amount\n1,a,1\n")}, {"--skip", "1"});
    EXPECT_EQ(r.out, "loading\n" + counts(1, 1, 0));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(rows(), "1|a|1.00\n");
}

TEST_F(Load, GzipFileAndSeveralFiles)
{
    std::string gz = dir_.path() + "/z.csv.gz";
    gzFile f = gzopen(gz.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::string text = "1,gz,1\n2,gz,2\n";
    ASSERT_EQ(gzwrite(f, text.data(), static_cast<unsigned>(text.size())),
              static_cast<int>(text.size()));
    ASSERT_EQ(gzclose(f), Z_OK);
    RunResult r = load("t", {gz, dir_.write("plain.csv", "3,pl,3\n")});
    EXPECT_EQ(r.out, "loading\n" + counts(3, 3, 0));
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(rows(), "1|gz|1.00\n2|gz|2.00\n3|pl|3.00\n");
}

TEST_F(Load, MissingInputFileRollsBackWhatWasLoaded)
{
    std::string good = dir_.write("good.csv", "1,a,1\n");
    std::string missing = dir_.path() + "/missing.csv";
    RunResult r = load("t", {good, missing});
    EXPECT_EQ(r.out, "loading\n" + counts(1, 0, 0));
    EXPECT_EQ(r.err, "File '" + missing + "': cannot open: No such file or directory\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(rows(), "");
}

TEST_F(Load, TooLongValueUnderEachTruncationSetting)
{
    std::string csv = dir_.write("long.csv", "1,abcdefgh,1\n2,ok,2\n3,xyz\xc3\xa9\xc3\xa9,3\n");
    const std::string at = "File '" + csv + "', record ";
    kpload_test::TempDir logs;  // not the database's directory
    const std::string log = logs.path() + "/long.log";
    struct Case {
        std::string setting;
        std::string out;
        int status;
        std::string table, err, log;
    } cases[] = {
        {"ignore", "loading\n" + counts(3, 3, 0), 0,
         "1|abcde|1.00\n2|ok|2.00\n3|xyz\xc3\xa9|3.00\n", "", ""},
        // The same rows and counts; each value cut is told in the log (the
        // second character would be split: four bytes are kept).
        {"warn", "loading\n" + counts(3, 3, 0), 0, "1|abcde|1.00\n2|ok|2.00\n3|xyz\xc3\xa9|3.00\n",
         "",
         at + "1, column 'name': value cut to 5 bytes\n" + at +
             "3, column 'name': value cut to 5 bytes\n"},
        {"fail", "loading\n" + counts(1, 0, 1), 1, "",
         at + "1, column 'name': value does not fit varchar(5) (8 bytes) and "
              "QX_KPLOAD_STRING_TRUNCATION is fail: 'abcdefgh'\n",
         at + "1, column 'name': value does not fit varchar(5) (8 bytes) and "
              "QX_KPLOAD_STRING_TRUNCATION is fail: 'abcdefgh'\n"},
    };
    for (const Case &c : cases) {
        ASSERT_TRUE(exec_sql(db_, "delete from t"));
        RunResult r =
            load("t", {csv}, {"--log", log}, {{"QX_KPLOAD_STRING_TRUNCATION", c.setting}});
        EXPECT_EQ(r.out, c.out) << c.setting;
        EXPECT_EQ(r.err, c.err) << c.setting;
        EXPECT_EQ(r.status, c.status) << c.setting;
        EXPECT_EQ(rows(), c.table) << c.setting;
        EXPECT_EQ(read_text(log), c.log) << c.setting;
    }
    // Without a log the cut values leave no trace but the rows.
    ASSERT_TRUE(exec_sql(db_, "delete from t"));
    RunResult r = load("t", {csv}, {}, {{"QX_KPLOAD_STRING_TRUNCATION", "warn"}});
    EXPECT_EQ(r.out, "loading\n" + counts(3, 3, 0));
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
}

// Values that would break a line (a newline, a NUL, control bytes, bytes
// that are not UTF-8) are escaped: one line per rejected row, in the log
// and on standard error alike.
TEST_F(Load, EveryRejectIsOneLineWhateverItsValue)
{
    const std::string data = std::string("1,a,1\n") +
                             "\"x\ny\",b,2\n" +  // a newline in a quoted field
                             std::string("3,n\0ul\x01\x1b[2J,3\n", 14) +  // NUL, control bytes
                             "\xff\xfe,d,4\n" +                           // not UTF-8
                             "5,e,12\tab\n" +                             // a tab in a number
                             "6,f," + std::string(80, '9') + "\n" +       // cut after 64 bytes
                             "7,\xff\xfe\xc3(xyz,7\n";                    // not UTF-8, too long
    std::string csv = dir_.write("odd.csv", data);
    kpload_test::TempDir logs;
    const std::string log = logs.path() + "/odd.log";
    // The sixth reject reaches the limit: the reasons are shown as well.
    RunResult r = load("t", {csv}, {"--noutf8check", "--errcount", "6", "--log", log});
    const std::string at = "File '" + csv + "', record ";
    const std::string too_long =
        "value does not fit varchar(5) (9 bytes) and QX_KPLOAD_STRING_TRUNCATION is fail: ";
    const std::string lines =
        at + "2, column 'id': not a valid number (reading 'x\\ny' as integer)\n" +  //
        at + "3, column 'name': " + too_long + "'n\\x00ul\\x01\\x1b[2J'\n" +        //
        at + "4, column 'id': not a valid number (reading '\\xff\\xfe' as integer)\n" + at +
        "5, column 'amount': not a valid number (reading '12\\tab' as decimal(8,2))\n" + at +
        "6, column 'amount': decimal value out of range: it has more digits than the type's "
        "precision allows (reading '" +
        std::string(64, '9') + "...' as decimal(8,2))\n" +  //
        // Unchecked bytes are kept as they are, so the load measures them
        // itself.
        at +
        "7, column 'name': value does not fit varchar(5) (7 bytes) and "
        "QX_KPLOAD_STRING_TRUNCATION is fail: '\\xff\\xfe\\xc3(xyz'\n";
    EXPECT_EQ(r.out, "loading\n" + counts(7, 0, 6));
    EXPECT_EQ(r.err, lines);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(read_text(log), lines);
    EXPECT_EQ(rows(), "");
}

}  // namespace
