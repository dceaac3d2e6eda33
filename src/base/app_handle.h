#pragma once

// What the host's plain C++ core needs of the desktop shell. src/app/ implements these over the
// Qt shell; tests implement them with small fakes. Nothing here includes Qt.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "base/result.h"

namespace kolvane {

// The label of the program's one window.
inline constexpr char kMainWindowLabel[] = "main";

struct SystemMenuLayout;

// A window of the shell as commands see it (the injected `window` argument).
class WindowHandle {
 public:
  virtual ~WindowHandle() = default;
  virtual std::string label() const = 0;

  // Window facilities of the system menu and the window commands; event-loop thread unless
  // said otherwise. The defaults stand for a shell that cannot do it.

  // Whether the window stays on top of others; none when the shell cannot tell.
  virtual std::optional<bool> always_on_top() const { return std::nullopt; }
  virtual bool set_always_on_top(bool /*on*/) { return false; }
  // Window transparency as a layered-window alpha (255 = opaque); false without a native window.
  virtual bool set_alpha(std::uint8_t /*alpha*/) { return false; }
  // Sends a window system command (maximize, restore, move, size...) through the window's
  // system-menu handling, as if chosen in the menu; false without a native window.
  virtual bool send_system_command(std::uint32_t /*command*/) { return false; }
  // Whether the native window exists yet. Any thread.
  virtual bool has_native_window() const { return false; }
  // Adds the host's items to the window's system menu and routes the menu's commands and
  // pop-ups to the host's handlers (system_menu.h). Any thread; the work runs on the event loop.
  virtual void install_system_menu(const SystemMenuLayout& /*layout*/) {}
  // Returns the web view's stored microphone decision for an origin to its default; none when
  // done, else the shell's description of why it could not reach the web view.
  virtual std::optional<std::string> reset_microphone_permission(const std::string& /*origin*/) {
    return "no web view";
  }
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
  // The first of the user's interface languages as a tag ("pl-PL"); empty when unknown.
  virtual std::string first_ui_language() const { return {}; }
  // Opens a URL with the system's default handler; false with the opener's error text.
  virtual bool open_url(const std::string& /*url*/, std::string& error) {
    error = "no opener";
    return false;
  }
  // Starts the program again with the same arguments, then ends this instance; when the new
  // process cannot be started this one runs on and the error says why. Event-loop thread.
  virtual Status relaunch() { return fail("no shell to restart the program"); }
  // Set once the program has begun to end: long work (a download) stops rather than keep the
  // process alive; from then on nothing reaches the shell. Null where the program never ends.
  virtual std::shared_ptr<const std::atomic<bool>> quitting() const { return nullptr; }
  // True when the save dialog answered exactly `path` a short while ago; each answer is good for
  // one call. Without a dialog nothing is accepted.
  virtual bool take_chosen_save_path(const std::string& /*path*/) { return false; }
};

}  // namespace kolvane
