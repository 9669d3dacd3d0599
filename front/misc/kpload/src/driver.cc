// The single-node load and the end of a run.
#include "driver.h"

#include "charsetconv.h"
#include "cluster.h"
#include "credentials.h"
#include "engineenv.h"
#include "loadargs.h"

#include <adf.h>
#include <eqrt.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

// The default-value pairs are handed to the load handle by a plain pointer cast, so the two
// layouts must match field for field; any change to either struct stops the build here instead of
// letting the handle read shifted fields.
static_assert(sizeof(DefaultValuePair) == sizeof(ZelkDefaultValue) &&
                  offsetof(DefaultValuePair, name) == offsetof(ZelkDefaultValue, name) &&
                  offsetof(DefaultValuePair, value) == offsetof(ZelkDefaultValue, value),
              "the default-value pairs are handed to the load handle as they are");

namespace {

// The escaped copy of the handle's escaped-text setting (ours to free).
char *escaped_text_copy;
// Set only when atexit accepted the handler, so the release handler is registered at most once,
// and a failed registration is tried again on the next call.
bool release_registered;
// The load's error lines were printed (they are not printed twice).
bool errors_shown;

// The load handle is released by the exit handlers too, on every path.
extern "C" void release_load_handle_at_exit(void) { kpload_free_load_handle(); }

void flush_stdout() { kpload_flush_stdout(); }

// Runs one statement of the command in the session; true when it succeeded.
bool execute(const char *format, const char *table)
{
    char statement[KPLOAD_STATEMENT_SIZE];
    int n = std::snprintf(statement, sizeof statement, format, table);
    // A statement cut short by the buffer is never run: the overflow goes to kpload_internal_error
    // instead. The format must take the table name as its only argument.
    if (n < 0 || static_cast<size_t>(n) >= sizeof statement)
        kpload_internal_error("statement too long for", table);
    // Resetting sqlca first makes the sqlcode checked below belong to this statement alone.
    QXsqInit(&sqlca);
    QXsqExImmed(statement);
    QXsyncup();
    return sqlca.sqlcode >= 0;
}

// The engine endpoint published by the insert prepare (three 127-byte texts).
bool read_engine_endpoint(char *port, char *user, char *password)
{
    // Each field is read into at most 127 bytes, the size of the caller's buffers. When several
    // rows come back, each one overwrites the last, so the last row wins. When the query fails,
    // nothing is read and false is returned.
    QXsqInit(&sqlca);
    QXsqMods(1);
    QXwritio("select dbmsinfo('zelk_port'), dbmsinfo('zelk_user'), dbmsinfo('zelk_password')");
    QXretinit();
    if (sqlca.sqlcode >= 0) {
        while (QXnextget()) {
            QXgetdomio(QX_TYPE_CHAR, 127, port);
            QXgetdomio(QX_TYPE_CHAR, 127, user);
            QXgetdomio(QX_TYPE_CHAR, 127, password);
        }
        QXsqFlush();
    }
    return sqlca.sqlcode >= 0;
}

// The session's string-truncation setting as the engine library takes it.
const char *truncation_text()
{
    AdfControlBlock *adfcb = QXLQasGetThrAdfcb();
    // Without a thread control block the error mode is assumed. Every mode other than ignore or
    // warn maps to "fail".
    int mode = adfcb != nullptr ? adfcb->string_truncation : ADF_TRUNC_ERROR;
    if (mode == ADF_TRUNC_IGNORE) return "ignore";
    if (mode == ADF_TRUNC_WARN) return "warn";
    return "fail";
}

[[noreturn]] void fail(const char *message)
{
    // The message carries its own line feed; kpload_exit_failure never returns here.
    std::fputs(message, stderr);
    kpload_exit_failure();
}

// Loads one file argument (every member of an archive); false on a failure.
// *stop is set when the row limit is used up.
bool load_file(ZelkLoad *h, const char *name, bool *stop)
{
    std::string member;
    bool with_member = false;
    // The first pass opens the file itself. Each later pass opens the archive member the previous
    // pass named, until none is left or the row limit is used up.
    for (;;) {
        if (!zelkload_init_file(h, name, with_member ? member.c_str() : nullptr)) {
            prerror(h);
            return false;
        }
        int more;
        // A positive result means more rows, zero means the end of the input, and a negative one
        // means an error.
        while ((more = zelkload_next(h)) > 0) {}
        bool ok = true;
        if (more < 0) {
            prerror(h);
            ok = false;
        }
        // The member name lives only until the next call on the handle.
        const char *next = ok ? kpload_another_zip(h) : nullptr;
        with_member = next != nullptr;
        if (with_member) member = next;
        // When the row limit is used up, the remaining members are skipped: *stop tells the caller
        // to skip the remaining files as well.
        if (with_member && zelkload_reduce_max_rows(h)) {
            *stop = true;
            with_member = false;
        }
        // The file is always freed, even after a failed read. Its own error is printed only when
        // no earlier error was printed for this file.
        if (!zelkload_free_file(h, 0)) {
            if (ok) prerror(h);
            return false;
        }
        if (!ok) return false;
        if (!with_member) return true;
    }
}

}  // namespace

