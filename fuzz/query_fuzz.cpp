// Query decoding and the media scheme's query and Range reading (media/query_decoding.h,
// media/media_scheme.h): the request URL and Range header the web view sends.

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <string>

#include "fuzz_support.h"
#include "media/media_cache.h"
#include "media/media_scheme.h"
#include "media/query_decoding.h"

using namespace kolvane;
using kolvane::fuzz::is_valid_utf8;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);

  // UTF-8 in, UTF-8 out; without "%" and "+" nothing changes.
  const std::string decoded = decode_query(text);
  if (is_valid_utf8(text)) FUZZ_CHECK(is_valid_utf8(decoded));
  if (text.find_first_of("%+") == std::string::npos) FUZZ_CHECK(decoded == text);
  // Encoding ASCII as a path segment and decoding it gives it back.
  if (std::all_of(text.begin(), text.end(), [](char c) { return (c & 0x80) == 0; })) {
    FUZZ_CHECK(decode_query(encode_path_segment(text)) == text);
  }

  const MediaQuery query = parse_media_query(text);
  if (is_valid_utf8(text)) FUZZ_CHECK(is_valid_utf8(query.file_id) && is_valid_utf8(query.token));

  FuzzedDataProvider provider(data, size);
  const bool has_header = provider.ConsumeBool();
  const std::uint64_t head_size = provider.ConsumeIntegral<std::uint64_t>();
  const std::uint64_t total = provider.ConsumeIntegral<std::uint64_t>();
  const std::string header = provider.ConsumeRemainingBytesAsString();
  const MediaRange range =
      parse_media_range(has_header ? std::optional<std::string_view>(header) : std::nullopt);
  FUZZ_CHECK(range.ranged == (has_header && std::all_of(header.begin(), header.end(), [](char c) {
                                const auto byte = static_cast<unsigned char>(c);
                                return byte == '\t' || (byte >= 0x20 && byte <= 0x7E);
                              })));

  // A ranged answer never spans more than its cap nor passes a known end.
  const MediaPlan plan = choose_media_plan(range, total);
  if (plan.range_mode) {
    FUZZ_CHECK(plan.end.has_value());
    if (*plan.end >= plan.start) FUZZ_CHECK(*plan.end - plan.start <= kRangeAnswerBytes - 1);
    if (total > 0) FUZZ_CHECK(*plan.end <= total - 1);
    if (range.end) FUZZ_CHECK(*plan.end <= *range.end);
    // A cached head answers a closed range inside the file only when it holds all of it.
    if (head_answers(plan, head_size, total) && !plan.open_ended && *plan.end < total) {
      FUZZ_CHECK(head_size > *plan.end);
    }
  } else {
    FUZZ_CHECK(!range.ranged);
  }
  return 0;
}
