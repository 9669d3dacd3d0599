// Row writer: see rowwriter.h.
#include "load/rowwriter.h"

#include <atomic>

namespace zload {

std::string quote_sqlite_id(std::string_view name) {
  std::string o = "\"";
  for (char c : name) {
    if (c == '"') o.push_back('"');
    o.push_back(c);
  }
  o.push_back('"');
  return o;
}

RowWriter::~RowWriter() {
  if (db_) finish(false, nullptr);
}

bool RowWriter::exec(const std::string& sql, std::string* err) {
  char* msg = nullptr;
  if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &msg) == SQLITE_OK) return true;
  if (err) *err = msg ? msg : sqlite3_errmsg(db_);
  sqlite3_free(msg);
  return false;
}

bool RowWriter::open(sqlite3* db, std::string_view table, const std::vector<std::string>& columns, size_t row_columns,
                     std::string* err) {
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
  std::string sql = "insert into " + quote_sqlite_id(table) + " (";
  for (size_t k = 0; k < columns.size(); ++k) {
    if (has_nul(columns[k])) {
      if (err) *err = "invalid column name";
      return false;
    }
    sql += (k ? ", " : "") + quote_sqlite_id(columns[k]);
  }
  sql += ") values (";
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
  if (sqlite3_prepare_v2(db, sql.c_str(), static_cast<int>(sql.size()), &stmt_, nullptr) != SQLITE_OK) {
    if (err) *err = sqlite3_errmsg(db);
    finish(false, nullptr);
    return false;
  }
  row_columns_ = row_columns;
  return true;
}

bool RowWriter::bind(int index, const Value& v, bool copy) {
  int rc;
  switch (v.type) {
    case Value::Int: rc = sqlite3_bind_int64(stmt_, index, v.i); break;
    case Value::Real: rc = sqlite3_bind_double(stmt_, index, v.d); break;
    case Value::Text:
      if (v.exact_int) {
        rc = sqlite3_bind_int64(stmt_, index, v.i);
        break;
      }
      rc = sqlite3_bind_text(stmt_, index, v.p ? v.p : "", static_cast<int>(v.n), copy ? SQLITE_TRANSIENT : SQLITE_STATIC);
      break;
    default: rc = sqlite3_bind_null(stmt_, index); break;
  }
  return rc == SQLITE_OK;
}

bool RowWriter::bind_constant(size_t column, const Value& v, std::string* err) {
  if (!stmt_ || column < row_columns_ || column >= static_cast<size_t>(sqlite3_bind_parameter_count(stmt_)) ||
      !bind(static_cast<int>(column) + 1, v, true)) {
    if (err) *err = stmt_ ? sqlite3_errmsg(db_) : "the row writer is not open";
    return false;
  }
  return true;
}

RowWriter::Result RowWriter::write(std::span<const Value> values, std::string* err) {
  if (!stmt_ || values.size() != row_columns_) {
    if (err) *err = "row does not match the prepared insert";
    return Result::Failed;
  }
  for (size_t k = 0; k < values.size(); ++k) {
    if (!bind(static_cast<int>(k) + 1, values[k], false)) {
      if (err) *err = sqlite3_errmsg(db_);
      sqlite3_reset(stmt_);
      return Result::Rejected;  // a value SQLite cannot take (too big)
    }
  }
  int rc = sqlite3_step(stmt_);
  Result res = Result::Ok;
  if (rc == SQLITE_DONE) {
    if (sqlite3_changes(db_) == 0) {
      if (err) *err = "row not stored: the table's conflict rule ignored it";
      res = Result::Rejected;
    }
  } else {
    int primary = rc & 0xFF;
    if (err) *err = sqlite3_errmsg(db_);
    res = primary == SQLITE_CONSTRAINT || primary == SQLITE_MISMATCH || primary == SQLITE_TOOBIG ? Result::Rejected
                                                                                               : Result::Failed;
  }
  sqlite3_reset(stmt_);
  // A conflict rule of ROLLBACK ends the whole transaction, this load's
  // savepoint with it: the load cannot go on.
  if (res == Result::Rejected && sqlite3_get_autocommit(db_)) {
    in_savepoint_ = false;
    if (err) *err += " (the transaction was rolled back)";
    res = Result::Failed;
  }
  return res;
}

void RowWriter::abandon() {
  if (stmt_) sqlite3_finalize(stmt_);
  stmt_ = nullptr;
  in_savepoint_ = false;
  db_ = nullptr;
}

bool RowWriter::finish(bool keep, std::string* err) {
  if (!db_) return true;
  if (stmt_) {
    sqlite3_finalize(stmt_);
    stmt_ = nullptr;
  }
  bool ok = true;
  if (in_savepoint_) {
    if (keep) {
      ok = exec("release savepoint " + savepoint_, err);
      if (!ok) {
        // Leave nothing half done behind: undo this load's rows.
        exec("rollback to savepoint " + savepoint_, nullptr);
        exec("release savepoint " + savepoint_, nullptr);
      }
    } else {
      ok = exec("rollback to savepoint " + savepoint_, err) && exec("release savepoint " + savepoint_, err);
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
