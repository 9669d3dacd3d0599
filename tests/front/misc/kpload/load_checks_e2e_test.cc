// End-to-end loads of fields the load keeps as written or refuses by the
// table's rules: bytes that are not UTF-8 under --noutf8check, empty and
// blank text of non-character columns, and declared foreign keys. Each run's
// exact standard output, standard error, exit status, reject lines and the
// table's contents.
#include "run_kpload.h"

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

using kpload_test::query_rows;
using kpload_test::RunResult;

const char *const kCatalogs = kpload_test::kCatalogTables;

std::string counts(int processed, int loaded, int errors)
{
    return "processed " + std::to_string(processed) + " records, loaded " + std::to_string(loaded) +
           " records, " + std::to_string(errors) + " errors\n";
}

class LoadChecks : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (kpload_test::kpload_binary().empty()) GTEST_SKIP() << "KPLOAD_BIN is not set";
        db_ = dir_.path() + "/checks.db";
        // The log may not lie in the database's directory.
        log_ = log_dir_.path() + "/rejects.log";
        ASSERT_TRUE(exec(kCatalogs));
    }

    bool exec(const std::string &sql) { return kpload_test::exec_sql(db_, sql); }

    // Loads the file into table with a reject log (outside the database's
    // directory); the log's lines are left in rejects_.
    RunResult load(const std::string &table, const std::string &file,
                   const std::vector<std::string> &options = {},
                   std::map<std::string, std::string> env = {}, bool with_log = true)
    {
        return load_files(table, {file}, options, std::move(env), with_log);
    }
    RunResult load_files(const std::string &table, const std::vector<std::string> &files,
                         const std::vector<std::string> &options = {},
                         std::map<std::string, std::string> env = {}, bool with_log = true)
    {
        std::remove(log_.c_str());
        std::vector<std::string> args = {"+user=kptest", "--table", table};
        if (with_log) args.insert(args.end(), {"--log", log_});
        args.insert(args.end(), options.begin(), options.end());
        args.push_back("checks");
        args.insert(args.end(), files.begin(), files.end());
        env["QX_KPLOAD_DATA"] = dir_.path();
        env["QX_CHARSET"] = "UTF8";
        RunResult r = kpload_test::run_kpload(args, env);
        std::ifstream in(log_, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        rejects_ = text.str();
        return r;
    }

    kpload_test::TempDir dir_, log_dir_;
    std::string db_, log_, rejects_;
};

// ---- bytes that are not UTF-8, loaded unchecked ----------------------------

// Character columns that count bytes keep every byte of such a field: a
// broken sequence in the middle or at the end, a lone byte. The value's
// length is counted in bytes and a longer value follows the truncation
// setting; valid UTF-8 loads as before.
TEST_F(LoadChecks, UncheckedBytesAreKeptInByteCountedColumns)
{
    const std::string csv = dir_.write("bytes.csv", "1,caf\xE9x\n"
                                                    "2,ab\xF0\x9F\n"
                                                    "3,\xFF\n"
                                                    "4,caf\xC3\xA9\n"
                                                    "5,abcdefg\xE9xyz\n"
                                                    "6,abcdef\xE9  \n");
    for (const char *type : {"varchar(8)", "char(8)", "text(8)"}) {
        SCOPED_TRACE(type);
        ASSERT_TRUE(exec(std::string("DROP TABLE IF EXISTS u; CREATE TABLE u (id integer, v ") +
                         type + ");"));
        RunResult r = load("u", csv, {"--noutf8check", "--errcount", "9"});
        EXPECT_EQ(r.out, "loading\n" + counts(6, 5, 1));
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.status, 0);
        // Too long by more than blanks: the session's truncation setting
        // (fail by default) rejects it.
        EXPECT_EQ(rejects_, "File '" + csv + "', record 5, column 'v': value does not fit " + type +
                                " (11 bytes) and QX_KPLOAD_STRING_TRUNCATION is fail: "
                                "'abcdefg\\xe9xyz'\n");
        EXPECT_EQ(query_rows(db_, "select id, hex(v), typeof(v) from u order by id"),
                  "1|636166E978|text\n"
                  "2|6162F09F|text\n"
                  "3|FF|text\n"
                  "4|636166C3A9|text\n"
                  "6|616263646566E920|text\n");

        // Cut to the length under the warn setting, byte by byte.
        ASSERT_TRUE(exec("DELETE FROM u"));
        r = load("u", csv, {"--noutf8check"}, {{"QX_KPLOAD_STRING_TRUNCATION", "warn"}});
        EXPECT_EQ(r.out, "loading\n" + counts(6, 6, 0));
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(query_rows(db_, "select hex(v) from u where id = 5"), "61626364656667E9\n");
    }
}

