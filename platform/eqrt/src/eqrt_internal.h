// Shared state and helpers of the embedded-query runtime's units.
#ifndef KPLOAD_EQRT_INTERNAL_H
#define KPLOAD_EQRT_INTERNAL_H

#include <sqlite3.h>
#include <sys/types.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "eqrt.h"
#include "eqrt_engine.h"

namespace eqrt {

// Limits of the names the session deals in.
constexpr size_t kOwnerMax = 32;   // bytes of an owner / user name
constexpr size_t kTableMax = 256;  // bytes of a table name
constexpr int32_t kMaxStreams = 1024;

// Regular names fold to lower case; delimited names keep their case.
constexpr const char *kRegularCase = "LOWER";
constexpr const char *kDelimitedCase = "MIXED";

// The host name the session reports for its server and the engine leader.
constexpr const char *kServerHost = "localhost";

// One published engine endpoint.  Fixed arrays so that wiping is complete.
struct Endpoint {
    std::array<char, 64> host{};
    std::array<char, 16> port{};
    std::array<char, 40> user{};
    std::array<char, 40> password{};
};

// A value of a fetched row kept after its statement moved on.
struct Value {
    int type = SQLITE_NULL;
    int64_t integer = 0;
    double real = 0;
    std::string text;
};

struct Cursor {
    std::string name;
    int32_t id1 = 0, id2 = 0;
    sqlite3_stmt *stmt = nullptr;
    bool row = false;  // a row is current
    int column = 0;    // next column to fetch
};

struct Session {
    sqlite3 *db = nullptr;
    pid_t pid = 0;
    std::string database;
    std::string user;         // effective user: owner of unlisted tables
    std::string system_user;  // the process's login
    AdfControlBlock adfcb{};

    // Transaction bookkeeping.
    bool txn_open = false;        // we began one and have not ended it
    int64_t txn_changes = 0;      // total changes when it began
    bool autocommit_off = false;  // "set autocommit off" was seen
    int busy_ms = 0;              // QX_KPLOAD_BUSY_TIMEOUT
    bool write_locked = false;    // the open transaction holds the write lock

    // Load state of the open transaction.
    int32_t load_mode = EQRT_LOAD_NONE;
    std::string load_table;  // resolved SQLite table name
    std::vector<Endpoint> endpoints;

    std::vector<Cursor> cursors;
};

// Settings given before the connect.
struct PendingConnect {
    int32_t options_enabled = 0;  // item 15
    std::string real_user;
    bool bad_user = false;  // QXsqUser was given an unusable name
};

// The statement being built or run.
struct Statement {
    std::string text;
    std::vector<std::string> params;
    bool singleton = false;
    // Singleton select result.
    bool ran = false;
    bool have_row = false;
    bool row_taken = false;
    std::vector<Value> row;
    size_t column = 0;
    // Cursor being opened (QXcsOpen .. QXcsQuery).
    bool cursor_open = false;
    std::string cursor_name;
    int32_t cursor_id1 = 0, cursor_id2 = 0;
    // Execute immediate.
    bool immediate = false;
};

Session &session();
Statement &statement();
PendingConnect &pending();

// Status reporting into the current status record.
void set_ok();
void set_norow();
// Marks a result cut to fit its variable (sqlwarn[0] and [1] 'W').
void warn_truncated();
// Records a failure: sqlcode, and the message text (an id such as
// "E_QX0001", then the formatted text; a newline is added).
void fail(int32_t sqlcode, const char *id, const char *format, ...)
    __attribute__((format(printf, 3, 4)));
// Records an SQLite failure of the session's handle (sqlcode by kind).
void fail_sqlite(int rc, const char *what);
int32_t sqlcode_of(int rc);
int32_t current_sqlcode();

// True when a session exists and belongs to this process; otherwise
// records the failure and returns false.
bool usable_session();

// Transactions: begin one when none is open; end the open one.
bool ensure_transaction();
bool end_transaction(bool commit);
bool has_pending_changes();
// Makes the open transaction the load's: it holds the database's write
// lock from here to its end. A transaction that only read is ended first
// (its shared lock cannot wait to become the write lock), then the lock is
// taken, waiting up to the busy timeout once. While the lock is held the
// session does not wait for readers (the page cache is written out once
// they are gone); the commit waits for them up to the busy timeout, once.
// False with the failure recorded.
bool take_write_lock();
void clear_load_state();

// Catalog set-up on a fresh connection (tables, views, functions).
bool setup_catalogs(Session &s);
// Maps a declared column type to the database's datatype text and length;
// false when the type is no name of the database (the text is then the
// declared words in upper case).
bool map_datatype(std::string_view declared, std::string &datatype, int64_t &length);

// Names.
// Scans one identifier at text[pos]; returns its end, or npos when there
// is none (an empty regular name counts as none here).  delimited tells
// the kind.
size_t scan_identifier(std::string_view text, size_t pos, bool &delimited);
// Folds the identifier text[begin, end) by the rules into out; false when
// the delimited form is broken.
bool fold_identifier(std::string_view ident, bool delimited, const char *regular_case,
                     const char *delimited_case, std::string &out);

// Resolves a table named in a statement as the database does; on success
// fills the SQLite table name, otherwise records the failure.
bool resolve_engine_table(std::string_view name_text, std::string &table);

// Own statements run by QXsyncup.
void run_immediate(std::string_view text);

// Random bytes from the kernel; false when none can be had.
bool random_bytes(void *buffer, size_t size);

// Overwrites memory the optimiser may not drop.
void wipe(void *p, size_t n);
void wipe_endpoints(std::vector<Endpoint> &endpoints);

// Trims ASCII blanks and tabs.
std::string_view trim(std::string_view s);
bool iequals(std::string_view a, std::string_view b);

}  // namespace eqrt

#endif
