#pragma once

// A thin RAII layer over SQLite: one connection, prepared statements, binding, stepping and
// column reading. Failures carry SQLite's own message text.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <sqlite3.h>

#include "base/result.h"

namespace kolvane::sqlite {

class Statement;

class Connection {
 public:
  // Read-write, create, URI file names, no internal mutex: callers serialise through their own
  // lock.
  static constexpr int kOpenFlags =
      SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX;

  static Result<Connection> open(const std::filesystem::path& path, int flags = kOpenFlags);

  // Runs one or more statements without parameters.
  Status execute(std::string_view sql);
  Result<Statement> prepare(std::string_view sql);
  // True while an explicit transaction is open.
  bool in_transaction() const;
  std::string error_message() const;
  sqlite3* handle() const { return db_.get(); }

 private:
  struct Close {
    void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
  };
  explicit Connection(sqlite3* db) : db_(db) {}
  std::unique_ptr<sqlite3, Close> db_;
};

class Statement {
 public:
  // Parameter indexes start at 1, column indexes at 0, as in SQLite.
  Status bind_text(int index, std::string_view text);
  Status bind_int64(int index, std::int64_t value);
  Status bind_null(int index);
  Status bind_optional_text(int index, const std::optional<std::string>& text);
  Status bind_optional_int64(int index, std::optional<std::int64_t> value);

  // True when a row is ready, false when the statement is done.
  Result<bool> step();

  int column_type(int column) const { return sqlite3_column_type(stmt_.get(), column); }
  std::int64_t column_int64(int column) const { return sqlite3_column_int64(stmt_.get(), column); }
  std::string_view column_text(int column) const;

 private:
  friend class Connection;
  struct Finalize {
    void operator()(sqlite3_stmt* stmt) const { sqlite3_finalize(stmt); }
  };
  Statement(sqlite3* db, sqlite3_stmt* stmt) : db_(db), stmt_(stmt) {}
  Status check(int code) const;

  sqlite3* db_;
  std::unique_ptr<sqlite3_stmt, Finalize> stmt_;
};

}  // namespace kolvane::sqlite
