/*
 * Tests the loader against a real SQLite database. Most tests create a table in a fresh database
 * file and build a LoadSpec of columns. They call LoadJob::setup, then start_file with read_source
 * pulling from an in-memory Source, then next() until it returns 0 or -1, then finish(keep). The
 * rows are then read back with SQL and compared, together with the counts and the reject lines.
 * RowWriter is also driven on its own, and the last tests cover ColumnLookup and the reject log's
 * UTF-8 check, line capping and escaping.
 */
#include "load/loadjob.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "load/rejects.h"
#include "load/rowwriter.h"

namespace zload {
namespace {

// chunk caps how many bytes one read returns. Small chunks such as 3, 5 or 7 make fields and
// records straddle reads.
struct Source {
    std::string data;
    size_t chunk = 1 << 16;
    size_t pos = 0;
};

// Copies min(size, chunk, bytes left) bytes and advances pos. For 10 bytes of data with chunk 3,
// successive calls return 3, 3, 3, 1 and then 0 once the data is used up.
long read_source(void *ctx, char *buf, size_t size)
{
    auto *s = static_cast<Source *>(ctx);
    size_t n = std::min({size, s->chunk, s->data.size() - s->pos});
    std::memcpy(buf, s->data.data() + s->pos, n);
    s->pos += n;
    return static_cast<long>(n);
}

// A database file of its own for each test, removed afterwards.
class LoadDb : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The process id and test name keep concurrent runs and different tests off the same file.
        // The remove drops a file left behind by an earlier run that died.
        path_ = ::testing::TempDir() + "zload_" + std::to_string(getpid()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".db";
        std::remove(path_.c_str());
        ASSERT_EQ(sqlite3_open(path_.c_str(), &db_), SQLITE_OK);
    }
    void TearDown() override
    {
        sqlite3_close(db_);
        std::remove(path_.c_str());
    }
    // A failing ASSERT inside this helper returns only from the helper; the calling test goes on.
    void exec(const std::string &sql)
    {
        char *msg = nullptr;
        ASSERT_EQ(sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &msg), SQLITE_OK)
            << (msg ? msg : "");
    }
    // Rows of a query, columns joined by '|', NULL as <null>.
    std::vector<std::string> rows(const std::string &sql)
    {
        std::vector<std::string> out;
        sqlite3_stmt *st = nullptr;
        EXPECT_EQ(sqlite3_prepare_v2(db_, sql.c_str(), -1, &st, nullptr), SQLITE_OK)
            << sqlite3_errmsg(db_);
        // If prepare failed, st stays null: the loop is skipped and an empty vector is returned.
        // sqlite3_finalize accepts a null statement.
        while (st && sqlite3_step(st) == SQLITE_ROW) {
            std::string r;
            for (int k = 0; k < sqlite3_column_count(st); ++k) {
                if (k) r += "|";
                const unsigned char *t = sqlite3_column_text(st, k);
                // sqlite3_column_text gives null for an SQL NULL, which is shown as <null>.
                r += t ? reinterpret_cast<const char *>(t) : "<null>";
            }
            out.push_back(r);
        }
        sqlite3_finalize(st);
        return out;
    }
    // Builds a Column from its type text. Passing nullable = false marks a NOT NULL column, which
    // the loader refuses NULL for.
    static Column col(const char *name, const char *type, bool nullable = true)
    {
        Column c;
        c.name = name;
        column_type_from_text(type, &c);
        c.nullable = nullable;
        return c;
    }
    // Loads one input into the table the LoadSpec names: the load's counts.
    bool load(LoadJob &job, const std::string &name, const std::string &data,
              size_t chunk = 1 << 16)
    {
        // The Source lives only for this call. A start_file failure returns false, and its message
        // is dropped.
        Source src{data, chunk};
        std::string err;
        if (!job.start_file(name, read_source, &src, &err)) return false;
        long n;
        // next(n) handles at most n records per call and returns how many it handled: 0 at the end
        // of the input, -1 on an error that ends the load. The load counts as good only if it
        // ended with 0.
        while ((n = job.next(2)) > 0) {}
        return n == 0;
    }

    // path_ is removed again in TearDown; db_ is the connection every helper and LoadJob in the
    // test uses.
    std::string path_;
    sqlite3 *db_ = nullptr;
};

TEST_F(LoadDb, RowsLandWithTheirTypes)
{
    exec("create table t (id integer not null, name varchar(5), amount decimal(7,2), d ansidate, "
         "f float8, ok boolean)");
    LoadSpec spec;
    spec.table = "t";
    spec.columns = {
        col("id", "integer", false), col("name", "varchar(5)"), col("amount", "decimal(7,2)"),
        col("d", "ansidate"),        col("f", "float8"),        col("ok", "boolean")};
    LoadJob job;
    std::string err;
    ASSERT_TRUE(job.setup(db_, spec, &err)) << err;
    // With chunk 3, records cross reads. Empty fields in record 2 become NULL, and the quoted
    // "x,y" keeps its comma as part of the value.
    ASSERT_TRUE(load(
        job, "in.csv",
        "1,abc,12.345,2024-01-05,1.5,true\n2,,,,,\n3,\"x,y\",-1,2000-02-29,-2.5e300,false\n", 3));
    ASSERT_TRUE(job.finish(true, &err)) << err;
    EXPECT_EQ(job.loaded(), 3u);
    EXPECT_EQ(job.rejected(), 0u);
    // typeof checks the storage class. amount 12.345 is stored as 12.35 for scale 2, boolean is
    // stored as integer 1 or 0, and float8 is stored as real.
    EXPECT_EQ(rows("select id, typeof(id), name, amount, d, f, typeof(f), ok, typeof(ok) from t "
                   "order by id"),
              (std::vector<std::string>{"1|integer|abc|12.35|2024-01-05|1.5|real|1|integer",
                                        "2|integer|<null>|<null>|<null>|<null>|null|<null>|null",
                                        "3|integer|x,y|-1|2000-02-29|-2.5e+300|real|0|integer"}));
}

TEST_F(LoadDb, WholeDecimalsLandExactly)
{
    exec("create table t (id integer, w decimal(19,0), big decimal(20,0), m decimal(7,2))");
    LoadSpec spec;
    spec.table = "t";
    spec.columns = {col("id", "integer"), col("w", "decimal(19,0)"), col("big", "decimal(20,0)"),
                    col("m", "decimal(7,2)")};
    LoadJob job;
    std::string err;
    ASSERT_TRUE(job.setup(db_, spec, &err)) << err;
    // The values at both 64-bit ends stay integers; "007" is stored as 7 and "-0" as 0. Column m
    // holds real when the value has a fraction (0.10, -12.5) and integer for 3.
    ASSERT_TRUE(load(job, "f",
                     "1,9223372036854775807,1,0.10\n"
                     "2,-9223372036854775808,-99999999999999999,-12.5\n"
                     "3,,,\n"
                     "4,007,-0,3\n"
                     "5,1,99999999999999999999,1\n"));  // beyond 64 bits: refused
    ASSERT_TRUE(job.finish(true, &err)) << err;
    // Record 5 alone is refused, for its 20-digit value; records 1 to 4 load.
    EXPECT_EQ(job.rejected(), 1u);
    EXPECT_EQ(rows("select id, w, typeof(w), big, typeof(big), m, typeof(m) from t order by id"),
              (std::vector<std::string>{"1|9223372036854775807|integer|1|integer|0.1|real",
                                        "2|-9223372036854775808|integer|-99999999999999999|integer|"
                                        "-12.5|real",
                                        "3|<null>|null|<null>|null|<null>|null",
                                        "4|7|integer|0|integer|3|integer"}));
}

