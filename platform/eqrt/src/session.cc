// The database session: status record, connect and disconnect,
// transactions and the inquiry calls.
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "eqrt_internal.h"
#include "nm.h"

// The status record used until QXsqInit is given another, and whenever g_ca is null.
QXSQLCA sqlca;

namespace eqrt {
namespace {

Session g_session;
Statement g_statement;
// Settings from QXsqUser and QXLQssSetSqlio wait here for the next connect, which clears them
// whether it succeeds or not.
PendingConnect g_pending;
QXSQLCA *g_ca = &sqlca;
// This keeps the whole text, while sqlerrmc may cut it; QXLQisInqSqlio and QXsqStop read it from
// here.
std::string g_error_text;  // the last statement's error text

constexpr const char *kDefaultDataDir = "/var/lib/kpload";
constexpr int kDefaultBusyMs = 5000;

// The state is five characters plus NUL, six bytes; the record's warnings and message are left as
// they were.
void fill_status(int32_t code, const char *state)
{
    QXSQLCA *ca = g_ca ? g_ca : &sqlca;
    ca->sqlcode = code;
    std::memcpy(ca->sqlstate, state, 6);
}

// The process's login name, else its user id as text.
std::string os_login()
{
    // A login name that is missing, empty or longer than kOwnerMax is replaced by the numeric user
    // id, such as "1000".
    struct passwd pw {};
    struct passwd *found = nullptr;
    std::vector<char> buf(16384);
    if (getpwuid_r(getuid(), &pw, buf.data(), buf.size(), &found) == 0 && found != nullptr &&
        found->pw_name != nullptr && found->pw_name[0] != '\0' &&
        std::strlen(found->pw_name) <= kOwnerMax)
        return found->pw_name;
    return std::to_string(static_cast<unsigned long>(getuid()));
}

bool valid_user_name(std::string_view name)
{
    // Bytes of 0x80 and above are allowed; only control bytes and DEL are refused.
    if (name.empty() || name.size() > kOwnerMax) return false;
    for (unsigned char c : name)
        if (c < 0x20 || c == 0x7f) return false;
    return true;
}

// Database names: letters, digits, '_', '-' and '.', not starting with
// '.', no "..", at most 128 bytes.  Nothing else reaches a path.
bool valid_database_name(std::string_view name)
{
    // "sales.v2" passes, while ".hidden", "a..b" and anything with '/' are refused, so the name
    // stays a single file name in the data directory.
    if (name.empty() || name.size() > 128 || name[0] == '.') return false;
    if (name.find("..") != std::string_view::npos) return false;
    for (unsigned char c : name) {
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                  c == '_' || c == '-' || c == '.';
        if (!ok) return false;
    }
    return true;
}

const char *installation_variable(const char *name)
{
    char *value = nullptr;
    // An empty value counts as unset.
    NMgtAt(name, &value);
    return (value != nullptr && value[0] != '\0') ? value : nullptr;
}

bool read_truncation_setting(uint16_t &mode)
{
    const char *v = installation_variable("QX_KPLOAD_STRING_TRUNCATION");
    if (v == nullptr) {
        mode = ADF_TRUNC_ERROR;
        return true;
    }
    std::string_view t = trim(v);
    // Blanks are trimmed and case is ignored, so " Warn " selects ADF_TRUNC_WARN; any other word
    // makes the connect fail.
    if (iequals(t, "ignore"))
        mode = ADF_TRUNC_IGNORE;
    else if (iequals(t, "warn"))
        mode = ADF_TRUNC_WARN;
    else if (iequals(t, "fail"))
        mode = ADF_TRUNC_ERROR;
    else
        return false;
    return true;
}

bool read_busy_timeout(int &ms)
{
    const char *v = installation_variable("QX_KPLOAD_BUSY_TIMEOUT");
    if (v == nullptr) {
        ms = kDefaultBusyMs;
        return true;
    }
    char *end = nullptr;
    errno = 0;
    long n = std::strtol(v, &end, 10);
    // The whole value must be a number in range. "250" gives 250 ms, while "5s", "-1" and "700000"
    // are refused. A value of 0 turns SQLite's busy waiting off.
    if (errno != 0 || end == v || *end != '\0' || n < 0 || n > 600000) return false;
    ms = static_cast<int>(n);
    return true;
}

void close_handle(Session &s)
{
    // Statements are finalized before the close, so sqlite3_close_v2 is not left keeping the
    // connection alive for them.
    for (Cursor &c : s.cursors) sqlite3_finalize(c.stmt);
    s.cursors.clear();
    if (s.db != nullptr) {
        // Closing rolls back whatever transaction is still open.
        sqlite3_close_v2(s.db);
        s.db = nullptr;
    }
}

void reset_session()
{
    // Endpoints are wiped before the assignment drops them. The handle is not closed here: callers
    // close it first, or leave a forked child's inherited handle alone.
    wipe_endpoints(g_session.endpoints);
    g_session = Session{};
}

}  // namespace

Session &session() { return g_session; }
Statement &statement() { return g_statement; }
PendingConnect &pending() { return g_pending; }

void set_ok() { fill_status(QX_SQL_OK, "00000"); }
void set_norow() { fill_status(QX_SQL_NOROW, "02000"); }

void warn_truncated()
{
    QXSQLCA *ca = g_ca ? g_ca : &sqlca;
    ca->sqlwarn[0] = 'W';
    ca->sqlwarn[1] = 'W';
}

// end_transaction reads this to learn of a failed rollback it recorded.
int32_t current_sqlcode() { return (g_ca ? g_ca : &sqlca)->sqlcode; }

void fail(int32_t code, const char *id, const char *format, ...)
{
    // The body is cut at 1023 bytes. The text is the id, a space, the body and a newline, as in
    // "E_QX0010 There is no database session."; sqlerrmc takes as much as fits beside its NUL, and
    // sqlerrml holds that length.
    char body[1024];
    va_list ap;
    va_start(ap, format);
    std::vsnprintf(body, sizeof body, format, ap);
    va_end(ap);
    g_error_text = std::string(id) + " " + body + "\n";
    fill_status(code, "HY000");
    QXSQLCA *ca = g_ca ? g_ca : &sqlca;
    size_t n = std::min(g_error_text.size(), sizeof ca->sqlerrm.sqlerrmc - 1);
    std::memcpy(ca->sqlerrm.sqlerrmc, g_error_text.data(), n);
    ca->sqlerrm.sqlerrmc[n] = '\0';
    ca->sqlerrm.sqlerrml = static_cast<int16_t>(n);
}

int32_t sqlcode_of(int rc)
{
    // Extended codes are masked to their primary code: SQLITE_BUSY_SNAPSHOT (517) & 0xff is 5,
    // SQLITE_BUSY, which maps to QX_SQL_BUSY.
    switch (rc & 0xff) {
        case SQLITE_BUSY:
        case SQLITE_LOCKED: return QX_SQL_BUSY;
        case SQLITE_READONLY:
        case SQLITE_PERM: return QX_SQL_READONLY;
        case SQLITE_CORRUPT:
        case SQLITE_NOTADB: return QX_SQL_CORRUPT;
        case SQLITE_ERROR:
        case SQLITE_RANGE:
        case SQLITE_MISMATCH:
        case SQLITE_CONSTRAINT: return QX_SQL_SYNTAX;
        case SQLITE_CANTOPEN: return QX_SQL_CONNECT;
        default: return QX_SQL_INTERNAL;
    }
}

void fail_sqlite(int rc, const char *what)
{
    // With a connection, its message for the last call is used; without one, the generic text for
    // rc. eqrt_error_cause may add a cause.
    std::string text = g_session.db ? sqlite3_errmsg(g_session.db) : sqlite3_errstr(rc);
    text += eqrt_error_cause(g_session.db);
    const char *msg = text.c_str();
    // Busy, read-only and damaged databases get their own message ids; any other code uses
    // E_QX0100 with the mapped sqlcode.
    switch (sqlcode_of(rc)) {
        case QX_SQL_BUSY:
            fail(QX_SQL_BUSY, "E_QX0150", "Database '%s' is locked by another session (%s): %s.",
                 g_session.database.c_str(), what, msg);
            break;
        case QX_SQL_READONLY:
            fail(QX_SQL_READONLY, "E_QX0160", "Database '%s' cannot be written (%s): %s.",
                 g_session.database.c_str(), what, msg);
            break;
        case QX_SQL_CORRUPT:
            fail(QX_SQL_CORRUPT, "E_QX0170", "Database '%s' is damaged or not a database (%s): %s.",
                 g_session.database.c_str(), what, msg);
            break;
        default: fail(sqlcode_of(rc), "E_QX0100", "%s: %s.", what, msg); break;
    }
}

bool usable_session()
{
    if (g_session.db == nullptr) {
        fail(QX_SQL_CONNECT, "E_QX0010", "There is no database session.");
        return false;
    }
    // A forked child inherits the parent's record and handle, and using them from the child is
    // refused.
    if (getpid() != g_session.pid) {
        fail(QX_SQL_PROCESS, "E_QX0180", "The database session belongs to another process.");
        return false;
    }
    return true;
}

bool ensure_transaction()
{
    Session &s = g_session;
    // sqlite3_get_autocommit is zero while SQLite holds a transaction, so this is the case of a
    // transaction still held.
    if (s.txn_open && !sqlite3_get_autocommit(s.db)) return true;
    // The busy timeout lowered by take_write_lock is restored first, even when SQLite has already
    // ended that transaction.
    if (s.write_locked) {
        s.write_locked = false;
        sqlite3_busy_timeout(s.db, s.busy_ms);
    }
    if (s.txn_open) {
        // The database ended our transaction on an earlier failure.
        s.txn_open = false;
        clear_load_state();
        fail(QX_SQL_INTERNAL, "E_QX0101",
             "The transaction was rolled back by the database after an error.");
        return false;
    }
    int rc = sqlite3_exec(s.db, "BEGIN", nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) {
        fail_sqlite(rc, "begin transaction");
        return false;
    }
    s.txn_open = true;
    // The change count at the start is the base that has_pending_changes compares against.
    s.txn_changes = sqlite3_total_changes64(s.db);
    return true;
}

bool take_write_lock()
{
    Session &s = g_session;
    // An open write transaction already holds the lock, and it is kept.
    if (s.txn_open && sqlite3_txn_state(s.db, "main") == SQLITE_TXN_WRITE) return true;
    // A transaction without the write lock is committed first, which also clears the load state,
    // because BEGIN IMMEDIATE cannot run inside a transaction.
    if (s.txn_open && !end_transaction(true)) return false;
    // BEGIN IMMEDIATE takes the write lock at once, waiting up to the busy timeout, rather than at
    // the first write.
    int rc = sqlite3_exec(s.db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) {
        fail_sqlite(rc, "taking the write lock for the load");
        return false;
    }
    s.txn_open = true;
    s.txn_changes = sqlite3_total_changes64(s.db);
    // Writing cached pages out needs the readers gone: a spill that cannot
    // have them gone is retried with a later one instead of waiting the
    // whole busy timeout each time (the commit waits, once).
    s.write_locked = true;
    sqlite3_busy_timeout(s.db, 0);
    return true;
}

bool has_pending_changes()
{
    Session &s = g_session;
    // The count covers rows inserted, updated or deleted on the connection: begun at 40 and now at
    // 43 means three changed rows.
    return s.txn_open && sqlite3_total_changes64(s.db) != s.txn_changes;
}

void clear_load_state()
{
    Session &s = g_session;
    s.load_mode = EQRT_LOAD_NONE;
    s.load_table.clear();
    wipe_endpoints(s.endpoints);
}

bool end_transaction(bool commit)
{
    Session &s = g_session;
    bool was_open = s.txn_open;
    // This is taken before anything runs: an open transaction that SQLite has already ended was
    // lost.
    bool lost = was_open && sqlite3_get_autocommit(s.db);
    // Close the cursors first: a pending statement keeps the transaction.
    for (Cursor &c : s.cursors) sqlite3_reset(c.stmt);
    if (s.write_locked) {
        // The commit waits for the readers, up to the busy timeout.
        s.write_locked = false;
        sqlite3_busy_timeout(s.db, s.busy_ms);
    }
    // Nothing is sent when SQLite holds no transaction.
    if (!sqlite3_get_autocommit(s.db)) {
        int rc = sqlite3_exec(s.db, commit ? "COMMIT" : "ROLLBACK", nullptr, nullptr, nullptr);
        if (rc != SQLITE_OK) {
            fail_sqlite(rc, commit ? "commit" : "rollback");
            if (commit) return false;  // still open: the caller may roll back
        }
    }
    s.txn_open = false;
    clear_load_state();
    // A lost transaction fails a commit but not a rollback, since there is nothing left to undo.
    if (lost && commit) {
        fail(QX_SQL_INTERNAL, "E_QX0101",
             "The transaction was rolled back by the database after an error.");
        return false;
    }
    // The result reads the status record, so a failed rollback recorded above gives false.
    return current_sqlcode() >= 0;
}

// Connects the session (QXsqConnect without the pending settings reset).
static void connect_session(int32_t language, const char *database, va_list ap)
{
    Session &s = g_session;
    // A second connect in the same process is refused. A session inherited over fork is forgotten
    // without closing the parent's handle.
    if (s.db != nullptr && s.pid == getpid()) {
        fail(QX_SQL_SEQUENCE, "E_QX0022", "A database session is already open.");
        return;
    }
    if (s.db != nullptr)  // a forked child's inherited session: forget it
        reset_session();
    if (language != 0) {
        fail(QX_SQL_SEQUENCE, "E_QX0023", "Connect language %d is not known.",
             static_cast<int>(language));
        return;
    }

    // Options.
    std::string effective_user;
    // bad_user starts from a name QXsqUser refused, so that refusal still stops the connect.
    bool bad_option = false, options_refused = false, bad_user = g_pending.bad_user;
    // The options are strings ending with a null pointer, and empty strings are skipped.
    for (const char *opt = va_arg(ap, const char *); opt != nullptr;
         opt = va_arg(ap, const char *)) {
        if (opt[0] == '\0') continue;
        // Unless connect options were enabled with value 1, each non-empty option is noted and
        // refused after the loop.
        if (g_pending.options_enabled != 1) {
            options_refused = true;
            continue;
        }
        if (std::strncmp(opt, "+user=", 6) == 0) {
            if (valid_user_name(opt + 6))
                effective_user = opt + 6;
            else
                bad_user = true;
        } else if (std::strcmp(opt, "-dbms_password") == 0) {
            // SQLite files are guarded by file permissions; the password
            // is taken and not kept.
            const char *password = va_arg(ap, const char *);
            // The password is the next variadic argument, and a null one also ends the list.
            if (password == nullptr) break;
        } else {
            bad_option = true;
        }
    }
    // Option errors come before every other check: refused first, then unknown, then a bad user.
    if (options_refused) {
        fail(QX_SQL_SEQUENCE, "E_QX0024",
             "Connect options were given without enabling them (session item 15).");
        return;
    }
    if (bad_option) {
        fail(QX_SQL_SEQUENCE, "E_QX0025", "A connect option is not known.");
        return;
    }
    if (bad_user) {
        fail(QX_SQL_SEQUENCE, "E_QX0021", "A user name must have 1 to %zu printable bytes.",
             kOwnerMax);
        return;
    }

    if (database == nullptr || !valid_database_name(database)) {
        fail(QX_SQL_CONNECT, "E_QX0001",
             "Database name is not valid (letters, digits, '_', '-' and '.' only).");
        return;
    }
    uint16_t truncation = 0;
    if (!read_truncation_setting(truncation)) {
        fail(QX_SQL_CONNECT, "E_QX0003",
             "QX_KPLOAD_STRING_TRUNCATION must be ignore, warn or fail.");
        return;
    }
    int busy_ms = 0;
    if (!read_busy_timeout(busy_ms)) {
        fail(QX_SQL_CONNECT, "E_QX0004",
             "QX_KPLOAD_BUSY_TIMEOUT must be a number of milliseconds from 0 to 600000.");
        return;
    }
    const char *dir = installation_variable("QX_KPLOAD_DATA");
    // The path is the directory, a '/' when missing, the name and ".db", so directory d and
    // database sales give d/sales.db.
    std::string path = dir ? dir : kDefaultDataDir;
    if (path.back() != '/') path += '/';
    path += database;
    path += ".db";

    struct stat st {};
    // A missing file is told apart from other stat errors, such as a refused search permission,
    // which give E_QX0005 with the system's reason.
    if (stat(path.c_str(), &st) != 0) {
        if (errno == ENOENT) {
            // Say where it was looked for, and why there.
            const std::string how = dir ? std::string("the directory named by QX_KPLOAD_DATA")
                                        : "QX_KPLOAD_DATA is not set: the default directory " +
                                              std::string(kDefaultDataDir);
            fail(QX_SQL_CONNECT, "E_QX0002", "Database '%s' does not exist: no file '%s' (%s).",
                 database, path.c_str(), how.c_str());
        } else {
            fail(QX_SQL_CONNECT, "E_QX0005", "Database '%s' cannot be reached: %s.", database,
                 std::strerror(errno));
        }
        return;
    }
    // Directories and other non-regular files are refused before SQLite sees them.
    if (!S_ISREG(st.st_mode)) {
        fail(QX_SQL_CONNECT, "E_QX0006", "Database '%s' is not a database file.", database);
        return;
    }
    // SQLite would only say it cannot open the file: tell a missing
    // permission as such.
    if (access(path.c_str(), R_OK) != 0) {
        fail(QX_SQL_CONNECT, "E_QX0005", "Database '%s' cannot be reached: %s.", database,
             std::strerror(errno));
        return;
    }

    // The session record is reset only now, after every check has passed.
    s = Session{};
    s.database = database;
    // Never create: an unknown database is an error. The session is used by
    // one thread only, so the connection goes without its mutex.
    // No memory statistics either (kept for sqlite3_status, which nothing
    // reads; they cost a lock per allocation). Only possible before SQLite
    // is initialised: later the call is refused and changes nothing.
    static const bool no_memstatus = [] {
        // This runs once per process, at the first connect, and its result is not used.
        return sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0) == SQLITE_OK;
    }();
    (void)no_memstatus;
    // Without SQLITE_OPEN_CREATE, a missing file fails instead of being made. SQLite can return a
    // handle even on failure, and close_handle closes it.
    int rc =
        sqlite3_open_v2(path.c_str(), &s.db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK) {
        fail(QX_SQL_CONNECT, "E_QX0007", "Database '%s' cannot be opened: %s.", database,
             s.db ? sqlite3_errmsg(s.db) : sqlite3_errstr(rc));
        close_handle(s);
        reset_session();
        return;
    }
    // Extended codes give eqrt_error_cause and sqlcode_of the detailed value, which both mask back
    // to the primary code.
    sqlite3_extended_result_codes(s.db, 1);
    sqlite3_busy_timeout(s.db, busy_ms);
    // This is kept so that ensure_transaction and end_transaction can restore the timeout after
    // take_write_lock sets 0.
    s.busy_ms = busy_ms;
    // Defensive mode turns off SQLite features that can corrupt the database file.
    sqlite3_db_config(s.db, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
    // The foreign keys a table declares are checked, as its other
    // constraints are (SQLite leaves them unchecked unless told).
    int foreign_keys = 0;
    // The fourth argument receives the resulting setting, and any value but 1 refuses the connect.
    sqlite3_db_config(s.db, SQLITE_DBCONFIG_ENABLE_FKEY, 1, &foreign_keys);
    if (foreign_keys != 1) {
        fail(QX_SQL_CONNECT, "E_QX0007", "Database '%s' cannot be opened: %s.", database,
             "foreign keys cannot be checked");
        close_handle(s);
        reset_session();
        return;
    }
    // The pid marks the process that owns the handle, for the fork checks.
    s.pid = getpid();
    s.system_user = os_login();
    // The user is a +user= option first, then a name from QXsqUser, then the login.
    s.user = !effective_user.empty()        ? effective_user
             : !g_pending.real_user.empty() ? g_pending.real_user
                                            : s.system_user;
    s.adfcb.query_language = ADF_SQL;
    s.adfcb.string_truncation = truncation;

    // A failed catalog setup closes and forgets the session, and set_ok is not reached.
    if (!setup_catalogs(s)) {
        close_handle(s);
        reset_session();
        return;
    }
    set_ok();
}

}  // namespace eqrt

