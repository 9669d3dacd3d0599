// The stored form of every loadable type, end to end: a table with one
// column of each type is loaded from a file, each value checked with its
// storage class; the table is exported with the sqlite3 shell's CSV mode
// and the export loaded into an empty copy of the table under another
// session time zone: every value comes back the same, in the same class.
// Both loads run with --noutf8check, so that bytes that are not UTF-8 are
// kept as written; a row that breaks the table's foreign key is refused by
// the database and named in the log.
#include "run_kpload.h"

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

namespace {

using kpload_test::exec_sql;

using kpload_test::RunResult;

// One field of a column and what the load makes of it: the stored value
// as SQLite's quote() writes it and its typeof(), or the reject reason and
// "rejected"; or the database's reason for refusing the whole row and
// "refused"; reloaded is the value after export and reload when that is
// not the stored one.
struct Input {
    std::string field;  // as written in the file (quoted where CSV needs it)
    std::string stored;
    std::string storage;
    std::string reloaded = {};
};

struct TypeRow {
    std::string column;
    std::string type;  // as declared
    std::vector<Input> inputs;
};

// A BLOB of these bytes as quote() writes it.
std::string blob(const std::string &bytes)
{
    static const char kHex[] = "0123456789ABCDEF";
    std::string o = "X'";
    for (unsigned char c : bytes) {
        o.push_back(kHex[c >> 4]);
        o.push_back(kHex[c & 0xF]);
    }
    return o + "'";
}

std::string text(const std::string &t) { return "'" + t + "'"; }

const std::string kMore = "value with more digits than the embedded database keeps (15)";
const std::string kBeyond = "value beyond the 64-bit integers the embedded database keeps";

// The load runs under TZ=Europe/Berlin, the reload under America/New_York.
std::vector<TypeRow> type_table()
{
    const std::string ones64(64, '1');
    return {
        {"ti", "tinyint", {{"-128", "-128", "integer"}, {" 42 ", "42", "integer"}}},
        {"si", "smallint", {{"32767", "32767", "integer"}}},
        {"it", "integer", {{"007", "7", "integer"}, {"12.5", "13", "integer"}}},
        {"bi", "bigint", {{"9223372036854775807", "9223372036854775807", "integer"}}},
        {"de",
         "decimal(15,2)",
         {{"0.10", "0.1", "real"},
          {"42.00", "42", "integer"},
          {"-9999999999999.99", "-9999999999999.99", "real"}}},
        {"dz",
         "decimal(38,0)",
         {{"12345678901234567", "12345678901234567", "integer"},
          {std::string(38, '9'), "decimal(38,0) " + kBeyond, "rejected"}}},
        {"d4",
         "decimal(18,4)",
         {{"1234.5", "1234.5", "real"},
          {"12345678901234.5678", "decimal(18,4) " + kMore, "rejected"},
          {"-99999999999999.9999", "decimal(18,4) " + kMore, "rejected"}}},
        {"dq",
         "decimal(16,15)",
         {{"0.000000000000001", "1.0e-15", "real"},
          {"9.999999999999999", "decimal(16,15) " + kMore, "rejected"}}},
        {"f4", "float4", {{"1.5", "1.5", "real"}}},
        {"f8", "float8", {{"-2.25", "-2.25", "real"}, {"0.1", "0.1", "real"}}},
        {"mo", "money", {{"$12.345", "12.35", "real"}}},
        {"ch", "char(4)", {{"ab", text("ab"), "text"}}},
        // Unchecked bytes that are not UTF-8 are kept, none dropped.
        {"vc",
         "varchar(6)",
         {{"\"hello \"", text("hello "), "text"},
          {"\"\"", "''", "text"},
          {"caf\xe9x", text("caf\xe9x"), "text"},
          {"ab\xf0\x9f", text("ab\xf0\x9f"), "text"}}},
        {"tx", "text(5)", {{"a b", text("a b"), "text"}}},
        // c values: no affinity turns them into numbers.
        {"cc",
         "c(5)",
         {{"007", blob("007"), "blob"},
          {"0001", blob("0001"), "blob"},
          {"1e5", blob("1e5"), "blob"},
          {" 42 ", blob(" 42 "), "blob"},
          {"1e999", blob("1e999"), "blob"}}},
        {"nc", "nchar(3)", {{"\xc3\xa9t\xc3\xa9", text("\xc3\xa9t\xc3\xa9"), "text"}}},
        {"nv", "nvarchar(4)", {{"abcd", text("abcd"), "text"}}},
        {"lv", "long varchar", {{"any length", text("any length"), "text"}}},
        {"bo", "boolean", {{"true", "1", "integer"}, {"false", "0", "integer"}}},
        {"ad", "ansidate", {{"2024-01-05", text("2024-01-05"), "text"}}},
        // A legacy date with a time is kept in GMT, with its offset.
        {"od",
         "orvanedate",
         {{"2024-01-05", text("2024-01-05"), "text"},
          {"2024-01-05 10:00:00", text("2024-01-05 09:00:00+00:00"), "text"},
          {"3 days 4 hours", text("3 days 4 hrs"), "text"},
          {"-90 mins", text("-1 hrs -30 mins"), "text"},
          // Empty and blank text is the empty date.
          {"\"\"", "''", "text"},
          {"  ", "''", "text"}}},
        {"tm", "time", {{"10:00:00", text("10:00:00"), "text"}}},
        {"tmz", "time with time zone", {{"10:00:00+02:00", text("10:00:00+02:00"), "text"}}},
        {"tml", "time with local time zone", {{"10:00:00+02:00", text("08:00:00+00:00"), "text"}}},
        {"ts",
         "timestamp(3)",
         {{"2024-01-05 10:00:00.1259", text("2024-01-05 10:00:00.125"), "text"}}},
        {"tsz",
         "timestamp with time zone",
         {{"2024-01-05 10:00:00+02:00", text("2024-01-05 10:00:00+02:00"), "text"},
          {"2024-07-01 10:00:00", text("2024-07-01 10:00:00+02:00"), "text"}}},
        {"tsl",
         "timestamp with local time zone",
         {{"2024-01-05 10:00:00", text("2024-01-05 09:00:00+00:00"), "text"},
          {"2024-07-01 10:00:00+05:30", text("2024-07-01 04:30:00+00:00"), "text"}}},
        {"iy",
         "\"interval year to month\"",
         {{"1-6", text("1-06"), "text"}, {"-1-2", text("-1-02"), "text"}}},
        {"ids",
         "\"interval day to second\"",
         {{"-3 04:05:06.5", text("-3 04:05:06.500000"), "text"},
          {"0 00:00:00", text("0 00:00:00.000000"), "text"}}},
        // Bytes as BLOBs of the bytes the type holds. A CSV export ends a
        // value at its first NUL byte: byte(n) pads it back with zero
        // bytes, so only a NUL before other bytes is lost.
        {"bb",
         "byte(3)",
         {{"ab", blob(std::string("ab\0", 3)), "blob"},
          {std::string("\x00\x07", 2), blob(std::string("\x00\x07\x00", 3)), "blob",
           blob(std::string(3, '\0'))},
          {"\x1e\x05", blob(std::string("\x1e\x05\x00", 3)), "blob"},
          {"\x0e\x10", blob(std::string("\x0e\x10\x00", 3)), "blob"}}},
        {"vb",
         "varbyte(10)",
         {{"0123456789", blob("0123456789"), "blob"},
          {"6162", blob("6162"), "blob"},
          {"\xff\xfe", blob("\xff\xfe"), "blob"},
          {"\"a,\"\"b\"", blob("a,\"b"), "blob"},
          {"\"\"", blob(""), "blob"}}},
        // Bit strings keep every leading zero and their length.
        {"bt",
         "bit(8)",
         {{"00000101", blob("00000101"), "blob"}, {"00000000", blob("00000000"), "blob"}}},
        {"vbt",
         "bit varying(64)",
         {{"0", blob("0"), "blob"},
          {"00000000", blob("00000000"), "blob"},
          {"0101", blob("0101"), "blob"},
          {ones64, blob(ones64), "blob"}}},
        {"uu",
         "uuid",
         {{"6BA7B810-9DAD-11D1-80B4-00C04FD430C8", text("6ba7b810-9dad-11d1-80b4-00c04fd430c8"),
           "text"}}},
        {"v4", "ipv4", {{"192.168.0.1", text("192.168.0.1"), "text"}}},
        {"v6", "ipv6", {{"2001:0db8:0:0:0:ff00:42:8329", text("2001:db8::ff00:42:8329"), "text"}}},
        // A declared foreign key is enforced, and the refused row named.
        {"fk",
         "integer REFERENCES parent (id)",
         {{"1", "1", "integer"},
          {"2", "2", "integer"},
          {"9", "FOREIGN KEY constraint failed: every(fk) references parent(id)", "refused"}}},
    };
}

const std::string kCatalog = std::string(kpload_test::kCatalogTables) + R"(
CREATE TABLE parent (id integer PRIMARY KEY);
INSERT INTO parent VALUES (1), (2);
)";