// A c value holds printable characters only and a national value UTF-16,
// with a length or without one: none can hold such bytes as they are, so
// the field is refused.
TEST_F(LoadChecks, UncheckedBytesAreRefusedWhereTheTypeCannotHoldThem)
{
    const std::string csv = dir_.write("bytes.csv", "1,caf\xE9x\n2,ab\xF0\x9F\n3,caf\xC3\xA9\n");
    for (const char *type :
         {"c(8)", "nchar(8)", "nvarchar(8)", "nvarchar", "long nvarchar", "nclob"}) {
        SCOPED_TRACE(type);
        ASSERT_TRUE(exec(std::string("DROP TABLE IF EXISTS u; CREATE TABLE u (id integer, v ") +
                         type + ");"));
        RunResult r = load("u", csv, {"--noutf8check", "--errcount", "9"});
        EXPECT_EQ(r.out, "loading\n" + counts(3, 1, 2));
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(rejects_, "File '" + csv +
                                "', record 1, column 'v': invalid UTF-8: 'caf\\xe9x'\n" + "File '" +
                                csv + "', record 2, column 'v': invalid UTF-8: 'ab\\xf0\\x9f'\n");
        EXPECT_EQ(query_rows(db_, "select id, hex(v) from u order by id"), "3|636166C3A9\n");
    }
}

// Long character columns keep the bytes too; the load checks nothing
// else on the way.
TEST_F(LoadChecks, UncheckedBytesInLongColumnsAndOtherFields)
{
    ASSERT_TRUE(exec("CREATE TABLE u (id integer, v long varchar, w varchar(4));"));
    const std::string csv = dir_.write("bytes.csv", "1,caf\xE9x,ab\xF0\x9F\n");
    RunResult r = load("u", csv, {"--noutf8check"});
    EXPECT_EQ(r.out, "loading\n" + counts(1, 1, 0));
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(query_rows(db_, "select id, hex(v), hex(w) from u"), "1|636166E978|6162F09F\n");
}

// ---- empty and blank text --------------------------------------------------

// A quoted empty field and a blank field are text: where the type's
// conversion from text gives a value for it, that value loads; elsewhere
// the field is refused. An unquoted empty field stays NULL.
TEST_F(LoadChecks, EmptyAndBlankTextFollowTheType)
{
    // Tabs are blanks here: record 5 is a tab.
    const std::string csv = dir_.write("empty.csv", "1,\"\"\n2,   \n3,\n4,\"  \"\n5,\t\n");
    struct Case {
        const char *type;
        int loaded;
        std::string rows;   // id|quote(v)|typeof(v)
        const char *shown;  // the type as a reason names it
    } cases[] = {
        {"orvanedate", 5, "1|''|text\n2|''|text\n3|NULL|null\n4|''|text\n5|''|text\n", ""},
        {"money", 5, "1|0|integer\n2|0|integer\n3|NULL|null\n4|0|integer\n5|0|integer\n", ""},
        {"INTEGER", 1, "3|NULL|null\n", "integer"},
        {"decimal(5,2)", 1, "3|NULL|null\n", "decimal(5,2)"},
        {"float8", 1, "3|NULL|null\n", "float8"},
        {"boolean", 1, "3|NULL|null\n", "boolean"},
        {"ansidate", 1, "3|NULL|null\n", "ansidate"},
        {"timestamp", 1, "3|NULL|null\n", "timestamp"},
        {"\"interval day to second\"", 1, "3|NULL|null\n", "interval day to second"},
        {"uuid", 1, "3|NULL|null\n", "uuid"},
        {"ipv4", 1, "3|NULL|null\n", "ipv4"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.type);
        ASSERT_TRUE(exec(std::string("DROP TABLE IF EXISTS e; CREATE TABLE e (id integer, v ") +
                         c.type + ");"));
        RunResult r = load("e", csv, {"--errcount", "9"});
        EXPECT_EQ(r.out, "loading\n" + counts(5, c.loaded, 5 - c.loaded));
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(query_rows(db_, "select id, quote(v), typeof(v) from e order by id"), c.rows);
        if (c.loaded == 5) {
            EXPECT_EQ(rejects_, "");
            continue;
        }
        const std::string type = c.shown;
        const std::string head = "File '" + csv + "', record ";
        EXPECT_EQ(rejects_, head + "1, column 'v': empty value for " + type + ": ''\n" + head +
                                "2, column 'v': empty value for " + type + ": '   '\n" + head +
                                "4, column 'v': empty value for " + type + ": '  '\n" + head +
                                "5, column 'v': empty value for " + type + ": '\\t'\n");
    }
}

