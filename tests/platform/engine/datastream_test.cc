// Datastream loads: stream processes load into their spools, and the
// parent's copy statement merges them into the session's transaction.
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <fcntl.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "../eqrt/eqrt_test_util.h"
#include "load/rowspool.h"
#include "zelkload.h"

using namespace eqrt_test;

namespace {

// What a stream process does after it set its load up.
enum class Child { Finish, FinishWithoutCommit, DieBeforeFinish, LeaveUnfinished };

class DatastreamTest : public FixtureTest {
protected:
    void SetUp() override
    {
        FixtureTest::SetUp();
        {
            Peek p(path());
            ASSERT_EQ(p.exec("create table t (id integer not null, name varchar(10), tag "
                             "varchar(5) default 'dflt');"
                             "create unique index t_id on t (id);"),
                      SQLITE_OK);
        }
        ASSERT_EQ(connect(), 0) << error_text();
        ASSERT_EQ(cui_print_table_id("t", "kpuser", table_id_), 0);
        spool_parent_ = dir_ + "/tmp";
        mkdir(spool_parent_.c_str(), 0755);
        setenv("TMPDIR", spool_parent_.c_str(), 1);
    }
    void TearDown() override
    {
        zelkload_free(h_);
        unsetenv("TMPDIR");
        FixtureTest::TearDown();
    }

    void prepare(int streams, std::vector<std::string> options = {},
                 const char *truncation = "fail")
    {
        ASSERT_EQ(immediate("prepare for zelk copy into t with streams=" + std::to_string(streams)),
                  0)
            << error_text();
        eps_ = cursor_rows({T("select qhost, port, username, password from qxkptable_datastreams")},
                           4);
        ASSERT_EQ(eps_.size(), static_cast<size_t>(streams));
        h_ = zelkload_new(1, truncation);
        ASSERT_NE(h_, nullptr);
        options_ = std::move(options);
        std::vector<char *> argv = args();
        ASSERT_TRUE(zelkload_prepare_datastreams(h_, streams, static_cast<int32_t>(options_.size()),
                                                 argv.data()))
            << testing::PrintToString(lines());
    }
    std::vector<char *> args()
    {
        std::vector<char *> argv;
        for (std::string &o : options_) argv.push_back(o.data());
        argv.push_back(nullptr);
        return argv;
    }

    // Forks the process of stream k, loading the file with the inherited
    // handle as the command's children do; returns its pid.
    pid_t start_stream(int k, const std::string &data, Child what = Child::Finish)
    {
        std::string name = dir_ + "/in" + std::to_string(k) + ".csv";
        std::ofstream(name, std::ios::binary) << data;
        return start_stream_on(k, name, what);
    }
    // The same on an input file that is already there (or a FIFO).
    pid_t start_stream_on(int k, const std::string &name, Child what = Child::Finish)
    {
        std::fflush(nullptr);
        pid_t pid = fork();
        if (pid == 0) {
            const auto &ep = eps_[static_cast<size_t>(k)];
            const char *kv[] = {"host",        "localhost", "port",        ep[1].c_str(), "user",
                                ep[2].c_str(), "password",  ep[3].c_str(), nullptr};
            ZelkConnection *c = zelknet_dbconnect_type_datastream(kv);
            if (zelknet_has_error(c)) _exit(10);
            h_->connection = c;
            h_->datastream = 1;
            h_->table_id = table_id_;
            std::vector<char *> argv = args();
            if (!zelkload_init_remote(h_, static_cast<int32_t>(options_.size()), argv.data(),
                                      nullptr, 0, nullptr))
                _exit(11);
            if (!zelkload_send_query_remote(h_) || !zelkload_init_file(h_, name.c_str(), nullptr))
                _exit(12);
            while (zelkload_next(h_) > 0) {}
            zelkload_free_file(h_, 0);
            if (what == Child::DieBeforeFinish) raise(SIGKILL);
            if (what == Child::LeaveUnfinished) {
                zelkload_disconnect(h_);
                _exit(0);
            }
            if (!zelkload_finish(h_, what == Child::Finish ? 1 : 0)) _exit(13);
            _exit(0);
        }
        EXPECT_GT(pid, 0);
        EXPECT_TRUE(zelkload_datastream_started(h_, eps_[static_cast<size_t>(k)][1].c_str(),
                                                eps_[static_cast<size_t>(k)][2].c_str(), pid));
        return pid;
    }
    static int reap(pid_t pid)
    {
        int status = 0;
        EXPECT_EQ(waitpid(pid, &status, 0), pid);
        return status;
    }
    std::vector<std::string> lines()
    {
        std::vector<std::string> out;
        char **l = zelkload_get_errstrs(h_);
        for (char **p = l; p && *p; ++p) out.emplace_back(*p);
        zelkload_free_errstrs(l);
        return out;
    }
    std::vector<std::string> committed_rows()
    {
        EXPECT_EQ(xact(QX_XACT_COMMIT), 0) << error_text();
        std::vector<std::string> out;
        Peek p(path());
        sqlite3_stmt *st = nullptr;
        EXPECT_EQ(sqlite3_prepare_v2(
                      p.db(), "select id, coalesce(name, '<null>'), tag from t order by rowid", -1,
                      &st, nullptr),
                  SQLITE_OK);
        while (st && sqlite3_step(st) == SQLITE_ROW)
            out.push_back(std::to_string(sqlite3_column_int(st, 0)) + "|" +
                          reinterpret_cast<const char *>(sqlite3_column_text(st, 1)) + "|" +
                          reinterpret_cast<const char *>(sqlite3_column_text(st, 2)));
        sqlite3_finalize(st);
        return out;
    }
    size_t spool_dirs()
    {
        size_t n = 0;
        for (auto &e : std::filesystem::directory_iterator(spool_parent_)) n += e.is_directory();
        return n;
    }

