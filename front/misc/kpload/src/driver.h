// The single-node load: the engine connection, the load routine that streams
// the input files through the engine library's load handle, progress, the
// load's error lines, and the end of a run (commit or rollback, statistics,
// counts, timing, exit status).
#pragma once

#include "kpload.h"

#include <zelkload.h>

#include <cstdint>
#include <ctime>

// Progress state of a single-node load (lives in kpload_single's frame).
struct ProgressState {
    struct timespec last;  // time of the last report
    uint64_t last_rows;    // rows at the last report
    LoaderContext *ctx;
};

// The context's load handle.
inline ZelkLoad *kpload_handle(const LoaderContext *ctx)
{
    return static_cast<ZelkLoad *>(ctx->load_handle);
}

// Opens an engine connection (datastream type when `datastream` is set);
// NULL after a message on standard error when it cannot be had.
ZelkConnection *connect_server(const char *host, const char *port, const char *user,
                               const char *password, int datastream);

// "Error: <text>" on standard error when the connection holds an error.
void print_error(const ZelkConnection *connection);

// Runs the context's load routine on an engine connection to the context's
// host, port, user and password; the engine password is wiped right after
// the connection attempt.  Failures set the context's failure flag.
void kploadhandler(LoaderContext *ctx);

// The single-node load routine: loads every file of the file list through
// the load handle and finishes the load (committing it in the session's
// transaction when commitcondition allows).
void kpload_single(LoaderContext *ctx);

// Progress routine given to the engine library (state: ProgressState).
extern "C" void progresscb(void *state, uint64_t rows);

// Prints the load's error lines on standard error; returns their number.
int print_errors(ZelkLoad *handle);

// The load's error lines when none of them were printed yet: a load that
// is not committed shows why its records were rejected, also when it was
// a statement of the database (the commit, the copy) that failed it.
void kpload_print_unshown_errors(LoaderContext *ctx);

// The load's errors, else the connection's error, else "Error.".
void prerror(ZelkLoad *handle);

// Frees the load handle (and what it holds of the command's); safe to call
// more than once.
void kpload_free_load_handle(void);

// The load from the creation of the load handle to the exit status
// (0 committed, 1 otherwise).  `start` is the time the load started.
int kpload_run_load(LoaderContext *ctx, const struct timespec *start);
