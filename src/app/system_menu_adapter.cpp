/*
 * Fills a window's system menu from the host's layout and connects the menu to the host's
 * handlers. Item ids and submenu handles given at build time are the keys by which a later refresh
 * finds what to change. Chosen commands go to handle_system_command; each pop-up asks
 * handle_menu_popup what to update.
 */
#include "app/system_menu_adapter.h"

#include <QString>

#include "window/system_menu.h"
#include "window_menu.h"

namespace kolvane {

namespace {

QString text(const std::string& utf8) {
  return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

}  // namespace

void install_host_system_menu(QWidget* window, AppHandle* app, const SystemMenuLayout& layout) {
  auto& menu = shell::SystemMenu::of(window);
  menu.insert_before_close(
      shell::SystemMenu::Item{layout.always_on_top.id, text(layout.always_on_top.label)});
  // Submenus follow the always-on-top item in layout order, and the separator is inserted after
  // them.
  for (const Submenu& submenu : layout.submenus) {
    shell::SystemMenu::Submenu popup{submenu.handle, text(submenu.label), {}};
    for (const MenuItem& item : submenu.items) popup.items.push_back({item.id, text(item.label)});
    menu.insert_before_close(popup);
  }
  menu.insert_separator_before_close();
  menu.set_hooks([app](std::uint32_t command) { return handle_system_command(app, command); },
                 [app](shell::SystemMenu& shown, bool is_system_menu) {
                   const std::optional<MenuRefresh> refresh =
                       handle_menu_popup(app, is_system_menu);
                   // Without a refresh the menu keeps its present labels, checks and captions.
                   if (!refresh) return;
                   for (const auto& [id, label] : refresh->labels) shown.set_label(id, text(label));
                   for (const auto& [id, checked] : refresh->checks) shown.set_checked(id, checked);
                   if (refresh->radio)
                     shown.check_radio(kMenuIdViewBase, kMenuIdLast, *refresh->radio);
                   for (const auto& [handle, caption] : refresh->captions) {
                     shown.set_submenu_caption(handle, text(caption));
                   }
                 });
}

}  // namespace kolvane
