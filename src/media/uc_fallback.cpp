/*
 * Walks from Drive's public download address to the file, one request at a time.
 * resolve_drive_download keeps the current address in `url`; a redirect or an HTML page replaces
 * it, and any other answer ends the walk as the result. For a page, next_from_download_page tries
 * its marks in a fixed order and builds the next address from the first that matches. The compiled
 * patterns are shared by all calls; nothing else is kept between them.
 */
#include "media/uc_fallback.h"

#include <re2/re2.h>

#include <utility>

#include "base/stdout_log.h"
#include "media/media_cache.h"

namespace kolvane {
namespace {

RE2::Options page_options() {
  // Pages are searched as bytes: the marks are ASCII and a stray byte must not stop a match.
  RE2::Options options;
  options.set_encoding(RE2::Options::EncodingLatin1);
  options.set_log_errors(false);
  return options;
}

struct PageMarks {
  RE2 error_subcaption{R"re((?s)<p class="uc-error-subcaption">(.*?)</p>)re", page_options()};
  RE2 download_link{R"re((?s)href="(/uc\?export=download[^"]+)")re", page_options()};
  RE2 download_url{R"re((?s)"downloadUrl":"([^"]+)")re", page_options()};
  RE2 download_form{R"re((?s)id="download-form" action="([^"]+)")re", page_options()};
};

// Built on first use and then shared: initialising a local static is thread-safe, and so is
// matching with a const RE2.
const PageMarks& page_marks() {
  static const PageMarks marks;
  return marks;
}

constexpr std::string_view kUuidMark = R"(name="uuid" value=")";
constexpr std::string_view kConfirmMark = "confirm=";

// The search goes on behind the inserted text, so one call undoes one level only: "&amp;amp;"
// becomes "&amp;".
std::string replace_all(std::string text, std::string_view from, std::string_view to) {
  for (std::size_t pos = 0; (pos = text.find(from, pos)) != std::string::npos; pos += to.size()) {
    text.replace(pos, from.size(), to);
  }
  return text;
}

// Page links and Location headers may hold only a path, which needs the host in front; anything
// else is taken as a full address.
std::string on_web_host(const DriveUpstream& upstream, std::string path) {
  return path.starts_with('/') ? upstream.drive_web_url + path : path;
}

// Up to `count` characters of UTF-8 text.
std::string_view first_characters(std::string_view text, std::size_t count) {
  std::size_t end = 0;
  while (count > 0 && end < text.size()) {
    ++end;
    while (end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) ++end;
    --count;
  }
  return text.substr(0, end);
}

}  // namespace

DownloadPageStep next_from_download_page(const DriveUpstream& upstream, std::string_view id,
                                         const std::string& page) {
  const PageMarks& marks = page_marks();
  std::string group;
  // Tested before the links, so that a quota page ends the walk even if it also holds a download
  // address.
  if (RE2::PartialMatch(page, marks.error_subcaption, &group)) {
    return {PageVerdict::kQuotaExceeded, {}};
  }
  if (RE2::PartialMatch(page, marks.download_link, &group)) {
    return {PageVerdict::kNext, upstream.drive_web_url + replace_all(group, "&amp;", "&")};
  }
  if (RE2::PartialMatch(page, marks.download_url, &group)) {
    for (const auto& [escape, plain] : {std::pair{R"(\u002f)", "/"}, std::pair{R"(\u003f)", "?"},
                                        std::pair{R"(\u003d)", "="}, std::pair{R"(\u0026)", "&"}}) {
      group = replace_all(std::move(group), escape, plain);
    }
    return {PageVerdict::kNext, on_web_host(upstream, std::move(group))};
  }
  if (RE2::PartialMatch(page, marks.download_form, &group)) {
    return {PageVerdict::kNext, replace_all(on_web_host(upstream, std::move(group)), "&amp;", "&")};
  }
  const std::string encoded_id = encode_path_segment(id);
  if (const auto mark = page.find(kUuidMark); mark != std::string::npos) {
    const std::size_t start = mark + kUuidMark.size();
    const std::size_t quote = page.find('"', start);
    // The uuid mark settles the page: an empty or unclosed value gives up without trying the
    // confirm mark.
    if (quote == std::string::npos || quote == start) return {PageVerdict::kGiveUp, {}};
    // Values taken from the page are encoded so that they cannot reshape the query.
    return {PageVerdict::kNext, upstream.drive_content_url + "/download?id=" + encoded_id +
                                    "&export=download&confirm=t&uuid=" +
                                    encode_path_segment(page.substr(start, quote - start))};
  }
  if (const auto mark = page.find(kConfirmMark); mark != std::string::npos) {
    const std::string_view rest = std::string_view(page).substr(mark + kConfirmMark.size());
    std::string_view code;
    if (const auto amp = rest.find('&'); amp != std::string_view::npos) {
      code = rest.substr(0, amp);
    } else if (const auto quote = rest.find('"'); quote != std::string_view::npos) {
      code = rest.substr(0, quote);
    } else {
      // No delimiter follows, so the code is the next four characters, or fewer at the end of the
      // page.
      code = first_characters(rest, 4);
    }
    return {PageVerdict::kNext, upstream.drive_web_url + "/uc?export=download&id=" + encoded_id +
                                    "&confirm=" + encode_path_segment(code)};
  }
  return {PageVerdict::kGiveUp, {}};
}

std::optional<http::Response> resolve_drive_download(const http::Client& client,
                                                     const DriveUpstream& upstream,
                                                     std::string_view file_id,
                                                     const std::optional<std::string>& range) {
  const http::Headers headers = drive_request_headers(range);
  std::string url = upstream.drive_web_url +
                    "/uc?export=download&id=" + encode_path_segment(file_id) + "&confirm=t";

  // Redirects and pages draw on the same count, so a loop of either ends too.
  for (int request = 0; request < kDownloadPageRequests; ++request) {
    auto sent = client.get(url, headers);
    if (!sent) return std::nullopt;
    http::Response& response = sent.value();
    const int status = response.status();

    // A 3xx without Location cannot be followed; it goes on to the page test like other answers.
    if (status >= 300 && status <= 399) {
      if (const auto location = response.header("Location")) {
        url = on_web_host(upstream, http::visible_or_empty(*location));
        continue;
      }
    }

    const auto type = response.header("Content-Type");
    // A search, not an equality test, because the type may carry a parameter, as in "text/html;
    // charset=utf-8". An answer without a type counts as the file.
    const bool is_page =
        type && http::is_visible_text(*type) && type->find("text/html") != std::string_view::npos;
    if (!is_page) return std::move(sent).value();

    auto page = response.read_all();
    if (!page) return std::nullopt;
    auto [verdict, next] = next_from_download_page(upstream, file_id, page.value());
    if (verdict == PageVerdict::kQuotaExceeded) {
      print_stdout_line("MediaProxy [ERROR]: Przekroczono limit pobran Google Drive!");
    }
    // Quota and unknown pages end alike for the caller; only the printed line tells them apart.
    if (verdict != PageVerdict::kNext) return std::nullopt;
    url = std::move(next);
  }
  return std::nullopt;
}

}  // namespace kolvane
