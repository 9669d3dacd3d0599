// The load arguments handed to the engine library, the date-format list and
// the expansion of the input file names.
#include "loadargs.h"

#include <adf.h>
#include <eqrt.h>
#include <zelkload.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <unistd.h>

namespace {

// Allocations made for the processed argument list (the entries that point
// into the stage-2 list are not owned).  NULL-terminated.
char **processed_owned;

[[noreturn]] void fail(const char *message)
{
    std::fputs(message, stderr);
    kpload_exit_failure();
}

char *copy_or_fail(std::string_view text, const char *message)
{
    char *copy = static_cast<char *>(std::malloc(text.size() + 1));
    if (copy == nullptr) fail(message);
    std::memcpy(copy, text.data(), text.size());
    copy[text.size()] = '\0';
    return copy;
}

}  // namespace

// ---- escaping --------------------------------------------------------------

void escape_string(const char *text, char **copy)
{
    size_t len = std::strlen(text);
    size_t size = 2 * len + 1;
    char *buffer = static_cast<char *>(std::malloc(size));
    if (buffer == nullptr) fail("cannot allocate memory\n");
    std::memcpy(buffer, text, len + 1);
    if (adf_zelk_escape_string(buffer, size) != 0) {
        std::free(buffer);
        std::fprintf(stderr, "cannot escape string %s\n", text);
        kpload_exit_failure();
    }
    *copy = buffer;
}

int kpload_escaped_cwd(char *buffer, size_t size)
{
    if (getcwd(buffer, size) == nullptr) {
        std::fprintf(stderr, "getcwd failed with error %d\n", errno);
        return 0;
    }
    // The directory goes into the engine's query: never send it unescaped.
    if (adf_zelk_escape_string(buffer, size) != 0) {
        std::fprintf(stderr, "cannot escape string %s\n", buffer);
        buffer[0] = '\0';
        return 0;
    }
    return 1;
}

// ---- attributes and date formats ------------------------------------------

namespace {

// The end of one engine-form item (a name in double quotes, or nothing)
// at pos: the position of the comma after it, or the end.
size_t engine_item_end(std::string_view list, size_t pos)
{
    bool quoted = false;
    for (; pos < list.size(); ++pos) {
        if (list[pos] == '"')
            quoted = !quoted;  // a doubled quote toggles twice
        else if (list[pos] == ',' && !quoted)
            break;
    }
    return pos;
}

// The engine form of an attribute list (`engine`, item by item the
// folded names of `text` in double quotes) with every regular name that
// the engine would not find by its folded form replaced by the name of the
// table column it names (kpload_column_for_engine).
std::string columns_for_engine(LoaderContext *ctx, const char *text, std::string_view engine)
{
    const ColumnIndex columns(ctx->regular_case, ctx->delimited_case);
    std::string out;
    size_t pos = 0, at = 0;
    const size_t len = std::strlen(text);
    for (;;) {
        // The items of the text, as cui_process_attributes read them.
        while (pos < len && (text[pos] == ' ' || text[pos] == '\t')) ++pos;
        const size_t item_end = engine_item_end(engine, at);
        std::string_view item = engine.substr(at, item_end - at);
        const char *end = pos < len && text[pos] != ',' ? parse_identifier(text + pos) : nullptr;
        if (end != nullptr && text[pos] != '"' && item.size() >= 2) {
            std::string identifier(text + pos, static_cast<size_t>(end - (text + pos)));
            std::string folded;
            for (size_t i = 1; i + 1 < item.size(); ++i) {
                folded += item[i];
                if (item[i] == '"') ++i;
            }
            std::string name =
                kpload_column_for_engine(columns, identifier.c_str(), folded.c_str());
            out += '"';
            for (char c : name) {
                out += c;
                if (c == '"') out += '"';
            }
            out += '"';
        } else {
            out.append(item);
        }
        if (end != nullptr) pos = static_cast<size_t>(end - text);
        while (pos < len && text[pos] != ',') ++pos;
        if (pos < len) ++pos;
        if (item_end >= engine.size()) break;
        out += ',';
        at = item_end + 1;
    }
    return out;
}

}  // namespace

