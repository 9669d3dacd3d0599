// The command's flow: start-up, the option passes, the connection, the table
// and its columns, the checks before a load, the end of a run.
#include "kpload.h"

#include "credentials.h"
#include "driver.h"
#include "engineenv.h"
#include "loadargs.h"
#include "optcolumns.h"
#include "optfile.h"
#include "template.h"

#include <compat.h>
#include <eqrt.h>
#include <zelkload.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <sys/stat.h>

namespace {

char empty_text[1] = "";

[[noreturn]] void fail(const char *message)
{
    std::fputs(message, stderr);
    kpload_exit_failure();
}

[[noreturn]] void fail_usage(const char *message)
{
    std::fputs(message, stderr);
    kpload_exit_usage();
}

// Copies an installation variable into a UTF-8 text (NULL when unset).
bool money_text(const char *variable, char **out)
{
    char *value = nullptr;
    NMgtAt(variable, &value);
    *out = nullptr;
    return CMtr_str_to_utf8(value, out) == OK;
}

// True when no option outside `allowed` is in use.
bool only_options_in_use(std::initializer_list<std::string_view> allowed)
{
    for (MergedOption *o = kpload_options; o->kind != MO_KIND_END; ++o) {
        if (o->kind != MO_KIND_OPTION || !o->qtyused_cmdline) continue;
        std::string_view name = o->long_name != nullptr ? o->long_name : "";
        bool ok = false;
        for (std::string_view a : allowed) ok = ok || name == a;
        if (!ok) return false;
    }
    return true;
}

// The options file's [general] "database", when it set one.
const char *database_from_options_file(void)
{
    for (MergedOption *o = kpload_options; o->kind != MO_KIND_END; ++o) {
        if (o->kind == MO_KIND_OPTION && o->key != nullptr &&
            std::strcmp(o->key, "database") == 0 && o->section != nullptr &&
            std::strcmp(o->section, "general") == 0 && o->set_in_file && o->value != nullptr &&
            std::strcmp(o->value, "(none)") != 0)
            return o->value;
    }
    return nullptr;
}

// Options that cluster mode does not support; 1 when acceptable.
int cluster_kpload_verify_support(LoaderContext *ctx)
{
    if (!ctx->cluster) return 1;
    if (kpload_option_in_use("--frequency")) {
        std::fprintf(stderr, "Option \"%s\" not supported in cluster mode\n",
                     "-F --frequency frequency");
        return 0;
    }
    if (kpload_option_in_use("--verbose")) {
        std::fprintf(stderr, "Option \"%s\" not supported in cluster mode\n", "-v --verbose");
        return 0;
    }
    return 1;
}

void check_load_options(LoaderContext *ctx)
{
    if (!cluster_kpload_verify_support(ctx)) kpload_exit_usage();
    if (ctx->leader_only && !ctx->cluster) {
        std::fprintf(stderr, "Option \"%s\" not supported in non-cluster mode\n",
                     "-O --leader_only");
        kpload_exit_usage();
    }
    if (ctx->profile != nullptr) {
        int absolute = 0;
        if (kpload_is_path_absolute(ctx->profile, &absolute) != 0) {
            std::fprintf(stderr, "Error while checking profile file path '%s'\n.", ctx->profile);
            kpload_exit_usage();
        }
        if (!absolute) {
            std::fprintf(stderr, "Profile file path '%s' is not absolute.\n", ctx->profile);
            kpload_exit_usage();
        }
    }
    if (ctx->frequency < 0) fail_usage("Invalid progress reporting frequency\n");
    if (ctx->textmode && ctx->auto_detect_compression)
        fail("Cannot use (-T) textmode and (-Z) auto_detect_compression together");
}

// The --log file is emptied by the load: it must not be one of the files
// the command itself reads (the engine library refuses the inputs and the
// database's files). Compared by device and inode.
void check_log_file(LoaderContext *ctx)
{
    const MergedOption *log = kpload_find_long("log");
    struct stat ls {};
    if (log == nullptr || log->value == nullptr || !kpload_option_in_use("--log") ||
        stat(log->value, &ls) != 0)
        return;
    const struct {
        const char *path, *what;
    } own[] = {{ctx->opt_file, "the options file"}, {ctx->credential_path, "the credentials file"}};
    for (const auto &f : own) {
        struct stat fs {};
        if (f.path != nullptr && stat(f.path, &fs) == 0 && fs.st_dev == ls.st_dev &&
            fs.st_ino == ls.st_ino) {
            std::fprintf(stderr, "the log file '%s' is %s\n", log->value, f.what);
            kpload_exit_failure();
        }
    }
}

// Step 15: the session's name-case rules; 1 when every statement succeeded.
int read_case_rules(LoaderContext *ctx)
{
    QXsqInit(&sqlca);
    QXsqMods(1);
    QXwritio("select dbmsinfo('db_name_case'), dbmsinfo('db_delimited_case')");
    QXretinit();
    if (sqlca.sqlcode >= 0) {
        while (QXnextget()) {
            QXgetdomio(QX_TYPE_CHAR, sizeof ctx->regular_case, ctx->regular_case);
            QXgetdomio(QX_TYPE_CHAR, sizeof ctx->delimited_case, ctx->delimited_case);
        }
        QXsqFlush();
    }
    if (sqlca.sqlcode < 0) return 0;
    QXsqInit(&sqlca);
    QXxact(QX_XACT_COMMIT);
    if (sqlca.sqlcode < 0) return 0;
    QXsqInit(&sqlca);
    QXsqExImmed("set autocommit off");
    QXsyncup();
    return sqlca.sqlcode >= 0 ? 1 : 0;
}

// Step 16: the table named by the table argument, its id and its columns.
void resolve_table(LoaderContext *ctx)
{
    if (!parse_table_arg(ctx->table_arg, ctx->owner, ctx->table_name)) {
        std::fprintf(stderr, "Invalid table name '%s'\n", ctx->table_arg);
        QXsqDisconnect();
        kpload_exit_failure();
    }
    const bool synonym = is_synonym(ctx->owner, ctx->table_name) != 0;
    if (synonym) kpload_resolve_synonym(ctx->owner, ctx->table_name);
    // A regular name finds its table whatever the case it was created with.
    kpload_validate_table(
        ctx->owner, ctx->table_name,
        !synonym && kpload_table_part_is_regular(ctx->table_arg) ? ctx->regular_case : nullptr);
    if (cui_print_table_id(ctx->table_name, ctx->owner, ctx->table_id) != 0) {
        std::fprintf(stderr, "Invalid table name '%s'\n", ctx->table_arg);
        QXsqDisconnect();
        kpload_exit_failure();
    }
    kpload_set_column_defn(ctx->owner, ctx->table_name);
}

// The session's time zone (QX_TIMEZONE_NAME, else TZ, else the system's
// zone file) serialised into buffer for the engine library. A zone that
// cannot be had ends the run with a message that names the variable and
// its value (or the system's file).
void load_time_zone(char *buffer, size_t size)
{
    PTR zone = nullptr;
    STATUS s = TMtz_init(&zone);
    if (s == OK) {
        s = TMtz_serialize(zone, buffer, size);
        TMtz_free(zone);
        if (s == OK) return;
    }
    if (s == E_TM_NO_MEMORY) fail("Out of memory\n");
    const char *variable = nullptr, *value = nullptr;
    TMtz_setting(&variable, &value);
    std::string what = variable != nullptr
                           ? "Time zone '" + kpload_one_line(value) + "' (" + variable + ")"
                           : "Time zone file '" + kpload_one_line(value) +
                                 "' (the system's zone; neither QX_TIMEZONE_NAME nor TZ is set)";
    const char *problem = s == E_TM_BAD_ZONE    ? "not found: a zone name, a zone file path or a "
                                                  "POSIX rule"
                          : s == E_TM_BAD_FILE  ? "is not a valid zone file"
                          : s == E_TM_NO_ACCESS ? "cannot be read"
                                                : "cannot be used";
    std::fprintf(stderr, "%s %s\n", what.c_str(), problem);
    kpload_exit_failure();
}

}  // namespace

