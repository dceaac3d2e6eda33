#pragma once

// The loopback server that receives the outcome of a Google sign-in from the system browser: it
// answers the provider's redirect with a small page whose script forwards the address's query
// (or fragment) to /token?data=, hands that text to the interface as `google-auth-success`, and
// stops.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "base/app_handle.h"
#include "net/loopback_tcp.h"

namespace kolvane {

inline constexpr std::uint16_t kAuthCallbackPort = 1421;
inline constexpr std::string_view kAuthSuccessEvent = "google-auth-success";

// A request head is whatever arrived before its empty line, this many bytes, or this much time,
// so one idle or endless local connection cannot hold the server.
inline constexpr std::size_t kAuthMaxHeadBytes = 16 * 1024;
inline constexpr std::chrono::milliseconds kAuthHeadTimeout{3'000};

// Binds 127.0.0.1:`port` and serves until the token request; ends at once when the port is
// taken. Blocks: run it on a thread of its own.
void run_auth_callback_server(std::shared_ptr<AppHandle> app, std::uint16_t port);

// Serves on an already bound listener until the token request, then closes it.
void serve_auth_callbacks(TcpSocket listener, const std::shared_ptr<AppHandle>& app,
                          std::chrono::milliseconds head_timeout = kAuthHeadTimeout);

}  // namespace kolvane
