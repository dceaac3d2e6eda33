/*
 * Runs the real proxy loop on a thread of the test process and lets a test act on both of its
 * sides. A client request goes from get_request through raw_exchange to the proxy's port, and
 * parse_raw_answer splits the bytes that come back. What the proxy asks upstream reaches
 * answer_drive, which hands it to a handler the test can replace at any moment. The test and the
 * proxy share the play/stop registry and the log, so a test can wait for a log line before it
 * takes its next step.
 */
#pragma once

// A video proxy on an ephemeral loopback port over a temporary cache folder, with a stand-in
// Drive (every host role on one stub server), a log collector and a raw-socket client.

#include <sys/socket.h>
#include <sys/time.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "base/video_streams.h"
#include "media/video_proxy.h"
#include "net/loopback_tcp.h"
#include "stub_server.h"
#include "test_support.h"

namespace kolvane::testing {

using test::StubAnswer;
using test::StubRequest;
using test::StubServer;

// Log lines from every proxy thread, in order; tests wait for the line they need.
class LogLines {
 public:
  void add(std::string_view line) {
    {
      std::lock_guard lock(mutex_);
      lines_.emplace_back(line);
    }
    changed_.notify_all();
  }
  // Waits until a line containing `part` has arrived; true when it did.
  bool wait_for(const std::string& part, std::chrono::seconds limit = std::chrono::seconds(10)) {
    std::unique_lock lock(mutex_);
    // The condition is tested before the first sleep, so a line that came before the call counts
    // too.
    return changed_.wait_for(lock, limit, [&] { return count_locked(part) > 0; });
  }
  // Counts from the start of the log, not from the call: a test that waits for the same text again
  // must pass the running total, 1, then 2, then 3.
  bool wait_for_count(const std::string& part, std::size_t count,
                      std::chrono::seconds limit = std::chrono::seconds(20)) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [&] { return count_locked(part) >= count; });
  }
  // Returns a copy, since proxy threads may still be adding lines while the caller compares.
  std::vector<std::string> all() {
    std::lock_guard lock(mutex_);
    return lines_;
  }

 private:
  // The caller holds mutex_. A line that contains `part` twice still counts once.
  std::size_t count_locked(const std::string& part) const {
    std::size_t count = 0;
    for (const auto& line : lines_) count += line.find(part) != std::string::npos;
    return count;
  }
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> lines_;
};

struct RawAnswer {
  std::string bytes;  // everything the proxy sent before it closed
  int status = 0;
  std::string reason;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;

  // Names are compared with their exact case, and the first of several equal names wins.
  std::string header(const std::string& name) const {
    for (const auto& [key, value] : headers) {
      if (key == name) return value;
    }
    return "<none>";
  }
  bool has_header(const std::string& name) const { return header(name) != "<none>"; }
};

// Without a blank line the status stays 0 and the text is kept in `bytes`; the "<connect failed>"
// marker comes out that way too. Otherwise a full status line and "Name: value" lines are
// required.
inline RawAnswer parse_raw_answer(std::string bytes) {
  RawAnswer answer;
  answer.bytes = std::move(bytes);
  auto end = answer.bytes.find("\r\n\r\n");
  if (end == std::string::npos) return answer;
  // Keeps the CRLF of the last header, so the loop below finds an end for every line.
  std::string head = answer.bytes.substr(0, end + 2);
  answer.body = answer.bytes.substr(end + 4);
  auto line_end = head.find("\r\n");
  std::string status_line = head.substr(0, line_end);
  // In "HTTP/1.1 206 Partial Content" the code fills positions 9 to 11 and the phrase starts at
  // 13.
  answer.status = std::stoi(status_line.substr(9, 3));
  answer.reason = status_line.substr(13);
  for (auto pos = line_end + 2; pos < head.size();) {
    auto next = head.find("\r\n", pos);
    std::string line = head.substr(pos, next - pos);
    auto colon = line.find(": ");
    answer.headers.emplace_back(line.substr(0, colon), line.substr(colon + 2));
    pos = next + 2;
  }
  return answer;
}