// Bit strings take empty text as well: the fields load, none is refused.
TEST_F(LoadChecks, EmptyTextLoadsIntoBitStrings)
{
    const std::string csv = dir_.write("empty.csv", "1,\"\"\n2,   \n3,\n");
    for (const char *type : {"bit(4)", "bit varying(4)"}) {
        SCOPED_TRACE(type);
        ASSERT_TRUE(exec(std::string("DROP TABLE IF EXISTS e; CREATE TABLE e (id integer, v ") +
                         type + ");"));
        RunResult r = load("e", csv);
        EXPECT_EQ(r.out, "loading\n" + counts(3, 3, 0));
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(query_rows(db_, "select id, v is null from e order by id"), "1|0\n2|0\n3|1\n");
    }
}

// With the option that makes blank non-character fields NULL, they are
// NULL for every type, orvanedate's empty date included; NOT NULL columns
// then refuse them.
TEST_F(LoadChecks, BlankFieldsAreNullWhenAskedFor)
{
    ASSERT_TRUE(exec("CREATE TABLE e (id integer, d orvanedate, m money NOT NULL);"));
    const std::string csv = dir_.write("empty.csv", "1,\"\",5\n2,  ,\"\"\n");
    RunResult r = load("e", csv, {"--nonchar_leading_spaces_null", "--errcount", "9"});
    EXPECT_EQ(r.out, "loading\n" + counts(2, 1, 1));
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(rejects_,
              "File '" + csv + "', record 2, column 'm': NULL value in a NOT NULL column: ''\n");
    EXPECT_EQ(query_rows(db_, "select id, quote(d), m from e"), "1|NULL|5\n");
}

// ---- foreign keys ----------------------------------------------------------

const char *const kKeys = R"(
CREATE TABLE customers (id integer PRIMARY KEY, name varchar(10));
CREATE TABLE regions (cc varchar(2), rn integer, PRIMARY KEY (cc, rn));
CREATE TABLE orders (id integer, customer_id integer REFERENCES customers,
  cc varchar(2), rn integer, FOREIGN KEY (cc, rn) REFERENCES regions (cc, rn));
INSERT INTO customers VALUES (1, 'a'), (2, 'b');
INSERT INTO regions VALUES ('de', 1), ('fr', 2);
)";

// Forty rows: more than one batch of rows written together. Rows 5 and 30
// name no customer, rows 7 and 30 no region (row 30 breaks both keys: the
// first declared is named), row 12 has no customer and row 13 a region
// with a NULL part, which refer to nothing.
std::string orders_file(const kpload_test::TempDir &dir)
{
    std::string csv;
    for (int i = 1; i <= 40; ++i) {
        std::string customer = i == 5 || i == 30 ? "9" : i == 12 ? "" : std::to_string(i % 2 + 1);
        std::string region = i == 7 ? "fr,1" : i == 30 ? "xx,5" : i == 13 ? ",2" : "de,1";
        csv += std::to_string(i) + "," + customer + "," + region + "\n";
    }
    return dir.write("orders.csv", csv);
}

TEST_F(LoadChecks, RowsBreakingAForeignKeyAreRejectedNamingIt)
{
    ASSERT_TRUE(exec(kKeys));
    const std::string csv = orders_file(dir_);
    const std::string head = "File '" + csv + "', record ";
    const std::string customer =
        ": FOREIGN KEY constraint failed: orders(customer_id) references customers(id)\n";
    const std::string region =
        ": FOREIGN KEY constraint failed: orders(cc, rn) references regions(cc, rn)\n";
    RunResult r = load("orders", csv, {"--errcount", "9"});
    EXPECT_EQ(r.out, "loading\n" + counts(40, 37, 3));
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(rejects_, head + "5" + customer + head + "7" + region + head + "30" + customer);
    EXPECT_EQ(query_rows(db_, "select count(*), sum(id) from orders"), "37|778\n");
    EXPECT_EQ(query_rows(db_, "select id, quote(customer_id), quote(cc), rn from orders"
                              " where id in (12, 13) order by id"),
              "12|NULL|'de'|1\n13|2|NULL|2\n");

    // By the error rules: the first rejected row rolls the load back.
    ASSERT_TRUE(exec("DELETE FROM orders"));
    r = load("orders", csv);
    EXPECT_EQ(r.out, "loading\n" + counts(5, 0, 1));
    EXPECT_EQ(r.err, head + "5" + customer);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(rejects_, head + "5" + customer);
    EXPECT_EQ(query_rows(db_, "select count(*) from orders"), "0\n");
}

