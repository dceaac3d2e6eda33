#include "net/auth_callback_server.h"

#include <poll.h>

#include <cerrno>
#include <optional>
#include <utility>

#include "net/text_encoding.h"

namespace kolvane {
namespace {

constexpr std::size_t kReadBufferBytes = 1024;
constexpr std::string_view kHeadEnd = "\r\n\r\n";
constexpr std::string_view kRootPrefix = "GET /";
constexpr std::string_view kTokenPrefix = "GET /token?data=";
constexpr std::string_view kProtocolMark = " HTTP/1.1";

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
static_assert(kLandingAnswer.size() == 531);

constexpr std::string_view kTokenAnswer =
    "HTTP/1.1 200 OK\r\n"
    "Content-Type: text/plain\r\n"
    "\r\n"
    "OK";
static_assert(kTokenAnswer.size() == 47);

// Waits until the socket has bytes to read or the deadline passes.
bool wait_readable(const TcpSocket& socket, std::chrono::steady_clock::time_point deadline) {
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd entry{socket.fd(), POLLIN, 0};
    const int ready = ::poll(&entry, 1, static_cast<int>(left.count()));
    if (ready > 0) return true;
    if (ready == 0 || errno != EINTR) return false;
  }
}

// Reads until the head's empty line, the end of the peer's sending, a failed read, or a bound.
std::string read_request(TcpSocket& connection, std::chrono::milliseconds head_timeout) {
  const auto deadline = std::chrono::steady_clock::now() + head_timeout;
  std::string request;
  std::size_t received = 0;
  char buffer[kReadBufferBytes];
  while (request.find(kHeadEnd) == std::string::npos && received < kAuthMaxHeadBytes) {
    if (!wait_readable(connection, deadline)) break;
    const std::ptrdiff_t count = connection.read_some(buffer, sizeof buffer);
    if (count <= 0) break;
    received += static_cast<std::size_t>(count);
    request += decode_utf8_lossy({buffer, static_cast<std::size_t>(count)});
  }
  return request;
}

}  // namespace

void serve_auth_callbacks(TcpSocket listener, const std::shared_ptr<AppHandle>& app,
                          std::chrono::milliseconds head_timeout) {
  for (;;) {
    AcceptResult accepted = accept_connection(listener);
    if (accepted.kind == AcceptResult::Kind::kListenerGone) return;
    if (accepted.kind != AcceptResult::Kind::kConnection) continue;
    TcpSocket& connection = accepted.connection;
    const std::string request = read_request(connection, head_timeout);
    const std::string_view text = request;

    if (text.size() >= kRootPrefix.size() + 1 && text.starts_with(kRootPrefix) &&
        (text[kRootPrefix.size()] == ' ' || text[kRootPrefix.size()] == '?')) {
      connection.write_all(kLandingAnswer);
      continue;
    }
    if (text.starts_with(kTokenPrefix)) {
      const std::size_t mark = text.find(kProtocolMark, kTokenPrefix.size());
      if (mark != std::string_view::npos) {
        const std::string data(text.substr(kTokenPrefix.size(), mark - kTokenPrefix.size()));
        try {
          app->emit(std::string(kAuthSuccessEvent), data);
        } catch (...) {
          // The interface being gone is no reason to keep the port open.
        }
      }
      connection.write_all(kTokenAnswer);
      return;  // closes the connection, then the listener
    }
    // Anything else is closed unanswered.
  }
}

void run_auth_callback_server(std::shared_ptr<AppHandle> app, std::uint16_t port) {
  std::optional<TcpSocket> listener = listen_loopback(port);
  if (!listener) return;
  serve_auth_callbacks(std::move(*listener), app);
}

}  // namespace kolvane
