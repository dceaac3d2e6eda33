/*
 * Ties the main window's extra system-menu entries to the values behind them. Building the layout
 * stores the submenu handles and gives the window its items; a later pop-up reads the shared
 * atomics and turns them into check marks, captions and fresh labels. A chosen command is matched
 * by id and toggles always-on-top on the window itself or goes through apply_opacity,
 * apply_priority or emit_view_preset, whose stored values the next pop-up shows. Layout, refresh
 * and dispatch use the same id helpers and tables, so they agree on what each item means.
 */
#include "window/system_menu.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <string>
#include <thread>

#include "base/app_handle.h"
#include "window/process_priority.h"

namespace kolvane {

namespace {

constexpr auto kDelayedInstallWait = std::chrono::milliseconds(500);

// Submenu handles are the host's own tokens; the shell maps them to its menus.
constexpr MenuHandle kOpacityMenuHandle = 1;
constexpr MenuHandle kPriorityMenuHandle = 2;
constexpr MenuHandle kViewModeMenuHandle = 3;

struct Texts {
  std::string_view polish;
  std::string_view english;
};

constexpr Texts kAlwaysOnTopLabel{"Zawsze na wierzchu", "Always on top"};
constexpr Texts kOpacityLabel{"Przezroczystość", "Opacity"};
constexpr Texts kPriorityLabel{"Priorytet procesu", "Process Priority"};
constexpr Texts kViewModeLabel{"Tryb wyświetlania", "View Mode"};
constexpr Texts kOpacityOffLabel{"Wyłącz (0%)", "Off (0%)"};
constexpr Texts kOpacityOffValue{"Wyłącz", "Off"};
constexpr Texts kUnknownValue{"Nieznany", "Unknown"};

// The window's standard commands, as the platform names them in each language.
struct StandardEntry {
  std::uint32_t command;
  Texts label;
};
// Used only to relabel the window's own commands in menu_refresh; each label is sent with its
// command, so the order here has no effect.
constexpr std::array<StandardEntry, 6> kStandardItems{{
    {kScRestore, {"Przywróć", "Restore"}},
    {kScMove, {"Przenieś", "Move"}},
    {kScSize, {"Rozmiar", "Size"}},
    {kScMinimize, {"Minimalizuj", "Minimize"}},
    {kScMaximize, {"Maksymalizuj", "Maximize"}},
    {kScClose, {"Zamknij", "Close"}},
}};

// `label` is the item's text in the submenu, `value` the shorter text put in the submenu's
// caption: the item "High (13)" gives the caption "Process Priority (High)".
struct PriorityEntry {
  std::uint32_t priority_class;
  int nice;
  Texts label;
  Texts value;
};

// Menu order; the nice values stand in for the classes' base priorities.
constexpr std::array<PriorityEntry, 6> kPriorities{{
    {kRealtimePriorityClass,
     -20,
     {"Czasu rzeczywistego (24)", "Realtime (24)"},
     {"Czasu rzeczywistego", "Realtime"}},
    {kHighPriorityClass, -10, {"Wysoki (13)", "High (13)"}, {"Wysoki", "High"}},
    {kAboveNormalPriorityClass,
     -5,
     {"Powyżej normalnego (10)", "Above normal (10)"},
     {"Powyżej normalnego", "Above normal"}},
    {kNormalPriorityClass, 0, {"Normalny (8)", "Normal (8)"}, {"Normalny", "Normal"}},
    {kBelowNormalPriorityClass,
     5,
     {"Poniżej normalnego (6)", "Below normal (6)"},
     {"Poniżej normalnego", "Below normal"}},
    {kIdlePriorityClass, 19, {"Niski (4)", "Low (4)"}, {"Niski", "Low"}},
}};

struct ViewEntry {
  Texts label;
  Texts value;
};

// The position is the preset number: view_id, view_value and the emitted event all rely on it, so
// reordering entries changes what a stored or sent preset means.
constexpr std::array<ViewEntry, kViewPresets> kViews{{
    {{"Domyślny (wszystko)", "Default (all)"}, {"Domyślny", "Default"}},
    {{"Skupienie (bez l. użyt.)", "Focus (no users)"}, {"Skupienie", "Focus"}},
    {{"Skupienie+ (tylko chat i kanały)", "Focus+ (chat & channels)"}, {"Skupienie+", "Focus+"}},
    {{"Rozmowa (tylko kanały)", "Conversation (channels only)"}, {"Rozmowa", "Conversation"}},
    {{"Czat (tylko czat)", "Chat (chat only)"}, {"Czat", "Chat"}},
}};

std::string text(UiLanguage language, const Texts& texts) {
  return ui_text(language, texts.polish, texts.english);
}

// Ids advance by 0x10 because handle_system_command masks off the low four bits; a smaller step
// would merge neighbours. Steps 0 to 9 give 0x1020 to 0x10B0, which stays below the priority ids
// at 0x1100.
std::uint32_t opacity_id(int step) { return kMenuIdOpacityBase + kMenuIdStep * step; }
std::uint32_t priority_id(std::size_t index) {
  return kMenuIdPriorityBase + kMenuIdStep * static_cast<std::uint32_t>(index);
}
std::uint32_t view_id(std::uint32_t preset) { return kMenuIdViewBase + kMenuIdStep * preset; }

std::string caption(UiLanguage language, const Texts& label, const std::string& value) {
  return text(language, label) + " (" + value + ")";
}

std::string opacity_value(UiLanguage language, std::uint8_t percent) {
  return percent == 0 ? text(language, kOpacityOffValue) : std::to_string(percent) + "%";
}

// A linear search, since the class values are not in numeric order and cannot serve as an index.
std::string priority_value(UiLanguage language, std::uint32_t priority_class) {
  for (const auto& entry : kPriorities) {
    if (entry.priority_class == priority_class) return text(language, entry.value);
  }
  return text(language, kUnknownValue);
}

// The preset can be any byte the interface sent, so it is checked against the table before
// indexing; 7, for example, reads "Unknown".
std::string view_value(UiLanguage language, std::uint8_t preset) {
  return preset < kViews.size() ? text(language, kViews[preset].value)
                                : text(language, kUnknownValue);
}

// Without an application the tag is empty, which counts as English unless the interface has
// already named its language.
UiLanguage app_language(AppHandle* app) {
  return menu_language(app ? app->first_ui_language() : std::string{});
}

// The host's items and submenus with their labels in a language.
SystemMenuLayout layout_in(UiLanguage language) {
  SystemMenuLayout layout;
  layout.always_on_top = {kMenuIdAlwaysOnTop, text(language, kAlwaysOnTopLabel)};

  Submenu opacity{kOpacityMenuHandle, text(language, kOpacityLabel), {}};
  // Step 0 is added apart from the loop because it reads "Off (0%)" instead of a bare percentage;
  // step 3, for example, reads "30%".
  opacity.items.push_back({opacity_id(0), text(language, kOpacityOffLabel)});
  for (int step = 1; step < kOpacitySteps; ++step) {
    opacity.items.push_back({opacity_id(step), std::to_string(step * 10) + "%"});
  }

  Submenu priority{kPriorityMenuHandle, text(language, kPriorityLabel), {}};
  for (std::size_t i = 0; i < kPriorities.size(); ++i) {
    priority.items.push_back({priority_id(i), text(language, kPriorities[i].label)});
  }

  Submenu view{kViewModeMenuHandle, text(language, kViewModeLabel), {}};
  for (std::uint32_t preset = 0; preset < kViews.size(); ++preset) {
    view.items.push_back({view_id(preset), text(language, kViews[preset].label)});
  }

  layout.submenus = {std::move(opacity), std::move(priority), std::move(view)};
  return layout;
}

// Both values must differ from kNoInterfaceLanguage (0), which menu_language takes to mean that no
// language has been named.
constexpr std::uint8_t kInterfacePolish = 1;
constexpr std::uint8_t kInterfaceEnglish = 2;

// Returns shared ownership, so callers hold the result in a local while they use the raw pointer
// taken from it.
std::shared_ptr<WindowHandle> main_window(AppHandle* app) {
  return app ? app->window(kMainWindowLabel) : nullptr;
}

}  // namespace

UiLanguage ui_language_from_tag(std::string_view tag) {
  // The third character must end the language part, so "pl", "PL" and "pl_PL.UTF-8" match while
  // "pls" does not. Testing for size 2 first keeps tag[2] within the tag.
  const bool polish =
      tag.size() >= 2 && (tag[0] == 'p' || tag[0] == 'P') && (tag[1] == 'l' || tag[1] == 'L') &&
      (tag.size() == 2 || tag[2] == '-' || tag[2] == '_' || tag[2] == '.' || tag[2] == '@');
  return polish ? UiLanguage::Polish : UiLanguage::English;
}

std::string ui_text(UiLanguage language, std::string_view polish, std::string_view english) {
  return std::string(language == UiLanguage::Polish ? polish : english);
}

void set_interface_language(std::string_view tag) {
  // Any tag that is not Polish, even an empty one, is stored as English; from then on
  // menu_language no longer looks at the system's language.
  INTERFACE_LANGUAGE.exchange(ui_language_from_tag(tag) == UiLanguage::Polish ? kInterfacePolish
                                                                              : kInterfaceEnglish);
}

UiLanguage menu_language(std::string_view first_ui_language) {
  switch (INTERFACE_LANGUAGE.load()) {
    case kInterfacePolish:
      return UiLanguage::Polish;
    case kInterfaceEnglish:
      return UiLanguage::English;
    default:
      return ui_language_from_tag(first_ui_language);
  }
}

SystemMenuLayout build_system_menu_layout(UiLanguage language) {
  SystemMenuLayout layout = layout_in(language);
  // Non-zero handles tell menu_refresh that the submenus exist; while the opacity or priority
  // handle is 0 it sends no captions.
  OPACITY_MENU.exchange(kOpacityMenuHandle);
  PRIORITY_MENU.exchange(kPriorityMenuHandle);
  VIEW_MODE_MENU.exchange(kViewModeMenuHandle);
  return layout;
}

MenuRefresh menu_refresh(UiLanguage language, bool main_topmost, bool is_system_menu) {
  // Each value is loaded once, so the check mark and the caption of one refresh cannot disagree if
  // a window command changes the value meanwhile.
  const std::uint8_t opacity = CURRENT_OPACITY.load();
  const std::uint32_t priority_class = CURRENT_PRIORITY_CLASS.load();
  const std::uint8_t preset = CURRENT_VIEW_PRESET.load();

  MenuRefresh refresh;
  refresh.checks.emplace_back(kMenuIdAlwaysOnTop, main_topmost);
  for (int step = 0; step < kOpacitySteps; ++step) {
    // Every step gets an entry, false ones included, so the old mark is cleared. A percentage set
    // elsewhere that is no multiple of ten, such as 25, leaves all steps unchecked, though the
    // caption still shows it.
    refresh.checks.emplace_back(opacity_id(step), opacity == step * 10);
  }
  for (std::size_t i = 0; i < kPriorities.size(); ++i) {
    refresh.checks.emplace_back(priority_id(i), priority_class == kPriorities[i].priority_class);
  }
  // A preset without an item leaves the radio mark where it was.
  if (preset < kViewPresets) refresh.radio = view_id(preset);

  // The interface's language may have changed since the menu was built: every label again.
  if (is_system_menu) {
    for (const StandardEntry& entry : kStandardItems) {
      refresh.labels.emplace_back(entry.command, text(language, entry.label));
    }
    const SystemMenuLayout layout = layout_in(language);
    refresh.labels.emplace_back(layout.always_on_top.id, layout.always_on_top.label);
    // Only the items' labels are taken here; the submenus' own titles are addressed by handle and
    // travel as captions below.
    for (const Submenu& submenu : layout.submenus) {
      for (const MenuItem& item : submenu.items) refresh.labels.emplace_back(item.id, item.label);
    }
  }

  const MenuHandle opacity_menu = OPACITY_MENU.load();
  const MenuHandle priority_menu = PRIORITY_MENU.load();
  const MenuHandle view_menu = VIEW_MODE_MENU.load();
  if (is_system_menu && opacity_menu != 0 && priority_menu != 0) {
    refresh.captions.emplace_back(
        opacity_menu, caption(language, kOpacityLabel, opacity_value(language, opacity)));
    refresh.captions.emplace_back(
        priority_menu, caption(language, kPriorityLabel, priority_value(language, priority_class)));
    if (view_menu != 0) {
      refresh.captions.emplace_back(
          view_menu, caption(language, kViewModeLabel, view_value(language, preset)));
    }
  }
  return refresh;
}

std::uint8_t opacity_alpha(std::uint8_t percent) {
  // The cap keeps the window from vanishing: 90 % and anything above give alpha 25, while 0 %
  // gives 255. The final cast drops the fraction, so rounding in the line below decides the
  // result.
  const std::uint8_t capped = std::min(percent, kMaxAppliedOpacity);
  // Dividing by -100 and adding 1 in single precision gives 101 at 60 % and 50 at 80 %.
  const float alpha = (static_cast<float>(capped) / -100.0f + 1.0f) * 255.0f;
  return static_cast<std::uint8_t>(std::clamp(alpha, 0.0f, 255.0f));
}

std::optional<int> nice_for_priority_class(std::uint32_t priority_class) {
  for (const auto& entry : kPriorities) {
    if (entry.priority_class == priority_class) return entry.nice;
  }
  return std::nullopt;
}

void apply_opacity(WindowHandle* window, std::uint8_t percent) {
  // The percentage is stored as given, before the cap and even without a window, so the caption
  // shows the requested number rather than the applied one.
  CURRENT_OPACITY.exchange(percent);
  if (window) window->set_alpha(opacity_alpha(percent));
}

Result<std::string> apply_priority(std::uint32_t priority_class) {
  const std::optional<int> nice = nice_for_priority_class(priority_class);
  // The lookup comes first, so a value that is no class never reaches the scheduler. The class is
  // stored only after set_program_nice returns 0.
  if (!nice || set_program_nice(*nice) != 0) {
    // Refused: the class in force, which the menu marks, stays as it was.
    return fail("Planista odmówił przypisania: " + std::to_string(priority_class));
  }
  CURRENT_PRIORITY_CLASS.exchange(priority_class);
  return std::string("Priorytet zaktualizowany.");
}

void emit_view_preset(AppHandle* app, std::uint8_t preset) {
  // Stored before the event goes out, so a listener that reacts by opening or reading the menu's
  // state finds the new preset; without an application the value is still kept.
  CURRENT_VIEW_PRESET.exchange(preset);
  if (app) app->emit("view_preset_changed", preset);
}

// A missing window and a state that cannot be read both count as not topmost.
bool is_main_topmost(WindowHandle* main) { return main && main->always_on_top().value_or(false); }

bool handle_system_command(AppHandle* app, std::uintptr_t wparam) {
  // The system may use the low four bits for itself, so 0x1013 is treated as 0x1010.
  const auto command = static_cast<std::uint32_t>(wparam & kSysCommandMask);
  if (command == kMenuIdAlwaysOnTop) {
    if (auto main = main_window(app)) {
      main->set_always_on_top(!is_main_topmost(main.get()));
      // The stored opacity is applied again after the topmost change, so the window carries the
      // alpha that the menu marks.
      apply_opacity(main.get(), CURRENT_OPACITY.load());
    }
    // The id belongs to this menu, so it counts as handled even when there is no main window to
    // change.
    return true;
  }
  for (int step = 0; step < kOpacitySteps; ++step) {
    if (command != opacity_id(step)) continue;
    // Without a main window the stored percentage also stays as it was, because apply_opacity is
    // not reached.
    if (auto main = main_window(app))
      apply_opacity(main.get(), static_cast<std::uint8_t>(step * 10));
    return true;
  }
  for (std::size_t i = 0; i < kPriorities.size(); ++i) {
    if (command != priority_id(i)) continue;
    // The menu has no place to show the outcome; the caption shows the stored class.
    (void)apply_priority(kPriorities[i].priority_class);
    return true;
  }
  for (std::uint32_t preset = 0; preset < kViews.size(); ++preset) {
    if (command != view_id(preset)) continue;
    emit_view_preset(app, static_cast<std::uint8_t>(preset));
    return true;
  }
  return false;
}

std::optional<MenuRefresh> handle_menu_popup(AppHandle* app, bool is_system_menu) {
  auto main = main_window(app);
  if (!main) return std::nullopt;
  return menu_refresh(app_language(app), is_main_topmost(main.get()), is_system_menu);
}

void build_system_menu(AppHandle* app, WindowHandle& window) {
  window.install_system_menu(build_system_menu_layout(app_language(app)));
}

// Runs on its own thread. The shared pointer keeps the window alive through the wait, but `app` is
// a plain pointer and must outlive it.
void build_system_menu_later(AppHandle* app, std::shared_ptr<WindowHandle> window) {
  std::this_thread::sleep_for(kDelayedInstallWait);
  // Checked once after the wait, with no further attempt: a native window that appears later gets
  // no extension from this call.
  if (!window || !window->has_native_window()) return;
  build_system_menu(app, *window);
}

void install_system_menu_extension(AppHandle* app, std::shared_ptr<WindowHandle> window) {
  if (!window) return;
  // When the native window exists the menu is built on the calling thread, so it is in place on
  // return; otherwise the caller goes on without waiting.
  if (window->has_native_window()) {
    build_system_menu(app, *window);
    return;
  }
  // std::thread throws when it cannot start, which ends the program as setup requires.
  std::thread(build_system_menu_later, app, std::move(window)).detach();
}

}  // namespace kolvane
