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

// Shows the window `main`, restores it when minimised and brings it forward; nothing when there
// is none.
void show_and_focus(shell::App& app);

// With close-to-tray on, a close request hides the window while the tray icon is shown (a click
// there brings it back) and minimises it where there is no tray area (`tray` null or not shown),
// since nothing but a second start would bring a hidden window back there.
void handle_window_event(WindowSettingsState& state, const shell::Tray* tray, shell::Window& window,
                         shell::WindowEvent& event);
void handle_second_instance(shell::App& app, const std::vector<std::string>& arguments,
                            const std::string& cwd);
void handle_tray_icon_event(shell::App& app, const shell::TrayIconEvent& event);
void handle_tray_menu_event(shell::App& app, const std::string& id);

}  // namespace kolvane
