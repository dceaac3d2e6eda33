// The shell's loopback listener reading a request head (shell/http_request_head.h): the request
// line, the header lines (refused when folded or with a blank before the colon), and the body's
// length, which decides where the next request starts.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "fuzz_support.h"
#include "http_request_head.h"

using namespace kolvane::shell;

namespace {

// The listener reads at most this much of a head.
constexpr std::size_t kMaxHeadBytes = 64 * 1024;
constexpr std::string_view kLargest = "18446744073709551615";

bool is_blank(char c) { return c == ' ' || c == '\t'; }

// An unsigned decimal of digits only that fits 64 bits, checked without parsing it as a number.
std::optional<std::string> canonical_decimal(std::string_view text) {
  if (text.empty()) return std::nullopt;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  while (text.size() > 1 && text.front() == '0') text.remove_prefix(1);
  if (text.size() > kLargest.size() || (text.size() == kLargest.size() && text > kLargest)) {
    return std::nullopt;
  }
  return std::string(text);
}

// The same rule as request_body_length, written another way.
std::optional<std::string> expected_length(const HttpHeaders& headers) {
  std::optional<std::string> length;
  for (const auto& [name, value] : headers) {
    if (equals_ignoring_case(name, "Transfer-Encoding")) return std::nullopt;
    if (!equals_ignoring_case(name, "Content-Length")) continue;
    const auto declared = canonical_decimal(value);
    if (!declared || (length && *length != *declared)) return std::nullopt;
    length = declared;
  }
  return length.value_or("0");
}

// Whether a header line must be refused: folded onto the one before, or with a blank before its
// colon.
bool refused_line(std::string_view line) {
  if (!line.empty() && is_blank(line.front())) return true;
  const std::size_t colon = line.find(':');
  return colon != std::string_view::npos && colon > 0 && is_blank(line[colon - 1]);
}

// Whether any header line (after the request line, up to the empty line) must be refused.
bool has_refused_line(std::string_view head) {
  std::size_t end = head.find("\r\n");
  while (end != std::string_view::npos && end + 2 < head.size()) {
    const std::size_t start = end + 2;
    end = head.find("\r\n", start);
    if (refused_line(head.substr(start, end - start))) return true;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  if (input.size() > kMaxHeadBytes) input = input.substr(0, kMaxHeadBytes);
  // The listener hands over the head up to its empty line, the last line end kept.
  const std::size_t end = input.find("\r\n\r\n");
  const std::string_view head = end == std::string_view::npos ? input : input.substr(0, end + 2);

  const auto parsed = parse_request_head(head);
  const std::string_view request_line = head.substr(0, head.find("\r\n"));
  const bool request_line_whole = request_line.find(' ') != std::string_view::npos &&
                                  request_line.find(' ') != request_line.rfind(' ');
  FUZZ_CHECK(parsed.has_value() == (request_line_whole && !has_refused_line(head)));
  if (!parsed) return 0;
  FUZZ_CHECK(parsed->method.find(' ') == std::string::npos);
  FUZZ_CHECK(parsed->version.find(' ') == std::string::npos);
  FUZZ_CHECK(parsed->method.size() + parsed->target.size() + parsed->version.size() + 2 <=
             head.size());
  for (const auto& [name, value] : parsed->headers) {
    // A header never spans lines, and carries no blanks at its edges.
    FUZZ_CHECK(name.find("\r\n") == std::string::npos && value.find("\r\n") == std::string::npos);
    FUZZ_CHECK(name.find(':') == std::string::npos);
    for (const std::string* text : {&name, &value}) {
      FUZZ_CHECK(text->empty() || (!is_blank(text->front()) && !is_blank(text->back())));
    }
  }

  const auto length = request_body_length(parsed->headers);
  const auto expected = expected_length(parsed->headers);
  FUZZ_CHECK(length.has_value() == expected.has_value());
  if (length) FUZZ_CHECK(std::to_string(*length) == *expected);
  return 0;
}
