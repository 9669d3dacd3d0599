// Row writer: see rowwriter.h.
#include "load/rowwriter.h"

#include "eqrt_engine.h"

#include <pthread.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <new>

namespace zload {

std::string quote_sqlite_id(std::string_view name)
{
    std::string o = "\"";
    for (char c : name) {
        if (c == '"') o.push_back('"');
        o.push_back(c);
    }
    o.push_back('"');
    return o;
}

RowWriter::~RowWriter()
{
    if (db_) finish(false, nullptr);
    release_statements();  // the background thread too
}

namespace {

// SQLite's text for the last failure on db, with what it leaves out.
std::string error_text(sqlite3 *db)
{
    return std::string(sqlite3_errmsg(db)) + eqrt_error_cause(db);
}

// The columns are those an insert without a column list fills, in the
// same order and spelt the same: the columns of the table an insert may
// name (the ones its table_info lists), in the table's order.
bool is_whole_row(sqlite3 *db, std::string_view table, const std::vector<std::string> &columns)
{
    sqlite3_stmt *q = nullptr;
    if (sqlite3_prepare_v2(db, "select name from pragma_table_info(?1) order by cid", -1, &q,
                           nullptr) != SQLITE_OK ||
        sqlite3_bind_text(q, 1, table.data(), static_cast<int>(table.size()), SQLITE_STATIC) !=
            SQLITE_OK) {
        sqlite3_finalize(q);
        return false;
    }
    size_t k = 0;
    bool same = true;
    int rc = SQLITE_ERROR;
    while (same && (rc = sqlite3_step(q)) == SQLITE_ROW) {
        const char *name = reinterpret_cast<const char *>(sqlite3_column_text(q, 0));
        same =
            name && k < columns.size() &&
            columns[k] == std::string_view(name, static_cast<size_t>(sqlite3_column_bytes(q, 0)));
        ++k;
    }
    same = same && rc == SQLITE_DONE && k == columns.size();
    sqlite3_finalize(q);
    return same;
}

}  // namespace

bool RowWriter::exec(const std::string &sql, std::string *err)
{
    char *msg = nullptr;
    if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &msg) == SQLITE_OK) return true;
    if (err) *err = msg ? msg + std::string(eqrt_error_cause(db_)) : error_text(db_);
    sqlite3_free(msg);
    return false;
}

bool RowWriter::open(sqlite3 *db, std::string_view table, const std::vector<std::string> &columns,
                     size_t row_columns, std::string *err)
{
    if (db_) {
        if (err) *err = "the row writer is already open";
        return false;
    }
    if (columns.empty() || row_columns > columns.size()) {
        if (err) *err = "no columns to load";
        return false;
    }
    auto has_nul = [](std::string_view s) { return s.find('\0') != std::string_view::npos; };
    if (has_nul(table)) {
        if (err) *err = "invalid table name";
        return false;
    }
    for (const std::string &c : columns)
        if (has_nul(c)) {
            if (err) *err = "invalid column name";
            return false;
        }
    // SQLite finds each column an insert names by a search of the table's
    // columns: where the columns are the whole row, in order, the insert
    // names none.
    std::string target = "into " + quote_sqlite_id(table) + " ";
    if (!is_whole_row(db, table, columns)) {
        target += "(";
        for (size_t k = 0; k < columns.size(); ++k)
            target += (k ? ", " : "") + quote_sqlite_id(columns[k]);
        target += ") ";
    }
    target += "values ";
    std::string sql = "insert " + target + "(";
    for (size_t k = 0; k < columns.size(); ++k) sql += k ? ", ?" : "?";
    sql += ")";

    static std::atomic<unsigned> serial{0};
    db_ = db;
    savepoint_ = "zload_" + std::to_string(++serial);
    if (!exec("savepoint " + savepoint_, err)) {
        db_ = nullptr;
        return false;
    }
    in_savepoint_ = true;
    if (sqlite3_prepare_v2(db, sql.c_str(), static_cast<int>(sql.size()), &stmt_, nullptr) !=
        SQLITE_OK) {
        if (err) *err = sqlite3_errmsg(db);
        finish(false, nullptr);
        return false;
    }
    row_columns_ = row_columns;
    table_ = std::string(table);
    columns_ = columns;
    constants_.assign(columns.size() - row_columns, Value{});
    constant_text_.assign(columns.size() - row_columns, std::string());
    if (batch_allowed(table)) prepare_batch(target, columns.size() - row_columns);
    return true;
}

