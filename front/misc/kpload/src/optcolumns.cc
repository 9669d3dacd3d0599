// The options file against the table.
//
// Date formats: a format written in quotes in the file is kept as "+" and
// its text (as written when it begins with "+").  In the "dateformat"
// list a format that holds a comma or a double quote is written in double
// quotes (inner double quotes doubled), so that it stays one format in the
// list handed on; other formats are written as they are.
#include "optcolumns.h"

#include "optfile.h"

#include <eqrt.h>
#include <zelkload.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>
#include <strings.h>

namespace {

struct MatchError {};

// The value of the datatype section's "format", or NULL.
const char *section_format(const char *section)
{
    for (const MergedOption *o = kpload_options; o != nullptr && o->kind != MO_KIND_END; ++o)
        if (o->kind == MO_KIND_OPTION && o->section != nullptr && o->key != nullptr &&
            std::strcmp(o->section, section) == 0 && std::strcmp(o->key, "format") == 0 &&
            o->set_in_file && o->value != nullptr && strcasecmp(o->value, "(none)") != 0)
            return o->value;
    return nullptr;
}

bool is_skip(const TableColumn &entry) { return std::strcmp(entry.name, "(skip)") == 0; }

// Puts the option of this long name in use, with a copy of value when
// it takes one.
void put_in_use(const char *name, const std::string *value)
{
    MergedOption *o = kpload_find_long(name);
    o->qtyused_cmdline = 1;
    if (value != nullptr) {
        std::free(o->value);
        o->value = string_dup_assert(value->c_str());
    }
}

// The entries [from, from + n) name the table's columns in order (`found`:
// the column each entry names, -1 for "(skip)").
bool same_columns(const std::vector<int32_t> &found, int32_t from, int32_t n)
{
    if (n != kpload_column_count) return false;
    for (int32_t i = 0; i < n; ++i)
        if (found[static_cast<size_t>(from + i)] != i) return false;
    return true;
}

// A format as one item of the "dateformat" list.
std::string list_format(std::string_view format)
{
    if (format.find_first_of(",\"") == std::string_view::npos) return std::string(format);
    std::string quoted = "\"";
    for (char c : format) {
        if (c == '"') quoted += '"';
        quoted += c;
    }
    quoted += '"';
    return quoted;
}

}  // namespace

bool kpload_match_optfile_columns(std::string *messages)
{
    const char *date_format = section_format("datatype:date");
    const char *time_format = section_format("datatype:time");
    const char *timestamp_format = section_format("datatype:timestamp");
    for (int32_t i = 0; i < kpload_column_count; ++i) kpload_columns[i].use_count = 0;

    TableColumn *entries = kpload_optfile_columns;
    const int32_t n = kpload_optfile_column_count;
    auto error = [&](const std::string &line1, const std::string &line2) {
        messages->append("Error in options file, section [columns]\n");
        messages->append(line1);
        messages->append(line2);
        return false;
    };

    // An entry is a regular name: it finds its column as a table is found,
    // whatever the case the column was created with.
    std::vector<int32_t> found(static_cast<size_t>(n > 0 ? n : 0), -1);
    const ColumnIndex columns(kpload_ctx.regular_case, kpload_ctx.delimited_case);
    for (int32_t i = 0; i < n; ++i) {
        TableColumn &entry = entries[i];
        if (is_skip(entry)) continue;
        std::vector<std::string> alike;
        int32_t k = columns.find(entry.name, &alike);
        std::string name = entry.name;
        if (k == -2)
            return error("Column '" + name + "' names both '" + alike[0] + "' and '" + alike[1] +
                             "' (their names differ only in case)\n",
                         "");
        if (k < 0) return error("Column '" + name + "' does not exist in table\n", "");
        found[static_cast<size_t>(i)] = k;
        TableColumn *column = &kpload_columns[k];
        if (++column->use_count > 1) return error("Column '" + name + "' repeats\n", "");
        const char *datatype = column->datatype != nullptr ? column->datatype : "";
        const char *fallback = nullptr;
        if (std::strcmp(datatype, "ANSIDATE") == 0)
            fallback = date_format;
        else if (std::strncmp(datatype, "TIMESTAMP ", 10) == 0)
            fallback = timestamp_format;
        else if (std::strncmp(datatype, "TIME ", 5) == 0)
            fallback = time_format;
        else if (entry.format != nullptr)
            return error("Column '" + name + "' has a format defined\n",
                         "Not allowed for datatype '" + std::string(datatype) + "'\n");
        if (entry.format == nullptr && fallback != nullptr)
            entry.format = string_dup_assert(fallback);
    }

    if (same_columns(found, 0, n)) {
        // The file lists the table's columns in order: nothing to say.
    } else if (n > 0 && is_skip(entries[0]) && same_columns(found, 1, n - 1)) {
        put_in_use("ignfirst", nullptr);
    } else if (n > 0 && is_skip(entries[n - 1]) && same_columns(found, 0, n - 1)) {
        put_in_use("ignlast", nullptr);
    } else {
        std::string list;
        for (int32_t i = 0; i < n; ++i) {
            if (i > 0) list += ',';
            if (!is_skip(entries[i])) list += entries[i].name;
        }
        put_in_use("attributes", &list);
    }

    // A skipped field has no column, so a format on "(skip)" is not used.
    std::string formats;
    for (int32_t i = 0; i < n; ++i) {
        if (entries[i].format == nullptr || is_skip(entries[i])) continue;
        if (!formats.empty()) formats += ',';
        formats += entries[i].name;
        formats += '=';
        formats += list_format(entries[i].format);
    }
    if (!formats.empty()) put_in_use("dateformat", &formats);
    return true;
}

