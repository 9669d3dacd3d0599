// Row writer of the load core: one prepared INSERT into a SQLite table,
// reused for every row, inside a savepoint of its own so that the rows of
// this load can be kept or undone without touching the caller's
// transaction around it.
#pragma once

#include <sqlite3.h>

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "load/convert.h"

namespace zload {

// A name in double quotes with inner quotes doubled, for SQLite statements.
std::string quote_sqlite_id(std::string_view name);

class RowWriter {
public:
    enum class Result { Ok, Rejected, Failed };

    RowWriter() = default;
    RowWriter(const RowWriter &) = delete;
    RowWriter &operator=(const RowWriter &) = delete;
    ~RowWriter();  // an unfinished load is undone

    // Opens the savepoint and prepares "insert into table (columns) values
    // (?, ...)". The first row_columns columns are bound for each row; the
    // ones after them carry constants bound once with bind_constant.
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

    // Batched writing. Rows are staged (their text copied) and written
    // together by one multi-row insert of batch_rows() rows; a batch the
    // table refuses is stored not at all, and its rows are then written one
    // by one with write_staged, which finds exactly the refused rows.
    // batch_rows() is 1 where batches cannot behave like single rows (the
    // table has triggers or is virtual): rows are then written one by one.
    size_t batch_rows() const { return batch_rows_; }
    size_t staged() const { return staged_rows_; }
    // Copies a row into the stage; staged() < batch_rows() before the call.
    void stage(std::span<const Value> values);
    // Writes the whole stage (staged() == batch_rows()) at once. Ok: every
    // row is stored and the stage is empty; Rejected: no row is stored and
    // the stage is kept for write_staged; Failed: the load cannot go on.
    Result write_batch(std::string *err);
    // Writes batch_rows() rows at once, as write_batch does, from values
    // (row after row) that stay valid until it returns: nothing is staged.
    // Rejected: no row is stored.
    Result write_rows(std::span<const Value> values, std::string *err);
    // Writes staged row k as write would.
    Result write_staged(size_t k, std::string *err);
    void clear_staged();

    // keep: the rows stay in the caller's transaction; otherwise every row
    // written since open is undone.
    bool finish(bool keep, std::string *err);
    bool is_open() const { return stmt_ != nullptr; }
    // Forgets the load without undoing it: for a connection that is being
    // (or was) closed, which undoes the open transaction itself. Only the
    // prepared statement is released.
    void abandon();

private:
    bool exec(const std::string &sql, std::string *err);
    static bool bind(sqlite3_stmt *stmt, int index, const Value &v, bool copy);
    bool batch_allowed(std::string_view table);
    void release_statements();
    Result step_batch(size_t rows, std::string *err);
    void prepare_batch(const std::string &target, size_t constants);
    std::span<Value> staged_row(size_t k)
    {
        return {staged_.data() + k * row_columns_, row_columns_};
    }
    std::string broken_foreign_key(std::span<const Value> values);

    sqlite3 *db_ = nullptr;
    sqlite3_stmt *stmt_ = nullptr;
    std::string savepoint_;
    size_t row_columns_ = 0;
    sqlite3_stmt *batch_ = nullptr;  // the multi-row insert, or none
    size_t batch_rows_ = 1;
    size_t staged_rows_ = 0;
    std::vector<Value> staged_;    // batch_rows_ rows of row_columns_ values
    std::vector<size_t> text_at_;  // per staged value: where its text starts in text_
    std::string text_;             // the staged rows' text
    bool staged_ready_ = false;    // the staged texts point into text_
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
