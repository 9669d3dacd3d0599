// The datastream load: one forked child per engine datastream, each loading
// its slice of the input files through the single-node routine into its
// stream; the parent runs the external copy, which merges the streams into
// the session's transaction, then collects every child's counts and reaps
// it.  The parent's commit or rollback decides about all streams.
#include "cluster.h"

#include "driver.h"
#include "engineenv.h"

#include <eqrt.h>

#include <sys/prctl.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

void kpload_pack_record(const DatastreamRecord &record, unsigned char *bytes)
{
    std::memcpy(bytes, &record.rows_loaded, 8);
    std::memcpy(bytes + 8, &record.rows_rejected, 8);
    std::memcpy(bytes + 16, &record.failure, 4);
}

DatastreamRecord kpload_unpack_record(const unsigned char *bytes)
{
    DatastreamRecord record{};
    std::memcpy(&record.rows_loaded, bytes, 8);
    std::memcpy(&record.rows_rejected, bytes + 8, 8);
    std::memcpy(&record.failure, bytes + 16, 4);
    return record;
}

void kpload_stream_slice(uint64_t files, uint64_t k, uint64_t streams, uint64_t *first,
                         uint64_t *end)
{
    *first = streams != 0 ? files * k / streams : 0;
    *end = streams != 0 ? files * (k + 1) / streams : 0;
}

namespace {

// What a handler of SIGINT, SIGTERM or SIGHUP needs to leave nothing
// behind: the children to stop (their pids in the stream records) and the
// process that owns them.
DatastreamInfo *volatile g_stream_info;
volatile sig_atomic_t g_streams_started;
pid_t g_command_pid;

// Ends the command on a signal: stops and reaps the children, removes the
// streams' spool directory, then dies of the same signal. Only system
// calls (async-signal-safe).
extern "C" void end_on_signal(int sig)
{
    if (getpid() == g_command_pid) {
        DatastreamInfo *info = g_stream_info;
        const int started = g_streams_started;
        for (int k = 0; info != nullptr && k < started; ++k)
            if (info[k].pid > 0) kill(info[k].pid, SIGKILL);
        for (int k = 0; info != nullptr && k < started; ++k)
            if (info[k].pid > 0)
                while (waitpid(info[k].pid, nullptr, 0) < 0 && errno == EINTR) {}
        zelkload_datastream_remove_spools();
    }
    // The handler was installed to run once: the signal now ends us.
    raise(sig);
}

const int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP};

