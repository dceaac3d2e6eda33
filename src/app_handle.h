#pragma once

// What the host's plain C++ core needs of the desktop shell. src/app/ implements these over the
// Qt shell; tests implement them with small fakes. Nothing here includes Qt.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

namespace kolvane {

// A window of the shell as commands see it (the injected `window` argument).
class WindowHandle {
 public:
  virtual ~WindowHandle() = default;
  virtual std::string label() const = 0;
};

// The application handle (the injected `app` / `appHandle` argument). Every member may be called
// from any thread unless it says otherwise.
class AppHandle {
 public:
  virtual ~AppHandle() = default;
  // Delivers a host event to the page's listeners, in call order.
  virtual void emit(const std::string& event, const nlohmann::json& payload) = 0;
  // The application's own local-data folder as the shell resolves it (the data folder rule takes
  // its parent), or an error text.
  virtual std::filesystem::path app_local_data_dir(std::string& error) const = 0;
  // Looks a window up by label; null when there is none.
  virtual std::shared_ptr<WindowHandle> window(const std::string& label) const = 0;
};

}  // namespace kolvane