using namespace eqrt;

extern "C" {

const char *eqrt_error_cause(sqlite3 *db)
{
    if (!db) return "";
    // Extended codes are masked, so SQLITE_IOERR_WRITE counts as SQLITE_IOERR.
    const int rc = sqlite3_extended_errcode(db) & 0xFF;
    // Memory that ran out where SQLite keeps its own text for the step
    // that failed ("unable to open a temporary database file ...").
    if (rc == SQLITE_NOMEM && std::strcmp(sqlite3_errmsg(db), sqlite3_errstr(rc)) != 0)
        return " (out of memory)";
    // Only I/O and disk-full errors are looked into further; others add nothing.
    if (rc != SQLITE_IOERR && rc != SQLITE_FULL) return "";
    // The system's error of the failed call, else the last of a write to
    // the database file (SQLite keeps that one past a commit's rollback).
    int last = 0;
    // EFBIG from either the failed call or the last write gives the suffix; any other value gives
    // none.
    if (sqlite3_system_errno(db) != EFBIG &&
        (sqlite3_file_control(db, "main", SQLITE_FCNTL_LAST_ERRNO, &last) != SQLITE_OK ||
         last != EFBIG))
        return "";
    return " (a file would pass the process's file size limit, ulimit -f)";
}

int32_t QXUGinit(void) { return 0; }

void QXsqInit(QXSQLCA *ca)
{
    // A null record means the built-in sqlca. The record is zeroed and given its id, byte size and
    // state "00000"; the error text and statement are reset, but the session is not.
    g_ca = ca ? ca : &sqlca;
    std::memset(g_ca, 0, sizeof *g_ca);
    std::memcpy(g_ca->sqlcaid, "SQLCA", 6);
    g_ca->sqlcabc = static_cast<int32_t>(sizeof *g_ca);
    std::memcpy(g_ca->sqlstate, "00000", 6);
    g_error_text.clear();
    Statement &st = g_statement;
    st = Statement{};
}

void QXLQssSetSqlio(int32_t item, int32_t value)
{
    // Only the connect-options item is accepted. Its value waits for the next connect, where 1
    // enables options.
    if (item != QX_ITEM_CONNECT_OPTIONS) {
        fail(QX_SQL_SEQUENCE, "E_QX0020", "Session item %d cannot be set.", static_cast<int>(item));
        return;
    }
    g_pending.options_enabled = value;
}

void QXsqUser(const char *user)
{
    g_pending.real_user.clear();
    g_pending.bad_user = false;
    // A null or empty name clears an earlier one, so the connect falls back to the option or the
    // login name.
    if (user == nullptr || user[0] == '\0') return;
    if (!valid_user_name(user)) {
        // Remembered: the connect must not go on as another user.
        g_pending.bad_user = true;
        fail(QX_SQL_SEQUENCE, "E_QX0021", "A user name must have 1 to %zu printable bytes.",
             kOwnerMax);
        return;
    }
    g_pending.real_user = user;
}

// Settings given for a connect serve that connect only.
void QXsqConnect(int32_t language, const char *database, ...)
{
    va_list ap;
    va_start(ap, database);
    connect_session(language, database, ap);
    va_end(ap);
    // Pending settings are dropped after every connect, successful or not.
    g_pending = PendingConnect{};
}

void QXsqDisconnect(void)
{
    Session &s = g_session;
    if (s.db == nullptr) {
        fail(QX_SQL_CONNECT, "E_QX0010", "There is no database session.");
        return;
    }
    if (getpid() != s.pid) {
        // Never touch the parent's handle from a forked child.
        reset_session();
        return;
    }
    close_handle(s);
    reset_session();
}

void QXxact(int32_t operation)
{
    if (!usable_session()) return;
    // Only commit and rollback are known; the status is left as end_transaction leaves it.
    if (operation != QX_XACT_COMMIT && operation != QX_XACT_ROLLBACK) {
        fail(QX_SQL_SEQUENCE, "E_QX0026", "Transaction operation %d is not known.",
             static_cast<int>(operation));
        return;
    }
    end_transaction(operation == QX_XACT_COMMIT);
}

void QXLQisInqSqlio(int32_t item, char *buffer, int32_t size)
{
    if (buffer == nullptr || size <= 0) return;
    std::string_view text;
    // An unknown item yields an empty string, and the server host is given only while a session is
    // open.
    if (item == QX_ITEM_ERROR_TEXT)
        text = g_error_text;
    else if (item == QX_ITEM_SERVER_HOST)
        text = g_session.db ? kServerHost : "";
    // At most size - 1 bytes are copied before the NUL: with size 10, a 38-byte text gives its
    // first 9 bytes.
    size_t n = std::min(text.size(), static_cast<size_t>(size) - 1);
    std::memcpy(buffer, text.data(), n);
    buffer[n] = '\0';
}

// This is null while no session is open.
AdfControlBlock *QXLQasGetThrAdfcb(void) { return g_session.db ? &g_session.adfcb : nullptr; }

void QXsqStop(QXSQLCA *ca)
{
    // Only a negative sqlcode in the given record stops the program; what is printed is this
    // runtime's last error text.
    if (ca == nullptr || ca->sqlcode >= 0) return;
    std::fputs(g_error_text.empty() ? "Error occurred while running ESQL.\n" : g_error_text.c_str(),
               stderr);
    // An open session is closed before the exit with status 1.
    if (g_session.db != nullptr) QXsqDisconnect();
    std::exit(1);
}

}  // extern "C"
