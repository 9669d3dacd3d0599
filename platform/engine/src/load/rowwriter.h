// Row writer of the load core: one prepared INSERT into a SQLite table,
// reused for every row, inside a savepoint of its own so that the rows of
// this load can be kept or undone without touching the caller's
// transaction around it.
#pragma once

#include <sqlite3.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "load/convert.h"

namespace zload {

// A name in double quotes with inner quotes doubled, for SQLite statements.
std::string quote_sqlite_id(std::string_view name);

// What a load that ran out of memory says (short: storing it allocates nothing).
inline constexpr const char *kOutOfMemory = "out of memory";

class RowWriter {
public:
    enum class Result { Ok, Rejected, Failed };

    RowWriter() = default;
    RowWriter(const RowWriter &) = delete;
    RowWriter &operator=(const RowWriter &) = delete;
    ~RowWriter();  // an unfinished load is undone

    // Opens the savepoint and prepares "insert into table (columns) values
    // (?, ...)" (without the column list where the columns are the table's
    // whole row, in order). The first row_columns columns are bound for
    // each row; the ones after them carry constants bound once with
    // bind_constant.
    bool open(sqlite3 *db, std::string_view table, const std::vector<std::string> &columns,
              size_t row_columns, std::string *err);
    bool bind_constant(size_t column, const Value &v, std::string *err);

    // Writes one row; values[k] goes to column k (k < row_columns). Text
    // values are not copied: they must stay valid until write returns.
    // Rejected: the table refused the row (constraint, datatype), *err says
    // why, and the load goes on; Failed: the load cannot go on.
    Result write(std::span<const Value> values, std::string *err);
    // The last row write refused was not refused by an error: the table's
    // conflict rule (or a trigger) skipped it.
    bool last_row_ignored() const { return ignored_; }

    // Batched writing. batch_rows() rows go together into one multi-row
    // insert; a batch the table refuses is stored not at all. batch_rows()
    // is 1 where batches cannot behave like single rows (the table has
    // triggers or is virtual): rows are then written one by one.
    size_t batch_rows() const { return batch_rows_; }
    // Writes batch_rows() rows at once from values (row after row) that
    // stay valid until it returns. Rejected: no row is stored.
    Result write_rows(std::span<const Value> values, std::string *err);

    // Staged writing (batch_rows() > 1). Rows are staged (their text copied)
    // and written a stage at a time: batch by batch, and where the table
    // refuses a batch, its rows one by one, which finds exactly the refused
    // rows. A stage can be written in the background, by the writer's own
    // thread, while the next one is staged: the writer has the connection
    // to itself until wait() returns (every other call waits first).
    size_t stage_rows() const { return stage_rows_; }
    size_t staged() const { return stages_[filling_].rows; }
    // The stage holds stage_rows() rows, or text enough that another row
    // would make it much more than a few records' worth: it is to be
    // written before the next row is staged.
    bool stage_full() const
    {
        const Stage &s = stages_[filling_];
        return s.rows == stage_rows_ || s.text.size() >= kStageBytes;
    }
    // Copies a row into the stage; !stage_full() before the call.
    void stage(std::span<const Value> values);
    void clear_staged();
    // Writes the staged rows (in the background when asked: it returns at
    // once) and starts a new stage. After `refusals` rows are refused, or
    // after a row that fails (the load cannot go on), the rest are not
    // written.
    void write_stage(uint64_t refusals, bool background);
    void wait();  // until the stage being written in the background is done
    bool writing() const { return pending_; }  // a stage is being written in the background
    // What became of the rows of the stage written last (after wait()),
    // until the next write_stage: message(k) tells why a row was refused or
    // failed.
    enum class Outcome : uint8_t { Stored, Refused, Failed, NotWritten };
    size_t written_rows() const { return stages_[1 - filling_].rows; }
    Outcome outcome(size_t k) const { return stages_[1 - filling_].outcomes[k]; }
    const std::string &message(size_t k) const { return stages_[1 - filling_].messages[k]; }

    // keep: the rows stay in the caller's transaction; otherwise every row
    // written since open is undone.
    bool finish(bool keep, std::string *err);
    bool is_open() const { return stmt_ != nullptr; }
    // Forgets the load without undoing it: for a connection that is being
    // (or was) closed, which undoes the open transaction itself. Only the
    // prepared statement is released.
    void abandon();

private:
    // The text a stage holds before it is written, whatever its rows: with
    // two stages (one filled while the other is written), the writer holds
    // at most about twice this and two records.
    static constexpr size_t kStageBytes = 1 << 20;

    // Staged rows (their text in text), and what became of them once
    // written.
    struct Stage {
        std::vector<Value> values;    // stage_rows_ rows of row_columns_ values
        std::vector<size_t> text_at;  // per value: where its text starts in text
        std::string text;
        size_t rows = 0;
        std::vector<Outcome> outcomes;
        std::vector<std::string> messages;
    };

    bool exec(const std::string &sql, std::string *err);
    static bool bind(sqlite3_stmt *stmt, int index, const Value &v, bool copy);
    bool batch_allowed(std::string_view table);
    void release_statements();
    Result step_batch(size_t rows, std::string *err);
    void prepare_batch(const std::string &target, size_t constants);
    Result write_row(std::span<const Value> values, std::string *err);
    Result write_batch_rows(std::span<const Value> values, std::string *err);
    void write_stage_rows(Stage &s, uint64_t refusals);
    void store_stage_rows(Stage &s, uint64_t refusals);
    void work();  // the background thread
    void out_of_memory(Stage &s);
    static bool room_for_worker();
    std::string broken_foreign_key(std::span<const Value> values);

    sqlite3 *db_ = nullptr;
    sqlite3_stmt *stmt_ = nullptr;
    std::string savepoint_;
    size_t row_columns_ = 0;
    sqlite3_stmt *batch_ = nullptr;  // the multi-row insert, or none
    size_t batch_rows_ = 1;
    size_t stage_rows_ = 0;
    Stage stages_[2];
    int filling_ = 0;  // the stage being filled; the other was written last
    // The background thread, started with the first stage it writes: it
    // writes the stage `pending_` asks for with `pending_refusals_`.
    std::thread worker_;
    std::mutex mutex_;
    std::condition_variable cv_;
    std::atomic<bool> pending_ = false;  // set and cleared under mutex_
    bool stopping_ = false;
    bool no_worker_ = false;  // the thread could not be started: none is tried again
    uint64_t pending_refusals_ = 0;
    bool in_savepoint_ = false;
    bool ignored_ = false;
    // For naming a refused row's foreign key: the target and its columns,
    // and copies of the constants (their text in constant_text_).
    std::string table_;
    std::vector<std::string> columns_;
    std::vector<Value> constants_;
    std::vector<std::string> constant_text_;
};

}  // namespace zload
