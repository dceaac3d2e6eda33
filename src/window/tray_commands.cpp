/*
 * Carries out the tray, microphone and restart commands by passing them to the shared settings or
 * the shell. The close-to-tray flag is written and read under the same mutex, so a close request
 * sees a whole, current value.
 */
#include "window/tray_commands.h"

#include <mutex>

#include "base/app_handle.h"
#include "base/host_state.h"

namespace kolvane {

Status set_minimize_to_tray(bool enabled, const std::shared_ptr<WindowSettingsState>& state) {
  std::lock_guard lock(state->mutex);
  state->minimize_to_tray = enabled;
  return ok_status();
}

Status reset_microphone_permission(const std::shared_ptr<AppHandle>& app,
                                   const std::string& origin) {
  auto window = app ? app->window(kMainWindowLabel) : nullptr;
  if (!window) return fail("Nie odnaleziono głównego okna");
  // The window returns an error text on failure and nothing on success, hence the inverted-looking
  // test.
  if (auto error = window->reset_microphone_permission(origin)) {
    return fail("Błąd interakcji z WebView2: " + *error);
  }
  return ok_status();
}

Status relaunch(const std::shared_ptr<AppHandle>& app) {
  if (!app) return fail("no shell to restart the program");
  return app->relaunch();
}

bool closes_to_tray(WindowSettingsState& state) {
  std::lock_guard lock(state.mutex);
  return state.minimize_to_tray;
}

}  // namespace kolvane
