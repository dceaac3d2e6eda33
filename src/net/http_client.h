#pragma once

// The host's blocking HTTP client, on libcurl.
//
//   http::ClientOptions options;                 // 30 s time-out, cookies on, no redirects
//   auto client = http::Client::create(options);
//   if (!client) return fail(client.error());    // kolvane::Result, see result.h
//   auto response = client.value().get(url, {{"Range", "bytes=0-99"}});
//   if (!response) return fail(response.error()); // could not send, or no answer in time
//   http::Response& r = response.value();
//   r.status(); r.header("Content-Type");
//   std::array<char, 32768> chunk;
//   for (;;) {                                     // the body is pulled, chunk by chunk
//     auto n = r.read(chunk);                      // 0 at the end, an error text on failure
//     if (!n || n.value() == 0) break;
//     use(std::string_view(chunk.data(), n.value()));
//   }
//
// A Client is cheap to copy and may be used from several threads at once: copies share one
// cookie store. A Response belongs to one thread; dropping it before its end aborts the transfer.
// Redirects are answers unless `max_redirects` is above 0. `allow_address` is asked before every
// connection (redirects included) with the address about to be used; refusing fails the request.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.h"

struct sockaddr;

namespace kolvane::http {

// Header lines in the order they were sent or arrived; a repeated name appears once per value.
using Headers = std::vector<std::pair<std::string, std::string>>;

inline constexpr std::chrono::milliseconds kDefaultTimeout{30'000};

struct ClientOptions {
  // Limit for connecting, for the response head, and for each wait for body bytes.
  std::chrono::milliseconds timeout = kDefaultTimeout;
  // Limit for the whole request, body included; none by default.
  std::optional<std::chrono::milliseconds> total_timeout;
  // 0: a 3xx is an answer like any other. Otherwise redirects are followed up to this many.
  int max_redirects = 0;
  bool cookies = true;
  // Sent on every request when not empty.
  std::string user_agent;
  // Content encodings to ask for and decode ("" = all that libcurl knows); none by default, so
  // that the bytes and ranges are the server's own.
  std::optional<std::string> accept_encoding;
  // Asked before each connection; return false to refuse that address. With a filter set, proxies
  // from the environment are not used, so the filter always sees the real destination.
  std::function<bool(const sockaddr& address)> allow_address;
  // When set and true, a request waiting for its answer or its body stops with an error within a
  // fraction of a second: for work that must not outlive the program's end.
  std::shared_ptr<const std::atomic<bool>> cancel;
};

class Response {
 public:
  struct Transfer;
  explicit Response(std::unique_ptr<Transfer> transfer);
  Response(Response&&) noexcept;
  Response& operator=(Response&&) noexcept;
  ~Response();

  int status() const;
  // The final response's headers (after followed redirects), values trimmed.
  const Headers& headers() const;
  // First value of a header, name compared without regard to case.
  std::optional<std::string_view> header(std::string_view name) const;
  // The address that answered (differs from the asked one after followed redirects).
  std::string url() const;

  // Reads up to buffer.size() body bytes, waiting for at least one; 0 at the end of the body.
  Result<std::size_t> read(std::span<char> buffer);
  // Reads the rest of the body, at most `limit` bytes (the rest is left unread).
  Result<std::string> read_all(std::size_t limit = std::numeric_limits<std::size_t>::max());

 private:
  std::unique_ptr<Transfer> m_transfer;
};

class Client {
 public:
  static Result<Client> create(ClientOptions options = {});

  // Sends a GET and waits for the response head. Header names and values holding line breaks or
  // NUL are refused rather than sent.
  Result<Response> get(const std::string& url, const Headers& headers = {}) const;

  const ClientOptions& options() const;

  struct Shared;

 private:
  explicit Client(std::shared_ptr<Shared> shared);
  std::shared_ptr<Shared> m_shared;
};

// Header names, charset names and other protocol words compare without regard to ASCII case.
bool equals_ignoring_case(std::string_view a, std::string_view b);

// The text without leading and trailing spaces, tabs, CR and LF.
std::string_view trim_blanks(std::string_view text);

// Takes one header line as the server sent it: a status line starts a new response (after a
// redirect or an interim answer), a line starting with a blank continues the last value, and
// "Name: value" adds a header, both trimmed; anything else is skipped.
void read_header_line(Headers& headers, std::string_view line);

// The value of the first header called `name` (in any letter case).
std::optional<std::string_view> find_header(const Headers& headers, std::string_view name);

// True when every byte is a tab or lies from space to "~": the only header values that the media
// side reads as text.
bool is_visible_text(std::string_view value);

// The value when it is visible text, else empty: how a header value is taken as text.
std::string visible_or_empty(std::string_view value);

// A 2xx status: the request was taken.
inline bool is_success(int status) { return status >= 200 && status <= 299; }

// The standard reason phrase of a status code ("Not Found"); nullptr for a code without one.
const char* reason_phrase(int status);

// "404 Not Found"; a code without a standard phrase gets "<unknown status code>".
std::string status_with_reason(int status);

// True for addresses that are reachable from the public internet (not loopback, private,
// link-local, unique-local, multicast, unspecified or reserved ranges).
bool is_public_address(const sockaddr& address);

}  // namespace kolvane::http