TEST_F(LoadDb, RejectedRowsDoNotStopTheRowsAfterThem)
{
    exec("create table t (id integer not null primary key, name varchar(5))");
    LoadSpec spec;
    spec.table = "t";
    spec.columns = {col("id", "integer", false), col("name", "varchar(5)")};
    LoadJob job;
    std::string err;
    ASSERT_TRUE(job.setup(db_, spec, &err)) << err;
    ASSERT_TRUE(load(job, "data.csv",
                     "1,a\n"
                     "x,b\n"        // not an integer
                     "1,c\n"        // duplicate key
                     "2,toolong\n"  // too long for varchar(5)
                     "3\n"          // a field missing
                     ",d\n"         // NULL into NOT NULL
                     "4,\"unterminated\n"));
    ASSERT_TRUE(job.finish(true, &err)) << err;
    EXPECT_EQ(job.loaded(), 1u);
    // Six refusals, one per bad record: conversion, SQLite's UNIQUE error, length, field count,
    // NOT NULL and quoting. Only record 1 is stored.
    EXPECT_EQ(job.rejected(), 6u);
    EXPECT_EQ(rows("select id, name from t"), (std::vector<std::string>{"1|a"}));
    // Conversion refusals name the column and, where the reason does not quote it already, the
    // value. Table refusals carry SQLite's message with no column.
    EXPECT_EQ(
        job.rejects().lines(),
        (std::vector<std::string>{
            "File 'data.csv', record 2, column 'id': not a valid number (reading 'x' as integer)",
            "File 'data.csv', record 3: UNIQUE constraint failed: t.id",
            "File 'data.csv', record 4, column 'name': value does not fit varchar(5) (7 bytes) and "
            "QX_KPLOAD_STRING_TRUNCATION is fail: 'toolong'",
            "File 'data.csv', record 5: the record has 1 field, expected 2",
            "File 'data.csv', record 6, column 'id': NULL value in a NOT NULL column",
            "File 'data.csv', record 7: unterminated quoted field",
        }));
}

TEST_F(LoadDb, RowsAfterARejectedRowAreLoaded)
{
    exec("create table t (id integer not null primary key, v integer check (v < 100))");
    LoadSpec spec;
    spec.table = "t";
    spec.columns = {col("id", "integer", false), col("v", "integer")};
    LoadJob job;
    std::string err;
    ASSERT_TRUE(job.setup(db_, spec, &err)) << err;
    // Record 2 breaks the CHECK (500 is not below 100), yet record 3 after it is stored.
    ASSERT_TRUE(load(job, "f", "1,1\n2,500\n3,3\n"));
    ASSERT_TRUE(job.finish(true, &err));
    EXPECT_EQ(rows("select id from t order by id"), (std::vector<std::string>{"1", "3"}));
    ASSERT_EQ(job.rejects().lines().size(), 1u);
    EXPECT_NE(job.rejects().lines()[0].find("record 2: CHECK constraint failed"), std::string::npos)
        << job.rejects().lines()[0];
}

TEST_F(LoadDb, FinishWithoutKeepingUndoesOnlyThisLoad)
{
    exec("create table t (id integer, name varchar(10))");
    exec("insert into t values (100, 'before')");
    // The caller opens a transaction before setup and writes a row of its own in it.
    exec("begin");
    exec("insert into t values (101, 'same txn')");
    LoadSpec spec;
    spec.table = "t";
    spec.columns = {col("id", "integer"), col("name", "varchar(10)")};
    {
        LoadJob job;
        std::string err;
        ASSERT_TRUE(job.setup(db_, spec, &err)) << err;
        ASSERT_TRUE(load(job, "a", "1,one\n2,two\n"));
        ASSERT_TRUE(load(job, "b", "3,three\n"));
        // Five rows are visible inside the transaction: the two earlier ones and three loaded from
        // two files by one job.
        EXPECT_EQ(rows("select count(*) from t"), (std::vector<std::string>{"5"}));
        // finish(false) removes only the three loaded rows; row 101, written by the caller in the
        // same transaction, stays after commit.
        ASSERT_TRUE(job.finish(false, &err)) << err;
    }
    exec("commit");
    EXPECT_EQ(rows("select id, name from t order by id"),
              (std::vector<std::string>{"100|before", "101|same txn"}));

    // Kept rows commit with the caller's transaction; a load that is never
    // finished is undone.
    exec("begin");
    {
        LoadJob kept;
        std::string err;
        ASSERT_TRUE(kept.setup(db_, spec, &err)) << err;
        ASSERT_TRUE(load(kept, "c", "4,four\n"));
        ASSERT_TRUE(kept.finish(true, &err)) << err;
        // This job is set up and fed but never finished. Its row 5 is gone after commit, while row
        // 4 of the finished job stays.
        LoadJob abandoned;
        ASSERT_TRUE(abandoned.setup(db_, spec, &err)) << err;
        ASSERT_TRUE(load(abandoned, "d", "5,five\n"));
    }
    exec("commit");
    EXPECT_EQ(rows("select id from t order by id"), (std::vector<std::string>{"4", "100", "101"}));
}

TEST_F(LoadDb, ConflictRuleThatRollsBackEndsTheLoad)
{
    // A key conflict here rolls back the whole transaction, which the load cannot recover from.
    exec("create table t (id integer primary key on conflict rollback)");
    LoadSpec spec;
    spec.table = "t";
    spec.columns = {col("id", "integer")};
    LoadJob job;
    std::string err;
    ASSERT_TRUE(job.setup(db_, spec, &err)) << err;
    Source src{"1\n1\n2\n"};
    ASSERT_TRUE(job.start_file("f", read_source, &src, &err));
    // Record 2 repeats key 1, so next() returns -1 and error() tells of the rollback.
    EXPECT_EQ(job.next(100), -1);
    EXPECT_NE(job.error().find("the transaction was rolled back"), std::string::npos)
        << job.error();
    // finish reports failure, and no row survives, not even record 1.
    EXPECT_FALSE(job.finish(true, &err));
    EXPECT_EQ(rows("select count(*) from t"), (std::vector<std::string>{"0"}));
}

TEST_F(LoadDb, AttributeListSkippedFieldsAndDefaults)
{
    exec("create table t (a integer, b varchar(5), c integer default 9, d varchar(3), "
         "\"we\"\"ird\" integer)");
    LoadSpec spec;
    spec.table = "t";
    spec.columns = {col("a", "integer"), col("b", "varchar(5)"), col("c", "integer"),
                    col("d", "varchar(3)"), col("we\"ird", "integer")};
    spec.default_text = {"", "", "7", "", ""};
    spec.has_default = {false, false, true, false, false};
    std::string err;
    // The doubled quote inside a quoted name becomes one quote, and a blank entry stays an empty
    // name. Input matches names in any case, as "B" and "A" show.
    ASSERT_TRUE(parse_attribute_list("B, ,\"we\"\"ird\",A", &spec.attributes, &err)) << err;
    EXPECT_EQ(spec.attributes, (std::vector<std::string>{"B", "", "we\"ird", "A"}));
    spec.has_attributes = true;
    // The first and last fields of each record are dropped before the attribute list is applied.
    spec.ignfirst = true;
    spec.ignlast = true;
    LoadJob job;
    ASSERT_TRUE(job.setup(db_, spec, &err)) << err;
    // In record 1, dropping "first" and "last" leaves bee, skipped, 5, 1. These go to B, the empty
    // entry (skipped), we"ird and A, which gives a=1, b=bee, we"ird=5. Record 2 has only five
    // fields where six are expected.
    ASSERT_TRUE(load(job, "f", "first,bee,skipped,5,1,last\nx,y,z,6,2\n"));
    ASSERT_TRUE(job.finish(true, &err));
    // c gets the given default 7; d, left out without one, the table's own (NULL).
    EXPECT_EQ(rows("select a, b, c, d, \"we\"\"ird\" from t"),
              (std::vector<std::string>{"1|bee|7|<null>|5"}));
    ASSERT_EQ(job.rejects().lines().size(), 1u);
    EXPECT_EQ(job.rejects().lines()[0], "File 'f', record 2: the record has 5 fields, expected 6");
}

