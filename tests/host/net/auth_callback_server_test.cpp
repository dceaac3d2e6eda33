/*
 * Drives AuthCallbackServer over real loopback sockets, sending raw HTTP text and comparing the
 * bytes that come back. Server runs serve() on a background thread, while exchange() plays the
 * browser: it connects, writes, and reads until the connection is closed, so these tests rely on
 * the server closing after each answer. A token request with the awaited state puts an event into
 * the FakeApp and ends serve(). Other requests leave the server listening, which is why the
 * fixture has to send such a result itself before it can join the thread.
 */
#include "net/auth_callback_server.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <thread>

#include "test_support.h"

namespace kolvane {
namespace {

using namespace std::chrono_literals;

// No Content-Length is sent, so the end of the body is marked by the connection closing, which is
// what exchange() waits for.
constexpr std::string_view kLandingHead = "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\n\r\n";
constexpr std::string_view kTokenAnswer = "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\n\r\nOK";

constexpr std::string_view kState = "0123456789abcdef0123456789abcdef";
constexpr std::string_view kRefused =
    "HTTP/1.1 403 Forbidden\r\nContent-Type: text/plain\r\n\r\nUnknown sign-in";

// A token request carrying `state`, as the landing page sends it.
std::string token_request(std::string_view state, std::string_view version = "HTTP/1.1") {
  // The data value is percent-encoded twice over: decoding it once gives ?code=4%2F0A&state=...,
  // where %252F has become %2F, and the slash itself would appear only after a second decoding.
  return "GET /token?data=%3Fcode%3D4%252F0A%26state%3D" + std::string(state) + " " +
         std::string(version) + "\r\nHost: y\r\n\r\n";
}

// The server on an ephemeral port, awaiting kState, on its own thread.
class Server {
 public:
  explicit Server(std::chrono::milliseconds head_timeout = kAuthHeadTimeout) {
    auto listening = AuthCallbackServer::listen(0);
    EXPECT_TRUE(listening) << listening.error();
    server_ = std::move(listening).value();
    // Set before the thread starts, so serve() knows the state from its first request and the two
    // threads do not race on it.
    server_->expect_state(std::string(kState));
    thread_ = std::thread([this, head_timeout] { server_->serve(app_, head_timeout); });
  }
  // A result with the awaited state is the one way to stop the server.
  ~Server() {
    // Without this request serve() would keep running and the join below would block. After
    // wait_stopped() the thread is no longer joinable, so the join is skipped; a thread still
    // joinable when destroyed would terminate the whole test program.
    if (!server_->finished()) {
      if (auto socket = connect_loopback(port())) socket->write_all(token_request(kState));
    }
    if (thread_.joinable()) thread_.join();
  }
  std::uint16_t port() const { return server_->port(); }
  testing::FakeApp& app() { return *app_; }
  void wait_stopped() { thread_.join(); }
  bool stopped() const { return server_->finished(); }

