#pragma once

// Builds the host's system-menu extension into the shell's window menu and routes the menu's
// commands and pop-ups to the host's handlers, where the platform would call the window procedure.

#include <cstdint>
#include <optional>

class QWidget;

namespace kolvane {

class AppHandle;
struct SystemMenuLayout;

// Loop thread. `app` is the process's application handle, kept for the whole run.
void install_host_system_menu(QWidget* window, AppHandle* app, const SystemMenuLayout& layout);

}  // namespace kolvane