    ZelkLoad *h_ = nullptr;
    char table_id_[872] = "";
    std::vector<std::vector<std::string>> eps_;
    std::vector<std::string> options_;
    std::string spool_parent_;
};

TEST_F(DatastreamTest, StreamsMergeInStreamOrderIntoTheSessionTransaction)
{
    prepare(3, {"-a", "\"id\",\"name\""});
    // The spool directory is private.
    ASSERT_EQ(spool_dirs(), 1u);
    for (auto &e : std::filesystem::directory_iterator(spool_parent_)) {
        struct stat sb;
        ASSERT_EQ(stat(e.path().c_str(), &sb), 0);
        EXPECT_EQ(sb.st_mode & 0777, 0700u);
    }
    // Stream 2 finishes first; the merge still takes stream 0 first. The
    // commit flag of a stream does not undo its rows: the copy decides.
    pid_t p2 = start_stream(2, "5,e\n");
    EXPECT_EQ(reap(p2), 0);
    pid_t p0 = start_stream(0, "1,a\n2,b\n", Child::FinishWithoutCommit);
    pid_t p1 = start_stream(1, "3,c\n4,\n");
    ASSERT_EQ(immediate("copy table t from external"), 0) << error_text();
    EXPECT_EQ(reap(p0), 0);
    EXPECT_EQ(reap(p1), 0);
    EXPECT_EQ(committed_rows(), (std::vector<std::string>{"1|a|dflt", "2|b|dflt", "3|c|dflt",
                                                          "4|<null>|dflt", "5|e|dflt"}));
    zelkload_free(h_);
    h_ = nullptr;
    EXPECT_EQ(spool_dirs(), 0u);
}

TEST_F(DatastreamTest, TheSessionsRollbackUndoesEveryStream)
{
    prepare(2);
    pid_t p0 = start_stream(0, "1,a,x\n");
    pid_t p1 = start_stream(1, "2,b,y\n");
    ASSERT_EQ(immediate("copy table t from external"), 0) << error_text();
    reap(p0);
    reap(p1);
    ASSERT_EQ(xact(QX_XACT_ROLLBACK), 0);
    EXPECT_TRUE(committed_rows().empty());
}

TEST_F(DatastreamTest, AStreamThatEndsUnfinishedFailsTheCopyAndNothingIsMerged)
{
    struct Case {
        const char *name;
        Child what;
    } cases[] = {{"killed", Child::DieBeforeFinish},
                 {"disconnected without finishing", Child::LeaveUnfinished}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        prepare(2);
        pid_t p0 = start_stream(0, "1,a,x\n");
        pid_t p1 = start_stream(1, "2,b,y\n", c.what);
        int32_t code = immediate("copy table t from external");
        EXPECT_LT(code, 0);
        EXPECT_NE(error_text().find("datastream 2 ended before it finished its load"),
                  std::string::npos)
            << error_text();
        reap(p0);
        int status = reap(p1);
        if (c.what == Child::DieBeforeFinish) {
            EXPECT_TRUE(WIFSIGNALED(status));
        }
        // Stream 1's rows did not stay behind in the transaction.
        EXPECT_TRUE(committed_rows().empty());
        zelkload_free(h_);
        h_ = nullptr;
    }
}

// The refusal names the row's file and record, as a rejected row's line
// does, whatever rows its stream rejected before it: a rejected row, whose
// line the command gets after those of its stream.
TEST_F(DatastreamTest, ARowTheTableRefusesAtTheMergeFailsTheCopy)
{
    prepare(2, {"--errcount", "100"});
    pid_t p0 = start_stream(0, "1,a,x\n2,b,x\n");
    pid_t p1 = start_stream(1, "bad,a,y\n2,dup,y\n");
    EXPECT_LT(immediate("copy table t from external"), 0);
    EXPECT_NE(error_text().find(": File '" + dir_ +
                                "/in1.csv', record 2: UNIQUE constraint "
                                "failed: t.id"),
              std::string::npos)
        << error_text();
    EXPECT_EQ(zelkload_datastream_refused(h_), 1u);
    EXPECT_EQ(reap(p0), 0);
    EXPECT_EQ(reap(p1), 0);
    // The stream's own reject is left for the command, then the refusal.
    EXPECT_EQ(lines(),
              (std::vector<std::string>{
                  "File '" + dir_ +
                      "/in1.csv', record 1, column 'id': not a valid number (reading "
                      "'bad' as integer)",
                  "File '" + dir_ + "/in1.csv', record 2: UNIQUE constraint failed: t.id"}));
    EXPECT_TRUE(committed_rows().empty());
}

// A row the table skips without an error (a conflict rule of IGNORE, a
// trigger's RAISE(IGNORE)) was counted as loaded by its stream: the copy
// must not succeed with the row missing.
TEST_F(DatastreamTest, ARowTheTableSilentlySkipsAtTheMergeFailsTheCopy)
{
    {
        Peek p(path());
        ASSERT_EQ(p.exec("create trigger t_skip before insert on t when new.id = 2 begin select "
                         "raise(ignore); end;"),
                  SQLITE_OK);
    }
    prepare(2);
    pid_t p0 = start_stream(0, "1,a,x\n");
    pid_t p1 = start_stream(1, "2,b,y\n3,c,y\n");
    EXPECT_LT(immediate("copy table t from external"), 0);
    EXPECT_NE(error_text().find(": File '" + dir_ +
                                "/in1.csv', record 1: row not stored: the table's conflict rule "
                                "ignored it"),
              std::string::npos)
        << error_text();
    EXPECT_EQ(zelkload_datastream_refused(h_), 1u);
    reap(p0);
    reap(p1);
    EXPECT_TRUE(committed_rows().empty());
}

// Under the warn setting the notes of a stream's rows (its values cut) go
// to the log as the copy stores the rows, in order, over many spool blocks
// and batches: a row the table refuses gives its refusal only, and the rows
// after it nothing.
TEST_F(DatastreamTest, TheNotesOfARowAreLoggedOnlyOnceTheCopyStoresIt)
{
    ASSERT_EQ(mkdir((dir_ + "/logs").c_str(), 0700), 0);
    const std::string log = dir_ + "/logs/load.log";
    const int rows = 30000;  // about 3 MiB of rows and notes
    auto stream_data = [&](bool refused) {
        std::string data;
        for (int r = 1; r <= rows; ++r)
            data +=
                std::to_string(refused && r == 20001 ? 7 : r) + "," + std::string(12, 'n') + ",x\n";
        return data;
    };
    auto note = [&](int record) {
        return "File '" + dir_ + "/in0.csv', record " + std::to_string(record) +
               ", column 'name': value cut to 10 bytes\n";
    };
    for (bool refused : {true, false}) {
        SCOPED_TRACE(refused ? "a row refused" : "every row stored");
        prepare(1, {"--log", log}, "warn");
        pid_t p0 = start_stream(0, stream_data(refused));
        int32_t code = immediate("copy table t from external");
        EXPECT_EQ(reap(p0), 0);
        std::string expected;
        for (int r = 1; r <= (refused ? 20000 : rows); ++r) expected += note(r);
        if (refused) {
            EXPECT_LT(code, 0);
            expected +=
                "File '" + dir_ + "/in0.csv', record 20001: UNIQUE constraint failed: t.id\n";
        } else {
            EXPECT_EQ(code, 0) << error_text();
        }
        std::ifstream f(log);
        std::stringstream text;
        text << f.rdbuf();
        EXPECT_TRUE(text.str() == expected)
            << text.str().size() << " bytes, expected " << expected.size();
        zelkload_free(h_);
        h_ = nullptr;
        ASSERT_EQ(xact(QX_XACT_ROLLBACK), 0);
    }
}

// The copy reads a spool as outside bytes: a Notes block that is not right
// before the Rows block of its rows, or names a row that block lacks, fails
// the copy as any malformed block does. A good one gives the log its lines,
// each on one line.
TEST_F(DatastreamTest, AMisplacedOrMalformedNotesBlockFailsTheCopy)
{
    using zload::SpoolBlock;
    ASSERT_EQ(mkdir((dir_ + "/logs").c_str(), 0700), 0);
    const std::string log = dir_ + "/logs/load.log";
    auto u32 = [](uint32_t v) { return std::string(reinterpret_cast<const char *>(&v), 4); };
    auto block = [&](SpoolBlock kind, uint32_t rows, const std::string &payload) {
        return u32(zload::kSpoolMagic) + u32(static_cast<uint32_t>(kind)) +
               u32(static_cast<uint32_t>(payload.size())) + u32(rows) + payload;
    };
    std::string columns = u32(3) + u32(3);
    for (std::string name : {"id", "name", "tag"})
        columns += u32(static_cast<uint32_t>(name.size())) + name;
    const int64_t one = 1;
    // Record 1 (no gap): 1, 'a', 'x'.
    const std::string row = std::string(1, '\0') + '\x01' +
                            std::string(reinterpret_cast<const char *>(&one), 8) + '\x03' + u32(1) +
                            "a" + '\x03' + u32(1) + "x";
    auto notes = [&](char index, const std::string &line) {
        return block(SpoolBlock::Notes, 1,
                     std::string(1, index) + '\x01' + u32(static_cast<uint32_t>(line.size())) +
                         line);
    };
    const std::string head =
        block(SpoolBlock::Columns, 0, columns) + block(SpoolBlock::File, 0, "f.csv");
    const std::string rows = block(SpoolBlock::Rows, 1, row);
    struct Case {
        const char *name;
        std::string blocks;  // after the columns and the file
    } cases[] = {
        {"good", notes(0, "a\x01line") + rows},
        {"followed by a file", notes(0, "l") + block(SpoolBlock::File, 0, "g.csv") + rows},
        {"at the end", rows + notes(0, "l")},
        {"twice", notes(0, "l") + notes(0, "l") + rows},
        {"naming a row its block lacks", notes(1, "l") + rows},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        prepare(1, {"--log", log});
        std::string spools;
        for (auto &e : std::filesystem::directory_iterator(spool_parent_)) spools = e.path();
        std::ofstream(spools + "/stream-0.spool", std::ios::binary) << head + c.blocks;
        std::ofstream(spools + "/stream-0.done") << "rows 1\n";
        std::fflush(nullptr);
        pid_t pid = fork();
        if (pid == 0) _exit(0);
        ASSERT_TRUE(zelkload_datastream_started(h_, eps_[0][1].c_str(), eps_[0][2].c_str(), pid));
        int32_t code = immediate("copy table t from external");
        const std::string error = error_text();
        EXPECT_EQ(reap(pid), 0);
        std::ifstream f(log);
        std::stringstream text;
        text << f.rdbuf();
        if (std::string(c.name) == "good") {
            EXPECT_EQ(code, 0) << error;
            EXPECT_EQ(text.str(), "a\\x01line\n");
        } else {
            EXPECT_LT(code, 0);
            EXPECT_NE(error.find("datastream 1: its spool is malformed"), std::string::npos)
                << error;
            EXPECT_EQ(text.str(), "");
        }
        zelkload_free(h_);
        h_ = nullptr;
        ASSERT_EQ(xact(QX_XACT_ROLLBACK), 0);
    }
}

// The rejected rows' lines of the streams that loaded on are the
// command's, in stream order: the first 1000, then a line that counts the
// others. A stream that stopped at its error limit gave its lines to its
// own caller, and leaves none.
TEST_F(DatastreamTest, StreamsLeaveTheirRejectedRowsToTheCommand)
{
    auto bad = [](int count, char tag) {
        std::string data;
        for (int r = 1; r <= count; ++r) data += tag + std::to_string(r) + ",n,t\n";
        return data;
    };
    auto line = [&](int k, int record, char tag) {
        return "File '" + dir_ + "/in" + std::to_string(k) + ".csv', record " +
               std::to_string(record) + ", column 'id': not a valid number (reading '" + tag +
               std::to_string(record) + "' as integer)";
    };
    prepare(3, {"--rollback", "off"});
    pid_t p0 = start_stream(0, bad(700, 'a') + "1,a,x\n");
    pid_t p1 = start_stream(1, "2,b,y\n");
    pid_t p2 = start_stream(2, bad(700, 'c'));
    ASSERT_EQ(immediate("copy table t from external"), 0) << error_text();
    EXPECT_EQ(zelkload_datastream_refused(h_), 0u);
    EXPECT_EQ(reap(p0), 0);
    EXPECT_EQ(reap(p1), 0);
    EXPECT_EQ(reap(p2), 0);
    std::vector<std::string> expected;
    for (int r = 1; r <= 700; ++r) expected.push_back(line(0, r, 'a'));
    for (int r = 1; r <= 300; ++r) expected.push_back(line(2, r, 'c'));
    expected.push_back("400 more rejected rows not listed");
    EXPECT_EQ(lines(), expected);
    zelkload_free(h_);
    h_ = nullptr;

    prepare(2, {"--errcount", "1"});
    p0 = start_stream(0, "x,a,x\n");
    p1 = start_stream(1, "y,b,y\n");
    ASSERT_EQ(immediate("copy table t from external"), 0) << error_text();
    EXPECT_EQ(reap(p0), 0);
    EXPECT_EQ(reap(p1), 0);
    EXPECT_EQ(lines(), std::vector<std::string>{});
}

// A stream that cannot mark itself finished after it left its rejected
// rows' lines fails, and its caller shows them with the error: the command
// gets none of them, so none is shown twice.
TEST_F(DatastreamTest, AStreamThatCannotBeMarkedFinishedLeavesNoRejectedRows)
{
    prepare(2, {"--errcount", "5"});
    std::string spools;
    for (auto &e : std::filesystem::directory_iterator(spool_parent_)) spools = e.path();
    ASSERT_FALSE(spools.empty());
    // What stands where stream 1's mark is written makes the mark fail.
    ASSERT_EQ(mkdir((spools + "/stream-0.done.tmp").c_str(), 0700), 0);
    pid_t p0 = start_stream(0, "1,a,x\nx,a,x\n");
    pid_t p1 = start_stream(1, "2,b,y\ny,b,y\n");
    EXPECT_NE(immediate("copy table t from external"), 0);
    EXPECT_EQ(WEXITSTATUS(reap(p0)), 13);
    EXPECT_EQ(reap(p1), 0);
    EXPECT_EQ(lines(), std::vector<std::string>{"File '" + dir_ +
                                                "/in1.csv', record 2, column 'id': not a valid "
                                                "number (reading 'y' as integer)"});
}

TEST_F(DatastreamTest, StreamsShareTheLogAndKeepTheirRejectedRowsApart)
{
    // Logs never go into the database's directory.
    ASSERT_EQ(mkdir((dir_ + "/logs").c_str(), 0700), 0);
    std::string log = dir_ + "/logs/load.log";
    std::ofstream(log) << "old content\n";
    prepare(2, {"--log", log, "--errcount", "100"});
    pid_t p0 = start_stream(0, "1,a,x\nbad,a,x\n");
    pid_t p1 = start_stream(1, "x,b,y\n3,c,y\n");
    ASSERT_EQ(immediate("copy table t from external"), 0) << error_text();
    reap(p0);
    reap(p1);
    std::ifstream f(log);
    std::stringstream s;
    s << f.rdbuf();
    std::string text = s.str();
    EXPECT_EQ(text.find("old content"), std::string::npos) << text;
    EXPECT_NE(text.find("in0.csv', record 2"), std::string::npos) << text;
    EXPECT_NE(text.find("in1.csv', record 1"), std::string::npos) << text;
    EXPECT_EQ(committed_rows(), (std::vector<std::string>{"1|a|x", "3|c|y"}));
}

// A NOT NULL column that the load leaves out gets the table's default, as
// in a single-node load: the rows meet the table itself, not a copy of its
// columns without their defaults.
TEST_F(DatastreamTest, ColumnsLeftOutGetTheTablesDefaultsEvenWhenNotNull)
{
    {
        Peek p(path());
        ASSERT_EQ(p.exec("alter table t add column x integer not null default 5"), SQLITE_OK);
    }
    prepare(1, {"-a", "\"id\",\"name\""});
    pid_t p0 = start_stream(0, "1,a\n2,b\n");
    ASSERT_EQ(immediate("copy table t from external"), 0) << error_text();
    EXPECT_EQ(reap(p0), 0);
    EXPECT_EQ(xact(QX_XACT_COMMIT), 0) << error_text();
    Peek p(path());
    sqlite3_stmt *st = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(p.db(), "select group_concat(id || name || tag || x, ' ') from t",
                                 -1, &st, nullptr),
              SQLITE_OK);
    ASSERT_EQ(sqlite3_step(st), SQLITE_ROW);
    EXPECT_STREQ(reinterpret_cast<const char *>(sqlite3_column_text(st, 0)), "1adflt5 2bdflt5");
    sqlite3_finalize(st);
}

