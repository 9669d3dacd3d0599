// The command's own statements: autocommit, the two prepare statements,
// the external copy and statistics; and table resolution as the database
// does it (owner, delimited names, name-case rules, synonyms).
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "eqrt_internal.h"

namespace eqrt {

// The merge routine of the external copy (set by the engine library).
extern EqrtCopyMerge g_copy_merge;
// Opaque state handed back unchanged as the first argument of the merge call.
extern void *g_copy_merge_state;

namespace {

using Rows = std::vector<std::vector<std::string>>;

// Runs a catalog query with text parameters; false (failure recorded) on
// an error.
bool query(const char *sql, std::initializer_list<std::string_view> params, Rows &rows)
{
    // The result is emptied first, so after a failure a caller never sees rows left from an
    // earlier query.
    rows.clear();
    sqlite3 *db = session().db;
    sqlite3_stmt *st = nullptr;
    // A failed prepare or bind leaves rc other than SQLITE_OK. That skips the remaining binds and
    // the step loop, and the error is reported below; sqlite3_finalize accepts the null statement
    // a failed prepare leaves.
    int rc = sqlite3_prepare_v2(db, sql, -1, &st, nullptr);
    int i = 1;
    for (std::string_view p : params) {
        if (rc != SQLITE_OK) break;
        // Parameters bind in order to ?1, ?2 and so on, and a number used twice in the SQL takes
        // one value. SQLITE_TRANSIENT makes SQLite copy the text, so the views need not outlive
        // the call.
        rc = sqlite3_bind_text(st, i++, p.data(), static_cast<int>(p.size()), SQLITE_TRANSIENT);
    }
    while (rc == SQLITE_OK || rc == SQLITE_ROW) {
        rc = sqlite3_step(st);
        if (rc != SQLITE_ROW) break;
        std::vector<std::string> row;
        for (int c = 0; c < sqlite3_column_count(st); ++c) {
            const unsigned char *t = sqlite3_column_text(st, c);
            // A NULL column becomes an empty string, which callers cannot tell apart from an empty
            // value.
            row.emplace_back(t ? reinterpret_cast<const char *>(t) : "");
        }
        rows.push_back(std::move(row));
    }
    sqlite3_finalize(st);
    // Only SQLITE_DONE after the last row counts as success; an error from prepare, bind or step
    // is recorded here, after the statement is finalized.
    if (rc != SQLITE_DONE) {
        fail_sqlite(rc, "catalog lookup");
        return false;
    }
    return true;
}

// A tiny reader over one statement text.
struct Reader {
    std::string_view text;
    size_t pos = 0;

