#pragma once

// Starts a Google sign-in in the user's browser: opens the provider's authorization page, whose
// redirect comes back to the loopback sign-in server on this machine.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"

namespace kolvane {

class AppHandle;

// The body of the loopback sign-in server's thread.
using AuthServerBody = std::function<void(std::shared_ptr<AppHandle> app, std::uint16_t port)>;

// The authorization URL; the values are inserted as they are (none needs encoding).
std::string google_authorization_url(std::string_view authorize_endpoint,
                                     std::string_view client_id, std::uint16_t port,
                                     std::string_view nonce, std::string_view drive_file_scope);

// The authorization URL from the build settings.
std::string google_authorization_url();

// Opens the page, then runs `server` on a detached thread of its own; the error text when the
// browser could not be opened (no server is started then).
Status start_google_login(const std::shared_ptr<AppHandle>& app, const AuthServerBody& server);

// The command's body: the page, then the loopback sign-in server.
Status start_google_login(const std::shared_ptr<AppHandle>& app);

}  // namespace kolvane
