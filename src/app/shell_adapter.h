#pragma once

// The host core's view of the shell: AppHandle and WindowHandle over the Qt shell, the command
// hook that turns the shell's calls into invocations, and the scheme seam's adapter.

#include <functional>
#include <memory>
#include <string>

#include "app.h"
#include "app_handle.h"
#include "host_state.h"
#include "media_types.h"

namespace kolvane {

class ShellWindowHandle final : public WindowHandle {
 public:
  ShellWindowHandle(shell::App& app, std::string label) : app_(app), label_(std::move(label)) {}
  std::string label() const override { return label_; }

 private:
  [[maybe_unused]] shell::App& app_;
  std::string label_;
};

class ShellAppHandle final : public AppHandle {
 public:
  explicit ShellAppHandle(shell::App& app) : app_(app) {}
  void emit(const std::string& event, const nlohmann::json& payload) override;
  std::filesystem::path app_local_data_dir(std::string& error) const override;
  std::shared_ptr<WindowHandle> window(const std::string& label) const override;

 private:
  shell::App& app_;
};

// Hands a shell call to the host's dispatcher; a name it does not know answers
// "Command {} not found".
void invoke_host_command(const HostState& host, shell::App* app, shell::Call call);

// A handler of the host's `media` scheme as the shell calls it.
using MediaHandler = std::function<void(MediaRequest, std::shared_ptr<MediaResponder>)>;
shell::SchemeHandler adapt_media_handler(MediaHandler handler);

}  // namespace kolvane
