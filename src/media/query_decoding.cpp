/*
 * Turns a raw query value into UTF-8 text in one pass from left to right. decode_query steps by
 * whole characters, measured by char_length, asks hex_value whether the two after a "%" are hex
 * digits and has append_code_point write the result. Malformed input is not reported: it passes
 * through as it came.
 */
#include "media/query_decoding.h"

#include <cstddef>

namespace kolvane {
namespace {

// Length of the UTF-8 sequence starting at `text[i]`; a stray byte counts as one character.
std::size_t char_length(std::string_view text, std::size_t i) {
  const auto lead = static_cast<unsigned char>(text[i]);
  std::size_t length = 1;
  if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
  } else if (lead >= 0xE0) {
    length = lead <= 0xEF ? 3 : 1;
  } else if (lead >= 0xC2) {
    length = 2;
  }
  // A sequence cut short by the end of the text counts byte by byte, which also keeps the loop
  // below inside the text.
  if (i + length > text.size()) return 1;
  for (std::size_t k = 1; k < length; ++k) {
    if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return 1;
  }
  return length;
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Two hex digits give at most 0xFF, so two bytes are enough: 0xE9 becomes 0xC0 | 3 = 0xC3 and 0x80
// | 0x29 = 0xA9.
void append_code_point(std::string& out, unsigned value) {
  if (value < 0x80) {
    out += static_cast<char>(value);
  } else {
    out += static_cast<char>(0xC0 | (value >> 6));
    out += static_cast<char>(0x80 | (value & 0x3F));
  }
}

}  // namespace

std::string decode_query(std::string_view raw) {
  std::string out;
  out.reserve(raw.size());
  std::size_t i = 0;
  while (i < raw.size()) {
    const char c = raw[i];
    if (c == '+') {
      out += ' ';
      ++i;
    } else if (c == '%') {
      // The two characters after "%" are whole characters, not bytes: "%é9" is no escape.
      const std::size_t first = i + 1;
      if (first >= raw.size()) {
        out += '%';
        ++i;
        continue;
      }
      const std::size_t first_length = char_length(raw, first);
      const std::size_t second = first + first_length;
      if (second >= raw.size()) {
        // Only one character follows the "%", as in "%4" at the end, so the rest is copied as it
        // is.
        out.append(raw.substr(i));
        i = raw.size();
        continue;
      }
      const std::size_t second_length = char_length(raw, second);
      const int high = first_length == 1 ? hex_value(raw[first]) : -1;
      const int low = second_length == 1 ? hex_value(raw[second]) : -1;
      if (high >= 0 && low >= 0) {
        append_code_point(out, static_cast<unsigned>(high * 16 + low));
      } else {
        out.append(raw.substr(i, 1 + first_length + second_length));
      }
      i = second + second_length;
    } else {
      const std::size_t length = char_length(raw, i);
      out.append(raw.substr(i, length));
      i += length;
    }
  }
  return out;
}

}  // namespace kolvane
