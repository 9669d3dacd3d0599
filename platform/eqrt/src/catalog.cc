// The catalogs the command queries, presented over the SQLite schema, and
// the SQL functions behind them (dbmsinfo and the runtime's helpers).
#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <new>
#include <string>

#include "eqrt_internal.h"

namespace eqrt {
namespace {

// Tables a user may edit with sqlite3; created on the first connect.
constexpr const char *kCatalogTables = "CREATE TABLE IF NOT EXISTS main.qxrt_tables ("
                                       " table_name TEXT NOT NULL PRIMARY KEY COLLATE NOCASE,"
                                       " table_owner TEXT,"
                                       " storage INTEGER);"
                                       "CREATE TABLE IF NOT EXISTS main.qxrt_synonyms ("
                                       " synonym_name TEXT NOT NULL,"
                                       " synonym_owner TEXT NOT NULL,"
                                       " table_name TEXT NOT NULL,"
                                       " table_owner TEXT NOT NULL,"
                                       " PRIMARY KEY (synonym_name, synonym_owner));";

// Per-connection views (TEMP: they live with the session, never in the file).
constexpr const char *kCatalogViews =
    "CREATE TEMP VIEW qxtables AS"
    " SELECT m.name AS table_name,"
    "  COALESCE(NULLIF(o.table_owner, ''), qxrt_user()) AS table_owner,"
    "  CASE m.type WHEN 'view' THEN 'V' ELSE 'T' END AS table_type,"
    "  COALESCE(o.storage, CASE m.type WHEN 'view' THEN 0 ELSE 18 END)"
    "   AS storage_structure"
    " FROM main.sqlite_master AS m"
    " LEFT JOIN main.qxrt_tables AS o ON o.table_name = m.name COLLATE NOCASE"
    " WHERE m.type IN ('table', 'view')"
    "  AND m.name NOT LIKE 'sqlite\\_%' ESCAPE '\\'"
    "  AND lower(m.name) NOT IN ('qxrt_tables', 'qxrt_synonyms')"
    "  AND COALESCE(m.sql, '') NOT LIKE 'CREATE VIRTUAL %';"

    "CREATE TEMP VIEW qxrelation AS"
    " SELECT table_name AS relid, table_owner AS relowner,"
    "  storage_structure AS relspec"
    " FROM qxtables;"

    "CREATE TEMP VIEW qxcolumns AS"
    " SELECT t.table_name AS table_name, t.table_owner AS table_owner,"
    "  p.name AS column_name,"
    "  qxrt_datatype(p.type) AS column_datatype,"
    "  qxrt_length(p.type) AS column_length,"
    "  CASE WHEN p.\"notnull\" THEN 'N' ELSE 'Y' END AS column_nulls,"
    "  CASE WHEN p.dflt_value IS NOT NULL OR NOT p.\"notnull\" THEN 'Y' ELSE 'N' END"
    "   AS column_has_default,"
    "  CASE WHEN p.dflt_value IS NOT NULL THEN p.dflt_value"
    "   WHEN NOT p.\"notnull\" THEN 'NULL' END AS column_default_val,"
    "  p.cid + 1 AS column_sequence,"
    "  qxrt_user() AS user, qxrt_user() AS current_user,"
    "  qxrt_system_user() AS system_user,"
    "  CAST(strftime('%s', 'now') AS INTEGER) AS timestamp_unix"
    " FROM qxtables AS t JOIN pragma_table_info(t.table_name, 'main') AS p;"

    "CREATE TEMP VIEW qxsynonyms AS"
    " SELECT synonym_name, synonym_owner, table_name, table_owner"
    " FROM main.qxrt_synonyms;"

