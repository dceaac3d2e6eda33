#pragma once

// The host core's view of the shell: AppHandle and WindowHandle over the Qt shell, the command
// hook that turns the shell's calls into invocations, and the scheme seam's adapter.

#include <functional>
#include <memory>
#include <string>

#include "app.h"
#include "app/shell_parts.h"
#include "base/app_handle.h"
#include "base/host_state.h"
#include "media/media_types.h"

namespace kolvane {

class ShellWindowHandle final : public WindowHandle {
 public:
  // `host_app` is the application handle whose handlers the window's menu calls; may be null for
  // a handle that never installs the menu.
  // `parts` reaches the web view's permissions; may be null likewise.
  // `gate` is the one every path from the host's threads into the shell passes.
  ShellWindowHandle(shell::App& app, std::string label, std::shared_ptr<ShellGate> gate,
                    AppHandle* host_app = nullptr, ShellParts* parts = nullptr)
      : app_(app),
        label_(std::move(label)),
        gate_(std::move(gate)),
        host_app_(host_app),
        parts_(parts) {}
  std::string label() const override { return label_; }
  std::optional<bool> always_on_top() const override;
  bool set_always_on_top(bool on) override;
  bool set_alpha(std::uint8_t alpha) override;
  bool send_system_command(std::uint32_t command) override;
  bool has_native_window() const override;
  void install_system_menu(const SystemMenuLayout& layout) override;
  std::optional<std::string> reset_microphone_permission(const std::string& origin) override;

 private:
  QWidget* widget() const;

  shell::App& app_;
  std::string label_;
  std::shared_ptr<ShellGate> gate_;
  AppHandle* host_app_;
  ShellParts* parts_;
};

// Every member reaches the shell only through the gate: the media scheme's threads and the
// pools' tasks may still call while the program ends, when the shell is about to go. Once the
// gate has closed, each answers as if the shell could not help.
class ShellAppHandle final : public AppHandle {
 public:
  explicit ShellAppHandle(shell::App& app, ShellParts* parts = nullptr)
      : app_(app), parts_(parts), gate_(parts ? parts->gate : std::make_shared<ShellGate>()) {}
  void emit(const std::string& event, const nlohmann::json& payload) override;
  std::filesystem::path app_local_data_dir(std::string& error) const override;
  std::shared_ptr<WindowHandle> window(const std::string& label) const override;
  std::string first_ui_language() const override;
  bool open_url(const std::string& url, std::string& error) override;
  Status relaunch() override;
  std::shared_ptr<const std::atomic<bool>> quitting() const override;
  bool take_chosen_save_path(const std::string& path) override;

 private:
  shell::App& app_;
  ShellParts* parts_;
  // Its own share: threads of the runtime may emit after the shell parts are gone.
  std::shared_ptr<ShellGate> gate_;
};

// Hands a shell call to the host's dispatcher; a name it does not know answers
// "Command {} not found". Answers pass through `gate`.
void invoke_host_command(const HostState& host, shell::App* app, std::shared_ptr<ShellGate> gate,
                         shell::Call call);

// A handler of the host's `media` scheme as the shell calls it.
using MediaHandler = std::function<void(MediaRequest, std::shared_ptr<MediaResponder>)>;
shell::SchemeHandler adapt_media_handler(MediaHandler handler);

}  // namespace kolvane