TEST_F(LoadDb, SetUpErrors)
{
    exec("create table t (a integer, span varchar(10))");
    // Each case changes a valid spec in one way and names the exact message setup must give.
    struct {
        std::function<void(LoadSpec &)> change;
        const char *expect;
    } cases[] = {
        {[](LoadSpec &s) { column_type_from_text("long byte", &s.columns[1]); },
         "column 'span' of type 'long byte' cannot be loaded: no conversion from "
         "text"},
        {[](LoadSpec &s) {
             s.has_attributes = true, s.attributes = {"a", "nosuch"};
         },
         "column 'nosuch' of the attribute list is not in table 't'"},
        {[](LoadSpec &s) {
             s.has_attributes = true, s.attributes = {"a", "A"};
         },
         "column 'A' appears twice in the attribute list"},
        {[](LoadSpec &s) {
             s.has_attributes = true, s.attributes = {"", ""};
         },
         "no column of table 't' is loaded"},
        {[](LoadSpec &s) {
             // Column a is left out of the list but has a default, and the default is converted
             // during setup, so its bad text fails there.
             s.has_attributes = true, s.attributes = {"span"}, s.has_default = {true, false},
             s.default_text = {"zz", ""};
         },
         "default of column 'a': not a valid number (reading 'zz' as integer)"},
        {[](LoadSpec &s) { s.reader.quote = ','; },
         "the quote character must differ from the field delimiter"},
        {[](LoadSpec &s) { s.table = "missing"; }, "no such table: missing"},
    };
    // Each case starts from a fresh spec, so the changes do not add up.
    for (auto &c : cases) {
        LoadSpec spec;
        spec.table = "t";
        spec.columns = {col("a", "integer"), col("span", "varchar(10)")};
        c.change(spec);
        LoadJob job;
        std::string err;
        EXPECT_FALSE(job.setup(db_, spec, &err));
        EXPECT_EQ(err, c.expect);
    }
    // A type that is not loaded (left out, no default) does not matter.
    LoadSpec spec;
    spec.table = "t";
    spec.columns = {col("a", "integer"), col("span", "long byte")};
    spec.has_attributes = true;
    spec.attributes = {"a"};
    LoadJob job;
    std::string err;
    EXPECT_TRUE(job.setup(db_, spec, &err)) << err;
    EXPECT_TRUE(job.finish(false, &err));
}

TEST_F(LoadDb, SkipPerFileAndRowLimitOverTheLoad)
{
    exec("create table t (a integer)");
    LoadSpec spec;
    spec.table = "t";
    spec.columns = {col("a", "integer")};
    // skip_records applies to each file and max_records to the whole load. File a gives 1 and 2,
    // file b gives 3 and reaches the limit of 3, and file c adds nothing.
    spec.reader.skip_records = 1;
    spec.reader.max_records = 3;
    LoadJob job;
    std::string err;
    ASSERT_TRUE(job.setup(db_, spec, &err)) << err;
    ASSERT_TRUE(load(job, "a", "head\n1\n2\n"));
    EXPECT_FALSE(job.limit_reached());
    ASSERT_TRUE(load(job, "b", "head\n3\n4\n"));
    EXPECT_TRUE(job.limit_reached());
    ASSERT_TRUE(load(job, "c", "head\n5\n"));
    ASSERT_TRUE(job.finish(true, &err));
    EXPECT_EQ(rows("select a from t order by a"), (std::vector<std::string>{"1", "2", "3"}));
}

TEST_F(LoadDb, DateFormatsReachTheirColumns)
{
    exec("create table t (d1 ansidate, d2 ansidate, ts timestamp)");
    LoadSpec spec;
    spec.table = "t";
    spec.columns = {col("d1", "ansidate"), col("d2", "ansidate"), col("ts", "timestamp")};
    std::string err;
    // The quoted "D1" entry gives d1 one format. The two unnamed entries go to d2 and ts, which
    // end up with two formats each, as the counts show.
    ASSERT_TRUE(apply_date_formats("\"D1\"=\"+%d/%m/%Y\",=+%Y%m%d,=ISO", &spec, &err)) << err;
    EXPECT_EQ(spec.columns[0].formats.size(), 1u);
    EXPECT_EQ(spec.columns[1].formats.size(), 2u);
    EXPECT_EQ(spec.columns[2].formats.size(), 2u);
    LoadJob job;
    ASSERT_TRUE(job.setup(db_, spec, &err)) << err;
    // d1 reads 05/01/2024 day first as 2024-01-05, d2 reads 20240106 as 2024-01-06, and ts reads
    // the ISO text, getting seconds added on store.
    ASSERT_TRUE(load(job, "f", "05/01/2024,20240106,2024-01-07 10:00\n"));
    ASSERT_TRUE(job.finish(true, &err));
    EXPECT_EQ(rows("select * from t"),
              (std::vector<std::string>{"2024-01-05|2024-01-06|2024-01-07 10:00:00"}));

    LoadSpec bad;
    bad.table = "t";
    bad.columns = spec.columns;
    // A format for a column the spec lacks is refused with the table's name.
    EXPECT_FALSE(apply_date_formats("nosuch=ISO", &bad, &err));
    EXPECT_EQ(err, "date format for column 'nosuch', which is not in table 't'");
    bad.columns.push_back(col("n", "integer"));
    // A format for a column that is not a date, time or timestamp column is refused as well.
    EXPECT_FALSE(apply_date_formats("n=ISO", &bad, &err));
    EXPECT_EQ(err, "date format for column 'n', which is not a date, time or timestamp column");
}

TEST_F(LoadDb, WriterQuotesNamesAndRefusesMismatchedRows)
{
    exec("create table \"odd \"\"name\"\"\" (\"x y\" integer)");
    RowWriter w;
    std::string err;
    // The table name holds quotes and the column name a blank, so both need quoting in the SQL;
    // each row is one value wide.
    ASSERT_TRUE(w.open(db_, "odd \"name\"", {"x y"}, 1, &err)) << err;
    Value v;
    v.type = Value::Int;
    v.i = 42;
    EXPECT_EQ(w.write(std::span<const Value>(&v, 1), &err), RowWriter::Result::Ok);
    // A row of zero values does not match the width of 1 and is refused as Failed, with nothing
    // written.
    EXPECT_EQ(w.write({}, &err), RowWriter::Result::Failed);
    ASSERT_TRUE(w.finish(true, &err)) << err;
    EXPECT_EQ(rows("select \"x y\" from \"odd \"\"name\"\"\""), (std::vector<std::string>{"42"}));
    // quote_sqlite_id wraps the name in double quotes and doubles every quote inside it.
    EXPECT_EQ(quote_sqlite_id("a\"b"), "\"a\"\"b\"");
}

