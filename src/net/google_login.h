#pragma once

// Starts a Google sign-in in the user's browser: opens the provider's authorization page, whose
// redirect comes back to the loopback sign-in server on this machine.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "base/result.h"

namespace kolvane {

class AppHandle;

// The authorization URL; the values are inserted as they are (none needs encoding). `state` is
// the sign-in's own random value, which the loopback server requires of the result.
std::string google_authorization_url(std::string_view authorize_endpoint,
                                     std::string_view client_id, std::uint16_t port,
                                     std::string_view nonce, std::string_view drive_file_scope,
                                     std::string_view state);

// The authorization URL from the build settings.
std::string google_authorization_url(std::uint16_t port, std::string_view state);

// Listens on the loopback port first (an error text when it is taken), then opens the page; the
// server serves on a detached thread of its own. A server of an earlier sign-in that is still
// waiting serves this one too. The error text when the browser could not be opened (no server
// is started then).
Status start_google_login(const std::shared_ptr<AppHandle>& app, std::uint16_t port);

// The command's body, on port 1421.
Status start_google_login(const std::shared_ptr<AppHandle>& app);

}  // namespace kolvane
