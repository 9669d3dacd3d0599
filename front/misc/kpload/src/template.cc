// The options-file template: a commented options file for one table, with
// every section and key of the merged option table and the table's columns,
// ready to be edited and given back with --opt_file.
#include "template.h"

#include <eqrt.h>
#include <zelkload.h>

#include <algorithm>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

namespace {

const char *const kHeader[] = {
    "#",
    "# Options can be specified either with command line switches, or an options file. ",
    "# The only exception is section 'general', which can be done either way (if you do ",
    "# both, the command line overrides). ",
    "#",
    "# Blank lines are allowed. Extra whitespace is ignored. Comments begin with '#'. ",
    "#",
    "# Each option must fit in one line, so: ",
    "#   option_name = value ",
    "# The only exception is 'input files', which accepts multiple (comma separated) ",
    "# values. It can continue to extra lines, as long as the line ends with a comma. ",
    "# Examples: ",
    "#   input files = 'xxx' ",
    "#   input files = 'xxx','xxx' ",
    "#   input files = 'xxx','xxx','xxx', ",
    "#                 'xxx','xxx' ",
    "#",
    "# To not use an option, you can do any of the following:",
    "#   (1) Blank out the value after '=' ",
    "#   (2) Put the default value (where applicable) ",
    "#   (3) Delete the line ",
    "#   (4) Put (none) for the value ",
    "#",
    "# Many options are boolean. They will accept multiple values (case insensitive): ",
    "#   true,t,yes,y,on,1 ",
    "#   false,f,no,n,off,0 ",
    "#",
    "# --header is handled with 'skip first N rows' ",
    "#",
    "# Section [columns] is a combination of --attributes and --dateformat ",
    "# Example: ",
    "#   [columns]",
    "#     (skip) ",
    "#     custid ",
    "#     trandt: format='%Y-%m-%d' ",
    "#     createdt: format=ISO ",
    "# To skip a column, put (skip) instead of a column name",
    "# --ignfirst is handled by putting (skip) on the first line",
    "# --ignlast is handled by putting (skip) on the last line",
    "# --dateformat is handled by adding format after the column name",
    "#",
};

int text_width(const char *text)
{
    size_t n = text != nullptr ? std::strlen(text) : 0;
    return n > INT32_MAX ? INT32_MAX : static_cast<int>(n);
}

const char *or_empty(const char *text) { return text != nullptr ? text : ""; }

// A word of the options-file reader: letters, digits and underscores.
bool is_word(std::string_view text)
{
    if (text.empty()) return false;
    for (char ch : text) {
        unsigned char c = static_cast<unsigned char>(ch);
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
              c == '_'))
            return false;
    }
    return true;
}

// True when the reader reads the name back as itself: a word that, taken
// as a regular identifier, folds to itself by the database's rule.
bool name_reads_back(const char *name, const char *regular_case)
{
    if (name == nullptr || !is_word(name)) return false;
    std::string folded(std::strlen(name) * 4 + 1, '\0');
    if (!idcopy(folded.data(), name, "", regular_case, folded.size())) return false;
    return std::strcmp(folded.c_str(), name) == 0;
}

// Whether a [columns] line of column k's own name finds it again: the
// reader takes a word, and the entry is then found as [columns] finds it
// (ColumnIndex: folded by the database's rule, it names the column of that
// very name, else the one column whose name folds to it; so Name finds
// Name, but ID does not find its column when the table also has a column,
// such as İD, whose name folds to the same id).
bool column_reads_back(const ColumnIndex &columns, int32_t k)
{
    const char *name = kpload_columns[k].name;
    return name != nullptr && is_word(name) && columns.find(name, nullptr) == k;
}

// The database name as a value of the reader: a word, or two words joined
// by a full stop.
bool database_reads_back(const char *name)
{
    std::string_view text = or_empty(name);
    size_t dot = text.find('.');
    if (dot == std::string_view::npos) return is_word(text);
    return is_word(text.substr(0, dot)) && is_word(text.substr(dot + 1));
}

// A name as a delimited identifier ("" for a quote), for comment lines.
std::string delimited(const char *name)
{
    std::string out = "\"";
    for (const char *p = or_empty(name); *p != '\0'; ++p) {
        if (*p == '"') out += '"';
        out += *p;
    }
    return kpload_one_line(out + "\"");
}

}  // namespace

std::string kpload_table_text(const char *owner, const char *table, const char *regular_case)
{
    if (name_reads_back(owner, regular_case) && name_reads_back(table, regular_case))
        return std::string(owner) + "." + table;
    return delimited(owner) + "." + delimited(table);
}

