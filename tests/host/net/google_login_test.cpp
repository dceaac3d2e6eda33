/*
 * Checks the sign-in flow from both sides: the address the browser is sent to, and the loopback
 * server that takes the result. A recording app stands in for the browser, and the tests read the
 * port and state back out of the address it was given, then speak plain HTTP to that port.
 * Listening comes before opening the page, so a port that is taken must open no page, and a
 * browser that fails must leave no server.
 */
#include "net/google_login.h"

#include <gtest/gtest.h>

#include <chrono>
#include <regex>
#include <thread>

#include "kolvane_settings.h"
#include "net/auth_callback_server.h"
#include "window_fakes.h"

namespace kolvane {
namespace {

TEST(GoogleLogin, AuthorizationUrlKeepsItsParameterOrder) {
  EXPECT_EQ(google_authorization_url("https://accounts.example/o/oauth2/v2/auth",
                                     "12345678901-abc.apps.example", 1421, "abcdefg123",
                                     "https://api.example/auth/drive.file", "0f1e"),
            "https://accounts.example/o/oauth2/v2/auth?client_id=12345678901-abc.apps.example"
            "&redirect_uri=http://localhost:1421&response_type=code"
            "&scope=openid%20email%20profile%20https://api.example/auth/drive.file"
            "&access_type=offline&prompt=consent&nonce=abcdefg123&state=0f1e");

  const std::string from_settings = google_authorization_url(1421, "0f1e");
  // rfind with position 0 can match only at the start, so this is a prefix test on the endpoint
  // and client id from the settings.
  EXPECT_EQ(from_settings.rfind(std::string(settings::googleAuthorizeUrl) +
                                    "?client_id=" + std::string(settings::oauthClientId) + "&",
                                0),
            0u);
  EXPECT_TRUE(
      from_settings.ends_with("&nonce=" + std::string(settings::signInNonce) + "&state=0f1e"));
}

// The loopback port and the state the opened page names.
std::pair<std::uint16_t, std::string> port_and_state(const std::string& url) {
  const std::size_t port_at = url.find("localhost:") + 10;
  // Skips the 7 characters of "&state=" and takes the rest, which works only while state is the
  // last parameter.
  const std::size_t state_at = url.find("&state=") + 7;
  return {static_cast<std::uint16_t>(std::stoi(url.substr(port_at))), url.substr(state_at)};
}

// Sends one request to the loopback server and reads its whole answer.
std::string ask(std::uint16_t port, const std::string& request) {
  auto socket = connect_loopback(port);
  if (!socket) return "<refused>";
  socket->write_all(request);
  std::string answer;
  char buffer[1024];
  // The answer ends where the server closes the connection; no length is parsed.
  for (std::ptrdiff_t n; (n = socket->read_some(buffer, sizeof buffer)) > 0;) {
    answer.append(buffer, static_cast<std::size_t>(n));
  }
  return answer;
}

std::string result_with(const std::string& state) {
  // The data value is itself percent-encoded: it decodes to "?code=1&state=" followed by the
  // state.
  return "GET /token?data=%3Fcode%3D1%26state%3D" + state + " HTTP/1.1\r\n\r\n";
}

TEST(GoogleLogin, ListensFirstThenOpensThePageWithAFreshState) {
  // A free port of our own, so the test never meets a real sign-in.
  std::uint16_t port = 0;
  {
    // Port 0 lets the system pick a free one; the probe closes at the end of this block, so the
    // sign-in can then listen there.
    auto probe = listen_loopback(0);
    port = local_port(*probe);
  }
  auto app = std::make_shared<testing::RecordingApp>();
  ASSERT_TRUE(start_google_login(app, port).ok());
  ASSERT_TRUE(start_google_login(app, port).ok()) << "a second sign-in joins the waiting server";
  ASSERT_EQ(app->opened.size(), 2u);
  const auto [first_port, first] = port_and_state(app->opened[0]);
  const auto [second_port, second] = port_and_state(app->opened[1]);
  EXPECT_EQ(first_port, port);
  EXPECT_EQ(second_port, port);
  EXPECT_TRUE(std::regex_match(first, std::regex("[0-9a-f]{32}")));
  EXPECT_NE(first, second);

  // A forged result is refused; one of our sign-ins ends the server.
  EXPECT_TRUE(ask(port, result_with(std::string(32, 'f'))).starts_with("HTTP/1.1 403"));
  // The first state is still accepted after a second sign-in was started.
  EXPECT_TRUE(ask(port, result_with(first)).ends_with("\r\n\r\nOK"));
  // The server may still be closing after its answer, so refusal is polled for, with at most 200
  // pauses of 10 ms, or 2 s of sleeping.
  for (int i = 0; i < 200 && ask(port, "GET / HTTP/1.1\r\n\r\n") != "<refused>"; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(ask(port, "GET / HTTP/1.1\r\n\r\n"), "<refused>");
  ASSERT_EQ(app->events.size(), 1u);
  EXPECT_EQ(app->events[0].first, "google-auth-success");
}

TEST(GoogleLogin, FailsWithoutOpeningAnythingItCannotServe) {
  // The port is taken: an error, and the browser is never asked.
  auto taken = listen_loopback(0);
  const std::uint16_t port = local_port(*taken);
  auto app = std::make_shared<testing::RecordingApp>();
  const Status busy = start_google_login(app, port);
  ASSERT_FALSE(busy.ok());
  EXPECT_TRUE(busy.error().starts_with("The sign-in server cannot listen on 127.0.0.1:"))
      << busy.error();
  EXPECT_TRUE(app->opened.empty());

  // The browser cannot be opened: no server is left listening.
  taken.reset();
  app->open_error = "no handler for https";
  const Status unopened = start_google_login(app, port);
  ASSERT_FALSE(unopened.ok());
  EXPECT_EQ(unopened.error(), "Failed to open browser: no handler for https");
  // The fake app records the address even when opening fails, and the earlier attempt added none.
  EXPECT_EQ(app->opened.size(), 1u);
  EXPECT_EQ(ask(port, "GET / HTTP/1.1\r\n\r\n"), "<refused>");
}

}  // namespace
}  // namespace kolvane