// A multi-row insert stores the same rows as single-row inserts in turn
// when nothing but the table's constraints looks at the rows: no trigger
// (a trigger's own conflict rules would give way to the batch's), no
// virtual table and no foreign key to the table itself (a row could refer
// to a later row of its batch). Where that cannot be told, rows go one by
// one.
bool RowWriter::batch_allowed(std::string_view table)
{
    sqlite3_stmt *list = nullptr;
    if (sqlite3_prepare_v2(db_, "pragma database_list", -1, &list, nullptr) != SQLITE_OK)
        return false;
    std::vector<std::string> schemas;
    while (sqlite3_step(list) == SQLITE_ROW) {
        const unsigned char *name = sqlite3_column_text(list, 1);
        if (name) schemas.emplace_back(reinterpret_cast<const char *>(name));
    }
    bool ok = sqlite3_finalize(list) == SQLITE_OK && !schemas.empty();
    for (size_t k = 0; ok && k < schemas.size(); ++k) {
        std::string sql =
            "select count(*) from " + quote_sqlite_id(schemas[k]) +
            ".sqlite_master where (type = 'trigger' and tbl_name = ?1 collate nocase)"
            " or (type = 'table' and name = ?1 collate nocase and sql like 'create virtual%')";
        sqlite3_stmt *q = nullptr;
        ok = sqlite3_prepare_v2(db_, sql.c_str(), static_cast<int>(sql.size()), &q, nullptr) ==
                 SQLITE_OK &&
             sqlite3_bind_text(q, 1, table.data(), static_cast<int>(table.size()),
                               SQLITE_TRANSIENT) == SQLITE_OK &&
             sqlite3_step(q) == SQLITE_ROW && sqlite3_column_int64(q, 0) == 0;
        sqlite3_finalize(q);
    }
    if (ok) {
        sqlite3_stmt *q = nullptr;
        ok = sqlite3_prepare_v2(db_,
                                "select count(*) from pragma_foreign_key_list(?1)"
                                " where \"table\" = ?1 collate nocase",
                                -1, &q, nullptr) == SQLITE_OK &&
             sqlite3_bind_text(q, 1, table.data(), static_cast<int>(table.size()),
                               SQLITE_TRANSIENT) == SQLITE_OK &&
             sqlite3_step(q) == SQLITE_ROW && sqlite3_column_int64(q, 0) == 0;
        sqlite3_finalize(q);
    }
    return ok;
}

// Rows per batch: a few dozen columns' worth keeps the statement small.
// Wide rows go fewer to a batch (two at least): its values, the
// statement and the parameters SQLite keeps for them grow with the width,
// while what a statement costs beside its rows does not.
constexpr size_t kBatchRows = 16;
constexpr size_t kBatchValues = 1024;
// Batches per stage at most: a stage written in the background costs a
// hand-over between threads, small beside writing this many batches. Of
// wide rows a stage holds fewer (one at least), so that the values it
// holds do not grow with the width of the rows.
constexpr size_t kStageBatches = 16;
constexpr size_t kStageValues = 8192;
// A hand-over waits a little before it sleeps: the other thread is often
// about to be done, and waking a sleeping thread takes some microseconds.
constexpr int kSpins = 64;

