// Datastream loads. The parent prepares the streams (a private spool
// directory, mode 0700, and the merge of "copy table T from external");
// each stream process loads its slice of the input through the load
// handle into a spool of its own: a SQLite file holding a table of the
// target's name and columns. A stream that finished closes its spool and
// then marks it done ("stream-K.done": its row count). The copy statement
// runs in the parent while the streams may still be loading: the merge
// takes the streams in order, waits for each one's mark while its process
// lives, and inserts the spool's rows into the session's transaction, so
// that the command's commit or rollback decides about every stream. A
// stream whose process ended without a mark, a mark that does not match
// its spool, or a row the table refuses fails the copy, and nothing of it
// stays in the transaction.
#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <new>
#include <string>
#include <vector>

#include "eqrt_engine.h"
#include "load/rowwriter.h"
#include "zelkint.h"

namespace zelk {

struct DatastreamState {
    pid_t owner = 0;     // the process that prepared the streams
    std::string dir;     // the private spool directory
    std::string parent;  // the temporary directory it is in
    std::string table;   // the target (SQLite) table
    struct Column {
        std::string name, type;
        bool notnull = false;
    };
    std::vector<Column> columns;
    std::vector<pid_t> pids;  // per stream: the process loading it (0: none told)
    bool registered = false;  // the copy merge is ours
    std::string database;     // the database file
    FileId log;               // the --log file the parent created
    // In a stream's process:
    sqlite3 *spool = nullptr;
    int32_t stream = -1;
};

namespace {

constexpr const char *kColumnsTable = "zelk_spool_columns";

std::string spool_path(const DatastreamState *d, int32_t k)
{
    return d->dir + "/stream-" + std::to_string(k) + ".db";
}
std::string mark_path(const DatastreamState *d, int32_t k)
{
    return d->dir + "/stream-" + std::to_string(k) + ".done";
}

// A full temporary directory (or a file-size limit) is told as such, not
// as a full table.
bool no_room(int e) { return e == ENOSPC || e == EDQUOT || e == EFBIG; }

std::string spool_failure(const std::string &what, int e)
{
    if (no_room(e)) return what + ": it is full (" + std::strerror(e) + ")";
    return what + ": " + std::strerror(e);
}

bool exists(const std::string &path)
{
    struct stat sb;
    return ::lstat(path.c_str(), &sb) == 0;
}

// A declared type the spool can repeat: words, digits, blanks and the
// punctuation of a length ("decimal(12, 2)").
bool plain_type(const std::string &t)
{
    for (char c : t)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
              c == ' ' || c == '_' || c == '(' || c == ')' || c == ',' || c == '+' || c == '-' ||
              c == '.'))
            return false;
    return true;
}

// Runs one statement (no parameters); false with *err.
bool exec1(sqlite3 *db, const std::string &sql, std::string *err)
{
    char *msg = nullptr;
    if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &msg) == SQLITE_OK) return true;
    if (err) *err = msg ? msg : sqlite3_errmsg(db);
    sqlite3_free(msg);
    return false;
}

bool read_target_columns(sqlite3 *db, DatastreamState *d, std::string *err)
{
    sqlite3_stmt *q = nullptr;
    if (sqlite3_prepare_v2(
            db, "select name, type, \"notnull\" from main.pragma_table_info(?1) order by cid", -1,
            &q, nullptr) != SQLITE_OK) {
        *err = sqlite3_errmsg(db);
        return false;
    }
    sqlite3_bind_text(q, 1, d->table.c_str(), -1, SQLITE_TRANSIENT);
    int rc;
    while ((rc = sqlite3_step(q)) == SQLITE_ROW) {
        DatastreamState::Column c;
        const unsigned char *n = sqlite3_column_text(q, 0);
        const unsigned char *t = sqlite3_column_text(q, 1);
        c.name = n ? reinterpret_cast<const char *>(n) : "";
        c.type = t ? reinterpret_cast<const char *>(t) : "";
        c.notnull = sqlite3_column_int(q, 2) != 0;
        if (!plain_type(c.type)) {
            sqlite3_finalize(q);
            *err = "column '" + c.name + "' has a type that cannot be loaded through datastreams";
            return false;
        }
        d->columns.push_back(std::move(c));
    }
    if (rc != SQLITE_DONE) *err = sqlite3_errmsg(db);
    sqlite3_finalize(q);
    if (rc != SQLITE_DONE) return false;
    if (d->columns.empty()) {
        *err = "table '" + d->table + "' has no columns";
        return false;
    }
    return true;
}