 private:
  std::shared_ptr<testing::FakeApp> app_ = std::make_shared<testing::FakeApp>();
  std::shared_ptr<AuthCallbackServer> server_;
  std::thread thread_;
};

// Sends `pieces` (pausing between them), optionally ends sending, and reads until the server
// closes the connection.
std::string exchange(std::uint16_t port, const std::vector<std::string>& pieces,
                     bool end_sending = false) {
  auto socket = connect_loopback(port);
  // A marker distinct from the empty string, which means that the connection was accepted but
  // closed without an answer.
  if (!socket) return "<refused>";
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    // The pause makes it likely that the pieces reach the server in separate reads instead of
    // being merged by TCP.
    if (i > 0) std::this_thread::sleep_for(50ms);
    socket->write_all(pieces[i]);
  }
  // Closes the sending half alone: the server sees the end of input, and its answer can still be
  // read. A request without the empty line needs this, or the server would wait for the rest until
  // its head timeout.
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
  // One server takes all the cases in turn, so each exchange also shows that the one before it did
  // not stop the listener.
  Server server;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string answer = exchange(server.port(), c.pieces, c.end_sending);
    if (c.expect == Expect::Nothing) {
      EXPECT_EQ(answer, "");
      continue;
    }
    // Counts head and page together: kLandingHead takes 44 bytes, leaving 487 for the page. Any
    // edit to the page that changes its length has to change this number too.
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
  // Zero means the 200 ms passed with neither data nor a close, since either would make the socket
  // readable. The head timeout in use must therefore be longer than that.
  EXPECT_EQ(::poll(&entry, 1, 200), 0) << "answered before the head was complete";
  socket->write_all("\r\n");
  char buffer[1024];
  EXPECT_GT(socket->read_some(buffer, sizeof buffer), 0);
}

TEST(AuthCallbackServer, BoundsTheHeadInTimeAndSize) {
  Server server(300ms);
  // An idle connection is dropped after the time bound.
  auto idle = connect_loopback(server.port());
  ASSERT_TRUE(idle);
  char byte;
  // A read of zero is the end of the stream: the connection was closed without a single byte of
  // answer.
  EXPECT_EQ(idle->read_some(&byte, 1), 0);

  // A head that never ends is taken as it stands once the size bound is reached.
  std::string endless = "GET /?" + std::string(kAuthMaxHeadBytes + 4096, 'a');
  EXPECT_TRUE(exchange(server.port(), {endless}).starts_with(kLandingHead));
}

TEST(AuthCallbackServer, IdleConnectionsDoNotHoldUpTheBrowser) {
  // The bound is far longer than the test takes, so a prompt answer cannot be explained by idle
  // connections having expired.
  Server server(60s);
  // Declared after the server and so destroyed before it: these connections are closed by the time
  // ~Server joins the thread.
  std::vector<TcpSocket> idle;
  for (int i = 0; i < 5; ++i) idle.push_back(std::move(*connect_loopback(server.port())));
  idle[0].write_all("GET /?code=1 HTTP/1.1\r\n");  // and never the rest
  // Served while all five are still waiting for their time to run out.
  EXPECT_TRUE(exchange(server.port(), {"GET /?code=2 HTTP/1.1\r\n\r\n"}).starts_with(kLandingHead));
  for (TcpSocket& socket : idle) {
    pollfd entry{socket.fd(), POLLIN, 0};
    EXPECT_EQ(::poll(&entry, 1, 0), 0) << "an idle connection was closed first";
  }
}

TEST(AuthCallbackServer, ForwardsOnlyAResultCarryingTheAwaitedStateThenStops) {
  struct Case {
    const char* name;
    std::string request;
    std::optional<std::string> event;  // none: refused, and the server keeps waiting
  };
  const std::string state(kState);
  // The expected event is the data value as sent, still percent-encoded. Invalid UTF-8 is the
  // exception: C3 A9 is a valid sequence and stays, while the lone FF becomes EF BF BD, the
  // replacement character. In the case with the state inside another value, %253D decodes once to
  // %3D, so the text belongs to the value of code and does not count as a state parameter.
  const Case cases[] = {
      {"query", token_request(kState), "%3Fcode%3D4%252F0A%26state%3D" + state},
      {"fragment", "GET /token?data=%23access_token%3Dabc%26state%3D" + state + " HTTP/1.1\r\n\r\n",
       "%23access_token%3Dabc%26state%3D" + state},
      {"another protocol version", token_request(kState, "HTTP/1.0"),
       "%3Fcode%3D4%252F0A%26state%3D" + state},
      {"invalid UTF-8 is replaced",
       "GET /token?data=%3Fstate%3D" + state + "%26a\xC3\xA9\xFF HTTP/1.1\r\n\r\n",
       "%3Fstate%3D" + state + "%26a\xC3\xA9\xEF\xBF\xBD"},
      {"forged, without a state", "GET /token?data=%3Fcode%3D1 HTTP/1.1\r\n\r\n", std::nullopt},
      {"forged, another state", token_request("ffffffffffffffffffffffffffffffff"), std::nullopt},
      {"state only inside another value",
       "GET /token?data=%3Fcode%3Dstate%253D" + state + " HTTP/1.1\r\n\r\n", std::nullopt},
      {"empty data", "GET /token?data= HTTP/1.1\r\n\r\n", std::nullopt},
      {"no protocol", "GET /token?data=%3Fstate%3D" + state, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh server for each case, because an accepted result ends serve().
    Server server;
    const bool end_sending = c.request.find("\r\n\r\n") == std::string::npos;
    const std::string answer = exchange(server.port(), {c.request}, end_sending);
    if (!c.event) {
      EXPECT_EQ(answer, kRefused);
      EXPECT_TRUE(server.app().events.empty());
      EXPECT_TRUE(exchange(server.port(), {"GET / HTTP/1.1\r\n\r\n"}).starts_with(kLandingHead))
          << "still waiting for the real result";
      continue;
    }
    EXPECT_EQ(answer, kTokenAnswer);
    // Joining first guarantees that the event has been recorded and is visible to this thread, and
    // that serve() has returned before the refused connection is checked. The server object is
    // still alive at that point, so the port must be released by serve() ending, not by
    // destruction.
    server.wait_stopped();
    ASSERT_EQ(server.app().events.size(), 1u);
    EXPECT_EQ(server.app().events[0].first, "google-auth-success");
    EXPECT_EQ(server.app().events[0].second, *c.event);
    EXPECT_EQ(exchange(server.port(), {"GET / HTTP/1.1\r\n\r\n"}), "<refused>");
  }
}

TEST(AuthCallbackServer, ListensOnBothLoopbackAddresses) {
  Server server;
  TcpSocket v6(::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_in6 address{};
  address.sin6_family = AF_INET6;
  address.sin6_port = htons(server.port());
  address.sin6_addr = in6addr_loopback;
  // Uses the same port number as the IPv4 listener, so one port() value must hold for both
  // addresses.
  if (::connect(v6.fd(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    GTEST_SKIP() << "no IPv6 loopback here";
  }
  v6.write_all("GET /?code=1 HTTP/1.1\r\n\r\n");
  char buffer[64];
  ASSERT_GT(v6.read_some(buffer, sizeof buffer), 0);
  EXPECT_TRUE(std::string_view(buffer, 17).starts_with("HTTP/1.1 200 OK"));
}

TEST(AuthCallbackServer, RefusesToListenWhereAnotherProcessListens) {
  int error = 0;
  // Port 0 lets the system pick a free port, and holding the socket keeps that port occupied while
  // listen() tries it.
  auto v4 = listen_loopback(0, error);
  ASSERT_TRUE(v4);
  const std::uint16_t taken = local_port(*v4);
  auto listening = AuthCallbackServer::listen(taken);
  ASSERT_FALSE(listening);
  EXPECT_EQ(listening.error(),
            "The sign-in server cannot listen on 127.0.0.1:" + std::to_string(taken) +
                ": Address already in use (os error 98)");

  // Here the port is taken on the IPv6 address alone. Listening must still fail as a whole rather
  // than carry on with just the IPv4 side.
  auto v6 = listen_loopback6(0, error);
  if (!v6) GTEST_SKIP() << "no IPv6 loopback here";
  const std::uint16_t taken6 = local_port(*v6);
  auto beside = AuthCallbackServer::listen(taken6);
  ASSERT_FALSE(beside);
  EXPECT_EQ(beside.error(), "The sign-in server cannot listen on [::1]:" + std::to_string(taken6) +
                                ": Address already in use (os error 98)");
}

TEST(AuthCallbackServer, ReadsTheStateOfAForwardedResult) {
  // The state is found in any position and after either an encoded ? or #. The name must match in
  // full, so xstate does not count, and a missing state gives an empty string.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"%3Fcode%3D4%252F0A%26state%3Dabc", "abc"},
      {"%3Fstate%3Dabc%26code%3D1", "abc"},
      {"%23access_token%3Dx%26state%3Dabc", "abc"},
      {"%3Fcode%3D1", ""},
      {"%3Fxstate%3Dabc", ""},
      {"", ""},
  };
  for (const auto& [data, state] : cases) EXPECT_EQ(forwarded_state(data), state) << data;
}

}  // namespace
}  // namespace kolvane
