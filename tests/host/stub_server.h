#pragma once

// A small loopback HTTP/1.1 server for tests that must control every byte of an answer
// (statuses, header order, bodies cut short, stalls), which general servers do for you.
//
//   StubServer server([](const StubRequest& request) {
//     return StubAnswer{200, {{"Content-Type", "text/plain"}}, "hello"};
//   });
//   server.url() == "http://127.0.0.1:<port>"; server.requests() lists what arrived.
//
// One request per connection; every answer closes the connection.

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "net/loopback_tcp.h"

namespace kolvane::test {

struct StubRequest {
  std::string method;
  std::string target;  // path and query, as sent
  std::vector<std::pair<std::string, std::string>> headers;

  std::optional<std::string> header(const std::string& name) const {
    for (const auto& [key, value] : headers) {
      if (std::ranges::equal(key, name, [](char a, char b) {
            return std::tolower(static_cast<unsigned char>(a)) ==
                   std::tolower(static_cast<unsigned char>(b));
          })) {
        return value;
      }
    }
    return std::nullopt;
  }
  std::string path() const { return target.substr(0, target.find('?')); }
};

struct StubAnswer {
  using Headers = std::vector<std::pair<std::string, std::string>>;
  StubAnswer(int status_ = 200, Headers headers_ = {}, std::string body_ = {},
             std::optional<long long> declared_length_ = std::nullopt,
             std::chrono::milliseconds delay_ = std::chrono::milliseconds(0),
             std::chrono::milliseconds hold_open_ = std::chrono::milliseconds(0),
             std::function<void(int socket)> after_body_ = {})
      : status(status_),
        headers(std::move(headers_)),
        body(std::move(body_)),
        declared_length(declared_length_),
        delay(delay_),
        hold_open(hold_open_),
        after_body(std::move(after_body_)) {}

  int status;
  Headers headers;
  std::string body;
  // Content-Length to declare when it differs from the body (a body cut short); by default the
  // body's size. A negative value sends no Content-Length (the body ends with the connection).
  std::optional<long long> declared_length;
  // Waits before the status line, to trip a client's time-out.
  std::chrono::milliseconds delay;
  // Keeps the connection open this long after the body (or until the client closes it), so that a
  // client waiting for the rest of a declared length stalls.
  std::chrono::milliseconds hold_open;
  // Runs on the connection after the body (before any hold): to trickle more bytes, or stall
  // until the test says (hold_until).
  std::function<void(int socket)> after_body;
  // Ends the connection with a reset right after the body (and after_body), not with a close.
  bool reset = false;
};

// Waits until `released` is set or the client closes the connection, whichever comes first;
// true when the client closed it.
inline bool hold_until(int socket, const std::atomic<bool>& released) {
  while (!released) {
    pollfd entry{socket, POLLIN, 0};
    if (::poll(&entry, 1, 20) > 0) {
      char byte;
      if (::recv(socket, &byte, 1, MSG_PEEK | MSG_DONTWAIT) <= 0) return true;
    }
  }
  return false;
}

class StubServer {
 public:
  using Handler = std::function<StubAnswer(const StubRequest&)>;

  explicit StubServer(Handler handler) : m_handler(std::move(handler)) {
    if (auto listener = listen_loopback(0)) {
      m_port = local_port(*listener);
      m_listener = listener->release();
    }
    m_accepting = std::thread([this] { accept_loop(); });
  }

  ~StubServer() { stop(); }

  StubServer(const StubServer&) = delete;
  StubServer& operator=(const StubServer&) = delete;

  // Stops accepting and waits for the connections in progress.
  void stop() {
    if (m_stopped.exchange(true)) return;
    ::shutdown(m_listener, SHUT_RDWR);
    ::close(m_listener);
    m_accepting.join();
    std::vector<std::thread> connections;
    {
      std::lock_guard lock(m_mutex);
      connections.swap(m_connections);
    }
    for (auto& connection : connections) connection.join();
  }

