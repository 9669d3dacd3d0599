// Cluster and datastream loads end to end: the exact standard output,
// standard error and exit status of each run, and the table read back.
// Also the datastream driver's slice and pipe-record helpers.
#include "run_kpload.h"

#include "cluster.h"

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <atomic>
#include <cstring>
#include <cerrno>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using kpload_test::RunResult;

const std::string kUsage = "Usage: kpload [options] database file ...\nTry kpload --help\n";

const std::string kSchema = std::string(kpload_test::kCatalogTables) + R"(
CREATE TABLE t (id integer NOT NULL, name varchar(8));
CREATE UNIQUE INDEX t_id ON t (id);
)";

std::string counts(int processed, int loaded, int errors)
{
    return "processed " + std::to_string(processed) + " records, loaded " + std::to_string(loaded) +
           " records, " + std::to_string(errors) + " errors\n";
}

std::string repeat(const std::string &text, int times)
{
    std::string out;
    for (int i = 0; i < times; ++i) out += text;
    return out;
}

class ClusterRun : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (kpload_test::kpload_binary().empty()) GTEST_SKIP() << "KPLOAD_BIN is not set";
        db_ = dir_.path() + "/kpload_cl.db";
        ASSERT_TRUE(exec(db_, kSchema));
        spools_ = dir_.path() + "/tmp";
        ASSERT_EQ(mkdir(spools_.c_str(), 0700), 0);
    }

    static bool exec(const std::string &path, const std::string &sql)
    {
        return kpload_test::exec_sql(path, sql);
    }

    RunResult load(const std::vector<std::string> &files, const std::vector<std::string> &options)
    {
        std::vector<std::string> args = {"+user=kptest", "--table", "t"};
        args.insert(args.end(), options.begin(), options.end());
        args.push_back("kpload_cl");
        args.insert(args.end(), files.begin(), files.end());
        return kpload_test::run_kpload(
            args, {{"QX_KPLOAD_DATA", dir_.path()}, {"QX_CHARSET", "UTF8"}, {"TMPDIR", spools_}});
    }

    // "id|name" lines in insertion order.
    std::string rows()
    {
        sqlite3 *db = nullptr;
        std::string out;
        sqlite3_open_v2(db_.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
        sqlite3_stmt *st = nullptr;
        if (sqlite3_prepare_v2(db, "select id, coalesce(name, 'NULL') from t order by rowid", -1,
                               &st, nullptr) == SQLITE_OK) {
            while (sqlite3_step(st) == SQLITE_ROW)
                out += std::to_string(sqlite3_column_int(st, 0)) + "|" +
                       reinterpret_cast<const char *>(sqlite3_column_text(st, 1)) + "\n";
        }
        sqlite3_finalize(st);
        sqlite3_close(db);
        return out;
    }

    // Nothing of a datastream load is left behind in the spool area.
    bool spools_gone() const { return std::filesystem::is_empty(spools_); }

    // Ten files; file i holds i + 1 rows with ids 100 * i + 1, ...
    std::vector<std::string> ten_files()
    {
        std::vector<std::string> files;
        for (int i = 0; i < 10; ++i) {
            std::string data;
            for (int r = 1; r <= i + 1; ++r)
                data += std::to_string(100 * i + r) + ",f" + std::to_string(i) + "\n";
            files.push_back(dir_.write("f" + std::to_string(i) + ".csv", data));
        }
        return files;
    }
    // The rows of the given files as rows() shows them.
    static std::string rows_of(std::initializer_list<int> indexes)
    {
        std::string out;
        for (int i : indexes)
            for (int r = 1; r <= i + 1; ++r)
                out += std::to_string(100 * i + r) + "|f" + std::to_string(i) + "\n";
        return out;
    }

    kpload_test::TempDir dir_;
    std::string db_;
    std::string spools_;
};

// ---- cluster --------------------------------------------------------------