    "CREATE TEMP VIEW qxkptable_datastreams AS"
    " WITH RECURSIVE k(i) AS ("
    "  SELECT 0 WHERE qxrt_stream_count() > 0"
    "  UNION ALL SELECT i + 1 FROM k WHERE i + 1 < qxrt_stream_count())"
    " SELECT qxrt_stream(i, 0) AS qhost, qxrt_stream(i, 1) AS port,"
    "  qxrt_stream(i, 2) AS username, qxrt_stream(i, 3) AS password"
    " FROM k;";

// Hands SQLite its own copy (SQLITE_TRANSIENT), because the text often lives in a local
// std::string, as in fn_datatype, that is gone once the function returns. The length is passed
// explicitly, so the view needs no terminating NUL.
void result_text(sqlite3_context *ctx, std::string_view text)
{
    sqlite3_result_text(ctx, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
}

// An SQL NULL argument gives a null pointer from sqlite3_value_text and becomes empty text here. A
// NULL declared type then maps to an empty datatype of length 0.
std::string arg_text(sqlite3_value *v)
{
    const unsigned char *t = sqlite3_value_text(v);
    return t ? reinterpret_cast<const char *>(t) : "";
}

// Backs the owner column of qxtables for tables that have no owner row in qxrt_tables, and the
// user columns of qxcolumns.
void fn_user(sqlite3_context *ctx, int, sqlite3_value **) { result_text(ctx, session().user); }

void fn_system_user(sqlite3_context *ctx, int, sqlite3_value **)
{
    result_text(ctx, session().system_user);
}

void fn_datatype(sqlite3_context *ctx, int, sqlite3_value **argv)
{
    std::string datatype;
    int64_t length = 0;
    map_datatype(arg_text(argv[0]), datatype, length);
    result_text(ctx, datatype);
}

// Same mapping as fn_datatype, but it returns the length. "varchar(20)" gives 20, "integer" gives
// 4, and "decimal" with no written length gives the default 5.
void fn_length(sqlite3_context *ctx, int, sqlite3_value **argv)
{
    std::string datatype;
    int64_t length = 0;
    map_datatype(arg_text(argv[0]), datatype, length);
    sqlite3_result_int64(ctx, length);
}

// The item name is lower-cased first, so "ZELK_PORT" and "zelk_port" both match. Unknown items
// give empty text, not NULL.
void fn_dbmsinfo(sqlite3_context *ctx, int, sqlite3_value **argv)
{
    Session &s = session();
    std::string item = arg_text(argv[0]);
    for (char &c : item) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // The engine items come only from endpoint 0 and only in insert mode. In copy mode, or with no
    // endpoints, they read as empty text; copy streams are read through qxrt_stream instead.
    const Endpoint *ep =
        (s.load_mode == EQRT_LOAD_INSERT && !s.endpoints.empty()) ? &s.endpoints[0] : nullptr;
    if (item == "db_name_case")
        result_text(ctx, kRegularCase);
    else if (item == "db_delimited_case")
        result_text(ctx, kDelimitedCase);
    else if (item == "username")
        result_text(ctx, s.user);
    else if (item == "zelk_port")
        result_text(ctx, ep ? ep->port.data() : "");
    else if (item == "zelk_user")
        result_text(ctx, ep ? ep->user.data() : "");
    else if (item == "zelk_password")
        result_text(ctx, ep ? ep->password.data() : "");
    else if (item == "zelk_isremote_leader")
        result_text(ctx, "N");
    else if (item == "zelk_leader_host")
        result_text(ctx, kServerHost);
    else
        result_text(ctx, "");
}

// Drives the recursive CTE of qxkptable_datastreams. With 3 endpoints in copy mode it yields rows
// i = 0, 1, 2. With 0 the anchor SELECT has no row, so the view is empty.
void fn_stream_count(sqlite3_context *ctx, int, sqlite3_value **)
{
    Session &s = session();
    sqlite3_result_int(ctx,
                       s.load_mode == EQRT_LOAD_COPY ? static_cast<int>(s.endpoints.size()) : 0);
}

// Field 0 to 3 selects host, port, user or password of stream k. A wrong load mode, a k out of
// range or any other field number gives NULL.
void fn_stream(sqlite3_context *ctx, int, sqlite3_value **argv)
{
    Session &s = session();
    int64_t k = sqlite3_value_int64(argv[0]);
    int64_t field = sqlite3_value_int64(argv[1]);
    // k stays int64 until it is checked, so a negative value or one past the vector is rejected
    // before the size_t cast.
    if (s.load_mode != EQRT_LOAD_COPY || k < 0 || k >= static_cast<int64_t>(s.endpoints.size())) {
        sqlite3_result_null(ctx);
        return;
    }
    const Endpoint &ep = s.endpoints[static_cast<size_t>(k)];
    switch (field) {
        case 0: result_text(ctx, ep.host.data()); break;
        case 1: result_text(ctx, ep.port.data()); break;
        case 2: result_text(ctx, ep.user.data()); break;
        case 3: result_text(ctx, ep.password.data()); break;
        default: sqlite3_result_null(ctx); break;
    }
}

// The functions run inside SQLite's own code: memory that runs out there is
// the statement's error, never an exception that would cross SQLite.
template <void (*fn)(sqlite3_context *, int, sqlite3_value **)>
void guarded(sqlite3_context *ctx, int argc, sqlite3_value **argv)
{
    try {
        fn(ctx, argc, argv);
    } catch (const std::bad_alloc &) {
        // The statement then fails with SQLite's out-of-memory error. Only std::bad_alloc is
        // caught here.
        sqlite3_result_error_nomem(ctx);
    }
}

// One row of the registration table. deterministic is set only where the result depends on the
// argument alone (the type mapping). The user, dbmsinfo and stream functions read session state,
// which can change between calls.
struct Function {
    const char *name;
    int args;
    bool deterministic;
    void (*fn)(sqlite3_context *, int, sqlite3_value **);
};

// Direct use only: the file's own views and triggers cannot call these
// (they could otherwise read the session's engine credentials).
constexpr Function kFunctions[] = {
    {"qxrt_user", 0, false, guarded<fn_user>},
    {"qxrt_system_user", 0, false, guarded<fn_system_user>},
    {"qxrt_datatype", 1, true, guarded<fn_datatype>},
    {"qxrt_length", 1, true, guarded<fn_length>},
    {"dbmsinfo", 1, false, guarded<fn_dbmsinfo>},
    {"qxrt_stream_count", 0, false, guarded<fn_stream_count>},
    {"qxrt_stream", 2, false, guarded<fn_stream>},
};

// Counts tables whose lower-cased name is one of the two catalog tables, and is true only when
// both exist (count 2). rc carries a prepare or step failure; SQLITE_ROW is turned into SQLITE_OK
// so the caller has a single success value to test.
bool has_catalog_tables(sqlite3 *db, int &rc)
{
    sqlite3_stmt *st = nullptr;
    rc = sqlite3_prepare_v2(db,
                            "SELECT count(*) FROM main.sqlite_master WHERE type = 'table'"
                            " AND lower(name) IN ('qxrt_tables', 'qxrt_synonyms')",
                            -1, &st, nullptr);
    if (rc != SQLITE_OK) return false;
    rc = sqlite3_step(st);
    bool both = rc == SQLITE_ROW && sqlite3_column_int(st, 0) == 2;
    if (rc == SQLITE_ROW) rc = SQLITE_OK;
    sqlite3_finalize(st);
    return both;
}

// When sized is false the table length always stands, even if one is written. For example,
// "integer(8)" matches "integer" and still reports 4, while "varchar(20)" reports 20.
struct TypeName {
    const char *written;
    const char *datatype;
    int64_t length;  // fixed length, or the default when no length is given
    bool sized;      // the written length (first argument) is the length
};

// The database's type names as a column may be declared with them (any
// case), and the datatype text and length the catalogs show.  Every
// spelling is a name of the datatype table, or one of the conversion names
// int1, int2, int4, int8, float4 and float8; every datatype text is a name
// of the datatype table in upper case.  "date" follows the session rule
// that makes it the ANSI date; the older date type is "orvanedate".
constexpr TypeName kTypes[] = {
    {"integer", "INTEGER", 4, false},
    {"int", "INTEGER", 4, false},
    {"i", "INTEGER", 4, false},
    {"int4", "INTEGER", 4, false},
    {"bigint", "BIGINT", 8, false},
    {"int8", "BIGINT", 8, false},
    {"smallint", "SMALLINT", 2, false},
    {"int2", "SMALLINT", 2, false},
    {"tinyint", "TINYINT", 1, false},
    {"int1", "TINYINT", 1, false},
    {"decimal", "DECIMAL", 5, true},
    {"numeric", "DECIMAL", 5, true},
    {"dec", "DECIMAL", 5, true},
    {"float", "FLOAT", 8, false},
    {"f", "FLOAT", 8, false},
    {"float8", "FLOAT", 8, false},
    {"double precision", "FLOAT", 8, false},
    {"float4", "FLOAT", 4, false},
    {"real", "FLOAT", 4, false},
    {"varchar", "VARCHAR", 0, true},
    {"character varying", "VARCHAR", 0, true},
    {"char", "CHAR", 1, true},
    {"character", "CHAR", 1, true},
    {"c", "C", 1, true},
    {"text", "TEXT", 0, true},
    {"vchar", "TEXT", 0, true},
    {"nchar", "NCHAR", 1, true},
    {"nvarchar", "NVARCHAR", 0, true},
    {"boolean", "BOOLEAN", 1, false},
    {"money", "MONEY", 8, false},
    {"date", "ANSIDATE", 4, false},
    {"ansidate", "ANSIDATE", 4, false},
    {"orvanedate", "ORVANEDATE", 12, false},
    {"time", "TIME WITHOUT TIME ZONE", 10, false},
    {"time without time zone", "TIME WITHOUT TIME ZONE", 10, false},
    {"time with time zone", "TIME WITH TIME ZONE", 10, false},
    {"time with local time zone", "TIME WITH LOCAL TIME ZONE", 10, false},
    {"timestamp", "TIMESTAMP WITHOUT TIME ZONE", 14, false},
    {"timestamp without time zone", "TIMESTAMP WITHOUT TIME ZONE", 14, false},
    {"timestamp with time zone", "TIMESTAMP WITH TIME ZONE", 14, false},
    {"timestamp with local time zone", "TIMESTAMP WITH LOCAL TIME ZONE", 14, false},
    {"interval year to month", "INTERVAL YEAR TO MONTH", 3, false},
    {"interval day to second", "INTERVAL DAY TO SECOND", 12, false},
    {"byte", "BYTE", 1, true},
    {"binary", "BYTE", 1, true},
    {"varbyte", "VARBYTE", 0, true},
    {"byte varying", "VARBYTE", 0, true},
    {"binary varying", "VARBYTE", 0, true},
    {"varbinary", "VARBYTE", 0, true},
    {"bit", "BIT", 1, true},
    {"bit varying", "BIT VARYING", 0, true},
    {"long varchar", "LONG VARCHAR", 0, false},
    {"clob", "LONG VARCHAR", 0, false},
    {"character large object", "LONG VARCHAR", 0, false},
    {"char large object", "LONG VARCHAR", 0, false},
    {"long byte", "LONG BYTE", 0, false},
    {"long varbyte", "LONG BYTE", 0, false},
    {"blob", "LONG BYTE", 0, false},
    {"binary large object", "LONG BYTE", 0, false},
    {"long nvarchar", "LONG NVARCHAR", 0, false},
    {"nclob", "LONG NVARCHAR", 0, false},
    {"nchar large object", "LONG NVARCHAR", 0, false},
    {"national character large object", "LONG NVARCHAR", 0, false},
    {"uuid", "UUID", 16, false},
    {"ipv4", "IPV4", 4, false},
    {"ipv6", "IPV6", 16, false},
};

}  // namespace

// Example: "timestamp(3) with time zone". The letters build "timestamp", '(' enters the arguments,
// '3' becomes first_arg, and ')' ends them. The blank then adds a single space, giving the words
// "timestamp with time zone", which matches an unsized entry of length 14.
bool map_datatype(std::string_view declared, std::string &datatype, int64_t &length)
{
    // Words of the name (outside parentheses), lower case, single blanks;
    // the first parenthesised argument is the written length.
    std::string words, upper_words;
    std::string first_arg;
    // in_args marks text inside parentheses. seen_args is set at the first ')' so that later
    // parenthesised groups add nothing. arg_done ends the first argument at its comma or closing
    // parenthesis; for "decimal(10, 2)" only "10" is kept.
    bool in_args = false, seen_args = false, arg_done = false;
    for (char ch : declared) {
        unsigned char c = static_cast<unsigned char>(ch);
        if (c == '(') {
            in_args = true;
            continue;
        }
        if (c == ')') {
            in_args = false;
            if (!first_arg.empty()) arg_done = true;
            seen_args = true;
            continue;
        }
        if (in_args) {
            // Blanks inside the arguments are dropped, so "( 20 )" still gives "20".
            if (!seen_args && !arg_done) {
                if (c == ',')
                    arg_done = true;
                else if (!std::isspace(c))
                    first_arg += ch;
            }
            continue;
        }
        // Runs of blanks collapse to one, and leading blanks are skipped while words is empty. A
        // blank before '(' ("varchar (20)") leaves a trailing space that the loop after this one
        // trims.
        if (std::isspace(c)) {
            if (!words.empty() && words.back() != ' ') words += ' ';
            continue;
        }
        words += static_cast<char>(std::tolower(c));
    }
    while (!words.empty() && words.back() == ' ') words.pop_back();

    // Only a whole non-negative decimal counts as a written length. "20" is accepted, while "20x",
    // "max" and "-1" leave have_written false, so the table default applies.
    int64_t written = 0;
    bool have_written = false;
    if (!first_arg.empty()) {
        char *end = nullptr;
        long long n = std::strtoll(first_arg.c_str(), &end, 10);
        if (end && *end == '\0' && n >= 0) {
            written = n;
            have_written = true;
        }
    }
    // Exact match of the normalised words against each spelling in table order. An unknown word
    // order or an extra word finds no entry.
    for (const TypeName &t : kTypes) {
        if (words == t.written) {
            datatype = t.datatype;
            length = (t.sized && have_written) ? written : t.length;
            return true;
        }
    }
    // Not a name of the database: report it as written, upper case.
    datatype.clear();
    // For example, "mytype(7)" gives "MYTYPE", length 7, and false. Without a written length the
    // length is 0.
    for (char c : words) datatype += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    length = have_written ? written : 0;
    return false;
}

// Order matters. The schema read comes first so that a lock or damage is reported before anything
// is written. The catalog tables are created only when they are not both present; CREATE IF NOT
// EXISTS covers the case where one exists. The functions and TEMP views are set up on every
// connection, because neither is stored in the file.
bool setup_catalogs(Session &s)
{
    // Reading the schema also tells a damaged file or a lock at once.
    int rc = SQLITE_OK;
    bool present = has_catalog_tables(s.db, rc);
    if (rc != SQLITE_OK) {
        fail_sqlite(rc, "reading the schema");
        return false;
    }
    if (!present) {
        // BEGIN IMMEDIATE takes the write lock before either CREATE runs, so both tables are
        // committed together.
        rc = sqlite3_exec(s.db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
        if (rc == SQLITE_OK) rc = sqlite3_exec(s.db, kCatalogTables, nullptr, nullptr, nullptr);
        if (rc == SQLITE_OK) rc = sqlite3_exec(s.db, "COMMIT", nullptr, nullptr, nullptr);
        if (rc != SQLITE_OK) {
            fail_sqlite(rc, "creating the runtime's catalog tables");
            return false;
        }
    }
    // SQLITE_DIRECTONLY is set on every function. That is what keeps views and triggers stored in
    // the file from calling them.
    for (const Function &f : kFunctions) {
        int flags = SQLITE_UTF8 | SQLITE_DIRECTONLY | (f.deterministic ? SQLITE_DETERMINISTIC : 0);
        rc = sqlite3_create_function_v2(s.db, f.name, f.args, flags, nullptr, f.fn, nullptr,
                                        nullptr, nullptr);
        if (rc != SQLITE_OK) {
            fail_sqlite(rc, "registering the runtime's functions");
            return false;
        }
    }
    // Keeps temporary tables and indices in memory rather than in a file. The TEMP views use plain
    // CREATE without IF NOT EXISTS, so this set-up fails if it is run a second time on the same
    // handle.
    rc = sqlite3_exec(s.db, "PRAGMA temp_store = MEMORY", nullptr, nullptr, nullptr);
    if (rc == SQLITE_OK) rc = sqlite3_exec(s.db, kCatalogViews, nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) {
        fail_sqlite(rc, "setting up the catalogs");
        return false;
    }
    return true;
}

}  // namespace eqrt

using namespace eqrt;

extern "C" int32_t eqrt_type_map_entry(int32_t k, const char **declared, const char **datatype,
                                       int64_t *length)
{
    // The pointers point into the static table and stay valid for the life of the process. length
    // is the default length, never a written one. Null out-pointers are skipped, so a caller can
    // count entries by stepping k until -1.
    if (k < 0 || static_cast<size_t>(k) >= std::size(kTypes)) return -1;
    const TypeName &t = kTypes[k];
    if (declared != nullptr) *declared = t.written;
    if (datatype != nullptr) *datatype = t.datatype;
    if (length != nullptr) *length = t.length;
    return 0;
}

extern "C" int32_t eqrt_datatype(const char *declared, char *datatype, size_t size, int64_t *length)
{
    std::string text;
    int64_t n = 0;
    // A null declared type is treated as empty text: no entry matches, 0 is returned and the
    // datatype is "". The text is cut to size - 1 bytes plus NUL with no warning; with size 0 the
    // buffer is left untouched.
    bool known = map_datatype(declared != nullptr ? declared : "", text, n);
    if (datatype != nullptr && size > 0) {
        size_t m = std::min(text.size(), size - 1);
        std::memcpy(datatype, text.data(), m);
        datatype[m] = '\0';
    }
    if (length != nullptr) *length = n;
    return known ? 1 : 0;
}