// The sqlite3 shell on the PATH, or "".
std::string sqlite3_shell()
{
    const char *path = std::getenv("PATH");
    std::string dirs = path ? path : "/usr/bin:/bin";
    size_t at = 0;
    while (at <= dirs.size()) {
        size_t end = dirs.find(':', at);
        if (end == std::string::npos) end = dirs.size();
        std::string candidate = dirs.substr(at, end - at) + "/sqlite3";
        if (end > at && access(candidate.c_str(), X_OK) == 0) return candidate;
        at = end + 1;
    }
    return "";
}

class StoredForms : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (kpload_test::kpload_binary().empty()) GTEST_SKIP() << "KPLOAD_BIN is not set";
        shell_ = sqlite3_shell();
        if (shell_.empty()) GTEST_SKIP() << "no sqlite3 shell on the PATH";
        db_ = dir_.path() + "/kpload_forms.db";
        std::string every = "CREATE TABLE every (id integer NOT NULL";
        for (const TypeRow &t : types_) every += ", " + t.column + " " + t.type;
        every += ");\n";
        std::string copy = every;
        copy.replace(copy.find("every"), 5, "reloaded");
        ASSERT_TRUE(exec_sql(db_, kCatalog + every + copy));
    }

    RunResult load(const std::string &table, const std::string &file, const std::string &zone,
                   const std::string &log)
    {
        std::map<std::string, std::string> env;
        env["QX_KPLOAD_DATA"] = dir_.path();
        env["QX_CHARSET"] = "UTF8";
        env["QX_TIMEZONE_NAME"] = "";
        env["TZ"] = zone;
        return kpload_test::run_kpload({"+user=kptest", "--table", table, "--errcount", "1000",
                                        "--noutf8check", "--log", log, "kpload_forms", file},
                                       env);
    }

    // quote() and typeof() of a column of one row.
    std::string cell(const std::string &table, const std::string &column, int id)
    {
        return kpload_test::query_rows(db_, "select quote(" + column + ") || ' ' || typeof(" +
                                                column + ") from " + table +
                                                " where id = " + std::to_string(id));
    }

    const std::vector<TypeRow> types_ = type_table();
    kpload_test::TempDir dir_;
    kpload_test::TempDir logs_;  // not the database's directory
    std::string db_;
    std::string shell_;
};