// A key whose column the load does not write takes the column's default:
// the key is named all the same.
TEST_F(LoadChecks, ForeignKeyOfAColumnLeftToItsDefault)
{
    ASSERT_TRUE(exec(std::string(kKeys) +
                     "CREATE TABLE notes (id integer, customer_id integer DEFAULT 9"
                     " REFERENCES customers (id), note varchar(5));"));
    const std::string csv = dir_.write("notes.csv", "1,a\n");
    RunResult r = load("notes", csv, {"--attributes", "id,note"});
    const std::string reason = "File '" + csv +
                               "', record 1: FOREIGN KEY constraint failed: notes(customer_id) "
                               "references customers(id)\n";
    EXPECT_EQ(r.out, "loading\n" + counts(1, 0, 1));
    EXPECT_EQ(r.err, reason);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(rejects_, reason);
    EXPECT_EQ(query_rows(db_, "select count(*) from notes"), "0\n");
}

// A table that refers to itself: a row may refer to itself or to an
// earlier row, never to a later one, however the rows are written.
TEST_F(LoadChecks, RowsOfATableReferringToItself)
{
    ASSERT_TRUE(
        exec("CREATE TABLE emp (id integer PRIMARY KEY, boss integer REFERENCES emp (id));"));
    std::string text = "1,\n2,1\n3,4\n4,3\n5,5\n6,9\n";
    for (int i = 7; i <= 40; ++i)
        text += std::to_string(i) + "," + std::to_string(i == 7 ? 5 : i - 1) + "\n";
    const std::string csv = dir_.write("emp.csv", text);
    RunResult r = load("emp", csv, {"--errcount", "9"});
    EXPECT_EQ(r.out, "loading\n" + counts(40, 37, 3));
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
    const std::string line = ": FOREIGN KEY constraint failed: emp(boss) references emp(id)\n";
    const std::string head = "File '" + csv + "', record ";
    EXPECT_EQ(rejects_, head + "3" + line + head + "4" + line + head + "6" + line);
    EXPECT_EQ(query_rows(db_, "select count(*) from emp"), "37\n");
}

// A key checked only at the commit: the commit fails and nothing is kept.
TEST_F(LoadChecks, DeferredForeignKeyFailsTheCommit)
{
    ASSERT_TRUE(exec(std::string(kKeys) +
                     "CREATE TABLE lazy (id integer, c integer REFERENCES customers (id)"
                     " DEFERRABLE INITIALLY DEFERRED);"));
    const std::string csv = dir_.write("lazy.csv", "1,1\n2,7\n");
    RunResult r = load("lazy", csv, {"--errcount", "9"});
    EXPECT_EQ(r.out,
              "loading\nE_QX0100 commit: FOREIGN KEY constraint failed.\n" + counts(2, 0, 0));
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(query_rows(db_, "select count(*) from lazy"), "0\n");
}

// When such a commit fails after records were rejected, nothing is kept:
// the rejected records' reasons are shown, as when the load stops at one,
// with a log or without one.
TEST_F(LoadChecks, AFailingCommitShowsTheRejectedRecords)
{
    ASSERT_TRUE(exec("CREATE TABLE p (id integer PRIMARY KEY); INSERT INTO p VALUES (1);"
                     "CREATE TABLE t (a integer CHECK (a > 0), b integer REFERENCES p (id)"
                     " DEFERRABLE INITIALLY DEFERRED);"));
    const std::string csv = dir_.write("t.csv", "1,1\n-2,1\n3,5\n");
    const std::string reason = "File '" + csv + "', record 2: CHECK constraint failed: a > 0\n";
    struct Case {
        std::vector<std::string> options;
        bool log;
    } cases[] = {
        {{"--rollback", "off"}, false},
        {{"--rollback", "off"}, true},
        {{"--errcount", "5"}, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.options) + (c.log ? " with a log" : ""));
        RunResult r = load("t", csv, c.options, {}, c.log);
        EXPECT_EQ(r.out,
                  "loading\nE_QX0100 commit: FOREIGN KEY constraint failed.\n" + counts(3, 0, 1));
        EXPECT_EQ(r.err, reason);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(rejects_, c.log ? reason : "");
        EXPECT_EQ(query_rows(db_, "select count(*) from t"), "0\n");
    }
}

