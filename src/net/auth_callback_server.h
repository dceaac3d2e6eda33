#pragma once

// The loopback server that receives the outcome of a Google sign-in from the system browser: it
// answers the provider's redirect with a small page whose script forwards the address's query
// (or fragment) to /token?data=, hands that text to the interface as `google-auth-success` when
// it carries the state of a sign-in this program started, and stops.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/app_handle.h"
#include "base/result.h"
#include "net/loopback_tcp.h"

namespace kolvane {

inline constexpr std::uint16_t kAuthCallbackPort = 1421;
inline constexpr std::string_view kAuthSuccessEvent = "google-auth-success";

// A request head is whatever arrived before its empty line, this many bytes, or this much time,
// so one idle or endless local connection cannot hold the server.
inline constexpr std::size_t kAuthMaxHeadBytes = 16 * 1024;
inline constexpr std::chrono::milliseconds kAuthHeadTimeout{3'000};
// Connections read at once; a new one beyond them drops the oldest.
inline constexpr std::size_t kAuthMaxConnections = 16;

class AuthCallbackServer {
 public:
  // Listens on 127.0.0.1 and, where the machine has IPv6, on [::1] at `port` (0 picks a free
  // one, the same on both), since the browser may reach `localhost` on either; the error text
  // when the port is taken on either address.
  static Result<std::shared_ptr<AuthCallbackServer>> listen(std::uint16_t port);

  std::uint16_t port() const { return port_; }
  // A sign-in's `state`: only a result that carries one of them is forwarded. Any thread.
  void expect_state(std::string state);
  // Serves connections side by side, each within `head_timeout`, until a result with an expected
  // state has been forwarded; then closes the listeners. Blocks: run it on a thread of its own.
  void serve(const std::shared_ptr<AppHandle>& app,
             std::chrono::milliseconds head_timeout = kAuthHeadTimeout);
  // Whether serving has ended and the port is free again. Any thread.
  bool finished() const;

 private:
  AuthCallbackServer(std::vector<TcpSocket> listeners, std::uint16_t port)
      : listeners_(std::move(listeners)), port_(port) {}
  bool expected(std::string_view state) const;

  std::vector<TcpSocket> listeners_;
  std::uint16_t port_;
  mutable std::mutex mutex_;
  std::vector<std::string> states_;
  bool finished_ = false;
};

// What a request head asks of the server: the landing page ("GET /" or "GET /?..."), a forwarded
// result ("GET /token?data=", with the data up to the request line's " HTTP/" if it has one), or
// nothing it answers.
struct AuthRequest {
  enum class Kind { kOther, kLanding, kToken };
  Kind kind = Kind::kOther;
  std::optional<std::string_view> data;  // a view into the head
};
AuthRequest read_auth_request(std::string_view head);

// The `state` query value of a forwarded result (the page's query or fragment, percent-encoded
// once more by the page); empty when it has none.
std::string forwarded_state(std::string_view data);

}  // namespace kolvane