    // Every matcher skips white space first, so a failed match may still have moved pos past
    // blanks. For that reason run_immediate starts each statement form with a fresh Reader.
    void blanks()
    {
        while (pos < text.size() && std::isspace(static_cast<unsigned char>(text[pos]))) ++pos;
    }
    bool at_end()
    {
        blanks();
        return pos == text.size();
    }
    // Matches a keyword (any case) that ends at a non-name character.
    bool keyword(std::string_view word)
    {
        blanks();
        // The length test comes first, so only whole words are compared. A following letter,
        // digit, '_' or byte of 0x80 and above then refuses the match, so keyword("for") fails on
        // "format".
        if (text.size() - pos < word.size() || !iequals(text.substr(pos, word.size()), word))
            return false;
        size_t end = pos + word.size();
        if (end < text.size()) {
            unsigned char c = static_cast<unsigned char>(text[end]);
            if (std::isalnum(c) || c == '_' || c >= 0x80) return false;
        }
        pos = end;
        return true;
    }
    bool symbol(char c)
    {
        blanks();
        if (pos < text.size() && text[pos] == c) {
            ++pos;
            return true;
        }
        return false;
    }
    // [owner.]table: the text as written.
    bool table_ref(std::string_view &ref)
    {
        // The '.' must follow the first name directly, and the second name must follow the '.'.
        // "joe.orders" gives ref "joe.orders", while "joe. orders" fails because a blank cannot
        // start an identifier; split_table_ref scans the ref again for delimited parts.
        blanks();
        size_t start = pos;
        bool delimited = false;
        size_t end = scan_identifier(text, pos, delimited);
        if (end == std::string_view::npos) return false;
        if (end < text.size() && text[end] == '.') {
            end = scan_identifier(text, end + 1, delimited);
            if (end == std::string_view::npos) return false;
        }
        pos = end;
        ref = text.substr(start, end - start);
        return true;
    }
    bool number(int64_t &n)
    {
        blanks();
        size_t start = pos;
        n = 0;
        while (pos < text.size() && std::isdigit(static_cast<unsigned char>(text[pos]))) {
            // Only digits are read, with no sign. A further digit is refused once the value has
            // passed 1000000, so "1234567" is read but "12345678" fails the match.
            if (n > 1000000) return false;
            n = n * 10 + (text[pos] - '0');
            ++pos;
        }
        return pos > start;
    }
};

// Shortened, printable copy of user text for a message.
std::string shown(std::string_view text)
{
    // At most 256 bytes are shown, and control bytes and DEL become '?', so statement text cannot
    // break the message into lines.
    std::string out;
    for (char c : text.substr(0, 256))
        out += (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) ? '?' : c;
    return out;
}

// Splits [owner.]table; regular tells whether the table part is a regular
// identifier.
bool split_table_ref(std::string_view ref, std::string &owner, std::string &table, bool &regular)
{
    // A lone name gets the session user as owner, used as it stands and not folded. With an owner,
    // both parts are folded by the case rules. regular describes the table part only: for
    // "Sales".orders it is true.
    bool delimited = false;
    size_t end = scan_identifier(ref, 0, delimited);
    if (end == std::string_view::npos) return false;
    std::string_view first = ref.substr(0, end);
    bool first_delimited = delimited;
    regular = !delimited;
    if (end == ref.size()) {
        owner = session().user;
        return fold_identifier(first, first_delimited, kRegularCase, kDelimitedCase, table);
    }
    if (ref[end] != '.') return false;
    size_t start = end + 1;
    end = scan_identifier(ref, start, delimited);
    // Anything after the second name, or a second name that does not scan, makes end differ from
    // the ref's size.
    if (end != ref.size()) return false;
    regular = !delimited;
    return fold_identifier(first, first_delimited, kRegularCase, kDelimitedCase, owner) &&
           fold_identifier(ref.substr(start), delimited, kRegularCase, kDelimitedCase, table);
}

// error means the failure is already recorded; missing records nothing, so the caller can go on to
// other lookups.
enum class Lookup { found, missing, error };

// A regular name is folded to lower case, but the tables keep the case they
// were created with: the owner's tables (views included) and synonyms whose
// names fold to the name. False (failure recorded) on an error.
bool names_folding_to(const std::string &owner, const std::string &folded,
                      std::vector<std::string> &found)
{
    found.clear();
    Rows rows;
    // The one parameter serves both halves of the UNION, and UNION counts a name that is both a
    // table and a synonym once.
    if (!query("SELECT table_name FROM qxtables WHERE table_owner = ?1"
               " UNION SELECT synonym_name FROM qxsynonyms WHERE synonym_owner = ?1",
               {owner}, rows))
        return false;
    std::string name_folded;
    for (const auto &row : rows) {
        const std::string &name = row[0];
        // Empty names (NULL) and names beginning with '"' are skipped. Every other name is folded
        // as a regular identifier and kept when it equals the target, so several can match; the
        // caller treats that as ambiguous.
        if (name.empty() || name[0] == '"') continue;
        fold_identifier(name, false, kRegularCase, kDelimitedCase, name_folded);
        if (name_folded == folded) found.push_back(name);
    }
    return true;
}

Lookup lookup_table(const std::string &owner, const std::string &table, std::string &type,
                    int64_t &relspec)
{
    Rows rows;
    // The join keeps only tables that have a qxrelation row, and only the first row returned is
    // read.
    if (!query("SELECT t.table_type, r.relspec FROM qxtables AS t"
               " JOIN qxrelation AS r ON r.relowner = t.table_owner AND r.relid = t.table_name"
               " WHERE t.table_owner = ?1 AND t.table_name = ?2",
               {owner, table}, rows))
        return Lookup::error;
    if (rows.empty()) return Lookup::missing;
    type = rows[0][0];
    // strtoll turns a non-numeric or empty relspec into 0, which resolve_engine_table refuses.
    relspec = std::strtoll(rows[0][1].c_str(), nullptr, 10);
    return Lookup::found;
}

// Writes N fresh random endpoints into the session.
bool publish_endpoints(int32_t count, bool streams)
{
    Session &s = session();
    // The endpoints of an earlier load are wiped before the vector is resized, so no old
    // credential stays in reused entries.
    wipe_endpoints(s.endpoints);
    s.endpoints.resize(static_cast<size_t>(count));
    static const char hex[] = "0123456789abcdef";
    for (Endpoint &ep : s.endpoints) {
        // For each endpoint, bytes 0 to 3 choose the port, bytes 4 to 9 the user name and bytes 10
        // to 25 the password.
        unsigned char r[4 + 6 + 16];
        if (!random_bytes(r, sizeof r)) {
            wipe(r, sizeof r);
            wipe_endpoints(s.endpoints);
            fail(QX_SQL_INTERNAL, "E_QX0130",
                 "No random numbers for the engine credentials could be had.");
            return false;
        }
        // The four bytes form a big-endian p, and the port is 20000 + p % 40000, which lies from
        // 20000 to 59999. For example, p = 100000 leaves 20000, giving port 40000.
        uint32_t p = (uint32_t(r[0]) << 24) | (uint32_t(r[1]) << 16) | (uint32_t(r[2]) << 8) | r[3];
        std::snprintf(ep.port.data(), ep.port.size(), "%u", 20000u + p % 40000u);
        std::snprintf(ep.host.data(), ep.host.size(), "%s", streams ? "" : kServerHost);
        char *u = ep.user.data();
        *u++ = 'k';
        *u++ = 'p';
        // Each byte gives two hex digits, high half first, so 0xa7 gives "a7". The user is
        // therefore "kp" and 12 digits, 14 characters, and the password is 32 digits.
        for (int i = 0; i < 6; ++i) {
            *u++ = hex[r[4 + i] >> 4];
            *u++ = hex[r[4 + i] & 15];
        }
        *u = '\0';
        char *w = ep.password.data();
        for (int i = 0; i < 16; ++i) {
            *w++ = hex[r[10 + i] >> 4];
            *w++ = hex[r[10 + i] & 15];
        }
        *w = '\0';
        // The random bytes are wiped after each endpoint; on a failure, every endpoint already
        // written is wiped as well.
        wipe(r, sizeof r);
    }
    return true;
}

bool writable()
{
    // sqlite3_db_readonly gives 1 for read-only, 0 for writable and -1 for an unknown name; only 1
    // is refused.
    if (sqlite3_db_readonly(session().db, "main") == 1) {
        fail(QX_SQL_READONLY, "E_QX0160", "Database '%s' cannot be written: it is read-only.",
             session().database.c_str());
        return false;
    }
    return true;
}

void prepare_load(std::string_view ref, bool copy, int64_t streams)
{
    Session &s = session();
    std::string table;
    // The table and write access are checked before the lock is taken, so an unknown table or a
    // read-only file is reported without waiting for the lock.
    if (!ensure_transaction() || !resolve_engine_table(ref, table) || !writable()) return;
    // The load's rows are written under the write lock from here on (the
    // table is looked up again under it).
    if (!take_write_lock() || !resolve_engine_table(ref, table)) return;
    // An earlier prepared load is dropped first. If making the endpoints then fails, the mode
    // stays none, so a later copy is refused.
    clear_load_state();
    if (!publish_endpoints(copy ? static_cast<int32_t>(streams) : 1, copy)) return;
    s.load_mode = copy ? EQRT_LOAD_COPY : EQRT_LOAD_INSERT;
    s.load_table = table;
    set_ok();
}

void copy_from_external(std::string_view ref)
{
    Session &s = session();
    std::string table;
    if (!ensure_transaction() || !resolve_engine_table(ref, table)) return;
    // The prepared copy must name the same resolved table. Ending a transaction clears the load
    // state, so a commit or rollback between prepare and copy also leads here.
    if (s.load_mode != EQRT_LOAD_COPY || s.load_table != table) {
        fail(QX_SQL_SEQUENCE, "E_QX0131",
             "No copy into table '%s' was prepared in this transaction.", shown(ref).c_str());
        return;
    }
    if (g_copy_merge == nullptr) {
        fail(QX_SQL_ENGINE, "E_QX0132",
             "The datastreams cannot be merged: no engine library is attached.");
        return;
    }
    char error[512] = "";
    int32_t rc = g_copy_merge(g_copy_merge_state, s.db, table.c_str(),
                              static_cast<int32_t>(s.endpoints.size()), error, sizeof error);
    if (rc != 0) {
        // The last byte is forced to NUL in case the merge filled the buffer without ending its
        // text.
        error[sizeof error - 1] = '\0';
        if (std::strncmp(error, "E_", 2) == 0) {
            // The engine's own message id leads its text.
            const char *space = std::strchr(error, ' ');
            // The id is the text up to the first space: "E_XY0001 bad row" gives id "E_XY0001" and
            // message "bad row". With no space, the whole text is the id and the message is empty.
            std::string id(error, space ? static_cast<size_t>(space - error) : std::strlen(error));
            fail(QX_SQL_ENGINE, id.c_str(), "%s", space ? space + 1 : "");
        } else {
            fail(QX_SQL_ENGINE, "E_QX0133", "The datastream copy failed: %s",
                 error[0] ? error : "no reason given.");
        }
        return;
    }
    set_ok();
}

void create_stats(std::string_view ref)
{
    Session &s = session();
    std::string table;
    if (!ensure_transaction() || !resolve_engine_table(ref, table)) return;
    // Statistics are committed on their own; never with a load's rows.
    if (has_pending_changes()) {
        fail(QX_SQL_SEQUENCE, "E_QX0134",
             "Statistics cannot be created in a transaction with changes; commit first.");
        return;
    }
    // The commit has no changes to write and lets ANALYZE run outside a transaction; the next
    // statement begins a new one through ensure_transaction.
    if (!end_transaction(true) || !writable()) return;
    // The name is quoted with inner quotes doubled, so a table a"b gives ANALYZE main."a""b".
    std::string sql = "ANALYZE main.\"";
    for (char c : table) {
        sql += c;
        if (c == '"') sql += '"';
    }
    sql += '"';
    int rc = sqlite3_exec(s.db, sql.c_str(), nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) {
        fail_sqlite(rc, "create stats");
        return;
    }
    set_ok();
}

}  // namespace

bool resolve_engine_table(std::string_view ref, std::string &table)
{
    std::string owner, name, type;
    bool regular = false;
    // The name is tried as folded first. A regular name is then matched to the one name that folds
    // alike. After that, one level of synonym is followed. table receives the name without its
    // owner.
    if (!split_table_ref(ref, owner, name, regular)) {
        fail(QX_SQL_SYNTAX, "E_QX0106", "'%s' is not a valid table name.", shown(ref).c_str());
        return false;
    }
    int64_t relspec = 0;
    Lookup found = lookup_table(owner, name, type, relspec);
    if (found == Lookup::error) return false;
    if (found == Lookup::missing && regular) {
        // No table or synonym has the folded name itself: the one whose name
        // folds to it, whatever its case.
        Rows rows;
        // When a synonym has exactly the folded name, the search by fold is skipped and the
        // synonym step below resolves it. count(*) always yields one row, so rows[0][0] exists.
        if (!query("SELECT count(*) FROM qxsynonyms WHERE synonym_owner = ?1"
                   " AND synonym_name = ?2",
                   {owner, name}, rows))
            return false;
        std::vector<std::string> names;
        if (rows[0][0] == "0") {
            if (!names_folding_to(owner, name, names)) return false;
            // Two names that fold alike make the reference ambiguous, and the first two found are
            // named.
            if (names.size() > 1) {
                fail(QX_SQL_NOTABLE, "E_QX0113",
                     "Table '%s' names both '%s' and '%s', whose names differ only in case.",
                     shown(ref).c_str(), shown(names[0]).c_str(), shown(names[1]).c_str());
                return false;
            }
            if (names.size() == 1) {
                name = names[0];
                // If the single match is a synonym, it is still missing here, and the synonym step
                // resolves it.
                found = lookup_table(owner, name, type, relspec);
                if (found == Lookup::error) return false;
            }
        }
    }
    if (found == Lookup::missing) {
        Rows rows;
        // A synonym is followed one step: its target owner and name replace the reference's, and
        // only the first row counts.
        if (!query("SELECT table_owner, table_name FROM qxsynonyms"
                   " WHERE synonym_owner = ?1 AND synonym_name = ?2",
                   {owner, name}, rows))
            return false;
        if (!rows.empty()) {
            owner = rows[0][0];
            name = rows[0][1];
            found = lookup_table(owner, name, type, relspec);
            if (found == Lookup::error) return false;
        }
    }
    if (found == Lookup::missing) {
        fail(QX_SQL_NOTABLE, "E_QX0110", "Table '%s' does not exist or is not owned by %s.",
             shown(ref).c_str(), shown(owner).c_str());
        return false;
    }
    if (type == "V") {
        fail(QX_SQL_NOTABLE, "E_QX0111", "'%s' is a view; only tables can be loaded.",
             shown(ref).c_str());
        return false;
    }
    if (relspec < 18) {
        fail(QX_SQL_NOTABLE, "E_QX0112", "Table '%s' is not stored by the engine.",
             shown(ref).c_str());
        return false;
    }
    table = name;
    return true;
}

void run_immediate(std::string_view text)
{
    // Each form parses the whole text with a fresh Reader, and keywords match in any case.
    // Leftover text makes a form fail at at_end; with no form matched, the result is E_QX0108.
    Reader r{text};
    std::string_view ref;
    int64_t streams = 0;
    if (r.keyword("set") && r.keyword("autocommit") && r.keyword("off") && r.at_end()) {
        // Only the flag is set; no session or transaction is touched.
        session().autocommit_off = true;
        set_ok();
        return;
    }
    r = Reader{text};
    if (r.keyword("prepare") && r.keyword("for") && r.keyword("zelk")) {
        // The insert form is tried on a copy, so the copy form resumes right after "prepare for
        // zelk".
        Reader insert = r;
        if (insert.keyword("insert") && insert.keyword("on") && insert.table_ref(ref) &&
            insert.at_end()) {
            prepare_load(ref, false, 0);
            return;
        }
        if (r.keyword("copy") && r.keyword("into") && r.table_ref(ref) && r.keyword("with") &&
            r.keyword("streams") && r.symbol('=') && r.number(streams) && r.at_end()) {
            // The count is checked only after the whole statement has parsed, so streams=0 gives
            // E_QX0107 rather than the unknown-statement error.
            if (streams < 1 || streams > kMaxStreams) {
                fail(QX_SQL_SYNTAX, "E_QX0107", "The stream count must be 1 to %d.",
                     static_cast<int>(kMaxStreams));
                return;
            }
            prepare_load(ref, true, streams);
            return;
        }
    }
    r = Reader{text};
    if (r.keyword("copy") && r.keyword("table") && r.table_ref(ref) && r.keyword("from") &&
        r.keyword("external") && r.at_end()) {
        copy_from_external(ref);
        return;
    }
    r = Reader{text};
    if (r.keyword("create") && r.keyword("stats") && r.keyword("for") && r.table_ref(ref) &&
        r.at_end()) {
        create_stats(ref);
        return;
    }
    fail(QX_SQL_SYNTAX, "E_QX0108", "The statement is not known to this runtime.");
}

}  // namespace eqrt
