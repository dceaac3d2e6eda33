#pragma once

// Host commands of the close-to-tray flag, the web view's microphone decision and the restart.

#include <memory>
#include <string>

#include "base/result.h"

namespace kolvane {

class AppHandle;
struct WindowSettingsState;

Status set_minimize_to_tray(bool enabled, const std::shared_ptr<WindowSettingsState>& state);
Status reset_microphone_permission(const std::shared_ptr<AppHandle>& app,
                                   const std::string& origin);
// Restarts the program: null, then this instance ends; the error when the new process could not
// be started, and this instance runs on.
Status relaunch(const std::shared_ptr<AppHandle>& app);

// Whether a close request of the main window hides it instead (read under the state's lock).
bool closes_to_tray(WindowSettingsState& state);

}  // namespace kolvane