std::string read_file(const std::string &path)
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

TEST_F(StoredForms, EveryTypeIsStoredExactlyAndReloadsFromACsvExportUnchanged)
{
    // Row k holds the k-th accepted field of each column (NULL where a
    // column has fewer); each refused field comes after them in a row of
    // its own.
    std::vector<std::vector<const Input *>> accepted(types_.size());
    size_t rows = 0;
    for (size_t c = 0; c < types_.size(); ++c) {
        for (const Input &in : types_[c].inputs)
            if (in.storage != "rejected" && in.storage != "refused") accepted[c].push_back(&in);
        rows = std::max(rows, accepted[c].size());
    }
    std::string csv;
    for (size_t r = 0; r < rows; ++r) {
        csv += std::to_string(r + 1);
        for (size_t c = 0; c < types_.size(); ++c)
            csv += "," + (r < accepted[c].size() ? accepted[c][r]->field : std::string());
        csv += "\n";
    }
    const std::string file = dir_.write("every.csv", "");
    std::string expected_log;
    size_t record = rows, refused = 0;
    for (size_t c = 0; c < types_.size(); ++c) {
        for (const Input &in : types_[c].inputs) {
            if (in.storage != "rejected" && in.storage != "refused") continue;
            ++record, ++refused;
            csv += std::to_string(100 + record);
            for (size_t k = 0; k < types_.size(); ++k) csv += "," + (k == c ? in.field : "");
            csv += "\n";
            expected_log += "File '" + file + "', record " + std::to_string(record);
            if (in.storage == "refused")
                expected_log += ": " + in.stored + "\n";
            else
                expected_log +=
                    ", column '" + types_[c].column + "': " + in.stored + ": '" + in.field + "'\n";
        }
    }
    dir_.write("every.csv", csv);

    const std::string log = logs_.path() + "/load.log";
    RunResult r = load("every", file, "Europe/Berlin", log);
    EXPECT_EQ(r.out, "loading\nprocessed " + std::to_string(record) + " records, loaded " +
                         std::to_string(rows) + " records, " + std::to_string(refused) +
                         " errors\n");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(read_file(log), expected_log);

    for (size_t c = 0; c < types_.size(); ++c)
        for (size_t k = 0; k < rows; ++k) {
            const std::string want = k < accepted[c].size()
                                         ? accepted[c][k]->stored + " " + accepted[c][k]->storage
                                         : "NULL null";
            EXPECT_EQ(cell("every", types_[c].column, static_cast<int>(k) + 1), want + "\n")
                << types_[c].type << " <- "
                << (k < accepted[c].size() ? accepted[c][k]->field : "");
        }

    // Export as the sqlite3 shell writes CSV, reload into the copy.
    RunResult exported =
        kpload_test::run_program(shell_, {"-csv", db_, "select * from every order by id"});
    ASSERT_EQ(exported.status, 0) << exported.err;
    const std::string again = dir_.write("export.csv", exported.out);
    const std::string log2 = logs_.path() + "/reload.log";
    RunResult r2 = load("reloaded", again, "America/New_York", log2);
    EXPECT_EQ(r2.out, "loading\nprocessed " + std::to_string(rows) + " records, loaded " +
                          std::to_string(rows) + " records, 0 errors\n");
    EXPECT_EQ(r2.err, "");
    EXPECT_EQ(r2.status, 0);
    EXPECT_EQ(read_file(log2), "");

    for (size_t c = 0; c < types_.size(); ++c)
        for (size_t k = 0; k < accepted[c].size(); ++k) {
            const Input &in = *accepted[c][k];
            const std::string want =
                (in.reloaded.empty() ? in.stored : in.reloaded) + " " + in.storage;
            EXPECT_EQ(cell("reloaded", types_[c].column, static_cast<int>(k) + 1), want + "\n")
                << types_[c].type << " <- " << in.field;
        }
}

}  // namespace
