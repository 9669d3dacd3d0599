// The command under hostile conditions, end to end: log files that name
// what the load reads or writes, archives and inputs that would never end,
// locks held by other sessions, failures after the commit, signals during
// a datastream load. Each case checks the exact standard output, standard
// error and exit status, and that the database is byte-identical or holds
// exactly the committed rows.
#include "run_kpload.h"

#include <gtest/gtest.h>

#include <archive.h>
#include <archive_entry.h>
#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using kpload_test::exec_sql;

using kpload_test::RunResult;

const std::string kSchema = std::string(kpload_test::kCatalogTables) + R"(
CREATE TABLE t (id integer NOT NULL, name varchar(8));
INSERT INTO t VALUES (9, 'before');
)";

std::string counts(int processed, int loaded, int errors)
{
    return "processed " + std::to_string(processed) + " records, loaded " + std::to_string(loaded) +
           " records, " + std::to_string(errors) + " errors\n";
}

std::string contents(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// A zip archive of the given members, in order (names may repeat; a name
// ending in '/' is a folder).
void write_zip(const std::string &path,
               const std::vector<std::pair<std::string, std::string>> &members)
{
    struct archive *a = archive_write_new();
    archive_write_set_format_zip(a);
    ASSERT_EQ(archive_write_open_filename(a, path.c_str()), ARCHIVE_OK);
    for (const auto &[name, data] : members) {
        struct archive_entry *e = archive_entry_new();
        archive_entry_set_pathname(e, name.c_str());
        const bool folder = name.back() == '/';
        archive_entry_set_filetype(e, folder ? AE_IFDIR : AE_IFREG);
        archive_entry_set_perm(e, folder ? 0755 : 0644);
        archive_entry_set_size(e, folder ? 0 : static_cast<la_int64_t>(data.size()));
        archive_write_header(a, e);
        if (!folder) archive_write_data(a, data.data(), data.size());
        archive_entry_free(e);
    }
    archive_write_close(a);
    archive_write_free(a);
}

// Runs kpload with standard output on a pipe that nobody reads (as in
// `kpload ... | head -n 0`); standard error is captured.
RunResult run_with_closed_stdout(const std::vector<std::string> &args,
                                 const std::map<std::string, std::string> &env)
{
    RunResult result;
    const std::string program = kpload_test::kpload_binary();
    int out[2], err[2];
    if (pipe(out) != 0) return result;
    if (pipe(err) != 0) return result;
    close(out[0]);
    pid_t pid = fork();
    if (pid < 0) return result;
    if (pid == 0) {
        for (const auto &[k, v] : env) setenv(k.c_str(), v.c_str(), 1);
        signal(SIGPIPE, SIG_DFL);
        dup2(out[1], 1);
        dup2(err[1], 2);
        close(out[1]);
        close(err[0]);
        close(err[1]);
        std::vector<char *> argv = {const_cast<char *>(program.c_str())};
        for (const std::string &a : args) argv.push_back(const_cast<char *>(a.c_str()));
        argv.push_back(nullptr);
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    close(out[1]);
    close(err[1]);
    char buf[4096];
    ssize_t n;
    while ((n = read(err[0], buf, sizeof buf)) != 0) {
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) break;
        result.err.append(buf, static_cast<size_t>(n));
    }
    close(err[0]);
    int wstatus = 0;
    while (waitpid(pid, &wstatus, 0) < 0 && errno == EINTR) {}
    result.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
    return result;
}

// The database lives in data/, the inputs in in/, the datastream spools in
// tmp/.
class Hostile : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (kpload_test::kpload_binary().empty()) GTEST_SKIP() << "KPLOAD_BIN is not set";
        for (const char *sub : {"data", "in", "tmp"})
            ASSERT_EQ(mkdir((dir_.path() + "/" + sub).c_str(), 0700), 0);
        db_ = dir_.path() + "/data/kpload_h.db";
        ASSERT_TRUE(exec_sql(db_, kSchema));
    }

    std::string input(const std::string &name, const std::string &data) const
    {
        return dir_.write("in/" + name, data);
    }
    std::string path(const std::string &name) const { return dir_.path() + "/" + name; }

    std::vector<std::string> arguments(const std::vector<std::string> &files,
                                       const std::vector<std::string> &options) const
    {
        std::vector<std::string> args = {"+user=kptest", "--table", "t"};
        args.insert(args.end(), options.begin(), options.end());
        args.push_back("kpload_h");
        args.insert(args.end(), files.begin(), files.end());
        return args;
    }
    std::map<std::string, std::string> environment(std::map<std::string, std::string> env) const
    {
        env["QX_KPLOAD_DATA"] = path("data");
        env["QX_CHARSET"] = "UTF8";
        env["TMPDIR"] = path("tmp");
        return env;
    }
    RunResult load(const std::vector<std::string> &files, const std::vector<std::string> &options,
                   const std::map<std::string, std::string> &env = {}) const
    {
        return kpload_test::run_kpload(arguments(files, options), environment(env));
    }
    // The same load with files no larger than `bytes` (a multiple of 512):
    // writing beyond that fails as on a full disk.
    RunResult load_with_file_size_limit(const std::vector<std::string> &files,
                                        const std::vector<std::string> &options, off_t bytes) const
    {
        std::vector<std::string> args = {
            "-c", "ulimit -f " + std::to_string(bytes / 512) + " && trap '' XFSZ && exec \"$@\"",
            "sh", kpload_test::kpload_binary()};
        for (const std::string &a : arguments(files, options)) args.push_back(a);
        return kpload_test::run_program("/bin/sh", args, environment({}));
    }

    std::string rows() const
    {
        return kpload_test::query_rows(db_, "select id, name from t order by rowid");
    }
    bool spools_gone() const { return std::filesystem::is_empty(path("tmp")); }

    kpload_test::TempDir dir_;
    std::string db_;
};