// Datastreams merge all or nothing: a row breaking a key fails the copy.
TEST_F(LoadChecks, DatastreamRowBreakingAForeignKeyFailsTheCopy)
{
    ASSERT_TRUE(exec(kKeys));
    std::string csv;
    for (int i = 1; i <= 40; ++i)
        csv += std::to_string(i) + "," + (i == 21 ? "9" : "1") + ",de,1\n";
    const std::string file = dir_.write("orders.csv", csv);
    RunResult r = load("orders", file, {"--datastream", "1"});
    const std::string refusal = "File '" + file +
                                "', record 21: FOREIGN KEY constraint failed: orders(customer_id) "
                                "references customers(id)\n";
    EXPECT_EQ(r.out, "loading\nE_QX0133 The datastream copy failed: " + refusal + counts(40, 0, 1));
    EXPECT_EQ(r.err, refusal);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(rejects_, refusal);
    EXPECT_EQ(query_rows(db_, "select count(*) from orders"), "0\n");
}

// A row the table refuses when the streams are merged is named by its file
// and record as a single-node load names it, counted as a rejected record
// and shown with the records the streams rejected themselves, after those
// of its own stream, once each, whether a stream stopped at them or loaded
// on: the copy is not kept. Their numbers in the counts are those of the
// lines shown.
TEST_F(LoadChecks, DatastreamRefusalsNameTheirFileAndRecord)
{
    ASSERT_TRUE(exec("CREATE TABLE t (id integer PRIMARY KEY, name varchar(20));"));
    const std::string p1 = dir_.write("p1.csv", "1,a\n2,b\n");
    const std::string p2 = dir_.write("p2.csv", "3,c\n2,dup\n");
    const std::string q1 = dir_.write("q1.csv", "1,a\nx,b\n");
    const std::string q2 = dir_.write("q2.csv", "3,c\n1,dup\n");
    const std::string r2 = dir_.write("r2.csv", "y,c\n1,dup\n");
    const std::string s1 = dir_.write("s1.csv", "5,c\n5,dup\n");
    auto line = [](const std::string &file, int record, const std::string &why) {
        return "File '" + file + "', record " + std::to_string(record) + why + "\n";
    };
    const std::string unique = ": UNIQUE constraint failed: t.id";
    const std::string x = line(q1, 2, ", column 'id': not a valid number (reading 'x' as integer)");
    const std::string y = line(r2, 1, ", column 'id': not a valid number (reading 'y' as integer)");
    const std::string copy = "E_QX0133 The datastream copy failed: ";
    struct Case {
        std::vector<std::string> files, options;
        std::string refused;  // the merge's refusal
        std::string err;      // the streams' own rejects
        int processed, errors;
        bool refused_first = false;  // the refused row's stream is before the others
    } cases[] = {
        {{p1, p2}, {"--datastream", "2"}, line(p2, 2, unique), "", 4, 1},
        // Stream 1 stops at its reject and shows it; stream 2's row is
        // refused at the merge.
        {{q1, q2}, {"--datastream", "2"}, line(q2, 2, unique), x, 4, 2},
        // Stream 1 loads on: its reject is shown by the command.
        {{q1, q2}, {"--datastream", "2", "--rollback", "off"}, line(q2, 2, unique), x, 4, 2},
        {{q1, q2}, {"--datastream", "2", "--errcount", "5"}, line(q2, 2, unique), x, 4, 2},
        // One stream, two files: the refused row is the second record of
        // the second file, though it is the second row the stream kept.
        {{q1, r2}, {"--datastream", "1", "--rollback", "off"}, line(r2, 2, unique), x + y, 4, 3},
        // Stream 1's row is refused: it comes before stream 2's rejects.
        {{s1, q1}, {"--datastream", "2", "--rollback", "off"}, line(s1, 2, unique), x, 4, 2, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.files) + " " + testing::PrintToString(c.options));
        RunResult r = load_files("t", c.files, c.options);
        const std::string loading = c.options[1] == "2" ? "loading\nloading\n" : "loading\n";
        EXPECT_EQ(r.out, loading + copy + c.refused + counts(c.processed, 0, c.errors));
        EXPECT_EQ(r.err, c.refused_first ? c.refused + c.err : c.err + c.refused);
        EXPECT_EQ(r.status, 1);
        // A stream after the refused one may still be logging its rejects
        // when the refusal is logged.
        if (c.refused_first)
            EXPECT_TRUE(rejects_ == c.err + c.refused || rejects_ == c.refused + c.err) << rejects_;
        else
            EXPECT_EQ(rejects_, c.err + c.refused);
        EXPECT_EQ(query_rows(db_, "select count(*) from t"), "0\n");
    }
}