void RowWriter::prepare_batch(const std::string &target, size_t constants)
{
    if (row_columns_ == 0) return;
    const size_t max_params =
        static_cast<size_t>(sqlite3_limit(db_, SQLITE_LIMIT_VARIABLE_NUMBER, -1));
    const size_t width = row_columns_ + constants;
    const size_t rows =
        std::min({kBatchRows, std::max(kBatchValues / width, size_t{2}), max_params / width});
    if (rows < 2) return;
    // Plain "?" parameters, numbered in the order they appear: row r's
    // value k is parameter r * width + k + 1, its columns' constants
    // follow its values (each row has parameters of its own for them,
    // bound once to the one copy the writer keeps). Numbered parameters
    // ("?NNN") would cost SQLite a search of those seen before, each: the
    // statement of a wide table would take a time that grows with the
    // square of its width to compile. "or abort" undoes the whole
    // statement at the first refused row, whatever the table's conflict
    // rules: the rows are then written one by one under those rules.
    std::string row = "(?";
    for (size_t k = 1; k < width; ++k) row += ", ?";
    row += ")";
    std::string sql = "insert or abort " + target;
    sql.reserve(sql.size() + rows * (row.size() + 2));
    for (size_t r = 0; r < rows; ++r) {
        if (r) sql += ", ";
        sql += row;
    }
    if (sqlite3_prepare_v2(db_, sql.c_str(), static_cast<int>(sql.size()), &batch_, nullptr) !=
        SQLITE_OK) {
        sqlite3_finalize(batch_);
        batch_ = nullptr;
        return;
    }
    batch_rows_ = rows;
    stage_rows_ = rows * std::clamp(kStageValues / (rows * row_columns_), size_t{1}, kStageBatches);
    for (Stage &s : stages_) {
        s.values.assign(stage_rows_ * row_columns_, Value{});
        s.text_at.assign(stage_rows_ * row_columns_, 0);
        s.text.reserve(64 * 1024);
        s.outcomes.assign(stage_rows_, Outcome::NotWritten);
        s.messages.assign(stage_rows_, std::string());
    }
}

void RowWriter::stage(std::span<const Value> values)
{
    Stage &s = stages_[filling_];
    if (s.rows == 0) s.text.clear();
    const size_t base = s.rows * row_columns_;
    for (size_t k = 0; k < row_columns_; ++k) {
        Value &v = s.values[base + k];
        v = values[k];
        if (v.type == Value::Text && !v.exact_int) {
            s.text_at[base + k] = s.text.size();
            s.text.append(v.p ? v.p : "", v.n);
            v.p = nullptr;  // set when the stage is written
        }
    }
    ++s.rows;
}

void RowWriter::clear_staged() { stages_[filling_].rows = 0; }

void RowWriter::write_stage(uint64_t refusals, bool background)
{
    wait();
    filling_ = 1 - filling_;
    stages_[filling_].rows = 0;
    Stage &s = stages_[1 - filling_];
    if (background && !worker_.joinable() && !no_worker_) {
        // Without a thread to be had (too little memory, or threads at the
        // process's limit) the load writes in its own thread, as it can.
        no_worker_ = !room_for_worker();
        if (!no_worker_) {
            try {
                worker_ = std::thread(&RowWriter::work, this);
            } catch (const std::exception &) {
                no_worker_ = true;
            }
        }
    }
    if (!background || !worker_.joinable()) {
        write_stage_rows(s, refusals);
        return;
    }
    {
        std::lock_guard<std::mutex> lock(mutex_);
        pending_ = true;
        pending_refusals_ = refusals;
    }
    cv_.notify_all();
}

// A thread costs address space: its stack, and the C library's memory
// arena of its own (up to 128 MiB reserved while it is set up). Under a
// limit of the process's address space (ulimit -v) that leaves less room
// than that, the load writes in its own thread, as it did without one:
// the room is the load's memory.
bool RowWriter::room_for_worker()
{
    struct rlimit limit {};
    if (getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return true;
    unsigned long pages = 0;
    FILE *statm = std::fopen("/proc/self/statm", "r");
    if (!statm) return false;
    const bool read = std::fscanf(statm, "%lu", &pages) == 1;
    std::fclose(statm);
    if (!read) return false;
    const uint64_t used =
        static_cast<uint64_t>(pages) * static_cast<uint64_t>(sysconf(_SC_PAGESIZE));
    constexpr uint64_t kWorkerRoom = 160ull << 20;
    return limit.rlim_cur > used && limit.rlim_cur - used >= kWorkerRoom;
}

void RowWriter::wait()
{
    if (!worker_.joinable()) return;
    for (int i = 0; i < kSpins && pending_; ++i) std::this_thread::yield();
    std::unique_lock<std::mutex> lock(mutex_);
    cv_.wait(lock, [this] { return !pending_; });
}

void RowWriter::work()
{
    // Signals go to the caller's thread, as they did before the load had one.
    sigset_t all;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, nullptr);
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        if (!pending_ && !stopping_) {
            lock.unlock();
            for (int i = 0; i < kSpins && !pending_; ++i) std::this_thread::yield();
            lock.lock();
        }
        cv_.wait(lock, [this] { return pending_ || stopping_; });
        if (!pending_) return;  // stopping, nothing asked for
        const uint64_t refusals = pending_refusals_;
        lock.unlock();
        write_stage_rows(stages_[1 - filling_], refusals);
        lock.lock();
        pending_ = false;
        cv_.notify_all();
    }
}