void print_error(const ZelkConnection *connection)
{
    if (connection == nullptr || !zelknet_has_error(connection)) return;
    size_t length = zelknet_get_error_string_length(connection);
    // At least one byte is allocated, and the first byte set to NUL, so a zero length or an
    // unwritten buffer still prints as an empty text.
    char *text = static_cast<char *>(std::malloc(length > 0 ? length : 1));
    if (text == nullptr) {
        std::fputs("print_error: Could not allocate string for error\n", stderr);
        return;
    }
    text[0] = '\0';
    zelknet_get_error_string(connection, text);
    std::fprintf(stderr, "Error: %s\n", text);
    std::free(text);
}

ZelkConnection *connect_server(const char *host, const char *port, const char *user,
                               const char *password, int datastream)
{
    auto text = [](const char *value) { return value != nullptr ? value : ""; };
    const char *request[] = {"host",     host != nullptr && host[0] != '\0' ? host : "127.0.0.1",
                             "port",     text(port),
                             "user",     text(user),
                             "password", text(password),
                             nullptr};
    ZelkConnection *connection =
        datastream ? zelknet_dbconnect_type_datastream(request) : zelknet_dbconnect(request);
    if (connection == nullptr) {
        std::fputs("Cannot initialise zelk database connection\n", stderr);
        return nullptr;
    }
    // A connection that reports an error is printed and closed here, so the caller only ever
    // receives a connection without an error.
    if (zelknet_has_error(connection)) {
        print_error(connection);
        zelknet_disconnect(connection);
        return nullptr;
    }
    return connection;
}

int print_errors(ZelkLoad *handle)
{
    char **lines = zelkload_get_errstrs(handle);
    if (lines == nullptr) return 0;
    int count = 0;
    while (lines[count] != nullptr) ++count;
    // In a cluster load, the heading and the hint about the log file are added. The hint is
    // printed even when the list has no lines.
    const bool cluster = kpload_ctx.cluster != 0;
    if (count > 0 && cluster)
        std::fputs("Error(s) occurred during loading. First error encountered:\n", stderr);
    for (int i = 0; i < count; ++i) std::fprintf(stderr, "%s\n", lines[i]);
    // Marked only when lines were printed, so kpload_print_unshown_errors can still show them
    // later.
    if (count > 0) errors_shown = true;
    if (cluster) {
        if (handle->log_file != nullptr)
            std::fprintf(stderr, "See contents of %s for more details about errors.\n",
                         handle->log_file);
        else
            std::fputs("Use \"-l --log\" option to gather all information about errors and "
                       "rejected rows\n",
                       stderr);
    }
    zelkload_free_errstrs(lines);
    return count;
}

