// Catalog lookups: synonyms, the table's kind, its columns and their
// defaults, and what the load handle needs of them.  Names travel as
// statement parameters, never inside the statement text.
#include "kpload.h"
#include "template.h"

#include <eqrt.h>
#include <zelkload.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <strings.h>

TableColumn *kpload_columns;
int32_t kpload_column_count;
DefaultValuePair *kpload_default_pairs;
int32_t kpload_default_count;
char *kpload_octet_columns;

void kpload_sql_failure(void)
{
    char text[1500] = {};
    QXLQisInqSqlio(QX_ITEM_ERROR_TEXT, text, sizeof text);
    // The runtime's text normally ends its line itself: a newline is added
    // only to a text that lacks one, never an empty line after it.
    const size_t n = std::strlen(text);
    if (n > 0) {
        std::fputs(text, stderr);
        if (text[n - 1] != '\n') std::fputc('\n', stderr);
    } else
        std::fputs("Error occurred while running ESQL.\n", stderr);
    QXsqDisconnect();
    kpload_exit_failure();
}

[[noreturn]] static void refuse(const char *message, const char *name)
{
    if (name != nullptr)
        std::fprintf(stderr, message, name);
    else
        std::fputs(message, stderr);
    QXsqDisconnect();
    kpload_exit_failure();
}

static void check_sql(void)
{
    if (sqlca.sqlcode < 0) kpload_sql_failure();
}

// Singleton select of one count: the text pieces with a string parameter
// after each; an SQL failure ends the command.
static int32_t select_count(const char *text1, const char *param1, const char *text2,
                            const char *param2)
{
    int32_t count = 0;
    QXsqInit(&sqlca);
    QXsqMods(1);
    QXwritio(text1);
    QXputdomio(QX_TYPE_CHAR, 0, param1);
    QXwritio(text2);
    QXputdomio(QX_TYPE_CHAR, 0, param2);
    QXretinit();
    if (sqlca.sqlcode >= 0) {
        while (QXnextget()) QXgetdomio(QX_TYPE_INT, 4, &count);
        QXsqFlush();
    }
    check_sql();
    return count;
}

// ---- the case of a regular table name -------------------------------------
//
// A regular identifier is folded to the database's case for regular names,
// but the tables of the database keep the case they were created with (its
// SQLite file matches table names whatever their case): a table created as
// People is named by People, people and PEOPLE alike. A delimited name is
// kept as written and matched exactly.

std::vector<std::string> kpload_names_matching(const char *folded,
                                               const std::vector<std::string> &names,
                                               const char *regular_rule)
{
    std::vector<std::string> found;
    for (const std::string &name : names)
        if (name == folded) return {name};
    char name_folded[KPLOAD_TABLE_SIZE];
    for (const std::string &name : names) {
        // Only a name without a quote in front reads as a regular identifier;
        // one that does not fit cannot fold to a table name.
        if (name.empty() || name[0] == '"' ||
            !idcopy(name_folded, name.c_str(), "", regular_rule, sizeof name_folded))
            continue;
        if (std::strcmp(name_folded, folded) == 0 &&
            std::find(found.begin(), found.end(), name) == found.end())
            found.push_back(name);
    }
    return found;
}

// The names of the owner's tables (views included) and synonyms.
static std::vector<std::string> names_of_owner(const char *owner)
{
    static const char cursor[] = "kpload_names";
    QXsqInit(&sqlca);
    QXcsOpen(cursor, 2, 1);
    QXwritio("select table_name from qxtables where table_owner=");
    QXputdomio(QX_TYPE_CHAR, 0, owner);
    QXwritio("union select synonym_name from qxsynonyms where synonym_owner=");
    QXputdomio(QX_TYPE_CHAR, 0, owner);
    QXcsQuery();
    check_sql();
    std::vector<std::string> names;
    for (;;) {
        char name[KPLOAD_TABLE_SIZE] = {};
        QXsqInit(&sqlca);
        if (!QXcsRetScroll(cursor, 2, 1)) break;
        QXcsGetio(QX_TYPE_CHAR, sizeof name, name);
        QXcsERetrieve();
        check_sql();
        // A name cut to fit is longer than any table name: it names nothing.
        if (sqlca.sqlwarn[1] != 'W') names.emplace_back(name);
    }
    check_sql();
    QXsqInit(&sqlca);
    QXcsClose(cursor, 2, 1);
    check_sql();
    return names;
}