void catch_ending_signals()
{
    g_command_pid = getpid();
    struct sigaction sa {};
    sa.sa_handler = end_on_signal;
    sa.sa_flags = SA_RESETHAND;
    sigemptyset(&sa.sa_mask);
    for (int s : kEndingSignals) sigaddset(&sa.sa_mask, s);
    for (int s : kEndingSignals) {
        struct sigaction old {};
        // A signal ignored by whoever started us stays ignored.
        if (sigaction(s, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
        sigaction(s, &sa, nullptr);
    }
}

// Runs one statement of the command in the session; true when it succeeded.
bool execute(const char *statement)
{
    QXsqInit(&sqlca);
    QXsqExImmed(statement);
    QXsyncup();
    return sqlca.sqlcode >= 0;
}

// The stream records and the children, released on every path.
struct Streams {
    DatastreamInfo *info = nullptr;
    int32_t count = 0;    // records allocated
    int32_t started = 0;  // children forked

    ~Streams()
    {
        g_stream_info = nullptr;
        g_streams_started = 0;
        if (info == nullptr) return;
        for (int32_t k = 0; k < count; ++k) {
            kpload_wipe(info[k].password);
            if (info[k].pipe_fd >= 0) close(info[k].pipe_fd);
        }
        std::free(info);
    }

    void wipe_passwords()
    {
        for (int32_t k = 0; k < count; ++k) kpload_wipe(info[k].password);
    }

    // The children that will not be collected: stopped and reaped, so none
    // keeps loading after the command has given up.
    void stop_children()
    {
        for (int32_t k = 0; k < started; ++k) {
            if (info[k].pid > 0) kill(info[k].pid, SIGTERM);
        }
        for (int32_t k = 0; k < started; ++k) {
            if (info[k].pid <= 0) continue;
            while (waitpid(info[k].pid, nullptr, 0) < 0 && errno == EINTR) {}
            info[k].pid = 0;
        }
    }
};

// The stream records from qxkptable_datastreams; false on a failure (a
// message was printed, or sqlca holds the error).
bool read_streams(Streams &streams, const char *leader)
{
    static const char cursor[] = "kpload_datastreams";
    QXsqInit(&sqlca);
    QXcsOpen(cursor, 2, 1);
    QXwritio("select qhost, port, username, password from qxkptable_datastreams");
    QXcsQuery();
    if (sqlca.sqlcode < 0) return false;
    int32_t received = 0;
    bool ok = true;
    for (;;) {
        char host[256] = {}, port[128] = {}, user[128] = {}, password[128] = {};
        QXsqInit(&sqlca);
        if (!QXcsRetScroll(cursor, 2, 1)) break;
        QXcsGetio(QX_TYPE_CHAR, sizeof host, host);
        QXcsGetio(QX_TYPE_CHAR, sizeof port, port);
        QXcsGetio(QX_TYPE_CHAR, sizeof user, user);
        QXcsGetio(QX_TYPE_CHAR, sizeof password, password);
        QXcsERetrieve();
        if (sqlca.sqlcode < 0) {
            kpload_wipe(password);
            return false;
        }
        if (received >= streams.count) {
            kpload_wipe(password);
            std::fputs("Received too many datastreams.\n", stderr);
            ok = false;
            break;
        }
        DatastreamInfo &s = streams.info[received++];
        std::snprintf(s.host, sizeof s.host, "%s", host[0] != '\0' ? host : leader);
        std::snprintf(s.port, sizeof s.port, "%s", port);
        std::snprintf(s.user, sizeof s.user, "%s", user);
        std::snprintf(s.password, sizeof s.password, "%s", password);
        kpload_wipe(password);
    }
    if (ok && sqlca.sqlcode < 0) return false;
    QXsqInit(&sqlca);
    QXcsClose(cursor, 2, 1);
    if (!ok) return false;
    if (sqlca.sqlcode < 0) return false;
    if (received < streams.count) {
        std::fputs("Received too few datastreams.\n", stderr);
        return false;
    }
    return true;
}

// Writes the whole buffer; false when the pipe took less.
bool write_all(int fd, const unsigned char *bytes, size_t size)
{
    while (size > 0) {
        ssize_t n = write(fd, bytes, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        bytes += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// Reads exactly size bytes; false at an early end or an error.
bool read_all(int fd, unsigned char *bytes, size_t size)
{
    while (size > 0) {
        ssize_t n = read(fd, bytes, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        bytes += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// The child of stream k: loads its slice on its stream and reports.  Never
// returns; never runs the parent's exit handlers or touches its session.
[[noreturn]] void run_child(LoaderContext *ctx, Streams &streams, int32_t k, int write_fd,
                            pid_t parent)
{
    // The command's signal handlers are not the child's.
    for (int s : kEndingSignals) {
        struct sigaction old {};
        if (sigaction(s, nullptr, &old) == 0 && old.sa_handler == end_on_signal) signal(s, SIG_DFL);
    }
    // A child outlives no parent: when the command dies, its streams stop.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (getppid() != parent) _exit(1);
    // Only this stream's pipe and password are the child's business.
    for (int32_t j = 0; j < k; ++j) {
        if (streams.info[j].pipe_fd >= 0) {
            close(streams.info[j].pipe_fd);
            streams.info[j].pipe_fd = -1;
        }
    }
    for (int32_t j = 0; j < streams.count; ++j) {
        if (j != k) kpload_wipe(streams.info[j].password);
    }
    DatastreamInfo &s = streams.info[k];
    uint64_t first = 0, end = 0;
    kpload_stream_slice(ctx->file_count, static_cast<uint64_t>(k),
                        static_cast<uint64_t>(streams.count), &first, &end);
    ctx->file_list += first;
    ctx->file_count = end - first;
    ctx->engine_host = s.host;
    ctx->engine_port = s.port;
    ctx->engine_user = s.user;
    ctx->engine_password = s.password;
    ctx->load_routine = kpload_single;
    try {
        kploadhandler(ctx);
    } catch (const std::bad_alloc &) {
        // The parent's copy is rolled back on the failure flag.
        std::fputs("Out of memory\n", stderr);
        ctx->failure = 1;
    }
    kpload_wipe(s.password);

    const ZelkLoad *h = kpload_handle(ctx);
    DatastreamRecord record{h->rows_loaded, h->rows_rejected, ctx->failure};
    unsigned char bytes[KPLOAD_DATASTREAM_RECORD_SIZE];
    kpload_pack_record(record, bytes);
    bool written = write_all(write_fd, bytes, sizeof bytes);
    close(write_fd);
    std::fflush(stdout);
    std::fflush(stderr);
    _exit(written ? 0 : 1);
}

// Reads every child's record and reaps every child, in stream order.  The
// counts go to the parent's load handle and a child's failure into the
// context.  False when a record could not be read or a child not reaped.
bool collect(LoaderContext *ctx, Streams &streams)
{
    ZelkLoad *h = kpload_handle(ctx);
    bool ok = true;
    for (int32_t k = 0; k < streams.started; ++k) {
        DatastreamInfo &s = streams.info[k];
        unsigned char bytes[KPLOAD_DATASTREAM_RECORD_SIZE];
        bool reported = read_all(s.pipe_fd, bytes, sizeof bytes);
        if (reported) {
            DatastreamRecord record = kpload_unpack_record(bytes);
            h->rows_loaded += record.rows_loaded;
            h->rows_rejected += record.rows_rejected;
            if (record.failure) ctx->failure = 1;
        } else {
            std::fprintf(stderr, "Datastream %d ended without reporting its counts\n", k + 1);
            ctx->failure = 1;
            ok = false;
        }
        close(s.pipe_fd);
        s.pipe_fd = -1;
        int status = 0;
        pid_t got;
        while ((got = waitpid(s.pid, &status, 0)) < 0 && errno == EINTR) {}
        if (got != s.pid) {
            std::fprintf(stderr, "Datastream %d could not be waited for\n", k + 1);
            ctx->failure = 1;
            ok = false;
        } else if (reported && (!WIFEXITED(status) || WEXITSTATUS(status) != 0)) {
            // A child that did not end normally loaded nothing to rely on.
            std::fprintf(stderr, "Datastream %d ended abnormally\n", k + 1);
            ctx->failure = 1;
        }
        s.pid = 0;
    }
    return ok;
}

}  // namespace

int kpload_datastreams(LoaderContext *ctx)
{
    ZelkLoad *h = kpload_handle(ctx);
    uint64_t wanted =
        ctx->datastream_count > 0 ? static_cast<uint64_t>(ctx->datastream_count) : ctx->file_count;
    Streams streams;
    if (wanted > 0 && wanted <= INT32_MAX)
        streams.info = static_cast<DatastreamInfo *>(std::calloc(wanted, sizeof(DatastreamInfo)));
    if (streams.info == nullptr) {
        std::fputs("Failed to allocate memory for datastream info\n", stderr);
        ctx->failure = 1;
        return 0;
    }
    streams.count = static_cast<int32_t>(wanted);
    for (int32_t k = 0; k < streams.count; ++k) streams.info[k].pipe_fd = -1;

    char statement[KPLOAD_STATEMENT_SIZE];
    int n =
        std::snprintf(statement, sizeof statement, "prepare for zelk copy into %s with streams=%d",
                      ctx->table_arg, streams.count);
    if (n < 0 || static_cast<size_t>(n) >= sizeof statement)
        kpload_internal_error("statement too long for", ctx->table_arg);
    if (!execute(statement)) return 0;
    char leader[256] = {};
    if (!zelk_leader_name(leader, sizeof leader)) return 0;
    if (!read_streams(streams, leader)) {
        ctx->failure = 1;
        return 0;
    }
    // From here on a signal that ends the command leaves no spool behind.
    catch_ending_signals();
    g_stream_info = streams.info;
    // The library refuses a --log file that is one of the inputs before it
    // creates it.
    h->files = ctx->file_list;
    h->file_count = ctx->file_count;
    if (!zelkload_prepare_datastreams(h, streams.count, ctx->processed_argc, ctx->processed_argv)) {
        prerror(h);
        ctx->failure = 1;
        return 0;
    }

    const pid_t parent = getpid();
    // Nothing buffered may be written twice by the children.
    std::fflush(stdout);
    std::fflush(stderr);
    for (int32_t k = 0; k < streams.count; ++k) {
        int fds[2];
        if (pipe(fds) != 0) {
            std::fprintf(stderr, "Cannot start datastream %d: %s\n", k + 1, std::strerror(errno));
            streams.stop_children();
            ctx->failure = 1;
            return 0;
        }
        pid_t pid = fork();
        if (pid < 0) {
            std::fprintf(stderr, "Cannot start datastream %d: %s\n", k + 1, std::strerror(errno));
            close(fds[0]);
            close(fds[1]);
            streams.stop_children();
            ctx->failure = 1;
            return 0;
        }
        if (pid == 0) {
            close(fds[0]);
            run_child(ctx, streams, k, fds[1], parent);
        }
        close(fds[1]);
        streams.info[k].pipe_fd = fds[0];
        streams.info[k].pid = pid;
        streams.started = k + 1;
        g_streams_started = k + 1;
        zelkload_datastream_started(h, streams.info[k].port, streams.info[k].user, pid);
    }
    // Every child has its password now.
    streams.wipe_passwords();

    ctx->handler_started = 1;
    n = std::snprintf(statement, sizeof statement, "copy table %s from external", ctx->table_arg);
    if (n < 0 || static_cast<size_t>(n) >= sizeof statement)
        kpload_internal_error("statement too long for", ctx->table_arg);
    bool copied = execute(statement);
    // Whether or not the copy succeeded, every child is heard and reaped
    // (no statement runs here: the copy's error stays for the failure path).
    bool collected = collect(ctx, streams);
    // A row the table refused in the copy is a rejected record, as in a
    // single-node load; its stream had counted it as loaded.
    uint64_t refused = std::min(zelkload_datastream_refused(h), h->rows_loaded);
    h->rows_loaded -= refused;
    h->rows_rejected += refused;
    if (!copied || !collected) {
        ctx->failure = 1;
        return 0;
    }
    return 1;
}
