// Statement text and parameters, singleton selects, cursors and execute
// immediate.
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>

#include "eqrt_internal.h"

namespace eqrt {
namespace {

// Builds a SQL statement from text pieces and text parameters, then runs it against the session's
// SQLite database in one of three ways: a singleton select, a named cursor, or execute immediate.
// All calls share the current statement() and session() objects. A failure recorded by one call
// makes current_sqlcode() negative, and most later calls then do nothing. A singleton select runs
// QXsqMods(1), QXwritio/QXputdomio, QXretinit, QXnextget, QXgetdomio per column, and then
// QXsqFlush. A cursor runs QXcsOpen, the text calls, QXcsQuery, then QXcsRetScroll and QXcsGetio
// per row, and QXcsClose at the end.
bool failed() { return current_sqlcode() < 0; }

// True for a null tail or a tail of whitespace only. Anything else means more statement text
// followed the first statement.
bool only_blanks(const char *tail)
{
    for (; tail && *tail; ++tail)
        if (!std::isspace(static_cast<unsigned char>(*tail))) return false;
    return true;
}

// Prepares the built statement as one read-only select with its
// parameters bound; nullptr (failure recorded) otherwise.
sqlite3_stmt *prepare_select(const Statement &st)
{
    Session &s = session();
    sqlite3_stmt *stmt = nullptr;
    const char *tail = nullptr;
    // tail is set to the first byte after the first complete statement, so "select 1; select 2"
    // leaves " select 2" in tail.
    int rc =
        sqlite3_prepare_v2(s.db, st.text.c_str(), static_cast<int>(st.text.size()), &stmt, &tail);
    if (rc != SQLITE_OK) {
        fail_sqlite(rc, "statement");
        sqlite3_finalize(stmt);
        return nullptr;
    }
    // stmt is null when the text held no statement at all, for example an empty or all-blank text.
    if (stmt == nullptr || !only_blanks(tail)) {
        sqlite3_finalize(stmt);
        fail(QX_SQL_SYNTAX, "E_QX0102", "A query must be exactly one statement.");
        return nullptr;
    }
    // Rejects statements that write, such as update or insert, before any step runs them.
    if (!sqlite3_stmt_readonly(stmt)) {
        sqlite3_finalize(stmt);
        fail(QX_SQL_SYNTAX, "E_QX0103", "Only select statements can be queried.");
        return nullptr;
    }
    // Every marker in the text must pair with one QXputdomio value. A "?" written through QXwritio
    // raises the marker count above the number of parameters and is refused here.
    if (sqlite3_bind_parameter_count(stmt) != static_cast<int>(st.params.size())) {
        sqlite3_finalize(stmt);
        fail(QX_SQL_SYNTAX, "E_QX0104",
             "The query has parameter markers that were not given as parameters.");
        return nullptr;
    }
    // SQLite numbers parameters from 1, so params[0] binds to marker 1. SQLITE_TRANSIENT makes
    // SQLite copy the bytes.
    for (size_t i = 0; i < st.params.size(); ++i) {
        rc = sqlite3_bind_text(stmt, static_cast<int>(i + 1), st.params[i].data(),
                               static_cast<int>(st.params[i].size()), SQLITE_TRANSIENT);
        if (rc != SQLITE_OK) {
            fail_sqlite(rc, "binding a parameter");
            sqlite3_finalize(stmt);
            return nullptr;
        }
    }
    return stmt;
}

// Copies column i of the current row into a Value that stays valid after the next step or
// finalize. A NULL column keeps only its type.
Value column_value(sqlite3_stmt *stmt, int i)
{
    Value v;
    v.type = sqlite3_column_type(stmt, i);
    switch (v.type) {
        case SQLITE_INTEGER: v.integer = sqlite3_column_int64(stmt, i); break;
        case SQLITE_FLOAT: v.real = sqlite3_column_double(stmt, i); break;
        case SQLITE_TEXT:
        case SQLITE_BLOB: {
            const void *p = v.type == SQLITE_TEXT
                                ? static_cast<const void *>(sqlite3_column_text(stmt, i))
                                : sqlite3_column_blob(stmt, i);
            int n = sqlite3_column_bytes(stmt, i);
            // A zero-length text or blob leaves v.text empty instead of reading from a possibly
            // null pointer.
            if (p != nullptr && n > 0)
                v.text.assign(static_cast<const char *>(p), static_cast<size_t>(n));
            break;
        }
        default: break;
    }
    return v;
}

// Converts a fetched value to int32, or returns false. NULL becomes 0. A float is truncated toward
// zero, so 2147483647.9 gives 2147483647 and 2147483648.0 is refused. A text must be a whole
// base-10 number after trim, so " 42 " gives 42 and "4x" fails.
bool to_int32(const Value &v, int32_t &out)
{
    int64_t n = 0;
    switch (v.type) {
        case SQLITE_NULL: out = 0; return true;
        case SQLITE_INTEGER: n = v.integer; break;
        case SQLITE_FLOAT:
            // The exclusive bounds keep the cast defined and make every accepted float truncate
            // into int32 range.
            if (!std::isfinite(v.real) || v.real <= -2147483649.0 || v.real >= 2147483648.0)
                return false;
            n = static_cast<int64_t>(v.real);
            break;
        case SQLITE_TEXT: {
            std::string t(trim(v.text));
            if (t.empty()) return false;
            char *end = nullptr;
            errno = 0;
            long long x = std::strtoll(t.c_str(), &end, 10);
            // ERANGE means the number overflowed long long. A non-NUL *end means characters
            // followed the digits.
            if (errno != 0 || *end != '\0') return false;
            n = x;
            break;
        }
        default: return false;
    }
    // Catches integers and texts that fit int64 but not int32, for example 3000000000.
    if (n < std::numeric_limits<int32_t>::min() || n > std::numeric_limits<int32_t>::max())
        return false;
    out = static_cast<int32_t>(n);
    return true;
}

// Puts one fetched value into the caller's variable.
void deliver(const Value &v, int32_t type, int32_t length, void *buffer)
{
    if (buffer == nullptr) {
        fail(QX_SQL_SEQUENCE, "E_QX0030", "A result variable is missing.");
        return;
    }
    // Integer targets take exactly 4 bytes, copied in host byte order.
    if (type == QX_TYPE_INT) {
        if (length != 4) {
            fail(QX_SQL_SEQUENCE, "E_QX0031", "An integer result must have length 4.");
            return;
        }
        int32_t n = 0;
        if (!to_int32(v, n)) {
            fail(QX_SQL_CONVERT, "E_QX0120",
                 "A result value cannot be converted to a 4-byte integer.");
            return;
        }
        std::memcpy(buffer, &n, sizeof n);
        return;
    }
    // Every other target must be a text with at least one byte for the terminating NUL.
    if (type != QX_TYPE_CHAR || length < 1) {
        fail(QX_SQL_SEQUENCE, "E_QX0032",
             "A result variable must be an integer (30) or a text of at least 1 byte (32).");
        return;
    }
    // NULL leaves text empty, so the caller receives "". Floats use up to 15 significant digits,
    // so 0.1 gives "0.1".
    std::string text;
    switch (v.type) {
        case SQLITE_INTEGER: text = std::to_string(v.integer); break;
        case SQLITE_FLOAT: {
            char num[64];
            std::snprintf(num, sizeof num, "%.15g", v.real);
            text = num;
            break;
        }
        case SQLITE_TEXT:
        case SQLITE_BLOB: text = v.text; break;
        default: break;
    }
    // One byte is reserved for the NUL. With length 1, room is 0 and only "" is written.
    size_t room = static_cast<size_t>(length) - 1;
    size_t n = text.size();
    // For example, "aé" is bytes 61 C3 A9. With length 3, room is 2. text[2] is a continuation
    // byte, so n drops to 1 and "a" is written.
    if (n > room) {
        n = room;
        // Never leave half a UTF-8 character at the end.
        while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
        // Truncation is reported as a warning, not a failure, and the shortened text is still
        // delivered.
        warn_truncated();
    }
    char *out = static_cast<char *>(buffer);
    std::memcpy(out, text.data(), n);
    out[n] = '\0';
}

// A cursor matches only when its name and both ids are equal. A null name never matches.
Cursor *find_cursor(const char *name, int32_t id1, int32_t id2)
{
    if (name == nullptr) return nullptr;
    for (Cursor &c : session().cursors)
        if (c.name == name && c.id1 == id1 && c.id2 == id2) return &c;
    return nullptr;
}

}  // namespace
}  // namespace eqrt

