#pragma once

// The records the message commands exchange with the interface, and their JSON forms. Written
// compact with every key present (absent values as null) in field order; read from an object
// (members visited in ascending key order, unknown keys skipped) or from an array of the fields.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/json_read.h"
#include "base/result.h"

namespace kolvane {

struct ChatMessage {
  std::string id;
  std::string account_owner;
  std::string author;
  std::optional<std::string> avatar;
  std::string text;
  std::string channel;
  std::optional<std::string> msg_type;
  std::optional<std::string> file_data;  // the attachment as JSON text, never looked into
  std::optional<std::string> timestamp;
  std::optional<std::int64_t> status;  // 0 deleted, 1 normal, n > 1 edited n - 1 times
  std::optional<std::string> reply_to;

  bool operator==(const ChatMessage&) const = default;
};

struct MessageMeta {
  std::string id;
  std::int64_t status = 0;

  bool operator==(const MessageMeta&) const = default;
};

struct SyncResult {
  std::vector<std::string> missing_ids;
  // Cached live rows whose status the server raised (edited since cached): their text is old.
  std::vector<std::string> edited_ids;
};

struct LinkMetadata {
  std::optional<std::string> title;
  std::optional<std::string> description;
  std::optional<std::string> image;
  std::optional<std::string> site_name;
};

inline constexpr std::string_view expecting_chat_message = "struct ChatMessage";
inline constexpr std::string_view expecting_message_meta = "struct MessageMeta";

nlohmann::ordered_json serialize_chat_message(const ChatMessage& message);
nlohmann::ordered_json serialize_sync_result(const SyncResult& result);
nlohmann::ordered_json serialize_link_metadata(const LinkMetadata& metadata);

// Field number 1..11 of a ChatMessage key, or 0 for a key that belongs to no field.
int match_chat_message_field(std::string_view key);
Result<ChatMessage> deserialize_chat_message(const nlohmann::json& value);
Result<MessageMeta> deserialize_message_meta(const nlohmann::json& value);

// So that command bodies can return the records directly.
inline void to_json(nlohmann::ordered_json& out, const ChatMessage& message) {
  out = serialize_chat_message(message);
}
inline void to_json(nlohmann::ordered_json& out, const SyncResult& result) {
  out = serialize_sync_result(result);
}
inline void to_json(nlohmann::ordered_json& out, const LinkMetadata& metadata) {
  out = serialize_link_metadata(metadata);
}

namespace kind {

struct ChatMessageRecord {
  using Value = ChatMessage;
  static Result<Value> read(const nlohmann::json& value) { return deserialize_chat_message(value); }
};

struct MessageMetaRecord {
  using Value = MessageMeta;
  static Result<Value> read(const nlohmann::json& value) { return deserialize_message_meta(value); }
};

using ChatMessages = ListOf<ChatMessageRecord>;
using MessageMetas = ListOf<MessageMetaRecord>;

}  // namespace kind
}  // namespace kolvane