void kpload_match_table_case(const char *owner, char *table, const char *regular_rule)
{
    std::vector<std::string> found =
        kpload_names_matching(table, names_of_owner(owner), regular_rule);
    if (found.size() > 1) {
        std::fprintf(stderr,
                     "Table '%s' names both '%s' and '%s' (their names differ only in case): "
                     "give the name in double quotes\n",
                     table, found[0].c_str(), found[1].c_str());
        QXsqDisconnect();
        kpload_exit_failure();
    }
    if (found.size() == 1 && found[0].size() < KPLOAD_TABLE_SIZE) {
        std::memset(table, 0, KPLOAD_TABLE_SIZE);
        std::memcpy(table, found[0].data(), found[0].size());
    }
}

std::string kpload_regular_table_name(const char *owner, const char *table,
                                      const char *regular_rule)
{
    // Only a name made of name characters can be written as a regular one.
    const char *end = parse_regular_identifier(table);
    char folded[KPLOAD_TABLE_SIZE];
    if (table[0] == '\0' || end == nullptr || *end != '\0' ||
        !idcopy(folded, table, "", regular_rule, sizeof folded))
        return {};
    if (std::strcmp(folded, table) == 0) return folded;
    std::vector<std::string> found =
        kpload_names_matching(folded, names_of_owner(owner), regular_rule);
    return found.size() == 1 && found[0] == table ? folded : std::string();
}

int32_t is_synonym(const char *owner, const char *table)
{
    return select_count("select count(*)from qxsynonyms where synonym_name=", table,
                        "and synonym_owner=", owner);
}

void kpload_resolve_synonym(const char *owner, char *table)
{
    char base[256] = {};
    QXsqInit(&sqlca);
    QXsqMods(1);
    QXwritio("select table_name from qxsynonyms where synonym_name=");
    QXputdomio(QX_TYPE_CHAR, 0, table);
    QXwritio("and table_owner=");
    QXputdomio(QX_TYPE_CHAR, 0, owner);
    QXretinit();
    if (sqlca.sqlcode >= 0) {
        while (QXnextget()) QXgetdomio(QX_TYPE_CHAR, sizeof base, base);
        QXsqFlush();
    }
    check_sql();
    // No row leaves the name empty: the validation reports it as missing.
    std::memset(table, 0, KPLOAD_TABLE_SIZE);
    std::memcpy(table, base, sizeof base);
}

void kpload_validate_table(const char *owner, char *table, const char *regular_rule)
{
    int32_t count = 0, structure = 0;
    char type[2] = {};
    QXsqInit(&sqlca);
    QXsqMods(1);
    QXwritio(
        "select count(*), max(r.relspec), max(t.table_type)from qxrelation R inner join qxtables T "
        "on t.table_owner=r.relowner and t.table_name=r.relid where r.relowner=");
    QXputdomio(QX_TYPE_CHAR, 0, owner);
    QXwritio("and r.relid=");
    QXputdomio(QX_TYPE_CHAR, 0, table);
    QXretinit();
    if (sqlca.sqlcode >= 0) {
        while (QXnextget()) {
            QXgetdomio(QX_TYPE_INT, 4, &count);
            QXgetdomio(QX_TYPE_INT, 4, &structure);
            QXgetdomio(QX_TYPE_CHAR, sizeof type, type);
        }
        QXsqFlush();
    }
    check_sql();
    if (count == 0 && regular_rule != nullptr) {
        // No table has the folded name itself: the table or synonym whose
        // name folds to it, whatever the case it was created with.
        char found[KPLOAD_TABLE_SIZE];
        std::memcpy(found, table, sizeof found);
        kpload_match_table_case(owner, found, regular_rule);
        if (std::strcmp(found, table) != 0) {
            std::memcpy(table, found, sizeof found);
            if (is_synonym(owner, table) != 0) kpload_resolve_synonym(owner, table);
            kpload_validate_table(owner, table, nullptr);
            return;
        }
    }
    if (count == 0)
        refuse("Table '%s' does not exist\n",
               kpload_table_text(owner, table, kpload_ctx.regular_case).c_str());
    if (type[0] == 'T' && structure >= 18) return;
    if (type[0] == 'T') refuse("Only Brixel tables can be loaded with kpload\n", nullptr);
    if (type[0] == 'V') refuse("Views cannot be loaded\n", nullptr);
    refuse("Only tables can be loaded\n", nullptr);
}

// ---- columns --------------------------------------------------------------

