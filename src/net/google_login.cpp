#include "net/google_login.h"

#include <thread>

#include "base/app_handle.h"
#include "kolvane_settings.h"
#include "net/auth_callback_server.h"

namespace kolvane {

namespace {

constexpr std::string_view kDriveFileScopePath = "/auth/drive.file";

}  // namespace

std::string google_authorization_url(std::string_view authorize_endpoint,
                                     std::string_view client_id, std::uint16_t port,
                                     std::string_view nonce, std::string_view drive_file_scope) {
  std::string url(authorize_endpoint);
  url += "?client_id=";
  url += client_id;
  url += "&redirect_uri=http://localhost:" + std::to_string(port);
  url += "&response_type=code";
  url += "&scope=openid%20email%20profile%20";
  url += drive_file_scope;
  url += "&access_type=offline";
  url += "&prompt=consent";
  url += "&nonce=";
  url += nonce;
  return url;
}

std::string google_authorization_url() {
  // The scope names the provider's API by its canonical address, never a run-time override.
  const std::string scope = std::string(settings::googleApiUrl) + std::string(kDriveFileScopePath);
  return google_authorization_url(settings::googleAuthorizeUrl, settings::oauthClientId,
                                  kAuthCallbackPort, settings::signInNonce, scope);
}

Status start_google_login(const std::shared_ptr<AppHandle>& app, const AuthServerBody& server) {
  std::string error;
  if (!app || !app->open_url(google_authorization_url(), error)) {
    return fail("Failed to open browser: " + error);
  }
  if (server) std::thread(server, app, kAuthCallbackPort).detach();
  return ok_status();
}

Status start_google_login(const std::shared_ptr<AppHandle>& app) {
  return start_google_login(app, run_auth_callback_server);
}

}  // namespace kolvane
