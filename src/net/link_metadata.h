#pragma once

// Link previews: the title, description, image and site name of a web page.

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "cache/records.h"

struct sockaddr;

namespace kolvane {

// Decides whether a page fetch may connect to an address.
using AddressFilter = std::function<bool(const sockaddr& address)>;

// Replaces &amp; &lt; &gt; &quot; &#39;, in this order, each in one pass; nothing else.
std::string decode_html_entities(std::string_view text);

// The four values of a page's bytes, decoded by the charset its Content-Type names (UTF-8 when
// none or unknown), so every value is valid UTF-8.
LinkMetadata extract_link_metadata(std::string_view body,
                                   std::optional<std::string_view> content_type);

// The body of `fetch_link_metadata` on the blocking pool. Any reader's host fetches any address
// found in any message, so only http(s) addresses are fetched, and only from public addresses,
// redirects included: never our own loopback servers or anything else on the local network.
Result<LinkMetadata> fetch_link_metadata_blocking(std::string url);

// The same with another address rule (tests admit their own loopback pages with it).
Result<LinkMetadata> fetch_link_metadata_blocking(std::string url, AddressFilter allow);

// Command `fetch_link_metadata`.
Result<LinkMetadata> fetch_link_metadata(std::string url);

}  // namespace kolvane
