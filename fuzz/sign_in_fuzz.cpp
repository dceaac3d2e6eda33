// The sign-in server's request reading (net/auth_callback_server.h): whatever a local connection
// sends before its head's end, as the server decodes it read by read, and the state a forwarded
// result carries.

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <string>

#include "fuzz_support.h"
#include "media/media_cache.h"
#include "net/auth_callback_server.h"
#include "net/text_encoding.h"

using namespace kolvane;
using kolvane::fuzz::is_valid_utf8;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider provider(data, size);
  const std::string state = provider.ConsumeRandomLengthString(64);
  const std::size_t read_size = provider.ConsumeIntegralInRange<std::size_t>(1, 1024);
  const std::string bytes = provider.ConsumeRemainingBytesAsString();

  std::string head;
  for (std::size_t at = 0; at < bytes.size(); at += read_size) {
    head += decode_utf8_lossy(std::string_view(bytes).substr(at, read_size));
  }
  const AuthRequest request = read_auth_request(head);
  if (request.kind != AuthRequest::Kind::kToken) FUZZ_CHECK(!request.data);
  if (request.kind == AuthRequest::Kind::kLanding) FUZZ_CHECK(head.starts_with("GET /"));
  if (request.data) {
    // The data goes to the interface as text, exactly as the request line carries it.
    FUZZ_CHECK(is_valid_utf8(*request.data));
    FUZZ_CHECK(head.starts_with("GET /token?data=" + std::string(*request.data) + " HTTP/"));
    (void)forwarded_state(*request.data);
  }

  // The page forwards the address's query encoded once more; the state comes back as it was.
  const std::string query = "?code=c&state=" + encode_path_segment(state) + "&scope=s";
  FUZZ_CHECK(forwarded_state(encode_path_segment(query)) == state);
  return 0;
}