// Memory ran out while s was written: the row being written fails, so
// that the load stops (and is undone); the rows after it are not written.
void RowWriter::out_of_memory(Stage &s)
{
    size_t k = 0;
    while (k < s.rows && s.outcomes[k] != Outcome::NotWritten) ++k;
    if (k == s.rows) {
        if (k == 0) return;
        --k;
    }
    s.outcomes[k] = Outcome::Failed;
    s.messages[k] = kOutOfMemory;  // fits the string's own room: no allocation
}

// Writes the rows of s and sets what became of each (in either thread);
// memory that runs out fails the row being written.
void RowWriter::write_stage_rows(Stage &s, uint64_t refusals)
{
    try {
        store_stage_rows(s, refusals);
    } catch (const std::bad_alloc &) {
        out_of_memory(s);
    }
}

// Batch by batch, and where the table refuses a batch (nothing of it is
// stored), its rows one by one. A partial batch at the end goes row by row.
void RowWriter::store_stage_rows(Stage &s, uint64_t refusals)
{
    const size_t cols = row_columns_;
    for (size_t k = 0; k < s.rows * cols; ++k)
        if (s.values[k].type == Value::Text && !s.values[k].exact_int)
            s.values[k].p = s.text.data() + s.text_at[k];
    std::fill_n(s.outcomes.begin(), s.rows, Outcome::NotWritten);
    uint64_t refused = 0;
    for (size_t r = 0; r < s.rows; r += batch_rows_) {
        const size_t n = std::min(batch_rows_, s.rows - r);
        const std::span<const Value> rows(s.values.data() + r * cols, n * cols);
        if (n == batch_rows_) {
            switch (write_batch_rows(rows, &s.messages[r])) {
                case Result::Ok: std::fill_n(s.outcomes.begin() + r, n, Outcome::Stored); continue;
                case Result::Failed: s.outcomes[r] = Outcome::Failed; return;
                case Result::Rejected: break;  // the rows one by one tell which and why
            }
        }
        for (size_t k = r; k < r + n; ++k) {
            switch (write_row(rows.subspan((k - r) * cols, cols), &s.messages[k])) {
                case Result::Ok: s.outcomes[k] = Outcome::Stored; break;
                case Result::Rejected:
                    s.outcomes[k] = Outcome::Refused;
                    if (++refused == refusals) return;
                    break;
                case Result::Failed: s.outcomes[k] = Outcome::Failed; return;
            }
        }
    }
}

RowWriter::Result RowWriter::write_rows(std::span<const Value> values, std::string *err)
{
    wait();
    return write_batch_rows(values, err);
}

RowWriter::Result RowWriter::write_batch_rows(std::span<const Value> values, std::string *err)
{
    if (!batch_ || values.size() != batch_rows_ * row_columns_) {
        if (err) *err = "the rows do not fill a batch";
        return Result::Failed;
    }
    const size_t width = columns_.size();
    for (size_t r = 0; r < batch_rows_; ++r)
        for (size_t k = 0; k < row_columns_; ++k)
            if (!bind(batch_, static_cast<int>(r * width + k) + 1, values[r * row_columns_ + k],
                      false)) {
                sqlite3_reset(batch_);
                return Result::Rejected;
            }
    return step_batch(batch_rows_, err);
}