  int port() const { return m_port; }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(m_port); }

  // Connections accepted and not yet closed.
  int open_connections() const { return m_open; }

  std::vector<StubRequest> requests() const {
    std::lock_guard lock(m_mutex);
    return m_requests;
  }
  void clear_requests() {
    std::lock_guard lock(m_mutex);
    m_requests.clear();
  }

 private:
  void accept_loop() {
    for (;;) {
      const int socket = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
      if (socket < 0) {
        if (m_stopped) return;
        continue;
      }
      std::lock_guard lock(m_mutex);
      m_connections.emplace_back([this, socket] { serve(socket); });
    }
  }

  static bool send_all(int socket, std::string_view data) {
    while (!data.empty()) {
      const ssize_t n = ::send(socket, data.data(), data.size(), MSG_NOSIGNAL);
      if (n <= 0) return false;
      data.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
  }

  void serve(int socket) {
    ++m_open;
    serve_request(socket);
    --m_open;
  }

  void serve_request(int socket) {
    std::string head;
    char buffer[4096];
    while (head.find("\r\n\r\n") == std::string::npos) {
      const ssize_t n = ::recv(socket, buffer, sizeof buffer, 0);
      if (n <= 0) {
        ::close(socket);
        return;
      }
      head.append(buffer, static_cast<std::size_t>(n));
    }
    StubRequest request;
    std::size_t line_end = head.find("\r\n");
    const std::string first = head.substr(0, line_end);
    const std::size_t space1 = first.find(' ');
    const std::size_t space2 = first.find(' ', space1 + 1);
    request.method = first.substr(0, space1);
    request.target = first.substr(space1 + 1, space2 - space1 - 1);
    for (std::size_t pos = line_end + 2; pos < head.size();) {
      const std::size_t end = head.find("\r\n", pos);
      if (end == pos || end == std::string::npos) break;
      const std::string line = head.substr(pos, end - pos);
      const std::size_t colon = line.find(':');
      std::size_t value = colon + 1;
      while (value < line.size() && line[value] == ' ') ++value;
      request.headers.emplace_back(line.substr(0, colon), line.substr(value));
      pos = end + 2;
    }
    {
      std::lock_guard lock(m_mutex);
      m_requests.push_back(request);
    }
    const StubAnswer answer = m_handler(request);
    if (answer.delay.count() > 0) std::this_thread::sleep_for(answer.delay);
    std::string out = "HTTP/1.1 " + std::to_string(answer.status) + " Stub\r\n";
    for (const auto& [name, value] : answer.headers) out += name + ": " + value + "\r\n";
    const long long length =
        answer.declared_length.value_or(static_cast<long long>(answer.body.size()));
    if (length >= 0) out += "Content-Length: " + std::to_string(length) + "\r\n";
    out += "Connection: close\r\n\r\n";
    if (send_all(socket, out)) send_all(socket, answer.body);
    if (answer.after_body) answer.after_body(socket);
    if (answer.reset) {
      const linger abort{1, 0};
      ::setsockopt(socket, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
      ::close(socket);
      return;
    }
    if (answer.hold_open.count() > 0) {
      // Held until the time is up or the client gives up (closes, or sends anything).
      pollfd entry{socket, POLLIN, 0};
      ::poll(&entry, 1, static_cast<int>(answer.hold_open.count()));
    }
    ::shutdown(socket, SHUT_WR);
    // Drain until the client closes, so it sees the whole answer rather than a reset.
    while (::recv(socket, buffer, sizeof buffer, 0) > 0) {
    }
    ::close(socket);
  }

  Handler m_handler;
  int m_listener = -1;
  int m_port = 0;
  std::atomic<bool> m_stopped{false};
  std::atomic<int> m_open{0};
  std::thread m_accepting;
  mutable std::mutex m_mutex;
  std::vector<std::thread> m_connections;
  std::vector<StubRequest> m_requests;
};

}  // namespace kolvane::test