// Under the UTF-8 check each loaded field is checked on its own: bytes in a
// skipped field do not count, and bytes that an escape decodes to do.
TEST_F(LoadDb, Utf8CheckLooksAtTheLoadedFieldsAsDecoded)
{
    exec("create table t (id integer, name varchar(50))");
    LoadSpec spec;
    spec.table = "t";
    spec.columns = {col("id", "integer"), col("name", "varchar(50)")};
    spec.ignlast = true;
    spec.reader.escapes = true;
    LoadJob job;
    job.set_check_utf8(true);
    std::string err;
    ASSERT_TRUE(job.setup(db_, spec, &err)) << err;
    // Record 1's escape decodes to a bad byte only in the dropped last field, and record 2's bad
    // byte is also in the dropped field, so both load. Records 3 and 4 carry bad bytes in name,
    // after decoding for record 3.
    ASSERT_TRUE(
        load(job, "f",
             "1,plain,\\xff\n"               // the skipped field decodes to a bad byte
             "2,caf\xc3\xa9,skipped \xff\n"  // valid text; the bad byte is in the skipped field
             "3,a\\xffb,x\n"                 // an escape decodes to a bad byte
             "4,bad \xc3(,x\n"
             "5," +
                 std::string(40, 'a') + ",x\n"));
    ASSERT_TRUE(job.finish(true, &err)) << err;
    EXPECT_EQ(rows("select id, name from t order by id"),
              (std::vector<std::string>{"1|plain", "2|caf\xc3\xa9", "5|" + std::string(40, 'a')}));
    // The reject lines print the bad bytes as \xHH escapes.
    EXPECT_EQ(job.rejects().lines(),
              (std::vector<std::string>{
                  "File 'f', record 3, column 'name': invalid UTF-8: 'a\\xffb'",
                  "File 'f', record 4, column 'name': invalid UTF-8: 'bad \\xc3('"}));
}

// Rows "id,name" for ids 1..n, with some rows replaced.
// Every line the load tells (rejects and notes) goes into *lines.
void tell_into(LoadSpec *spec, std::vector<std::string> *lines)
{
    // A captureless lambda, usable as a plain function pointer. The vector reaches it through the
    // ctx pointer stored next to it.
    spec->reject_sink = [](void *ctx, const std::string &l) {
        static_cast<std::vector<std::string> *>(ctx)->push_back(l);
    };
    spec->reject_sink_ctx = lines;
}

std::string numbered_rows(int n, const std::vector<std::pair<int, std::string>> &replaced = {})
{
    // Builds one line "i,ni" for each i from 1 to n. An entry in replaced swaps the whole line for
    // record i: n = 3 with {{2, "x,y"}} gives "1,n1", "x,y", "3,n3".
    std::string out;
    for (int i = 1; i <= n; ++i) {
        auto it = std::find_if(replaced.begin(), replaced.end(),
                               [&](const auto &r) { return r.first == i; });
        out += it != replaced.end() ? it->second : std::to_string(i) + ",n" + std::to_string(i);
        out += "\n";
    }
    return out;
}

std::vector<std::string> ids_except(int n, std::vector<int> missing)
{
    // The ids 1..n as strings in ascending order, leaving out those in missing, in the same order
    // as the "order by id" queries return them.
    std::vector<std::string> out;
    for (int i = 1; i <= n; ++i)
        if (std::find(missing.begin(), missing.end(), i) == missing.end())
            out.push_back(std::to_string(i));
    return out;
}

// Enough rows for several multi-row inserts and a partial one at the end:
// the table's refusals in the middle of a batch reject exactly those rows,
// in record order among the conversion rejects, and their neighbours land.
TEST_F(LoadDb, RefusedRowsInsideBatchesAreRejectedAlone)
{
    exec("create table t (id integer not null primary key, name varchar(8) check (name <> 'bad'))");
    LoadSpec spec;
    spec.table = "t";
    spec.columns = {col("id", "integer", false), col("name", "varchar(8)")};
    LoadJob job;
    std::string err;
    ASSERT_TRUE(job.setup(db_, spec, &err)) << err;
    // Records 20 and 44 repeat the keys 2 and 1. Record 10 fails conversion between the table
    // refusals of records 3 and 20.
    const std::string data =
        numbered_rows(45, {{3, "3,bad"},
                           {10, "x,conv"},  // a conversion reject between two refused rows
                           {20, "2,dup"},
                           {21, "21,bad"},
                           {44, "1,dup"}});
    // Chunk 7 makes the 45 records arrive in many small reads.
    Source src{data, 7};
    ASSERT_TRUE(job.start_file("f", read_source, &src, &err));
    EXPECT_EQ(job.next(30), 30);
    // Every row of the records processed so far is written or rejected.
    EXPECT_EQ(job.loaded() + job.rejected(), 30u);
    // The count in the table equals loaded(): every row counted as loaded is already in the table
    // when next() returns.
    EXPECT_EQ(rows("select count(*) from t"),
              (std::vector<std::string>{std::to_string(job.loaded())}));
    // The remaining 15 records, and then 0 for the end of the input.
    EXPECT_EQ(job.next(100), 15);
    EXPECT_EQ(job.next(100), 0);
    ASSERT_TRUE(job.finish(true, &err)) << err;
    // 45 records less the 5 rejected ones.
    EXPECT_EQ(job.loaded(), 40u);
    EXPECT_EQ(rows("select id from t order by id"), ids_except(45, {3, 10, 20, 21, 44}));
    // Record 20's duplicate did not replace the first row with id 2, whose name is still n2.
    EXPECT_EQ(rows("select name from t where id = 2"), (std::vector<std::string>{"n2"}));
    EXPECT_EQ(job.rejects().lines(),
              (std::vector<std::string>{
                  "File 'f', record 3: CHECK constraint failed: name <> 'bad'",
                  "File 'f', record 10, column 'id': not a valid number (reading 'x' as integer)",
                  "File 'f', record 20: UNIQUE constraint failed: t.id",
                  "File 'f', record 21: CHECK constraint failed: name <> 'bad'",
                  "File 'f', record 44: UNIQUE constraint failed: t.id",
              }));
}

// The reject limit falls on a row inside a batch: the load stops right
// after it, and nothing of the rows after it is stored or counted.
TEST_F(LoadDb, RejectLimitInsideABatchStopsAtThatRow)
{
    exec("create table t (id integer not null primary key, name varchar(3))");
    LoadSpec spec;
    spec.table = "t";
    spec.columns = {col("id", "integer", false), col("name", "varchar(3)")};
    // Under Warn, an overlong name is cut to fit instead of being refused.
    spec.convert.truncation = Truncation::Warn;
    LoadJob job;
    std::string err;
    ASSERT_TRUE(job.setup(db_, spec, &err)) << err;
    // The load stops as soon as the second row is rejected.
    job.set_reject_limit(2);
    // Row 5 is rejected by conversion, row 20 by the table; the names of
    // rows 7 and 22 are cut (22 comes after the limit).
    const std::string data =
        numbered_rows(40, {{5, "x,a"}, {7, "7,long"}, {20, "4,b"}, {22, "22,long"}});
    Source src{data};
    ASSERT_TRUE(job.start_file("f", read_source, &src, &err));
    // Record 20 is the second reject, so next() stops after 20 records and the following call
    // returns 0.
    EXPECT_EQ(job.next(1000), 20);
    EXPECT_EQ(job.next(1000), 0);  // stopped
    EXPECT_EQ(job.loaded(), 18u);
    EXPECT_EQ(job.rejected(), 2u);
    // Only record 7's cut is counted; record 22 is never read.
    EXPECT_EQ(job.counters().truncated, 1u);
    ASSERT_TRUE(job.finish(true, &err)) << err;
    // Ids 1 to 19 without 5. Record 20 carried the duplicate id 4.
    EXPECT_EQ(rows("select id from t order by id"), ids_except(19, {5}));
    EXPECT_EQ(job.rejects().lines(),
              (std::vector<std::string>{
                  "File 'f', record 5, column 'id': not a valid number (reading 'x' as integer)",
                  "File 'f', record 20: UNIQUE constraint failed: t.id",
              }));
}