// The --log file of a processed argument list, or "".
std::string log_file_of(int32_t count, char *const *args)
{
    std::string name;
    for (int32_t i = 0; i + 1 < count && args[i] && args[i + 1]; ++i)
        if (std::strcmp(args[i], "--log") == 0 || std::strcmp(args[i], "-l") == 0) name = args[++i];
    return name;
}

// Removes what is in a spool directory (given as an open descriptor) and
// the directory itself; symbolic links are removed, never followed. Uses
// system calls only, so that a signal handler may run it.
void remove_dir_entries(int fd)
{
    alignas(8) char buf[4096];
    for (;;) {
        long n = ::syscall(SYS_getdents64, fd, buf, sizeof buf);
        if (n <= 0) break;
        for (long off = 0; off < n;) {
            struct Entry {
                uint64_t ino;
                int64_t off;
                unsigned short reclen;
                unsigned char type;
                char name[1];
            };
            const auto *e = reinterpret_cast<const Entry *>(buf + off);
            off += e->reclen;
            const char *name = e->name;
            if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0')))
                continue;
            ::unlinkat(fd, name, 0);
        }
    }
}

bool remove_dir_safely(const char *dir)
{
    int fd = ::open(dir, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return false;
    remove_dir_entries(fd);
    ::close(fd);
    return ::rmdir(dir) == 0;
}

// Removes the spool directory and what is in it (the directory is ours:
// nothing else writes there).
void remove_spool_dir(const std::string &dir)
{
    if (!dir.empty()) remove_dir_safely(dir.c_str());
}

// The spool directory of this process, for a signal handler: its path is
// kept in a static buffer while the directory exists.
char g_spool_dir[PATH_MAX];
volatile sig_atomic_t g_spool_armed = 0;
pid_t g_spool_owner = 0;

// Spool directories are named after the process that made them, so that
// a later load can tell the ones whose process is gone (killed, crashed).
constexpr const char *kSpoolPrefix = "kpload-streams-";

// The process id in the name of a spool directory, or 0.
pid_t spool_owner(const char *name)
{
    size_t n = std::strlen(kSpoolPrefix);
    if (std::strncmp(name, kSpoolPrefix, n) != 0) return 0;
    const char *p = name + n;
    long pid = 0;
    const char *digits = p;
    while (*p >= '0' && *p <= '9' && pid < 100000000) pid = pid * 10 + (*p++ - '0');
    if (p == digits || *p != '-' || std::strlen(p + 1) != 6) return 0;
    return static_cast<pid_t>(pid);
}

// Removes this user's spool directories in `parent` whose process has
// ended without removing them.
void remove_stale_spools(const std::string &parent)
{
    DIR *dp = ::opendir(parent.c_str());
    if (!dp) return;
    const uid_t me = ::geteuid();
    while (struct dirent *e = ::readdir(dp)) {
        pid_t pid = spool_owner(e->d_name);
        if (pid <= 0 || pid == ::getpid()) continue;
        if (::kill(pid, 0) == 0 || errno != ESRCH) continue;  // alive (or not ours to ask)
        std::string path = parent + "/" + e->d_name;
        struct stat sb;
        if (::lstat(path.c_str(), &sb) != 0 || !S_ISDIR(sb.st_mode) || sb.st_uid != me) continue;
        remove_dir_safely(path.c_str());
    }
    ::closedir(dp);
}

void sleep_briefly()
{
    struct timespec ts {
        0, 10 * 1000 * 1000
    };
    nanosleep(&ts, nullptr);
}

// Waits until stream k is marked done; false with *err when its process
// ended without marking it.
bool wait_for_stream(const DatastreamState *d, int32_t k, std::string *err)
{
    const std::string mark = mark_path(d, k);
    for (;;) {
        if (exists(mark)) return true;
        pid_t pid = d->pids[static_cast<size_t>(k)];
        if (pid <= 0) {
            *err = "datastream " + std::to_string(k + 1) + " was not started";
            return false;
        }
        siginfo_t info;
        std::memset(&info, 0, sizeof info);
        int rc = ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT);
        if (rc < 0 && errno == EINTR) continue;
        if ((rc == 0 && info.si_pid == pid) || (rc < 0 && errno == ECHILD)) {
            // The process has ended (its exit is left for the command to reap).
            if (exists(mark)) return true;
            *err = "datastream " + std::to_string(k + 1) + " ended before it finished its load";
            return false;
        }
        if (rc < 0) {
            *err = "cannot watch datastream " + std::to_string(k + 1) + ": " + std::strerror(errno);
            return false;
        }
        sleep_briefly();
    }
}

