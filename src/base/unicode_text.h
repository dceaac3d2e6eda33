#pragma once

// Small text helpers: UTF-8 for text that crosses into UTF-16 positions, legacy 8-bit
// dictionaries and JSON, and splitting text into lines.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace kolvane {

// Decodes UTF-8 into code points; an invalid sequence becomes U+FFFD.
std::u32string utf8_to_code_points(std::string_view text);
std::string code_points_to_utf8(std::u32string_view code_points);

// The text with every invalid UTF-8 sequence replaced by U+FFFD.
std::string utf8_lossy(std::string_view text);

// How many UTF-16 code units a code point takes.
std::size_t utf16_units(char32_t code_point);

// The Unicode White_Space property.
bool is_unicode_white_space(char32_t code_point);

// Leading and trailing Unicode white space removed.
std::string trim_unicode_white_space(std::string_view text);

// The lines of a text split at "\n", each without a trailing "\r"; no line after a final "\n".
std::vector<std::string_view> split_lines(std::string_view text);

}  // namespace kolvane