// Under the "warn" setting each value cut is told (to the sink, which is
// the log) once its row is written: a row the table refuses tells only
// its reject, whichever batch it was in.
TEST_F(LoadDb, CutValuesAreToldForWrittenRowsOnly)
{
    exec("create table t (id integer not null primary key, name varchar(3))");
    LoadSpec spec;
    spec.table = "t";
    spec.columns = {col("id", "integer", false), col("name", "varchar(3)")};
    spec.convert.truncation = Truncation::Warn;
    std::vector<std::string> told;
    tell_into(&spec, &told);
    LoadJob job;
    std::string err;
    ASSERT_TRUE(job.setup(db_, spec, &err)) << err;
    const std::string data =
        numbered_rows(40, {{7, "7,long"}, {12, "3,cutoff"}, {30, "30,\xc3\xa9\xc3\xa9"}});
    Source src{data, 5};
    ASSERT_TRUE(job.start_file("f", read_source, &src, &err));
    EXPECT_EQ(job.next(1000), 40);
    ASSERT_TRUE(job.finish(true, &err)) << err;
    EXPECT_EQ(job.loaded(), 39u);
    // Three cuts are counted, including record 12's, whose row the table refused.
    EXPECT_EQ(job.counters().truncated, 3u);  // the refused row's value too
    EXPECT_EQ(rows("select name from t where id in (7, 30) order by id"),
              (std::vector<std::string>{"lon", "\xc3\xa9"}));
    // The sink gets notes and rejects in record order. Record 12 tells only its reject, not its
    // cut.
    EXPECT_EQ(told, (std::vector<std::string>{
                        "File 'f', record 7, column 'name': value cut to 3 bytes",
                        "File 'f', record 12: UNIQUE constraint failed: t.id",
                        "File 'f', record 30, column 'name': value cut to 2 bytes",
                    }));
    EXPECT_EQ(job.rejects().lines(),
              (std::vector<std::string>{"File 'f', record 12: UNIQUE constraint failed: t.id"}));
}

// A refused batch row that reaches the limit while a conversion reject
// waits behind it: the later record is neither rejected nor counted.
TEST_F(LoadDb, RejectLimitReachedBeforeALaterConversionReject)
{
    exec("create table t (id integer not null primary key)");
    LoadSpec spec;
    spec.table = "t";
    spec.columns = {col("id", "integer", false)};
    LoadJob job;
    std::string err;
    ASSERT_TRUE(job.setup(db_, spec, &err)) << err;
    job.set_reject_limit(1);
    // Records 1, 2, 1, 3, x, 4 with a limit of 1. Record 3 repeats key 1 and reaches the limit, so
    // next() returns 3. Record 5's bad "x" is never rejected, and only 1 and 2 are stored.
    Source src{"1\n2\n1\n3\nx\n4\n"};
    ASSERT_TRUE(job.start_file("f", read_source, &src, &err));
    EXPECT_EQ(job.next(1000), 3);
    EXPECT_EQ(job.rejected(), 1u);
    EXPECT_EQ(job.loaded(), 2u);
    ASSERT_TRUE(job.finish(true, &err)) << err;
    EXPECT_EQ(rows("select id from t order by id"), (std::vector<std::string>{"1", "2"}));
    EXPECT_EQ(job.rejects().lines(),
              (std::vector<std::string>{"File 'f', record 3: UNIQUE constraint failed: t.id"}));
}

