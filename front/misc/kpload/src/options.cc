// The option model: lookups in the merged option table, the first pass over
// the command line, usage and help, the stage-2 argument list and the
// settings taken from the options in use.
#include "kpload.h"

#include <zelkload.h>

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <strings.h>

MergedOption *kpload_options;
char *kpload_short_options;
char **kpload_real_argv;

void kpload_internal_error(const char *what, const char *detail)
{
    std::fprintf(stderr, "kpload: internal error: %s%s%s\n", what, detail ? " " : "",
                 detail ? detail : "");
    std::abort();
}

// A null text is ignored, and the length is taken before wiping, so only the bytes up to the first
// NUL are cleared. Writing through a volatile pointer keeps the compiler from dropping the stores
// as dead, even when the buffer is never read again.
void kpload_wipe(char *text)
{
    if (text == nullptr) return;
    size_t n = std::strlen(text);
    volatile char *p = text;
    for (size_t i = 0; i < n; ++i) p[i] = '\0';
}

void usage(void)
{
    std::fputs("Usage: kpload [options] database file ...\n", stderr);
    std::fputs("Try kpload --help\n", stderr);
}

void kpload_exit_failure(void)
{
    std::fflush(stdout);
    std::exit(1);
}

void kpload_exit_usage(void)
{
    usage();
    kpload_exit_failure();
}

// ---- lookups --------------------------------------------------------------

MergedOption *kpload_find_long(const char *name)
{
    // The first two characters of each long name are skipped before comparing, so the record
    // "--verbose" is found by "verbose". A name with no record ends the process through
    // kpload_internal_error, which is why no return follows the loop.
    for (MergedOption *o = kpload_options; o != nullptr && o->kind != MO_KIND_END; ++o) {
        if (o->long_name != nullptr && std::strlen(o->long_name) >= 2 &&
            std::strcmp(o->long_name + 2, name) == 0)
            return o;
    }
    kpload_internal_error("no option record named", name);
}

MergedOption *kpload_find_short(int letter)
{
    // Only two-character short names count, and their second character is compared as an unsigned
    // byte. For example, "-v" is found by 'v'.
    for (MergedOption *o = kpload_options; o != nullptr && o->kind != MO_KIND_END; ++o) {
        if (o->short_name != nullptr && std::strlen(o->short_name) == 2 &&
            static_cast<unsigned char>(o->short_name[1]) == letter)
            return o;
    }
    char text[2] = {static_cast<char>(letter), '\0'};
    kpload_internal_error("no option record with the letter", text);
}

bool kpload_option_in_use(const char *long_name)
{
    // The whole long name, prefix included, is compared here. An unknown name gives false instead
    // of ending the process as the two finders above do.
    for (MergedOption *o = kpload_options; o != nullptr && o->kind != MO_KIND_END; ++o) {
        if (o->long_name != nullptr && std::strcmp(o->long_name, long_name) == 0)
            return o->qtyused_cmdline != 0;
    }
    return false;
}

// Values are compared rather than subtracted, so the qsort comparators below cannot overflow on
// large or negative fields.
template <typename T> static int compare_values(T a, T b) { return a < b ? -1 : (a > b ? 1 : 0); }

extern "C" int sort_help(const void *a, const void *b)
{
    const auto *x = static_cast<const MergedOption *>(a);
    const auto *y = static_cast<const MergedOption *>(b);
    return compare_values(x->help_order, y->help_order);
}

extern "C" int sort_optfile(const void *a, const void *b)
{
    const auto *x = static_cast<const MergedOption *>(a);
    const auto *y = static_cast<const MergedOption *>(b);
    // Records sort by template section, then by position. The record with position 0 therefore
    // comes first in its section, and the template writer prints it as the section header.
    int c = compare_values(x->template_section, y->template_section);
    return c != 0 ? c : compare_values(x->template_position, y->template_position);
}

// Counts the records before the MO_KIND_END record. A null table counts as 0.
static size_t option_count(void)
{
    size_t n = 0;
    while (kpload_options != nullptr && kpload_options[n].kind != MO_KIND_END) ++n;
    return n;
}

// ---- help -----------------------------------------------------------------

static const char *or_empty(const char *text) { return text != nullptr ? text : ""; }

