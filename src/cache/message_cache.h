#pragma once

// The local message cache: one SQLite table of messages per account and channel, and the six
// message commands. Every command holds the connection's lock for its whole run.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "cache/records.h"
#include "cache/sqlite.h"

namespace kolvane {

inline constexpr std::string_view kCreateMessagesTable =
    "CREATE TABLE IF NOT EXISTS messages (\n"
    "    id TEXT NOT NULL,\n"
    "    account_owner TEXT NOT NULL,\n"
    "    author TEXT NOT NULL,\n"
    "    text TEXT NOT NULL,\n"
    "    channel TEXT NOT NULL,\n"
    "    avatar TEXT,\n"
    "    msg_type TEXT,\n"
    "    file_data TEXT,\n"
    "    timestamp TEXT,\n"
    "    status INTEGER DEFAULT 1,\n"
    "    reply_to TEXT,\n"
    "    PRIMARY KEY (id, account_owner)\n"
    ")";

// Pages and the newest-per-channel query order by the integer value of the id; with the same
// expression in an index they become seeks instead of a scan and sort of the account's rows.
inline constexpr std::string_view kCreateMessagesIdIndex =
    "CREATE INDEX IF NOT EXISTS messages_owner_channel_id "
    "ON messages (account_owner, channel, CAST(id AS INTEGER))";

// The statements of the six commands; every id comparison goes through CAST(id AS INTEGER).
namespace message_sql {

inline constexpr std::string_view kPageNewest =
    "SELECT id, account_owner, author, text, channel, avatar, msg_type, file_data, timestamp, "
    "status, reply_to FROM messages WHERE channel = ?1 AND account_owner = ?2 ORDER BY CAST(id AS "
    "INTEGER) DESC LIMIT ?3";
inline constexpr std::string_view kPageOlder =
    "SELECT id, account_owner, author, text, channel, avatar, msg_type, file_data, timestamp, "
    "status, reply_to FROM messages WHERE channel = ?1 AND account_owner = ?2 AND CAST(id AS "
    "INTEGER) < CAST(?3 AS INTEGER) ORDER BY CAST(id AS INTEGER) DESC LIMIT ?4";
inline constexpr std::string_view kRowById =
    "SELECT id, account_owner, author, text, channel, avatar, msg_type, file_data, timestamp, "
    "status, reply_to FROM messages WHERE id = ?1 AND channel = ?2 AND account_owner = ?3";
inline constexpr std::string_view kNewestPerChannel =
    "SELECT m1.id, m1.account_owner, m1.author, m1.text, m1.channel, m1.avatar, m1.msg_type, "
    "m1.file_data, m1.timestamp, m1.status, m1.reply_to\n"
    "            FROM messages m1\n"
    "            INNER JOIN (\n"
    "                SELECT channel, MAX(CAST(id AS INTEGER)) as max_id\n"
    "                FROM messages\n"
    "                WHERE account_owner = ?1\n"
    "                GROUP BY channel\n"
    "            ) m2 ON m1.channel = m2.channel AND CAST(m1.id AS INTEGER) = m2.max_id\n"
    "            WHERE m1.account_owner = ?1";
inline constexpr std::string_view kUpsert =
    "INSERT OR REPLACE INTO messages (id, account_owner, author, avatar, text, channel, msg_type, "
    "file_data, timestamp, status, reply_to) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11)";
inline constexpr std::string_view kDelete =
    "DELETE FROM messages WHERE id = ?1 AND account_owner = ?2";
inline constexpr std::string_view kCachedStatus =
    "SELECT status FROM messages WHERE id = ?1 AND account_owner = ?2 AND channel = ?3";
inline constexpr std::string_view kStatusUpdate =
    "UPDATE messages SET status = ?1 WHERE id = ?2 AND account_owner = ?3 AND channel = ?4";
inline constexpr std::string_view kPlaceholder =
    "INSERT INTO messages (id, account_owner, author, text, channel, status) VALUES (?1, ?2, ?3, "
    "?4, ?5, ?6)";

}  // namespace message_sql

// The one message-cache connection behind its lock (injected as `db`). A message command holds
// the lock for its whole run.
struct DbState {
  explicit DbState(sqlite::Connection connection) : connection(std::move(connection)) {}
  std::mutex mutex;
  sqlite::Connection connection;
};

// Opens (or creates) the cache file; the table and the journal mode come with
// `create_messages_table`.
Result<sqlite::Connection> open_message_db(const std::filesystem::path& path);
// Creates the table and its id index when missing (existing rows stay as they are), then puts
// the connection in write-ahead mode.
Status create_messages_table(sqlite::Connection& connection);

// One page of a channel, oldest first: the newest `limit` rows, or those below `before_id`.
Result<std::vector<ChatMessage>> get_messages(const std::string& channel,
                                              const std::string& account_owner, std::int64_t limit,
                                              const std::optional<std::string>& before_id,
                                              const std::shared_ptr<DbState>& db);
// The rows of `ids` in that order; ids without a row in the channel are left out.
Result<std::vector<ChatMessage>> get_messages_by_ids(const std::string& channel,
                                                     const std::string& account_owner,
                                                     const std::vector<std::string>& ids,
                                                     const std::shared_ptr<DbState>& db);
// The newest row of every channel of the account.
Result<std::vector<ChatMessage>> get_all_last_messages(const std::string& account_owner,
                                                       const std::shared_ptr<DbState>& db);
Status save_message(std::string id, std::string account_owner, std::string author,
                    std::optional<std::string> avatar, std::string text, std::string channel,
                    std::optional<std::string> msg_type, std::optional<std::string> file_data,
                    std::optional<std::string> timestamp, std::optional<std::int64_t> status,
                    std::optional<std::string> reply_to, const std::shared_ptr<DbState>& db);
// All of the batch or nothing of it.
Status save_messages_batch(const std::vector<ChatMessage>& messages,
                           const std::shared_ptr<DbState>& db);
// Brings cached statuses in line with the server's list and answers the ids the cache lacks and
// the cached ids whose status the server raised (edited since: their text is old).
// Not atomic: entries handled before a failure stay changed.
Result<SyncResult> sync_messages_sqlite(const std::string& channel,
                                        const std::string& account_owner,
                                        const std::vector<MessageMeta>& meta,
                                        const std::shared_ptr<DbState>& db);

// The save rule: status 0 deletes the row (whatever its channel), anything else replaces it.
// The caller holds the lock.
Status save_message_row(sqlite::Connection& connection, const ChatMessage& message);
Status upsert_message(sqlite::Connection& connection, const ChatMessage& message);
Status delete_message(sqlite::Connection& connection, const std::string& id,
                      const std::string& account_owner);
// One message from a row of the eleven-column select.
ChatMessage read_message_row(const sqlite::Statement& row);

}  // namespace kolvane