// A table of SQLite's widest (2000 columns) through two streams, the
// attribute list in capitals: the copy's multi-row inserts put every value
// in its own column, the default of the column left out included.
TEST_F(DatastreamTest, AWideTableMergesEveryValueIntoItsColumn)
{
    const int columns = 2000;
    std::string create = "drop table t; create table t (c1 integer not null";
    std::string attributes = "\"C1\"";
    for (int k = 2; k <= columns; ++k) {
        create += ", c" + std::to_string(k) + (k == columns ? " varchar(5)" : " integer");
        if (k < columns) attributes += ",\"C" + std::to_string(k) + "\"";
    }
    ASSERT_EQ(Peek(path()).exec(create + ")"), SQLITE_OK);
    std::string name = "\"c2000\"", value = "str('k')";
    ZelkDefaultValue defaults[] = {{name.data(), value.data()}, {nullptr, nullptr}};
    prepare(2, {"-a", attributes});
    h_->default_values = defaults;
    std::string data[2];
    std::vector<std::string> expect;
    for (int r = 1; r <= 70; ++r) {
        std::string row;
        for (int k = 1; k < columns; ++k) {
            const std::string v = std::to_string(r * 10000 + k);
            data[r > 35] += v + (k + 1 < columns ? "," : "\n");
            row += v + "|";
        }
        expect.push_back(row + "k");
    }
    pid_t p0 = start_stream(0, data[0]);
    pid_t p1 = start_stream(1, data[1]);
    ASSERT_EQ(immediate("copy table t from external"), 0) << error_text();
    EXPECT_EQ(reap(p0), 0);
    EXPECT_EQ(reap(p1), 0);
    ASSERT_EQ(xact(QX_XACT_COMMIT), 0) << error_text();
    Peek p(path());
    sqlite3_stmt *st = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(p.db(), "select * from t order by rowid", -1, &st, nullptr),
              SQLITE_OK);
    std::vector<std::string> got;
    while (sqlite3_step(st) == SQLITE_ROW) {
        std::string row;
        for (int k = 0; k < columns; ++k) {
            const unsigned char *t = sqlite3_column_text(st, k);
            row += (k ? "|" : "") + std::string(t ? reinterpret_cast<const char *>(t) : "<null>");
        }
        got.push_back(row);
    }
    sqlite3_finalize(st);
    ASSERT_EQ(got.size(), expect.size());
    for (size_t r = 0; r < got.size(); ++r) ASSERT_EQ(got[r], expect[r]) << "row " << r + 1;
}

