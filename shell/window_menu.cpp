/*
 * Builds a window menu out of Qt actions and carries out the chosen commands. Each action carries
 * its numeric command id as a property, by which labels and check marks are changed later. A
 * chosen action is queued to send_command(), which offers the id to the program's hook and falls
 * back on run_standard_window_command(). of() creates the menu on first use and makes it a child
 * of the window, so both end together.
 */
#include "window_menu.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QKeyEvent>
#include <QLocale>
#include <QMenu>
#include <QWidget>
#include <QWindow>

namespace kolvane::shell {

namespace {

// Name of the dynamic property that ties an action to its command id; find() and check_radio()
// search by it.
constexpr char kIdProperty[] = "kolvaneCommandId";

struct StandardItem {
  std::uint32_t id;
  const char* polish;
  const char* english;
};

// The platform's standard window menu, in its order; Close comes last, after a separator.
constexpr StandardItem kStandardItems[] = {
    {kCommandRestore, "Przywróć", "Restore"},
    {kCommandMove, "Przenieś", "Move"},
    {kCommandSize, "Rozmiar", "Size"},
    {kCommandMinimize, "Minimalizuj", "Minimize"},
    {kCommandMaximize, "Maksymalizuj", "Maximize"},
};
constexpr StandardItem kCloseItem{kCommandClose, "Zamknij", "Close"};

// Only the first preferred language counts: "pl-PL" selects the Polish labels, while an empty list
// or any other first entry gives English.
bool polish_ui() {
  const QStringList languages = QLocale::system().uiLanguages();
  return !languages.isEmpty() &&
         languages.front().startsWith(QLatin1String("pl"), Qt::CaseInsensitive);
}

QString label_of(const StandardItem& item) {
  return QString::fromUtf8(polish_ui() ? item.polish : item.english);
}

// A label shown as written: a menu takes "&" for the mark of the next letter's shortcut.
QString shown_as_written(QString label) { return label.replace(QLatin1Char('&'), "&&"); }

}  // namespace

// True says that the id is a standard command, not that it took effect: a move without a native
// window does nothing and still returns true.
bool run_standard_window_command(QWidget* window, std::uint32_t command) {
  switch (command) {
    case kCommandRestore:
      window->showNormal();
      return true;
    case kCommandMinimize:
      window->showMinimized();
      return true;
    case kCommandMaximize:
      window->showMaximized();
      return true;
    case kCommandClose:
      window->close();
      return true;
    case kCommandMove:
      if (QWindow* native = window->windowHandle()) native->startSystemMove();
      return true;
    case kCommandSize:
      if (QWindow* native = window->windowHandle()) {
        // A menu choice names no edge, so the resize is tied to the bottom right corner.
        native->startSystemResize(Qt::BottomEdge | Qt::RightEdge);
      }
      return true;
    default:
      return false;
  }
}

std::optional<bool> stays_on_top(QWidget* window) {
  if (!window) return std::nullopt;
  return window->windowFlags().testFlag(Qt::WindowStaysOnTopHint);
}

void set_stays_on_top(QWidget* window, bool on) {
  // Changing window flags recreates the native window, which hides it; show it again as it was.
  const bool visible = window->isVisible();
  window->setWindowFlag(Qt::WindowStaysOnTopHint, on);
  if (visible) window->show();
}

void set_window_alpha(QWidget* window, std::uint8_t alpha) {
  // Qt takes opacity from 0.0 to 1.0, so 255 gives exactly 1.0 and 128 about 0.5.
  window->setWindowOpacity(alpha / 255.0);
}

// The search for a direct child keeps it to one menu per window. The window owns the result, so
// the reference must not be used after the window is destroyed.
SystemMenu& SystemMenu::of(QWidget* window) {
  if (auto* existing = window->findChild<SystemMenu*>(QString(), Qt::FindDirectChildrenOnly)) {
    return *existing;
  }
  return *new SystemMenu(window);
}

SystemMenu::SystemMenu(QWidget* window)
    : QObject(window), window_(window), menu_(new QMenu(window)) {
  for (const StandardItem& item : kStandardItems)
    add_command(menu_, item.id, label_of(item), nullptr);
  menu_->addSeparator();
  // Close is kept as the anchor: items, submenus and separators added later go in front of it,
  // which keeps it last.
  close_ = add_command(menu_, kCloseItem.id, label_of(kCloseItem), nullptr);
  // The hook is looked up when the menu shows, so it may be set or replaced long after
  // construction.
  QObject::connect(menu_, &QMenu::aboutToShow, this, [this] {
    if (on_popup_) on_popup_(*this, true);
  });
  // Key presses of the web view reach its child widgets; watch them all, for this window only.
  qApp->installEventFilter(this);
}

QAction* SystemMenu::add_command(QMenu* menu, std::uint32_t id, const QString& label,
                                 QAction* before) {
  auto* action = new QAction(shown_as_written(label), menu);
  action->setProperty(kIdProperty, static_cast<uint>(id));
  // Queued, so the menu has closed before a command moves, resizes or closes the window.
  QObject::connect(
      action, &QAction::triggered, this, [this, id] { send_command(id); }, Qt::QueuedConnection);
  // Without an action to go before, insertAction() appends, which is how the constructor and the
  // submenus fill their menus in order.
  menu->insertAction(before, action);
  return action;
}

void SystemMenu::insert_before_close(const Item& item) {
  add_command(menu_, item.id, item.label, close_);
}

void SystemMenu::insert_before_close(const Submenu& submenu) {
  auto* popup = new QMenu(shown_as_written(submenu.label), menu_);
  for (const Item& item : submenu.items) add_command(popup, item.id, item.label, nullptr);
  QObject::connect(popup, &QMenu::aboutToShow, this, [this] {
    if (on_popup_) on_popup_(*this, false);
  });
  menu_->insertMenu(close_, popup);
  // The handle is the key for set_submenu_caption(). Inserting another submenu under the same
  // handle leaves both in the menu, but captions then reach the newer one.
  submenus_[submenu.handle] = popup;
}

void SystemMenu::insert_separator_before_close() { menu_->insertSeparator(close_); }

// Replaces both hooks at once; passing an empty function switches that hook off.
void SystemMenu::set_hooks(CommandHook on_command, PopupHook on_popup) {
  on_command_ = std::move(on_command);
  on_popup_ = std::move(on_popup);
}

// findChildren() searches recursively, and submenus are children of the menu, so their items are
// found too.
QAction* SystemMenu::find(std::uint32_t id) const {
  for (QAction* action : menu_->findChildren<QAction*>()) {
    const QVariant value = action->property(kIdProperty);
    // Separators and submenu titles carry no id. Without the validity check they would read as 0
    // and match a search for id 0.
    if (value.isValid() && value.toUInt() == id) return action;
  }
  return nullptr;
}

void SystemMenu::set_label(std::uint32_t id, const QString& label) {
  if (QAction* action = find(id)) action->setText(shown_as_written(label));
}

void SystemMenu::set_checked(std::uint32_t id, bool checked) {
  if (QAction* action = find(id)) {
    action->setCheckable(true);
    action->setChecked(checked);
  }
}

void SystemMenu::check_radio(std::uint32_t first, std::uint32_t last, std::uint32_t id) {
  // Checked before anything changes, so an id out of range or without an item leaves the current
  // mark as it is.
  if (id < first || id > last || !find(id)) return;
  // An exclusive group draws the items as radio items.
  QActionGroup*& group = radio_groups_[{first, last}];
  // One group is kept per id range, so repeated calls reuse it and separate ranges keep separate
  // marks. With items 10 to 12 and id 11, all three join the group and only 11 ends up checked.
  if (!group) group = new QActionGroup(this);
  for (QAction* action : menu_->findChildren<QAction*>()) {
    const QVariant value = action->property(kIdProperty);
    if (!value.isValid() || value.toUInt() < first || value.toUInt() > last) continue;
    action->setCheckable(true);
    group->addAction(action);
    action->setChecked(value.toUInt() == id);
  }
}

void SystemMenu::set_submenu_caption(std::uintptr_t handle, const QString& caption) {
  auto found = submenus_.find(handle);
  if (found != submenus_.end()) found->second->setTitle(shown_as_written(caption));
}

void SystemMenu::send_command(std::uint32_t command) {
  // An empty hook, or one that returns false, leads to the standard handling, where an id that is
  // not standard has no effect.
  if (on_command_ && on_command_(command)) return;
  run_standard_window_command(window_, command);
}

void SystemMenu::open() { open_at(window_->mapToGlobal(QPoint(0, 0))); }

void SystemMenu::open_at(const QPoint& global) { menu_->popup(global); }

bool SystemMenu::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() != QEvent::KeyPress) return false;
  auto* widget = qobject_cast<QWidget*>(watched);
  // The filter is installed on the application and sees events for all its widgets, so those of
  // other windows are passed on here.
  if (!widget || widget->window() != window_) return false;
  auto* key = static_cast<QKeyEvent*>(event);
  // The modifiers must be Alt alone; Ctrl+Alt+Space still reaches the page.
  if (key->key() != Qt::Key_Space || key->modifiers() != Qt::AltModifier) return false;
  open();
  // Consumes the key press, so the focused widget does not receive it as well.
  return true;
}

}  // namespace kolvane::shell