// Runs the bound multi-row insert of `rows` rows.
RowWriter::Result RowWriter::step_batch(size_t rows, std::string *err)
{
    int rc = sqlite3_step(batch_);
    const bool stored = rc == SQLITE_DONE && sqlite3_changes(db_) == static_cast<int>(rows);
    if (!stored && err)
        *err = rc == SQLITE_DONE ? "the batch did not store every row" : error_text(db_);
    sqlite3_reset(batch_);
    if (stored) return Result::Ok;
    if (sqlite3_get_autocommit(db_)) {
        // The error ended the transaction, this load's savepoint with it.
        in_savepoint_ = false;
        if (err) *err += " (the transaction was rolled back)";
        return Result::Failed;
    }
    if (rc == SQLITE_DONE) return Result::Failed;  // rows were stored: no replay can mend that
    return Result::Rejected;
}

bool RowWriter::bind(sqlite3_stmt *stmt, int index, const Value &v, bool copy)
{
    int rc;
    switch (v.type) {
        case Value::Int: rc = sqlite3_bind_int64(stmt, index, v.i); break;
        case Value::Real: rc = sqlite3_bind_double(stmt, index, v.d); break;
        case Value::Text:
            if (v.exact_int) {
                rc = sqlite3_bind_int64(stmt, index, v.i);
                break;
            }
            // A BLOB needs an address even when it is empty: a null one
            // would bind NULL.
            if (v.blob)
                rc = sqlite3_bind_blob(stmt, index, v.p ? v.p : "", static_cast<int>(v.n),
                                       copy ? SQLITE_TRANSIENT : SQLITE_STATIC);
            else
                rc = sqlite3_bind_text(stmt, index, v.p ? v.p : "", static_cast<int>(v.n),
                                       copy ? SQLITE_TRANSIENT : SQLITE_STATIC);
            break;
        default: rc = sqlite3_bind_null(stmt, index); break;
    }
    return rc == SQLITE_OK;
}

bool RowWriter::bind_constant(size_t column, const Value &v, std::string *err)
{
    wait();
    if (!stmt_ || column < row_columns_ ||
        column >= static_cast<size_t>(sqlite3_bind_parameter_count(stmt_)) ||
        !bind(stmt_, static_cast<int>(column) + 1, v, true)) {
        if (err) *err = stmt_ ? sqlite3_errmsg(db_) : "the row writer is not open";
        return false;
    }
    Value &kept = constants_[column - row_columns_];
    kept = v;
    if (v.type == Value::Text && !v.exact_int) {
        std::string &text = constant_text_[column - row_columns_];
        text.assign(v.p ? v.p : "", v.n);
        kept.p = text.data();
    }
    // Every row of the batch carries the constant: bound to the copy kept
    // here, so that it takes no more memory than once.
    const size_t width = columns_.size();
    for (size_t r = 0; batch_ && r < batch_rows_; ++r)
        if (!bind(batch_, static_cast<int>(r * width + column) + 1, kept, false)) {
            sqlite3_finalize(batch_);
            batch_ = nullptr;
            batch_rows_ = 1;
        }
    return true;
}

RowWriter::Result RowWriter::write(std::span<const Value> values, std::string *err)
{
    wait();
    return write_row(values, err);
}