char *process_attributes(LoaderContext *ctx, const char *text)
{
    size_t len = std::strlen(text);
    if (len > INT32_MAX / 3 - 1) {
        std::fprintf(stderr, "Cannot process attributes: %s.\n", text);
        kpload_exit_failure();
    }
    char *buffer = static_cast<char *>(std::calloc(3 * len + 1, 1));
    if (buffer == nullptr) fail("cannot allocate memory\n");
    if (cui_process_attributes(text, static_cast<int32_t>(len), ctx->regular_case,
                               ctx->delimited_case, buffer) != 0) {
        std::free(buffer);
        std::fprintf(stderr, "Cannot process attributes: %s.\n", text);
        kpload_exit_failure();
    }
    if (kpload_columns == nullptr) return buffer;
    std::string engine = columns_for_engine(ctx, text, buffer);
    std::free(buffer);
    return copy_or_fail(engine, "cannot allocate memory\n");
}

const char *kpload_parse_dateformat(const char *text)
{
    if (text[0] == ',' || text[0] == '\0') return text;
    if (text[0] == '"') {
        for (const char *p = text + 1; *p != '\0'; ++p) {
            if (*p != '"') continue;
            if (p[1] == '"') {
                ++p;  // two quotes stand for one and do not close the format
                continue;
            }
            return p + 1;
        }
        return nullptr;
    }
    const char *comma = std::strchr(text, ',');
    return comma != nullptr ? comma : text + std::strlen(text);
}

char *process_dateformats(LoaderContext *ctx, const char *list, int escape)
{
    const ColumnIndex columns(ctx->regular_case, ctx->delimited_case);
    std::string out;
    const char *item = list;
    for (;;) {
        std::string name;
        const char *format = item;
        const char *end = parse_identifier(item);
        if (end != nullptr && end != item && *end == '=') {
            std::string identifier(item, static_cast<size_t>(end - item));
            char folded[KPLOAD_TABLE_SIZE];
            if (!idcopy(folded, identifier.c_str(), ctx->delimited_case, ctx->regular_case,
                        sizeof folded)) {
                std::fprintf(stderr, "Column name too long: '%s'\n", identifier.c_str());
                kpload_exit_failure();
            }
            // A regular name finds its column as in the attribute list.
            std::string column =
                identifier[0] == '"'
                    ? std::string(folded)
                    : kpload_column_for_engine(columns, identifier.c_str(), folded);
            char escaped[KPLOAD_TABLE_SIZE];
            if (zelkload_escape_id(column.c_str(), sizeof escaped, escaped) < 0) {
                std::fprintf(stderr, "Column name too long: '%s'\n", identifier.c_str());
                kpload_exit_failure();
            }
            name = escaped;
            format = end + 1;
        }
        const char *format_end = kpload_parse_dateformat(format);
        if (format_end == nullptr || (*format_end != ',' && *format_end != '\0')) {
            std::fprintf(stderr, "Invalid date format: '%s'\n", item);
            kpload_exit_failure();
        }
        out += name;
        out += '=';
        out.append(format, static_cast<size_t>(format_end - format));
        if (*format_end == '\0') break;
        out += ',';
        item = format_end + 1;
    }

    // Room for the escaped form: every byte may gain a backslash.
    size_t size = escape ? 2 * out.size() + 1 : out.size() + 1;
    char *result = static_cast<char *>(std::malloc(size));
    if (result == nullptr) return nullptr;
    std::memcpy(result, out.c_str(), out.size() + 1);
    if (escape && adf_zelk_escape_string(result, size) != 0) {
        std::free(result);
        return nullptr;
    }
    return result;
}

// ---- the processed argument list ------------------------------------------

void free_processed_arguments(LoaderContext *ctx)
{
    if (processed_owned != nullptr) {
        for (char **p = processed_owned; *p != nullptr; ++p) std::free(*p);
        std::free(processed_owned);
        processed_owned = nullptr;
    }
    std::free(ctx->processed_argv);
    ctx->processed_argv = nullptr;
    ctx->processed_argc = 0;
}