// The table's own conflict rules decide about a duplicate in the middle of
// a batch, as they do for a single row.
TEST_F(LoadDb, TableConflictRulesHoldInsideBatches)
{
    struct Case {
        const char *rule;
        uint64_t loaded;
        std::vector<std::string> lines;
        std::vector<std::string> names_of_2;
    };
    // Under abort and fail, record 18 is rejected with SQLite's message. Under ignore it is
    // rejected as not stored. Under replace it overwrites id 2's row, is counted as loaded (20)
    // and leaves no line. There are 19 rows in each case.
    const std::vector<Case> cases = {
        {"abort", 19, {"File 'f', record 18: UNIQUE constraint failed: t.id"}, {"n2"}},
        {"fail", 19, {"File 'f', record 18: UNIQUE constraint failed: t.id"}, {"n2"}},
        {"ignore",
         19,
         {"File 'f', record 18: row not stored: the table's conflict rule ignored it"},
         {"n2"}},
        {"replace", 20, {}, {"again"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.rule);
        exec("drop table if exists t");
        exec(std::string("create table t (id integer not null primary key on conflict ") + c.rule +
             ", name varchar(8))");
        LoadSpec spec;
        spec.table = "t";
        spec.columns = {col("id", "integer", false), col("name", "varchar(8)")};
        LoadJob job;
        std::string err;
        ASSERT_TRUE(job.setup(db_, spec, &err)) << err;
        ASSERT_TRUE(load(job, "f", numbered_rows(20, {{18, "2,again"}})));
        ASSERT_TRUE(job.finish(true, &err)) << err;
        EXPECT_EQ(job.loaded(), c.loaded);
        EXPECT_EQ(job.rejects().lines(), c.lines);
        EXPECT_EQ(rows("select name from t where id = 2"), c.names_of_2);
        EXPECT_EQ(rows("select count(*) from t"), (std::vector<std::string>{"19"}));
    }
}

// Constants (defaults of columns left out) reach every row of a batch, and
// a table with a trigger gets its rows one by one, so that the trigger's
// own rules apply as they would to a single row.
TEST_F(LoadDb, BatchesCarryConstantsAndTriggersSeeSingleRows)
{
    exec("create table t (id integer, c varchar(3), name varchar(8))");
    exec("create table seen (id integer)");
    LoadSpec spec;
    spec.table = "t";
    spec.columns = {col("id", "integer"), col("c", "varchar(3)"), col("name", "varchar(8)")};
    // Column c is left out of the attribute list and gets the constant "k" in every row.
    spec.default_text = {"", "k", ""};
    spec.has_default = {false, true, false};
    spec.has_attributes = true;
    spec.attributes = {"id", "name"};
    {
        LoadJob job;
        std::string err;
        ASSERT_TRUE(job.setup(db_, spec, &err)) << err;
        ASSERT_TRUE(load(job, "f", numbered_rows(35)));
        ASSERT_TRUE(job.finish(true, &err)) << err;
        EXPECT_EQ(job.loaded(), 35u);
    }
    // 35 rows, each with c = k and name = 'n' || id; 630 is the sum of 1..35.
    EXPECT_EQ(rows("select count(*), min(c), max(c), sum(id) from t where name = 'n' || id"),
              (std::vector<std::string>{"35|k|k|630"}));

    exec("delete from t");
    // The trigger records every id divisible by 10 in seen and then drops that row with
    // raise(ignore).
    exec("create trigger keep_seen before insert on t when new.id % 10 = 0 begin "
         "insert into seen values (new.id); select raise(ignore); end");
    LoadJob job;
    std::string err;
    ASSERT_TRUE(job.setup(db_, spec, &err)) << err;
    ASSERT_TRUE(load(job, "f", numbered_rows(35)));
    ASSERT_TRUE(job.finish(true, &err)) << err;
    // Ids 10, 20 and 30 are dropped by the trigger: they count as rejected, so 32 rows are loaded
    // and the trigger ran its insert for each.
    EXPECT_EQ(job.loaded(), 32u);
    EXPECT_EQ(job.rejected(), 3u);
    EXPECT_EQ(rows("select id from seen order by id"),
              (std::vector<std::string>{"10", "20", "30"}));
    EXPECT_EQ(rows("select count(*) from t"), (std::vector<std::string>{"32"}));
}

// Loads long enough that whole stages of rows are written in the
// background while the next stage is converted: the rows stored, the
// reject lines and notes and their order, the counts and the reject limit
// are those of rows written one after the other.
TEST_F(LoadDb, StagesWrittenInTheBackgroundKeepOrderCountsAndLimit)
{
    const std::string data = numbered_rows(2000, {{300, "300,bad"},
                                                  {600, "x,conv"},
                                                  {700, "1,dup"},
                                                  {1100, "1100,overlongname"},
                                                  {1500, "1500,bad"},
                                                  {1700, "1700,overlongname"},
                                                  {1990, "5,dup"}});
    // Records 1100 and 1700 have overlong names, which are cut rather than refused, so they do not
    // count toward the reject limit.
    const std::string check = "CHECK constraint failed: name <> 'bad'";
    const std::vector<std::string> told = {
        "File 'f', record 300: " + check,
        "File 'f', record 600, column 'id': not a valid number (reading 'x' as integer)",
        "File 'f', record 700: UNIQUE constraint failed: t.id",
        "File 'f', record 1100, column 'name': value cut to 8 bytes",
        "File 'f', record 1500: " + check,
        "File 'f', record 1700, column 'name': value cut to 8 bytes",
        "File 'f', record 1990: UNIQUE constraint failed: t.id",
    };
    struct Case {
        uint64_t limit;
        long records;  // what next() counts over the whole load
        std::vector<int> missing;
        uint64_t truncated;
        std::vector<std::string> told;
    };
    // With limit 0, all 2000 records are handled and five are rejected. Limit 3 stops at record
    // 700 before record 1100 is written, so nothing is cut. Limit 4 stops at record 1500 after
    // record 1100's cut.
    const Case cases[] = {
        {0, 2000, {300, 600, 700, 1500, 1990}, 2, told},
        // The limit falls on a refused row of a stage written in the
        // background while later rows (1100's cut among them) were staged.
        {3, 700, {300, 600, 700}, 0, {told[0], told[1], told[2]}},
        {4, 1500, {300, 600, 700, 1500}, 1, {told[0], told[1], told[2], told[3], told[4]}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.limit);
        exec("drop table if exists t");
        exec("create table t (id integer not null primary key, name varchar(8) "
             "check (name <> 'bad'))");
        LoadSpec spec;
        spec.table = "t";
        spec.columns = {col("id", "integer", false), col("name", "varchar(8)")};
        spec.convert.truncation = Truncation::Warn;
        std::vector<std::string> sunk;
        tell_into(&spec, &sunk);
        LoadJob job;
        std::string err;
        ASSERT_TRUE(job.setup(db_, spec, &err)) << err;
        job.set_reject_limit(c.limit);
        // Reads of 4096 bytes, so each file is pulled in many pieces.
        Source src{data, 4096};
        ASSERT_TRUE(job.start_file("f", read_source, &src, &err));
        long records = 0, n;
        while ((n = job.next(1000)) > 0) {
            records += n;
            // Every row of the records processed so far is written or rejected.
            EXPECT_EQ(job.loaded() + job.rejected(), static_cast<uint64_t>(records));
        }
        EXPECT_EQ(n, 0);
        EXPECT_EQ(records, c.records);
        ASSERT_TRUE(job.finish(true, &err)) << err;
        const std::vector<std::string> ids = ids_except(static_cast<int>(c.records), c.missing);
        EXPECT_EQ(job.loaded(), ids.size());
        EXPECT_EQ(job.counters().truncated, c.truncated);
        EXPECT_EQ(rows("select id from t order by id"), ids);
        // Neither duplicate of id 1 or 5 replaced an earlier row: id 1 keeps n1.
        EXPECT_EQ(rows("select name from t where id = 1"), (std::vector<std::string>{"n1"}));
        EXPECT_EQ(sunk, c.told);
    }
}

// A row that ends the transaction (a conflict rule of ROLLBACK) in a stage
// written in the background ends the load there, with that row's error.
TEST_F(LoadDb, ARowThatEndsTheTransactionInABackgroundStageEndsTheLoad)
{
    exec("create table t (id integer not null primary key on conflict rollback, name varchar(8))");
    LoadSpec spec;
    spec.table = "t";
    spec.columns = {col("id", "integer", false), col("name", "varchar(8)")};
    LoadJob job;
    std::string err;
    ASSERT_TRUE(job.setup(db_, spec, &err)) << err;
    // Record 900 repeats key 7 and rolls back the whole transaction.
    Source src{numbered_rows(2000, {{900, "7,again"}})};
    ASSERT_TRUE(job.start_file("f", read_source, &src, &err));
    // One call handles every record, and the conflict ends it with -1.
    EXPECT_EQ(job.next(2000), -1);
    EXPECT_EQ(job.error(), "writing to table 't': UNIQUE constraint failed: t.id (the "
                           "transaction was rolled back)");
    EXPECT_FALSE(job.finish(true, &err));
    // finish refuses to keep rows and reports that this load's transaction was rolled back; the
    // table ends up empty.
    EXPECT_EQ(err, "the transaction of this load was rolled back");
    EXPECT_EQ(rows("select count(*) from t"), (std::vector<std::string>{"0"}));
}

// Wide rows through the batched writer, up to SQLite's widest table (2000
// columns): rows that fill stages, a whole batch and a partial one, the
// attribute list in capitals, columns left out of it given constants, and
// a row the table refuses inside a batch. Every value lands in its own
// column, and the batch's parameters are all plain ones, numbered in the
// order they appear: SQLite looks none of them up while it compiles.
TEST_F(LoadDb, WideRowsStoreEveryValueInItsColumn)
{
    struct Case {
        int columns;
        int constants;  // the last columns, left out of the attribute list
    };
    // Column count and number of trailing constants: the maximum width with and without constants,
    // one less than the maximum, and a narrow table.
    const Case cases[] = {{2000, 0}, {2000, 5}, {1999, 1}, {300, 2}};
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.columns) + " columns, " + std::to_string(c.constants) +
                     " constants");
        exec("drop table if exists t");
        // Every third column is text and the rest are integers.
        auto is_text = [](int k) { return k % 3 == 0; };
        LoadSpec spec;
        spec.table = "t";
        std::string create = "create table t (c1 integer not null primary key";
        spec.columns.push_back(col("c1", "integer", false));
        for (int k = 2; k <= c.columns; ++k) {
            const char *type = is_text(k) ? "varchar(12)" : "integer";
            create += ", c" + std::to_string(k) + " " + type;
            spec.columns.push_back(col(("c" + std::to_string(k)).c_str(), type));
        }
        exec(create + ")");
        const int loaded = c.columns - c.constants;
        spec.has_attributes = true;
        // The attribute list spells the names in capitals, unlike the table's lower-case names.
        for (int k = 1; k <= loaded; ++k) spec.attributes.push_back("C" + std::to_string(k));
        spec.default_text.assign(static_cast<size_t>(c.columns), "");
        spec.has_default.assign(static_cast<size_t>(c.columns), false);
        for (int k = loaded + 1; k <= c.columns; ++k) {
            // Defaults are "d" plus the column number for text columns and 7 times the column
            // number for integers, so each constant is unique to its column.
            spec.default_text[static_cast<size_t>(k - 1)] =
                is_text(k) ? "d" + std::to_string(k) : std::to_string(7 * k);
            spec.has_default[static_cast<size_t>(k - 1)] = true;
        }

        // The writer's batch and stage for these rows.
        size_t batch = 0, stage = 0;
        {
            std::vector<std::string> names;
            for (const Column &col : spec.columns) names.push_back(col.name);
            // A RowWriter opened like the job's own gives the batch and stage sizes the row counts
            // are built from. finish(false) means it writes nothing.
            RowWriter probe;
            std::string err;
            ASSERT_TRUE(probe.open(db_, "t", names, static_cast<size_t>(loaded), &err)) << err;
            batch = probe.batch_rows();
            stage = probe.stage_rows();
            ASSERT_TRUE(probe.finish(false, &err)) << err;
        }
        ASSERT_GT(batch, 1u);

        LoadJob job;
        std::string err;
        ASSERT_TRUE(job.setup(db_, spec, &err)) << err;
        // The insert prepared by setup is found among the connection's statements by its SQL
        // prefix; the last match is kept.
        sqlite3_stmt *multi = nullptr;
        for (sqlite3_stmt *st = sqlite3_next_stmt(db_, nullptr); st;
             st = sqlite3_next_stmt(db_, st))
            if (std::strncmp(sqlite3_sql(st), "insert or abort", 15) == 0) multi = st;
        ASSERT_NE(multi, nullptr);
        // There is one parameter for every column of every row in a batch, so the constant columns
        // are bound as parameters too.
        EXPECT_EQ(sqlite3_bind_parameter_count(multi), static_cast<int>(batch) * c.columns);
        int numbered = 0;
        // sqlite3_bind_parameter_name gives null for a nameless "?" parameter, so the count of 0
        // means none are named.
        for (int i = 1; i <= sqlite3_bind_parameter_count(multi); ++i)
            numbered += sqlite3_bind_parameter_name(multi, i) != nullptr;
        EXPECT_EQ(numbered, 0);

        // Two stages, a whole batch and a partial one; the row in the
        // middle of the second stage's first batch repeats row 1's key.
        const int nrows = static_cast<int>(2 * stage + batch + 3);
        const int dup = static_cast<int>(stage + batch / 2 + 1);
        std::string data;
        std::vector<std::string> expect;
        for (int r = 1; r <= nrows; ++r) {
            std::string row;
            for (int k = 1; k <= c.columns; ++k) {
                std::string v;
                if (k > loaded)
                    v = spec.default_text[static_cast<size_t>(k - 1)];
                else if (k == 1)
                    v = std::to_string(r == dup ? 1 : r);
                else if (is_text(k))
                    v = "t" + std::to_string(r) + "." + std::to_string(k);
                else if ((r + k) % 11 != 0)
                    v = std::to_string(r * 10000 + k);
                // Constant columns are left out of the input line but appear in the expected row
                // as their defaults.
                if (k <= loaded) data += (k > 1 ? "," : "") + v;
                row += (k > 1 ? "|" : "") + (v.empty() ? "<null>" : v);
            }
            data += "\n";
            if (r != dup) expect.push_back(row);
        }
        Source src{data, 5000};
        ASSERT_TRUE(job.start_file("f", read_source, &src, &err)) << err;
        long n;
        // next(7) moves in small steps, so stages and batches are filled across many calls.
        while ((n = job.next(7)) > 0) {}
        EXPECT_EQ(n, 0);
        ASSERT_TRUE(job.finish(true, &err)) << err;
        EXPECT_EQ(job.loaded(), static_cast<uint64_t>(nrows - 1));
        EXPECT_EQ(job.rejects().lines(),
                  (std::vector<std::string>{"File 'f', record " + std::to_string(dup) +
                                            ": UNIQUE constraint failed: t.c1"}));
        const std::vector<std::string> got = rows("select * from t order by c1");
        ASSERT_EQ(got.size(), expect.size());
        for (size_t r = 0; r < got.size(); ++r) ASSERT_EQ(got[r], expect[r]) << "row " << r + 1;
    }
}

