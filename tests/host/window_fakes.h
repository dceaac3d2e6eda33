/*
 * Lets host tests run without a real shell. Most calls that act on the window or application
 * append their arguments to public vectors, while queries answer from public fields that a test
 * sets beforehand. set_always_on_top instead overwrites topmost, so a later always_on_top call
 * sees the change. The process-wide menu values live outside both classes and need the separate
 * reset.
 */
#pragma once

// A main window and application handle that record what the host asks of the shell.

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/app_handle.h"
#include "window/system_menu.h"

namespace kolvane::testing {

class RecordingWindow : public WindowHandle {
 public:
  std::string label() const override { return "main"; }
  std::optional<bool> always_on_top() const override {
    // Clearing topmost_known imitates a window whose state cannot be read, whatever topmost holds.
    return topmost_known ? std::optional(topmost) : std::nullopt;
  }
  bool set_always_on_top(bool on) override {
    topmost = on;
    return true;
  }
  bool set_alpha(std::uint8_t value) override {
    alphas.push_back(value);
    return true;
  }
  bool send_system_command(std::uint32_t command) override {
    commands.push_back(command);
    return true;
  }
  bool has_native_window() const override { return native; }
  void install_system_menu(const SystemMenuLayout& layout) override { installed.push_back(layout); }

  bool topmost = false;
  bool topmost_known = true;
  bool native = true;
  std::vector<std::uint8_t> alphas;
  std::vector<std::uint32_t> commands;
  std::vector<SystemMenuLayout> installed;
};

class RecordingApp : public AppHandle {
 public:
  void emit(const std::string& event, const nlohmann::json& payload) override {
    events.emplace_back(event, payload);
  }
  std::filesystem::path app_local_data_dir(std::string& error) const override {
    error = "none";
    return {};
  }
  std::shared_ptr<WindowHandle> window(const std::string& label) const override {
    return label == "main" ? main : nullptr;
  }
  std::string first_ui_language() const override { return language; }
  bool open_url(const std::string& url, std::string& error) override {
    // The URL is recorded even when the call is set to fail. An empty open_error means success;
    // any other text is handed back as the error with false.
    opened.push_back(url);
    error = open_error;
    return open_error.empty();
  }

  std::shared_ptr<RecordingWindow> main = std::make_shared<RecordingWindow>();
  std::string language = "en-US";
  std::string open_error;
  std::vector<std::pair<std::string, nlohmann::json>> events;
  std::vector<std::string> opened;
};

// Puts the process-wide values back to their start.
inline void reset_system_menu_values() {
  // A new window or application object does not touch these, so a value left out here would carry
  // over from one test to the next.
  CURRENT_OPACITY = 0;
  CURRENT_VIEW_PRESET = 0;
  CURRENT_PRIORITY_CLASS = kNormalPriorityClass;
  OPACITY_MENU = 0;
  PRIORITY_MENU = 0;
  VIEW_MODE_MENU = 0;
  INTERFACE_LANGUAGE = kNoInterfaceLanguage;
}

}  // namespace kolvane::testing
