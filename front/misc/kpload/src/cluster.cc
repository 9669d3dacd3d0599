// The cluster load routine.
#include "cluster.h"

#include "credentials.h"
#include "driver.h"
#include "loadargs.h"

#include <cstdio>
#include <cstdlib>

void kpload_cluster(LoaderContext *ctx)
{
    ZelkLoad *h = kpload_handle(ctx);
    h->table_id = ctx->table_id;
    h->files = ctx->file_list;
    h->file_count = ctx->file_count;
    h->time_zone = ctx->time_zone;
    h->year_cutoff = ctx->year_cutoff;
    h->leader_only = ctx->leader_only;

    // Relative input names are read from here; the text goes into the
    // engine's query, so only in its escaped form.
    char directory[1024];
    if (!kpload_escaped_cwd(directory, sizeof directory)) {
        ctx->failure = 1;
        return;
    }

    int32_t show_usage = 0;
    if (!zelkload_init_cluster(h, ctx->stage2_argc, ctx->stage2_argv, ctx->processed_argc,
                               ctx->processed_argv, &show_usage, directory)) {
        prerror(h);
        if (show_usage) usage();
        ctx->failure = 1;
        return;
    }

    char *original = h->escaped_text;
    char *escaped = nullptr;
    if (original != nullptr) {
        escape_string(original, &escaped);
        h->escaped_text = escaped;
    }
    std::puts("loading");
    std::fflush(stdout);

    bool ok = zelkload_send_query_cluster(h) != 0;
    // The engine has read the input: the credentials are no longer needed.
    kpload_clear_credential_buffer();
    ok = ok && zelkload_commit(h) != 0;
    if (ok) {
        print_errors(h);
    } else {
        prerror(h);
        ctx->failure = 1;
    }
    zelkload_disconnect(h);
    if (escaped != nullptr) {
        h->escaped_text = original;
        std::free(escaped);
    }
}