void kpload_print_unshown_errors(LoaderContext *ctx)
{
    ZelkLoad *h = kpload_handle(ctx);
    // Nothing is printed when there is no handle, or when the load's errors were already shown.
    if (h == nullptr || errors_shown) return;
    // After what standard output already holds.
    flush_stdout();
    print_errors(h);
}

void prerror(ZelkLoad *handle)
{
    // When the handle has no error lines, the connection's error is printed instead, and failing
    // that a bare "Error.".
    if (print_errors(handle) > 0) return;
    if (handle->connection != nullptr && zelknet_has_error(handle->connection))
        print_error(handle->connection);
    else
        std::fputs("Error.\n", stderr);
}

extern "C" void progresscb(void *state, uint64_t rows)
{
    auto *progress = static_cast<ProgressState *>(state);
    const LoaderContext *ctx = progress->ctx;
    // Example: with a frequency of 1000, last_rows at 2000 and rows at 2500, since is 500, so the
    // call returns without printing and without moving last_rows. The next report still counts
    // from 2000. A frequency of zero or less prints on every call.
    uint64_t since = rows - progress->last_rows;
    if (ctx->frequency > 0 && since < static_cast<uint64_t>(ctx->frequency)) return;
    if (ctx->timing) {
        struct timespec now {};
        clock_gettime(CLOCK_REALTIME, &now);
        int32_t seconds = 0, nanoseconds = 0;
        uint64_t rate = 0;
        timinginfo(&progress->last, &now, since, &seconds, &nanoseconds, &rate);
        std::printf("\r%lld  %lld in %llu.%06llus, %llu rps                               \r",
                    static_cast<long long>(rows), static_cast<long long>(since),
                    static_cast<unsigned long long>(seconds),
                    static_cast<unsigned long long>(nanoseconds / 1000),
                    static_cast<unsigned long long>(rate));
        progress->last = now;
    } else {
        std::printf("\rrecord %lld          \r", static_cast<long long>(rows));
    }
    flush_stdout();
    progress->last_rows = rows;
}

void kploadhandler(LoaderContext *ctx)
{
    ctx->handler_started = 1;
    ZelkLoad *h = kpload_handle(ctx);
    h->connection = connect_server(ctx->engine_host, ctx->engine_port, ctx->engine_user,
                                   ctx->engine_password, ctx->datastream != 0);
    // The password is wiped as soon as the connect attempt is over, whether or not it succeeded;
    // the text belongs to the caller's buffer.
    kpload_wipe(ctx->engine_password);
    if (h->connection == nullptr) {
        ctx->failure = 1;
        return;
    }
    ctx->load_routine(ctx);
    zelknet_disconnect(h->connection);
    // Clearing the pointer stops kpload_free_load_handle from disconnecting the same connection a
    // second time.
    h->connection = nullptr;
}

