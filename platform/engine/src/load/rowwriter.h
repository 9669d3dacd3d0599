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
  RowWriter(const RowWriter&) = delete;
  RowWriter& operator=(const RowWriter&) = delete;
  ~RowWriter();  // an unfinished load is undone

  // Opens the savepoint and prepares "insert into table (columns) values
  // (?, ...)". The first row_columns columns are bound for each row; the
  // ones after them carry constants bound once with bind_constant.
  bool open(sqlite3* db, std::string_view table, const std::vector<std::string>& columns, size_t row_columns,
            std::string* err);
  bool bind_constant(size_t column, const Value& v, std::string* err);

  // Writes one row; values[k] goes to column k (k < row_columns). Text
  // values are not copied: they must stay valid until write returns.
  // Rejected: the table refused the row (constraint, datatype), *err says
  // why, and the load goes on; Failed: the load cannot go on.
  Result write(std::span<const Value> values, std::string* err);

  // keep: the rows stay in the caller's transaction; otherwise every row
  // written since open is undone.
  bool finish(bool keep, std::string* err);
  bool is_open() const { return stmt_ != nullptr; }
  // Forgets the load without undoing it: for a connection that is being
  // (or was) closed, which undoes the open transaction itself. Only the
  // prepared statement is released.
  void abandon();

 private:
  bool exec(const std::string& sql, std::string* err);
  bool bind(int index, const Value& v, bool copy);

  sqlite3* db_ = nullptr;
  sqlite3_stmt* stmt_ = nullptr;
  std::string savepoint_;
  size_t row_columns_ = 0;
  bool in_savepoint_ = false;
};

}  // namespace zload
