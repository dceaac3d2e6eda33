#pragma once

// The shell's built-in facilities. Others (tray, dialogs, opener...) live in files of their own.

#include <memory>
#include <string>

#include "app.h"

namespace kolvane::shell {

// `plugin:window|...`: show, hide, minimize, maximize, close, focus, dragging and state queries.
std::unique_ptr<Facility> make_window_facility();
// `plugin:app|...`: the application's name, version and identifier, and the shell's version.
std::unique_ptr<Facility> make_app_facility();
// A facility the shell registers without commands yet; every call answers "unsupported".
std::unique_ptr<Facility> make_placeholder_facility(std::string name);

}  // namespace kolvane::shell