TEST_F(ClusterRun, ClusterLoadReadsTheNamedFilesAndCommits)
{
    // A quote in the file name and in the null value: both reach the engine
    // escaped and come back exactly.
    std::string a = dir_.write("it's.csv", "1|N'A\n2|x\\y\n");
    std::string b = dir_.write("b.csv", "3|b\n");
    // Relative to the working directory the command runs in.
    std::string relative = std::filesystem::relative(b, std::filesystem::current_path()).string();
    RunResult r = load({a, relative}, {"--cluster", "--fdelim", "|", "--nullvalue", "N'A"});
    EXPECT_EQ(r.out, "loading\nloaded 3 records\n");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(rows(), "1|NULL\n2|x\\y\n3|b\n");
    // --leader_only is accepted in cluster mode.
    r = load({dir_.write("c.csv", "4,c\n")}, {"--cluster", "--leader_only"});
    EXPECT_EQ(r.out, "loading\nloaded 1 records\n");
    EXPECT_EQ(r.status, 0);
}

TEST_F(ClusterRun, RejectedRowsFollowTheCommitDecision)
{
    ASSERT_TRUE(exec(db_, "insert into t values (9, 'before')"));
    std::string csv = dir_.write("bad.csv", "1,a\nx,b\n3,c\n");
    kpload_test::TempDir logs;  // not the database's directory
    std::string log = logs.path() + "/cl.log";
    const std::string first =
        "Error(s) occurred during loading. First error encountered:\n"
        "File '" +
        csv + "', record 2, column 'id': not a valid number (reading 'x' as integer)\n";
    const std::string no_log =
        "Use \"-l --log\" option to gather all information about errors and rejected rows\n";
    struct Case {
        std::vector<std::string> options;
        std::string out, err;
        int status;
        std::string table;
    } cases[] = {
        // One rejected row reaches the default limit: rolled back, 0 loaded.
        {{"--cluster"}, "loading\nloaded 0 records\n", first + no_log, 1, "9|before\n"},
        {{"--cluster", "--log", log},
         "loading\nloaded 0 records\n",
         first + "See contents of " + log + " for more details about errors.\n",
         1,
         "9|before\n"},
        {{"--cluster", "--errcount", "5"},
         "loading\nloaded 2 records\n",
         first + no_log,
         0,
         "9|before\n1|a\n3|c\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.options.back());
        RunResult r = load({csv}, c.options);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(rows(), c.table);
        ASSERT_TRUE(exec(db_, "delete from t where id <> 9"));
    }
}

TEST_F(ClusterRun, AMissingFileRollsTheClusterLoadBack)
{
    std::string good = dir_.write("good.csv", "1,a\n");
    std::string missing = dir_.path() + "/missing.csv";
    RunResult r = load({good, missing}, {"--cluster"});
    EXPECT_EQ(r.out, "loading\nloaded 0 records\n");
    EXPECT_EQ(r.err, "Error(s) occurred during loading. First error encountered:\nFile '" +
                         missing +
                         "': cannot open: No such file or directory\nUse \"-l --log\" option to "
                         "gather all information about errors and rejected rows\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(rows(), "");
}

TEST_F(ClusterRun, ClusterModeOptionRefusals)
{
    std::string csv = dir_.write("a.csv", "1,a\n");
    struct Case {
        std::vector<std::string> options;
        std::string err;
    } cases[] = {
        {{"--cluster", "--verbose"},
         "Option \"-v --verbose\" not supported in cluster mode\n" + kUsage},
        {{"--cluster", "--frequency", "10"},
         "Option \"-F --frequency frequency\" not supported in cluster mode\n" + kUsage},
        {{"--leader_only"},
         "Option \"-O --leader_only\" not supported in non-cluster mode\n" + kUsage},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.options.back());
        RunResult r = load({csv}, c.options);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.status, 1);
    }
    EXPECT_EQ(rows(), "");
}

// ---- datastreams ----------------------------------------------------------

TEST(DatastreamSlices, FilesAreSplitByIntegerDivision)
{
    struct Case {
        uint64_t files, streams;
        std::vector<std::pair<uint64_t, uint64_t>> slices;
    } cases[] = {
        {10, 4, {{0, 2}, {2, 5}, {5, 7}, {7, 10}}},
        {3, 3, {{0, 1}, {1, 2}, {2, 3}}},
        {2, 4, {{0, 0}, {0, 1}, {1, 1}, {1, 2}}},
        {5, 1, {{0, 5}}},
        // No overflow for a count far beyond any real file list.
        {UINT32_MAX, 3, {{0, 1431655765}, {1431655765, 2863311530}, {2863311530, UINT32_MAX}}},
    };
    for (const Case &c : cases) {
        for (uint64_t k = 0; k < c.streams; ++k) {
            uint64_t first = 0, end = 0;
            kpload_stream_slice(c.files, k, c.streams, &first, &end);
            EXPECT_EQ(std::make_pair(first, end), c.slices[k]) << c.files << " files, stream " << k;
        }
    }
}