void help(void)
{
    size_t n = option_count();
    // The shared table is reordered in place. Any later walk over kpload_options sees the help
    // order, and pointers kept from earlier lookups then refer to other records.
    std::qsort(kpload_options, n, sizeof(MergedOption), sort_help);

    // Columns: option names, argument name, help text.  The widths come from
    // the records that have an argument (or no names at all).
    int w1 = 0, w2 = 0;
    for (size_t i = 0; i < n; ++i) {
        const MergedOption &o = kpload_options[i];
        // Records with help_order 0 are left out of help. Hidden records still count toward the
        // column widths, but they are skipped when printing.
        if (o.help_order == 0) continue;
        std::string_view names = or_empty(o.help_names), arg = or_empty(o.help_arg);
        if (names.empty() || !arg.empty()) {
            w1 = std::max(w1, static_cast<int>(names.size()));
            w2 = std::max(w2, static_cast<int>(arg.size()));
        }
    }

    std::fputs("Usage: kpload [options] database file ...\n", stderr);
    std::fputs("Options:\n", stderr);
    for (size_t i = 0; i < n; ++i) {
        const MergedOption &o = kpload_options[i];
        if (o.help_order == 0 || o.hidden) continue;
        const char *names = or_empty(o.help_names), *arg = or_empty(o.help_arg);
        const char *text = or_empty(o.help_text);
        // There are three layouts. Suppose w1=20 and w2=6. Names with an argument are padded to
        // 20, then the argument to 6, and text2 is indented 28 so it lines up under the text.
        // Names without an argument take the first 27 columns when they fit, otherwise they get a
        // line of their own.
        if (names[0] == '\0' || arg[0] != '\0') {
            std::fprintf(stderr, "%-*s %-*s %s\n", w1, names, w2, arg, text);
            if (o.help_text2 != nullptr && o.help_text2[0] != '\0')
                std::fprintf(stderr, "%*s%s\n", w1 + w2 + 2, "", o.help_text2);
        } else if (static_cast<int>(std::strlen(names)) <= w1 + w2 + 1) {
            std::fprintf(stderr, "%-*s %s\n", w1 + w2 + 1, names, text);
        } else {
            // Names wider than the first two columns: the text goes on the
            // next line, in its own column.
            std::fprintf(stderr, "%s\n%*s%s\n", names, w1 + w2 + 2, "", text);
        }
    }
}

// ---- frequency ------------------------------------------------------------

int32_t kpload_parse_frequency(const char *text)
{
    // Examples: "16k" gives 16384, "3G" gives 3221225472, which is clamped to INT32_MAX, and "",
    // "k" or "12x" give -1. Only the first character after the digits is checked, so "10kb" gives
    // 10240.
    const char *p = text;
    uint64_t value = 0;
    bool digits = false;
    for (; *p >= '0' && *p <= '9'; ++p) {
        digits = true;
        // Once value passes INT32_MAX, further digits are still consumed but no longer added, so a
        // long digit run still reaches the suffix check.
        if (value <= INT32_MAX) value = value * 10 + static_cast<uint64_t>(*p - '0');
    }
    if (!digits) return -1;
    uint64_t scale = 1;
    switch (*p) {
        case '\0': break;
        case 'K':
        case 'k': scale = 1024; break;
        case 'M':
        case 'm': scale = 1048576; break;
        case 'G':
        case 'g': scale = 1073741824; break;
        default: return -1;  // characters after a suffix are ignored, others are not
    }
    // value is at most about 2^35 here, so the product cannot overflow.
    uint64_t product = value * scale;
    return product > INT32_MAX ? INT32_MAX : static_cast<int32_t>(product);
}

// ---- first pass -----------------------------------------------------------

static char *copy_text(const char *text)
{
    // A null text becomes an empty copy. When memory runs out, the process ends with status 1.
    char *copy = strdup(text != nullptr ? text : "");
    if (copy == nullptr) {
        std::fputs("Out of memory\n", stderr);
        kpload_exit_failure();
    }
    return copy;
}

// Overwrites the secret value of an option in the argument copy and in the
// process's own argument vector (so that it does not stay visible to other
// users of the machine).  The value lies at the end of one argument: either
// the whole argument ("--password secret") or its tail ("--password=secret");
// the option name before it is plain ASCII, so the offset is the same in both
// vectors.
static void wipe_argument(int argc, char **args, char **real_argv, char *value)
{
    // A null value has nothing to wipe.
    if (value == nullptr) return;
    for (int j = 0; j < argc; ++j) {
        char *arg = args[j];
        if (arg == nullptr) continue;
        size_t len = std::strlen(arg);
        // The bound includes the terminator, so an empty tail such as "--password=" is still
        // matched to its argument. For example, with "--password=abc" the offset is 11, and the
        // same offset is wiped in the real vector. If that argument is shorter there, the whole of
        // it is wiped.
        if (value < arg || value > arg + len) continue;
        size_t offset = static_cast<size_t>(value - arg);
        if (real_argv != nullptr && real_argv[j] != nullptr) {
            char *real = real_argv[j];
            size_t real_len = std::strlen(real);
            kpload_wipe(offset <= real_len ? real + offset : real);
        }
        kpload_wipe(value);
        return;
    }
    // When no argument holds the pointer, only the copy the parser returned is cleared.
    kpload_wipe(value);
}