// ---- the --log file --------------------------------------------------------

TEST_F(Hostile, TheLogIsNeverAFileTheLoadReadsOrWrites)
{
    const std::string a = input("a.csv", "1,a\n2,b\n");
    const std::string b = input("b.csv", "3,c\n");
    const std::string elsewhere = input("kept.txt", "kept\n");
    ASSERT_EQ(symlink(elsewhere.c_str(), path("in/link.log").c_str()), 0);
    ASSERT_EQ(link(db_.c_str(), path("in/alias.db").c_str()), 0);
    ASSERT_EQ(mkfifo(path("in/fifo.log").c_str(), 0600), 0);
    // Another user's file (only root can make one here).
    const std::string foreign = input("foreign.log", "theirs\n");
    const bool root = geteuid() == 0 && chown(foreign.c_str(), 65534, 65534) == 0;
    const std::string db_before = contents(db_);
    struct Case {
        std::string log, why;
    } cases[] = {
        {root ? foreign : a, root ? "belongs to another user" : "is one of the input files"},
        {a, "is one of the input files"},
        {path("in/../in/b.csv"), "is one of the input files"},
        {path("data/./kpload_h.db"), "is the database file"},
        {path("in/alias.db"), "is the database file"},
        {path("data/kpload_h.db-journal"), "is in the database directory"},
        {path("in/link.log"), "is a symbolic link"},
        {path("in/fifo.log"), "is not a regular file"},
    };
    for (const Case &c : cases) {
        for (bool datastream : {false, true}) {
            SCOPED_TRACE(c.log + (datastream ? " (datastreams)" : ""));
            std::vector<std::string> options = {"--log", c.log};
            if (datastream) options.insert(options.end(), {"--datastream", "2"});
            RunResult r = load({a, b}, options);
            // A single-node load fails in its engine set-up, a datastream
            // load before any stream is started.
            EXPECT_EQ(r.out, datastream ? "" : counts(0, 0, 0));
            EXPECT_EQ(r.err, "the log file '" + c.log + "' " + c.why + "\n");
            EXPECT_EQ(r.status, 1);
            EXPECT_EQ(contents(db_), db_before);
            EXPECT_FALSE(std::filesystem::exists(path("data/kpload_h.db-journal")));
            EXPECT_EQ(contents(a), "1,a\n2,b\n");
            EXPECT_EQ(contents(b), "3,c\n");
            EXPECT_EQ(contents(elsewhere), "kept\n");
            EXPECT_EQ(contents(foreign), "theirs\n");
            EXPECT_TRUE(spools_gone());
        }
    }
}

