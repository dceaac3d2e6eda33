#pragma once

// The loopback video proxy: a small HTTP/1.1 server on 127.0.0.1:1422 that streams Drive files
// from the media cache, or from Drive while filling the cache. After sending a cached head to a
// client with a token it holds the rest back until the video plays (see video_streams.h).

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "base/video_streams.h"
#include "media/drive_upstream.h"
#include "net/http_client.h"
#include "net/loopback_tcp.h"

namespace kolvane {

inline constexpr std::uint16_t kProxyPort = 1422;
// The whole request head must arrive within this time, however slowly it trickles in.
inline constexpr std::chrono::milliseconds kProxyHeadTimeout{5'000};
// Connection threads at once; a connection beyond them is closed unanswered.
inline constexpr std::size_t kMaxProxyConnections = 256;

// Given once at start and shared by the accepting thread and every connection thread.
struct ProxyContext {
  std::filesystem::path cache_dir;
  http::Client client;  // copies share one cookie store
  DriveUpstream upstream;
  std::shared_ptr<VideoStreams> streams;
  // Takes one log line without its line break; standard output in the program.
  std::function<void(std::string_view)> log;
  std::chrono::milliseconds head_timeout = kProxyHeadTimeout;
};

// Body of the proxy thread: listens on 127.0.0.1:1422 and serves until the listener fails. Ends
// at once and silently when the port is taken.
void run_video_proxy_server(std::shared_ptr<const ProxyContext> context);

// The accepting loop over an already open listener; one detached thread per connection, at most
// kMaxProxyConnections at once.
void serve_video_proxy(TcpSocket listener, std::shared_ptr<const ProxyContext> context);

// Answers one request on `socket` and closes it.
void handle_proxy_connection(std::shared_ptr<const ProxyContext> context, TcpSocket socket);

}  // namespace kolvane