// The row count of a stream's mark ("rows N\n"); false when malformed.
bool read_mark(const std::string &path, uint64_t *rows)
{
    FILE *f = std::fopen(path.c_str(), "re");
    if (!f) return false;
    char buf[64] = {};
    size_t n = std::fread(buf, 1, sizeof buf - 1, f);
    std::fclose(f);
    std::string_view t(buf, n);
    if (t.substr(0, 5) != "rows " || t.size() < 7 || t.back() != '\n') return false;
    t = t.substr(5, t.size() - 6);
    uint64_t v = 0;
    for (char c : t) {
        if (c < '0' || c > '9' || v > (UINT64_MAX - 9) / 10) return false;
        v = v * 10 + static_cast<unsigned>(c - '0');
    }
    *rows = v;
    return true;
}

// Inserts the rows of stream k's spool into the session's table.
bool merge_stream(const DatastreamState *d, sqlite3 *db, int32_t k, std::string *err)
{
    const std::string label = "datastream " + std::to_string(k + 1);
    uint64_t expected = 0;
    if (!read_mark(mark_path(d, k), &expected)) {
        *err = label + ": its completion mark is malformed";
        return false;
    }
    sqlite3 *spool = nullptr;
    if (sqlite3_open_v2(spool_path(d, k).c_str(), &spool, SQLITE_OPEN_READONLY, nullptr) !=
        SQLITE_OK) {
        *err =
            label + ": cannot open its spool: " + (spool ? sqlite3_errmsg(spool) : "out of memory");
        sqlite3_close(spool);
        return false;
    }
    std::vector<std::string> cols;
    bool ok = true;
    sqlite3_stmt *q = nullptr;
    std::string sql = std::string("select name from ") + kColumnsTable + " order by position";
    if (sqlite3_prepare_v2(spool, sql.c_str(), -1, &q, nullptr) != SQLITE_OK) {
        ok = false;
    } else {
        int rc;
        while ((rc = sqlite3_step(q)) == SQLITE_ROW) {
            const unsigned char *t = sqlite3_column_text(q, 0);
            cols.emplace_back(t ? reinterpret_cast<const char *>(t) : "");
        }
        ok = rc == SQLITE_DONE && !cols.empty();
    }
    sqlite3_finalize(q);
    q = nullptr;
    if (!ok) *err = label + ": its spool names no columns";

    sqlite3_stmt *ins = nullptr;
    if (ok) {
        std::string list, marks;
        for (size_t c = 0; c < cols.size(); ++c) {
            list += (c ? ", " : "") + zload::quote_sqlite_id(cols[c]);
            marks += c ? ", ?" : "?";
        }
        sql =
            "select " + list + " from main." + zload::quote_sqlite_id(d->table) + " order by rowid";
        std::string isql = "insert into main." + zload::quote_sqlite_id(d->table) + " (" + list +
                           ") values (" + marks + ")";
        if (sqlite3_prepare_v2(spool, sql.c_str(), -1, &q, nullptr) != SQLITE_OK) {
            *err = label + ": cannot read its spool: " + sqlite3_errmsg(spool);
            ok = false;
        } else if (sqlite3_prepare_v2(db, isql.c_str(), -1, &ins, nullptr) != SQLITE_OK) {
            *err = label + ": " + sqlite3_errmsg(db);
            ok = false;
        }
    }
    uint64_t rows = 0;
    if (ok) {
        int rc;
        while ((rc = sqlite3_step(q)) == SQLITE_ROW) {
            for (int c = 0; c < static_cast<int>(cols.size()); ++c)
                sqlite3_bind_value(ins, c + 1, sqlite3_column_value(q, c));
            int irc = sqlite3_step(ins);
            sqlite3_reset(ins);
            if (irc != SQLITE_DONE) {
                *err = label + ": row " + std::to_string(rows + 1) +
                       " cannot be stored: " + sqlite3_errmsg(db);
                ok = false;
                break;
            }
            // A conflict rule or trigger that skips the row leaves it unstored:
            // the stream counted it as loaded, so the copy cannot stand.
            if (sqlite3_changes(db) == 0) {
                *err = label + ": row " + std::to_string(rows + 1) +
                       " was not stored: the table ignored it";
                ok = false;
                break;
            }
            ++rows;
        }
        if (ok && rc != SQLITE_DONE) {
            *err = label + ": cannot read its spool: " + sqlite3_errmsg(spool);
            ok = false;
        }
    }
    if (ok && rows != expected) {
        *err = label + ": its spool holds " + std::to_string(rows) + " rows, its stream loaded " +
               std::to_string(expected);
        ok = false;
    }
    sqlite3_finalize(q);
    sqlite3_finalize(ins);
    sqlite3_close(spool);
    if (ok) {
        ::unlink(spool_path(d, k).c_str());
        ::unlink(mark_path(d, k).c_str());
    }
    return ok;
}

