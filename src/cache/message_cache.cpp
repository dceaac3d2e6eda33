/*
 * Reads, saves and syncs chat messages held in one SQLite table. Call open_message_db first, then
 * create_messages_table, then wrap the connection in a DbState for the commands. Functions that
 * take a DbState lock its mutex; those that take a bare connection leave locking to the caller.
 * Values reach a statement through prepare_bound, and full rows come back through
 * read_message_row, which replaces values of an unexpected type instead of failing. SQLite errors
 * travel up as Result or Status values, and the first one ends the command.
 */
#include "cache/message_cache.h"

#include <algorithm>
#include <mutex>

namespace kolvane {
namespace {

using namespace message_sql;

constexpr std::string_view kPlaceholderAuthor = "System";
constexpr std::int64_t kStatusDeleted = 0;
constexpr std::int64_t kStatusNormal = 1;

// Columns of the eleven-column select.
enum Column {
  // Result columns count from 0, unlike bind indexes, which start at 1. The order must match the
  // select lists of all four row queries in message_sql.
  kId,
  kAccountOwner,
  kAuthor,
  kText,
  kChannel,
  kAvatar,
  kMsgType,
  kFileData,
  kTimestamp,
  kStatus,
  kReplyTo
};

// Decodes each sequence instead of only checking its shape, so overlong forms, surrogates and
// values above 0x10ffff are refused too. The bytes E2 82 AC give 0x2, then 0x82, then 0x20AC,
// which passes the three-byte minimum of 0x800; C0 80 gives 0, below 0x80, and fails.
bool is_valid_utf8(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    auto c = static_cast<unsigned char>(text[i]);
    std::size_t length;
    std::uint32_t min;
    std::uint32_t code;
    if (c < 0x80) {
      ++i;
      continue;
    } else if ((c & 0xe0) == 0xc0) {
      length = 2, min = 0x80, code = c & 0x1f;
    } else if ((c & 0xf0) == 0xe0) {
      length = 3, min = 0x800, code = c & 0x0f;
    } else if ((c & 0xf8) == 0xf0) {
      length = 4, min = 0x10000, code = c & 0x07;
    } else {
      return false;
    }
    // Checked before the continuation bytes are read, so a sequence cut off at the end never reads
    // past the text.
    if (i + length > text.size()) return false;
    for (std::size_t k = 1; k < length; ++k) {
      auto next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xc0) != 0x80) return false;
      code = (code << 6) | (next & 0x3f);
    }
    if (code < min || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff)) return false;
    i += length;
  }
  return true;
}

// The column's text when it holds valid UTF-8 text.
std::optional<std::string> stored_text(const sqlite::Statement& row, int column) {
  if (row.column_type(column) != SQLITE_TEXT) return std::nullopt;
  auto text = row.column_text(column);
  // By default nlohmann::json throws when it dumps invalid UTF-8, so such text is dropped here.
  if (!is_valid_utf8(text)) return std::nullopt;
  return std::string(text);
}

std::string text_or_empty(const sqlite::Statement& row, int column) {
  return stored_text(row, column).value_or("");
}

// NULL stays absent, while a value that is present but unreadable becomes "text".
std::optional<std::string> msg_type_column(const sqlite::Statement& row) {
  if (row.column_type(kMsgType) == SQLITE_NULL) return std::nullopt;
  return stored_text(row, kMsgType).value_or("text");
}

std::optional<std::int64_t> status_column(const sqlite::Statement& row, int column) {
  switch (row.column_type(column)) {
    case SQLITE_NULL:
      return std::nullopt;
    case SQLITE_INTEGER:
      return row.column_int64(column);
    default:
      return kStatusNormal;
  }
}

// An existing table may have declared the column differently and hold integers, since CREATE TABLE
// IF NOT EXISTS keeps it. The number 42 then reads as "42".
std::string column_as_text(const sqlite::Statement& row, int column) {
  if (row.column_type(column) == SQLITE_INTEGER) return std::to_string(row.column_int64(column));
  return text_or_empty(row, column);
}

std::optional<std::string> reply_to_column(const sqlite::Statement& row) {
  if (row.column_type(kReplyTo) == SQLITE_INTEGER) {
    return std::to_string(row.column_int64(kReplyTo));
  }
  return stored_text(row, kReplyTo);
}

Status bind_value(sqlite::Statement& s, int i, std::string_view v) { return s.bind_text(i, v); }
// Without this overload a std::string would convert equally well to a string_view and to an
// optional string, and the call would be ambiguous.
Status bind_value(sqlite::Statement& s, int i, const std::string& v) { return s.bind_text(i, v); }
Status bind_value(sqlite::Statement& s, int i, std::int64_t v) { return s.bind_int64(i, v); }
Status bind_value(sqlite::Statement& s, int i, const std::optional<std::string>& v) {
  return s.bind_optional_text(i, v);
}
Status bind_value(sqlite::Statement& s, int i, const std::optional<std::int64_t>& v) {
  return s.bind_optional_int64(i, v);
}