RowWriter::Result RowWriter::write_row(std::span<const Value> values, std::string *err)
{
    if (!stmt_ || values.size() != row_columns_) {
        if (err) *err = "row does not match the prepared insert";
        return Result::Failed;
    }
    for (size_t k = 0; k < values.size(); ++k) {
        if (!bind(stmt_, static_cast<int>(k) + 1, values[k], false)) {
            if (err) *err = sqlite3_errmsg(db_);
            sqlite3_reset(stmt_);
            return Result::Rejected;  // a value SQLite cannot take (too big)
        }
    }
    int rc = sqlite3_step(stmt_);
    Result res = Result::Ok;
    ignored_ = false;
    bool foreign_key = false;
    if (rc == SQLITE_DONE) {
        if (sqlite3_changes(db_) == 0) {
            ignored_ = true;
            if (err) *err = "row not stored: the table's conflict rule ignored it";
            res = Result::Rejected;
        }
    } else {
        int primary = rc & 0xFF;
        if (err) *err = error_text(db_);
        res = primary == SQLITE_CONSTRAINT || primary == SQLITE_MISMATCH || primary == SQLITE_TOOBIG
                  ? Result::Rejected
                  : Result::Failed;
        foreign_key = sqlite3_extended_errcode(db_) == SQLITE_CONSTRAINT_FOREIGNKEY;
    }
    sqlite3_reset(stmt_);
    // SQLite does not say which foreign key the row breaks: find it.
    if (foreign_key && err && !sqlite3_get_autocommit(db_)) {
        std::string which = broken_foreign_key(values);
        if (!which.empty()) *err += ": " + which;
    }
    // A conflict rule of ROLLBACK ends the whole transaction, this load's
    // savepoint with it: the load cannot go on.
    if (res == Result::Rejected && sqlite3_get_autocommit(db_)) {
        in_savepoint_ = false;
        if (err) *err += " (the transaction was rolled back)";
        res = Result::Failed;
    }
    return res;
}

// The declared foreign key of the target that a refused row breaks, as
// "child(a, b) references parent(x, y)", keys in the order declared; empty
// when none can be told. A key with a NULL part refers to nothing; a key
// whose columns the load does not write (they take their defaults) is
// named only when no other key is found broken.
std::string RowWriter::broken_foreign_key(std::span<const Value> values)
{
    struct Key {
        int64_t id = -1;
        std::string parent;
        std::vector<std::string> from, to;
    };
    std::vector<Key> keys;
    sqlite3_stmt *q = nullptr;
    // SQLite numbers the keys from the last declared.
    const char *list = "select id, \"table\", \"from\", \"to\" from pragma_foreign_key_list(?1)"
                       " order by id desc, seq";
    if (sqlite3_prepare_v2(db_, list, -1, &q, nullptr) != SQLITE_OK) {
        sqlite3_finalize(q);
        return {};
    }
    sqlite3_bind_text(q, 1, table_.data(), static_cast<int>(table_.size()), SQLITE_STATIC);
    auto text_at = [](sqlite3_stmt *st, int c) {
        const unsigned char *t = sqlite3_column_text(st, c);
        return t ? std::string(reinterpret_cast<const char *>(t)) : std::string();
    };
    while (sqlite3_step(q) == SQLITE_ROW) {
        const int64_t id = sqlite3_column_int64(q, 0);
        if (keys.empty() || keys.back().id != id) {
            keys.emplace_back();
            keys.back().id = id;
            keys.back().parent = text_at(q, 1);
        }
        keys.back().from.push_back(text_at(q, 2));
        keys.back().to.push_back(text_at(q, 3));
    }
    sqlite3_finalize(q);

    auto value_of = [&](const std::string &name) -> const Value * {
        for (size_t k = 0; k < columns_.size(); ++k)
            if (sqlite3_stricmp(columns_[k].c_str(), name.c_str()) == 0)
                return k < row_columns_ ? &values[k] : &constants_[k - row_columns_];
        return nullptr;
    };
    // A key without parent columns refers to the parent's primary key.
    auto primary_key = [&](const std::string &parent) {
        std::vector<std::string> cols;
        sqlite3_stmt *pk = nullptr;
        if (sqlite3_prepare_v2(db_,
                               "select name from pragma_table_info(?1) where pk > 0 order by pk",
                               -1, &pk, nullptr) == SQLITE_OK &&
            sqlite3_bind_text(pk, 1, parent.data(), static_cast<int>(parent.size()),
                              SQLITE_STATIC) == SQLITE_OK)
            while (sqlite3_step(pk) == SQLITE_ROW) cols.push_back(text_at(pk, 0));
        sqlite3_finalize(pk);
        return cols;
    };
    auto describe = [&](const Key &key) {
        auto list_of = [](const std::vector<std::string> &names) {
            std::string o;
            for (size_t k = 0; k < names.size(); ++k) o += (k ? ", " : "") + names[k];
            return o;
        };
        return table_ + "(" + list_of(key.from) + ") references " + key.parent + "(" +
               list_of(key.to) + ")";
    };

    const Key *unknown = nullptr;
    for (Key &key : keys) {
        if (std::any_of(key.to.begin(), key.to.end(),
                        [](const std::string &c) { return c.empty(); })) {
            key.to = primary_key(key.parent);
            if (key.to.size() != key.from.size()) continue;
        }
        std::vector<const Value *> from;
        bool null = false, missing = false;
        for (const std::string &c : key.from) {
            const Value *v = value_of(c);
            missing = missing || v == nullptr;
            null = null || (v != nullptr && v->type == Value::Null);
            from.push_back(v);
        }
        if (null) continue;
        if (missing) {
            if (!unknown) unknown = &key;
            continue;
        }
        const size_t n = from.size();
        std::string sql = "select exists (select 1 from " + quote_sqlite_id(key.parent) + " where ";
        for (size_t k = 0; k < n; ++k)
            sql += (k ? " and " : "") + quote_sqlite_id(key.to[k]) + " = ?" + std::to_string(k + 1);
        sql += ")";
        // A row of a table that refers to itself may refer to that row.
        std::vector<const Value *> own;
        if (sqlite3_stricmp(key.parent.c_str(), table_.c_str()) == 0) {
            for (const std::string &c : key.to) own.push_back(value_of(c));
            if (std::find(own.begin(), own.end(), nullptr) != own.end()) {
                own.clear();
            } else {
                sql += " or (";
                for (size_t k = 0; k < n; ++k)
                    sql += (k ? " and " : "") + std::string("?") + std::to_string(k + 1) + " = ?" +
                           std::to_string(n + k + 1);
                sql += ")";
            }
        }
        sqlite3_stmt *check = nullptr;
        bool ok = sqlite3_prepare_v2(db_, sql.c_str(), static_cast<int>(sql.size()), &check,
                                     nullptr) == SQLITE_OK;
        for (size_t k = 0; ok && k < n; ++k)
            ok = bind(check, static_cast<int>(k) + 1, *from[k], true);
        for (size_t k = 0; ok && k < own.size(); ++k)
            ok = bind(check, static_cast<int>(n + k) + 1, *own[k], true);
        const bool broken = ok && sqlite3_step(check) == SQLITE_ROW &&
                            sqlite3_column_type(check, 0) != SQLITE_NULL &&
                            sqlite3_column_int64(check, 0) == 0;
        sqlite3_finalize(check);
        if (broken) return describe(key);
    }
    return unknown ? describe(*unknown) : std::string();
}

