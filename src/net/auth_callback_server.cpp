/*
 * Waits on loopback sockets for the browser to bring back a sign-in result and hands it to the
 * interface as an event. One poll loop in serve collects request heads side by side,
 * read_auth_request sorts each finished head, and a token request is forwarded only if its state
 * was registered through expect_state. The page, not the server, turns the redirect into that
 * token request, so a sign-in takes at least two requests. The loop alone uses the listeners; the
 * mutex guards the expected states and the finished flag, which other threads touch.
 */
#include "net/auth_callback_server.h"

#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <utility>

#include "base/io_error.h"
#include "net/text_encoding.h"

namespace kolvane {
namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t kReadBufferBytes = 1024;
constexpr std::string_view kHeadEnd = "\r\n\r\n";
// Must be followed by a space or '?', so "GET /favicon.ico" does not get the page.
constexpr std::string_view kRootPrefix = "GET /";
constexpr std::string_view kTokenPrefix = "GET /token?data=";
// Any protocol version: the data ends where the request line's version begins.
constexpr std::string_view kProtocolMark = " HTTP/";
// States remembered at once; a ninth pushes out the oldest, whose result is then refused.
constexpr std::size_t kMaxStates = 8;

// The page reads the query, or else the fragment (which browsers never send), and forwards it.
constexpr std::string_view kLandingAnswer =
    "HTTP/1.1 200 OK\r\n"
    "Content-Type: text/html\r\n"
    "\r\n"
    "<!DOCTYPE html>\n"
    "<html><body style=\"background:#2b2d31;color:#fff;text-align:center;"
    "font-family:sans-serif;padding-top:100px\"><script>\n"
    "const d = location.search || location.hash;\n"
    "if (d) {\n"
    "fetch('/token?data=' + encodeURIComponent(d)).then(() => {\n"
    "document.body.innerHTML = '<h1>Gotowe!</h1><p>Pomyslnie zalogowano, mozesz zamknac te "
    "karte.</p>';\n"
    "setTimeout(() => window.close(), 1500);\n"
    "});\n"
    "} else {\n"
    "document.body.innerHTML = '<h1>Brak danych autoryzacji.</h1>';\n"
    "}\n"
    "</script></body></html>\n";
// Pins the exact bytes, so an edit to the page must change this number too. The answer has no
// Content-Length: its body ends where the connection closes.
static_assert(kLandingAnswer.size() == 531);

constexpr std::string_view kTokenAnswer =
    "HTTP/1.1 200 OK\r\n"
    "Content-Type: text/plain\r\n"
    "\r\n"
    "OK";
static_assert(kTokenAnswer.size() == 47);

// A result of no sign-in of ours: refused, and the server goes on waiting for the real one.
constexpr std::string_view kRefusedAnswer =
    "HTTP/1.1 403 Forbidden\r\n"
    "Content-Type: text/plain\r\n"
    "\r\n"
    "Unknown sign-in";

// Decodes %XX in either case and keeps everything else, '+' included. An incomplete or non-hex
// escape stays as it is: "%3F%2" becomes "?%2".
std::string percent_decode(std::string_view text) {
  const auto hex = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() && hex(text[i + 1]) >= 0 && hex(text[i + 2]) >= 0) {
      out += static_cast<char>(hex(text[i + 1]) * 16 + hex(text[i + 2]));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

// One connection whose request is still arriving.
struct Pending {
  TcpSocket socket;
  std::string request;  // each read decoded as UTF-8 on its own
  // Raw bytes read, counted apart from `request` because lossy decoding can change the length.
  std::size_t received = 0;
  Clock::time_point deadline;
};

std::string os_error(int error) { return io_error_to_string({error, std::system_category()}); }

}  // namespace

// Undoes the page's encoding first, then splits at '&', and only then decodes the value, so an
// encoded '&' inside a value cannot split it. For example, "%3Fcode%3D4%26state%3Dab" becomes
// "?code=4&state=ab" and yields "ab". The first state pair wins.
std::string forwarded_state(std::string_view data) {
  std::string text = percent_decode(data);
  std::string_view rest = text;
  if (!rest.empty() && (rest.front() == '?' || rest.front() == '#')) rest.remove_prefix(1);
  while (!rest.empty()) {
    const std::size_t amp = rest.find('&');
    const std::string_view pair = rest.substr(0, amp);
    if (pair.starts_with("state=")) return percent_decode(pair.substr(6));
    if (amp == std::string_view::npos) break;
    rest.remove_prefix(amp + 1);
  }
  return {};
}

AuthRequest read_auth_request(std::string_view text) {
  if (text.size() >= kRootPrefix.size() + 1 && text.starts_with(kRootPrefix) &&
      (text[kRootPrefix.size()] == ' ' || text[kRootPrefix.size()] == '?')) {
    return {AuthRequest::Kind::kLanding, std::nullopt};
  }
  if (!text.starts_with(kTokenPrefix)) return {};
  const std::size_t mark = text.find(kProtocolMark, kTokenPrefix.size());
  // Without the version mark the request line may have been cut short, so no data is reported and
  // serve refuses the request.
  if (mark == std::string_view::npos) return {AuthRequest::Kind::kToken, std::nullopt};
  return {AuthRequest::Kind::kToken, text.substr(kTokenPrefix.size(), mark - kTokenPrefix.size())};
}

Result<std::shared_ptr<AuthCallbackServer>> AuthCallbackServer::listen(std::uint16_t port) {
  int error = 0;
  auto v4 = listen_loopback(port, error);
  if (!v4) {
    return fail("The sign-in server cannot listen on 127.0.0.1:" + std::to_string(port) + ": " +
                os_error(error));
  }
  // IPv4 is bound first because port 0 gets its real number only here; the IPv6 listener must then
  // use that same number.
  const std::uint16_t bound = local_port(*v4);
  std::vector<TcpSocket> listeners;
  listeners.push_back(std::move(*v4));
  if (auto v6 = listen_loopback6(bound, error)) {
    listeners.push_back(std::move(*v6));
  } else if (error != EADDRNOTAVAIL && error != EAFNOSUPPORT) {
    // Someone else on [::1] would get the browser's `localhost` request, and the code with it.
    return fail("The sign-in server cannot listen on [::1]:" + std::to_string(bound) + ": " +
                os_error(error));
  }
  return std::shared_ptr<AuthCallbackServer>(new AuthCallbackServer(std::move(listeners), bound));
}

void AuthCallbackServer::expect_state(std::string state) {
  std::lock_guard lock(mutex_);
  if (states_.size() == kMaxStates) states_.erase(states_.begin());
  states_.push_back(std::move(state));
}

bool AuthCallbackServer::expected(std::string_view state) const {
  std::lock_guard lock(mutex_);
  // An empty state never matches, so a result without one is refused.
  return !state.empty() && std::find(states_.begin(), states_.end(), state) != states_.end();
}

bool AuthCallbackServer::finished() const {
  std::lock_guard lock(mutex_);
  return finished_;
}

void AuthCallbackServer::serve(const std::shared_ptr<AppHandle>& app,
                               std::chrono::milliseconds head_timeout) {
  std::vector<Pending> pending;
  // Answers one complete request; true when it was the awaited result.
  const auto answer = [&](Pending& connection) {
    // The request's data is a view into connection.request, so the connection must stay in
    // `pending` until the answer is done.
    const AuthRequest request = read_auth_request(connection.request);
    if (request.kind == AuthRequest::Kind::kLanding) {
      connection.socket.write_all(kLandingAnswer);
      return false;
    }
    if (request.kind == AuthRequest::Kind::kOther) return false;  // closed unanswered
    const std::string_view data = request.data.value_or(std::string_view());
    if (!request.data || !expected(forwarded_state(data))) {
      connection.socket.write_all(kRefusedAnswer);
      return false;
    }
    try {
      // Passes on the data still percent-encoded, in a string of its own that outlives the
      // connection.
      app->emit(std::string(kAuthSuccessEvent), std::string(data));
    } catch (...) {
      // The interface being gone is no reason to keep the port open.
    }
    connection.socket.write_all(kTokenAnswer);
    return true;
  };

  for (bool done = false; !done;) {
    // One clock reading serves both the sweep and the poll timeout, so every deadline left after
    // the sweep lies ahead of it. The sweep runs backwards because erasing an entry shifts only
    // those behind it, which were already visited.
    const auto now = Clock::now();
    // Whatever arrived by the deadline is the request.
    for (std::size_t i = pending.size(); i-- > 0 && !done;) {
      if (pending[i].deadline > now) continue;
      done = answer(pending[i]);
      pending.erase(pending.begin() + static_cast<std::ptrdiff_t>(i));
    }
    if (done) break;

    std::vector<pollfd> watched;
    for (const TcpSocket& listener : listeners_) watched.push_back({listener.fd(), POLLIN, 0});
    Clock::time_point wake = Clock::time_point::max();
    for (const Pending& p : pending) {
      watched.push_back({p.socket.fd(), POLLIN, 0});
      wake = std::min(wake, p.deadline);
    }
    // With nothing pending, poll waits without limit for a connection. Otherwise the time to the
    // nearest deadline is rounded up, since rounding down would wake the loop early: 2.3 ms left
    // gives 3.
    const int timeout =
        wake == Clock::time_point::max()
            ? -1
            : static_cast<int>(std::max<std::int64_t>(
                  1, std::chrono::ceil<std::chrono::milliseconds>(wake - now).count()));
    if (::poll(watched.data(), watched.size(), timeout) < 0 && errno != EINTR) break;

    // The listeners come first in `watched`: with two of them, watched[2] belongs to pending[0].
    // Going backwards keeps that mapping true for the entries still to be visited, even after an
    // erase.
    const std::size_t first = listeners_.size();
    for (std::size_t w = watched.size(); w-- > first && !done;) {
      // Poll also reports errors and hang-ups that were not asked for, so anything nonzero leads
      // to a read, which then shows the end or the failure.
      if (watched[w].revents == 0) continue;
      const std::size_t i = w - first;
      Pending& p = pending[i];
      char buffer[kReadBufferBytes];
      const std::ptrdiff_t count = p.socket.read_some(buffer, sizeof buffer);
      if (count > 0) {
        p.received += static_cast<std::size_t>(count);
        p.request += decode_utf8_lossy({buffer, static_cast<std::size_t>(count)});
        // The bound is tested after the read, so a head can exceed it by part of a buffer: 16383
        // bytes plus a full read of 1024 makes 17407.
        if (p.request.find(kHeadEnd) == std::string::npos && p.received < kAuthMaxHeadBytes) {
          continue;
        }
      }
      // The head is complete, the peer finished sending, a read failed, or the bound is reached.
      done = answer(p);
      pending.erase(pending.begin() + static_cast<std::ptrdiff_t>(i));
    }
    // Accepting comes after the reads because it appends to `pending` and may drop its front,
    // which would break the index mapping above.
    for (std::size_t l = 0; l < first && !done; ++l) {
      if (watched[l].revents == 0) continue;
      AcceptResult accepted = accept_connection(listeners_[l]);
      if (accepted.kind == AcceptResult::Kind::kListenerGone) done = true;
      if (accepted.kind != AcceptResult::Kind::kConnection) continue;
      // New entries go to the back and erasing keeps the order, so the front is the oldest
      // connection; it is dropped without an answer.
      if (pending.size() == kAuthMaxConnections) pending.erase(pending.begin());
      pending.push_back({std::move(accepted.connection), {}, 0, Clock::now() + head_timeout});
    }
  }
  pending.clear();
  // The listeners go before the flag is set, so whoever sees finished() return true can bind the
  // port again.
  listeners_.clear();
  std::lock_guard lock(mutex_);
  finished_ = true;
}

}  // namespace kolvane