using namespace eqrt;

extern "C" {

// Mode 1 is the only mode accepted. It marks the statement as a singleton select, which QXretinit
// requires.
void QXsqMods(int32_t mode)
{
    if (mode != 1) {
        fail(QX_SQL_SEQUENCE, "E_QX0033", "Statement mode %d is not known.",
             static_cast<int>(mode));
        return;
    }
    statement().singleton = true;
}

// Pieces are joined with nothing in between, so the caller must supply any spaces.
void QXwritio(const char *text)
{
    if (text != nullptr) statement().text += text;
}

// Appends a text parameter and its "? " marker at the current end of the text. Markers and values
// therefore stay in the same order, which is the order prepare_select binds them in.
void QXputdomio(int32_t type, int32_t length, const void *value)
{
    Statement &st = statement();
    if (type != QX_TYPE_CHAR || value == nullptr || length < 0) {
        fail(QX_SQL_SEQUENCE, "E_QX0034", "A parameter must be a text (type 32).");
        return;
    }
    const char *p = static_cast<const char *>(value);
    // A positive length copies exactly that many bytes. Zero means the value is NUL-terminated and
    // measured with strlen.
    size_t n = length > 0 ? static_cast<size_t>(length) : std::strlen(p);
    st.params.emplace_back(p, n);
    st.text += "? ";
}

// The statement's select, prepared inside the session's transaction; null
// (failure recorded) when the session is unusable, the statement was not
// started the way this call needs (`started`), or SQLite refuses it.
static sqlite3_stmt *begin_select(Statement &st, bool started, const char *code,
                                  const char *message)
{
    // A failure recorded earlier stops the call before any other check, so it adds no second
    // error.
    if (failed() || !usable_session()) return nullptr;
    if (!started) {
        fail(QX_SQL_SEQUENCE, code, "%s", message);
        return nullptr;
    }
    // The transaction is opened before preparing, so every select runs inside it.
    if (!ensure_transaction()) return nullptr;
    return prepare_select(st);
}

void QXretinit(void)
{
    Statement &st = statement();
    sqlite3_stmt *stmt = begin_select(st, st.singleton, "E_QX0035",
                                      "A select without QXsqMods(1) is not a singleton select.");
    if (stmt == nullptr) return;
    // ran is set before stepping so that QXnextget answers for this select even when it finds no
    // row.
    st.ran = true;
    int rc = sqlite3_step(stmt);
    if (rc == SQLITE_ROW) {
        int n = sqlite3_column_count(stmt);
        for (int i = 0; i < n; ++i) st.row.push_back(column_value(stmt, i));
        st.have_row = true;
        // A second step tells exactly one row apart from several. A second row discards the first
        // and fails.
        rc = sqlite3_step(stmt);
        if (rc == SQLITE_ROW) {
            sqlite3_finalize(stmt);
            st.have_row = false;
            st.row.clear();
            fail(QX_SQL_SYNTAX, "E_QX0105", "A singleton select returned more than one row.");
            return;
        }
    }
    // rc holds either the first step's result, when there was no row, or the second step's result.
    // Any error clears the cached row.
    if (rc != SQLITE_DONE) {
        fail_sqlite(rc, "select");
        st.have_row = false;
        st.row.clear();
    } else if (!st.have_row) {
        set_norow();
    }
    sqlite3_finalize(stmt);
}

// Returns 1 only once per cached row and resets the column index for QXgetdomio. With one row, the
// first call returns 1 and the next returns 0 without a no-row report. With no row, the call
// returns 0 and reports no row.
int32_t QXnextget(void)
{
    Statement &st = statement();
    if (failed() || !st.ran) return 0;
    if (st.have_row && !st.row_taken) {
        st.row_taken = true;
        st.column = 0;
        return 1;
    }
    if (!st.have_row) set_norow();
    return 0;
}

void QXgetdomio(int32_t type, int32_t length, void *buffer)
{
    Statement &st = statement();
    if (failed()) return;
    // The column index advances per call, so asking for more columns than the row holds fails.
    if (!st.row_taken || st.column >= st.row.size()) {
        fail(QX_SQL_SEQUENCE, "E_QX0036", "There is no further result column to fetch.");
        return;
    }
    deliver(st.row[st.column++], type, length, buffer);
}

// Clears only the cached row state. The text, parameters, singleton flag and cursor fields are
// left unchanged here.
void QXsqFlush(void)
{
    Statement &st = statement();
    st.row.clear();
    st.have_row = st.row_taken = st.ran = false;
}

// Only records the cursor's name and ids. Nothing is prepared until QXcsQuery, and the same name
// with the same ids cannot be opened twice.
void QXcsOpen(const char *name, int32_t id1, int32_t id2)
{
    Statement &st = statement();
    if (!usable_session()) return;
    if (name == nullptr || name[0] == '\0') {
        fail(QX_SQL_SEQUENCE, "E_QX0037", "A cursor needs a name.");
        return;
    }
    if (find_cursor(name, id1, id2) != nullptr) {
        fail(QX_SQL_SEQUENCE, "E_QX0038", "Cursor '%s' is already open.", name);
        return;
    }
    st.cursor_open = true;
    st.cursor_name = name;
    st.cursor_id1 = id1;
    st.cursor_id2 = id2;
}

// The prepared statement moves into the session's cursor list and stays unfinalized until
// QXcsClose. Clearing cursor_open means the next QXcsQuery needs a new QXcsOpen.
void QXcsQuery(void)
{
    Statement &st = statement();
    sqlite3_stmt *stmt =
        begin_select(st, st.cursor_open, "E_QX0039", "QXcsQuery without QXcsOpen.");
    if (stmt == nullptr) return;
    Cursor c;
    c.name = st.cursor_name;
    c.id1 = st.cursor_id1;
    c.id2 = st.cursor_id2;
    c.stmt = stmt;
    session().cursors.push_back(std::move(c));
    st.cursor_open = false;
}

// Steps the named cursor one row and makes it current for QXcsGetio and QXcsERetrieve by copying
// its name and ids into the statement. Returns 1 on a row. Otherwise it returns 0 and reports
// either no row or the SQLite error.
int32_t QXcsRetScroll(const char *name, int32_t id1, int32_t id2)
{
    Statement &st = statement();
    if (failed() || !usable_session()) return 0;
    Cursor *c = find_cursor(name, id1, id2);
    if (c == nullptr) {
        fail(QX_SQL_SEQUENCE, "E_QX0040", "Cursor '%s' is not open.", name ? name : "");
        return 0;
    }
    st.cursor_name = c->name;
    st.cursor_id1 = c->id1;
    st.cursor_id2 = c->id2;
    // Reset before stepping, so a fetch that ends or fails leaves no row for QXcsGetio to read.
    c->row = false;
    c->column = 0;
    int rc = sqlite3_step(c->stmt);
    if (rc == SQLITE_ROW) {
        c->row = true;
        return 1;
    }
    if (rc == SQLITE_DONE)
        set_norow();
    else
        fail_sqlite(rc, "fetch");
    return 0;
}

void QXcsGetio(int32_t type, int32_t length, void *buffer)
{
    Statement &st = statement();
    if (failed()) return;
    // The cursor is looked up on each call, so after QXcsClose this call fails instead of reading
    // a finalized statement.
    Cursor *c = find_cursor(st.cursor_name.c_str(), st.cursor_id1, st.cursor_id2);
    if (c == nullptr || !c->row || c->column >= sqlite3_column_count(c->stmt)) {
        fail(QX_SQL_SEQUENCE, "E_QX0036", "There is no further result column to fetch.");
        return;
    }
    // Reads the column straight from the live statement, which holds the current row only until
    // the next QXcsRetScroll.
    deliver(column_value(c->stmt, c->column++), type, length, buffer);
}

// Rewinds the current cursor's column index so its columns can be read again from the first. No
// cursor means nothing happens.
void QXcsERetrieve(void)
{
    Statement &st = statement();
    if (Cursor *c = find_cursor(st.cursor_name.c_str(), st.cursor_id1, st.cursor_id2))
        c->column = 0;
}

void QXcsClose(const char *name, int32_t id1, int32_t id2)
{
    Session &s = session();
    if (!usable_session()) return;
    for (auto it = s.cursors.begin(); it != s.cursors.end(); ++it) {
        // The function returns right after erase, so the invalidated iterator is never used again.
        if (name != nullptr && it->name == name && it->id1 == id1 && it->id2 == id2) {
            sqlite3_finalize(it->stmt);
            s.cursors.erase(it);
            return;
        }
    }
    fail(QX_SQL_SEQUENCE, "E_QX0040", "Cursor '%s' is not open.", name ? name : "");
}

// Replaces the text rather than appending to it. The statement runs only at QXsyncup.
void QXsqExImmed(const char *text)
{
    Statement &st = statement();
    st.immediate = true;
    st.text = text ? text : "";
}

void QXsyncup(void)
{
    Statement &st = statement();
    // When a failure is recorded, immediate stays set and the text stays pending.
    if (!st.immediate || failed()) return;
    st.immediate = false;
    // immediate is cleared before this check, so an unusable session drops the pending text
    // without running it.
    if (!usable_session()) return;
    run_immediate(st.text);
}

}  // extern "C"
