/*
 * Wraps SQLite's C interface so that error codes become Result and Status values carrying SQLite's
 * message. A Connection prepares a Statement, whose values are bound from index 1; step is then
 * called until it gives false, and columns are read from 0 while a row is current. A Statement
 * uses the connection's raw handle for its errors, so the connection must outlive it.
 */
#include "cache/sqlite.h"

namespace kolvane::sqlite {

Result<Connection> Connection::open(const std::filesystem::path& path, int flags) {
  sqlite3* db = nullptr;
  int code = sqlite3_open_v2(path.c_str(), &db, flags, nullptr);
  // Wrapped before the code is checked, because SQLite usually hands back a handle even when
  // opening fails. That handle holds the message; without one, the text comes from the code.
  Connection connection(db);
  if (code != SQLITE_OK) {
    return fail(db ? sqlite3_errmsg(db) : sqlite3_errstr(code));
  }
  sqlite3_extended_result_codes(db, 1);
  return connection;
}

Status Connection::execute(std::string_view sql) {
  // sqlite3_exec needs a terminating null, which a string_view does not promise.
  std::string text(sql);
  char* message = nullptr;
  int code = sqlite3_exec(db_.get(), text.c_str(), nullptr, nullptr, &message);
  if (code == SQLITE_OK) return ok_status();
  std::string error = message ? message : sqlite3_errstr(code);
  sqlite3_free(message);
  return fail(std::move(error));
}

Result<Statement> Connection::prepare(std::string_view sql) {
  sqlite3_stmt* stmt = nullptr;
  int code =
      sqlite3_prepare_v2(db_.get(), sql.data(), static_cast<int>(sql.size()), &stmt, nullptr);
  Statement statement(db_.get(), stmt);
  if (code != SQLITE_OK) return fail(error_message());
  return statement;
}

bool Connection::in_transaction() const { return sqlite3_get_autocommit(db_.get()) == 0; }

std::string Connection::error_message() const { return sqlite3_errmsg(db_.get()); }

Status Statement::check(int code) const {
  if (code == SQLITE_OK) return ok_status();
  return fail(sqlite3_errmsg(db_));
}

Status Statement::bind_text(int index, std::string_view text) {
  // A null data pointer would bind SQL NULL instead of the empty text.
  const char* data = text.data() ? text.data() : "";
  return check(
      sqlite3_bind_text64(stmt_.get(), index, data, text.size(), SQLITE_TRANSIENT, SQLITE_UTF8));
}

Status Statement::bind_int64(int index, std::int64_t value) {
  return check(sqlite3_bind_int64(stmt_.get(), index, value));
}

Status Statement::bind_null(int index) { return check(sqlite3_bind_null(stmt_.get(), index)); }

Status Statement::bind_optional_text(int index, const std::optional<std::string>& text) {
  return text ? bind_text(index, *text) : bind_null(index);
}

Status Statement::bind_optional_int64(int index, std::optional<std::int64_t> value) {
  return value ? bind_int64(index, *value) : bind_null(index);
}

Result<bool> Statement::step() {
  int code = sqlite3_step(stmt_.get());
  if (code == SQLITE_ROW) return true;
  if (code == SQLITE_DONE) return false;
  return fail(sqlite3_errmsg(db_));
}

std::string_view Statement::column_text(int column) const {
  // Text is fetched before its byte count, since the fetch may convert the value and change its
  // size. The view is valid only until the next step.
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt_.get(), column));
  if (!text) return {};
  return {text, static_cast<std::size_t>(sqlite3_column_bytes(stmt_.get(), column))};
}

}  // namespace kolvane::sqlite