// The merge step of "copy table T from external" (registered with the
// session): every stream in order, all or nothing.
int32_t copy_merge(void *state, sqlite3 *db, const char *table, int32_t streams, char *error,
                   size_t error_size)
{
    auto *d = static_cast<DatastreamState *>(state);
    std::string err;
    auto failed = [&](const std::string &text) {
        if (error && error_size) std::snprintf(error, error_size, "%s", text.c_str());
        return 1;
    };
    if (!d || getpid() != d->owner)
        return failed("the datastreams were prepared by another process");
    if (!table || d->table != table)
        return failed("the datastreams were prepared for another table");
    if (streams != static_cast<int32_t>(d->pids.size()))
        return failed("the datastreams were prepared for another number of streams");
    if (!exec1(db, "savepoint zelk_merge", &err)) return failed(err);
    bool ok = true;
    for (int32_t k = 0; ok && k < streams; ++k)
        ok = wait_for_stream(d, k, &err) && merge_stream(d, db, k, &err);
    if (!ok) {
        exec1(db, "rollback to savepoint zelk_merge", nullptr);
        exec1(db, "release savepoint zelk_merge", nullptr);
        return failed(err);
    }
    if (!exec1(db, "release savepoint zelk_merge", &err)) {
        exec1(db, "rollback to savepoint zelk_merge", nullptr);
        exec1(db, "release savepoint zelk_merge", nullptr);
        return failed(err);
    }
    return 0;
}

}  // namespace

void datastream_state_free(DatastreamState *d)
{
    if (!d) return;
    if (d->spool) sqlite3_close(d->spool);
    if (getpid() == d->owner) {
        if (d->registered) eqrt_engine_set_copy_merge(nullptr, nullptr);
        g_spool_armed = 0;
        remove_spool_dir(d->dir);
    }
    delete d;
}

