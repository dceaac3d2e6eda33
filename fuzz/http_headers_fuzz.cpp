// The HTTP client's reading of a server's head (net/http_client.h) and the values the media side
// takes from it: Content-Range totals, the cache's `.meta` text, Content-Type charsets.

#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_support.h"
#include "media/media_cache.h"
#include "net/http_client.h"
#include "net/text_encoding.h"

using namespace kolvane;

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view head(reinterpret_cast<const char*>(data), size);

  // libcurl hands the head over line by line, each with its line end.
  http::Headers headers;
  for (std::size_t start = 0; start < head.size();) {
    const std::size_t end = head.find('\n', start);
    const std::size_t stop = end == std::string_view::npos ? head.size() : end + 1;
    http::read_header_line(headers, head.substr(start, stop - start));
    start = stop;
  }
  for (const auto& [name, value] : headers) {
    FUZZ_CHECK(name.find(':') == std::string::npos);
    FUZZ_CHECK(name.empty() || (!is_blank(name.front()) && !is_blank(name.back())));
    // Values found are the values kept, whatever the case of the name asked.
    FUZZ_CHECK(http::find_header(headers, name).has_value());
    (void)content_range_total(value);
    (void)charset_of(value);
    (void)http::visible_or_empty(value);
  }

  // Content-Range: the number after the "/".
  if (const auto total = content_range_total(head)) {
    const auto slash = head.find('/');
    FUZZ_CHECK(slash != std::string_view::npos);
    if (const auto number = parse_u64(head.substr(slash + 1))) FUZZ_CHECK(*total == *number);
  } else {
    FUZZ_CHECK(head.find('/') == std::string_view::npos);
  }
  if (const auto number = parse_u64(head)) {
    FUZZ_CHECK(content_range_total("bytes 0-0/" + std::to_string(*number)) == *number);
  }

  // A `.meta` written for a type without "|" reads back as written.
  const CacheMeta meta = parse_cache_meta(head);
  FUZZ_CHECK(meta.type.find('|') == std::string::npos);
  const CacheMeta again = parse_cache_meta(format_cache_meta(meta.type, meta.total));
  FUZZ_CHECK(again.type == meta.type && again.total == meta.total);
  return 0;
}
