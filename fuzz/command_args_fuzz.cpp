// The command arguments the page sends (commands/dispatcher.h, cache/records.h): the JSON text
// as the shell parses it, read by every command's argument readers (without running a body) and
// as message records, objects and arrays.

#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

#include "cache/records.h"
#include "commands/dispatcher.h"
#include "fuzz_support.h"

using namespace kolvane;
using kolvane::fuzz::is_valid_utf8;

namespace {

// An error text goes back to the page as a JSON string: it must be valid UTF-8.
void check_error(const Failure& failure) { FUZZ_CHECK(is_valid_utf8(failure.text)); }

// Written, read back and written again: the same record and the same text.
void check_round_trip(const ChatMessage& message) {
  const std::string text = serialize_chat_message(message).dump();
  auto again = deserialize_chat_message(nlohmann::json::parse(text));
  FUZZ_CHECK(again && again.value() == message);
  FUZZ_CHECK(serialize_chat_message(again.value()).dump() == text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  // As the shell reads a call's arguments: text that is no JSON reads as an empty object.
  nlohmann::json payload = nlohmann::json::parse(text, nullptr, false);
  if (payload.is_discarded()) return 0;

  const CommandTable& table = host_command_table();
  for (const std::string& name : table.names()) {
    CallContext call{name, payload, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
    auto bound = table.find(name)->read(call);
    if (!bound) check_error(bound.failure());
  }

  if (auto message = deserialize_chat_message(payload)) {
    check_round_trip(message.value());
  } else {
    check_error(message.failure());
  }
  if (auto meta = deserialize_message_meta(payload)) {
    auto again = deserialize_message_meta(nlohmann::json::parse(
        nlohmann::json{{"id", meta.value().id}, {"status", meta.value().status}}.dump()));
    FUZZ_CHECK(again && again.value() == meta.value());
  } else {
    check_error(meta.failure());
  }
  if (auto messages = kind::ChatMessages::read(payload)) {
    for (const ChatMessage& message : messages.value()) check_round_trip(message);
  } else {
    check_error(messages.failure());
  }
  if (auto metas = kind::MessageMetas::read(payload); !metas) check_error(metas.failure());
  return 0;
}
