#include "settings_overrides.h"

#include <cctype>
#include <cstdlib>

#include <nlohmann/json.hpp>

#include "kolvane_manifest.h"

namespace kolvane {

std::string override_variable(std::string_view key) {
  std::string name = "KOLVANE_";
  for (const char c : key) {
    if (std::isupper(static_cast<unsigned char>(c))) name += '_';
    name += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  }
  return name;
}

std::vector<std::pair<std::string, std::string>> settings_overrides() {
  std::vector<std::pair<std::string, std::string>> found;
  for (const std::string_view key : manifest::kOverridableSettings) {
    const char* value = std::getenv(override_variable(key).c_str());
    if (value && *value) found.emplace_back(key, value);
  }
  return found;
}

std::string settings_overrides_json() {
  nlohmann::json object = nlohmann::json::object();
  for (const auto& [key, value] : settings_overrides()) {
    if (key.ends_with("Servers")) {
      auto list = nlohmann::json::array();
      std::size_t start = 0;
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
  return object.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace kolvane
