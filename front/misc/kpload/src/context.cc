// The run's context, the exit handler that releases the process-wide lists,
// and the one-line form of a user's text in messages.
#include "kpload.h"

#include "credentials.h"
#include "loadargs.h"

#include <compat.h>

#include <cstdio>
#include <cstdlib>

// The one process-wide context that cleanup_memory releases at exit.
LoaderContext kpload_ctx;
char **kpload_utf8_argv;
int kpload_utf8_argc;

static void free_list(FileNameList *list)
{
    std::free(list->items);
    list->items = nullptr;
    list->count = 0;
    list->capacity = 0;
}

// Runs at process exit on every path, so each pointer freed here is set back to null and each
// count to zero.
extern "C" void cleanup_memory(void)
{
    LoaderContext *ctx = &kpload_ctx;
    // Secrets are wiped on every path, failures included.
    kpload_wipe(ctx->password);
    kpload_wipe(ctx->credential_path);
    kpload_release_credentials();

    kpload_free_optfile();
    kpload_free_default_pairs();
    std::free(kpload_octet_columns);
    kpload_octet_columns = nullptr;
    kpload_free_columns();

    // CMtr_free_argv needs the count together with the list, so both are reset together.
    if (kpload_utf8_argv != nullptr) {
        CMtr_free_argv(kpload_utf8_argc, kpload_utf8_argv);
        kpload_utf8_argv = nullptr;
        kpload_utf8_argc = 0;
    }
    std::free(ctx->money_format);
    ctx->money_format = nullptr;
    std::free(ctx->money_prec);
    ctx->money_prec = nullptr;
    free_processed_arguments(ctx);
    free_filenames(ctx);
    free_list(&kpload_input_names);
    free_list(&kpload_expanded_names);
    std::free(ctx->stage2_argv);
    ctx->stage2_argv = nullptr;
    ctx->stage2_argc = 0;
    std::free(kpload_short_options);
    kpload_short_options = nullptr;
}

// Control bytes below 0x20 and DEL become \xHH, and a backslash is doubled so the escapes stay
// unambiguous; every other byte, UTF-8 included, passes unchanged. For example, a, tab, b becomes
// a\x09b.
std::string kpload_one_line(std::string_view text)
{
    std::string out;
    for (char ch : text) {
        unsigned char c = static_cast<unsigned char>(ch);
        if (c < 0x20 || c == 0x7F) {
            char hex[5];
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            out += hex;
        } else if (c == '\\') {
            out += "\\\\";
        } else {
            out += ch;
        }
    }
    return out;
}
