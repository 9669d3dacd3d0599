// Datastream loads. The parent prepares the streams (a private spool
// directory, mode 0700, and the merge of "copy table T from external");
// each stream process loads its slice of the input through the load
// handle: it reads and converts its rows and writes them, once, into a
// spool of its own, a file of blocks of typed values (load/rowspool.h). A
// stream that finished closes its spool and then marks it done
// ("stream-K.done": its row count). The copy statement runs in the parent
// while the streams are still loading: the merge takes the streams in
// order and reads each one's spool as it grows, inserting the rows into
// the session's transaction with the same batched insert a single-node
// load uses, so that the command's commit or rollback decides about every
// stream. A stream whose process ended without a mark, a mark that does
// not match its spool, or a row the table refuses fails the copy, and
// nothing of it stays in the transaction.
//
// While the copy runs, a stream stays at most kRunAhead bytes ahead of
// what the copy has read of its spool (it waits before writing a block),
// and the copy frees the part of a spool it has read: neither memory nor
// the temporary directory holds a whole input.
#include <dirent.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <limits.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "eqrt_engine.h"
#include "load/rejects.h"
#include "load/rowspool.h"
#include "load/rowwriter.h"
#include "zelkint.h"

namespace zelk {

struct DatastreamState {
    pid_t owner = 0;     // the process that prepared the streams
    std::string dir;     // the private spool directory
    std::string parent;  // the temporary directory it is in
    std::string table;   // the target (SQLite) table
    std::vector<TableColumn> columns;
    std::vector<pid_t> pids;  // per stream: the process loading it (0: none told)
    bool registered = false;  // the copy merge is ours
    std::string database;     // the database file
    std::string log_name;     // the --log file ("": none)
    FileId log;               // the --log file the parent created
    // The row the last merge refused (it stops at the first): its stream
    // (-1: none) and its line.
    int32_t refused_stream = -1;
    std::string refused_line;
    // Shared with the streams (one mapping made before they are forked):
    // [0] the copy's state, [1 + k] the bytes of stream k's spool it has
    // read.
    std::atomic<uint64_t> *shared = nullptr;
    size_t shared_bytes = 0;
    // In a stream's process:
    int spool_fd = -1;
    std::unique_ptr<zload::SpoolWriter> spool;
    int32_t stream = -1;
};

namespace {

// A stream waits before writing a block while it is this far ahead of the
// copy (only while the copy runs: before it starts and after it ended,
// nobody reads the spools).
constexpr uint64_t kRunAhead = 8u << 20;
enum : uint64_t { kCopyNotStarted = 0, kCopyRunning = 1, kCopyEnded = 2 };

std::string spool_path(const DatastreamState *d, int32_t k)
{
    return d->dir + "/stream-" + std::to_string(k) + ".spool";
}
std::string mark_path(const DatastreamState *d, int32_t k)
{
    return d->dir + "/stream-" + std::to_string(k) + ".done";
}
// The lines of the rejected rows a stream leaves for the command.
std::string rejects_path(const DatastreamState *d, int32_t k)
{
    return d->dir + "/stream-" + std::to_string(k) + ".rejects";
}

// A full temporary directory (or a file-size limit) is told as such, not
// as a full table.
bool no_room(int e) { return e == ENOSPC || e == EDQUOT || e == EFBIG; }

std::string spool_failure(const std::string &what, int e)
{
    if (e == EFBIG) return what + ": " + zload::write_error(e);
    if (no_room(e)) return what + ": it is full (" + std::strerror(e) + ")";
    return what + ": " + std::strerror(e);
}

bool exists(const std::string &path)
{
    struct stat sb;
    return ::lstat(path.c_str(), &sb) == 0;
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
            db,
            "select name, type, \"notnull\", dflt_value from main.pragma_table_info(?1) order by "
            "cid",
            -1, &q, nullptr) != SQLITE_OK) {
        *err = sqlite3_errmsg(db);
        return false;
    }
    sqlite3_bind_text(q, 1, d->table.c_str(), -1, SQLITE_TRANSIENT);
    int rc;
    while ((rc = sqlite3_step(q)) == SQLITE_ROW) {
        TableColumn c;
        const unsigned char *n = sqlite3_column_text(q, 0);
        const unsigned char *t = sqlite3_column_text(q, 1);
        c.name = n ? reinterpret_cast<const char *>(n) : "";
        c.type = t ? reinterpret_cast<const char *>(t) : "";
        c.notnull = sqlite3_column_int(q, 2) != 0;
        const unsigned char *dflt = sqlite3_column_text(q, 3);
        if (dflt) c.declared_default = reinterpret_cast<const char *>(dflt);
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

// Writes all of text to fd; 0, or the error number of the failure.
int write_all(int fd, std::string_view text)
{
    for (size_t at = 0; at < text.size();) {
        ssize_t n = ::write(fd, text.data() + at, text.size() - at);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return n < 0 ? errno : EIO;
        at += static_cast<size_t>(n);
    }
    return 0;
}

// Writes a new file of the stream's that appears whole or not at all
// (written beside it, then renamed); 0, or the error number of the failure.
int write_whole(const std::string &path, const std::string &text)
{
    const std::string tmp = path + ".tmp";
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    int e = fd < 0 ? errno : write_all(fd, text);
    if (fd >= 0 && ::close(fd) != 0 && e == 0) e = errno;
    if (e == 0 && ::rename(tmp.c_str(), path.c_str()) != 0) e = errno;
    if (e != 0) ::unlink(tmp.c_str());
    return e;
}

// A count written in decimal digits; false when it is not one.
bool parse_decimal(std::string_view t, uint64_t *out)
{
    if (t.empty()) return false;
    uint64_t v = 0;
    for (char c : t) {
        if (c < '0' || c > '9' || v > (UINT64_MAX - 9) / 10) return false;
        v = v * 10 + static_cast<unsigned>(c - '0');
    }
    *out = v;
    return true;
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
    return parse_decimal(t.substr(5, t.size() - 6), rows);
}

// Reads a stream's spool while its process still writes it: at the end of
// what is there so far it waits for more, until the stream is marked done
// (then the spool is whole) or its process has ended without a mark.
class SpoolTail {
public:
    SpoolTail(const DatastreamState *d, int32_t k)
        : d_(d), k_(k), label_("datastream " + std::to_string(k + 1))
    {}
    ~SpoolTail()
    {
        if (fd_ >= 0) ::close(fd_);
    }
    SpoolTail(const SpoolTail &) = delete;
    SpoolTail &operator=(const SpoolTail &) = delete;

    enum class Got { Data, End, Failed };

    // Reads exactly n bytes. End: the stream is done and its spool ended
    // right here (only where end_allowed: between blocks).
    Got read(unsigned char *buf, size_t n, bool end_allowed, std::string *err)
    {
        size_t got = 0;
        while (got < n) {
            if (fd_ < 0) {
                fd_ = ::open(spool_path(d_, k_).c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
                if (fd_ < 0) {
                    if (errno != ENOENT || marked_) {
                        *err = label_ + ": cannot open its spool: " + std::strerror(errno);
                        return Got::Failed;
                    }
                    if (!wait(err)) return Got::Failed;
                    continue;
                }
            }
            ssize_t r = ::read(fd_, buf + got, n - got);
            if (r > 0) {
                got += static_cast<size_t>(r);
                offset_ += static_cast<uint64_t>(r);
                pause_us_ = kFirstPauseUs;
                continue;
            }
            if (r < 0) {
                if (errno == EINTR) continue;
                *err = label_ + ": cannot read its spool: " + std::strerror(errno);
                return Got::Failed;
            }
            if (marked_) {
                if (got == 0 && end_allowed) return Got::End;
                *err = label_ + ": its spool ends in the middle of a block";
                return Got::Failed;
            }
            if (!wait(err)) return Got::Failed;
        }
        return Got::Data;
    }

    // The rows the stream's mark counts (once read() returned End).
    uint64_t marked_rows() const { return marked_rows_; }

    // Everything read so far is done with: the stream may write that much
    // further, and the space it took is given back (where the file system
    // can punch holes; the file keeps its size).
    void release()
    {
        d_->shared[1 + k_].store(offset_, std::memory_order_release);
        const uint64_t upto = offset_ & ~uint64_t{4095};
        if (fd_ >= 0 && upto > released_ &&
            ::fallocate(fd_, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE,
                        static_cast<off_t>(released_), static_cast<off_t>(upto - released_)) == 0)
            released_ = upto;
    }

private:
    static constexpr long kFirstPauseUs = 50, kLongestPauseUs = 500;

    // Takes the stream's mark when it is there; false with *err when it is
    // malformed.
    bool take_mark(std::string *err)
    {
        if (!read_mark(mark_path(d_, k_), &marked_rows_)) {
            *err = label_ + ": its completion mark is malformed";
            return false;
        }
        marked_ = true;
        return true;
    }

    // Waits a moment for more of the spool; false with *err when there
    // will be none.
    bool wait(std::string *err)
    {
        const std::string mark = mark_path(d_, k_);
        if (exists(mark)) return take_mark(err);
        pid_t pid = d_->pids[static_cast<size_t>(k_)];
        if (pid <= 0) {
            *err = label_ + " was not started";
            return false;
        }
        siginfo_t info;
        std::memset(&info, 0, sizeof info);
        int rc;
        while ((rc = ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT)) <
                   0 &&
               errno == EINTR) {}
        if ((rc == 0 && info.si_pid == pid) || (rc < 0 && errno == ECHILD)) {
            // The process has ended (its exit is left for the command to reap).
            if (exists(mark)) return take_mark(err);
            *err = label_ + " ended before it finished its load";
            return false;
        }
        if (rc < 0) {
            *err = "cannot watch " + label_ + ": " + std::strerror(errno);
            return false;
        }
        struct timespec ts {
            0, pause_us_ * 1000
        };
        nanosleep(&ts, nullptr);
        pause_us_ = std::min(pause_us_ * 2, kLongestPauseUs);
        return true;
    }

    const DatastreamState *d_;
    int32_t k_;
    std::string label_;
    int fd_ = -1;
    uint64_t offset_ = 0;    // bytes read
    uint64_t released_ = 0;  // bytes given back
    bool marked_ = false;
    uint64_t marked_rows_ = 0;
    long pause_us_ = kFirstPauseUs;
};

// The --log file as the merge writes to it (the notes of the rows it
// stores, and its refusal): appended to, as the streams append theirs, and
// only while it is the file the command created. It is opened once, when
// it is first written, and written a buffer of lines at a time.
class MergeLog {
public:
    explicit MergeLog(const DatastreamState *d) : d_(d) {}
    ~MergeLog()
    {
        if (fd_ >= 0) ::close(fd_);
    }
    MergeLog(const MergeLog &) = delete;
    MergeLog &operator=(const MergeLog &) = delete;

    // Adds a line; false with *err when the log cannot be written.
    bool add(std::string_view line, std::string *err)
    {
        if (d_->log_name.empty()) return true;
        text_.append(zload::one_line(line)).push_back('\n');
        return text_.size() < kBufferBytes || flush(err);
    }

    // Writes the lines added; false with *err when they cannot be.
    bool flush(std::string *err)
    {
        if (!failure_.empty()) {
            *err = failure_;
            return false;
        }
        if (text_.empty()) return true;
        if (fd_ < 0) {
            LogTargets targets;
            targets.database = d_->database;
            targets.append = true;
            targets.expected = d_->log;
            fd_ = open_log_file(d_->log_name, targets, nullptr, &failure_);
            if (fd_ < 0) {
                *err = failure_;
                return false;
            }
        }
        if (const int e = write_all(fd_, text_)) {
            failure_ = "cannot write the log file '" + d_->log_name + "': " + zload::write_error(e);
            *err = failure_;
            return false;
        }
        text_.clear();
        return true;
    }

private:
    static constexpr size_t kBufferBytes = 64u << 10;
    const DatastreamState *d_;
    int fd_ = -1;
    std::string text_;     // lines not written yet
    std::string failure_;  // why the log cannot be written ("": it can)
};

// Inserts the rows of stream k's spool into the session's table as the
// stream writes them; the notes of the rows stored go to the log.
bool merge_stream(DatastreamState *d, sqlite3 *db, int32_t k, MergeLog &log, std::string *err)
{
    const std::string label = "datastream " + std::to_string(k + 1);
    SpoolTail in(d, k);
    unsigned char head[zload::kSpoolHeaderSize];
    zload::SpoolHeader h;
    std::vector<unsigned char> payload;
    std::vector<unsigned char> notes_payload;  // of the Notes block before a Rows block
    // One block: false with *err (the stream's end is a failure here).
    auto read_block = [&](bool end_allowed, bool *ended) {
        *ended = false;
        SpoolTail::Got g = in.read(head, sizeof head, end_allowed, err);
        if (g == SpoolTail::Got::End) {
            *ended = true;
            return true;
        }
        if (g == SpoolTail::Got::Failed) return false;
        if (!zload::parse_spool_header(head, &h)) {
            *err = label + ": its spool is malformed";
            return false;
        }
        payload.resize(h.bytes);
        return h.bytes == 0 || in.read(payload.data(), h.bytes, false, err) == SpoolTail::Got::Data;
    };

    bool ended = false;
    if (!read_block(false, &ended)) return false;
    std::vector<std::string> names;
    size_t row_columns = 0;
    std::vector<zload::Value> constants;
    std::string why;
    if (h.kind != zload::SpoolBlock::Columns ||
        !zload::decode_spool_columns(payload, &names, &row_columns, &constants, &why)) {
        *err = label + ": " + (why.empty() ? "its spool names no columns" : why);
        return false;
    }
    zload::RowWriter w;
    std::string msg;
    if (!w.open(db, d->table, names, row_columns, &msg)) {
        *err = label + ": " + msg;
        return false;
    }
    for (size_t c = 0; c < constants.size(); ++c)
        if (!w.bind_constant(row_columns + c, constants[c], &msg)) {
            *err = label + ": " + msg;
            return false;
        }

    uint64_t rows = 0;        // rows stored
    std::string file;         // the input file of the rows read now
    zload::SpoolNotes notes;  // of the block's rows
    size_t next_note = 0;     // the first noted row not stored yet
    // The rows are stored in block order (a refused one ends the merge):
    // the notes of the block's row `index`, which the table stored, are
    // told.
    auto tell_notes = [&](size_t index) {
        if (next_note >= notes.rows.size() || notes.rows[next_note] != index) return true;
        for (size_t l = notes.first(next_note); l < notes.ends[next_note]; ++l)
            if (!log.add(notes.lines[l], err)) return false;
        ++next_note;
        return true;
    };
    // Writes one row (of the given record of the file, the block's row
    // `index`); false with *err when it cannot be stored. A row the table
    // refused (or skipped) is named as a rejected-row line names it, and
    // its notes are not told.
    auto store_row = [&](std::span<const zload::Value> row, uint64_t record, size_t index) {
        switch (w.write(row, &msg)) {
            case zload::RowWriter::Result::Ok: ++rows; return tell_notes(index);
            case zload::RowWriter::Result::Rejected:
                *err = zload::record_line(file, record, msg);
                d->refused_stream = k;
                d->refused_line = *err;
                return false;
            case zload::RowWriter::Result::Failed: break;
        }
        *err = label + ": its rows cannot be stored: " + msg;
        return false;
    };
    // The rows are bound straight from the block, a batch at a time; where
    // the table refuses a batch (which then stores nothing), its rows go one
    // by one, which finds the refused row. Rows that fill no whole batch at
    // the end of a block go one by one too.
    const size_t batch = w.batch_rows();
    const size_t width = row_columns;
    std::vector<zload::Value> values(std::max<size_t>(batch, 1) * width);
    std::vector<uint64_t> records(std::max<size_t>(batch, 1));
    // The batch in values is the block's rows from `first` on.
    auto store_batch = [&](size_t first) {
        switch (w.write_rows(values, &msg)) {
            case zload::RowWriter::Result::Ok:
                rows += batch;
                if (next_note < notes.rows.size())
                    for (size_t r = 0; r < batch; ++r)
                        if (!tell_notes(first + r)) return false;
                return true;
            case zload::RowWriter::Result::Failed:
                *err = label + ": its rows cannot be stored: " + msg;
                return false;
            case zload::RowWriter::Result::Rejected: break;
        }
        for (size_t r = 0; r < batch; ++r)
            if (!store_row({values.data() + r * width, width}, records[r], first + r)) return false;
        return true;
    };
    auto malformed = [&] {
        *err = label + ": its spool is malformed";
        return false;
    };
    bool noted = false;  // a Notes block was read: a Rows block must follow
    uint32_t noted_rows = 0;
    for (;;) {
        if (!read_block(true, &ended)) return false;
        if (ended) {
            if (noted) return malformed();
            break;
        }
        if (noted && h.kind != zload::SpoolBlock::Rows) return malformed();
        if (h.kind == zload::SpoolBlock::Notes) {
            notes_payload.swap(payload);
            noted_rows = h.rows;
            noted = true;
            continue;
        }
        if (h.kind == zload::SpoolBlock::File) {
            file.assign(reinterpret_cast<const char *>(payload.data()), payload.size());
            continue;
        }
        if (h.kind != zload::SpoolBlock::Rows) return malformed();
        notes.clear();
        next_note = 0;
        if (noted && !zload::decode_spool_notes(notes_payload, noted_rows, h.rows, &notes))
            return malformed();
        noted = false;
        zload::SpoolRows block(payload, row_columns);
        size_t filled = 0;  // rows in values
        size_t first = 0;   // the block's row in values[0]
        for (uint32_t r = 0; r < h.rows; ++r) {
            if (filled == 0) first = r;
            if (!block.next({values.data() + filled * width, width}, &records[filled]))
                return malformed();
            if (++filled < batch) continue;
            if (batch > 1 ? !store_batch(first)
                          : !store_row({values.data(), width}, records[0], first))
                return false;
            filled = 0;
        }
        if (!block.at_end()) return malformed();
        for (size_t r = 0; r < filled; ++r)
            if (!store_row({values.data() + r * width, width}, records[r], first + r)) return false;
        in.release();
    }
    if (rows != in.marked_rows()) {
        *err = label + ": its spool holds " + std::to_string(rows) + " rows, its stream loaded " +
               std::to_string(in.marked_rows());
        return false;
    }
    if (!w.finish(true, &msg)) {
        *err = label + ": " + msg;
        return false;
    }
    ::unlink(spool_path(d, k).c_str());
    ::unlink(mark_path(d, k).c_str());
    return true;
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
    d->refused_stream = -1;
    d->refused_line.clear();
    if (!exec1(db, "savepoint zelk_merge", &err)) return failed(err);
    // However the merge ends, no stream waits for it any more.
    struct Running {
        std::atomic<uint64_t> *state;
        explicit Running(std::atomic<uint64_t> *s) : state(s) { state->store(kCopyRunning); }
        ~Running() { state->store(kCopyEnded); }
    } running(&d->shared[0]);
    MergeLog log(d);
    bool ok = true;
    for (int32_t k = 0; ok && k < streams; ++k) ok = merge_stream(d, db, k, log, &err);
    // The notes of the rows stored are in the log before the copy is kept.
    if (!ok || !log.flush(&err)) {
        exec1(db, "rollback to savepoint zelk_merge", nullptr);
        exec1(db, "release savepoint zelk_merge", nullptr);
        // A row the merge refused is a rejected row of its stream: its line
        // goes to the log after the notes of the rows stored before it, and
        // the command shows it after the stream's own rejected rows.
        std::string ignored;
        if (d->refused_stream >= 0) log.add(d->refused_line, &ignored);
        log.flush(&ignored);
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
    if (d->spool_fd >= 0) ::close(d->spool_fd);
    if (d->shared) ::munmap(d->shared, d->shared_bytes);
    if (getpid() == d->owner) {
        if (d->registered) eqrt_engine_set_copy_merge(nullptr, nullptr);
        g_spool_armed = 0;
        remove_spool_dir(d->dir);
    }
    delete d;
}

namespace {

// The stream's gate before each block: while the copy runs and has read
// less than written - kRunAhead of this spool, wait. A stream whose
// command is gone stops waiting (and is stopped itself).
void wait_for_copy(void *ctx, uint64_t written)
{
    auto *d = static_cast<DatastreamState *>(ctx);
    std::atomic<uint64_t> &state = d->shared[0];
    std::atomic<uint64_t> &read = d->shared[1 + static_cast<size_t>(d->stream)];
    long pause_us = 50;
    while (state.load(std::memory_order_acquire) == kCopyRunning &&
           written > read.load(std::memory_order_acquire) + kRunAhead && getppid() == d->owner) {
        struct timespec ts {
            0, pause_us * 1000
        };
        nanosleep(&ts, nullptr);
        pause_us = std::min(pause_us * 2, 2000L);
    }
}

}  // namespace

zload::SpoolWriter *datastream_open_spool(ZelkLoad *h, std::string *table,
                                          const std::vector<TableColumn> **columns,
                                          std::string *err)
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
    if (d->spool_fd >= 0) {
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
    d->spool.reset(new (std::nothrow) zload::SpoolWriter(fd));
    if (!d->spool) {
        ::close(fd);
        *err = "out of memory";
        return nullptr;
    }
    d->spool->set_gate(wait_for_copy, d);
    d->spool_fd = fd;
    d->stream = k;
    *table = d->table;
    *columns = &d->columns;
    return d->spool.get();
}

namespace {

// Closes the stream's spool and, when finished, marks the stream finished.
bool close_and_mark(DatastreamState *d, bool finished, uint64_t rows, std::string *err)
{
    const bool closed = ::close(d->spool_fd) == 0;
    const int close_errno = errno;
    d->spool_fd = -1;
    if (!finished) return true;
    if (!closed) {
        *err = spool_failure(
            "cannot close the spool of datastream " + std::to_string(d->stream + 1), close_errno);
        return false;
    }
    if (!d->spool || d->spool->rows() != rows) {
        *err = "the spool of datastream " + std::to_string(d->stream + 1) +
               " does not hold the rows loaded";
        return false;
    }
    const int e = write_whole(mark_path(d, d->stream), "rows " + std::to_string(rows) + "\n");
    if (e == 0) return true;
    *err = spool_failure("cannot mark datastream " + std::to_string(d->stream + 1) +
                             " finished in the temporary directory '" + d->parent + "'",
                         e);
    return false;
}

}  // namespace

bool datastream_close_spool(ZelkLoad *h, bool finished, uint64_t rows, std::string *err)
{
    DatastreamState *d = datastream_state(h);
    if (!d || d->spool_fd < 0) {
        if (finished) *err = "the stream's spool is not open";
        return !finished;
    }
    const bool marked = close_and_mark(d, finished, rows, err);
    // A stream left unmarked fails, and its caller shows its rejected rows'
    // lines with the error: it leaves none for the command to show again.
    if (!finished || !marked) ::unlink(rejects_path(d, d->stream).c_str());
    return marked;
}

std::string datastream_spool_full(ZelkLoad *h)
{
    DatastreamState *d = datastream_state(h);
    if (!d || !d->spool) return {};
    const int e = d->spool->error_number();
    if (!no_room(e)) return {};
    const std::string what =
        "datastream " + std::to_string(d->stream + 1) + ": its rows cannot be kept: ";
    // The file size limit is the process's, not the directory's.
    if (e == EFBIG) return what + "its spool in '" + d->parent + "': " + zload::write_error(e);
    return what + "the temporary directory '" + d->parent + "' is full (" + std::strerror(e) + ")";
}

void datastream_log_targets(ZelkLoad *h, LogTargets *t)
{
    if (DatastreamState *d = datastream_state(h)) {
        t->database = d->database;
        t->expected = d->log;
    }
}

bool datastream_leave_rejects(ZelkLoad *h, uint64_t rejected, const std::vector<std::string> &lines,
                              std::string *err)
{
    DatastreamState *d = datastream_state(h);
    if (!d || d->stream < 0 || rejected == 0) return true;
    // "rejected N", then one line each; the file appears whole or not at all.
    std::string text = "rejected " + std::to_string(rejected) + "\n";
    for (const std::string &l : lines) text.append(zload::one_line(l)).push_back('\n');
    const int e = write_whole(rejects_path(d, d->stream), text);
    if (e == 0) return true;
    *err = spool_failure("cannot keep the rejected rows of datastream " +
                             std::to_string(d->stream + 1) + " in the temporary directory '" +
                             d->parent + "'",
                         e);
    return false;
}

namespace {

// The text of the file a stream left its rejected rows' lines in; false
// when there is none or it cannot be read whole.
bool read_rejects_file(const std::string &path, std::string *text)
{
    int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return false;
    // A stream keeps a bounded number of lines of bounded length: a file
    // larger than this is none of a stream's.
    constexpr size_t kMost = 64u << 20;
    char buf[65536];
    bool ok = true;
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n == 0) break;
        if (n < 0 || text->size() + static_cast<size_t>(n) > kMost) {
            ok = false;
            break;
        }
        text->append(buf, static_cast<size_t>(n));
    }
    ::close(fd);
    return ok;
}

}  // namespace

void datastream_rejects(ZelkLoad *h, std::vector<std::string> *lines)
{
    DatastreamState *d = datastream_state(h);
    if (!d || getpid() != d->owner) return;
    uint64_t total = 0, kept = 0;
    auto list = [&](std::string line) {
        if (kept >= zload::kDefaultKeptRejectLines) return;
        lines->push_back(std::move(line));
        ++kept;
    };
    for (int32_t k = 0; static_cast<size_t>(k) < d->pids.size(); ++k) {
        const std::string path = rejects_path(d, k);
        std::string text;
        uint64_t rejected = 0;
        if (!exists(path)) {
            // No rejected rows of its own.
        } else if (!read_rejects_file(path, &text) || text.compare(0, 9, "rejected ") != 0 ||
                   text.back() != '\n' ||
                   !parse_decimal(std::string_view(text).substr(9, text.find('\n') - 9),
                                  &rejected)) {
            lines->push_back("datastream " + std::to_string(k + 1) +
                             ": the lines of its rejected rows cannot be read");
        } else {
            total += rejected;
            for (size_t at = text.find('\n') + 1; at < text.size();) {
                const size_t end = text.find('\n', at);
                list(text.substr(at, end - at));
                at = end + 1;
            }
        }
        // The row the merge refused comes after the rows its stream
        // rejected, counted as they are.
        if (k == d->refused_stream) {
            ++total;
            list(d->refused_line);
        }
    }
    if (total > kept) lines->push_back(zload::more_rejects_line(total - kept));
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
    d->shared_bytes = sizeof(std::atomic<uint64_t>) * (1 + static_cast<size_t>(streams));
    void *shared =
        ::mmap(nullptr, d->shared_bytes, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (shared == MAP_FAILED) {
        const int e = errno;
        delete d;
        return refuse(std::string("cannot share the datastreams' progress: ") + std::strerror(e));
    }
    d->shared = static_cast<std::atomic<uint64_t> *>(shared);
    for (size_t k = 0; k <= static_cast<size_t>(streams); ++k)
        new (&d->shared[k]) std::atomic<uint64_t>(kCopyNotStarted);
    auto drop = [&] {
        ::munmap(d->shared, d->shared_bytes);
        delete d;
    };
    std::string err;
    if (!read_target_columns(db, d, &err)) {
        drop();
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
        drop();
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
    d->log_name = log;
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

uint64_t zelkload_datastream_refused(ZelkLoad *h)
{
    DatastreamState *d = h && h->internal ? datastream_state(h) : nullptr;
    return d && getpid() == d->owner && d->refused_stream >= 0 ? 1 : 0;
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
