#pragma once

// Link previews: the title, description, image and site name of a web page.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "cache/records.h"

struct sockaddr;

namespace kolvane {

class AppHandle;

// A page is fetched within this time in all, and only its start is read: up to the end of its
// head, at most kPageHeadLimit bytes; then the connection is closed.
inline constexpr std::chrono::milliseconds kPageTimeout{4'000};
inline constexpr std::size_t kPageHeadLimit = 512 * 1024;

// Decides whether a page fetch may connect to an address.
using AddressFilter = std::function<bool(const sockaddr& address)>;

// Replaces &amp; &lt; &gt; &quot; &#39;, in this order, each in one pass; nothing else.
std::string decode_html_entities(std::string_view text);

// The four values of a page's bytes, decoded by the charset its Content-Type names (UTF-8 when
// none or unknown), so every value is valid UTF-8.
LinkMetadata extract_link_metadata(std::string_view body,
                                   std::optional<std::string_view> content_type);

// The body of `fetch_link_metadata` off the loop. Any reader's host fetches any address found in
// any message, so only http(s) addresses are fetched, and only from public addresses, redirects
// included: never our own loopback servers or anything else on the local network. A set `cancel`
// ends the fetch within a fraction of a second.
Result<LinkMetadata> fetch_link_metadata_blocking(
    std::string url, std::shared_ptr<const std::atomic<bool>> cancel = nullptr);

// The same with another address rule (tests admit their own loopback pages with it).
Result<LinkMetadata> fetch_link_metadata_blocking(
    std::string url, AddressFilter allow,
    std::shared_ptr<const std::atomic<bool>> cancel = nullptr);

// Command `fetch_link_metadata`; it runs on the link-preview lane, so only a few pages are fetched
// at once.
Result<LinkMetadata> fetch_link_metadata(std::string url, const std::shared_ptr<AppHandle>& app);

}  // namespace kolvane