void kpload_single(LoaderContext *ctx)
{
    ZelkLoad *h = kpload_handle(ctx);
    h->table_id = ctx->table_id;
    h->charset = ctx->charset;
    h->substitute = ctx->substitute;
    h->skip = ctx->skip;
    h->datastream = static_cast<int32_t>(ctx->datastream);
    h->file_count = ctx->file_count;
    // The library checks that its log file is none of the inputs.
    h->files = ctx->file_list;

    // A read callback converts the input or checks that it is UTF-8.
    ZelkReadCb *readcb = nullptr;
    // A read callback is needed only for character-set conversion or for the UTF-8 check.
    // Otherwise readcb stays null and the handle reads the input directly.
    if (ctx->charset != nullptr || !ctx->no_utf8_check) {
        if (!zelkload_readcb_alloc(&readcb) || readcb == nullptr) {
            std::fputs("Unable to allocate readcb context.\n", stderr);
            ctx->failure = 1;
            return;
        }
    }
    // fail_setup destroys the read callback, so it is used only before the handle takes the
    // callback over.
    auto fail_setup = [&](const char *message) {
        if (message != nullptr) std::fputs(message, stderr);
        zelkload_readcb_destroy(readcb);
        ctx->failure = 1;
    };

    int32_t show_usage = 0;
    if (!zelkload_init_remote(h, ctx->processed_argc, ctx->processed_argv, ctx->time_zone,
                              ctx->year_cutoff, &show_usage)) {
        prerror(h);
        if (show_usage) usage();
        fail_setup(nullptr);
        return;
    }

    if (ctx->charset != nullptr) {
        if (!cmconvsetup(ctx->substitute, ctx->charset, readcb)) {
            std::fprintf(stderr, "Character set '%s' not supported\n", ctx->charset);
            fail_setup(nullptr);
            return;
        }
        // The read callback converts from here on.
        h->charset = nullptr;
        h->readcb_context = readcb;
        h->read_routine = zelkload_readcb_read;
    } else if (readcb != nullptr) {
        if (!zelkload_utf8chk_setup(ctx->substitute, readcb)) {
            fail_setup("Error initializing UTF8 checking\n");
            return;
        }
        h->readcb_context = readcb;
        h->read_routine = zelkload_readcb_read;
    }
    // The handle owns the read callback now.

    if (h->escaped_text != nullptr) {
        char *copy = nullptr;
        escape_string(h->escaped_text, &copy);
        // The previous copy is freed before it is replaced, and the last one is freed in
        // kpload_free_load_handle.
        std::free(escaped_text_copy);
        escaped_text_copy = copy;
        h->escaped_text = copy;
    }

    // The read callback is not destroyed on this failure: the handle owns it by now.
    if (!zelkload_send_query_remote(h)) {
        std::fputs("zelkload_init_remote: setup failed\n", stderr);
        prerror(h);
        ctx->failure = 1;
        return;
    }

    // The progress state lives on this stack frame, so the callback is removed before the function
    // returns.
    ProgressState progress{};
    if (ctx->verbose) {
        clock_gettime(CLOCK_REALTIME, &progress.last);
        progress.ctx = ctx;
        zelkload_set_progresscb(h, progresscb, &progress);
    }
    // "loading" is printed unless verbose progress prints on every call.
    if (!ctx->verbose || ctx->frequency > 0) {
        std::puts("loading");
        flush_stdout();
    }

    bool stop = false;
    // The loop ends at file_count, at a null entry, when the row limit is used up, or at the first
    // file that fails.
    for (uint64_t i = 0; i < ctx->file_count && ctx->file_list[i] != nullptr && !stop; ++i) {
        if (!load_file(h, ctx->file_list[i], &stop)) {
            ctx->failure = 1;
            break;
        }
    }
    // The progress state ends with this frame.
    if (ctx->verbose) zelkload_set_progresscb(h, nullptr, nullptr);

    // The input is read: the credentials are no longer needed.
    kpload_clear_credential_buffer();

    if (ctx->verbose) {
        std::fputs("\rpost processing                                             \r", stdout);
        flush_stdout();
    }
    // A datastream child never commits: the parent's commit or rollback decides for every stream.
    int commit = ctx->datastream ? 0 : commitcondition(ctx);
    if (!zelkload_finish(h, commit)) {
        prerror(h);
        ctx->failure = 1;
    }
    if (ctx->verbose) {
        std::fputs("\r", stdout);
        flush_stdout();
    }
    zelkload_disconnect(h);
}

void kpload_free_load_handle(void)
{
    // This can be called more than once, from the exit handler and at the end of the run: each
    // part is cleared after it is released.
    LoaderContext *ctx = &kpload_ctx;
    ZelkLoad *h = kpload_handle(ctx);
    if (h != nullptr) {
        if (h->connection != nullptr) {
            zelknet_disconnect(h->connection);
            h->connection = nullptr;
        }
        zelkload_free(h);
        ctx->load_handle = nullptr;
    }
    std::free(escaped_text_copy);
    escaped_text_copy = nullptr;
}