// Sends `request` in one write and reads until the proxy closes (or 30 s of silence).
inline std::string raw_exchange(std::uint16_t port, const std::string& request) {
  auto socket = connect_loopback(port);
  if (!socket) return "<connect failed>";
  timeval limit{30, 0};
  ::setsockopt(socket->fd(), SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  if (!socket->write_all(request)) return "<write failed>";
  std::string bytes;
  std::vector<char> buffer(65536);
  for (;;) {
    auto n = socket->read_some(buffer.data(), buffer.size());
    if (n <= 0) break;
    bytes.append(buffer.data(), static_cast<std::size_t>(n));
  }
  return bytes;
}

// `extra_headers` holds whole lines, each with its own CRLF, because the blank line follows
// directly. The query is sent as given, so callers escape it.
inline std::string get_request(const std::string& query, const std::string& extra_headers = "") {
  return "GET /media?" + query + " HTTP/1.1\r\nHost: 127.0.0.1:1422\r\n" + extra_headers + "\r\n";
}

inline constexpr std::chrono::milliseconds kHarnessHeadTimeout{1'000};

class ProxyHarness {
 public:
  explicit ProxyHarness(StubServer::Handler drive_handler = nullptr)
      : drive_([this](const StubRequest& request) { return answer_drive(request); }) {
    set_drive(std::move(drive_handler));
    auto client = http::Client::create();
    DriveUpstream upstream{drive_.url(), drive_.url(), drive_.url(), drive_.url(),
                           "TestKey_0123456789abcdefghijklmnopqrstu"};
    // The log callback owns a share of the log, so a connection thread that ends late still has
    // somewhere to write.
    context_ = std::make_shared<ProxyContext>(
        ProxyContext{cache_.path(), client.value(), upstream, streams_,
                     [log = log_](std::string_view line) { log->add(line); }});
    // Short, so that cases of a head that never ends are quick.
    context_->head_timeout = kHarnessHeadTimeout;
    auto listener = listen_loopback(0);
    port_ = local_port(*listener);
    // Taken before the listener moves into the thread; the destructor needs the number to stop the
    // loop.
    listener_fd_ = listener->fd();
    server_ = std::thread(serve_video_proxy, std::move(*listener), context_);
  }
  ~ProxyHarness() {
    ::shutdown(listener_fd_, SHUT_RDWR);
    // A std::thread destroyed while still joinable ends the process.
    server_.join();
  }

  void set_drive(StubServer::Handler handler) {
    std::lock_guard lock(drive_mutex_);
    drive_handler_ = std::move(handler);
  }

  std::uint16_t port() const { return port_; }
  const std::filesystem::path& cache() const { return cache_.path(); }
  VideoStreams& streams() { return *streams_; }
  LogLines& log() { return *log_; }
  StubServer& drive() { return drive_; }

  RawAnswer get(const std::string& query, const std::string& extra_headers = "") {
    return parse_raw_answer(raw_exchange(port_, get_request(query, extra_headers)));
  }
  // The task works on copies of the port and the request. The future's destructor waits for the
  // exchange to end.
  std::future<RawAnswer> get_async(const std::string& query,
                                   const std::string& extra_headers = "") {
    std::uint16_t port = port_;
    std::string request = get_request(query, extra_headers);
    return std::async(std::launch::async,
                      [port, request] { return parse_raw_answer(raw_exchange(port, request)); });
  }

 private:
  // The handler is copied under the lock and called outside it, so a slow answer blocks neither
  // other requests nor set_drive.
  StubAnswer answer_drive(const StubRequest& request) {
    StubServer::Handler handler;
    {
      std::lock_guard lock(drive_mutex_);
      handler = drive_handler_;
    }
    if (!handler) return StubAnswer(404, {{"Content-Type", "application/json"}}, "{}");
    return handler(request);
  }

  TempDir cache_;
  std::mutex drive_mutex_;
  StubServer::Handler drive_handler_;
  // Declared after the mutex and the handler its callback uses, so it is destroyed before them.
  StubServer drive_;
  std::shared_ptr<VideoStreams> streams_ = std::make_shared<VideoStreams>();
  std::shared_ptr<LogLines> log_ = std::make_shared<LogLines>();
  std::shared_ptr<ProxyContext> context_;
  std::uint16_t port_ = 0;
  int listener_fd_ = -1;
  std::thread server_;
};

}  // namespace kolvane::testing
