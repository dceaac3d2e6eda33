#pragma once

// Run-time overrides of build settings: the environment variable KOLVANE_<KEY_IN_UPPER_SNAKE>
// ("googleApiUrl" -> KOLVANE_GOOGLE_API_URL) takes the place of a setting when it is set and not
// empty, so tests and local trial point the program at loopback stand-ins without a rebuild.
// Every reader of an override goes through here.

#include <optional>
#include <string>
#include <string_view>

namespace kolvane {

// "chatServerUrl" -> "KOLVANE_CHAT_SERVER_URL".
std::string override_variable(std::string_view key);

// The override of `key`, when the environment sets one.
std::optional<std::string> setting_override(std::string_view key);

// The override of `key`, or else the build setting's value.
std::string run_time_setting(std::string_view key, std::string_view built_in);

}  // namespace kolvane