TEST(DatastreamRecord, TwentyBytesInNativeOrder)
{
    DatastreamRecord in{0x0102030405060708ULL, 0x1112131415161718ULL, 1};
    unsigned char bytes[KPLOAD_DATASTREAM_RECORD_SIZE];
    kpload_pack_record(in, bytes);
    uint64_t loaded = 0, rejected = 0;
    int32_t failure = 0;
    std::memcpy(&loaded, bytes, 8);
    std::memcpy(&rejected, bytes + 8, 8);
    std::memcpy(&failure, bytes + 16, 4);
    EXPECT_EQ(loaded, in.rows_loaded);
    EXPECT_EQ(rejected, in.rows_rejected);
    EXPECT_EQ(failure, 1);
    DatastreamRecord out = kpload_unpack_record(bytes);
    EXPECT_EQ(out.rows_loaded, in.rows_loaded);
    EXPECT_EQ(out.rows_rejected, in.rows_rejected);
    EXPECT_EQ(out.failure, in.failure);
}

TEST_F(ClusterRun, TenFilesOverFourStreams)
{
    std::vector<std::string> files = ten_files();
    RunResult r = load(files, {"--datastream", "4"});
    // Each child reports "loading"; the parent the summed counts.
    EXPECT_EQ(r.out, repeat("loading\n", 4) + counts(55, 55, 0));
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
    // Merged stream after stream, each in its files' order.
    EXPECT_EQ(rows(), rows_of({0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
    EXPECT_TRUE(spools_gone());
}

TEST_F(ClusterRun, AFailingChildRollsEveryStreamBack)
{
    // File 2 is missing: stream 2 (files 2-4) stops at its first file, the
    // other streams load theirs (0-1, 5-6, 7-9), and the whole copy rolls
    // back on the child's failure flag.
    std::vector<std::string> files = ten_files();
    std::filesystem::remove(files[2]);
    RunResult r = load(files, {"--datastream", "4"});
    const int processed = 1 + 2 + 6 + 7 + 8 + 9 + 10;
    EXPECT_EQ(r.out, repeat("loading\n", 4) + counts(processed, 0, 0));
    EXPECT_EQ(r.err, "File '" + files[2] + "': cannot open: No such file or directory\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(rows(), "");
    EXPECT_TRUE(spools_gone());

    // A child with a rejected row: the summed counts reach the error limit.
    files = {dir_.write("ok.csv", "1,a\n2,b\n"), dir_.write("bad.csv", "3,c\nx,d\n")};
    r = load(files, {"--datastream", "2"});
    EXPECT_EQ(r.out, repeat("loading\n", 2) + counts(4, 0, 1));
    EXPECT_EQ(r.err, "File '" + files[1] +
                         "', record 2, column 'id': not a valid number (reading 'x' as integer)\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(rows(), "");
}

// A load that is not kept shows the reason of every rejected row once: a
// stream that stops at its error limit or fails shows its own; those of the
// streams that loaded on follow, in stream order, before the counts. A
// committed load shows none.
TEST_F(ClusterRun, ALoadNotKeptShowsTheReasonsOfTheStreamsThatLoadedOn)
{
    const std::string a = dir_.write("a.csv", "1,a\nx,b\n");
    const std::string b = dir_.write("b.csv", "2,c\ny,d\n");
    const std::string c = dir_.write("c.csv", "1,a\nx,b\nz,e\n");
    const std::string e = dir_.write("e.csv", "3,f\nw,g\n");
    const std::string missing = dir_.path() + "/missing.csv";
    auto reason = [](const std::string &file, int record, const std::string &value) {
        return "File '" + file + "', record " + std::to_string(record) +
               ", column 'id': not a valid number (reading '" + value + "' as integer)\n";
    };
    const std::string not_opened =
        "File '" + missing + "': cannot open: No such file or directory\n";
    struct Case {
        std::vector<std::string> files, options;
        std::string out, err;
        int status;
        std::string rows;
    } cases[] = {
        // Two streams, each below its limit, rolled back on the sum.
        {{a, b},
         {"--errcount", "2", "--datastream", "2"},
         counts(4, 0, 2),
         reason(a, 2, "x") + reason(b, 2, "y"),
         1,
         ""},
        // Stream 1 stops at its limit and shows its own; stream 2's follows.
        {{c, b},
         {"--errcount", "2", "--datastream", "2"},
         counts(5, 0, 3),
         reason(c, 2, "x") + reason(c, 3, "z") + reason(b, 2, "y"),
         1,
         ""},
        // The same with the stopping stream second.
        {{b, c},
         {"--errcount", "2", "--datastream", "2"},
         counts(5, 0, 3),
         reason(c, 2, "x") + reason(c, 3, "z") + reason(b, 2, "y"),
         1,
         ""},
        // A stream that fails beside one that rejected a row.
        {{a, missing},
         {"--errcount", "2", "--datastream", "2"},
         counts(2, 0, 1),
         not_opened + reason(a, 2, "x"),
         1,
         ""},
        {{missing, a},
         {"--rollback", "off", "--datastream", "2"},
         counts(2, 0, 1),
         not_opened + reason(a, 2, "x"),
         1,
         ""},
        // Three streams, each below the limit.
        {{a, b, e},
         {"--errcount", "3", "--datastream", "3"},
         counts(6, 0, 3),
         reason(a, 2, "x") + reason(b, 2, "y") + reason(e, 2, "w"),
         1,
         ""},
        // Kept: the rejected rows are counted, their reasons not shown.
        {{a, b, e},
         {"--errcount", "4", "--datastream", "3"},
         counts(6, 3, 3),
         "",
         0,
         "1|a\n2|c\n3|f\n"},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(testing::PrintToString(k.files) + " " + testing::PrintToString(k.options));
        RunResult r = load(k.files, k.options);
        EXPECT_EQ(r.out, repeat("loading\n", static_cast<int>(k.files.size())) + k.out);
        EXPECT_EQ(r.err, k.err);
        EXPECT_EQ(r.status, k.status);
        EXPECT_EQ(rows(), k.rows);
        EXPECT_TRUE(spools_gone());
        ASSERT_TRUE(exec(db_, "delete from t"));
    }
}

// Each stream applies --errcount to its own rows and shows the first 1000
// lines of a stream that stops, then a count of the rest; the command shows
// the first 1000 of the lines no stream showed, then a count of the rest.
// The lines shown and the counts after them make the errors.
TEST_F(ClusterRun, TheFirstThousandLinesAcrossStreams)
{
    // File "name" of `bad` rejected rows, then `good` loaded ones with ids
    // from `id` on.
    auto file = [&](const std::string &name, int bad, int good, int id = 1) {
        std::string data;
        for (int i = 1; i <= bad; ++i) data += "b" + std::to_string(i) + ",x\n";
        for (int i = 0; i < good; ++i) data += std::to_string(id + i) + ",y\n";
        return dir_.write(name, data);
    };
    // The lines of its records first to last.
    auto lines = [](const std::string &name, int first, int last) {
        std::string out;
        for (int i = first; i <= last; ++i)
            out += "File '" + name + "', record " + std::to_string(i) +
                   ", column 'id': not a valid number (reading 'b" + std::to_string(i) +
                   "' as integer)\n";
        return out;
    };
    const std::string more = " more rejected rows not listed\n";

    // Stream 1 stops at its limit of 1200 (and shows its first 1000 lines),
    // stream 2 stays below it with 1100 and reads on (its first 1000 lines
    // shown by the command).
    const std::string s1 = file("s1.csv", 1500, 0), s2 = file("s2.csv", 1100, 1);
    RunResult r = load({s1, s2}, {"--errcount", "1200", "--datastream", "2"});
    EXPECT_EQ(r.out, "loading\nloading\n" + counts(1200 + 1101, 0, 2300));
    EXPECT_EQ(r.err, lines(s1, 1, 1000) + "200" + more + lines(s2, 1, 1000) + "100" + more);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(rows(), "");

    // Two streams below the limit: the command's first 1000 lines span them.
    const std::string t1 = file("t1.csv", 700, 0), t2 = file("t2.csv", 700, 0);
    r = load({t1, t2}, {"--errcount", "1000", "--datastream", "2"});
    EXPECT_EQ(r.out, "loading\nloading\n" + counts(1400, 0, 1400));
    EXPECT_EQ(r.err, lines(t1, 1, 700) + lines(t2, 1, 300) + "400" + more);
    EXPECT_EQ(r.status, 1);

    // 2 + 1 rejected rows in two files of 5,000 records with --errcount 3:
    // neither stream reaches its limit, every record is read.
    const std::string u1 = file("u1.csv", 2, 4998), u2 = file("u2.csv", 1, 4999, 5001);
    r = load({u1, u2}, {"--errcount", "3", "--datastream", "2"});
    EXPECT_EQ(r.out, "loading\nloading\n" + counts(10000, 0, 3));
    EXPECT_EQ(r.err, lines(u1, 1, 2) + lines(u2, 1, 1));
    EXPECT_EQ(r.status, 1);

    // Two streams that each stop at 1200 show 1000 lines and a count each
    // (the two children write at the same time: each one's lines in order).
    const std::string v1 = file("v1.csv", 1500, 0), v2 = file("v2.csv", 1500, 0);
    r = load({v1, v2}, {"--errcount", "1200", "--datastream", "2"});
    EXPECT_EQ(r.out, "loading\nloading\n" + counts(2400, 0, 2400));
    std::string of_v1, of_v2, others;
    for (size_t at = 0; at < r.err.size();) {
        const size_t end = r.err.find('\n', at);
        const std::string line = r.err.substr(at, end - at + 1);
        at = end == std::string::npos ? r.err.size() : end + 1;
        (line.find(v1) != std::string::npos   ? of_v1
         : line.find(v2) != std::string::npos ? of_v2
                                              : others) += line;
    }
    EXPECT_EQ(of_v1, lines(v1, 1, 1000));
    EXPECT_EQ(of_v2, lines(v2, 1, 1000));
    EXPECT_EQ(others, "200" + more + "200" + more);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(rows(), "");
    EXPECT_TRUE(spools_gone());
}

TEST_F(ClusterRun, DatastreamZeroMeansOneStreamPerFile)
{
    std::vector<std::string> files = {dir_.write("a.csv", "1,a\n"),
                                      dir_.write("b.csv", "2,b\n3,b\n"),
                                      dir_.write("c.csv", "4,c\n")};
    RunResult r = load(files, {"--datastream", "0"});
    EXPECT_EQ(r.out, repeat("loading\n", 3) + counts(4, 4, 0));
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(rows(), "1|a\n2|b\n3|b\n4|c\n");
}

TEST_F(ClusterRun, AKilledChildFailsTheLoad)
{
    // File 2 is a FIFO: the child of stream 2 opens it and waits for data;
    // the test finds that child by its open FIFO and kills it.
    std::vector<std::string> files = ten_files();
    std::filesystem::remove(files[2]);
    ASSERT_EQ(mkfifo(files[2].c_str(), 0600), 0);
    std::atomic<bool> done{false};
    RunResult r;
    std::thread runner([&] {
        r = load(files, {"--datastream", "4"});
        done = true;
    });
    int writer = -1;
    while (!done && (writer = open(files[2].c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC)) < 0)
        usleep(10000);
    pid_t child = 0;
    while (!done && writer >= 0 && child == 0) {
        for (const auto &proc : std::filesystem::directory_iterator("/proc")) {
            std::string name = proc.path().filename().string();
            if (name.find_first_not_of("0123456789") != std::string::npos ||
                std::stoi(name) == getpid())
                continue;
            std::error_code ec;
            for (const auto &fd : std::filesystem::directory_iterator(proc.path() / "fd", ec)) {
                std::error_code lec;
                if (std::filesystem::read_symlink(fd.path(), lec).string() == files[2])
                    child = std::stoi(name);
            }
        }
    }
    if (child > 0) kill(child, SIGKILL);
    if (writer >= 0) close(writer);
    runner.join();
    ASSERT_GT(child, 0) << r.out << r.err;
    // Stream 2 reported nothing: the copy fails, the others' counts remain.
    const int processed = 1 + 2 + 6 + 7 + 8 + 9 + 10;
    EXPECT_EQ(r.out, repeat("loading\n", 4) +
                         "E_QX0133 The datastream copy failed: datastream 2 ended before it "
                         "finished its load\n" +
                         counts(processed, 0, 0));
    EXPECT_EQ(r.err, "Datastream 2 ended without reporting its counts\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(rows(), "");
    EXPECT_TRUE(spools_gone());
}

}  // namespace