int kpload_failure_path(LoaderContext *ctx, const struct timespec *start, int committed)
{
    char text[1499] = {};
    QXLQisInqSqlio(QX_ITEM_ERROR_TEXT, text, sizeof text);
    // Nothing is kept: the rejected records' reasons come first, as they
    // do when the load itself stops.
    if (ctx->handler_started && !committed) kpload_print_unshown_errors(ctx);
    if (!(sqlca.sqlcode == QX_SQL_ENGINE && std::strncmp(text, "E_KP1006 ", 9) == 0))
        std::fputs(text, stdout);
    if (ctx->handler_started) {
        if (ctx->cluster && !committed)
            std::puts("loaded 0 records");
        else
            kpload_print_counts(ctx, committed);
        kpload_print_timing(ctx, start);
    }
    if (committed) {
        // A caller must not load these rows again.
        kpload_flush_stdout();
        std::fprintf(stderr,
                     "The loaded records are committed; creating statistics for %s failed\n",
                     ctx->table_arg);
    }
    free_filenames(ctx);
    QXsqDisconnect();
    std::fflush(stdout);
    kpload_free_load_handle();
    cleanup_memory();
    return 1;
}

int kpload_main(int argc, char **argv)
{
    LoaderContext *ctx = &kpload_ctx;
    kpload_real_argv = argv;

    // Start-up.
    if (std::atexit(cleanup_memory) != 0) std::fputs("Unable to set cleanup function\n", stderr);
    if (QXUGinit() != 0) std::exit(1);
    if (CMtr_init_locale_to_utf8() != OK) fail("Unable to init transliteration\n");
    char *money_format = nullptr, *money_prec = nullptr;
    if (!money_text("QX_MONEY_FORMAT", &money_format))
        fail("Failed to transliterate value of QX_MONEY_FORMAT.\n");
    if (!money_text("QX_MONEY_PREC", &money_prec)) {
        std::free(money_format);
        fail("Failed to transliterate value of QX_MONEY_PREC.\n");
    }
    kpload_options = kpload_generate_merge();
    if (kpload_options != nullptr) kpload_short_options = kpload_generate_cmdline(kpload_options);
    if (kpload_options == nullptr || kpload_short_options == nullptr) {
        std::free(money_format);
        std::free(money_prec);
        fail("Out of memory\n");
    }

    *ctx = LoaderContext{};
    ctx->load_routine = kpload_single;
    ctx->effective_user = empty_text;
    ctx->substitute = empty_text;
    ctx->rollback = 1;
    ctx->money_format = money_format;
    ctx->money_prec = money_prec;
    int32_t cutoff = 0;
    // Without a usable cut-off the field stays 0, as when the call fails.
    if (TMtz_year_cutoff(&cutoff) == OK && cutoff > 0)
        ctx->year_cutoff = static_cast<uint32_t>(cutoff);

    if (CMtr_argv_to_utf8(argc, argv, &kpload_utf8_argv) != OK)
        fail("Failed to transliterate command line arguments.\n");
    kpload_utf8_argc = argc;
    allocate_file_parms(&kpload_input_names);
    allocate_file_parms(&kpload_expanded_names);

    // Options: the command line.
    kpload_first_pass(argc, kpload_utf8_argv, argv);

    if (ctx->opt_file != nullptr) {
        if (!only_options_in_use({"--table", "--user", "+user", "--password", "--opt_file"})) {
            std::fputs("Too many options specified with '--opt_file'\n", stderr);
            fail("Can only use table,database,user,password\n");
        }
        // Its input files count only when the command line gave none.
        kpload_opt_file(&kpload_input_names);
    }

    if (ctx->generate_opt_file) {
        if (ctx->database == nullptr) fail("Option '--generate_opt_file' requires a database\n");
        if (!kpload_option_in_use("--table"))
            fail("Option '--generate_opt_file' requires a table\n");
        if (kpload_input_names.count > 0)
            fail("Do not specify input files with option '--generate_opt_file'\n");
        if (!only_options_in_use(
                {"--table", "--user", "+user", "--password", "--generate_opt_file"})) {
            std::fputs("Too many options specified with '--generate_opt_file'\n", stderr);
            fail("Can only use table,database,user,password\n");
        }
    } else {
        if (kpload_input_names.count == 0) fail_usage("No files to load specified\n");
        if (ctx->database == nullptr) {
            const char *database = database_from_options_file();
            if (database == nullptr) fail_usage("No database name specified\n");
            ctx->database = const_cast<char *>(database);
        }
    }

    MergedOption *table = kpload_find_long("table");
    if (table->value == nullptr) fail_usage("No table name specified\n");
    ctx->table_arg = table->value;
    table->qtyused_cmdline = 1;

    // Connection and table.
    if (!dbconnect(ctx->database, ctx->effective_user, ctx->real_user, ctx->password)) {
        std::fprintf(stderr, "Cannot connect to database '%s'\n", ctx->database);
        // The runtime's reason (no such database, locked, not a database,
        // no permission), when it gives one, on the next line.
        char reason[1500] = {};
        QXLQisInqSqlio(QX_ITEM_ERROR_TEXT, reason, sizeof reason);
        size_t n = std::strlen(reason);
        while (n > 0 && (reason[n - 1] == '\n' || reason[n - 1] == '\r')) reason[--n] = '\0';
        if (n > 0) std::fprintf(stderr, "%s\n", reason);
        QXsqDisconnect();
        return 1;
    }
    // The engine's environment: Java, remote file systems, configuration
    // parameters.
    kpload_engine_environment();
    kpload_wipe(ctx->password);

    struct timespec start {};
    clock_gettime(CLOCK_REALTIME, &start);
    if (!read_case_rules(ctx)) return kpload_failure_path(ctx, &start);
    resolve_table(ctx);

    if (ctx->opt_file != nullptr) process_optfile_columns();
    if (ctx->generate_opt_file) return kpload_generate_template(ctx, &start);

    // Settings from every option in use (the options file's among them).
    if (ctx->opt_file != nullptr) convert_optfile_to_args();
    kpload_build_stage2(ctx);
    kpload_settings_pass(ctx);

    // Input files: as entered in cluster mode, otherwise expanded.
    kpload_set_file_list(ctx);
    if (ctx->file_count == 0) fail_usage("No files to load specified\n");
    if (ctx->cluster) ctx->datastream = 0;

    check_load_options(ctx);
    check_log_file(ctx);

    // The load starts: the engine's log, the time zone and the arguments for
    // the engine.
    clock_gettime(CLOCK_REALTIME, &start);
    init_zelk_env();
    static char time_zone[TM_SERIAL_SIZE];
    load_time_zone(time_zone, sizeof time_zone);
    ctx->time_zone = time_zone;
    if (!process_arguments(ctx, ctx->stage2_argc, ctx->stage2_argv, ctx->cluster))
        fail("Failed to process arguments\n");
    if (ctx->cluster) process_filenames(ctx);

    // The credentials (the engine library takes them with the load handle).
    if (!kpload_set_credential_info(ctx)) fail("Unable to set credential info\n");

    // The load handle, the driver, commit or rollback and the report.
    return kpload_run_load(ctx, &start);
}