// Beyond the first 1000 lines shown, a refused row is counted with the
// streams' rejected records: the lines shown and the count after them make
// the errors of the counts line.
TEST_F(LoadChecks, DatastreamLinesShownAndNotListedAddUpToTheErrors)
{
    ASSERT_TRUE(exec("CREATE TABLE t (id integer PRIMARY KEY, v text);"));
    std::string bad;
    for (int i = 1; i <= 1500; ++i) bad += "bad" + std::to_string(i) + ",x\n";
    const std::string big1 = dir_.write("big1.csv", bad);
    const std::string big2 = dir_.write("big2.csv", "5000,y\n5000,z\n");
    RunResult r = load_files("t", {big1, big2}, {"--datastream", "2", "--rollback", "off"});
    const std::string refusal = "File '" + big2 + "', record 2: UNIQUE constraint failed: t.id\n";
    std::string shown, logged;
    for (int i = 1; i <= 1500; ++i) {
        const std::string l = "File '" + big1 + "', record " + std::to_string(i) +
                              ", column 'id': not a valid number (reading 'bad" +
                              std::to_string(i) + "' as integer)\n";
        if (i <= 1000) shown += l;
        logged += l;
    }
    EXPECT_EQ(r.out, "loading\nloading\nE_QX0133 The datastream copy failed: " + refusal +
                         counts(1502, 0, 1501));
    EXPECT_EQ(r.err, shown + "501 more rejected rows not listed\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(rejects_, logged + refusal);
    EXPECT_EQ(query_rows(db_, "select count(*) from t"), "0\n");
}

// Under the warn setting a value cut is logged for the rows the table
// stores: a row the merge refuses gives its refusal only, as in a
// single-node load, whatever the table refused it for.
TEST_F(LoadChecks, DatastreamRefusedRowsLogNoValueCut)
{
    struct Case {
        const char *kind, *ddl, *reason;
    } cases[] = {
        {"unique", "CREATE TABLE t (id integer PRIMARY KEY, a varchar(5));",
         "UNIQUE constraint failed: t.id"},
        {"check", "CREATE TABLE t (id integer PRIMARY KEY CHECK (id <> 9), a varchar(5));",
         "CHECK constraint failed: id <> 9"},
        {"foreign key",
         "CREATE TABLE p (id integer PRIMARY KEY); INSERT INTO p VALUES (1), (2), (3);"
         "CREATE TABLE t (id integer PRIMARY KEY REFERENCES p (id), a varchar(5));",
         "FOREIGN KEY constraint failed: t(id) references p(id)"},
        {"not null",
         "CREATE TABLE t (id integer PRIMARY KEY, a varchar(5),"
         " c integer NOT NULL GENERATED ALWAYS AS (nullif(id, 9)) VIRTUAL);",
         "NOT NULL constraint failed: t.c"},
    };
    const std::string a = dir_.write("a.csv", "1,abcdefghij\n");
    const std::string b = dir_.write("b.csv", "2,klmnopqrstu\n3,x\n");
    // For unique the refused row repeats row 1; for the others it is 9.
    const std::string b_unique = dir_.write("b1.csv", "1,klmnopqrstu\n2,x\n");
    const std::string b_other = dir_.write("b9.csv", "9,klmnopqrstu\n2,x\n");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.kind);
        ASSERT_TRUE(exec("DROP TABLE IF EXISTS t; DROP TABLE IF EXISTS p;"));
        ASSERT_TRUE(exec(c.ddl));
        const std::string &refused = std::string(c.kind) == "unique" ? b_unique : b_other;
        RunResult r = load_files("t", {a, refused}, {"--datastream", "2"},
                                 {{"QX_KPLOAD_STRING_TRUNCATION", "warn"}});
        const std::string refusal = "File '" + refused + "', record 1: " + c.reason + "\n";
        EXPECT_EQ(r.out, "loading\nloading\nE_QX0133 The datastream copy failed: " + refusal +
                             counts(3, 0, 1));
        EXPECT_EQ(r.err, refusal);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(rejects_,
                  "File '" + a + "', record 1, column 'a': value cut to 5 bytes\n" + refusal);
        EXPECT_EQ(query_rows(db_, "select count(*) from t"), "0\n");

        // Kept, the streams' rows give every cut once.
        r = load_files("t", {a, b}, {"--datastream", "2"},
                       {{"QX_KPLOAD_STRING_TRUNCATION", "warn"}});
        EXPECT_EQ(r.out, "loading\nloading\n" + counts(3, 3, 0));
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(rejects_, "File '" + a + "', record 1, column 'a': value cut to 5 bytes\n" +
                                "File '" + b + "', record 1, column 'a': value cut to 5 bytes\n");
        EXPECT_EQ(query_rows(db_, "select id, a from t order by id"), "1|abcde\n2|klmno\n3|x\n");
    }
}

