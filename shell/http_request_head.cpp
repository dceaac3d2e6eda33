/*
 * Turns the text of a request head into its request line and header list, then works out from
 * those headers how many body bytes follow. Neither step keeps state, and either answers none when
 * it refuses its input. The parsed strings are copies, so the head's buffer need not outlive the
 * call.
 */
#include "http_request_head.h"

#include <algorithm>
#include <charconv>

namespace kolvane::shell {

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t'; }

std::string trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) {
    s.remove_suffix(1);
  }
  return std::string(s);
}

// Digits only, no sign, no blanks inside, nothing that overflows.
std::optional<std::uint64_t> plain_decimal(std::string_view text) {
  if (text.empty() ||
      !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return std::nullopt;
  }
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Digits alone can still exceed 64 bits: 18446744073709551615 passes, while one more makes
  // from_chars report an error and gives none.
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace

bool equals_ignoring_case(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
           return lower(x) == lower(y);
         });
}

std::optional<RequestHead> parse_request_head(std::string_view head) {
  RequestHead parsed;
  std::size_t line_end = head.find("\r\n");
  const std::string_view request_line = head.substr(0, line_end);
  const std::size_t sp1 = request_line.find(' ');
  const std::size_t sp2 = request_line.rfind(' ');
  // The first and the last space bound the target, so "GET /a b HTTP/1.1" keeps "/a b" whole. With
  // a single space both searches find the same position.
  if (sp1 == std::string_view::npos || sp2 == sp1) return std::nullopt;
  parsed.method = request_line.substr(0, sp1);
  parsed.target = request_line.substr(sp1 + 1, sp2 - sp1 - 1);
  parsed.version = request_line.substr(sp2 + 1);
  while (line_end != std::string_view::npos && line_end + 2 < head.size()) {
    const std::size_t start = line_end + 2;
    line_end = head.find("\r\n", start);
    // On a last line without CRLF, line_end is npos; the count is then huge, substr cuts it to
    // what is left, and the loop ends after this line.
    const std::string_view line = head.substr(start, line_end - start);
    if (!line.empty() && is_blank(line.front())) return std::nullopt;  // obsolete line folding
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    const std::string_view name = line.substr(0, colon);
    if (!name.empty() && is_blank(name.back())) return std::nullopt;
    parsed.headers.emplace_back(trim(name), trim(line.substr(colon + 1)));
  }
  return parsed;
}

std::optional<std::uint64_t> request_body_length(const HttpHeaders& headers) {
  std::optional<std::uint64_t> length;
  for (const auto& [name, value] : headers) {
    if (equals_ignoring_case(name, "transfer-encoding")) return std::nullopt;
    if (!equals_ignoring_case(name, "content-length")) continue;
    const auto declared = plain_decimal(value);
    // Repeated lengths pass when their values are equal: 5 and 05 give 5, while 5 and 6, or the
    // list "5, 5", give none.
    if (!declared || (length && *length != *declared)) return std::nullopt;
    length = declared;
  }
  return length.value_or(0);
}

}  // namespace kolvane::shell
