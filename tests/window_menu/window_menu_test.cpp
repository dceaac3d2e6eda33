// Alt+Space on a real window opens its menu with the host's items, checks and captions, and the
// items act on the window and the process-wide values.

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QMenu>
#include <QTest>
#include <QWidget>
#include <QWindow>

#include <gtest/gtest.h>

#include <functional>

#include "app/system_menu_adapter.h"
#include "base/app_handle.h"
#include "window/system_menu.h"
#include "window/window_commands.h"
#include "window_menu.h"

// Readable QStrings in failure messages.
inline void PrintTo(const QString& text, std::ostream* out) { *out << text.toStdString(); }

namespace kolvane {
namespace {

// The host's view of a real Qt window, through the shell's window functions.
class QtWindow : public WindowHandle {
 public:
  explicit QtWindow(QWidget* widget) : widget_(widget) {}
  std::string label() const override { return "main"; }
  std::optional<bool> always_on_top() const override { return shell::stays_on_top(widget_); }
  bool set_always_on_top(bool on) override {
    shell::set_stays_on_top(widget_, on);
    return true;
  }
  bool set_alpha(std::uint8_t alpha) override {
    shell::set_window_alpha(widget_, alpha);
    return true;
  }

 private:
  // Borrowed, not owned: the fixture's window owns the widget, which must be alive whenever a call
  // comes through this object.
  QWidget* widget_;
};

class QtApp : public AppHandle {
 public:
  void emit(const std::string& event, const nlohmann::json& payload) override {
    events.emplace_back(event, payload);
  }
  std::filesystem::path app_local_data_dir(std::string&) const override { return {}; }
  std::shared_ptr<WindowHandle> window(const std::string& label) const override {
    return label == "main" ? main : nullptr;
  }
  std::string first_ui_language() const override { return language; }

  std::shared_ptr<WindowHandle> main;
  std::string language = "en-US";
  std::vector<std::pair<std::string, nlohmann::json>> events;
};

// A copy of what one menu entry showed, so that checks do not depend on the live action.
struct Shown {
  QString text;
  bool checked;
};

// An item's label as the menu draws it: "&" marks the next letter as the shortcut, "&&" is "&".
QString shown_text(const QAction* action) { return action->iconText(); }

// Lists the top level only, in menu order. Separators become "---" so that their positions can be
// compared too; submenu items are reached through action_named.
std::vector<Shown> entries(QMenu* menu) {
  std::vector<Shown> out;
  for (QAction* action : menu->actions()) {
    out.push_back(
        {action->isSeparator() ? QStringLiteral("---") : shown_text(action), action->isChecked()});
  }
  return out;
}

// Runs the event loop until `done` holds, for at most five seconds.
bool wait_until(const std::function<bool()>& done) {
  // 250 waits of 20 ms make the five seconds. The condition is tested once more after the loop, so
  // a change during the last wait still counts.
  for (int i = 0; i < 250 && !done(); ++i) QTest::qWait(20);
  return done();
}

// Sends the key to the focused child if there is one, as real typing would, and otherwise to the
// window itself. Returns null when no pop-up appears in time or when the pop-up is not a QMenu, so
// callers check the result before using it.
QMenu* open_with_alt_space(QWidget* window) {
  QWidget* target = window->focusWidget() ? window->focusWidget() : window;
  QTest::keyClick(target, Qt::Key_Space, Qt::AltModifier);
  wait_until([] { return QApplication::activePopupWidget() != nullptr; });
  return qobject_cast<QMenu*>(QApplication::activePopupWidget());
}

// Searches depth first and compares whole labels, so "60%" finds the item inside the opacity
// submenu and not the caption "Opacity (60%)". The first match wins; null means that neither the
// menu nor its submenus have the label.
QAction* action_named(QMenu* menu, const QString& text) {
  for (QAction* action : menu->actions()) {
    if (shown_text(action) == text) return action;
    if (action->menu()) {
      if (QAction* inner = action_named(action->menu(), text)) return inner;
    }
  }
  return nullptr;
}

class WindowMenuTest : public ::testing::Test {
 protected:
  void SetUp() override { fresh_window(); }
  void TearDown() override {
    // An open pop-up is closed before its window is destroyed, so the next search for an active
    // pop-up cannot find this one.
    if (QWidget* popup = QApplication::activePopupWidget()) popup->close();
    window.reset();
  }

