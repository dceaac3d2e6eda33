#include "http_listener.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "http_request_head.h"

namespace kolvane::shell {

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t kMaxHeadBytes = 64 * 1024;
constexpr std::size_t kMaxDiscardedBody = 1024 * 1024;
// A whole request head (and a discarded body) must arrive within this, however it trickles in.
constexpr auto kHeadTimeout = std::chrono::seconds(5);
// A kept body (kMaxRequestBody at most) must arrive within this.
constexpr auto kBodyTimeout = std::chrono::seconds(60);
// A kept body is read in pieces of at most this.
constexpr std::size_t kBodyReadBytes = 64 * 1024;
// How often a connection that waits for its answer looks whether the page has closed it.
constexpr auto kGoneCheck = std::chrono::milliseconds(200);
// How long a kept-alive connection may wait for its next request.
constexpr auto kIdleTimeout = std::chrono::seconds(60);
constexpr int kKeyBytes = 24;
constexpr int kBacklog = 512;
// Connections still sending their first head, read by the accepting thread itself; beyond this
// the oldest is dropped.
constexpr std::size_t kMaxPendingHeads = 256;
// Connections with a thread of their own (the web view opens a handful per host).
constexpr std::size_t kMaxConnectionThreads = 64;
// Pause in accepting when the process is out of descriptors, instead of spinning.
constexpr auto kOutOfDescriptorsPause = std::chrono::milliseconds(100);
constexpr std::size_t kAcceptsPerRound = 64;
constexpr char kThreadName[] = "media-listener";
constexpr std::string_view kForbidden =
    "HTTP/1.1 403 Forbidden\r\nContent-Type: text/plain\r\nContent-Length: 9\r\n"
    "Connection: close\r\n\r\nForbidden";

bool iequals(std::string_view a, std::string_view b) { return equals_ignoring_case(a, b); }

bool send_all(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

std::string random_key() {
  unsigned char bytes[kKeyBytes];
  std::size_t got = 0;
  while (got < sizeof bytes) {
    const ssize_t n = ::getrandom(bytes + got, sizeof bytes - got, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) std::abort();  // no randomness: the listener would be open to everyone
    got += static_cast<std::size_t>(n);
  }
  static const char* kHex = "0123456789abcdef";
  std::string key;
  for (unsigned char b : bytes) {
    key += kHex[b >> 4];
    key += kHex[b & 15];
  }
  return key;
}

// Compares without leaking where the first difference is.
bool same_key(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  unsigned char diff = 0;
  for (std::size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

// Whether the request line's target starts with /<key>/.
bool carries_key(std::string_view head, const std::string& key) {
  const std::size_t space = head.find(' ');
  if (space == std::string_view::npos) return false;
  const std::string_view target = head.substr(space + 1);
  const std::string prefix = "/" + key + "/";
  return target.size() > prefix.size() && same_key(target.substr(0, prefix.size()), prefix);
}

// Waits for bytes to read until the deadline; false when time ran out or the wait failed.
bool wait_readable(int fd, Clock::time_point deadline) {
  for (;;) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return false;
    pollfd entry{fd, POLLIN, 0};
    const int ready = ::poll(&entry, 1, static_cast<int>(left));
    if (ready > 0) return true;
    if (ready == 0 || errno != EINTR) return false;
  }
}

// Reads a body of `length` bytes into `body`: first what `buffer` already holds, then from the
// socket; bytes after it stay in `buffer`. The body grows with the bytes that arrive, never ahead
// of them: a declared length alone holds no memory. False when it did not arrive in time.
bool receive_body(int fd, std::string& buffer, std::uint64_t length,
                  std::vector<std::uint8_t>& body) {
  const std::size_t size = static_cast<std::size_t>(length);
  const std::size_t buffered = std::min(buffer.size(), size);
  body.assign(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(buffered));
  buffer.erase(0, buffered);
  const auto deadline = Clock::now() + kBodyTimeout;
  std::vector<std::uint8_t> chunk(std::min(size - buffered, kBodyReadBytes));
  while (body.size() < size) {
    if (!wait_readable(fd, deadline)) return false;
    const ssize_t n = ::recv(fd, chunk.data(), std::min(chunk.size(), size - body.size()), 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    body.insert(body.end(), chunk.begin(), chunk.begin() + n);
  }
  return true;
}

// Answers a request that is not to be served and closes its connection. The page reads the
// answer (CORS) even while it is still sending: what it sends meanwhile is read and dropped for a
// while, since closing on unread bytes would reset the connection before the answer is read.
void refuse_and_close(int fd, int status) {
  const std::string answer = "HTTP/1.1 " + std::to_string(status) + " " +
                             std::string(reason_phrase(status)) +
                             "\r\nAccess-Control-Allow-Origin: *\r\nContent-Length: 0\r\n"
                             "Connection: close\r\n\r\n";
  if (send_all(fd, answer)) {
    ::shutdown(fd, SHUT_WR);
    const auto deadline = Clock::now() + kHeadTimeout;
    char drained[8192];
    for (std::size_t total = 0; total < kMaxRequestBody && wait_readable(fd, deadline);) {
      const ssize_t n = ::recv(fd, drained, sizeof drained, 0);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      total += static_cast<std::size_t>(n);
    }
  }
  ::close(fd);
}

// Whether the page has closed its side (or reset the connection). The page never half-closes:
// it sends no more once it has asked, and closes only to give the request up.
bool peer_closed(int fd) {
  pollfd entry{fd, POLLRDHUP, 0};
  return ::poll(&entry, 1, 0) > 0 && (entry.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0;
}

bool status_has_body(int status) { return !(status < 200 || status == 204 || status == 304); }

// The shell's own answer to a request its handler dropped; readable by the page, so that it sees
// a failed request rather than a network error.
const HttpHeaders kShellAnswerHeaders{{"Access-Control-Allow-Origin", "*"}};

// What one request's answer and its connection thread share.
struct ExchangeState {
  ExchangeState(int fd, bool head_only, bool keep_alive)
      : fd(fd), head_only(head_only), keep_alive(keep_alive) {}

  enum class Phase { Fresh, Streaming, Done };
  std::mutex mutex;
  std::condition_variable done_cv;
  int fd;
  bool head_only;
  bool keep_alive;
  Phase phase = Phase::Fresh;
  bool chunked = false;
  bool body_allowed = true;
  bool broken = false;
  bool reusable = true;
  std::uint64_t remaining = 0;
  bool gone = false;
  std::function<void()> on_gone;

  void finish() {
    phase = Phase::Done;
    done_cv.notify_all();
  }

  // Blocks the connection thread until the answer is complete, telling the handler when the page
  // closes the connection meanwhile; true when the connection may carry another request.
  bool wait() {
    std::unique_lock lock(mutex);
    while (!done_cv.wait_for(lock, kGoneCheck, [&] { return phase == Phase::Done; })) {
      if (gone || !peer_closed(fd)) continue;
      gone = true;
      broken = true;
      auto notify = std::move(on_gone);
      lock.unlock();
      if (notify) notify();
      lock.lock();
    }
    return reusable && !broken && keep_alive;
  }
};

// The answer channel of one request. The handler holds the only reference: when it lets go
// without answering, the destructor answers 500 and frees the connection.
class Exchange final : public HttpResponder {
 public:
  explicit Exchange(std::shared_ptr<ExchangeState> state) : s_(std::move(state)) {}

  ~Exchange() override {
    std::unique_lock lock(s_->mutex);
    if (s_->phase == ExchangeState::Phase::Fresh) {
      lock.unlock();
      respond(500, kShellAnswerHeaders, "");
      return;
    }
    if (s_->phase == ExchangeState::Phase::Streaming) {
      s_->reusable = false;  // the body was never finished
      s_->finish();
    }
  }

  void respond(int status, const HttpHeaders& headers, std::string_view body) override {
    if (!begin(status, headers, body.size())) return;
    write(body);
    end();
  }

  bool begin(int status, const HttpHeaders& headers, std::optional<std::uint64_t> length) override {
    std::unique_lock lock(s_->mutex);
    if (s_->phase != ExchangeState::Phase::Fresh) return false;
    std::string head =
        "HTTP/1.1 " + std::to_string(status) + " " + std::string(reason_phrase(status)) + "\r\n";
    for (const auto& [name, value] : headers) {
      if (iequals(name, "content-length")) {
        std::uint64_t declared = 0;
        const auto [p, ec] = std::from_chars(value.data(), value.data() + value.size(), declared);
        if (ec == std::errc() && !length) length = declared;
        continue;
      }
      // Every address served here holds the run's key (and often a token): none is kept in the
      // web engine's disk cache.
      if (iequals(name, "transfer-encoding") || iequals(name, "connection") ||
          iequals(name, "cache-control")) {
        continue;
      }
      if (name.find_first_of("\r\n:") != std::string::npos ||
          value.find_first_of("\r\n") != std::string::npos) {
        continue;  // a header that would split the answer
      }
      head += name + ": " + value + "\r\n";
    }
    head += "Cache-Control: no-store\r\n";
    s_->body_allowed = status_has_body(status);
    if (!s_->body_allowed) {
      s_->remaining = 0;
    } else if (length) {
      head += "Content-Length: " + std::to_string(*length) + "\r\n";
      s_->remaining = *length;
    } else {
      head += "Transfer-Encoding: chunked\r\n";
      s_->chunked = true;
    }
    head += s_->keep_alive ? "Connection: keep-alive\r\n\r\n" : "Connection: close\r\n\r\n";
    s_->phase = ExchangeState::Phase::Streaming;
    if (!send_all(s_->fd, head)) s_->broken = true;
    return !s_->broken;
  }

  bool write(std::string_view chunk) override {
    std::unique_lock lock(s_->mutex);
    if (s_->phase != ExchangeState::Phase::Streaming || s_->broken) return false;
    if (chunk.empty() || s_->head_only || !s_->body_allowed) return true;
    if (s_->chunked) {
      char size[20];
      const auto [end, ec] = std::to_chars(size, size + sizeof size, chunk.size(), 16);
      const std::string line = std::string(size, end) + "\r\n";
      s_->broken = !send_all(s_->fd, line) || !send_all(s_->fd, chunk) || !send_all(s_->fd, "\r\n");
    } else {
      if (chunk.size() > s_->remaining) chunk = chunk.substr(0, s_->remaining);  // never overrun
      s_->broken = !send_all(s_->fd, chunk);
      s_->remaining -= chunk.size();
    }
    return !s_->broken;
  }

  void when_gone(std::function<void()> on_gone) override {
    std::unique_lock lock(s_->mutex);
    if (!s_->gone) {
      s_->on_gone = std::move(on_gone);
      return;
    }
    lock.unlock();
    on_gone();
  }

  void end() override {
    std::unique_lock lock(s_->mutex);
    if (s_->phase == ExchangeState::Phase::Fresh) {
      lock.unlock();
      respond(500, kShellAnswerHeaders, "");
      return;
    }
    if (s_->phase != ExchangeState::Phase::Streaming) return;
    if (s_->chunked && !s_->head_only && s_->body_allowed && !s_->broken) {
      s_->broken = !send_all(s_->fd, "0\r\n\r\n");
    }
    if (!s_->chunked && s_->remaining > 0 && !s_->head_only) s_->reusable = false;  // cut short
    s_->finish();
  }

 private:
  std::shared_ptr<ExchangeState> s_;
};

}  // namespace

std::string HttpRequest::header(std::string_view name) const {
  for (const auto& [n, v] : headers) {
    if (iequals(n, name)) return v;
  }
  return {};
}

struct HttpListener::Shared {
  // One listening socket per lane, each on its own port.
  std::vector<int> fds;
  std::vector<std::uint16_t> ports;
  std::string key;
  Dispatch dispatch;
  // Guards `dispatch` against the listener's owner going away: once stopping is set under the
  // lock, no request reaches it any more.
  std::mutex dispatch_mutex;
  std::atomic<bool> stopping{false};
  std::atomic<std::size_t> connection_threads{0};
  // Requests each lane is answering now, and where the next choice among equals starts.
  std::array<std::atomic<std::size_t>, kLanes> in_flight{};
  std::atomic<std::size_t> turn{0};

  void accept_loop(const std::shared_ptr<Shared>& self);
  void serve(int fd, std::size_t lane, std::string buffer);
};

namespace {

// A connection whose first head is still arriving.
struct PendingHead {
  int fd;
  std::size_t lane;
  std::string bytes;
  Clock::time_point deadline;
};

}  // namespace

// Accepts connections and reads each one's first head here, without a thread, until it is
// complete, too late or too long. Only a head that carries the key gets a thread of its own.
void HttpListener::Shared::accept_loop(const std::shared_ptr<Shared>& self) {
  pthread_setname_np(pthread_self(), kThreadName);
  std::vector<PendingHead> pending;
  Clock::time_point paused_until{};
  bool listening = true;
  const auto drop = [&](std::size_t i) {
    ::close(pending[i].fd);
    pending.erase(pending.begin() + static_cast<std::ptrdiff_t>(i));
  };
  while (listening && !stopping) {
    const auto now = Clock::now();
    for (std::size_t i = pending.size(); i-- > 0;) {
      if (pending[i].deadline <= now) drop(i);
    }
    const bool accepting = now >= paused_until;
    std::vector<pollfd> watched;
    if (accepting) {
      for (const int listening : fds) watched.push_back({listening, POLLIN, 0});
    }
    Clock::time_point wake = accepting ? Clock::time_point::max() : paused_until;
    for (const PendingHead& p : pending) {
      watched.push_back({p.fd, POLLIN, 0});
      wake = std::min(wake, p.deadline);
    }
    const int timeout =
        wake == Clock::time_point::max()
            ? -1
            : static_cast<int>(std::max<std::int64_t>(
                  1, std::chrono::ceil<std::chrono::milliseconds>(wake - now).count()));
    if (::poll(watched.data(), watched.size(), timeout) < 0 && errno != EINTR) return;
    if (stopping) break;

    const std::size_t first_pending = accepting ? fds.size() : 0;
    for (std::size_t w = watched.size(); w-- > first_pending;) {
      if (watched[w].revents == 0) continue;
      const std::size_t i = w - first_pending;
      PendingHead& p = pending[i];
      char chunk[8192];
      const ssize_t n = ::recv(p.fd, chunk, sizeof chunk, 0);
      if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
      if (n <= 0) {
        drop(i);
        continue;
      }
      p.bytes.append(chunk, static_cast<std::size_t>(n));
      if (p.bytes.find("\r\n\r\n") == std::string::npos) {
        if (p.bytes.size() > kMaxHeadBytes) drop(i);
        continue;
      }
      const int client = p.fd;
      const std::size_t lane = p.lane;
      std::string bytes = std::move(p.bytes);
      pending.erase(pending.begin() + static_cast<std::ptrdiff_t>(i));
      if (!carries_key(bytes, key)) {
        (void)::send(client, kForbidden.data(), kForbidden.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        ::close(client);
        continue;
      }
      if (connection_threads >= kMaxConnectionThreads) {
        ::close(client);
        continue;
      }
      ::fcntl(client, F_SETFL, ::fcntl(client, F_GETFL) & ~O_NONBLOCK);
      ++connection_threads;
      try {
        std::thread([self, client, lane, bytes = std::move(bytes)]() mutable {
          self->serve(client, lane, std::move(bytes));
          --self->connection_threads;
        }).detach();
      } catch (const std::system_error&) {
        --connection_threads;
        ::close(client);
      }
    }
    // Accepting comes after the reads, which index `pending` as it was watched.
    for (std::size_t lane = 0; accepting && lane < fds.size(); ++lane) {
      for (std::size_t n = 0; watched[lane].revents != 0 && n < kAcceptsPerRound; ++n) {
        const int client = ::accept4(fds[lane], nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (client >= 0) {
          if (pending.size() >= kMaxPendingHeads) drop(0);
          pending.push_back({client, lane, {}, Clock::now() + kHeadTimeout});
          continue;
        }
        if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
          paused_until = Clock::now() + kOutOfDescriptorsPause;
        } else if (errno == EBADF || errno == EINVAL || errno == ENOTSOCK) {
          listening = false;  // the listener is gone
        }
        break;
      }
    }
  }
  for (const PendingHead& p : pending) ::close(p.fd);
}

void HttpListener::Shared::serve(int client, std::size_t lane, std::string buffer) {
  // Sends wait for as long as the page holds the connection: a paused video stops reading for
  // minutes, and only a page that has gone (the connection closed or reset) ends an answer.
  char chunk[8192];
  for (;;) {
    // Waits up to the idle time for a next request, then its whole head within the head time.
    auto deadline = Clock::now() + (buffer.empty() ? kIdleTimeout : kHeadTimeout);
    const auto receive = [&] {
      if (!wait_readable(client, deadline)) return false;
      const ssize_t n = ::recv(client, chunk, sizeof chunk, 0);
      if (n <= 0) return n < 0 && errno == EINTR;
      if (buffer.empty()) deadline = Clock::now() + kHeadTimeout;
      buffer.append(chunk, static_cast<std::size_t>(n));
      return true;
    };
    std::size_t head_end;
    while ((head_end = buffer.find("\r\n\r\n")) == std::string::npos) {
      if (buffer.size() > kMaxHeadBytes || !receive()) return (void)::close(client);
    }
    const std::string_view head = std::string_view(buffer).substr(0, head_end + 2);
    // Every request of the connection carries the key.
    const bool authorised = carries_key(head, key);
    auto parsed = parse_request_head(head);
    buffer.erase(0, head_end + 4);
    if (!parsed) return refuse_and_close(client, 400);

    // The body of a request with the key goes to its handler; any other is read past, to keep
    // the connection framed. Framing that cannot be trusted ends the connection.
    const auto length = request_body_length(parsed->headers);
    if (!length) return refuse_and_close(client, 400);
    const std::uint64_t body = *length;
    std::vector<std::uint8_t> kept;
    if (authorised) {
      if (body > kMaxRequestBody) return refuse_and_close(client, 413);
      if (!receive_body(client, buffer, body, kept)) return (void)::close(client);
    } else {
      if (body > kMaxDiscardedBody) return (void)::close(client);
      deadline = Clock::now() + kHeadTimeout;
      while (buffer.size() < body) {
        if (!receive()) return (void)::close(client);
      }
      buffer.erase(0, body);
    }

    std::string connection_header;
    for (const auto& [n, v] : parsed->headers) {
      if (iequals(n, "connection")) connection_header = v;
    }
    const bool keep_alive = parsed->version == "HTTP/1.1" && !iequals(connection_header, "close");
    auto state = std::make_shared<ExchangeState>(client, parsed->method == "HEAD", keep_alive);
    auto exchange = std::make_shared<Exchange>(state);

    // The target is /<key>/<scheme><path>.
    std::string_view target = parsed->target;
    if (!authorised) {
      exchange->respond(403, {{"Content-Type", "text/plain"}}, "Forbidden");
    } else {
      target.remove_prefix(key.size() + 2);
      const std::size_t cut = target.find_first_of("/?");
      std::string scheme(target.substr(0, cut));
      std::string rest = cut == std::string_view::npos ? "/" : std::string(target.substr(cut));
      if (rest.front() == '?') rest.insert(0, "/");
      HttpRequest request{parsed->method, "http://" + scheme + ".localhost" + rest,
                          std::move(parsed->headers), std::move(kept)};
      std::lock_guard lock(dispatch_mutex);
      if (!stopping) dispatch(std::move(scheme), std::move(request), std::move(exchange));
    }
    exchange.reset();
    ++in_flight[lane];
    const bool reusable = state->wait();
    --in_flight[lane];
    if (!reusable) return (void)::close(client);
  }
}

namespace {

// A listening socket on 127.0.0.1 at an ephemeral port; -1 when it cannot be had.
int listen_on_loopback(std::uint16_t& port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return -1;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = 0;
  socklen_t len = sizeof addr;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(fd, kBacklog) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    ::close(fd);
    return -1;
  }
  port = ntohs(addr.sin_port);
  return fd;
}

}  // namespace

std::unique_ptr<HttpListener> HttpListener::start(Dispatch dispatch) {
  auto shared = std::make_shared<Shared>();
  for (std::size_t lane = 0; lane < kLanes; ++lane) {
    std::uint16_t port = 0;
    const int fd = listen_on_loopback(port);
    if (fd < 0) {
      for (const int open : shared->fds) ::close(open);
      return nullptr;
    }
    shared->fds.push_back(fd);
    shared->ports.push_back(port);
  }
  shared->key = random_key();
  shared->dispatch = std::move(dispatch);
  std::thread([shared] { shared->accept_loop(shared); }).detach();
  return std::unique_ptr<HttpListener>(new HttpListener(std::move(shared)));
}

HttpListener::HttpListener(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}

HttpListener::~HttpListener() {
  {
    std::lock_guard lock(shared_->dispatch_mutex);
    shared_->stopping = true;
  }
  for (const int fd : shared_->fds) ::shutdown(fd, SHUT_RDWR);
}

std::uint16_t HttpListener::port(std::size_t lane) const { return shared_->ports.at(lane); }

std::size_t HttpListener::quietest_lane() const {
  const std::size_t first = shared_->turn++ % kLanes;
  std::size_t best = first;
  for (std::size_t step = 1; step < kLanes; ++step) {
    const std::size_t lane = (first + step) % kLanes;
    if (shared_->in_flight[lane] < shared_->in_flight[best]) best = lane;
  }
  return best;
}
const std::string& HttpListener::key() const { return shared_->key; }

std::string HttpListener::target(std::string_view scheme, std::string_view path_and_query,
                                 std::size_t lane) const {
  return "http://127.0.0.1:" + std::to_string(port(lane)) + "/" + shared_->key + "/" +
         std::string(scheme) + std::string(path_and_query);
}

std::string_view reason_phrase(int status) {
  switch (status) {
    case 200:
      return "OK";
    case 204:
      return "No Content";
    case 206:
      return "Partial Content";
    case 301:
      return "Moved Permanently";
    case 302:
      return "Found";
    case 304:
      return "Not Modified";
    case 400:
      return "Bad Request";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 405:
      return "Method Not Allowed";
    case 413:
      return "Content Too Large";
    case 416:
      return "Range Not Satisfiable";
    case 500:
      return "Internal Server Error";
    case 502:
      return "Bad Gateway";
    case 503:
      return "Service Unavailable";
    default:
      return "Unknown";
  }
}

}  // namespace kolvane::shell
