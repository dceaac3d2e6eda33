#pragma once

// Reading typed values out of JSON with the common readers' error wording, e.g.
// "invalid type: integer `5`, expected a string" or "invalid value: integer `300`, expected u8".
// Each kind is a type with `Value` and `read`, so the dispatcher and the record readers share them.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/result.h"

namespace kolvane {

// How a found JSON value is named in error texts: "integer `5`", "string \"a\"", "null", "map"...
std::string describe_json(const nlohmann::json& value);

std::string invalid_type(const nlohmann::json& found, std::string_view expected);
std::string invalid_value(const nlohmann::json& found, std::string_view expected);
std::string invalid_length(std::size_t length, std::string_view expected);
std::string missing_field(std::string_view field);

namespace kind {

struct Text {
  using Value = std::string;
  static constexpr std::string_view kExpecting = "a string";
  static Result<Value> read(const nlohmann::json& value);
};

struct Integer {
  using Value = std::int64_t;
  static constexpr std::string_view kExpecting = "i64";
  static Result<Value> read(const nlohmann::json& value);
};

struct Byte {
  using Value = std::uint8_t;
  static constexpr std::string_view kExpecting = "u8";
  static Result<Value> read(const nlohmann::json& value);
};

struct U32 {
  using Value = std::uint32_t;
  static constexpr std::string_view kExpecting = "u32";
  static Result<Value> read(const nlohmann::json& value);
};

struct Boolean {
  using Value = bool;
  static constexpr std::string_view kExpecting = "a boolean";
  static Result<Value> read(const nlohmann::json& value);
};

// A JSON array whose elements are all read as `Element`; the first bad element ends the reading.
template <class Element>
struct ListOf {
  using Value = std::vector<typename Element::Value>;
  static constexpr std::string_view kExpecting = "a sequence";
  static Result<Value> read(const nlohmann::json& value) {
    if (!value.is_array()) return fail(invalid_type(value, kExpecting));
    Value out;
    out.reserve(value.size());
    for (const auto& element : value) {
      auto item = Element::read(element);
      if (!item) return item.failure();
      out.push_back(std::move(item).value());
    }
    return out;
  }
};

using TextList = ListOf<Text>;

// A JSON array of integers 0..255, or the raw bytes of a binary value (the bridge's binary path
// puts large byte arguments there instead of a list of numbers).
struct Bytes {
  using Value = std::vector<std::uint8_t>;
  static Result<Value> read(const nlohmann::json& value) {
    if (value.is_binary()) return Value(value.get_binary());
    return ListOf<Byte>::read(value);
  }
};

// JSON null reads as none; anything else as `Inner`.
template <class Inner>
struct Optional {
  using Value = std::optional<typename Inner::Value>;
  static Result<Value> read(const nlohmann::json& value) {
    if (value.is_null()) return Value{};
    auto inner = Inner::read(value);
    if (!inner) return inner.failure();
    return Value{std::move(inner).value()};
  }
};

}  // namespace kind
}  // namespace kolvane
