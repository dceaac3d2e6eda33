/*
 * Answers window commands by name. The facility at the end looks the name up in one static table,
 * finds the target window, runs the entry on its widget and replies with the JSON text that the
 * entry returns. Entries that change the window return null, and queries return a value built by
 * the small JSON helpers at the top. Sizes and positions are reported as Qt's logical pixels
 * multiplied by a device pixel ratio.
 */
#include <QCursor>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPalette>
#include <QScreen>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <QWidget>
#include <QWindow>

#include <functional>
#include <map>

#include "facilities.h"
#include "main_window.h"
#include "window_menu.h"

namespace kolvane::shell {

namespace {

// A QJsonDocument holds only an array or an object, so a bare value is wrapped in an array and the
// two brackets are cut off again: the text dark becomes ["dark"] and then "dark", with its quotes
// and escapes in place.
std::string json(const QJsonValue& value) {
  return QJsonDocument(QJsonArray{value})
      .toJson(QJsonDocument::Compact)
      .mid(1)
      .chopped(1)
      .toStdString();
}

std::string boolean(bool b) { return b ? "true" : "false"; }

// Turns logical into device pixels and rounds to whole ones: 801 x 600 at a scale of 1.5 gives
// 1202 x 900.
QJsonObject size_of(QSize s, qreal scale) {
  return {{"width", qRound(s.width() * scale)}, {"height", qRound(s.height() * scale)}};
}

QJsonObject point_of(QPoint p, qreal scale) {
  return {{"x", qRound(p.x() * scale)}, {"y", qRound(p.y() * scale)}};
}

// Accepts a null screen and answers JSON null for it, so callers can pass on the result of a
// screen lookup unchecked.
QJsonValue monitor(const QScreen* screen) {
  if (!screen) return QJsonValue::Null;
  const qreal scale = screen->devicePixelRatio();
  return QJsonObject{{"name", screen->name()},
                     {"size", size_of(screen->geometry().size(), scale)},
                     {"position", point_of(screen->geometry().topLeft(), scale)},
                     {"scaleFactor", scale}};
}

// Changing window flags recreates the native window, which hides it; show it again as it was.
void set_flag(QWidget* w, Qt::WindowType flag, bool on) {
  // Must be read before the flag changes, since afterwards the window is hidden in either case.
  const bool visible = w->isVisible();
  w->setWindowFlag(flag, on);
  if (visible) w->show();
}

using Command = std::function<std::string(QWidget*, const QJsonObject&)>;

// The table is built on the first call and shared from then on. The transparent comparison
// std::less<> lets the facility look up a string_view without making a string first. Each entry
// returns finished JSON text, not a plain string: a text result needs its quotes, which json()
// adds.
const std::map<std::string, Command, std::less<>>& commands() {
  static const std::map<std::string, Command, std::less<>> table{
      // Changing commands.
      {"show", [](QWidget* w, auto&) { return w->show(), "null"; }},
      {"hide", [](QWidget* w, auto&) { return w->hide(), "null"; }},
      {"close", [](QWidget* w, auto&) { return w->close(), "null"; }},
      {"minimize", [](QWidget* w, auto&) { return w->showMinimized(), "null"; }},
      {"unminimize",
       [](QWidget* w, auto&) {
         // Clears only the minimized bit, so a window that was maximized before comes back
         // maximized; showNormal() would lose that.
         if (w->isMinimized()) w->setWindowState(w->windowState() & ~Qt::WindowMinimized);
         w->show();
         return "null";
       }},
      {"toggle_maximize",
       [](QWidget* w, auto&) {
         // The comma binds looser than the conditional, so one of the two calls runs first and
         // "null" is the result either way.
         return w->isMaximized() ? w->showNormal() : w->showMaximized(), "null";
       }},
      {"internal_show_system_menu",
       [](QWidget* w, const QJsonObject& a) {
         // A right click on the page's drag region, as on a caption: the window menu at the
         // pointer, given in the page's CSS pixels.
         auto* main = qobject_cast<MainWindow*>(w);
         // Another kind of widget has no page to take the zoom from; the command then does nothing
         // but still succeeds.
         if (!main) return "null";
         // CSS pixels grow with the page's zoom: x = 100 at a zoom of 1.25 lies 125 logical pixels
         // from the view's left edge, and mapToGlobal() then makes that a screen position.
         const qreal zoom = main->page()->zoomFactor();
         const QPointF at(a.value("x").toDouble() * zoom, a.value("y").toDouble() * zoom);
         SystemMenu::of(w).open_at(main->view()->mapToGlobal(at.toPoint()));
         return "null";
       }},
      {"internal_toggle_maximize",
       [](QWidget* w, auto&) {
         return w->isMaximized() ? w->showNormal() : w->showMaximized(), "null";
       }},
      {"set_focus",
       [](QWidget* w, auto&) {
         // Raising changes only the stacking order; keyboard focus needs the separate activation.
         w->raise();
         w->activateWindow();
         return "null";
       }},
      {"set_always_on_top",
       [](QWidget* w, const QJsonObject& a) {
         return set_flag(w, Qt::WindowStaysOnTopHint, a.value("value").toBool()), "null";
       }},
      {"start_dragging",
       [](QWidget* w, auto&) {
         if (auto* main = qobject_cast<MainWindow*>(w)) main->start_move();
         return "null";
       }},
      // Queries.
      {"is_visible", [](QWidget* w, auto&) { return boolean(w->isVisible()); }},
      {"is_maximized", [](QWidget* w, auto&) { return boolean(w->isMaximized()); }},
      {"is_minimized", [](QWidget* w, auto&) { return boolean(w->isMinimized()); }},
      {"is_fullscreen", [](QWidget* w, auto&) { return boolean(w->isFullScreen()); }},
      {"is_focused", [](QWidget* w, auto&) { return boolean(w->isActiveWindow()); }},
      {"is_enabled", [](QWidget* w, auto&) { return boolean(w->isEnabled()); }},
      {"is_decorated",
       [](QWidget* w, auto&) { return boolean(!(w->windowFlags() & Qt::FramelessWindowHint)); }},
      {"is_always_on_top",
       [](QWidget* w, auto&) { return boolean(w->windowFlags() & Qt::WindowStaysOnTopHint); }},
      {"is_resizable",
       [](QWidget* w, auto&) { return boolean(w->minimumSize() != w->maximumSize()); }},
      {"is_maximizable", [](QWidget*, auto&) { return boolean(true); }},
      {"is_minimizable", [](QWidget*, auto&) { return boolean(true); }},
      {"is_closable", [](QWidget*, auto&) { return boolean(true); }},
      {"inner_size",
       [](QWidget* w, auto&) { return json(size_of(w->size(), w->devicePixelRatioF())); }},
      {"outer_size",
       [](QWidget* w, auto&) {
         // The frame geometry includes a frame drawn by the window system; without one, this
         // equals inner_size.
         return json(size_of(w->frameGeometry().size(), w->devicePixelRatioF()));
       }},
      {"inner_position",
       [](QWidget* w, auto&) {
         // The widget's own origin on the screen lies inside any frame, whereas outer_position
         // takes the frame's corner.
         return json(point_of(w->mapToGlobal(QPoint(0, 0)), w->devicePixelRatioF()));
       }},
      {"outer_position",
       [](QWidget* w, auto&) {
         return json(point_of(w->frameGeometry().topLeft(), w->devicePixelRatioF()));
       }},
      {"scale_factor", [](QWidget* w, auto&) { return json(w->devicePixelRatioF()); }},
      {"title", [](QWidget* w, auto&) { return json(w->windowTitle()); }},
      {"theme",
       [](QWidget* w, auto&) {
         // The theme is judged by the palette's window background. Lightness runs from 0 to 255,
         // so a grey of 43 counts as dark, while 128 itself is already light.
         const QColor window = w->palette().color(QPalette::Window);
         return json(window.lightness() < 128 ? "dark" : "light");
       }},
      {"cursor_position",
       [](QWidget* w, auto&) { return json(point_of(QCursor::pos(), w->devicePixelRatioF())); }},
      {"current_monitor", [](QWidget* w, auto&) { return json(monitor(w->screen())); }},
      {"primary_monitor",
       [](QWidget*, auto&) { return json(monitor(QGuiApplication::primaryScreen())); }},
      {"monitor_from_point",
       [](QWidget*, const QJsonObject& a) {
         const QPoint p(a.value("x").toInt(), a.value("y").toInt());
         // A point outside every screen finds no screen and gives null.
         return json(monitor(QGuiApplication::screenAt(p)));
       }},
      {"available_monitors",
       [](QWidget*, auto&) {
         QJsonArray all;
         for (const QScreen* s : QGuiApplication::screens()) all.append(monitor(s));
         return json(all);
       }},
      // Mobile and scene concepts that a desktop window does not have.
      {"activity_name", [](QWidget*, auto&) { return std::string("null"); }},
      {"scene_identifier", [](QWidget*, auto&) { return std::string("null"); }},
  };
  return table;
}

class WindowFacility final : public Facility {
 public:
  std::string_view name() const override { return "window"; }

  bool call(App& app, std::string_view command, const QJsonObject& args,
            const Call& call) override {
    // Handled ahead of the table because it needs the App and no target window. The array holds
    // the configured window's label, or nothing when that window does not exist.
    if (command == "get_all_windows") {
      call.reply.ok(app.window(app.config().window.label)
                        ? "[" + json_quote(app.config().window.label) + "]"
                        : "[]");
      return true;
    }
    const auto it = commands().find(command);
    // False means the command is not one of this facility's; no reply has been given at this
    // point.
    if (it == commands().end()) return false;
    // Commands act on the calling window unless they name another.
    const std::string label =
        args.value("label").isString() ? args.value("label").toString().toStdString() : call.window;
    // The command name is known by now, so a missing window is answered with an error and still
    // counts as handled.
    Window* window = app.window(label);
    if (!window) {
      call.reply.error("window not found: " + label);
      return true;
    }
    // The entry runs to its end before ok() is called, so the reply goes out after the change was
    // requested.
    call.reply.ok(it->second(window->widget(), args));
    return true;
  }
};

}  // namespace

std::unique_ptr<Facility> make_window_facility() { return std::make_unique<WindowFacility>(); }

}  // namespace kolvane::shell
