#include "net/auth_callback_server.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>

#include <thread>

#include "test_support.h"

namespace kolvane {
namespace {

using namespace std::chrono_literals;

constexpr std::string_view kLandingHead = "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\n\r\n";
constexpr std::string_view kTokenAnswer = "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\n\r\nOK";

// The server on an ephemeral port, on its own thread.
class Server {
 public:
  explicit Server(std::chrono::milliseconds head_timeout = kAuthHeadTimeout) {
    auto listener = listen_loopback(0);
    port_ = local_port(*listener);
    thread_ = std::thread(
        [this, head_timeout](TcpSocket socket) {
          serve_auth_callbacks(std::move(socket), app_, head_timeout);
          stopped_ = true;
        },
        std::move(*listener));
  }
  // A token request is the one way to stop the server.
  ~Server() {
    if (!stopped_) {
      if (auto socket = connect_loopback(port_))
        socket->write_all("GET /token?data= HTTP/1.1\r\n\r\n");
    }
    if (thread_.joinable()) thread_.join();
  }
  std::uint16_t port() const { return port_; }
  testing::FakeApp& app() { return *app_; }
  void wait_stopped() { thread_.join(); }
  bool stopped() const { return stopped_; }

 private:
  std::shared_ptr<testing::FakeApp> app_ = std::make_shared<testing::FakeApp>();
  std::uint16_t port_ = 0;
  std::atomic<bool> stopped_ = false;
  std::thread thread_;
};

// Sends `pieces` (pausing between them), optionally ends sending, and reads until the server
// closes the connection.
std::string exchange(std::uint16_t port, const std::vector<std::string>& pieces,
                     bool end_sending = false) {
  auto socket = connect_loopback(port);
  if (!socket) return "<refused>";
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    if (i > 0) std::this_thread::sleep_for(50ms);
    socket->write_all(pieces[i]);
  }
  if (end_sending) ::shutdown(socket->fd(), SHUT_WR);
  std::string answer;
  char buffer[4096];
  for (;;) {
    const auto count = socket->read_some(buffer, sizeof buffer);
    if (count <= 0) break;
    answer.append(buffer, static_cast<std::size_t>(count));
  }
  return answer;
}

TEST(AuthCallbackServer, AnswersOnlyTheLandingRequestAndKeepsListening) {
  enum class Expect { Landing, Nothing };
  struct Case {
    const char* name;
    std::vector<std::string> pieces;
    bool end_sending;
    Expect expect;
  };
  const Case cases[] = {
      {"redirect with a query",
       {"GET /?code=4%2F0A&scope=email HTTP/1.1\r\nHost: x\r\n\r\n"},
       false,
       Expect::Landing},
      {"root without a query", {"GET / HTTP/1.1\r\n\r\n"}, false, Expect::Landing},
      {"head in several pieces",
       {"GET /?st", "ate=1 HTTP/1.1\r\n", "Host: x\r\n", "\r\n"},
       false,
       Expect::Landing},
      {"exactly GET /", {"GET /"}, true, Expect::Nothing},
      {"site icon", {"GET /favicon.ico HTTP/1.1\r\n\r\n"}, false, Expect::Nothing},
      {"another method", {"POST / HTTP/1.1\r\n\r\n"}, false, Expect::Nothing},
      {"lower-case method", {"get / HTTP/1.1\r\n\r\n"}, false, Expect::Nothing},
      {"token without the query mark", {"GET /token HTTP/1.1\r\n\r\n"}, false, Expect::Nothing},
      {"nothing at all", {}, true, Expect::Nothing},
  };
  Server server;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string answer = exchange(server.port(), c.pieces, c.end_sending);
    if (c.expect == Expect::Nothing) {
      EXPECT_EQ(answer, "");
      continue;
    }
    EXPECT_EQ(answer.size(), 531u);
    EXPECT_TRUE(answer.starts_with(kLandingHead));
    EXPECT_NE(answer.find("encodeURIComponent"), std::string::npos);
    EXPECT_NE(answer.find("Brak danych autoryzacji."), std::string::npos);
  }
  EXPECT_TRUE(server.app().events.empty());
  EXPECT_FALSE(server.stopped());
}

TEST(AuthCallbackServer, AnswersNothingBeforeTheHeadsEmptyLine) {
  Server server;
  auto socket = connect_loopback(server.port());
  ASSERT_TRUE(socket);
  socket->write_all("GET /?code=1 HTTP/1.1\r\nHost: x\r\n");
  pollfd entry{socket->fd(), POLLIN, 0};
  EXPECT_EQ(::poll(&entry, 1, 200), 0) << "answered before the head was complete";
  socket->write_all("\r\n");
  char buffer[1024];
  EXPECT_GT(socket->read_some(buffer, sizeof buffer), 0);
}

TEST(AuthCallbackServer, BoundsTheHeadInTimeAndSize) {
  Server server(300ms);
  // An idle connection is dropped after the time bound, and the next one is served.
  auto idle = connect_loopback(server.port());
  ASSERT_TRUE(idle);
  std::this_thread::sleep_for(20ms);
  EXPECT_TRUE(exchange(server.port(), {"GET / HTTP/1.1\r\n\r\n"}).starts_with(kLandingHead));
  char byte;
  EXPECT_EQ(idle->read_some(&byte, 1), 0);

  // A head that never ends is taken as it stands once the size bound is reached.
  std::string endless = "GET /?" + std::string(kAuthMaxHeadBytes + 4096, 'a');
  EXPECT_TRUE(exchange(server.port(), {endless}).starts_with(kLandingHead));
}

TEST(AuthCallbackServer, TokenRequestForwardsTheTextAnswersOkAndStops) {
  struct Case {
    const char* name;
    std::string request;
    std::optional<std::string> event;
  };
  const Case cases[] = {
      {"query", "GET /token?data=%3Fcode%3D4%252F0A%26state%3Dx HTTP/1.1\r\nHost: y\r\n\r\n",
       "%3Fcode%3D4%252F0A%26state%3Dx"},
      {"fragment", "GET /token?data=%23access_token%3Dabc HTTP/1.1\r\n\r\n",
       "%23access_token%3Dabc"},
      {"empty data", "GET /token?data= HTTP/1.1\r\n\r\n", ""},
      {"invalid UTF-8 is replaced", "GET /token?data=%3Fa\xC3\xA9\xFF HTTP/1.1\r\n\r\n",
       "%3Fa\xC3\xA9\xEF\xBF\xBD"},
      {"another protocol version", "GET /token?data=%3Fcode%3D1 HTTP/1.0\r\n\r\n", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Server server;
    EXPECT_EQ(exchange(server.port(), {c.request}), kTokenAnswer);
    server.wait_stopped();
    if (c.event) {
      ASSERT_EQ(server.app().events.size(), 1u);
      EXPECT_EQ(server.app().events[0].first, "google-auth-success");
      EXPECT_EQ(server.app().events[0].second, *c.event);
    } else {
      EXPECT_TRUE(server.app().events.empty());
    }
    EXPECT_EQ(exchange(server.port(), {"GET / HTTP/1.1\r\n\r\n"}), "<refused>");
  }
}

TEST(AuthCallbackServer, EndsAtOnceWhenThePortIsTaken) {
  auto taken = listen_loopback(0);
  ASSERT_TRUE(taken);
  auto app = std::make_shared<testing::FakeApp>();
  run_auth_callback_server(app, local_port(*taken));  // returns rather than serving
  EXPECT_TRUE(app->events.empty());
}

}  // namespace
}  // namespace kolvane