int kpload_run_load(LoaderContext *ctx, const struct timespec *start)
{
    // The routine chosen here is called by kploadhandler after it connects.
    ctx->load_routine = ctx->cluster ? kpload_cluster : kpload_single;

    // The load handle.
    ZelkLoad *h = zelkload_new(1, truncation_text());
    // fail never returns, so the handle used below is never null.
    if (h == nullptr) fail("initialisation failed\n");
    ctx->load_handle = h;
    if (!release_registered && std::atexit(release_load_handle_at_exit) == 0)
        release_registered = true;

    if (!kpload_set_constant_values(ctx)) fail("prepare column defaults failed\n");
    // This cast relies on the static_assert at the top of the file.
    h->default_values = reinterpret_cast<ZelkDefaultValue *>(kpload_default_pairs);
    if (!kpload_set_octet_columns_list()) fail("prepare octet columns failed\n");
    h->octet_columns = kpload_octet_columns;
    // This stays null when the run has no credential file.
    h->credentials = kpload_credential_info;
    h->money_format = ctx->money_format;
    h->money_precision = ctx->money_prec;

    if (ctx->datastream) {
        // One child per datastream; the parent's copy merges them.
        if (!kpload_datastreams(ctx)) return kpload_failure_path(ctx, start);
    } else {
        // The engine endpoint of this load.
        char host[256] = {};
        // The 127-byte buffers match the length read_engine_endpoint gives each field.
        char port[127] = {}, user[127] = {}, password[127] = {};
        if (!execute("prepare for zelk insert on %s", ctx->table_arg) ||
            !zelk_leader_name(host, sizeof host) || !read_engine_endpoint(port, user, password)) {
            // Only the password is secret: on failure it is wiped before the stack frame is left.
            kpload_wipe(password);
            return kpload_failure_path(ctx, start);
        }
        ctx->engine_host = host;
        ctx->engine_port = port;
        ctx->engine_user = user;
        ctx->engine_password = password;
        kploadhandler(ctx);
        kpload_wipe(password);
        // The pointers are cleared because they point into arrays that end with this block.
        ctx->engine_host = ctx->engine_port = ctx->engine_user = ctx->engine_password = nullptr;
    }
    // The handle no longer needs the credential record.
    h->credentials = nullptr;
    // The handle's pointer is cleared first, so it never points at a record that has been freed.
    free_credential_infos(&kpload_credential_info);

    // Commit or roll back, then the statistics.
    int commit = commitcondition(ctx);
    QXsqInit(&sqlca);
    QXxact(commit ? QX_XACT_COMMIT : QX_XACT_ROLLBACK);
    // A failed commit or rollback goes to the failure path before any counts are printed.
    if (sqlca.sqlcode < 0) return kpload_failure_path(ctx, start);
    if (commit) kpload_load_committed = true;
    // A datastream load that is not kept: the rejected rows of the streams
    // that loaded on are shown now, after those the stopped streams showed
    // themselves and before the counts.
    if (!commit && ctx->datastream) kpload_print_unshown_errors(ctx);
    // Statistics after a commit: when they fail, the rows stay committed
    // and the report says so (never "loaded 0 records").
    if (ctx->statistics && !execute("create stats for %s", ctx->table_arg))
        return kpload_failure_path(ctx, start, commit);

    kpload_print_counts(ctx, commit);
    kpload_print_timing(ctx, start);
    flush_stdout();

    // The teardown runs in order: the file names, then the session, then the load handle. The
    // result is 0 when the load was committed and 1 when it was rolled back.
    free_filenames(ctx);
    QXsqDisconnect();
    kpload_free_load_handle();
    cleanup_memory();
    return commit ? 0 : 1;
}