void process_optfile_columns(void)
{
    std::string messages;
    if (kpload_match_optfile_columns(&messages)) return;
    std::fputs(messages.c_str(), stderr);
    QXsqDisconnect();
    kpload_exit_failure();
}

namespace {

bool key_in(std::string_view key, std::initializer_list<std::string_view> keys)
{
    for (std::string_view k : keys)
        if (key == k) return true;
    return false;
}

}  // namespace

void convert_optfile_to_args(void)
{
    for (MergedOption *o = kpload_options; o != nullptr && o->kind != MO_KIND_END; ++o) {
        if (o->kind != MO_KIND_OPTION || o->section == nullptr || o->key == nullptr ||
            !o->set_in_file || o->value == nullptr || strcasecmp(o->value, "(none)") == 0)
            continue;
        // A value from the command line stays as it is.
        if (o->qtyused_cmdline) continue;
        std::string_view section = o->section, key = o->key, value = o->value;
        bool yes = value == "yes";
        bool use = false;
        if (section == "general" && key_in(key, {"database", "table name", "input files"})) {
            use = false;
        } else if (section == "delimiter" && key_in(key, {"field", "record"})) {
            use = true;
        } else if (section == "error handling" && key_in(key, {"max errors", "log file"})) {
            use = true;
        } else if (section == "file level" &&
                   key_in(key, {"charset conversion", "escape char", "quote char", "money char",
                                "skip first n rows", "substitute char"})) {
            use = true;
        } else if (section == "file level" &&
                   key_in(key, {"auto detect compression", "cluster", "escapes", "no utf8 check",
                                "stats", "textmode"})) {
            use = yes;
        } else if (section == "file level" && key == "empty string") {
            use = value == "empty";
        } else if (section == "file level" && key == "rowmode") {
            use = value == "pdt";
        } else if (section == "file level" && key == "rollback") {
            char *on_off = string_dup_assert(yes ? "on" : "off");
            std::free(o->value);
            o->value = on_off;
            use = true;
        } else if (section == "info" && key == "frequency") {
            use = true;
        } else if (section == "info" && key_in(key, {"timing", "verbose"})) {
            use = yes;
        } else if (section == "null handling" && key == "nullvalue") {
            use = true;
        } else if (section == "null handling" &&
                   key_in(key, {"nonchar_leading_spaces_null", "strictnulls"})) {
            use = yes;
        } else if (key == "format" && (section == "datatype:date" || section == "datatype:time" ||
                                       section == "datatype:timestamp")) {
            use = false;
        } else {
            kpload_internal_error("options-file key without a rule for its use:", o->key);
        }
        if (use) {
            if (o->long_name == nullptr)
                kpload_internal_error("options-file key without an option:", o->key);
            o->qtyused_cmdline = 1;
        }
    }
}
