#pragma once

// The main window's system-menu extension (always on top, transparency, process priority, view
// mode) and the process-wide values it shares with the window commands. The shell shows the menu
// and calls `handle_system_command` and `handle_menu_popup` where Windows would send
// WM_SYSCOMMAND and WM_INITMENUPOPUP to the window procedure.

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.h"

namespace kolvane {

class AppHandle;
class WindowHandle;

// A submenu as the shell knows it; 0 means none.
using MenuHandle = std::uintptr_t;

inline constexpr std::uint32_t kMenuIdAlwaysOnTop = 0x1010;
inline constexpr std::uint32_t kMenuIdOpacityBase = 0x1020;
inline constexpr std::uint32_t kMenuIdPriorityBase = 0x1100;
inline constexpr std::uint32_t kMenuIdViewBase = 0x1200;
inline constexpr std::uint32_t kMenuIdStep = 0x10;
inline constexpr std::uint32_t kMenuIdLast = 0x1240;
inline constexpr int kOpacitySteps = 10;
inline constexpr int kViewPresets = 5;

// Window system commands; the low four bits of a command belong to the system.
inline constexpr std::uint32_t kSysCommandMask = 0xFFF0;
inline constexpr std::uint32_t kScSize = 0xF000;
inline constexpr std::uint32_t kScMove = 0xF010;
inline constexpr std::uint32_t kScMinimize = 0xF020;
inline constexpr std::uint32_t kScMaximize = 0xF030;
inline constexpr std::uint32_t kScClose = 0xF060;
inline constexpr std::uint32_t kScRestore = 0xF120;

inline constexpr std::uint32_t kRealtimePriorityClass = 0x100;
inline constexpr std::uint32_t kHighPriorityClass = 0x80;
inline constexpr std::uint32_t kAboveNormalPriorityClass = 0x8000;
inline constexpr std::uint32_t kNormalPriorityClass = 0x20;
inline constexpr std::uint32_t kBelowNormalPriorityClass = 0x4000;
inline constexpr std::uint32_t kIdlePriorityClass = 0x40;

inline constexpr std::uint8_t kMaxAppliedOpacity = 90;

// Process-wide values shared by the system menu and the window commands.
inline std::atomic<std::uint8_t> CURRENT_OPACITY{0};
inline std::atomic<std::uint8_t> CURRENT_VIEW_PRESET{0};
// The priority class in force: a class the system refused does not replace it.
inline std::atomic<std::uint32_t> CURRENT_PRIORITY_CLASS{kNormalPriorityClass};
inline std::atomic<MenuHandle> OPACITY_MENU{0};
inline std::atomic<MenuHandle> PRIORITY_MENU{0};
inline std::atomic<MenuHandle> VIEW_MODE_MENU{0};
// The interface's language for the menu's texts once the interface has named it
// (`sync_view_preset`): kNoInterfaceLanguage until then, when the user's system language serves.
inline constexpr std::uint8_t kNoInterfaceLanguage = 0;
inline std::atomic<std::uint8_t> INTERFACE_LANGUAGE{kNoInterfaceLanguage};

enum class UiLanguage { Polish, English };

// Polish when the first of the user's interface languages (a tag such as "pl-PL" or "pl_PL")
// is Polish.
UiLanguage ui_language_from_tag(std::string_view first_ui_language);
std::string ui_text(UiLanguage language, std::string_view polish, std::string_view english);

// Takes the interface's language (a tag such as "pl" or "en") for the menu's texts.
void set_interface_language(std::string_view tag);
// The interface's language once named, else the first of the user's interface languages.
UiLanguage menu_language(std::string_view first_ui_language);

struct MenuItem {
  std::uint32_t id = 0;
  std::string label;
};

struct Submenu {
  MenuHandle handle = 0;
  std::string label;
  std::vector<MenuItem> items;
};

// What the host adds to the window's system menu, all before Close: the always-on-top item, the
// three submenus, then a separator.
struct SystemMenuLayout {
  MenuItem always_on_top;
  std::vector<Submenu> submenus;
};

// What a pop-up of the menu changes: check marks by command, the view item to radio-mark within
// kMenuIdViewBase..kMenuIdLast (none leaves the mark as it was), submenu captions, and the label
// of every item by command, the standard window commands' included, in the menu's language.
struct MenuRefresh {
  std::vector<std::pair<std::uint32_t, bool>> checks;
  std::optional<std::uint32_t> radio;
  std::vector<std::pair<MenuHandle, std::string>> captions;
  std::vector<std::pair<std::uint32_t, std::string>> labels;
};

// The menu's items and labels in the given language; stores the three submenu handles.
SystemMenuLayout build_system_menu_layout(UiLanguage language);

// Check marks and captions for the current values. Captions only come with the system menu
// itself, once the opacity and priority submenus exist; labels with the system menu itself.
MenuRefresh menu_refresh(UiLanguage language, bool main_topmost, bool is_system_menu);

// Layered-window alpha for a transparency percent (capped at 90 %), computed in single
// precision as the window has always received it.
std::uint8_t opacity_alpha(std::uint8_t percent);

// The scheduler's nice value that stands for a priority class, or none for a value that is no
// priority class.
std::optional<int> nice_for_priority_class(std::uint32_t priority_class);

void apply_opacity(WindowHandle* window, std::uint8_t percent);
// Gives the whole program (every thread, the web engine's processes too) the class's nice value
// and stores the class; a value that is no class, or a refusal of the system, leaves both.
Result<std::string> apply_priority(std::uint32_t priority_class);
void emit_view_preset(AppHandle* app, std::uint8_t preset);
bool is_main_topmost(WindowHandle* main);

// WM_SYSCOMMAND: true when the host carried out the command (the answer is 0); false hands it
// to the shell's default handling.
bool handle_system_command(AppHandle* app, std::uintptr_t wparam);

// WM_INITMENUPOPUP: the changes to make before the menu shows; none when there is no
// application handle or main window (the pop-up passes on unchanged).
std::optional<MenuRefresh> handle_menu_popup(AppHandle* app, bool is_system_menu);

// Builds the extension into the window's system menu and hooks the window's menu messages to
// the two handlers above; the window must have its native window.
void build_system_menu(AppHandle* app, WindowHandle& window);

// Body of the thread that setup starts when the window had no native window yet: waits 0.5 s
// and builds the menu if the native window exists by then.
void build_system_menu_later(AppHandle* app, std::shared_ptr<WindowHandle> window);

// Setup's last step: builds the menu now, or hands it to a detached delayed installer.
void install_system_menu_extension(AppHandle* app, std::shared_ptr<WindowHandle> window);

}  // namespace kolvane