int process_arguments(LoaderContext *ctx, int32_t count, char **stage2, int escape)
{
    free_processed_arguments(ctx);
    if (count < 0) count = 0;
    size_t room = 2 * static_cast<size_t>(count) + 2;
    char **list = static_cast<char **>(std::calloc(room, sizeof(char *)));
    char **owned = static_cast<char **>(std::calloc(room, sizeof(char *)));
    if (list == nullptr || owned == nullptr) {
        std::free(list);
        std::free(owned);
        return 0;
    }
    ctx->attributes = nullptr;

    size_t filled = 0, owned_count = 0;
    auto own = [&](char *text) {
        owned[owned_count++] = text;
        return text;
    };
    auto append = [&](char *entry) {
        if (filled + 1 >= room) kpload_internal_error("processed argument list overflows", nullptr);
        list[filled++] = entry;
    };
    // A value of the stage-2 list, escaped in cluster mode.
    auto append_value = [&](char *value) {
        if (!escape) {
            append(value);
            return;
        }
        char *copy = nullptr;
        escape_string(value, &copy);
        append(own(copy));
    };

    // Rescan with the definition of every option of the merged table: the
    // scanner then knows which options take a value, so no value (however it
    // is spelled) is ever mistaken for an option.
    const char *definition = kpload_short_options;
    char *generated = nullptr;
    if (definition == nullptr) {
        generated = kpload_generate_cmdline(kpload_options);
        if (generated == nullptr) {
            std::free(list);
            std::free(owned);
            return 0;
        }
        definition = generated;
    }

    bool ok = true;
    ZelkOptargState state{};
    zelk_optarg_reset(&state, 0);
    for (;;) {
        char *value = nullptr;
        int r = zelk_optarg_next(&state, count, stage2, definition, &value);
        if (r == -1) break;
        if (r == 1 || r == '?') {
            // Not an option of the table: passed on as it stands.
            if (value != nullptr) append_value(value);
            continue;
        }
        MergedOption *o = kpload_find_short(r);
        std::string_view name = o->long_name != nullptr ? o->long_name : "";
        if (name == "--credential_path" || name == "--password")
            continue;  // the command's own secrets never reach the engine
        if (name == "--attributes" && value != nullptr) {
            append(const_cast<char *>("-a"));
            char *attributes = own(process_attributes(ctx, value));
            append_value(attributes);
            ctx->attributes = value;
        } else if (name == "--dateformat" && value != nullptr) {
            char *formats = process_dateformats(ctx, value, escape);
            if (formats == nullptr) {
                // Never a NULL inside the list: it would end it early.
                ok = false;
                break;
            }
            append(const_cast<char *>("-d"));
            append(own(formats));
        } else if (name == "--nullvalue" && value != nullptr) {
            append(const_cast<char *>("-n"));
            append_value(value);
        } else {
            int current = zelk_optarg_curarg(&state);
            char *option = stage2[current];
            append_value(option);
            // A value in the next entry (not attached with "=") follows.
            if (value != nullptr && !(value >= option && value <= option + std::strlen(option)))
                append_value(value);
        }
    }
    std::free(generated);
    owned[owned_count] = nullptr;
    if (!ok) {
        for (size_t i = 0; i < owned_count; ++i) std::free(owned[i]);
        std::free(owned);
        std::free(list);
        ctx->attributes = nullptr;
        return 0;
    }
    list[filled] = nullptr;
    processed_owned = owned;
    ctx->processed_argv = list;
    ctx->processed_argc = static_cast<int32_t>(filled);
    return 1;
}

// ---- input files -----------------------------------------------------------

namespace {

// Names that the command allocated for the file list, by list.
bool expanded_names_owned;
bool input_names_escaped;

void append_or_fail(char *name, FileNameList *list, const char *message)
{
    if (add_filename_to_list(name, list) != 0) {
        std::free(name);
        fail(message);
    }
}

// The filter of a "*" pattern: names beginning with prefix and ending with
// suffix (not overlapping), or containing middle.
struct NameFilter {
    std::string_view prefix, suffix, middle;
    bool contains = false;

    bool in_force() const { return !prefix.empty() || !suffix.empty() || !middle.empty(); }
    bool matches(std::string_view name) const
    {
        if (contains) return name.find(middle) != std::string_view::npos;
        return name.size() >= prefix.size() + suffix.size() &&
               name.substr(0, prefix.size()) == prefix &&
               name.substr(name.size() - suffix.size()) == suffix;
    }
};

void append_name_copy(std::string_view name, FileNameList *list)
{
    append_or_fail(copy_or_fail(name, "Failed to allocate memory for filename."), list,
                   "Failed to allocate memory to add filename to list.\n");
}

}  // namespace

