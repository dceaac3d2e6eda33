/*
 * Collects the settings overridden for this run and renders them as JSON text, server lists as
 * arrays and the others as strings.
 */
#include "app/settings_overrides.h"

#include <utility>

#include <nlohmann/json.hpp>

#include "kolvane_manifest.h"

namespace kolvane {

std::vector<std::pair<std::string, std::string>> settings_overrides() {
  std::vector<std::pair<std::string, std::string>> found;
  for (const std::string_view key : manifest::kOverridableSettings) {
    if (auto value = setting_override(key)) found.emplace_back(key, std::move(*value));
  }
  return found;
}

std::string settings_overrides_json() {
  nlohmann::json object = nlohmann::json::object();
  for (const auto& [key, value] : settings_overrides()) {
    if (key.ends_with("Servers")) {
      auto list = nlohmann::json::array();
      std::size_t start = 0;
      // Empty items are dropped: "a,,b" is cut at starts 0, 2 and 3, the middle item is empty, and
      // the list becomes ["a","b"]. An empty value gives an empty list.
      while (start <= value.size()) {
        const std::size_t comma = value.find(',', start);
        const std::string item = value.substr(start, comma - start);
        if (!item.empty()) list.push_back(item);
        if (comma == std::string::npos) break;
        start = comma + 1;
      }
      object[key] = list;
    } else {
      object[key] = value;
    }
  }
  // Invalid UTF-8 from the environment becomes U+FFFD; the default handler would throw.
  return object.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace kolvane