void kpload_free_columns(void)
{
    if (kpload_columns != nullptr) {
        for (TableColumn *c = kpload_columns; c->name != nullptr; ++c) {
            std::free(c->name);
            std::free(c->datatype);
            std::free(c->format);
            std::free(c->default_text);
        }
        std::free(kpload_columns);
        kpload_columns = nullptr;
    }
    kpload_column_count = 0;
}

static char *dup_or_die(const char *text)
{
    char *copy = strdup(text);
    if (copy == nullptr) {
        std::fputs("kpload_set_column_defn: Out of memory while setting column definitions.\n",
                   stderr);
        QXsqDisconnect();
        kpload_exit_failure();
    }
    return copy;
}

void kpload_set_column_defn(const char *owner, const char *table)
{
    int32_t count = select_count("select count(*)from qxcolumns where table_owner=", owner,
                                 "and table_name=", table);
    if (count > KPLOAD_MAX_COLUMNS) {
        std::fprintf(stderr, "Number of columns is too large (%d)\n", count);
        QXsqDisconnect();
        kpload_exit_failure();
    }
    if (count < 0) count = 0;

    kpload_free_columns();
    kpload_columns = static_cast<TableColumn *>(
        std::calloc(static_cast<size_t>(count) + 1, sizeof(TableColumn)));
    if (kpload_columns == nullptr) {
        std::fputs("kpload_set_column_defn: Out of memory while setting column definitions.\n",
                   stderr);
        QXsqDisconnect();
        kpload_exit_failure();
    }

    static const char cursor[] = "kpload_columns";
    QXsqInit(&sqlca);
    QXcsOpen(cursor, 1, 1);
    QXwritio(
        "select TRIM(column_name), TRIM(column_datatype), TRIM(column_nulls), TRIM(column_length), "
        "TRIM(column_has_default), TRIM(case LOWER(TRIM(column_default_val))when "
        "'current_timestamp' "
        "then current_timestamp when 'sysdate' then current_timestamp when ");
    QXwritio(
        "'current_time' then current_time when 'current_date' then current_date when 'user' then "
        "user when 'current_user' then current_user when 'system_user' then system_user when "
        "'timestamp_unix' then timestamp_unix when 'null' then '' else COALESCE(");
    QXwritio("column_default_val, '')end)from qxcolumns where table_owner=");
    QXputdomio(QX_TYPE_CHAR, 0, owner);
    QXwritio("and table_name=");
    QXputdomio(QX_TYPE_CHAR, 0, table);
    QXwritio("order by column_sequence");
    QXcsQuery();
    check_sql();

    int32_t fetched = 0;
    while (fetched < count) {
        char name[256] = {}, datatype[64] = {}, nulls[2] = {}, has_default[2] = {};
        char default_text[1501] = {};
        int32_t length = 0;
        QXsqInit(&sqlca);
        if (!QXcsRetScroll(cursor, 1, 1)) break;
        QXcsGetio(QX_TYPE_CHAR, sizeof name, name);
        QXcsGetio(QX_TYPE_CHAR, sizeof datatype, datatype);
        QXcsGetio(QX_TYPE_CHAR, sizeof nulls, nulls);
        QXcsGetio(QX_TYPE_INT, 4, &length);
        QXcsGetio(QX_TYPE_CHAR, sizeof has_default, has_default);
        QXcsGetio(QX_TYPE_CHAR, sizeof default_text, default_text);
        QXcsERetrieve();
        check_sql();

        TableColumn &c = kpload_columns[fetched++];
        c.name = dup_or_die(name);
        c.datatype = dup_or_die(datatype);
        c.nullable = nulls[0];
        c.length = length;
        if (has_default[0] == 'Y' && default_text[0] != '\0' &&
            strcasecmp(default_text, "NULL") != 0)
            c.default_text = dup_or_die(default_text);
        c.not_default = has_default[0] == 'N' ? 1 : 0;
    }
    check_sql();
    kpload_column_count = fetched;

    QXsqInit(&sqlca);
    QXcsClose(cursor, 1, 1);
    check_sql();
}

// ---- the case of a column name --------------------------------------------
//
// Columns are named as tables are: a regular identifier is folded to the
// database's case for regular names and finds the column whatever the case
// it was created with, beyond ASCII too (SQLite itself matches only ASCII
// letters whatever their case, so it keeps columns such as "ÄÖ" and "Äö"
// apart). The engine finds a column by a name that differs from it only in
// ASCII case; a name beyond that is handed on as the column's own.