TEST_F(Hostile, TheLogIsNeitherTheOptionsFileNorTheCredentialsFile)
{
    const std::string a = input("a.csv", "1,a\n");
    const std::string options =
        input("load.opt", "[general]\ninput files = '" + a + "'\n[error handling]\nlog file = '" +
                              path("in/load.opt") + "'\n[columns]\nid\nname\n");
    const std::string creds = input("creds", "AWS_ACCESS_KEY=k\n");
    const std::string saved_options = contents(options);
    const std::string saved = contents(db_);
    struct Case {
        std::vector<std::string> args;
        std::string err;
    } cases[] = {
        {{"+user=kptest", "--table", "t", "--opt_file", options, "kpload_h"},
         "the log file '" + options + "' is the options file\n"},
        {{"+user=kptest", "--table", "t", "--credential_path", creds, "--log", creds, "kpload_h",
          a},
         "the log file '" + creds + "' is the credentials file\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.err);
        RunResult r = kpload_test::run_kpload(c.args, environment({}));
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(contents(options), saved_options);
        EXPECT_EQ(contents(creds), "AWS_ACCESS_KEY=k\n");
        EXPECT_EQ(contents(db_), saved);
    }
}

// ---- inputs that would never end ----------------------------------------

TEST_F(Hostile, ZipMembersAreLoadedOnceEachInOnePass)
{
    // Two members of one name are two inputs; 2,000 members load in one
    // walk over the archive (each used to be found by reading the archive
    // from its start).
    write_zip(path("in/same.zip"), {{"m.csv", "1,a\n"}, {"m.csv", "2,b\n"}});
    std::vector<std::pair<std::string, std::string>> many;
    std::string many_rows = "9|before\n";
    for (int i = 1; i <= 2000; ++i) {
        many.emplace_back("m" + std::to_string(i) + ".csv", std::to_string(i) + ",m\n");
        many_rows += std::to_string(i) + "|m\n";
    }
    write_zip(path("in/many.zip"), many);
    struct Case {
        std::string zip;
        std::vector<std::string> options;
        std::string out, rows;
    } cases[] = {
        {"in/same.zip", {}, "loading\n" + counts(2, 2, 0), "9|before\n1|a\n2|b\n"},
        {"in/same.zip", {"--cluster"}, "loading\nloaded 2 records\n", "9|before\n1|a\n2|b\n"},
        {"in/same.zip",
         {"--datastream", "1"},
         "loading\n" + counts(2, 2, 0),
         "9|before\n1|a\n2|b\n"},
        {"in/many.zip", {}, "loading\n" + counts(2000, 2000, 0), many_rows},
    };
    const std::string saved = contents(db_);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.zip + " " + testing::PrintToString(c.options));
        RunResult r = load({path(c.zip)}, c.options);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(rows(), c.rows);
        std::ofstream(db_, std::ios::binary | std::ios::trunc) << saved;
    }
}

TEST_F(Hostile, AnArchiveWithoutDataGivesNoRecordsAndTheOtherInputsLoad)
{
    // An empty zip is its end record alone (as Python's zipfile writes it).
    const std::string end_record = std::string("PK\x05\x06", 4) + std::string(18, '\0');
    input("empty.zip", end_record);
    write_zip(path("in/folders.zip"), {{"dir/", ""}, {"dir/sub/", ""}});
    write_zip(path("in/blank.zip"), {{"dir/", ""}, {"e.csv", ""}});
    // gzip of an empty file.
    input("empty.gz", std::string("\x1f\x8b\x08\0\0\0\0\0\0\x03\x03\0\0\0\0\0\0\0\0\0", 20));
    const std::string a = input("a.csv", "1,a\n");
    const std::string b = input("b.csv", "2,b\n");
    // A directory of inputs holding such archives.
    ASSERT_EQ(mkdir(path("in/d").c_str(), 0700), 0);
    dir_.write("in/d/e.zip", end_record);
    write_zip(path("in/d/f.zip"), {{"x/", ""}});
    dir_.write("in/d/c.csv", "3,c\n");
    const std::string loaded = "9|before\n1|a\n2|b\n";
    struct Case {
        std::vector<std::string> files, options;
        std::string out, rows;
    } cases[] = {
        {{a, path("in/empty.zip"), b}, {}, "loading\n" + counts(2, 2, 0), loaded},
        {{a, path("in/folders.zip"), b}, {}, "loading\n" + counts(2, 2, 0), loaded},
        {{a, path("in/blank.zip"), b}, {}, "loading\n" + counts(2, 2, 0), loaded},
        {{a, path("in/empty.gz"), b}, {}, "loading\n" + counts(2, 2, 0), loaded},
        {{path("in/empty.zip"), path("in/folders.zip")},
         {},
         "loading\n" + counts(0, 0, 0),
         "9|before\n"},
        {{path("in/empty.zip"), a},
         {"--charset", "ISO-8859-1"},
         "loading\n" + counts(1, 1, 0),
         "9|before\n1|a\n"},
        {{a, path("in/d")}, {}, "loading\n" + counts(2, 2, 0), "9|before\n1|a\n3|c\n"},
        {{a, path("in/empty.zip"), path("in/folders.zip"), b},
         {"--datastream", "2"},
         "loading\nloading\n" + counts(2, 2, 0),
         loaded},
        {{a, path("in/empty.zip"), path("in/folders.zip"), b},
         {"--cluster"},
         "loading\nloaded 2 records\n",
         loaded},
    };
    const std::string saved = contents(db_);
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.files) + " " + testing::PrintToString(c.options));
        RunResult r = load(c.files, c.options);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(rows(), c.rows);
        std::ofstream(db_, std::ios::binary | std::ios::trunc) << saved;
    }
}