// Streams of several spool blocks each: the copy reads them while they are
// written, in order, with a column's default given to the load; a row the
// table refuses deep in a stream is named by its file and record.
TEST_F(DatastreamTest, LargeStreamsMergeWholeAndARefusedRowIsNamed)
{
    std::string tag_name = "\"tag\"", tag_value = "str('k')";
    ZelkDefaultValue defaults[] = {{tag_name.data(), tag_value.data()}, {nullptr, nullptr}};
    auto stream_data = [](int first, int count, int duplicate_at) {
        std::string data, name(10, 'n');
        for (int r = 1; r <= count; ++r)
            data += std::to_string(r == duplicate_at ? 7 : first + r - 1) + "," + name + "\n";
        return data;
    };
    const int rows = 100000;  // about 2.4 MiB of spool per stream
    for (int duplicate_at : {90000, 0}) {
        SCOPED_TRACE(duplicate_at);
        prepare(2, {"-a", "\"id\",\"name\""});
        h_->default_values = defaults;
        pid_t p0 = start_stream(0, stream_data(1, rows, 0));
        pid_t p1 = start_stream(1, stream_data(rows + 1, rows, duplicate_at));
        int32_t code = immediate("copy table t from external");
        const std::string copy_error = error_text();
        EXPECT_EQ(reap(p0), 0);
        EXPECT_EQ(reap(p1), 0);
        ASSERT_EQ(xact(QX_XACT_COMMIT), 0) << error_text();
        Peek p(path());
        sqlite3_stmt *st = nullptr;
        ASSERT_EQ(sqlite3_prepare_v2(p.db(),
                                     "select count(*), coalesce(sum(id), 0), count(distinct tag), "
                                     "coalesce(sum(rowid != id), 0) from t where tag = 'k'",
                                     -1, &st, nullptr),
                  SQLITE_OK);
        ASSERT_EQ(sqlite3_step(st), SQLITE_ROW);
        std::string counts;
        for (int c = 0; c < 4; ++c)
            counts += (c ? "|" : "") + std::to_string(sqlite3_column_int64(st, c));
        sqlite3_finalize(st);
        if (duplicate_at) {
            EXPECT_LT(code, 0);
            EXPECT_NE(copy_error.find(": File '" + dir_ +
                                      "/in1.csv', record 90000: UNIQUE constraint failed: t.id"),
                      std::string::npos)
                << copy_error;
            EXPECT_EQ(counts, "0|0|0|0");
        } else {
            EXPECT_EQ(code, 0) << copy_error;
            // Every row once, in stream order (rowid = id), with the default.
            const int64_t n = 2 * rows;
            EXPECT_EQ(counts, std::to_string(n) + "|" + std::to_string(n * (n + 1) / 2) + "|1|0");
        }
        zelkload_free(h_);
        h_ = nullptr;
        EXPECT_EQ(spool_dirs(), 0u);
    }
}

