#pragma once

// The program's handlers for window events, tray clicks and menu choices, and later starts.
// Event-loop thread.

#include <string>
#include <vector>

#include "app.h"
#include "base/host_state.h"
#include "tray.h"

namespace kolvane {

// Items of the tray menu, top to bottom.
std::vector<shell::TrayItem> tray_menu_items();

// Shows the window `main` and brings it forward; nothing when there is none.
void show_and_focus(shell::App& app);

void handle_window_event(WindowSettingsState& state, shell::Window& window,
                         shell::WindowEvent& event);
void handle_second_instance(shell::App& app, const std::vector<std::string>& arguments,
                            const std::string& cwd);
void handle_tray_icon_event(shell::App& app, const shell::TrayIconEvent& event);
void handle_tray_menu_event(shell::App& app, const std::string& id);

}  // namespace kolvane