TEST_F(Hostile, InputWithoutRecordDelimitersEnds)
{
    // /dev/zero never ends and holds no line feed: its first record is
    // rejected once it passes 1 MiB. The default error limit stops the load
    // there (and shows the reason); a higher one reads on until 64 MiB went by without a record
    // delimiter, then fails the load.
    const std::string a = input("a.csv", "1,a\n");
    const std::string reject = "File '/dev/zero', record 1: record longer than 1048576 bytes\n";
    const std::string endless = "reading '/dev/zero': no record delimiter in the 67108864 bytes "
                                "after an overlong record: the input is not delimited text\n";
    struct Case {
        std::vector<std::string> options;
        std::string out, err;
    } cases[] = {
        {{}, "loading\n" + counts(1, 0, 1), reject},
        {{"--errcount", "3"}, "loading\n" + counts(1, 0, 1), reject + endless},
        {{"--rollback", "off"}, "loading\n" + counts(1, 0, 1), reject + endless},
        {{"--errcount", "3", "--datastream", "2"},
         "loading\nloading\n" + counts(2, 0, 1),
         reject + endless},
    };
    const std::string saved = contents(db_);
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.options));
        RunResult r = load({"/dev/zero", a}, c.options);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(contents(db_), saved);
        EXPECT_TRUE(spools_gone());
    }
}

TEST_F(Hostile, AByteOrderMarkStartingAFileIsNoData)
{
    const std::string bom = "\xEF\xBB\xBF";
    write_zip(path("in/marked.zip"), {{"a.csv", bom + "1,a\n"}, {"b.csv", bom + "2,b\n"}});
    struct Case {
        std::vector<std::string> files, options;
        std::string rows;
    } cases[] = {
        {{input("m.csv", bom + "1,a\n2," + bom + "b\n")}, {}, "1|a\n2|" + bom + "b\n"},
        {{input("h.csv", bom + "id,name\n1,a\n")}, {"--skip", "1"}, "1|a\n"},
        {{path("in/marked.zip")}, {}, "1|a\n2|b\n"},
        {{input("d.csv", bom + "1,a\n")}, {"--datastream", "1"}, "1|a\n"},
    };
    const std::string saved = contents(db_);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.files[0]);
        RunResult r = load(c.files, c.options);
        const int n = static_cast<int>(std::count(c.rows.begin(), c.rows.end(), '\n'));
        EXPECT_EQ(r.out, "loading\n" + counts(n, n, 0));
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(rows(), "9|before\n" + c.rows);
        std::ofstream(db_, std::ios::binary | std::ios::trunc) << saved;
    }
}

TEST_F(Hostile, ErrorCountZeroIsAsNotGiven)
{
    // The first rejected record ends the reading and rolls the load back;
    // its reason is shown.
    const std::string bad = input("bad.csv", "1,a\nx,b\n2,c\ny,d\n3,e\n");
    const std::string reason =
        "File '" + bad + "', record 2, column 'id': not a valid number (reading 'x' as integer)\n";
    const std::string cluster_err =
        "Error(s) occurred during loading. First error encountered:\n" + reason +
        "Use \"-l --log\" option to gather all information about errors and rejected rows\n";
    struct Case {
        std::vector<std::string> options;
        std::string out, err;
    } cases[] = {
        {{}, "loading\n" + counts(2, 0, 1), reason},
        {{"--errcount", "0"}, "loading\n" + counts(2, 0, 1), reason},
        {{"--errcount", "0", "--datastream", "1"}, "loading\n" + counts(2, 0, 1), reason},
        {{"--errcount", "0", "--cluster"}, "loading\nloaded 0 records\n", cluster_err},
    };
    const std::string saved = contents(db_);
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.options));
        RunResult r = load({bad}, c.options);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(contents(db_), saved);
    }
}