// Whether or not the insert names its columns (it need not where they are
// the table's whole row, in order), every value lands in its own column,
// row by row and batch by batch.
TEST_F(LoadDb, ValuesLandInTheirColumnsWhateverTheInsertNames)
{
    const struct {
        const char *create;
        std::vector<std::string> names;
        const char *expect;
    } cases[] = {
        {"create table t (a integer, b integer, c integer)", {"a", "b", "c"}, "1|2|3"},
        {"create table t (a integer, b integer, c integer)", {"c", "a", "b"}, "2|3|1"},
        {"create table t (a integer, b integer, c integer)", {"A", "b", "C"}, "1|2|3"},
        {"create table t (a integer, b integer default 7, c integer)", {"a", "c"}, "1|7|2"},
        {"create table t (a integer, g integer generated always as (a * 10), c integer)",
         {"a", "c"},
         "1|10|2"},
        {"create table t (a integer, g integer as (a + c) stored, c integer)", {"c", "a"}, "2|3|1"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.create);
        exec("drop table if exists t");
        exec(c.create);
        RowWriter w;
        std::string err;
        ASSERT_TRUE(w.open(db_, "t", c.names, c.names.size(), &err)) << err;
        const size_t batch = w.batch_rows();
        ASSERT_GT(batch, 1u);
        // 1 + batch rows. Each row's k-th value is k + 1, so the column named first gets 1: with
        // names c, a, b the row reads a=2, b=3, c=1.
        std::vector<Value> values((1 + batch) * c.names.size());
        for (size_t k = 0; k < values.size(); ++k) {
            values[k].type = Value::Int;
            values[k].i = static_cast<int64_t>(k % c.names.size()) + 1;
        }
        const size_t width = c.names.size();
        // A single row through write(), then exactly one full batch through write_rows().
        EXPECT_EQ(w.write({values.data(), width}, &err), RowWriter::Result::Ok) << err;
        EXPECT_EQ(w.write_rows({values.data() + width, values.size() - width}, &err),
                  RowWriter::Result::Ok)
            << err;
        ASSERT_TRUE(w.finish(true, &err)) << err;
        // Generated columns are computed by SQLite from the stored values, for example g = a * 10
        // = 10.
        EXPECT_EQ(rows("select * from t"), std::vector<std::string>(1 + batch, c.expect));
    }
}