sqlite3 *datastream_open_spool(ZelkLoad *h, std::string *table, std::string *err)
{
    DatastreamState *d = datastream_state(h);
    if (!d) {
        *err = "the datastreams were not prepared";
        return nullptr;
    }
    if (getpid() == d->owner) {
        *err = "a datastream is loaded by a process of its own, not by the one that prepared the "
               "streams";
        return nullptr;
    }
    if (d->spool) {
        *err = "the stream's spool is already open";
        return nullptr;
    }
    int32_t k = connection_endpoint(h->connection);
    if (k < 0 || static_cast<size_t>(k) >= d->pids.size()) {
        *err = "the connection is not one of the prepared datastreams";
        return nullptr;
    }
    const std::string path = spool_path(d, k);
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
        *err =
            errno == EEXIST
                ? "datastream " + std::to_string(k + 1) + " is already being loaded"
                : spool_failure("cannot create the spool of datastream " + std::to_string(k + 1) +
                                    " in the temporary directory '" + d->parent + "'",
                                errno);
        return nullptr;
    }
    ::close(fd);
    sqlite3 *db = nullptr;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) !=
        SQLITE_OK) {
        *err = "cannot open the spool of datastream " + std::to_string(k + 1) + ": " +
               (db ? sqlite3_errmsg(db) : "out of memory");
        sqlite3_close(db);
        return nullptr;
    }
    // A scratch file: no durability needed, but savepoints must roll back.
    std::string sql = "pragma journal_mode=memory; pragma synchronous=off; create table main." +
                      zload::quote_sqlite_id(d->table) + " (";
    for (size_t c = 0; c < d->columns.size(); ++c) {
        const DatastreamState::Column &col = d->columns[c];
        sql += (c ? ", " : "") + zload::quote_sqlite_id(col.name);
        if (!col.type.empty()) sql += " " + col.type;
        if (col.notnull) sql += " not null";
    }
    sql += "); create table " + std::string(kColumnsTable) + " (position integer, name text);";
    if (!exec1(db, sql, err)) {
        *err = "cannot set up the spool of datastream " + std::to_string(k + 1) + ": " + *err;
        sqlite3_close(db);
        return nullptr;
    }
    d->spool = db;
    d->stream = k;
    *table = d->table;
    return db;
}

bool datastream_spool_columns(ZelkLoad *h, const std::vector<std::string> &written,
                              std::string *err)
{
    DatastreamState *d = datastream_state(h);
    if (!d || !d->spool) {
        *err = "the stream's spool is not open";
        return false;
    }
    sqlite3_stmt *q = nullptr;
    std::string sql = std::string("insert into ") + kColumnsTable + " values (?1, ?2)";
    if (!exec1(d->spool, std::string("delete from ") + kColumnsTable, err) ||
        sqlite3_prepare_v2(d->spool, sql.c_str(), -1, &q, nullptr) != SQLITE_OK) {
        if (q == nullptr && err->empty()) *err = sqlite3_errmsg(d->spool);
        return false;
    }
    bool ok = true;
    for (size_t k = 0; ok && k < written.size(); ++k) {
        sqlite3_bind_int64(q, 1, static_cast<sqlite3_int64>(k));
        sqlite3_bind_text(q, 2, written[k].c_str(), -1, SQLITE_TRANSIENT);
        ok = sqlite3_step(q) == SQLITE_DONE;
        sqlite3_reset(q);
    }
    if (!ok) *err = sqlite3_errmsg(d->spool);
    sqlite3_finalize(q);
    return ok;
}

bool datastream_close_spool(ZelkLoad *h, bool finished, uint64_t rows, std::string *err)
{
    DatastreamState *d = datastream_state(h);
    if (!d || !d->spool) {
        if (finished) *err = "the stream's spool is not open";
        return !finished;
    }
    bool ok = sqlite3_close(d->spool) == SQLITE_OK;
    if (!ok) {
        // Statements still open: release them with the connection.
        sqlite3_close_v2(d->spool);
        if (finished)
            *err = "cannot close the spool of datastream " + std::to_string(d->stream + 1);
    }
    d->spool = nullptr;
    if (!finished || !ok) return !finished;
    // The mark appears whole or not at all.
    const std::string mark = mark_path(d, d->stream);
    const std::string tmp = mark + ".tmp";
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    std::string text = "rows " + std::to_string(rows) + "\n";
    ok = fd >= 0 && ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    if (fd >= 0) ok = ::close(fd) == 0 && ok;
    ok = ok && ::rename(tmp.c_str(), mark.c_str()) == 0;
    if (!ok) {
        *err = spool_failure("cannot mark datastream " + std::to_string(d->stream + 1) +
                                 " finished in the temporary directory '" + d->parent + "'",
                             errno);
        ::unlink(tmp.c_str());
    }
    return ok;
}

std::string datastream_spool_full(ZelkLoad *h)
{
    DatastreamState *d = datastream_state(h);
    if (!d || !d->spool) return {};
    const int e = sqlite3_system_errno(d->spool);
    if ((sqlite3_extended_errcode(d->spool) & 0xff) != SQLITE_FULL && !no_room(e)) return {};
    return "datastream " + std::to_string(d->stream + 1) +
           ": its rows cannot be kept: the temporary directory '" + d->parent + "' is full (" +
           (no_room(e) ? std::strerror(e) : "no space left") + ")";
}