// ---- locks held by other sessions ------------------------------------------

// The kpload process started by this test process, or 0.
pid_t kpload_child()
{
    DIR *proc = opendir("/proc");
    pid_t found = 0;
    while (struct dirent *e = proc ? readdir(proc) : nullptr) {
        std::ifstream stat(std::string("/proc/") + e->d_name + "/stat");
        std::string line;
        if (!std::getline(stat, line)) continue;
        size_t close = line.rfind(')');
        if (close == std::string::npos || line.find("(kpload)") == std::string::npos) continue;
        std::istringstream rest(line.substr(close + 2));
        char state;
        pid_t ppid = 0;
        rest >> state >> ppid;
        if (ppid == getpid()) found = std::atoi(e->d_name);
    }
    if (proc) closedir(proc);
    return found;
}

// True while process pid sleeps in a wait of its own: the database's busy
// handler waits for a lock by sleeping (the command sleeps nowhere else
// while it connects, loads and commits). Told by the system call its main
// thread is in, else by the kernel function it waits in.
bool sleeping(pid_t pid)
{
    std::ifstream call("/proc/" + std::to_string(pid) + "/syscall");
    long number = -1;
    if (call >> number) return number == SYS_nanosleep || number == SYS_clock_nanosleep;
    std::ifstream wchan("/proc/" + std::to_string(pid) + "/wchan");
    std::string where;
    return std::getline(wchan, where) && where.find("nanosleep") != std::string::npos;
}

// A second session on the database, in a process of its own, that holds a
// read or a write transaction until it is released (or destroyed). Its
// locks end with its process, so nothing the library keeps in this test
// process can hold them on after the release.
class Holder {
public:
    Holder(const std::string &db, bool write)
    {
        int ready[2], go[2];
        // Close-on-exec: a command started meanwhile must not keep the
        // holder's pipe open.
        if (pipe2(ready, O_CLOEXEC) != 0) return;
        if (pipe2(go, O_CLOEXEC) != 0) {
            close(ready[0]);
            close(ready[1]);
            return;
        }
        pid_ = fork();
        if (pid_ < 0) {
            for (int fd : {ready[0], ready[1], go[0], go[1]}) close(fd);
            return;
        }
        if (pid_ == 0) {
            close(ready[0]);
            close(go[1]);
            sqlite3 *h = nullptr;
            const char held =
                sqlite3_open(db.c_str(), &h) == SQLITE_OK &&
                        sqlite3_exec(h, write ? "BEGIN IMMEDIATE" : "BEGIN; SELECT count(*) FROM t",
                                     nullptr, nullptr, nullptr) == SQLITE_OK
                    ? 'y'
                    : 'n';
            if (::write(ready[1], &held, 1) == 1) {
                char c;
                while (read(go[0], &c, 1) < 0 && errno == EINTR) {}
            }
            _exit(0);
        }
        close(ready[1]);
        close(go[0]);
        go_ = go[1];
        char held = 'n';
        ssize_t n;
        while ((n = read(ready[0], &held, 1)) < 0 && errno == EINTR) {}
        held_ = pid_ > 0 && n == 1 && held == 'y';
        close(ready[0]);
    }
    ~Holder() { release(); }
    bool held() const { return held_; }
    // Ends the other session's process, and with it its locks.
    void release()
    {
        if (go_ >= 0) close(go_);
        go_ = -1;
        if (pid_ > 0)
            while (waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {}
        pid_ = -1;
    }

private:
    pid_t pid_ = -1;
    int go_ = -1;
    bool held_ = false;
};

TEST_F(Hostile, ALoadWaitsForTheWriteLockOnceOrFailsNamingIt)
{
    // 200,000 rows (about 4 MB of table pages) are more than the page cache
    // keeps: the load writes pages out while it runs, which needs the
    // readers gone (and used to wait the whole busy timeout each time).
    std::string data;
    for (int i = 1; i <= 200000; ++i) data += std::to_string(i) + ",abcdefgh\n";
    const std::string big = input("big.csv", data);
    const std::string locked = "E_QX0150 Database 'kpload_h' is locked by another session ";
    struct Case {
        const char *name;
        bool write, released;
        std::string out;
        int status;
    } cases[] = {
        // Another load's write lock: wait for it, then load.
        {"write released", true, true, "loading\n" + counts(200000, 200000, 0), 0},
        {"write held", true, false,
         locked + "(taking the write lock for the load): database is locked.\n", 1},
        // A reader: the load runs on, its commit waits for the reader.
        {"read released", false, true, "loading\n" + counts(200000, 200000, 0), 0},
        {"read held", false, false,
         "loading\n" + locked + "(commit): database is locked.\n" + counts(200000, 0, 0), 1},
    };
    const std::string saved = contents(db_);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        RunResult r;
        {
            Holder other(db_, c.write);
            ASSERT_TRUE(other.held());
            std::atomic<bool> done{false};
            std::thread runner([&] {
                r = load({big}, {}, {{"QX_KPLOAD_BUSY_TIMEOUT", c.released ? "60000" : "500"}});
                done = true;
            });
            if (c.released) {
                // The lock is let go once the load waits for it, however
                // long the load takes to get there.
                pid_t command = 0;
                while (!done && (command = kpload_child()) == 0) usleep(1000);
                bool waited = false;
                while (!done && !(waited = sleeping(command))) usleep(1000);
                EXPECT_TRUE(waited);
                other.release();
            }
            runner.join();
        }
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.status, c.status);
        if (c.status == 0)
            EXPECT_EQ(kpload_test::query_rows(db_, "select count(*), sum(id) from t"),
                      "200001|20000100009\n");
        else
            EXPECT_EQ(contents(db_), saved);
        std::ofstream(db_, std::ios::binary | std::ios::trunc) << saved;
    }
}

