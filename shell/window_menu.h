#pragma once

// The window menu that Alt+Space opens, standing in for the platform's system menu: the standard
// window commands, and items a program inserts before Close. The program's hooks take the place
// of a window procedure: one runs for each chosen command, one before each menu pops up.

#include <QObject>
#include <QString>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <utility>
#include <vector>

class QAction;
class QActionGroup;
class QMenu;
class QPoint;
class QWidget;

namespace kolvane::shell {

// Standard window commands (the platform's own ids).
inline constexpr std::uint32_t kCommandSize = 0xF000;
inline constexpr std::uint32_t kCommandMove = 0xF010;
inline constexpr std::uint32_t kCommandMinimize = 0xF020;
inline constexpr std::uint32_t kCommandMaximize = 0xF030;
inline constexpr std::uint32_t kCommandClose = 0xF060;
inline constexpr std::uint32_t kCommandRestore = 0xF120;

// Carries out a standard window command on a top-level widget; false for any other id.
bool run_standard_window_command(QWidget* window, std::uint32_t command);

// The window's stay-on-top state (the window facility reads the same flag); none without a window.
std::optional<bool> stays_on_top(QWidget* window);
void set_stays_on_top(QWidget* window, bool on);
// Transparency as a layered-window alpha: 255 is opaque.
void set_window_alpha(QWidget* window, std::uint8_t alpha);

class SystemMenu final : public QObject {
  Q_OBJECT

 public:
  struct Item {
    std::uint32_t id = 0;
    QString label;
  };
  struct Submenu {
    std::uintptr_t handle = 0;
    QString label;
    std::vector<Item> items;
  };
  // True when the program carried out the command; false runs the standard handling.
  using CommandHook = std::function<bool(std::uint32_t command)>;
  // Before a menu shows: the system menu itself, or one of its submenus.
  using PopupHook = std::function<void(SystemMenu& menu, bool is_system_menu)>;

  // The menu of a top-level window; it lives as long as the window.
  static SystemMenu& of(QWidget* window);

  void insert_before_close(const Item& item);
  void insert_before_close(const Submenu& submenu);
  void insert_separator_before_close();
  void set_hooks(CommandHook on_command, PopupHook on_popup);

  // An item's label by command id, found in the submenus too.
  void set_label(std::uint32_t id, const QString& label);
  // Check marks by command id, found in the submenus too.
  void set_checked(std::uint32_t id, bool checked);
  // Marks `id` alone among the items with ids first..last; nothing changes when `id` is not one.
  void check_radio(std::uint32_t first, std::uint32_t last, std::uint32_t id);
  void set_submenu_caption(std::uintptr_t handle, const QString& caption);

  // A command as if chosen: the program's hook first, then the standard handling.
  void send_command(std::uint32_t command);
  // Opens the menu at the window's top-left corner, as the platform does for Alt+Space.
  void open();
  // Opens it at a point of the screen, as the platform does for a right click on the caption.
  void open_at(const QPoint& global);
  QMenu* menu() const { return menu_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  explicit SystemMenu(QWidget* window);
  QAction* add_command(QMenu* menu, std::uint32_t id, const QString& label, QAction* before);
  QAction* find(std::uint32_t id) const;

  QWidget* window_;
  QMenu* menu_;
  QAction* close_ = nullptr;
  std::map<std::uintptr_t, QMenu*> submenus_;
  std::map<std::pair<std::uint32_t, std::uint32_t>, QActionGroup*> radio_groups_;
  CommandHook on_command_;
  PopupHook on_popup_;
};

}  // namespace kolvane::shell
