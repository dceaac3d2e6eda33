// Link previews' page reading (net/link_metadata.h, net/text_encoding.h): any page, in any
// charset its Content-Type names, read for its title, description, image and site name.

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <optional>
#include <string>

#include "fuzz_support.h"
#include "net/link_metadata.h"
#include "net/text_encoding.h"

using namespace kolvane;
using kolvane::fuzz::is_valid_utf8;

namespace {

// Charsets pages declare, single-byte, multi-byte, stateful and wide, and a few no converter
// knows; the last entry takes its name from the input.
constexpr const char* kCharsets[] = {
    "utf-8",     "UTF8",      "iso-8859-1", "ISO-8859-2", "windows-1250", "windows-1252",
    "koi8-r",    "shift_jis", "EUC-JP",     "gb18030",    "big5",         "ISO-2022-JP",
    "UTF-16",    "utf-16le",  "UTF-16BE",   "UTF-32",     "UTF-7",        "IBM037",
    "\"utf-8\"", "x-unknown", "",           nullptr};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider provider(data, size);
  const std::size_t pick =
      provider.ConsumeIntegralInRange<std::size_t>(0, std::size(kCharsets) - 1);
  const bool has_type = provider.ConsumeBool();
  const std::string charset =
      kCharsets[pick] ? std::string(kCharsets[pick]) : provider.ConsumeRandomLengthString(24);
  const std::string body = provider.ConsumeRemainingBytesAsString();
  const std::string content_type = "text/html; charset=" + charset;

  // Every value is text for the page: valid UTF-8.
  const LinkMetadata metadata = extract_link_metadata(
      body, has_type ? std::optional<std::string_view>(content_type) : std::nullopt);
  for (const auto& value :
       {metadata.title, metadata.description, metadata.image, metadata.site_name}) {
    if (value) FUZZ_CHECK(is_valid_utf8(*value));
  }

  const std::string text = decode_text(body, charset);
  FUZZ_CHECK(is_valid_utf8(text));
  // Lossy UTF-8 decoding keeps valid text as it is, and its output is a fixed point.
  const std::string lossy = decode_utf8_lossy(body);
  FUZZ_CHECK(is_valid_utf8(lossy));
  FUZZ_CHECK(decode_utf8_lossy(lossy) == lossy);
  if (is_valid_utf8(body)) FUZZ_CHECK(lossy == body);

  // Entities only shorten the text; text without "&" stays as it is.
  const std::string plain = decode_html_entities(body);
  FUZZ_CHECK(plain.size() <= body.size());
  if (body.find('&') == std::string::npos) FUZZ_CHECK(plain == body);
  if (is_valid_utf8(body)) FUZZ_CHECK(is_valid_utf8(plain));
  return 0;
}
