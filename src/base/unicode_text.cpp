/*
 * Converts between UTF-8 and code points and builds the lossy copy and the trimming on that pair.
 * Decoding replaces bad input, so the functions that go through both directions return well-formed
 * UTF-8 whatever bytes they get. Line splitting works on the raw bytes and returns views without
 * decoding.
 */
#include "base/unicode_text.h"

namespace kolvane {

namespace {

constexpr char32_t kReplacement = 0xFFFD;
constexpr char32_t kMaxCodePoint = 0x10FFFF;
constexpr char32_t kFirstSupplementary = 0x10000;

bool is_continuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

}  // namespace

std::u32string utf8_to_code_points(std::string_view text) {
  std::u32string out;
  // An upper bound: each code point pushed uses up at least one byte.
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const auto lead = static_cast<unsigned char>(text[i]);
    std::size_t length = 0;
    char32_t code_point = 0;
    // Smallest code point allowed for this length; it refuses overlong forms such as C0 80, which
    // would decode to 0.
    char32_t minimum = 0;
    if (lead < 0x80) {
      length = 1;
      code_point = lead;
    } else if ((lead & 0xE0) == 0xC0) {
      length = 2;
      code_point = lead & 0x1F;
      minimum = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
      length = 3;
      code_point = lead & 0x0F;
      minimum = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
      length = 4;
      code_point = lead & 0x07;
      minimum = kFirstSupplementary;
    }
    // Length stays 0 for a stray continuation byte or a lead from F8 up.
    bool valid = length > 0 && i + length <= text.size();
    for (std::size_t k = 1; valid && k < length; ++k) {
      const auto byte = static_cast<unsigned char>(text[i + k]);
      valid = is_continuation(byte);
      // E2 82 AC builds up as 0x2, 0x82, 0x20AC.
      code_point = (code_point << 6) | (byte & 0x3F);
    }
    valid = valid && code_point >= minimum && code_point <= kMaxCodePoint &&
            !(code_point >= 0xD800 && code_point <= 0xDFFF);
    if (!valid) {
      out.push_back(kReplacement);
      // Steps one byte, not the claimed length, so a good character right after a broken lead is
      // kept; a cut-off E2 82 gives two replacements.
      i += 1;
      continue;
    }
    out.push_back(code_point);
    i += length;
  }
  return out;
}

std::string code_points_to_utf8(std::u32string_view code_points) {
  std::string out;
  out.reserve(code_points.size());
  for (char32_t c : code_points) {
    // Surrogates and values past U+10FFFF have no valid UTF-8 form.
    if (c > kMaxCodePoint || (c >= 0xD800 && c <= 0xDFFF)) c = kReplacement;
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (c >> 6)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < kFirstSupplementary) {
      out.push_back(static_cast<char>(0xE0 | (c >> 12)));
      out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
      // U+1F600 becomes F0 9F 98 80.
      out.push_back(static_cast<char>(0xF0 | (c >> 18)));
      out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
  }
  return out;
}

std::string utf8_lossy(std::string_view text) {
  return code_points_to_utf8(utf8_to_code_points(text));
}

std::size_t utf16_units(char32_t code_point) { return code_point >= kFirstSupplementary ? 2 : 1; }

bool is_unicode_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

std::string trim_unicode_white_space(std::string_view text) {
  std::u32string code_points = utf8_to_code_points(text);
  std::size_t begin = 0;
  std::size_t end = code_points.size();
  while (begin < end && is_unicode_white_space(code_points[begin])) ++begin;
  while (end > begin && is_unicode_white_space(code_points[end - 1])) --end;
  // Re-encoding means invalid bytes inside the text come back as U+FFFD even when nothing is
  // trimmed.
  return code_points_to_utf8(std::u32string_view(code_points).substr(begin, end - begin));
}

// The views point into the caller's text, which must outlive them. "a\n\nb" gives "a", "" and "b";
// an empty text gives no lines.
std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const auto end = text.find('\n');
    auto line = text.substr(0, end);
    // At most one "\r" goes, so "a\r\r\n" keeps the first.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

}  // namespace kolvane