// A commit that fails after the streams rejected records shows them.
TEST_F(LoadChecks, DatastreamCommitFailingShowsTheStreamsRejectedRecords)
{
    ASSERT_TRUE(exec("CREATE TABLE p (id integer PRIMARY KEY); INSERT INTO p VALUES (1);"
                     "CREATE TABLE t (a integer, b integer REFERENCES p (id)"
                     " DEFERRABLE INITIALLY DEFERRED);"));
    const std::string csv = dir_.write("t.csv", "1,1\nx,1\n3,5\n");
    const std::string reason = "File '" + csv +
                               "', record 2, column 'a': not a valid number (reading 'x' as "
                               "integer)\n";
    for (bool log : {false, true}) {
        SCOPED_TRACE(log ? "with a log" : "without a log");
        RunResult r = load("t", csv, {"--datastream", "1", "--rollback", "off"}, {}, log);
        EXPECT_EQ(r.out,
                  "loading\nE_QX0100 commit: FOREIGN KEY constraint failed.\n" + counts(3, 0, 1));
        EXPECT_EQ(r.err, reason);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(rejects_, log ? reason : "");
        EXPECT_EQ(query_rows(db_, "select count(*) from t"), "0\n");
    }
}

}  // namespace

// ---- bytes made by escapes, cut byte values, hex-literal defaults -----------

namespace {

class LoadValues : public LoadChecks {};

}  // namespace

// An escape that makes a byte makes data like any other: the UTF-8 check,
// or the substitution, sees it. Byte columns take any byte. An octal escape
// beyond a byte names no byte: its record is rejected, naming it.
TEST_F(LoadValues, BytesMadeByEscapesAreCheckedLikeTheFileBytes)
{
    ASSERT_TRUE(exec("CREATE TABLE t (id integer, v varchar(10), n long nvarchar, b varbyte(4));"));
    const std::string csv = dir_.write(
        "esc.csv", "1,\\xff,\\xfe,\\xff\n2,a\\303\\251,\\xc3\\xa9,\\000\n3,a\\400b,x,y\n");
    const std::string at = "File '" + csv + "', record ";
    const std::string octal = "3: octal escape '\\400' is beyond the largest byte, '\\377'\n";

    RunResult r = load("t", csv, {"--escapes", "--substitute", "?", "--errcount", "9"});
    EXPECT_EQ(r.out, "loading\n" + counts(3, 2, 1));
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(rejects_, at + octal);
    EXPECT_EQ(query_rows(db_, "select id, hex(v), hex(n), hex(b), typeof(b) from t order by id"),
              "1|3F|3F|FF|blob\n"
              "2|61C3A9|C3A9|00|blob\n");

    ASSERT_TRUE(exec("DELETE FROM t"));
    r = load("t", csv, {"--escapes", "--errcount", "9"});
    EXPECT_EQ(r.out, "loading\n" + counts(3, 1, 2));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(rejects_, at + "1, column 'v': invalid UTF-8: '\\xff'\n" + at + octal);
    EXPECT_EQ(query_rows(db_, "select id, hex(v), hex(n), hex(b) from t order by id"),
              "2|61C3A9|C3A9|00\n");
}

