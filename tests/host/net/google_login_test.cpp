#include "net/google_login.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "kolvane_settings.h"
#include "window_fakes.h"

namespace kolvane {
namespace {

TEST(GoogleLogin, AuthorizationUrlKeepsItsParameterOrder) {
  EXPECT_EQ(google_authorization_url("https://accounts.example/o/oauth2/v2/auth",
                                     "12345678901-abc.apps.example", 1421, "abcdefg123",
                                     "https://api.example/auth/drive.file"),
            "https://accounts.example/o/oauth2/v2/auth?client_id=12345678901-abc.apps.example"
            "&redirect_uri=http://localhost:1421&response_type=code"
            "&scope=openid%20email%20profile%20https://api.example/auth/drive.file"
            "&access_type=offline&prompt=consent&nonce=abcdefg123");

  const std::string from_settings = google_authorization_url();
  EXPECT_EQ(from_settings.rfind(std::string(settings::googleAuthorizeUrl) +
                                    "?client_id=" + std::string(settings::oauthClientId) + "&",
                                0),
            0u);
  EXPECT_TRUE(from_settings.ends_with("&nonce=" + std::string(settings::signInNonce)));
}

TEST(GoogleLogin, OpensTheBrowserThenStartsTheServer) {
  struct Case {
    std::string open_error;
    std::optional<std::string> answer;
    bool server_started;
  };
  const Case cases[] = {
      {"", std::nullopt, true},
      {"no handler for https", "Failed to open browser: no handler for https", false},
  };
  for (const Case& c : cases) {
    auto app = std::make_shared<testing::RecordingApp>();
    app->open_error = c.open_error;
    std::atomic<int> port{0};
    const auto answer =
        start_google_login(app, [&port](std::shared_ptr<AppHandle>, std::uint16_t p) { port = p; });
    EXPECT_EQ(answer.ok() ? std::nullopt : std::optional(answer.error()), c.answer);
    EXPECT_EQ(app->opened, std::vector<std::string>{google_authorization_url()});
    for (int i = 0; i < 200 && c.server_started && port == 0; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(port.load(), c.server_started ? 1421 : 0);
  }
}

}  // namespace
}  // namespace kolvane