void kpload_write_template(std::FILE *out, const char *database, const char *owner,
                           const char *table, const char *regular_case)
{
    size_t count = 0;
    while (kpload_options[count].kind != MO_KIND_END) ++count;

    // Widths of the key and value columns; the general section's values
    // (database and table name among them) do not widen the value column.
    int key_width = 0, value_width = 0;
    for (size_t i = 0; i < count; ++i) {
        const MergedOption &o = kpload_options[i];
        if (o.key != nullptr) key_width = std::max(key_width, text_width(o.key));
        if (o.template_value != nullptr &&
            (o.section == nullptr || std::strcmp(o.section, "general") != 0))
            value_width = std::max(value_width, text_width(o.template_value));
    }

    // The database and the resolved table stand in for the template values
    // of "database" and "table name" while the template is written.
    std::string table_name = std::string(owner) + "." + table;
    MergedOption *database_record = nullptr, *table_record = nullptr;
    const char *saved_database = nullptr, *saved_table = nullptr;
    for (size_t i = 0; i < count; ++i) {
        MergedOption &o = kpload_options[i];
        if (o.key == nullptr || o.kind != MO_KIND_OPTION) continue;
        if (std::strcmp(o.key, "database") == 0 && database_record == nullptr) {
            database_record = &o;
            saved_database = o.template_value;
            o.template_value = database;
        } else if (std::strcmp(o.key, "table name") == 0 && table_record == nullptr) {
            table_record = &o;
            saved_table = o.template_value;
            o.template_value = table_name.c_str();
        }
    }

    // Names the reader cannot express are written as comment lines that
    // say so, never as lines that would name something else.
    const bool database_ok = database_reads_back(database);
    const bool table_ok =
        name_reads_back(owner, regular_case) && name_reads_back(table, regular_case);

    for (const char *line : kHeader) {
        std::fputs(line, out);
        std::fputc('\n', out);
    }

    std::qsort(kpload_options, count, sizeof(MergedOption), sort_optfile);
    for (size_t i = 0; i < count; ++i) {
        const MergedOption &o = kpload_options[i];
        if (o.template_section == 0) continue;
        if (o.template_position == 0) {
            std::fprintf(out, "\n[%s]\n", or_empty(o.section));
            if (o.section != nullptr && std::strcmp(o.section, "columns") == 0) {
                const ColumnIndex columns(regular_case, "");
                for (int32_t c = 0; c < kpload_column_count; ++c) {
                    const TableColumn &column = kpload_columns[c];
                    const char *nulls = column.nullable == 'N' ? "NOT NULL" : "NULL";
                    std::string type = kpload_one_line(or_empty(column.datatype));
                    if (column_reads_back(columns, c))
                        std::fprintf(out, "  %s  # %s  %s\n", column.name, type.c_str(), nulls);
                    else
                        std::fprintf(out,
                                     "  # column %s cannot be written in an options file  # %s  "
                                     "%s\n",
                                     delimited(column.name).c_str(), type.c_str(), nulls);
                }
            }
            continue;
        }
        if (!database_ok && database_record != nullptr && o.template_value == database) {
            std::fprintf(out,
                         "  # database '%s' cannot be written in an options file: give it on the "
                         "command line\n",
                         kpload_one_line(or_empty(database)).c_str());
            continue;
        }
        if (!table_ok && table_record != nullptr && o.template_value == table_name.c_str()) {
            std::fprintf(out,
                         "  # table name %s.%s cannot be written in an options file: give it "
                         "with --table\n",
                         delimited(owner).c_str(), delimited(table).c_str());
            continue;
        }
        std::fprintf(out, "  %-*s = %-*s", key_width, or_empty(o.key), value_width,
                     or_empty(o.template_value));
        if (o.template_comment != nullptr && o.template_comment[0] != '\0')
            std::fprintf(out, "  # %s", o.template_comment);
        std::fputc('\n', out);
    }

    // The texts pointed at above live only in this call (the records have
    // been sorted since: find them again).
    for (size_t i = 0; i < count; ++i) {
        MergedOption &o = kpload_options[i];
        if (database_record != nullptr && o.template_value == database)
            o.template_value = saved_database;
        else if (table_record != nullptr && o.template_value == table_name.c_str())
            o.template_value = saved_table;
    }
    std::fflush(out);
}

int kpload_generate_template(LoaderContext *ctx, const struct timespec *start)
{
    // A table whose name has capitals is named by its folded name: the
    // options file reads it back as a regular identifier, which finds it.
    // A folded name the file cannot hold (a letter beyond ASCII) is not
    // written: the comment line then gives the table's own name, which
    // finds it with --table.
    std::string regular = kpload_regular_table_name(ctx->owner, ctx->table_name, ctx->regular_case);
    if (!name_reads_back(regular.c_str(), ctx->regular_case)) regular.clear();
    kpload_write_template(stdout, ctx->database, ctx->owner,
                          regular.empty() ? ctx->table_name : regular.c_str(), ctx->regular_case);
    QXsqInit(&sqlca);
    QXsqDisconnect();
    if (sqlca.sqlcode < 0) return kpload_failure_path(ctx, start);
    cleanup_memory();
    return 0;
}