TEST_F(Hostile, LoadsIntoOneTableRunOneAfterTheOther)
{
    std::vector<std::string> files;
    for (int k = 0; k < 3; ++k) {
        std::string data;
        for (int i = 1; i <= 2000; ++i) data += std::to_string(k * 10000 + i) + ",l\n";
        files.push_back(input("l" + std::to_string(k) + ".csv", data));
    }
    RunResult results[3];
    std::vector<std::thread> loads;
    for (int k = 0; k < 3; ++k)
        loads.emplace_back([&, k] {
            results[k] =
                load({files[static_cast<size_t>(k)]}, {}, {{"QX_KPLOAD_BUSY_TIMEOUT", "60000"}});
        });
    for (std::thread &t : loads) t.join();
    for (const RunResult &r : results) {
        EXPECT_EQ(r.out, "loading\n" + counts(2000, 2000, 0));
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.status, 0);
    }
    EXPECT_EQ(kpload_test::query_rows(db_, "select count(*), sum(id) from t"), "6001|66003009\n");
}

// ---- datastream spools -------------------------------------------------------

TEST_F(Hostile, ASignalLeavesNoSpoolBehindAndAKilledLoadsSpoolIsRemovedLater)
{
    // The stream reads a FIFO: it waits there until the test has signalled
    // the command and then lets the FIFO go.
    const std::string fifo = path("in/fifo.csv");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string saved = contents(db_);
    // The command gets these signals as they are by default, however this
    // test was started.
    struct sigaction dfl {
    }, old[3];
    dfl.sa_handler = SIG_DFL;
    const int ending[] = {SIGINT, SIGTERM, SIGHUP};
    for (int k = 0; k < 3; ++k) sigaction(ending[k], &dfl, &old[k]);
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGKILL}) {
        SCOPED_TRACE(sig);
        RunResult r;
        std::atomic<bool> done{false};
        std::thread runner([&] {
            r = load({fifo}, {"--datastream", "1"});
            done = true;
        });
        int writer = -1;
        while (!done && (writer = open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC)) < 0)
            usleep(5000);
        pid_t command = 0;
        while (!done && (command = kpload_child()) == 0) usleep(5000);
        if (command > 0) kill(command, sig);
        runner.join();
        if (writer >= 0) close(writer);
        EXPECT_EQ(r.out, "loading\n");
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.status, 128 + sig);
        EXPECT_EQ(contents(db_), saved);
        if (sig != SIGKILL) {
            EXPECT_TRUE(spools_gone());
        }
    }
    for (int k = 0; k < 3; ++k) sigaction(ending[k], &old[k], nullptr);
    // After kill -9 the spool stayed; the next datastream load removes it,
    // and leaves a spool of a process that lives alone.
    EXPECT_FALSE(spools_gone());
    const std::string living = path("tmp/kpload-streams-" + std::to_string(getpid()) + "-AbCdEf");
    ASSERT_EQ(mkdir(living.c_str(), 0700), 0);
    RunResult r = load({input("a.csv", "1,a\n")}, {"--datastream", "1"});
    EXPECT_EQ(r.out, "loading\n" + counts(1, 1, 0));
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(rows(), "9|before\n1|a\n");
    std::vector<std::string> left;
    for (const auto &e : std::filesystem::directory_iterator(path("tmp")))
        left.push_back(e.path().string());
    EXPECT_EQ(left, std::vector<std::string>{living});
}