void datastream_log_targets(ZelkLoad *h, LogTargets *t)
{
    if (DatastreamState *d = datastream_state(h)) {
        t->database = d->database;
        t->expected = d->log;
    }
}

}  // namespace zelk

using namespace zelk;

extern "C" {

int zelkload_prepare_datastreams(ZelkLoad *h, int32_t streams, int32_t count,
                                 char *const *arguments)
{
    if (!h || !h->internal) return 0;
    auto refuse = [&](std::string text) {
        handle_error(h, std::move(text));
        return 0;
    };
    DatastreamState *&slot = datastream_state(h);
    if (slot) return refuse("the datastreams are already prepared");
    if (count < 0 || (count > 0 && !arguments)) return refuse("no load options");
    char table[1024];
    if (eqrt_engine_target(table, sizeof table) != EQRT_LOAD_COPY)
        return refuse("no copy with datastreams is prepared in the database session");
    if (streams < 1 || streams != eqrt_engine_endpoint_count())
        return refuse("the number of datastreams is not the one prepared");
    char msg[512] = "";
    sqlite3 *db = eqrt_engine_session(msg, sizeof msg);
    if (!db) return refuse(std::string("no database session: ") + (msg[0] ? msg : "not connected"));

    auto *d = new (std::nothrow) DatastreamState;
    if (!d) return refuse("out of memory");
    d->owner = getpid();
    d->table = table;
    d->pids.assign(static_cast<size_t>(streams), 0);
    std::string err;
    if (!read_target_columns(db, d, &err)) {
        delete d;
        return refuse(err);
    }
    const char *tmp = std::getenv("TMPDIR");
    const std::string parent = tmp && *tmp == '/' ? tmp : "/tmp";
    remove_stale_spools(parent);
    std::string templ = parent + "/" + kSpoolPrefix + std::to_string(getpid()) + "-XXXXXX";
    std::vector<char> buf(templ.begin(), templ.end());
    buf.push_back('\0');
    if (buf.size() > sizeof g_spool_dir || !::mkdtemp(buf.data())) {
        const int e = buf.size() > sizeof g_spool_dir ? ENAMETOOLONG : errno;
        delete d;
        return refuse(spool_failure(
            "cannot make the datastreams' spool directory in the temporary directory '" + parent +
                "'",
            e));
    }
    d->dir = buf.data();
    d->parent = parent;
    ::chmod(d->dir.c_str(), 0700);
    slot = d;  // from here on the handle removes the directory
    std::memcpy(g_spool_dir, buf.data(), buf.size());
    g_spool_owner = getpid();
    g_spool_armed = 1;

    // The streams append to the log that is created here once, after the
    // same checks as a single-node load's.
    if (const char *file = sqlite3_db_filename(db, "main")) d->database = file;
    std::string log = log_file_of(count, arguments);
    if (!log.empty()) {
        LogTargets targets;
        targets.database = d->database;
        targets.files = h->files;
        targets.file_count = h->file_count;
        int fd = open_log_file(log, targets, &d->log, &err);
        if (fd < 0) return refuse(err);
        ::close(fd);
    }
    eqrt_engine_set_copy_merge(copy_merge, d);
    d->registered = true;
    return 1;
}

void zelkload_datastream_remove_spools(void)
{
    if (g_spool_armed && getpid() == g_spool_owner) {
        g_spool_armed = 0;
        remove_dir_safely(g_spool_dir);
    }
}

int zelkload_datastream_started(ZelkLoad *h, const char *port, const char *user, int32_t pid)
{
    if (!h || !h->internal || !port || !user || pid <= 0) return 0;
    DatastreamState *d = datastream_state(h);
    if (!d || getpid() != d->owner) return 0;
    for (int32_t k = 0; static_cast<size_t>(k) < d->pids.size(); ++k) {
        char host[256], p[256], u[256];
        if (eqrt_engine_endpoint(k, host, p, u, sizeof p) == 0 && std::strcmp(p, port) == 0 &&
            std::strcmp(u, user) == 0) {
            d->pids[static_cast<size_t>(k)] = static_cast<pid_t>(pid);
            return 1;
        }
    }
    return 0;
}

}  // extern "C"