void expand_filename(const char *name, FileNameList *list)
{
    std::string_view text = name;
    int regular = 0, directory = 0;
    std::string path;
    NameFilter filter;

    if (kpload_file_stat(name, &regular, &directory) == 0 && directory) {
        path = std::string(text) + "/";
    } else {
        size_t star = text.find('*');
        if (star == std::string_view::npos) {
            append_name_copy(text, list);
            return;
        }
        size_t slash = text.rfind('/');
        if (slash != std::string_view::npos && star < slash) {
            std::fputs("Wildcard (*) names cannot be used for directories\n", stderr);
            std::fprintf(stderr, "File: %s\n", name);
            kpload_exit_failure();
        }
        std::string_view pattern = slash == std::string_view::npos ? text : text.substr(slash + 1);
        size_t stars = 0;
        for (char c : pattern) stars += c == '*';
        if (stars > 2) {
            std::fputs("Wildcard (*) file names are limited to these cases:\n"
                       "  * \n  abc* \n  *abc \n  abc*def \n  *abc* \n",
                       stderr);
            std::fprintf(stderr, "File: %s\n", name);
            kpload_exit_failure();
        }
        if (stars == 2) {
            if (pattern.size() < 2 || pattern.front() != '*' || pattern.back() != '*') {
                append_name_copy(text, list);  // not a pattern
                return;
            }
            filter.contains = true;
            filter.middle = pattern.substr(1, pattern.size() - 2);
        } else {
            size_t at = pattern.find('*');
            filter.prefix = pattern.substr(0, at);
            filter.suffix = pattern.substr(at + 1);
        }
        path = slash == std::string_view::npos ? std::string("./")
                                               : std::string(text.substr(0, slash + 1));
    }

    KploadDir *dir = kpload_opendir(path.c_str());
    if (dir == nullptr) {
        append_name_copy(text, list);  // the load reports what is wrong with it
        return;
    }
    int kept = 0;
    for (;;) {
        int entry_regular = 0, entry_directory = 0;
        const char *entry = kpload_readdir(dir, &entry_regular, &entry_directory);
        if (entry == nullptr) break;
        if (!entry_regular || !filter.matches(entry)) continue;
        std::string full = path + entry;
        char *copy = static_cast<char *>(std::malloc(full.size() + 1));
        if (copy == nullptr) {
            kpload_closedir(dir);
            fail("Failed to allocate memory for file path and remote file name.\n");
        }
        std::memcpy(copy, full.c_str(), full.size() + 1);
        if (add_filename_to_list(copy, list) != 0) {
            std::free(copy);
            kpload_closedir(dir);
            fail("Failed to allocate memory to add file path to list.\n");
        }
        ++kept;
    }
    kpload_closedir(dir);
    if (kept > 0) return;
    if (filter.in_force()) {
        std::printf("File name pattern did not match anything: '%s'\n", name);
        std::fflush(stdout);
        std::exit(3);
    }
    // An empty directory: the load runs with an empty input.
    char *empty =
        copy_or_fail("/dev/null", "Failed to allocate memory to copy name of empty file.\n");
    append_or_fail(empty, list, "Failed to allocate memory to add name of empty file to list.\n");
}

void kpload_set_file_list(LoaderContext *ctx)
{
    if (ctx->cluster) {
        ctx->file_list = kpload_input_names.items;
        ctx->file_count = static_cast<uint64_t>(kpload_input_names.count);
        return;
    }
    expanded_names_owned = true;
    for (int32_t i = 0; i < kpload_input_names.count; ++i)
        expand_filename(kpload_input_names.items[i], &kpload_expanded_names);
    ctx->file_list = kpload_expanded_names.items;
    ctx->file_count = static_cast<uint64_t>(kpload_expanded_names.count);
}

void process_filenames(LoaderContext *ctx)
{
    if (!ctx->cluster || ctx->file_list == nullptr) return;
    // Escape every name first, then swap them in, so that the list never
    // mixes copies with names it does not own.
    size_t n = 0;
    while (ctx->file_list[n] != nullptr) ++n;
    char **copies = static_cast<char **>(std::calloc(n + 1, sizeof(char *)));
    if (copies == nullptr) fail("cannot allocate memory\n");
    for (size_t i = 0; i < n; ++i) escape_string(ctx->file_list[i], &copies[i]);
    for (size_t i = 0; i < n; ++i) ctx->file_list[i] = copies[i];
    std::free(copies);
    input_names_escaped = ctx->file_list == kpload_input_names.items;
}

void free_filenames(LoaderContext *ctx)
{
    // A list whose names were made here is freed whole (names and array);
    // cleanup_memory frees the arrays of the others.
    auto release = [](FileNameList *list) {
        for (int32_t i = 0; i < list->count; ++i) {
            std::free(list->items[i]);
            list->items[i] = nullptr;
        }
        std::free(list->items);
        list->items = nullptr;
        list->count = 0;
        list->capacity = 0;
    };
    if (input_names_escaped) {
        release(&kpload_input_names);
        input_names_escaped = false;
    }
    if (expanded_names_owned) {
        release(&kpload_expanded_names);
        expanded_names_owned = false;
    }
    ctx->file_list = nullptr;
}
