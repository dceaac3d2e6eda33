/*
 * Converts the cache's records to and from JSON. Reading is driven by tables: each entry pairs a
 * key with a function that parses one value into one member, and deserialize walks an object or an
 * array through the table of the wanted record. Writing sets the keys one after another on an
 * ordered_json, which keeps them in that order. A parse error is returned as a failed Result, and
 * the partly filled record is dropped.
 */
#include "cache/records.h"

#include <array>

namespace kolvane {
namespace {

using nlohmann::json;
using nlohmann::ordered_json;

ordered_json optional_text(const std::optional<std::string>& text) {
  return text ? ordered_json(*text) : ordered_json(nullptr);
}

ordered_json serialize_status_field(const std::optional<std::int64_t>& status) {
  return status ? ordered_json(*status) : ordered_json(nullptr);
}

// How each field of a record is read from its JSON value; optional fields take null as none.
template <class Record>
struct Field {
  std::string_view key;
  // Consulted only for the object form; an array must hold an element for optional fields too,
  // with null for none.
  bool required;
  // A plain function pointer, so the lambdas in the tables must not capture anything.
  Status (*read)(const json& value, Record& into);
};

// Kind supplies the parser and the type it yields. The member is assigned only after the parse
// succeeds, so a failure leaves it as it was.
template <class Kind, class Record, class Member>
Status read_into(const json& value, Member Record::*member, Record& into) {
  auto read = Kind::read(value);
  if (!read) return read.failure();
  into.*member = std::move(read).value();
  return ok_status();
}

using Text = kind::Text;
using OptText = kind::Optional<kind::Text>;
using OptInteger = kind::Optional<kind::Integer>;

// The order is part of the format: it sets the position of each field in the array form and the
// number match_chat_message_field returns, from 1 for id to 11 for reply_to. A field inserted in
// the middle shifts all those after it.
constexpr std::array<Field<ChatMessage>, 11> kChatMessageFields{{
    {"id", true,
     [](const json& v, ChatMessage& m) { return read_into<Text>(v, &ChatMessage::id, m); }},
    {"account_owner", true,
     [](const json& v, ChatMessage& m) {
       return read_into<Text>(v, &ChatMessage::account_owner, m);
     }},
    {"author", true,
     [](const json& v, ChatMessage& m) { return read_into<Text>(v, &ChatMessage::author, m); }},
    {"avatar", false,
     [](const json& v, ChatMessage& m) { return read_into<OptText>(v, &ChatMessage::avatar, m); }},
    {"text", true,
     [](const json& v, ChatMessage& m) { return read_into<Text>(v, &ChatMessage::text, m); }},
    {"channel", true,
     [](const json& v, ChatMessage& m) { return read_into<Text>(v, &ChatMessage::channel, m); }},
    {"msg_type", false,
     [](const json& v, ChatMessage& m) {
       return read_into<OptText>(v, &ChatMessage::msg_type, m);
     }},
    {"file_data", false,
     [](const json& v, ChatMessage& m) {
       return read_into<OptText>(v, &ChatMessage::file_data, m);
     }},
    {"timestamp", false,
     [](const json& v, ChatMessage& m) {
       return read_into<OptText>(v, &ChatMessage::timestamp, m);
     }},
    {"status", false,
     [](const json& v, ChatMessage& m) {
       return read_into<OptInteger>(v, &ChatMessage::status, m);
     }},
    {"reply_to", false,
     [](const json& v, ChatMessage& m) {
       return read_into<OptText>(v, &ChatMessage::reply_to, m);
     }},
}};

// Both fields are required, and status takes no null here, unlike the status of a ChatMessage.
constexpr std::array<Field<MessageMeta>, 2> kMessageMetaFields{{
    {"id", true,
     [](const json& v, MessageMeta& m) { return read_into<Text>(v, &MessageMeta::id, m); }},
    {"status", true,
     [](const json& v, MessageMeta& m) {
       return read_into<kind::Integer>(v, &MessageMeta::status, m);
     }},
}};

// Numbers start at 1 so that 0 can mean no match: "author" at index 2 gives 3. Callers subtract 1
// to get back to the table.
template <class Record, std::size_t N>
int match_field(const std::array<Field<Record>, N>& fields, std::string_view key) {
  for (std::size_t i = 0; i < N; ++i) {
    if (fields[i].key == key) return static_cast<int>(i) + 1;
  }
  return 0;
}

// The map form visits members in the object's own order (ascending bytes of the keys); the
// sequence form takes the fields in order and must hold exactly N of them.
template <class Record, std::size_t N>
Result<Record> deserialize(const std::array<Field<Record>, N>& fields, std::string_view expecting,
                           const json& value) {
  Record record{};
  if (value.is_object()) {
    std::array<bool, N> seen{};
    for (const auto& [key, member] : value.items()) {
      int field = match_field(fields, key);
      if (field == 0) continue;
      // The first bad member in key order decides the error, so if both id and author are bad,
      // author is reported. Missing fields are looked for only after every known member has
      // parsed, and in table order: an empty object reports id.
      auto read = fields[field - 1].read(member, record);
      if (!read) return read.failure();
      seen[field - 1] = true;
    }
    for (std::size_t i = 0; i < N; ++i) {
      if (fields[i].required && !seen[i]) return fail(missing_field(fields[i].key));
    }
    return record;
  }
  if (value.is_array()) {
    const std::string with_elements =
        std::string(expecting) + " with " + std::to_string(N) + " elements";
    for (std::size_t i = 0; i < N; ++i) {
      // The length is checked as each element is reached, so a bad early element is reported
      // before a short array. A MessageMeta array holding only a valid id fails at i = 1 with
      // length 1. Surplus elements are noticed last, after all N have parsed.
      if (i >= value.size()) return fail(invalid_length(value.size(), with_elements));
      auto read = fields[i].read(value[i], record);
      if (!read) return read.failure();
    }
    if (value.size() > N) return fail(invalid_length(value.size(), "fewer elements in array"));
    return record;
  }
  return fail(invalid_type(value, expecting));
}

}  // namespace

ordered_json serialize_chat_message(const ChatMessage& message) {
  ordered_json out = ordered_json::object();
  // The assignments run in the same order as kChatMessageFields; moving one changes the order of
  // the keys in the output.
  out["id"] = message.id;
  out["account_owner"] = message.account_owner;
  out["author"] = message.author;
  out["avatar"] = optional_text(message.avatar);
  out["text"] = message.text;
  out["channel"] = message.channel;
  out["msg_type"] = optional_text(message.msg_type);
  // Written as a JSON string, not as a nested object, so a reader has to parse it a second time.
  out["file_data"] = optional_text(message.file_data);
  out["timestamp"] = optional_text(message.timestamp);
  out["status"] = serialize_status_field(message.status);
  out["reply_to"] = optional_text(message.reply_to);
  return out;
}

ordered_json serialize_sync_result(const SyncResult& result) {
  ordered_json out = ordered_json::object();
  out["missing_ids"] = result.missing_ids;
  out["edited_ids"] = result.edited_ids;
  return out;
}

ordered_json serialize_link_metadata(const LinkMetadata& metadata) {
  ordered_json out = ordered_json::object();
  out["title"] = optional_text(metadata.title);
  out["description"] = optional_text(metadata.description);
  out["image"] = optional_text(metadata.image);
  out["site_name"] = optional_text(metadata.site_name);
  return out;
}

int match_chat_message_field(std::string_view key) { return match_field(kChatMessageFields, key); }

Result<ChatMessage> deserialize_chat_message(const json& value) {
  return deserialize(kChatMessageFields, expecting_chat_message, value);
}

Result<MessageMeta> deserialize_message_meta(const json& value) {
  return deserialize(kMessageMetaFields, expecting_message_meta, value);
}

}  // namespace kolvane
