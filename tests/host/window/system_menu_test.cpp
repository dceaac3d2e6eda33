/*
 * Checks the window's system menu from its layout to the commands its items send. Building a
 * layout stores the submenu handles in process-wide values, and the current opacity, priority
 * class and view preset live in such values too. A pop-up refresh reads them to work out marks,
 * captions and labels, while a command changes them and acts on the main window. Recording fakes
 * stand for the application and its windows, so what reached them can be compared. Because that
 * state outlives a test, most tests here use a fixture that resets it.
 */
#include "window/system_menu.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <optional>

#include "window_fakes.h"

namespace kolvane {
namespace {

using testing::RecordingApp;
using testing::RecordingWindow;

// The reset runs on both sides: before, so a test does not depend on what ran earlier, and after,
// so handles and values do not leak into tests without this fixture.
class SystemMenuTest : public ::testing::Test {
 protected:
  void SetUp() override { testing::reset_system_menu_values(); }
  void TearDown() override { testing::reset_system_menu_values(); }
};

std::vector<std::string> labels(const Submenu& submenu) {
  std::vector<std::string> out;
  for (const auto& item : submenu.items) out.push_back(item.label);
  return out;
}

TEST_F(SystemMenuTest, LayoutHasEveryIdAndLabelInBothLanguages) {
  struct Case {
    UiLanguage language;
    std::string always_on_top;
    std::vector<std::string> submenus;
    std::vector<std::vector<std::string>> items;
  };
  const std::vector<std::string> percents{"10%", "20%", "30%", "40%", "50%",
                                          "60%", "70%", "80%", "90%"};
  // Puts the "off" label ahead of the nine percentages, giving ten labels to match the ten opacity
  // ids below.
  auto opacity = [&](std::string off) {
    std::vector<std::string> all{std::move(off)};
    all.insert(all.end(), percents.begin(), percents.end());
    return all;
  };
  const Case cases[] = {
      {UiLanguage::Polish,
       "Zawsze na wierzchu",
       {"Przezroczystość", "Priorytet procesu", "Tryb wyświetlania"},
       {opacity("Wyłącz (0%)"),
        {"Czasu rzeczywistego (24)", "Wysoki (13)", "Powyżej normalnego (10)", "Normalny (8)",
         "Poniżej normalnego (6)", "Niski (4)"},
        {"Domyślny (wszystko)", "Skupienie (bez l. użyt.)", "Skupienie+ (tylko chat i kanały)",
         "Rozmowa (tylko kanały)", "Czat (tylko czat)"}}},
      {UiLanguage::English,
       "Always on top",
       {"Opacity", "Process Priority", "View Mode"},
       {opacity("Off (0%)"),
        {"Realtime (24)", "High (13)", "Above normal (10)", "Normal (8)", "Below normal (6)",
         "Low (4)"},
        {"Default (all)", "Focus (no users)", "Focus+ (chat & channels)",
         "Conversation (channels only)", "Chat (chat only)"}}},
  };
  // Ids are the same in both languages and step by 0x10, because the low four bits of a system
  // command are masked off. Ids closer together would become the same command.
  const std::vector<std::vector<std::uint32_t>> ids{
      {0x1020, 0x1030, 0x1040, 0x1050, 0x1060, 0x1070, 0x1080, 0x1090, 0x10A0, 0x10B0},
      {0x1100, 0x1110, 0x1120, 0x1130, 0x1140, 0x1150},
      {0x1200, 0x1210, 0x1220, 0x1230, 0x1240}};
  for (const Case& c : cases) {
    const SystemMenuLayout layout = build_system_menu_layout(c.language);
    EXPECT_EQ(layout.always_on_top.id, 0x1010u);
    EXPECT_EQ(layout.always_on_top.label, c.always_on_top);
    ASSERT_EQ(layout.submenus.size(), 3u);
    for (std::size_t s = 0; s < 3; ++s) {
      EXPECT_EQ(layout.submenus[s].label, c.submenus[s]);
      EXPECT_EQ(labels(layout.submenus[s]), c.items[s]);
      std::vector<std::uint32_t> got;
      for (const auto& item : layout.submenus[s].items) got.push_back(item.id);
      EXPECT_EQ(got, ids[s]);
    }
    // Building the layout has a side effect: it publishes the handles that a later refresh needs
    // to address its captions.
    EXPECT_EQ(OPACITY_MENU.load(), layout.submenus[0].handle);
    EXPECT_EQ(PRIORITY_MENU.load(), layout.submenus[1].handle);
    EXPECT_EQ(VIEW_MODE_MENU.load(), layout.submenus[2].handle);
  }
}

// Marks are set on an exact match, while captions show the stored value. Opacity 30 marks 0x1020 +
// 3 * 0x10 = 0x1050; opacity 33 marks nothing but still reads "(33%)". An unknown priority class
// or preset gives "Unknown" in the caption and no mark.
TEST_F(SystemMenuTest, PopupChecksAndCaptionsFollowTheStoredValues) {
  struct Case {
    UiLanguage language;
    std::uint8_t opacity;
    std::uint32_t priority_class;
    std::uint8_t preset;
    bool topmost;
    std::vector<std::string> captions;
    std::vector<std::uint32_t> checked;
    // View items exclude one another, so the refresh names the one selected id, or none when the
    // preset is unknown.
    std::optional<std::uint32_t> radio;
  };
  const Case cases[] = {
      {UiLanguage::English,
       30,
       0x20,
       2,
       false,
       {"Opacity (30%)", "Process Priority (Normal)", "View Mode (Focus+)"},
       {0x1050, 0x1130},
       0x1220},
      {UiLanguage::Polish,
       0,
       0x100,
       4,
       true,
       {"Przezroczystość (Wyłącz)", "Priorytet procesu (Czasu rzeczywistego)",
        "Tryb wyświetlania (Czat)"},
       {0x1010, 0x1020, 0x1100},
       0x1240},
      {UiLanguage::English,
       33,
       5,
       7,
       false,
       {"Opacity (33%)", "Process Priority (Unknown)", "View Mode (Unknown)"},
       {},
       std::nullopt},
      {UiLanguage::Polish,
       95,
       0x40,
       9,
       false,
       {"Przezroczystość (95%)", "Priorytet procesu (Niski)", "Tryb wyświetlania (Nieznany)"},
       {0x1150},
       std::nullopt},
      {UiLanguage::English,
       0,
       0x4000,
       0,
       false,
       {"Opacity (Off)", "Process Priority (Below normal)", "View Mode (Default)"},
       {0x1020, 0x1140},
       0x1200},
      {UiLanguage::English,
       90,
       0x8000,
       3,
       false,
       {"Opacity (90%)", "Process Priority (Above normal)", "View Mode (Conversation)"},
       {0x10B0, 0x1120},
       0x1230},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.captions[0]);
    // The layout must be built before the refresh, since captions are left out for submenus that
    // have no handle.
    const SystemMenuLayout layout = build_system_menu_layout(c.language);
    CURRENT_OPACITY = c.opacity;
    CURRENT_PRIORITY_CLASS = c.priority_class;
    CURRENT_VIEW_PRESET = c.preset;
    const MenuRefresh refresh = menu_refresh(c.language, c.topmost, true);

    std::vector<std::string> captions;
    for (std::size_t i = 0; i < refresh.captions.size(); ++i) {
      EXPECT_EQ(refresh.captions[i].first, layout.submenus[i].handle);
      captions.push_back(refresh.captions[i].second);
    }
    EXPECT_EQ(captions, c.captions);
    std::vector<std::uint32_t> checked;
    for (const auto& [id, on] : refresh.checks) {
      if (on) checked.push_back(id);
    }
    // The order counts as well: always on top comes first, then opacity, then priority.
    EXPECT_EQ(checked, c.checked);
    // Unmarked items are listed too, so that an old mark gets cleared: one for always on top, ten
    // for opacity and six for priority. View items are covered by `radio`.
    EXPECT_EQ(refresh.checks.size(), 1u + 10u + 6u);
    EXPECT_EQ(refresh.radio, c.radio);

    // A submenu's own pop-up refreshes the marks but leaves the captions alone.
    EXPECT_TRUE(menu_refresh(c.language, c.topmost, false).captions.empty());
  }
}

// Starts from reset handles. With two of the three set, those two get captions and the third is
// skipped, so a refresh during a partial build does not address a missing submenu. The values 1
// and 2 are arbitrary non-zero handles.
TEST_F(SystemMenuTest, CaptionsWaitForTheSubmenus) {
  CURRENT_OPACITY = 30;
  EXPECT_TRUE(menu_refresh(UiLanguage::English, false, true).captions.empty());
  OPACITY_MENU = 1;
  PRIORITY_MENU = 2;
  const MenuRefresh without_view = menu_refresh(UiLanguage::English, false, true);
  EXPECT_EQ(without_view.captions.size(), 2u);
}

// The part before "-" or "_" decides, whatever its case. It must match as a whole, so "plt" is not
// Polish, and an empty or unknown tag falls back to English.
TEST(SystemMenuLanguage, FirstUiLanguagePicksTheTexts) {
  const std::map<std::string, UiLanguage> cases{
      {"pl-PL", UiLanguage::Polish},       {"pl", UiLanguage::Polish},
      {"pl_PL.UTF-8", UiLanguage::Polish}, {"PL-pl", UiLanguage::Polish},
      {"en-US", UiLanguage::English},      {"plt", UiLanguage::English},
      {"de-DE", UiLanguage::English},      {"", UiLanguage::English},
      {"C", UiLanguage::English}};
  for (const auto& [tag, language] : cases) EXPECT_EQ(ui_language_from_tag(tag), language) << tag;
}

// The percentage is how transparent the window is, so 0 gives full alpha and 10 gives 229.5, cut
// to 229. Values above 90 act as 90, which keeps the window visible: 95 and 255 both give 25.
// Exact arithmetic would give 102 for 60 and 51 for 80, but 101 and 50 are expected, so rewriting
// the formula with integers would fail here.
TEST(SystemMenuOpacity, AlphaPerPercent) {
  const std::map<int, int> cases{{0, 255},  {10, 229}, {20, 204}, {30, 178}, {40, 153},
                                 {50, 127}, {60, 101}, {70, 76},  {80, 50},  {90, 25},
                                 {33, 170}, {95, 25},  {255, 25}};
  for (const auto& [percent, alpha] : cases) {
    EXPECT_EQ(opacity_alpha(static_cast<std::uint8_t>(percent)), alpha) << percent;
  }
}

TEST_F(SystemMenuTest, SystemCommandsActOnTheMainWindowAndValues) {
  RecordingApp app;
  RecordingWindow& main = *app.main;
  CURRENT_OPACITY = 40;

  // The system's low four bits are masked off: 0x1013 is always on top.
  EXPECT_TRUE(handle_system_command(&app, 0x1013));
  EXPECT_TRUE(main.topmost);
  EXPECT_TRUE(handle_system_command(&app, 0x1010));
  EXPECT_FALSE(main.topmost);
  // Each switch of always on top also applies the stored opacity again: 40 percent is alpha 153,
  // once per command.
  EXPECT_EQ(main.alphas, (std::vector<std::uint8_t>{153, 153}));

  // (0x1080 - 0x1020) / 0x10 is 6, so this is the 60% item.
  EXPECT_TRUE(handle_system_command(&app, 0x1080));
  EXPECT_EQ(CURRENT_OPACITY.load(), 60);
  EXPECT_EQ(main.alphas.back(), 101);
  EXPECT_TRUE(handle_system_command(&app, 0x1020));
  EXPECT_EQ(main.alphas.back(), 255);

  // Masking turns 0x1225 into 0x1220, the third view item, which is preset 2 counting from zero.
  EXPECT_TRUE(handle_system_command(&app, 0x1225));
  EXPECT_EQ(CURRENT_VIEW_PRESET.load(), 2);
  // One event in total: the always on top and opacity commands before it emitted none.
  ASSERT_EQ(app.events.size(), 1u);
  EXPECT_EQ(app.events[0].first, "view_preset_changed");
  EXPECT_EQ(app.events[0].second, nlohmann::json(2));

  // Standard commands and unused ids of the range go to the shell's default handling.
  for (std::uintptr_t other : {0xF030u, 0xF060u, 0x1160u, 0x1250u, 0x1000u}) {
    // 0x1160 and 0x1250 lie one step past the last priority and view items, and 0x1000 one step
    // before the first id, so the limits of each group are tested.
    EXPECT_FALSE(handle_system_command(&app, other)) << other;
  }
  EXPECT_EQ(main.commands.size(), 0u);
}

TEST_F(SystemMenuTest, WithoutAppOrMainWindowCommandsOnlyStoreValues) {
  // Before the application handle is kept, a view item stores the preset and emits nothing.
  EXPECT_TRUE(handle_system_command(nullptr, 0x1230));
  EXPECT_EQ(CURRENT_VIEW_PRESET.load(), 3);
  // 0x1090 is the 70% item. The command still counts as handled, but with no window to apply it
  // to, the stored opacity stays 0, unlike the preset above.
  EXPECT_TRUE(handle_system_command(nullptr, 0x1090));
  EXPECT_EQ(CURRENT_OPACITY.load(), 0);
  EXPECT_TRUE(handle_system_command(nullptr, 0x1010));
  EXPECT_FALSE(handle_menu_popup(nullptr, true).has_value());

  RecordingApp app;
  // An application without a main window must behave like no application: the command is claimed
  // and the pop-up has nothing to refresh.
  app.main = nullptr;
  EXPECT_TRUE(handle_system_command(&app, 0x1010));
  EXPECT_FALSE(handle_menu_popup(&app, true).has_value());
}

TEST_F(SystemMenuTest, PopupReadsTheWindowAndTheUiLanguage) {
  RecordingApp app;
  app.language = "pl-PL";
  build_system_menu(&app, *app.main);
  ASSERT_EQ(app.main->installed.size(), 1u);
  EXPECT_EQ(app.main->installed[0].always_on_top.label, "Zawsze na wierzchu");

  app.main->topmost_known = false;  // a failed query counts as not on top
  auto refresh = handle_menu_popup(&app, true);
  ASSERT_TRUE(refresh.has_value());
  EXPECT_EQ(refresh->checks.front(), std::make_pair(kMenuIdAlwaysOnTop, false));
  // Index 1 is the priority submenu. Nothing has set a class since the reset, so this also shows
  // that the starting value is normal.
  EXPECT_EQ(refresh->captions.at(1).second, "Priorytet procesu (Normalny)");
}

// The system's language decides until the interface names its own, which then wins even when it is
// neither of the two: "de" on a Polish system gives English.
TEST_F(SystemMenuTest, OnceTheInterfaceNamesItsLanguageEveryLabelFollowsIt) {
  struct Case {
    std::string system;
    std::optional<std::string> interface;
    std::vector<std::string> expected;  // Restore, Close, always on top, the first view item
  };
  const std::vector<std::string> polish{"Przywróć", "Zamknij", "Zawsze na wierzchu",
                                        "Domyślny (wszystko)"};
  const std::vector<std::string> english{"Restore", "Close", "Always on top", "Default (all)"};
  const Case cases[] = {
      {"en-US", std::nullopt, english}, {"pl-PL", std::nullopt, polish}, {"en-US", "pl", polish},
      {"pl-PL", "en", english},         {"pl-PL", "de", english},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.system + " " + c.interface.value_or("-"));
    // `SetUp` runs once for the whole test, so without this reset a language named in one round
    // would carry over into the next.
    testing::reset_system_menu_values();
    RecordingApp app;
    app.language = c.system;
    build_system_menu(&app, *app.main);
    if (c.interface) set_interface_language(*c.interface);
    const auto refresh = handle_menu_popup(&app, true);
    ASSERT_TRUE(refresh.has_value());
    // A map drops repeated ids, so the size check below also proves that the 28 ids differ.
    const std::map<std::uint32_t, std::string> labels(refresh->labels.begin(),
                                                      refresh->labels.end());
    const std::vector<std::string> got{labels.at(kScRestore), labels.at(kScClose),
                                       labels.at(kMenuIdAlwaysOnTop), labels.at(kMenuIdViewBase)};
    EXPECT_EQ(got, c.expected);
    // Every item of the menu is named: six standard ones and the host's 22.
    EXPECT_EQ(labels.size(), 28u);
    EXPECT_TRUE(refresh->captions.at(0).second.starts_with(c.expected == polish ? "Prz" : "Opa"));
    // Submenus opening alone change no label.
    EXPECT_TRUE(handle_menu_popup(&app, false)->labels.empty());
  }
}

TEST_F(SystemMenuTest, DelayedInstallerBuildsOnlyOnceTheNativeWindowExists) {
  RecordingApp app;
  auto later = std::make_shared<RecordingWindow>();
  later->native = false;
  // This call must return without waiting for the native window, since the window appears on the
  // next line of this same thread.
  install_system_menu_extension(&app, later);
  later->native = true;  // appears within the installer's wait
  auto never = std::make_shared<RecordingWindow>();
  never->native = false;
  install_system_menu_extension(&app, never);
  install_system_menu_extension(&app, app.main);
  EXPECT_EQ(app.main->installed.size(), 1u);  // at once
  // Polls for at most 100 * 20 ms, about two seconds, and stops as soon as the menu is installed.
  for (int i = 0; i < 100 && later->installed.empty(); ++i) usleep(20'000);
  EXPECT_EQ(later->installed.size(), 1u);
  // Allows a wrong, late installation on the other window time to show before its absence is
  // checked.
  usleep(200'000);
  EXPECT_TRUE(never->installed.empty());
}

}  // namespace
}  // namespace kolvane
