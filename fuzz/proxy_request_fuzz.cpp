// The video proxy's request reading (media/proxy_request.h): one read of up to 4096 bytes from a
// loopback connection, whether a web page sent it, and both ways it turns the Range value into
// byte bounds.

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <string>

#include "fuzz_support.h"
#include "media/proxy_request.h"

using namespace kolvane;

namespace {
// The proxy reads a request once, into a buffer of this size.
constexpr std::size_t kReadBytes = 4096;
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider provider(data, size);
  const std::uint64_t file_size = provider.ConsumeIntegral<std::uint64_t>();
  std::string request = provider.ConsumeRemainingBytesAsString();
  if (request.size() > kReadBytes) request.resize(kReadBytes);

  const ProxyRequest parsed = parse_proxy_get(request);
  // Only a header line can mark a request as a web page's.
  if (sent_by_web_page(request)) FUZZ_CHECK(request.find(':') != std::string::npos);
  // The value is trimmed as text, so it is valid UTF-8 whatever the bytes.
  if (parsed.range) FUZZ_CHECK(kolvane::fuzz::is_valid_utf8(*parsed.range));

  // A partial answer lies inside the file; anything else is the whole file.
  const CompleteFileRange whole = complete_file_range(parsed.range, file_size);
  if (whole.partial) {
    FUZZ_CHECK(file_size > 0 && whole.start <= whole.end && whole.end < file_size);
  } else {
    FUZZ_CHECK(whole.start == 0 && whole.end == (file_size == 0 ? 0 : file_size - 1));
  }
  const OpenRange open = open_range(parsed.range);
  if (!parsed.range) FUZZ_CHECK(open.start == 0 && !open.end);
  return 0;
}