// Prepares `sql` and binds `values` to ?1, ?2...; the first failure is the answer.
template <class... Values>
Result<sqlite::Statement> prepare_bound(sqlite::Connection& connection, std::string_view sql,
                                        const Values&... values) {
  auto statement = connection.prepare(sql);
  if (!statement) return statement;
  int index = 0;
  // The fold runs left to right; once a bind fails, the remaining values are skipped.
  Status bound = ok_status();
  ((bound = bound ? bind_value(statement.value(), ++index, values) : bound), ...);
  if (!bound) return bound.failure();
  return statement;
}

Result<std::vector<ChatMessage>> read_all_rows(sqlite::Statement& statement) {
  std::vector<ChatMessage> rows;
  for (;;) {
    auto step = statement.step();
    if (!step) return step.failure();
    if (!step.value()) return rows;
    rows.push_back(read_message_row(statement));
  }
}

// Runs a statement that yields no rows.
Status run(Result<sqlite::Statement> statement) {
  if (!statement) return statement.failure();
  auto step = statement.value().step();
  if (!step) return step.failure();
  return ok_status();
}

}  // namespace

ChatMessage read_message_row(const sqlite::Statement& row) {
  ChatMessage message;
  message.id = column_as_text(row, kId);
  message.account_owner = text_or_empty(row, kAccountOwner);
  message.author = text_or_empty(row, kAuthor);
  message.text = text_or_empty(row, kText);
  message.channel = column_as_text(row, kChannel);
  message.avatar = stored_text(row, kAvatar);
  message.msg_type = msg_type_column(row);
  message.file_data = stored_text(row, kFileData);
  message.timestamp = stored_text(row, kTimestamp);
  message.status = status_column(row, kStatus);
  message.reply_to = reply_to_column(row);
  return message;
}

Result<sqlite::Connection> open_message_db(const std::filesystem::path& path) {
  return sqlite::Connection::open(path);
}

// Needed on each newly opened connection, even for an existing file: SQLite keeps WAL mode in the
// file, but synchronous belongs to the connection and is lost when it closes.
Status create_messages_table(sqlite::Connection& connection) {
  // The table first: a file that is no database fails here, as table creation.
  auto table = connection.execute(kCreateMessagesTable);
  if (!table) return table;
  if (auto index = connection.execute(kCreateMessagesIdIndex); !index) return index;
  // The cache is written while a channel opens, and the reads after wait for it: a commit
  // appends to the log without waiting for the disk. A crash of the machine may lose the last
  // writes, which the next sync fetches again; it never corrupts the file.
  for (auto pragma : {"PRAGMA journal_mode=WAL", "PRAGMA synchronous=NORMAL"}) {
    if (auto set = connection.execute(pragma); !set) return set;
  }
  return ok_status();
}

Result<std::vector<ChatMessage>> get_messages(const std::string& channel,
                                              const std::string& account_owner, std::int64_t limit,
                                              const std::optional<std::string>& before_id,
                                              const std::shared_ptr<DbState>& db) {
  std::lock_guard lock(db->mutex);
  // The limit travels as text; SQLite turns it back into a number (negative: no limit).
  const std::string limit_text = std::to_string(limit);
  auto statement =
      before_id ? prepare_bound(db->connection, kPageOlder, channel, account_owner, *before_id,
                                limit_text)
                : prepare_bound(db->connection, kPageNewest, channel, account_owner, limit_text);
  if (!statement) return statement.failure();
  auto rows = read_all_rows(statement.value());
  if (!rows) return rows;
  // Both queries sort newest first so that LIMIT keeps the newest rows. With ids 1 to 5 and limit
  // 2 the query gives 5, 4 and the caller gets 4, 5; passing 4 as before_id then gives 2, 3.
  std::reverse(rows.value().begin(), rows.value().end());
  return rows;
}

Result<std::vector<ChatMessage>> get_messages_by_ids(const std::string& channel,
                                                     const std::string& account_owner,
                                                     const std::vector<std::string>& ids,
                                                     const std::shared_ptr<DbState>& db) {
  std::lock_guard lock(db->mutex);
  std::vector<ChatMessage> rows;
  for (const auto& id : ids) {
    // The id is matched as exact text here, not as a number, so "07" does not find "7". An id
    // listed twice yields its row twice.
    auto statement = prepare_bound(db->connection, kRowById, id, channel, account_owner);
    if (!statement) return statement.failure();
    auto step = statement.value().step();
    if (!step) return step.failure();
    if (step.value()) rows.push_back(read_message_row(statement.value()));
  }
  return rows;
}

