#pragma once

// Reading the video proxy's one request: a plain line scan over the first read, and the two ways
// its Range value is turned into byte bounds.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kolvane {

struct ProxyRequest {
  std::string file_id;  // decoded; empty when absent
  std::string token;    // decoded; empty when absent
  std::optional<std::string> range;
};

ProxyRequest parse_proxy_get(std::string_view text);

// Whether a browser marks the request as made by a web page: an Origin header, or a
// Sec-Fetch-Site other than "none" (which is what the user typing the address gives). Local
// players send neither.
bool sent_by_web_page(std::string_view head);

// Range as the complete-file answer reads it: `partial` only for a range that makes sense for a
// file of `size` bytes; otherwise the whole file.
struct CompleteFileRange {
  bool partial = false;
  std::uint64_t start = 0;
  std::uint64_t end = 0;  // inclusive; meaningless when size is 0
};
CompleteFileRange complete_file_range(const std::optional<std::string>& range, std::uint64_t size);

// Range as the head answer and the miss read it: a start (0 by default) and an optional end.
struct OpenRange {
  std::uint64_t start = 0;
  std::optional<std::uint64_t> end;
};
OpenRange open_range(const std::optional<std::string>& range);

}  // namespace kolvane