  // A new shown window with the values at their start.
  void fresh_window() {
    // Tests also call this in mid-run, so the previous pop-up and window have to go first.
    TearDown();
    CURRENT_OPACITY = 0;
    CURRENT_VIEW_PRESET = 0;
    CURRENT_PRIORITY_CLASS = kNormalPriorityClass;
    INTERFACE_LANGUAGE = kNoInterfaceLanguage;
    window = std::make_unique<QWidget>();
    window->resize(400, 300);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    // QtWindow holds a raw pointer, so each new widget needs a new handle.
    app.main = std::make_shared<QtWindow>(window.get());
  }

  // Builds the layout for the given language tag and attaches it to the current window. The menu
  // keeps using app after this returns, for instance to emit events when an item is chosen.
  void install(const std::string& language) {
    app.language = language;
    install_host_system_menu(window.get(), &app,
                             build_system_menu_layout(ui_language_from_tag(language)));
  }

  // TearDown resets this while app still exists. Left to member destruction, app would go first,
  // since it is declared later.
  std::unique_ptr<QWidget> window;
  QtApp app;
};

TEST_F(WindowMenuTest, AltSpaceShowsTheHostItemsWithCurrentCaptions) {
  // One row holds the state to set and the texts that state must produce: the four host captions,
  // then the labels of the items that should be checked in the opacity and view submenus.
  struct Case {
    std::string language;
    std::uint8_t opacity;
    std::uint32_t priority_class;
    std::uint8_t preset;
    std::vector<QString> host_texts;
    QString checked_opacity;
    QString checked_view;
  };
  // The rows differ in every input. The second covers opacity 0, where the caption says "Wyłącz"
  // and not a percentage, although the submenu item reads "Wyłącz (0%)".
  const Case cases[] = {
      {"en-US",
       30,
       kNormalPriorityClass,
       2,
       {"Always on top", "Opacity (30%)", "Process Priority (Normal)", "View Mode (Focus+)"},
       "30%",
       "Focus+ (chat & channels)"},
      {"pl-PL",
       0,
       kIdlePriorityClass,
       4,
       {"Zawsze na wierzchu", "Przezroczystość (Wyłącz)", "Priorytet procesu (Niski)",
        "Tryb wyświetlania (Czat)"},
       "Wyłącz (0%)",
       "Czat (tylko czat)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.language);
    fresh_window();
    install(c.language);
    // The values change after the menu is installed, so the captions come out right only if they
    // are worked out when the menu opens.
    CURRENT_OPACITY = c.opacity;
    CURRENT_PRIORITY_CLASS = c.priority_class;
    CURRENT_VIEW_PRESET = c.preset;

    QMenu* menu = open_with_alt_space(window.get());
    ASSERT_NE(menu, nullptr);
    const std::vector<Shown> shown = entries(menu);
    // Standard items, their separator, the host's four, its separator, Close.
    ASSERT_EQ(shown.size(), 12u);
    // Five standard items take indexes 0 to 4, so the separators fall at 5 and 10, the host's
    // items at 6 to 9 and Close at 11.
    EXPECT_EQ(shown[5].text, "---");
    for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(shown[6 + i].text, c.host_texts[i]);
    EXPECT_EQ(shown[10].text, "---");
    EXPECT_FALSE(shown[6].checked);

    QAction* opacity = action_named(menu, c.checked_opacity);
    ASSERT_NE(opacity, nullptr);
    EXPECT_TRUE(opacity->isChecked());
    QAction* view = action_named(menu, c.checked_view);
    ASSERT_NE(view, nullptr);
    EXPECT_TRUE(view->isChecked());
    ASSERT_NE(view->actionGroup(), nullptr);  // drawn as a radio item
    EXPECT_TRUE(view->actionGroup()->isExclusive());
    menu->close();
  }
}

TEST_F(WindowMenuTest, TheWholeMenuFollowsTheInterfacesLanguage) {
  // Installed once, in English. The language changes below come from sync_view_preset alone, with
  // no second install.
  install("en-US");
  const std::vector<QString> polish{"Przywróć",
                                    "Przenieś",
                                    "Rozmiar",
                                    "Minimalizuj",
                                    "Maksymalizuj",
                                    "---",
                                    "Zawsze na wierzchu",
                                    "Przezroczystość (Wyłącz)",
                                    "Priorytet procesu (Normalny)",
                                    "Tryb wyświetlania (Domyślny)",
                                    "---",
                                    "Zamknij"};
  const std::vector<QString> english{"Restore",
                                     "Move",
                                     "Size",
                                     "Minimize",
                                     "Maximize",
                                     "---",
                                     "Always on top",
                                     "Opacity (Off)",
                                     "Process Priority (Normal)",
                                     "View Mode (Default)",
                                     "---",
                                     "Close"};
  // Polish comes twice, so the switch is checked in both directions and a menu that changes
  // language only once would fail.
  for (const auto& [language, expected] :
       {std::pair{"pl", polish}, std::pair{"en", english}, std::pair{"pl", polish}}) {
    SCOPED_TRACE(language);
    ASSERT_TRUE(sync_view_preset(0, std::string(language)).ok());
    QMenu* menu = open_with_alt_space(window.get());
    ASSERT_NE(menu, nullptr);
    std::vector<QString> texts;
    for (const Shown& entry : entries(menu)) texts.push_back(entry.text);
    EXPECT_EQ(texts, expected);
    // The top-level texts say nothing about the submenus, so one nested item is looked up to show
    // that they are translated as well.
    EXPECT_NE(action_named(
                  menu, language == std::string("pl") ? "Czat (tylko czat)" : "Chat (chat only)"),
              nullptr);
    // The same window serves the whole loop. A menu left open would still be the active pop-up,
    // and the next round would read its old texts.
    menu->close();
  }
}

TEST_F(WindowMenuTest, ItemsActOnTheWindowAndTheValues) {
  install("en-US");
  QMenu* menu = open_with_alt_space(window.get());
  ASSERT_NE(menu, nullptr);
  // trigger() activates the item without a click, so the menu stays open and serves the next two
  // choices as well. The effect may arrive through the event loop, hence the wait.
  action_named(menu, "60%")->trigger();
  EXPECT_TRUE(wait_until([] { return CURRENT_OPACITY.load() == 60; }));
  // 60 percent transparency is alpha 101 of 255, about 0.396 on Qt's scale of 0 to 1. The
  // tolerance leaves room for rounding in the conversion.
  EXPECT_NEAR(window->windowOpacity(), 101 / 255.0, 0.01);

  action_named(menu, "Always on top")->trigger();
  EXPECT_TRUE(wait_until([&] { return window->windowFlags().testFlag(Qt::WindowStaysOnTopHint); }));
  EXPECT_NEAR(window->windowOpacity(), 101 / 255.0, 0.01);  // applied again

  action_named(menu, "Conversation (channels only)")->trigger();
  EXPECT_TRUE(wait_until([&] { return app.events.size() == 1; }));
  // Stops the test before events[0] is read from an empty list. A count of one also shows that the
  // opacity and topmost choices emitted no event.
  ASSERT_EQ(app.events.size(), 1u);
  EXPECT_EQ(app.events[0].first, "view_preset_changed");
  EXPECT_EQ(app.events[0].second, 3);
  menu->close();

  // The next pop-up shows what changed, the window's state included.
  menu = open_with_alt_space(window.get());
  EXPECT_TRUE(action_named(menu, "Always on top")->isChecked());
  EXPECT_NE(action_named(menu, "Opacity (60%)"), nullptr);
  EXPECT_NE(action_named(menu, "View Mode (Conversation)"), nullptr);
  menu->close();

  // Standard commands pass through to the window.
  shell::SystemMenu::of(window.get()).send_command(shell::kCommandMaximize);
  // The window system may report the new state later, so it is polled and not read once.
  EXPECT_TRUE(wait_until([&] { return window->isMaximized(); }));
}

}  // namespace
}  // namespace kolvane

int main(int argc, char** argv) {
  // Qt needs the application object before the first widget is made, and the fixture makes
  // widgets, so it is built here and lives until every test has run.
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
