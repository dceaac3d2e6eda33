/*
 * Starts a Google sign-in: makes a fresh random state, registers it with a loopback server, then
 * opens the browser on the authorization address carrying that state. A server still waiting on
 * the port is reused, otherwise a new one is bound and served on a detached thread. The call
 * returns without waiting for the result, which the server's thread delivers.
 */
#include "net/google_login.h"

#include <sodium.h>

#include <map>
#include <mutex>
#include <stdexcept>
#include <system_error>
#include <thread>

#include "base/app_handle.h"
#include "kolvane_settings.h"
#include "net/auth_callback_server.h"

namespace kolvane {

namespace {

constexpr std::string_view kDriveFileScopePath = "/auth/drive.file";
constexpr std::size_t kStateBytes = 16;

std::string random_state() {
  if (sodium_init() < 0) throw std::runtime_error("no source of randomness for the sign-in state");
  unsigned char bytes[kStateBytes];
  randombytes_buf(bytes, sizeof bytes);
  // Two hex digits for each byte and the closing zero: 16 bytes need 33 characters. Hex needs no
  // escaping in the address.
  char hex[kStateBytes * 2 + 1];
  return sodium_bin2hex(hex, sizeof hex, bytes, sizeof bytes);
}

// The loopback servers still waiting, by port: a port holds one listener per process, so a new
// sign-in joins the waiting server instead of failing to bind.
struct WaitingServers {
  std::mutex mutex;
  // Weak, so the map keeps no server alive; the serving thread owns it, and the entry expires once
  // that thread lets go.
  std::map<std::uint16_t, std::weak_ptr<AuthCallbackServer>> by_port;
};

WaitingServers& waiting_servers() {
  static WaitingServers servers;
  return servers;
}

}  // namespace

// Joins the parts as given, without escaping, so callers must pass text already fit for a query.
std::string google_authorization_url(std::string_view authorize_endpoint,
                                     std::string_view client_id, std::uint16_t port,
                                     std::string_view nonce, std::string_view drive_file_scope,
                                     std::string_view state) {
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
  url += "&state=";
  url += state;
  return url;
}

std::string google_authorization_url(std::uint16_t port, std::string_view state) {
  // The scope names the provider's API by its canonical address, never a run-time override.
  const std::string scope = std::string(settings::googleApiUrl) + std::string(kDriveFileScopePath);
  return google_authorization_url(settings::googleAuthorizeUrl, settings::oauthClientId, port,
                                  settings::signInNonce, scope, state);
}

Status start_google_login(const std::shared_ptr<AppHandle>& app, std::uint16_t port) {
  if (!app) return fail("Failed to open browser: no application");
  WaitingServers& servers = waiting_servers();
  // Held to the end, so two sign-ins started together cannot both find no server and both try to
  // bind.
  std::lock_guard lock(servers.mutex);
  std::shared_ptr<AuthCallbackServer> server = servers.by_port[port].lock();
  const bool fresh = !server || server->finished();
  if (fresh) {
    auto listening = AuthCallbackServer::listen(port);
    if (!listening) return listening.failure();
    server = std::move(listening).value();
  }
  const std::string state = random_state();
  // Registered before the browser opens, or a quick answer could arrive while its state is still
  // unknown.
  server->expect_state(state);
  std::string error;
  // Uses the port actually bound, which differs from `port` when that is 0.
  if (!app->open_url(google_authorization_url(server->port(), state), error)) {
    return fail("Failed to open browser: " + error);  // a fresh server closes with `server`
  }
  if (fresh) {
    try {
      // The listener is already open, so a browser that connects before this thread runs waits in
      // its queue. The captured pointers keep server and app alive while serving.
      std::thread([server, app] { server->serve(app); }).detach();
    } catch (const std::system_error& e) {
      return fail(std::string("The sign-in server cannot start: ") + e.what());
    }
    // Recorded only once its thread runs, so a later sign-in never joins a server that nobody
    // serves.
    servers.by_port[port] = server;
  }
  return ok_status();
}

Status start_google_login(const std::shared_ptr<AppHandle>& app) {
  return start_google_login(app, kAuthCallbackPort);
}

}  // namespace kolvane
