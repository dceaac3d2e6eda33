#include "net/link_metadata.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <re2/re2.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <optional>
#include <span>
#include <utility>

#include "base/app_handle.h"
#include "net/http_client.h"
#include "net/text_encoding.h"

namespace kolvane {
namespace {

constexpr int kMaxRedirects = 10;
constexpr std::string_view kHeadEnd = "</head>";

constexpr std::string_view kTitlePattern =
    R"re((?i)<meta[^>]*property=["']og:title["'][^>]*content=["']([^"']+)["']|<title>([^<]+)</title>)re";
constexpr std::string_view kDescriptionPattern =
    R"re((?i)<meta[^>]*property=["']og:description["'][^>]*content=["']([^"']+)["']|<meta[^>]*name=["']description["'][^>]*content=["']([^"']+)["'])re";
constexpr std::string_view kImagePattern =
    R"re((?i)<meta[^>]*property=["']og:image["'][^>]*content=["']([^"']+)["'])re";
constexpr std::string_view kSiteNamePattern =
    R"re((?i)<meta[^>]*property=["']og:site_name["'][^>]*content=["']([^"']+)["'])re";

struct Entity {
  std::string_view reference;
  std::string_view character;
};
// "&amp;" goes first, so an escaped reference such as &amp;lt; ends as the character it names.
constexpr std::array<Entity, 5> kEntities{{
    {"&amp;", "&"},
    {"&lt;", "<"},
    {"&gt;", ">"},
    {"&quot;", "\""},
    {"&#39;", "'"},
}};

std::string replace_all(std::string_view text, std::string_view from, std::string_view to) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t start = 0;;) {
    const std::size_t found = text.find(from, start);
    if (found == std::string_view::npos) {
      out.append(text.substr(start));
      return out;
    }
    out.append(text.substr(start, found - start)).append(to);
    start = found + from.size();
  }
}

// The first match's group 1, else its group 2, decoded; nothing without a match.
std::optional<std::string> first_value(const RE2& pattern, std::string_view text) {
  std::array<re2::StringPiece, 3> groups;
  const int count = 1 + pattern.NumberOfCapturingGroups();
  if (!pattern.Match(re2::StringPiece(text.data(), text.size()), 0, text.size(), RE2::UNANCHORED,
                     groups.data(), count)) {
    return std::nullopt;
  }
  const re2::StringPiece& value = groups[1].data() != nullptr ? groups[1] : groups[2];
  return decode_html_entities(std::string_view(value.data(), value.size()));
}

bool contains_ignoring_case(std::string_view text, std::string_view word) {
  if (word.size() > text.size()) return false;
  for (std::size_t at = 0; at + word.size() <= text.size(); ++at) {
    if (http::equals_ignoring_case(text.substr(at, word.size()), word)) return true;
  }
  return false;
}

// The page's start: up to the end of its head, at most kPageHeadLimit bytes. The tags are there;
// the rest of a page (or one that never ends) is not read.
Result<std::string> read_page_head(http::Response& response) {
  std::string head;
  std::array<char, 16 * 1024> chunk;
  while (head.size() < kPageHeadLimit) {
    const std::size_t want = std::min(chunk.size(), kPageHeadLimit - head.size());
    auto n = response.read(std::span(chunk.data(), want));
    if (!n) return fail(n.error());
    if (n.value() == 0) break;
    // The end tag may straddle two chunks.
    const std::size_t from = head.size() >= kHeadEnd.size() ? head.size() - kHeadEnd.size() + 1 : 0;
    head.append(chunk.data(), n.value());
    if (contains_ignoring_case(std::string_view(head).substr(from), kHeadEnd)) break;
  }
  return head;
}

std::string describe_address(const sockaddr& address) {
  char text[INET6_ADDRSTRLEN] = "?";
  if (address.sa_family == AF_INET) {
    inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in&>(address).sin_addr, text, sizeof text);
  } else if (address.sa_family == AF_INET6) {
    inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6&>(address).sin6_addr, text,
              sizeof text);
  }
  return text;
}

}  // namespace

std::string decode_html_entities(std::string_view text) {
  std::string decoded(text);
  for (const Entity& entity : kEntities) {
    decoded = replace_all(decoded, entity.reference, entity.character);
  }
  return decoded;
}

LinkMetadata extract_link_metadata(std::string_view body,
                                   std::optional<std::string_view> content_type) {
  const std::string text =
      decode_text(body, content_type ? charset_of(*content_type) : std::nullopt);
  static const RE2 title(kTitlePattern);
  static const RE2 description(kDescriptionPattern);
  static const RE2 image(kImagePattern);
  static const RE2 site_name(kSiteNamePattern);
  return LinkMetadata{first_value(title, text), first_value(description, text),
                      first_value(image, text), first_value(site_name, text)};
}

Result<LinkMetadata> fetch_link_metadata_blocking(std::string url,
                                                  std::shared_ptr<const std::atomic<bool>> cancel) {
  return fetch_link_metadata_blocking(
      std::move(url), [](const sockaddr& address) { return http::is_public_address(address); },
      std::move(cancel));
}

Result<LinkMetadata> fetch_link_metadata_blocking(std::string url, AddressFilter allow,
                                                  std::shared_ptr<const std::atomic<bool>> cancel) {
  if (cancel && cancel->load()) return fail("Operation cancelled");
  // Remembers a refused destination so the answer can say why nothing was fetched.
  auto refused = std::make_shared<std::optional<std::string>>();
  http::ClientOptions options;
  // The time-out counts over the whole fetch: connecting, redirects, the head and the body.
  options.timeout = kPageTimeout;
  options.total_timeout = kPageTimeout;
  options.max_redirects = kMaxRedirects;
  options.cookies = false;
  options.cancel = std::move(cancel);
  options.allow_address = [allow = std::move(allow), refused](const sockaddr& address) {
    if (allow(address)) return true;
    *refused = describe_address(address);
    return false;
  };
  auto client = http::Client::create(std::move(options));
  if (!client) return client.failure();
  auto response = client.value().get(url);
  // A refused redirect target can leave the redirect itself as the answer: refuse the whole call.
  if (*refused) return fail("Refused to fetch a page from a non-public address: " + **refused);
  if (!response) return response.failure();
  // With redirects followed, a redirect is the answer only when following it failed (a target
  // that is not http or https, or that could not be reached).
  const int status = response.value().status();
  if (status >= 300 && status <= 399) {
    if (const auto location = response.value().header("Location")) {
      // The header is the server's bytes; the answer must be valid UTF-8 text.
      return fail("Could not follow the redirect to " + decode_utf8_lossy(*location));
    }
  }

  // Any status is read like a page; a head that cannot be read in time counts as empty. Leaving
  // here drops the response, which closes the connection on whatever the page still holds.
  auto head = read_page_head(response.value());
  if (*refused) return fail("Refused to fetch a page from a non-public address: " + **refused);
  return extract_link_metadata(head ? std::string_view(head.value()) : std::string_view(),
                               response.value().header("Content-Type"));
}

Result<LinkMetadata> fetch_link_metadata(std::string url, const std::shared_ptr<AppHandle>& app) {
  // A fetch never keeps the program from ending: at quit it fails like a cut-off page.
  return fetch_link_metadata_blocking(std::move(url), app ? app->quitting() : nullptr);
}

}  // namespace kolvane
