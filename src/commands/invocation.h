#pragma once

// One command call of the interface as the shell hands it to the host's dispatcher.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/app_handle.h"

namespace kolvane {

// A command's answer: `ok` with its JSON result, or a failure whose `value` is the error text
// as a JSON string. Records keep their members in the order they were written, so the value is
// an ordered JSON; write it compact (`dump()`).
struct CommandAnswer {
  bool ok = true;
  nlohmann::ordered_json value;

  static CommandAnswer success(nlohmann::ordered_json result) { return {true, std::move(result)}; }
  static CommandAnswer failure(std::string text) { return {false, std::move(text)}; }
};

// One-shot response channel; callable from any thread.
using Responder = std::function<void(CommandAnswer)>;

// The call's arguments: a JSON object, or a raw byte body (which no host command accepts).
using Payload = std::variant<nlohmann::json, std::vector<std::uint8_t>>;

struct Invocation {
  std::string command;
  Payload payload;
  std::shared_ptr<WindowHandle> window;  // the calling window
  Responder respond;
};

}  // namespace kolvane
