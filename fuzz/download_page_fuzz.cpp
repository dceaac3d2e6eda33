// The download-page fallback's page reading (media/uc_fallback.h): any page the drive's web host
// answers, in any charset, read for the next address.

#include <cctype>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_support.h"
#include "media/uc_fallback.h"

using namespace kolvane;

namespace {

const DriveUpstream& upstream() {
  static const DriveUpstream hosts{"https://api.example", "https://image.example",
                                   "https://web.example", "https://content.example", "key"};
  return hosts;
}

// Letters, digits and "-_.~" stand for themselves; everything else is "%XX".
bool is_encoded(std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                       c == '-' || c == '_' || c == '.' || c == '~';
    if (plain) continue;
    if (c != '%' || i + 2 >= text.size() ||
        !std::isxdigit(static_cast<unsigned char>(text[i + 1])) ||
        !std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
      return false;
    }
    i += 2;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string page(reinterpret_cast<const char*>(data), size);
  const std::string id = "file id/?&#";
  const DownloadPageStep step = next_from_download_page(upstream(), id, page);
  if (step.verdict != PageVerdict::kNext) {
    FUZZ_CHECK(step.next.empty());
    return 0;
  }
  FUZZ_CHECK(!step.next.empty());
  // Without the marks that carry a whole address, the address is built here from the id and one
  // value of the page, both encoded so they cannot reshape the query.
  for (std::string_view whole : {"uc-error-subcaption", "href=\"/uc?export=download",
                                 "\"downloadUrl\":\"", "id=\"download-form\" action=\""}) {
    if (page.find(whole) != std::string::npos) return 0;
  }
  const std::string_view next = step.next;
  const std::string_view mark = page.find(R"(name="uuid" value=")") != std::string::npos
                                    ? "&export=download&confirm=t&uuid="
                                    : "&confirm=";
  const std::string encoded_id = "file%20id%2F%3F%26%23";
  const std::string_view host =
      mark == "&confirm=" ? upstream().drive_web_url : upstream().drive_content_url;
  FUZZ_CHECK(next.starts_with(host));
  const auto at = next.find(encoded_id + std::string(mark));
  FUZZ_CHECK(at != std::string_view::npos);
  FUZZ_CHECK(is_encoded(next.substr(at + encoded_id.size() + mark.size())));
  return 0;
}
