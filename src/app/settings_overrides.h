#pragma once

// Run-time overrides of the build settings that name addresses (hosts by role): environment
// variables named KOLVANE_<KEY_IN_UPPER_SNAKE>, e.g. KOLVANE_CHAT_SERVER_URL. Tests and local
// trial point the program at loopback stand-ins this way without a rebuild.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/setting_override.h"

namespace kolvane {

// The overridable settings that are set in the environment, as (key, value).
std::vector<std::pair<std::string, std::string>> settings_overrides();

// The overrides as the JSON object the interface reads (lists of servers split at commas).
std::string settings_overrides_json();

}  // namespace kolvane
