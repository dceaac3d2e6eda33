/*
 * Decides what closing the window, clicking the tray icon, choosing a tray item or starting the
 * program again does. A second start, a left click and the "show" item all end in show_and_focus,
 * which undoes the hiding or minimising done by handle_window_event.
 */
#include "app/tray_handlers.h"

#include <QWidget>

#include "base/app_handle.h"
#include "window/tray_commands.h"

namespace kolvane {

namespace {

// These ids tie tray_menu_items to handle_tray_menu_event; an id matching neither does nothing
// there.
constexpr const char* kShowItem = "show";
constexpr const char* kQuitItem = "quit";

}  // namespace

std::vector<shell::TrayItem> tray_menu_items() {
  return {{kShowItem, "Otwórz Kolvane"}, {kQuitItem, "Zamknij"}};
}

void show_and_focus(shell::App& app) {
  shell::Window* window = app.window(kMainWindowLabel);
  if (!window) return;
  QWidget* widget = window->widget();
  // A minimised window is restored (maximised again if it was): where no task bar offers a way
  // back, a second start or the tray is the only one.
  if (widget->isMinimized()) widget->setWindowState(widget->windowState() & ~Qt::WindowMinimized);
  // The window may have been hidden to the tray, so it is shown before being raised and activated.
  widget->show();
  widget->raise();
  widget->activateWindow();
}

void handle_window_event(WindowSettingsState& state, const shell::Tray* tray, shell::Window& window,
                         shell::WindowEvent& event) {
  if (event.kind() != shell::WindowEvent::Kind::CloseRequested) return;
  // With close-to-tray off the event is left untouched and the close goes ahead.
  if (!closes_to_tray(state)) return;
  event.prevent_close();
  if (tray && tray->shown()) {
    window.widget()->hide();
  } else {
    window.widget()->showMinimized();
  }
}

void handle_second_instance(shell::App& app, const std::vector<std::string>&, const std::string&) {
  show_and_focus(app);
}

void handle_tray_icon_event(shell::App& app, const shell::TrayIconEvent& event) {
  if (event.kind == shell::TrayIconEvent::Kind::Click &&
      event.button == shell::TrayIconEvent::Button::Left) {
    show_and_focus(app);
  }
}

void handle_tray_menu_event(shell::App& app, const std::string& id) {
  if (id == kQuitItem) {
    app.exit(0);
  } else if (id == kShowItem) {
    show_and_focus(app);
  }
}

}  // namespace kolvane
