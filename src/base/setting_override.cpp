/*
 * Derives a variable name from the key, reads the environment on each call and falls back to the
 * built-in value.
 */
#include "base/setting_override.h"

#include <cctype>
#include <cstdlib>

namespace kolvane {

std::string override_variable(std::string_view key) {
  std::string name = "KOLVANE_";
  for (const char c : key) {
    // Each capital gets its own underscore, so "userID" gives KOLVANE_USER_I_D.
    if (std::isupper(static_cast<unsigned char>(c))) name += '_';
    name += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  }
  return name;
}

std::optional<std::string> setting_override(std::string_view key) {
  const char* value = std::getenv(override_variable(key).c_str());
  if (!value || !*value) return std::nullopt;
  return std::string(value);
}

std::string run_time_setting(std::string_view key, std::string_view built_in) {
  return setting_override(key).value_or(std::string(built_in));
}

}  // namespace kolvane