void kpload_first_pass(int argc, char **args, char **real_argv)
{
    LoaderContext *ctx = &kpload_ctx;
    ZelkOptargState state{};
    zelk_optarg_reset(&state, 1);
    for (;;) {
        char *value = nullptr;
        // By how the loop treats the results: -1 ends the scan, 1 is a plain argument, '?' is an
        // unknown option, and anything else is an option letter.
        int r = zelk_optarg_next(&state, argc, args, kpload_short_options, &value);
        if (r == -1) break;
        if (r == 1) {
            // The first plain argument is the database. Every later one is appended to
            // kpload_input_names.
            if (ctx->database == nullptr)
                ctx->database = value;
            else if (add_filename_to_list(value, &kpload_input_names) != 0) {
                std::fputs("Failed to allocate memory to add filename to list.\n", stderr);
                kpload_exit_failure();
            }
            continue;
        }
        if (r == '?') {
            std::fprintf(stderr, "unrecognized option '%s'\n", value != nullptr ? value : "");
            kpload_exit_usage();
        }
        MergedOption *o = kpload_find_short(r);
        // Each option may appear only once on the command line, and a repeat ends the process with
        // status 1.
        if (o->qtyused_cmdline) {
            std::fprintf(stderr, "Option '%s' repeats\n", or_empty(o->long_name));
            kpload_exit_failure();
        }
        // The letter 'A' has a record but is still reported as unrecognized. The record is looked
        // up first, so it has to exist.
        if (r == 'A') {
            std::fprintf(stderr, "unrecognized option '%c/%s'\n", r, or_empty(o->long_name));
            kpload_exit_usage();
        }
        o->qtyused_cmdline = 1;
        // The value is copied before any wipe below, so ctx->password and ctx->credential_path
        // keep the secret while the argument vectors lose it.
        if (o->takes_arg) o->value = copy_text(value);

        std::string_view name = or_empty(o->long_name);
        if (name == "--password") {
            ctx->password = o->value;
            wipe_argument(argc, args, real_argv, value);
        } else if (name == "--user") {
            ctx->real_user = o->value;
        } else if (name == "+user") {
            ctx->effective_user = o->value;
        } else if (name == "--generate_opt_file") {
            ctx->generate_opt_file = 1;
        } else if (name == "--help") {
            // Help exits with status 0 at once. Options given after --help are never examined.
            help();
            std::fflush(stdout);
            std::exit(0);
        } else if (name == "--opt_file") {
            ctx->opt_file = o->value;
        } else if (name == "--credential_path") {
            ctx->credential_path = o->value;
            wipe_argument(argc, args, real_argv, value);
        }
    }
}

// ---- stage-2 argument list ------------------------------------------------

// The database password and the credential path are the command's own
// secrets: they never travel on to the engine library.
static bool private_option(const MergedOption &o)
{
    std::string_view name = or_empty(o.long_name);
    return name == "--password" || name == "--credential_path";
}

void kpload_build_stage2(LoaderContext *ctx)
{
    size_t n = option_count();
    size_t entries = 0;
    for (size_t i = 0; i < n; ++i) {
        const MergedOption &o = kpload_options[i];
        // The first pass counts the entries and the second fills them: each option adds its name,
        // and also its value when it takes an argument. For example, --verbose plus --log x give 3
        // entries and a NULL terminator.
        if (o.kind == MO_KIND_OPTION && o.qtyused_cmdline && !private_option(o))
            entries += o.takes_arg ? 2 : 1;
    }
    char **list = static_cast<char **>(std::calloc(entries + 1, sizeof(char *)));
    if (list == nullptr) {
        std::fputs("Out of memory\n", stderr);
        kpload_exit_failure();
    }
    size_t filled = 0;
    for (size_t i = 0; i < n; ++i) {
        MergedOption &o = kpload_options[i];
        if (o.kind != MO_KIND_OPTION || !o.qtyused_cmdline || private_option(o)) continue;
        // The list points into the records' own strings rather than copies, so only the array
        // itself is freed when it is replaced.
        list[filled++] = const_cast<char *>(o.long_name);
        if (o.takes_arg) list[filled++] = o.value != nullptr ? o.value : const_cast<char *>("");
    }
    // If the two passes disagree, the process aborts before a slot could be left unset or written
    // past.
    if (filled != entries) kpload_internal_error("stage-2 argument count mismatch", nullptr);
    list[filled] = nullptr;
    // Only the array of the previous list is freed, since its strings belong to the records.
    std::free(ctx->stage2_argv);
    ctx->stage2_argv = list;
    ctx->stage2_argc = static_cast<int32_t>(filled);
}

// ---- settings pass --------------------------------------------------------