void RowWriter::release_statements()
{
    wait();
    if (worker_.joinable()) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stopping_ = true;
        }
        cv_.notify_all();
        worker_.join();
        stopping_ = false;
    }
    if (stmt_) sqlite3_finalize(stmt_);
    if (batch_) sqlite3_finalize(batch_);
    stmt_ = nullptr;
    batch_ = nullptr;
    batch_rows_ = 1;
    stage_rows_ = 0;
    for (Stage &s : stages_) s.rows = 0;
}

void RowWriter::abandon()
{
    release_statements();
    in_savepoint_ = false;
    db_ = nullptr;
}

bool RowWriter::finish(bool keep, std::string *err)
{
    if (!db_) return true;
    release_statements();
    bool ok = true;
    // A failure SQLite could not contain (memory ran out, a full disk) may
    // have rolled back the whole transaction, this load's savepoint with it.
    if (in_savepoint_ && sqlite3_get_autocommit(db_)) in_savepoint_ = false;
    if (in_savepoint_) {
        if (keep) {
            ok = exec("release savepoint " + savepoint_, err);
            if (!ok) {
                // Leave nothing half done behind: undo this load's rows.
                exec("rollback to savepoint " + savepoint_, nullptr);
                exec("release savepoint " + savepoint_, nullptr);
            }
        } else {
            ok = exec("rollback to savepoint " + savepoint_, err) &&
                 exec("release savepoint " + savepoint_, err);
        }
    } else if (keep) {
        if (err) *err = "the transaction of this load was rolled back";
        ok = false;
    }
    in_savepoint_ = false;
    db_ = nullptr;
    return ok;
}

}  // namespace zload
