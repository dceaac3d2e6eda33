#pragma once

// The tray icon with its menu. The icon's menu opens when the left or the right button is released
// over the icon; menu choices and clicks reach the program's handlers on the loop thread.

#include <QObject>

#include <functional>
#include <memory>
#include <string>
#include <vector>

class QImage;
class QMenu;
class QSystemTrayIcon;

namespace kolvane::shell {

struct TrayItem {
  std::string id;
  std::string text;
};

struct TrayIconEvent {
  enum class Kind { Click, DoubleClick };
  enum class Button { Left, Right, Middle };
  Kind kind;
  Button button;
};

class Tray final : public QObject {
 public:
  using MenuHandler = std::function<void(const std::string& id)>;
  using IconHandler = std::function<void(const TrayIconEvent&)>;

  // Items top to bottom; the icon stays until the tray is destroyed.
  Tray(const QImage& icon, const std::vector<TrayItem>& items, MenuHandler on_menu,
       IconHandler on_icon);
  ~Tray() override;

  // What a click or a menu choice would do; the program's tests reach the tray this way where
  // the display has no tray area.
  void choose(const std::string& id) const;
  void click(TrayIconEvent event);

  // Whether the icon is shown in a tray area, where a click brings a hidden window back. Plain X
  // servers and desktops without a tray extension have none.
  bool shown() const;
  // The test build stands in for a desktop with a tray area where the display has none.
  void stand_in_for_tray_area(bool present) { stand_in_area_ = present; }

 private:
  std::unique_ptr<QMenu> menu_;
  QSystemTrayIcon* icon_ = nullptr;
  MenuHandler on_menu_;
  IconHandler on_icon_;
  bool stand_in_area_ = false;
};

}  // namespace kolvane::shell
