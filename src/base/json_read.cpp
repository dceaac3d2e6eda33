/*
 * Turns JSON values into typed C++ values or into error texts. The readers test the JSON type
 * first and then the range: a wrong type goes to invalid_type, while an integer that does not fit
 * goes to invalid_value. Both texts name the found value through describe_json, which formats
 * floats and strings with the helpers above it.
 */
#include "base/json_read.h"

#include <charconv>
#include <cmath>
#include <limits>

namespace kolvane {
namespace {

// Floating-point numbers are written in positional notation with at least one decimal, so 25.0
// reads back as a float and not as the integer 25.
std::string float_text(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
  // Fixed notation can run past 300 characters: the largest double has 309 integer digits, and the
  // tiniest ones start with over 300 zeros.
  char buffer[512];
  // Without a precision, to_chars gives the shortest digits that read back as the same double, so
  // 0.1 stays "0.1".
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
  std::string text = ec == std::errc{} ? std::string(buffer, end) : std::to_string(value);
  if (text.find('.') == std::string::npos) text += ".0";
  return text;
}

// A string as a debugging view shows it: quoted, with quotes, backslashes and control characters
// escaped.
std::string quoted(const std::string& text) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out = "\"";
  // Unsigned, because a signed char would make UTF-8 bytes from 0x80 up negative and send them
  // into the control-character branch.
  for (unsigned char c : text) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\0':
        out += "\\0";
        break;
      default:
        if (c < 0x20 || c == 0x7f) {
          out += "\\u{";
          if (c >= 0x10) out += kHex[c >> 4];
          out += kHex[c & 0xf];
          out += "}";
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  return out + "\"";
}

template <class Unsigned>
Result<Unsigned> read_unsigned(const nlohmann::json& value, std::string_view expecting) {
  // Must come before the integer test, which is also true for unsigned numbers; values above the
  // int64 maximum would not survive the signed path.
  if (value.is_number_unsigned()) {
    auto number = value.get<std::uint64_t>();
    if (number > std::numeric_limits<Unsigned>::max()) return fail(invalid_value(value, expecting));
    return static_cast<Unsigned>(number);
  }
  if (value.is_number_integer()) {
    // A value built in C++ from a signed number is signed even when it is not negative.
    const auto number = value.get<std::int64_t>();
    // For u8, -1 and 256 are refused while 255 passes; the sign is tested before the cast to
    // unsigned.
    if (number < 0 || static_cast<std::uint64_t>(number) > std::numeric_limits<Unsigned>::max()) {
      return fail(invalid_value(value, expecting));
    }
    return static_cast<Unsigned>(number);
  }
  // Floats land here too, so 5.0 is a type error even though it is whole.
  return fail(invalid_type(value, expecting));
}

}  // namespace

std::string describe_json(const nlohmann::json& value) {
  using Type = nlohmann::json::value_t;
  switch (value.type()) {
    case Type::null:
      return "null";
    case Type::boolean:
      return std::string("boolean `") + (value.get<bool>() ? "true" : "false") + "`";
    case Type::number_integer:
      return "integer `" + std::to_string(value.get<std::int64_t>()) + "`";
    case Type::number_unsigned:
      return "integer `" + std::to_string(value.get<std::uint64_t>()) + "`";
    case Type::number_float:
      return "floating point `" + float_text(value.get<double>()) + "`";
    case Type::string:
      // Borrows the stored string instead of copying it.
      return "string " + quoted(value.get_ref<const std::string&>());
    case Type::array:
      return "sequence";
    case Type::object:
      return "map";
    case Type::binary:
      return "byte array";
    case Type::discarded:
      break;
  }
  return "unit value";
}

std::string invalid_type(const nlohmann::json& found, std::string_view expected) {
  return "invalid type: " + describe_json(found) + ", expected " + std::string(expected);
}

std::string invalid_value(const nlohmann::json& found, std::string_view expected) {
  return "invalid value: " + describe_json(found) + ", expected " + std::string(expected);
}

std::string invalid_length(std::size_t length, std::string_view expected) {
  return "invalid length " + std::to_string(length) + ", expected " + std::string(expected);
}

std::string missing_field(std::string_view field) {
  return "missing field `" + std::string(field) + "`";
}

namespace kind {

Result<std::string> Text::read(const nlohmann::json& value) {
  if (!value.is_string()) return fail(invalid_type(value, kExpecting));
  return value.get<std::string>();
}

Result<std::int64_t> Integer::read(const nlohmann::json& value) {
  if (value.is_number_unsigned()) {
    auto number = value.get<std::uint64_t>();
    // 9223372036854775807 passes and 9223372036854775808 fails, since the cast below would turn
    // the latter negative.
    if (number > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
      return fail(invalid_value(value, kExpecting));
    }
    return static_cast<std::int64_t>(number);
  }
  if (value.is_number_integer()) return value.get<std::int64_t>();
  return fail(invalid_type(value, kExpecting));
}

Result<std::uint8_t> Byte::read(const nlohmann::json& value) {
  return read_unsigned<std::uint8_t>(value, kExpecting);
}

Result<std::uint32_t> U32::read(const nlohmann::json& value) {
  return read_unsigned<std::uint32_t>(value, kExpecting);
}

Result<bool> Boolean::read(const nlohmann::json& value) {
  // Numbers are not converted, so 0 and 1 are refused.
  if (!value.is_boolean()) return fail(invalid_type(value, kExpecting));
  return value.get<bool>();
}

}  // namespace kind
}  // namespace kolvane
