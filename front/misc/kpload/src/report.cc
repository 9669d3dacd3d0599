// Commit decision, counts and timing lines of a load.
#include "kpload.h"

#include "driver.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

bool kpload_load_committed;

namespace {
int stdout_errno;  // why standard output failed first
}

void kpload_flush_stdout(void)
{
    errno = 0;
    if (std::fflush(stdout) != 0 && stdout_errno == 0) stdout_errno = errno;
}

int kpload_finish_stdout(int status)
{
    kpload_flush_stdout();
    const bool flushed = stdout_errno == 0;
    const int error = stdout_errno;
    if (flushed && !std::ferror(stdout)) return status;
    std::fprintf(stderr, "Cannot write to standard output%s%s\n", error != 0 ? ": " : "",
                 error != 0 ? std::strerror(error) : "");
    if (kpload_load_committed) std::fputs("The loaded records are committed\n", stderr);
    return status == 0 ? 1 : status;
}

void timinginfo(const struct timespec *start, const struct timespec *now, uint64_t rows,
                int32_t *seconds, int32_t *nanoseconds, uint64_t *rate)
{
    int64_t sec = static_cast<int64_t>(now->tv_sec) - static_cast<int64_t>(start->tv_sec);
    int64_t nsec = static_cast<int64_t>(now->tv_nsec) - static_cast<int64_t>(start->tv_nsec);
    if (nsec < 0) {
        nsec += 1000000000;
        sec -= 1;
    }
    *seconds = static_cast<int32_t>(sec);
    *nanoseconds = static_cast<int32_t>(nsec);

    // The real-time clock may not have moved between two readings (or may
    // have been set back): with no positive elapsed time the rate is the row
    // count itself, as if the rows took one second, rather than a division
    // by zero or by a negative span.
    if (sec < 0 || (sec == 0 && nsec == 0)) {
        *rate = rows;
        return;
    }
    uint64_t elapsed = static_cast<uint64_t>(sec) * 1000000000ULL + static_cast<uint64_t>(nsec);
    *rate = rows * 1000000000ULL / elapsed;
}

int commit_allowed(int rollback, int error_limit, int failure, uint64_t rejected)
{
    if (rollback) {
        uint64_t limit = error_limit > 0 ? static_cast<uint64_t>(error_limit) : 1;
        if (rejected >= limit) return 0;
    }
    return failure ? 0 : 1;
}

int commitcondition(LoaderContext *ctx)
{
    return commit_allowed(ctx->rollback, ctx->error_limit, ctx->failure, kpload_rows_rejected(ctx));
}

uint64_t kpload_rows_loaded(const LoaderContext *ctx)
{
    const ZelkLoad *h = kpload_handle(ctx);
    return h != nullptr ? h->rows_loaded : 0;
}

uint64_t kpload_rows_rejected(const LoaderContext *ctx)
{
    const ZelkLoad *h = kpload_handle(ctx);
    return h != nullptr ? h->rows_rejected : 0;
}

void kpload_print_counts(const LoaderContext *ctx, int committed)
{
    uint64_t loaded = kpload_rows_loaded(ctx);
    uint64_t rejected = kpload_rows_rejected(ctx);
    if (ctx->cluster) {
        // A cluster load's rows follow the command's commit or rollback too.
        std::printf("loaded %llu records\n",
                    static_cast<unsigned long long>(committed ? loaded : 0));
        return;
    }
    std::printf("processed %llu records, loaded %llu records, %llu errors\n",
                static_cast<unsigned long long>(loaded + rejected),
                static_cast<unsigned long long>(committed ? loaded : 0),
                static_cast<unsigned long long>(rejected));
}

void kpload_print_timing(const LoaderContext *ctx, const struct timespec *start)
{
    if (!ctx->timing) return;
    struct timespec now {};
    clock_gettime(CLOCK_REALTIME, &now);
    int32_t seconds = 0, nanoseconds = 0;
    uint64_t rate = 0;
    timinginfo(start, &now, kpload_rows_loaded(ctx), &seconds, &nanoseconds, &rate);
    std::printf("elapsed time %llu.%06llu seconds, %llu records per second\n",
                static_cast<unsigned long long>(seconds),
                static_cast<unsigned long long>(nanoseconds / 1000),
                static_cast<unsigned long long>(rate));
}