TEST_F(Hostile, AFullTemporaryDirectoryIsToldAsSuch)
{
    // 20,000 rows do not fit into spools of at most 64 KiB.
    std::string data;
    for (int i = 1; i <= 20000; ++i) data += std::to_string(i) + ",abcdefgh\n";
    const std::string big = input("big.csv", data);
    const std::string saved = contents(db_);
    RunResult r = load_with_file_size_limit({big}, {"--datastream", "1"}, 64 * 1024);
    EXPECT_EQ(r.out, "loading\nE_QX0133 The datastream copy failed: datastream 1 ended before it "
                     "finished its load\n" +
                         counts(20000, 0, 0));
    EXPECT_EQ(r.err, "datastream 1: its rows cannot be kept: its spool in '" + path("tmp") +
                         "': File too large (the process's file size limit, ulimit -f)\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(contents(db_), saved);
    EXPECT_TRUE(spools_gone());
}

// ---- failures after the commit ----------------------------------------------

TEST_F(Hostile, AFailureAfterTheCommitReportsTheCommittedRows)
{
    // Statistics need a new page in the database file; a file-size limit
    // at the size the load leaves makes them fail after the commit.
    const std::string a = input("a.csv", "1,a\n2,b\n");
    const std::string saved = contents(db_);
    struct Case {
        std::vector<std::string> options;
        std::string counts;
    } cases[] = {
        {{"--stats"}, counts(2, 2, 0)},
        {{"--stats", "--cluster"}, "loaded 2 records\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.options.back());
        std::vector<std::string> plain(c.options.begin() + 1, c.options.end());
        ASSERT_EQ(load({a}, plain).status, 0);
        const off_t size = static_cast<off_t>(std::filesystem::file_size(db_));
        std::ofstream(db_, std::ios::binary | std::ios::trunc) << saved;

        RunResult r = load_with_file_size_limit({a}, c.options, size);
        EXPECT_EQ(r.out, "loading\nE_QX0100 create stats: disk I/O error (a file would pass the "
                         "process's file size limit, ulimit -f).\n" +
                             c.counts);
        EXPECT_EQ(r.err, "The loaded records are committed; creating statistics for t failed\n");
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(rows(), "9|before\n1|a\n2|b\n");
        std::ofstream(db_, std::ios::binary | std::ios::trunc) << saved;
    }
}

TEST_F(Hostile, AClosedStandardOutputIsReportedNotADeathBySignal)
{
    const std::string good = input("good.csv", "1,a\n2,b\n");
    const std::string bad = input("bad.csv", "3,c\nx,d\n");
    const std::string lost = "Cannot write to standard output: Broken pipe\n";
    struct Case {
        std::string file;
        std::vector<std::string> options;
        std::string err, rows;
    } cases[] = {
        {good, {}, lost + "The loaded records are committed\n", "9|before\n1|a\n2|b\n"},
        {good,
         {"--datastream", "1"},
         lost + "The loaded records are committed\n",
         "9|before\n1|a\n2|b\n1|a\n2|b\n"},
        // Rolled back (the reason shown first): nothing to retry twice, the
        // loss is still told.
        {bad,
         {},
         "File '" + bad +
             "', record 2, column 'id': not a valid number (reading 'x' as integer)\n" + lost,
         "9|before\n1|a\n2|b\n1|a\n2|b\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file + " " + testing::PrintToString(c.options));
        RunResult r = run_with_closed_stdout(arguments({c.file}, c.options), environment({}));
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(rows(), c.rows);
    }
}

}  // namespace