// A non-negative decimal number no larger than `limit`; anything else ends
// the command with a message and the usage.
static uint64_t numeric_setting(const MergedOption &o, uint64_t limit)
{
    const char *text = or_empty(o.value);
    // An empty text, or one that starts with a sign, fails here.
    bool ok = text[0] >= '0' && text[0] <= '9';
    uint64_t value = 0;
    for (const char *p = text; ok && *p != '\0'; ++p) {
        if (*p < '0' || *p > '9') {
            ok = false;
            break;
        }
        uint64_t digit = static_cast<uint64_t>(*p - '0');
        // This rejects a digit that would push the value past limit. With limit 2147483647 and
        // value 214748364, digit 8 gives (2147483647-8)/10 = 214748363 and is rejected. Digit 7
        // gives 214748364, so it is accepted and the result is 2147483647.
        if (value > (limit - digit) / 10) {
            ok = false;
            break;
        }
        value = value * 10 + digit;
    }
    if (!ok) {
        std::fprintf(stderr, "Option '%s' requires a number from 0 to %" PRIu64 ", not '%s'\n",
                     or_empty(o.long_name), limit, text);
        kpload_exit_usage();
    }
    return value;
}

// The character a one-character setting names (an escape such as \u00e9
// decoded), as the engine library decodes its own; an empty value stays
// empty.  A value that names no single character ends the command.
static char *character_setting(const MergedOption &o, char *buffer)
{
    // A null or empty value is returned unchanged, so the setting then points at the option's own
    // text rather than at the buffer.
    if (o.value == nullptr || o.value[0] == '\0') return o.value;
    const char *why = nullptr;
    if (!zelkload_decode_char(o.value, buffer, &why)) {
        std::fprintf(stderr, "invalid value for %s: %s\n", or_empty(o.long_name), why);
        kpload_exit_usage();
    }
    return buffer;
}

void kpload_settings_pass(LoaderContext *ctx)
{
    size_t n = option_count();
    for (size_t i = 0; i < n; ++i) {
        MergedOption &o = kpload_options[i];
        // Only records with both a long and a short name, and set on the command line, are applied
        // here.
        if (o.long_name == nullptr || o.short_name == nullptr || !o.qtyused_cmdline) continue;
        std::string_view name = o.long_name;
        if (name == "--auto_detect_compression") {
            ctx->auto_detect_compression = 1;
            std::fputs("'auto_detect_compression' is a deprecated option, will be removed in next "
                       "Major release ...\n",
                       stderr);
        } else if (name == "--cluster") {
            // The cluster load routine is chosen by the load drivers from
            // this flag.
            ctx->cluster = 1;
        } else if (name == "--charset") {
            ctx->charset = o.value;
        } else if (name == "--datastream") {
            ctx->datastream = 1;
            ctx->datastream_count = static_cast<int32_t>(numeric_setting(o, INT32_MAX));
        } else if (name == "--errcount") {
            ctx->error_limit = static_cast<int32_t>(numeric_setting(o, INT32_MAX));
        } else if (name == "--frequency") {
            // An invalid frequency text is stored as -1. No message is given here.
            ctx->frequency = kpload_parse_frequency(or_empty(o.value));
        } else if (name == "--log") {
            ctx->log_file = o.value;
        } else if (name == "--nonchar_leading_spaces_null") {
            ctx->nonchar_leading_spaces_null = 1;
        } else if (name == "--notnull_empty") {
            ctx->notnull_empty = 1;
        } else if (name == "--noutf8check") {
            ctx->no_utf8_check = 1;
        } else if (name == "--opt_file") {
            ctx->opt_file = o.value;
        } else if (name == "--rollback") {
            const char *v = or_empty(o.value);
            // The rollback value is matched case-insensitively, so "ON" and "Off" are accepted.
            // Any other value ends the command with the usage.
            if (strcasecmp(v, "on") == 0) {
                ctx->rollback = 1;
            } else if (strcasecmp(v, "off") == 0) {
                ctx->rollback = 0;
            } else {
                std::fputs("Rollback argument must be either on or off\n", stderr);
                kpload_exit_usage();
            }
        } else if (name == "--skip") {
            // Skip takes the full unsigned 64-bit range, unlike the 32-bit settings above.
            ctx->skip = numeric_setting(o, UINT64_MAX);
        } else if (name == "--stats") {
            ctx->statistics = 1;
        } else if (name == "--substitute") {
            // The buffer is static so that ctx->substitute stays valid after this pass returns. It
            // holds at most 5 bytes of the decoded character.
            static char substitute[5];
            ctx->substitute = character_setting(o, substitute);
        } else if (name == "--textmode") {
            ctx->textmode = 1;
        } else if (name == "--timing") {
            ctx->timing = 1;
        } else if (name == "--verbose") {
            ctx->verbose = 1;
        } else if (name == "--leader_only") {
            ctx->leader_only = 1;
        } else if (name == "--profile") {
            ctx->profile = o.value;
        }
    }
}