// A character-set conversion makes the file's own bytes UTF-8, but escapes
// are decoded after it: the bytes they make are checked, or replaced by the
// substitute, as without a conversion. Byte columns take any byte; with
// --noutf8check such bytes are kept, where the column can hold them.
TEST_F(LoadValues, BytesMadeByEscapesAreCheckedUnderACharacterSet)
{
    ASSERT_TRUE(exec("CREATE TABLE tv (id integer, c varchar(10));"
                     "CREATE TABLE tt (id integer, c text);"
                     "CREATE TABLE tn (id integer, c nvarchar(10));"
                     "CREATE TABLE tb (id integer, c varbyte(10));"));
    const std::string csv = dir_.write("esc.csv", "1,a\\xffb\n2,a\\303\\251b\n");
    const std::string reject =
        "File '" + csv + "', record 1, column 'c': invalid UTF-8: 'a\\xffb'\n";
    // The rows of a table: record 1 rejected, substituted, or kept.
    const std::string rejected = "2|61C3A962\n", substituted = "1|613F62\n2|61C3A962\n",
                      kept = "1|61FF62\n2|61C3A962\n";
    struct Case {
        std::vector<std::string> options;
        std::string rows[4];  // of tv, tt, tn, tb
    };
    const Case cases[] = {
        {{}, {rejected, rejected, rejected, kept}},
        {{"--charset", "latin1"}, {rejected, rejected, rejected, kept}},
        {{"--substitute", "?"}, {substituted, substituted, substituted, kept}},
        {{"--charset", "latin1", "--substitute", "?"},
         {substituted, substituted, substituted, kept}},
        {{"--noutf8check"}, {kept, kept, rejected, kept}},
        {{"--charset", "latin1", "--noutf8check"}, {kept, kept, rejected, kept}},
    };
    const char *const tables[] = {"tv", "tt", "tn", "tb"};
    for (const Case &c : cases) {
        for (int i = 0; i < 4; ++i) {
            std::vector<std::string> options = {"--escapes", "--errcount", "9"};
            options.insert(options.end(), c.options.begin(), c.options.end());
            std::string what = tables[i];
            for (const std::string &o : c.options) what += " " + o;
            RunResult r = load(tables[i], csv, options);
            const bool refused = c.rows[i] == rejected;
            EXPECT_EQ(r.out, "loading\n" + counts(2, refused ? 1 : 2, refused ? 1 : 0)) << what;
            EXPECT_EQ(r.err, "") << what;
            EXPECT_EQ(r.status, 0) << what;
            EXPECT_EQ(rejects_, refused ? reject : "") << what;
            EXPECT_EQ(query_rows(db_, std::string("select id, hex(c) from ") + tables[i] +
                                          " order by id"),
                      c.rows[i])
                << what;
            ASSERT_TRUE(exec(std::string("DELETE FROM ") + tables[i]));
        }
    }

    // The file's own Latin-1 byte is converted, the escaped byte after it
    // is not; the reject shows the field as converted.
    const std::string mixed = dir_.write("mixed.csv", "1,\xe9\\xff\n");
    RunResult r = load("tv", mixed, {"--escapes", "--charset", "latin1"});
    EXPECT_EQ(r.out, "loading\n" + counts(1, 0, 1));
    EXPECT_EQ(r.err,
              "File '" + mixed + "', record 1, column 'c': invalid UTF-8: '\xc3\xa9\\xff'\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(rejects_,
              "File '" + mixed + "', record 1, column 'c': invalid UTF-8: '\xc3\xa9\\xff'\n");
    EXPECT_EQ(query_rows(db_, "select count(*) from tv"), "0\n");
    r = load("tv", mixed, {"--escapes", "--charset", "latin1", "--substitute", "?"});
    EXPECT_EQ(r.out, "loading\n" + counts(1, 1, 0));
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(query_rows(db_, "select id, hex(c) from tv"), "1|C3A93F\n");
}

// Under the warn setting a cut value is told with the bytes it kept: the
// bytes stored, for byte columns as for character columns.
TEST_F(LoadValues, CutValuesAreToldWithTheBytesKept)
{
    ASSERT_TRUE(exec("CREATE TABLE t (b varbyte(5), c byte(4), v varchar(3));"));
    const std::string csv = dir_.write("cut.csv", "abcdefghij,abcdefgh,xyz\xc3\xa9\n");
    RunResult r = load("t", csv, {}, {{"QX_KPLOAD_STRING_TRUNCATION", "warn"}});
    EXPECT_EQ(r.out, "loading\n" + counts(1, 1, 0));
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
    const std::string at = "File '" + csv + "', record 1, column ";
    EXPECT_EQ(rejects_, at + "'b': value cut to 5 bytes\n" + at + "'c': value cut to 4 bytes\n" +
                            at + "'v': value cut to 3 bytes\n");
    EXPECT_EQ(query_rows(db_, "select hex(b), hex(c), v from t"), "6162636465|61626364|xyz\n");
}

// A default written as a hex literal is those bytes (byte(n) padded with
// zero bytes); a text default of the same characters stays text.
TEST_F(LoadValues, HexLiteralDefaultsAreTheirBytes)
{
    ASSERT_TRUE(exec("CREATE TABLE t (a integer, b varbyte(10) default x'0102', "
                     "c byte(8) default X'41', d varbyte(3) default x'0102', "
                     "e varbyte(10) default 'x''0102''', f varchar(10) default x'4142');"));
    const std::string csv = dir_.write("one.csv", "1\n");
    RunResult r = load("t", csv, {"--attributes", "a"});
    EXPECT_EQ(r.out, "loading\n" + counts(1, 1, 0));
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(query_rows(db_, "select a, hex(b), hex(c), hex(d), quote(e), quote(f), typeof(b) "
                              "from t"),
              "1|0102|4100000000000000|0102|X'78273031303227'|'AB'|blob\n");
}