Result<std::vector<ChatMessage>> get_all_last_messages(const std::string& account_owner,
                                                       const std::shared_ptr<DbState>& db) {
  std::lock_guard lock(db->mutex);
  // Status is not filtered, so a channel's newest row may be one with status 0.
  auto statement = prepare_bound(db->connection, kNewestPerChannel, account_owner);
  if (!statement) return statement.failure();
  return read_all_rows(statement.value());
}

Status upsert_message(sqlite::Connection& connection, const ChatMessage& m) {
  // The values follow the column order of kUpsert, where avatar comes before text, not that of the
  // selects. The key is id and account_owner, so a row with the same id in another channel is
  // replaced.
  return run(prepare_bound(connection, kUpsert, m.id, m.account_owner, m.author, m.avatar, m.text,
                           m.channel, m.msg_type, m.file_data, m.timestamp, m.status, m.reply_to));
}

Status delete_message(sqlite::Connection& connection, const std::string& id,
                      const std::string& account_owner) {
  return run(prepare_bound(connection, kDelete, id, account_owner));
}

Status save_message_row(sqlite::Connection& connection, const ChatMessage& message) {
  // An absent status does not equal 0, so such a message is saved, with NULL as its status.
  if (message.status == kStatusDeleted) {
    return delete_message(connection, message.id, message.account_owner);
  }
  return upsert_message(connection, message);
}

Status save_message(std::string id, std::string account_owner, std::string author,
                    std::optional<std::string> avatar, std::string text, std::string channel,
                    std::optional<std::string> msg_type, std::optional<std::string> file_data,
                    std::optional<std::string> timestamp, std::optional<std::int64_t> status,
                    std::optional<std::string> reply_to, const std::shared_ptr<DbState>& db) {
  // Filled by position, so the order must follow the members of ChatMessage; neighbours share
  // types, and a swap would still compile.
  ChatMessage message{std::move(id),        std::move(account_owner),
                      std::move(author),    std::move(avatar),
                      std::move(text),      std::move(channel),
                      std::move(msg_type),  std::move(file_data),
                      std::move(timestamp), status,
                      std::move(reply_to)};
  std::lock_guard lock(db->mutex);
  return save_message_row(db->connection, message);
}

Status save_messages_batch(const std::vector<ChatMessage>& messages,
                           const std::shared_ptr<DbState>& db) {
  std::lock_guard lock(db->mutex);
  auto& connection = db->connection;
  auto begin = connection.execute("BEGIN DEFERRED");
  if (!begin) return begin;
  for (const auto& message : messages) {
    // Uses the row function, not save_message, because the mutex is already held and is not
    // recursive. Rows apply in list order, so the last entry for an id decides.
    auto saved = save_message_row(connection, message);
    if (!saved) {
      // Some SQLite errors roll the transaction back on their own, and another ROLLBACK would then
      // fail. The error to report is already in `saved`.
      if (connection.in_transaction()) (void)connection.execute("ROLLBACK");
      return saved;
    }
  }
  auto commit = connection.execute("COMMIT");
  // A COMMIT that fails, for instance on a busy database, can leave the transaction open, and the
  // next BEGIN would then be refused.
  if (connection.in_transaction()) (void)connection.execute("ROLLBACK");
  return commit;
}

Result<SyncResult> sync_messages_sqlite(const std::string& channel,
                                        const std::string& account_owner,
                                        const std::vector<MessageMeta>& meta,
                                        const std::shared_ptr<DbState>& db) {
  std::lock_guard lock(db->mutex);
  auto& connection = db->connection;
  SyncResult result;
  for (const auto& entry : meta) {
    auto cached = prepare_bound(connection, kCachedStatus, entry.id, account_owner, channel);
    if (!cached) return cached.failure();
    auto step = cached.value().step();
    if (!step) return step.failure();
    if (step.value()) {
      auto stored = cached.value().column_type(0) == SQLITE_INTEGER ? cached.value().column_int64(0)
                                                                    : kStatusNormal;
      // A raise from 1 to 2 reports the id as edited, and so does one from 0 to 1. A drop from 2
      // to 0 only updates the status, and the row keeps its text.
      if (entry.status > stored) result.edited_ids.push_back(entry.id);
      if (stored != entry.status) {
        auto updated = run(prepare_bound(connection, kStatusUpdate, entry.status, entry.id,
                                         account_owner, channel));
        if (!updated) return updated.failure();
      }
    } else if (entry.status != kStatusDeleted) {
      // Nothing is stored for a missing id, so each sync reports it again until the message is
      // saved.
      result.missing_ids.push_back(entry.id);
    } else {
      // With this row in place the next sync finds the deleted id cached with status 0 and changes
      // nothing. The empty view binds as empty text, not NULL, which the NOT NULL column would
      // refuse.
      auto placeholder =
          run(prepare_bound(connection, kPlaceholder, entry.id, account_owner, kPlaceholderAuthor,
                            std::string_view(), channel, kStatusDeleted));
      if (!placeholder) return placeholder.failure();
    }
  }
  return result;
}

}  // namespace kolvane