// While the copy waits for stream 1 (its input is a FIFO nobody writes yet),
// stream 2 writes no more than about 8 MiB (and a block) of its spool
// ahead of the copy, though its input makes 30 MiB; once stream 1 ends,
// the copy takes both whole.
TEST_F(DatastreamTest, AStreamAheadOfTheCopyWaitsForIt)
{
    {
        Peek p(path());
        ASSERT_EQ(p.exec("alter table t add column big text"), SQLITE_OK);
    }
    prepare(2);
    const std::string fifo = dir_ + "/in0.fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    pid_t p0 = start_stream_on(0, fifo);
    const int rows = 30000;
    std::string data, big(1000, 'b');
    for (int r = 2; r <= rows + 1; ++r) data += std::to_string(r) + ",n,t," + big + "\n";
    // The gate holds a stream back only while the copy runs: start the copy
    // first (it waits for the first stream's fifo) and give it a moment to
    // get there before the second stream starts writing.
    int32_t code = 1;
    std::thread copier([&] { code = immediate("copy table t from external"); });
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    pid_t p1 = start_stream(1, data);

    // The spool directory appears once the copy has started: look for it
    // while waiting, not once before.
    std::string spool;
    auto size = [&]() -> off_t {
        if (spool.empty()) {
            std::error_code ec;
            for (auto &e : std::filesystem::directory_iterator(spool_parent_, ec))
                if (std::filesystem::exists(e.path() / "stream-1.spool"))
                    spool = (e.path() / "stream-1.spool").string();
            if (spool.empty()) return 0;
        }
        struct stat sb;
        return stat(spool.c_str(), &sb) == 0 ? sb.st_size : 0;
    };
    const off_t most = (8 << 20) + (1 << 20) + 4096;
    for (int i = 0; i < 3000 && size() < (8 << 20); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_GE(size(), 8 << 20);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_LE(size(), most);
    EXPECT_FALSE(std::filesystem::exists(spool.substr(0, spool.size() - 6) + ".done"));

    int w = open(fifo.c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(w, 0);
    ASSERT_EQ(write(w, "1,a,x,s\n", 8), 8);
    close(w);
    copier.join();
    EXPECT_EQ(code, 0) << error_text();
    EXPECT_EQ(reap(p0), 0);
    EXPECT_EQ(reap(p1), 0);
    EXPECT_EQ(xact(QX_XACT_COMMIT), 0) << error_text();
    Peek p(path());
    sqlite3_stmt *st = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(p.db(),
                                 "select count(*), sum(id), sum(rowid != id), sum(length(big)) "
                                 "from t",
                                 -1, &st, nullptr),
              SQLITE_OK);
    ASSERT_EQ(sqlite3_step(st), SQLITE_ROW);
    EXPECT_EQ(sqlite3_column_int64(st, 0), rows + 1);
    EXPECT_EQ(sqlite3_column_int64(st, 1), int64_t{rows + 1} * (rows + 2) / 2);
    EXPECT_EQ(sqlite3_column_int64(st, 2), 0);
    EXPECT_EQ(sqlite3_column_int64(st, 3), int64_t{rows} * 1000 + 1);
    sqlite3_finalize(st);
}

TEST_F(DatastreamTest, Refusals)
{
    // Without the copy prepare.
    ASSERT_EQ(immediate("prepare for zelk insert on t"), 0);
    h_ = zelkload_new(1, "fail");
    char *none[] = {nullptr};
    EXPECT_FALSE(zelkload_prepare_datastreams(h_, 1, 0, none));
    // A count other than the prepared one.
    ASSERT_EQ(immediate("prepare for zelk copy into t with streams=2"), 0);
    EXPECT_FALSE(zelkload_prepare_datastreams(h_, 3, 0, none));
    ASSERT_TRUE(zelkload_prepare_datastreams(h_, 2, 0, none));
    EXPECT_FALSE(zelkload_prepare_datastreams(h_, 2, 0, none));
    // A stream nobody started: the copy fails at once.
    EXPECT_LT(immediate("copy table t from external"), 0);
    EXPECT_NE(error_text().find("datastream 1 was not started"), std::string::npos) << error_text();
    // Loading a stream in the preparing process itself is refused.
    auto eps =
        cursor_rows({T("select qhost, port, username, password from qxkptable_datastreams")}, 4);
    ASSERT_EQ(eps.size(), 2u);
    const char *kv[] = {"host",     "",
                        "port",     eps[0][1].c_str(),
                        "user",     eps[0][2].c_str(),
                        "password", eps[0][3].c_str(),
                        nullptr};
    ZelkConnection *c = zelknet_dbconnect_type_datastream(kv);
    ASSERT_FALSE(zelknet_has_error(c));
    h_->connection = c;
    h_->datastream = 1;
    h_->table_id = table_id_;
    EXPECT_FALSE(zelkload_init_remote(h_, 0, none, nullptr, 0, nullptr));
    // A datastream connection for a single-node load, and the reverse.
    h_->datastream = 0;
    EXPECT_FALSE(zelkload_init_remote(h_, 0, none, nullptr, 0, nullptr));
    std::vector<std::string> l = lines();
    ASSERT_FALSE(l.empty());
    EXPECT_NE(l.back().find("serves only a datastream load"), std::string::npos) << l.back();
    h_->connection = nullptr;
    zelknet_disconnect(c);
}

}  // namespace
