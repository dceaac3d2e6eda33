#pragma once

// A loopback HTTP/1.1 listener on an ephemeral port that serves the shell's custom http schemes.
// The web view reaches `http://<scheme>.localhost/<rest>` through a redirect to
// `http://127.0.0.1:<port>/<key>/<scheme>/<rest>`; the per-run random key keeps other local
// processes out. A connection gets a thread of its own once its first request head has arrived
// with the key, within a deadline; the answer may come from any thread. A streamed answer lasts
// as long as the page holds the connection, however long it pauses reading; a page that closes
// the connection meanwhile is noticed within kGoneCheck.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kolvane::shell {

using HttpHeaders = std::vector<std::pair<std::string, std::string>>;

// The largest request body a handler is given; a request with a larger one is refused.
inline constexpr std::size_t kMaxRequestBody = 64 * 1024 * 1024;

// The listener serves the same on each of its lanes, one port each. The web engine opens at most
// six connections to one host and port, and a request holds its connection until its answer has
// ended, which for a file that Drive sends slowly is long; spread over the lanes, six such
// downloads never hold the page's next request (an image) back.
inline constexpr std::size_t kLanes = 4;

struct HttpRequest {
  std::string method;
  std::string url;  // as the page asked for it: http://<scheme>.localhost/<path>?<query>
  HttpHeaders headers;
  std::vector<std::uint8_t> body;

  // The first header of that name (case-insensitive), or empty.
  std::string header(std::string_view name) const;
};

// The answer channel of one request. Thread-safe. Dropping it unanswered answers 500.
class HttpResponder {
 public:
  virtual ~HttpResponder() = default;
  // The whole answer at once.
  virtual void respond(int status, const HttpHeaders& headers, std::string_view body) = 0;
  // A streamed answer: the head (with the body's length when known), then chunks, then end().
  // false when the page has gone away.
  virtual bool begin(int status, const HttpHeaders& headers,
                     std::optional<std::uint64_t> length) = 0;
  virtual bool write(std::string_view chunk) = 0;
  virtual void end() = 0;
  // Calls `on_gone` once, on another thread, when the page closes the connection before the answer
  // has ended (at once when it has already); later writes then fail. The default never calls it.
  virtual void when_gone(std::function<void()> on_gone) { (void)on_gone; }
};

class HttpListener {
 public:
  // Called on a connection thread for every request that carries the key.
  using Dispatch =
      std::function<void(std::string scheme, HttpRequest, std::shared_ptr<HttpResponder>)>;

  // Binds 127.0.0.1 on an ephemeral port per lane; none when binding fails.
  static std::unique_ptr<HttpListener> start(Dispatch dispatch);
  ~HttpListener();

  std::uint16_t port(std::size_t lane = 0) const;
  const std::string& key() const;
  // Where `http://<scheme>.localhost<path_and_query>` is served on that lane.
  std::string target(std::string_view scheme, std::string_view path_and_query,
                     std::size_t lane = 0) const;
  // The lane answering the fewest requests now; equals take turns. Any thread.
  std::size_t quietest_lane() const;

  struct Shared;

 private:
  explicit HttpListener(std::shared_ptr<Shared> shared);
  std::shared_ptr<Shared> shared_;
};

// The reason phrase of a status code.
std::string_view reason_phrase(int status);

}  // namespace kolvane::shell