// The columns are found by name ignoring the case of ASCII letters (and
// of nothing else); of two columns whose names differ only in case the
// first wins, for the attribute list and the date formats alike.
TEST(ColumnLookup, FindsTheFirstColumnOfANameIgnoringAsciiCase)
{
    std::vector<Column> columns;
    // The names include two that differ only in case, a blank, non-ASCII bytes, a quote, and
    // "d"/"D" with different types.
    for (const char *name : {"id", "Name", "NAME", "na me", "\xc3\x84rger", "x\"y", "d", "D"}) {
        Column c;
        c.name = name;
        column_type_from_text(std::string_view(name) == "D" ? "ansidate" : "integer", &c);
        columns.push_back(c);
    }
    // 2048 more columns, at indices 8 to 2055, so lookups run over many names.
    for (int k = 1; k <= 2048; ++k) {
        Column c;
        c.name = "col" + std::to_string(k);
        columns.push_back(c);
    }
    const ColumnLookup lookup(columns);
    const struct {
        const char *name;
        int index;
    } cases[] = {
        {"id", 0},
        {"ID", 0},
        {"Id", 0},
        {"name", 1},
        {"NAME", 1},
        {"nAmE", 1},
        {"na me", 3},
        {"NA ME", 3},
        {"name ", -1},
        {"nam", -1},
        {"names", -1},
        {"", -1},
        {"\xc3\x84rger", 4},
        {"\xc3\x84RGER", 4},
        {"\xc3\xa4rger", -1},
        {"X\"Y", 5},
        {"d", 6},
        {"D", 6},
        {"COL1", 8},
        {"Col2048", 2055},
        {"col2049", -1},
        {"col0", -1},
    };
    // Non-ASCII bytes are compared as they are, so a name that differs only in those bytes is not
    // found (-1).
    for (const auto &c : cases) EXPECT_EQ(lookup.find(c.name), c.index) << c.name;

    // "D" is the date column, but "d" comes first: the format is refused.
    LoadSpec spec;
    spec.table = "t";
    spec.columns = columns;
    std::string err;
    // The date format names "D", but the lookup finds "d" at index 6, an integer column, so the
    // format is refused.
    EXPECT_FALSE(apply_date_formats("\"D\"=ISO", &spec, &err));
    EXPECT_EQ(err, "date format for column 'D', which is not a date, time or timestamp column");
}

TEST(Rejects, Utf8CheckFindsABadByteAnywhere)
{
    // A bad byte or a cut character at every position of texts long enough
    // to be checked in blocks.
    for (size_t len : {1u, 7u, 8u, 9u, 31u, 32u, 33u, 70u}) {
        std::string ascii(len, 'a');
        EXPECT_TRUE(is_ascii(ascii));
        EXPECT_TRUE(is_valid_utf8(ascii));
        for (size_t at = 0; at < len; ++at) {
            std::string bad = ascii;
            bad[at] = '\xff';
            EXPECT_FALSE(is_ascii(bad)) << len << " " << at;
            EXPECT_FALSE(is_valid_utf8(bad)) << len << " " << at;
            std::string good = ascii;
            good.replace(at, 1, "\xc3\xa9");
            EXPECT_FALSE(is_ascii(good)) << len << " " << at;
            EXPECT_TRUE(is_valid_utf8(good)) << len << " " << at;
            // The text is cut to at bytes and then ends with a truncated multibyte character,
            // which must always fail.
            std::string cut = ascii.substr(0, at) + "\xe2\x82";
            EXPECT_FALSE(is_valid_utf8(cut)) << len << " " << at;
        }
    }
}

TEST(Rejects, LinesAreCappedAndCounted)
{
    // The log keeps the first two lines but counts all five rejects and adds one line for the
    // rest.
    RejectLog log(2);
    for (int k = 1; k <= 5; ++k) log.reject("f", static_cast<uint64_t>(k), "c", "bad", "v", true);
    EXPECT_EQ(log.count(), 5u);
    EXPECT_EQ(log.lines(), (std::vector<std::string>{"File 'f', record 1, column 'c': bad: 'v'",
                                                     "File 'f', record 2, column 'c': bad: 'v'",
                                                     "3 more rejected rows not listed"}));
}

TEST(Rejects, ValuesArePrintableAndCut)
{
    struct {
        std::string in;
        std::string out;
    } cases[] = {
        {"plain", "plain"},
        {"tab\there\nnl\\", "tab\\there\\nnl\\\\"},
        {std::string("nul\0x", 5), "nul\\x00x"},
        {"bell\x07"
         "del\x7f",
         "bell\\x07del\\x7f"},
        {"caf\xc3\xa9", "caf\xc3\xa9"},
        {"bad\xc3(", "bad\\xc3("},
        {"\xed\xa0\x80", "\\xed\\xa0\\x80"},  // a surrogate is not valid UTF-8
        {std::string(70, 'a'), std::string(64, 'a') + "..."},
        {std::string(63, 'a') + "\xc3\xa9" + "z",
         std::string(63, 'a') + "..."},  // never a half character
    };
    for (auto &c : cases) EXPECT_EQ(printable_value(c.in), c.out) << c.in;
}

// Whatever a reason holds, its line stays one line; text that is escaped
// already keeps its backslashes as they are.
TEST(Rejects, ReasonsAreOneLine)
{
    struct {
        std::string in;
        std::string out;
    } cases[] = {
        {"plain words", "plain words"},
        {"two\\nlines\\x00", "two\\nlines\\x00"},  // escaped already
        {"two\nlines\r\tand", "two\\nlines\\r\\tand"},
        {std::string("nul\0cut", 7), "nul\\x00cut"},
        {"bell\x07\x1b[0m\x7f", "bell\\x07\\x1b[0m\\x7f"},
        {"caf\xc3\xa9 \xff\xc3(", "caf\xc3\xa9 \\xff\\xc3("},
        {std::string(300, 'r'), std::string(300, 'r')},  // a reason is never cut
    };
    for (auto &c : cases) EXPECT_EQ(one_line(c.in), c.out) << c.in;

    // Each of these gives exactly one line, and the value is shown once: a
    // reason that quotes the field already gets nothing added.
    RejectLog log;
    std::vector<std::string> sunk;
    log.set_sink(
        [](void *ctx, const std::string &l) {
            static_cast<std::vector<std::string> *>(ctx)->push_back(l);
        },
        &sunk);
    // Newlines and tabs in the file name, the column, the reason and the value are all escaped
    // into one line.
    log.reject("in\nput.csv", 1, "c\tol", "raw\nreason", "v\n1", true);
    // The reason already quotes the value, so the value is not added again.
    log.reject("f", 2, "c", "'v\\n2' is not a number", "v\n2", true);
    log.reject("f", 3, "c", "bad", std::string("\0\x01\xfe", 3), true);
    // No column and no value, so the line has neither.
    log.reject("f", 4, "", "unterminated quoted field", "", false);
    // A note goes to the sink but is neither counted nor kept in lines().
    log.note("f", 5, "c", "value cut to 3 bytes");
    EXPECT_EQ(log.count(), 4u);  // a note is no reject
    const std::vector<std::string> lines = {
        "File 'in\\nput.csv', record 1, column 'c\\tol': raw\\nreason: 'v\\n1'",
        "File 'f', record 2, column 'c': 'v\\n2' is not a number",
        "File 'f', record 3, column 'c': bad: '\\x00\\x01\\xfe'",
        "File 'f', record 4: unterminated quoted field",
    };
    EXPECT_EQ(log.lines(), lines);
    std::vector<std::string> with_note = lines;
    with_note.push_back("File 'f', record 5, column 'c': value cut to 3 bytes");
    EXPECT_EQ(sunk, with_note);
}

}  // namespace
}  // namespace zload