namespace {

bool same_ascii_case(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

// The name with its ASCII letters in lower case: two names that
// same_ascii_case calls alike have the same key.
std::string ascii_key(std::string_view name)
{
    std::string key(name);
    for (char &c : key)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return key;
}

}  // namespace

ColumnIndex::ColumnIndex(const char *regular_rule, const char *delimited_rule)
    : columns_(kpload_columns), regular_rule_(regular_rule != nullptr ? regular_rule : ""),
      delimited_rule_(delimited_rule != nullptr ? delimited_rule : "")
{
    if (columns_ == nullptr) return;
    char folded[KPLOAD_TABLE_SIZE];
    for (int32_t i = 0; columns_[i].name != nullptr; ++i) {
        const char *name = columns_[i].name;
        const bool first = exact_.emplace(name, i).second;
        ascii_.emplace(ascii_key(name), i);
        // A name is listed once under its fold (the first of its columns).
        // Only a name without a quote in front reads as a regular
        // identifier; an empty one, or one that does not fit, folds to no
        // name.
        if (!first || name[0] == '\0' || name[0] == '"' ||
            !idcopy(folded, name, "", regular_rule_.c_str(), sizeof folded))
            continue;
        folded_[folded].push_back(i);
    }
}

int32_t ColumnIndex::find(const char *identifier, std::vector<std::string> *alike) const
{
    if (columns_ == nullptr || identifier == nullptr) return -1;
    char folded[KPLOAD_TABLE_SIZE];
    if (!idcopy(folded, identifier, delimited_rule_.c_str(), regular_rule_.c_str(), sizeof folded))
        return -1;
    if (identifier[0] == '"') {
        auto it = ascii_.find(ascii_key(folded));
        return it != ascii_.end() ? it->second : -1;
    }
    if (auto it = exact_.find(folded); it != exact_.end()) return it->second;
    auto it = folded_.find(folded);
    if (it == folded_.end()) return -1;
    if (it->second.size() > 1) {
        if (alike != nullptr) {
            alike->clear();
            for (int32_t k : it->second) alike->emplace_back(columns_[k].name);
        }
        return -2;
    }
    return it->second[0];
}

std::string kpload_column_for_engine(const ColumnIndex &columns, const char *identifier,
                                     const char *folded)
{
    std::vector<std::string> alike;
    int32_t k = columns.find(identifier, &alike);
    if (k == -2) {
        std::fprintf(stderr,
                     "Column '%s' names both '%s' and '%s' (their names differ only in case): "
                     "give the name in double quotes\n",
                     folded, alike[0].c_str(), alike[1].c_str());
        QXsqDisconnect();
        kpload_exit_failure();
    }
    if (k < 0 || same_ascii_case(columns.name(k), folded)) return folded;
    return columns.name(k);
}

// ---- default values -------------------------------------------------------

void kpload_free_default_pairs(void)
{
    if (kpload_default_pairs != nullptr) {
        for (int32_t i = 0; i < kpload_default_count; ++i) {
            std::free(kpload_default_pairs[i].name);
            std::free(kpload_default_pairs[i].value);
        }
        std::free(kpload_default_pairs);
        kpload_default_pairs = nullptr;
    }
    kpload_default_count = 0;
}

// Marks the columns that the attribute list names, each item found as the
// load finds it (ColumnIndex); an item that is no identifier, or
// names no column or two, marks none (the load refuses it).
static std::vector<bool> listed_columns(const LoaderContext *ctx)
{
    std::vector<bool> listed(static_cast<size_t>(kpload_column_count), false);
    const ColumnIndex columns(ctx->regular_case, ctx->delimited_case);
    std::string_view list = ctx->attributes;
    size_t pos = 0;
    while (pos < list.size()) {
        while (pos < list.size() && (list[pos] == ',' || list[pos] == ' ' || list[pos] == '\t'))
            ++pos;
        if (pos == list.size()) break;
        const char *start = ctx->attributes + pos;
        const char *end = parse_identifier(start);
        size_t next = end != nullptr ? static_cast<size_t>(end - ctx->attributes) : pos;
        size_t after = next;
        while (after < list.size() && (list[after] == ' ' || list[after] == '\t')) ++after;
        if (next > pos && (after == list.size() || list[after] == ',')) {
            std::string item(start, next - pos);
            int32_t k = columns.find(item.c_str(), nullptr);
            if (k >= 0 && k < kpload_column_count) listed[static_cast<size_t>(k)] = true;
            pos = after;
        } else {
            // Not one identifier: on to the next comma.
            size_t comma = list.find(',', pos);
            pos = comma == std::string_view::npos ? list.size() : comma;
        }
    }
    return listed;
}

// The engine's value text of a default: str('...') with the text escaped.
static std::string default_value_text(std::string_view text)
{
    std::string out = "str('";
    if (!text.empty() && text[0] == '\'') {
        // A quoted literal: two quotes are one quote; the others (the
        // closing one) go.
        for (size_t i = 1; i < text.size(); ++i) {
            char ch = text[i];
            if (ch == '\'') {
                if (i + 1 < text.size() && text[i + 1] == '\'') {
                    out += "\\'";
                    ++i;
                }
            } else if (ch == '\\') {
                out += "\\\\";
            } else {
                out += ch;
            }
        }
    } else {
        for (char ch : text) {
            if (ch == '\'' || ch == '\\') out += '\\';
            out += ch;
        }
    }
    out += "')";
    return out;
}

int kpload_set_constant_values(const LoaderContext *ctx)
{
    kpload_free_default_pairs();
    if (ctx->attributes == nullptr || kpload_columns == nullptr) return 1;
    const std::vector<bool> listed = listed_columns(ctx);
    int32_t capacity = 0;
    for (TableColumn *c = kpload_columns; c->name != nullptr; ++c) {
        const size_t k = static_cast<size_t>(c - kpload_columns);
        if (k < listed.size() && listed[k]) continue;
        if (c->not_default) {
            std::fprintf(stderr,
                         "Column \"%s\" is declared NOT DEFAULT, so may not be omitted from the "
                         "attribute list.\n",
                         c->name);
            kpload_free_default_pairs();
            return 0;
        }
        if (c->default_text == nullptr) continue;
        if (kpload_default_count + 1 >= capacity) {
            int32_t grown = capacity * 2 + 2;
            auto *pairs = static_cast<DefaultValuePair *>(std::realloc(
                kpload_default_pairs, static_cast<size_t>(grown) * sizeof(DefaultValuePair)));
            if (pairs == nullptr) {
                std::fputs("Not enough memory for default values.\n", stderr);
                kpload_free_default_pairs();
                return 0;
            }
            for (int32_t i = kpload_default_count; i < grown; ++i)
                pairs[i] = DefaultValuePair{nullptr, nullptr};
            kpload_default_pairs = pairs;
            capacity = grown;
        }
        char escaped[258];
        if (zelkload_escape_id(c->name, sizeof escaped, escaped) < 0) {
            std::fprintf(stderr, "Column name too long: '%s'\n", c->name);
            kpload_free_default_pairs();
            return 0;
        }
        std::string value = default_value_text(c->default_text);
        char *name_copy = strdup(escaped);
        char *value_copy = strdup(value.c_str());
        if (name_copy == nullptr || value_copy == nullptr) {
            std::free(name_copy);
            std::free(value_copy);
            std::fputs("Not enough memory for default value.\n", stderr);
            kpload_free_default_pairs();
            return 0;
        }
        kpload_default_pairs[kpload_default_count++] = DefaultValuePair{name_copy, value_copy};
    }
    return 1;
}

// ---- character columns ----------------------------------------------------

static bool is_character_type(const char *datatype)
{
    for (const char *t : {"varchar", "char", "c", "text"})
        if (strcasecmp(datatype, t) == 0) return true;
    return false;
}

int kpload_set_octet_columns_list(void)
{
    std::free(kpload_octet_columns);
    kpload_octet_columns = nullptr;
    if (kpload_columns == nullptr) return 1;
    size_t room = 0;
    for (TableColumn *c = kpload_columns; c->name != nullptr; ++c)
        if (is_character_type(c->datatype)) room += 3 * std::strlen(c->name) + 6;
    if (room == 0) return 1;
    char *list = static_cast<char *>(std::malloc(room + 1));
    if (list == nullptr) {
        std::fputs("Failed to allocate space for column list.\n", stderr);
        return 0;
    }
    size_t used = 0;
    for (TableColumn *c = kpload_columns; c->name != nullptr; ++c) {
        if (!is_character_type(c->datatype)) continue;
        size_t size = 3 * std::strlen(c->name) + 7;
        if (used != 0) list[used++] = ',';
        // Each name has 3 x its length + 6 bytes of the list: enough for its
        // quotes, doubled quotes and the comma.
        int n = zelkload_escape_id(c->name, std::min(size, room + 1 - used), list + used);
        if (n < 0) {
            std::free(list);
            std::fputs("Failed to allocate space for column list.\n", stderr);
            return 0;
        }
        used += static_cast<size_t>(n);
    }
    list[used] = '\0';
    kpload_octet_columns = list;
    return 1;
}
