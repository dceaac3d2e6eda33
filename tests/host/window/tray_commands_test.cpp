// The close-to-tray flag and the microphone reset as the interface calls them, through the
// program's command table.

#include "window/tray_commands.h"

#include <gtest/gtest.h>

#include "commands/dispatcher.h"
#include "test_support.h"

namespace kolvane {
namespace {

using nlohmann::json;
using testing::Answers;
using testing::FakeApp;

// A main window whose web view answers the reset with a given failure, or none.
class ResettableWindow final : public WindowHandle {
 public:
  explicit ResettableWindow(std::optional<std::string> failure) : failure_(std::move(failure)) {}
  std::string label() const override { return "main"; }
  std::optional<std::string> reset_microphone_permission(const std::string& origin) override {
    // Recorded before the answer, so a reset that fails still shows which origin it was asked for.
    origins.push_back(origin);
    return failure_;
  }
  std::vector<std::string> origins;

 private:
  std::optional<std::string> failure_;
};

// Sends one command through the dispatcher and folds its answer into a JSON object with `ok` and
// `value`, so a test can compare both at once. A refused command still counts as handled: the
// refusal arrives in the answer, not in the return value.
json call(const HostState& host, const std::string& command, json payload) {
  Answers answers;
  EXPECT_TRUE(handle_invoke(host, {command, std::move(payload), nullptr, answers.responder()}));
  auto got = answers.wait_for(1);
  // A missing or repeated answer becomes a failed one, so the test reports a mismatch instead of
  // reading past the end of an empty list.
  if (got.size() != 1) return {{"ok", false}, {"value", "no answer"}};
  return {{"ok", got[0].ok}, {"value", got[0].value}};
}

TEST(TrayCommands, CloseToTrayFollowsTheLastSetting) {
  HostState host;
  // Each case lists the settings sent in turn and the flag expected afterwards. With none sent the
  // flag is off, and repeating a value changes nothing.
  const std::vector<std::pair<std::vector<bool>, bool>> cases = {
      {{}, false}, {{true}, true}, {{true, false}, false}, {{false, true, true}, true}};
  for (const auto& [settings, expected] : cases) {
    // New settings for each case, so the flag left by the previous one cannot decide the result.
    host.window_settings = std::make_shared<WindowSettingsState>();
    for (bool enabled : settings) {
      EXPECT_EQ(call(host, "set_minimize_to_tray", {{"enabled", enabled}}),
                json({{"ok", true}, {"value", nullptr}}));
    }
    EXPECT_EQ(closes_to_tray(*host.window_settings), expected);
  }
  // The text "true" is not converted to a boolean, and the error has to name the argument at
  // fault.
  const json refused = call(host, "set_minimize_to_tray", {{"enabled", "true"}});
  EXPECT_FALSE(refused["ok"]);
  EXPECT_NE(refused["value"].get<std::string>().find("enabled"), std::string::npos);
}

TEST(TrayCommands, MicrophoneResetAnswersTheWindowsErrors) {
  struct Case {
    std::shared_ptr<ResettableWindow> window;  // null: no main window
    json payload;
    json answer;
    // The origins the window should have received. An empty origin is passed on as it is, while a
    // missing one is refused before the window is reached, which leaves the list empty.
    std::vector<std::string> reset;
  };
  const std::vector<Case> cases = {
      {std::make_shared<ResettableWindow>(std::nullopt),
       {{"origin", "kolvane-app://localhost"}},
       {{"ok", true}, {"value", nullptr}},
       {"kolvane-app://localhost"}},
      {std::make_shared<ResettableWindow>(std::nullopt),
       {{"origin", ""}},
       {{"ok", true}, {"value", nullptr}},
       {""}},
      {std::make_shared<ResettableWindow>("no web view yet"),
       {{"origin", "https://a.example"}},
       {{"ok", false}, {"value", "Błąd interakcji z WebView2: no web view yet"}},
       {"https://a.example"}},
      {nullptr,
       {{"origin", "https://a.example"}},
       {{"ok", false}, {"value", "Nie odnaleziono głównego okna"}},
       {}},
      {std::make_shared<ResettableWindow>(std::nullopt),
       json::object(),
       {{"ok", false},
        {"value",
         "invalid args `origin` for command `reset_microphone_permission`: command "
         "reset_microphone_permission missing required key origin"}},
       {}},
  };
  for (const auto& c : cases) {
    auto app = std::make_shared<FakeApp>();
    app->main_window = c.window;
    HostState host;
    host.app = app;
    EXPECT_EQ(call(host, "reset_microphone_permission", c.payload), c.answer) << c.payload;
    // Without a window there is no record to compare, so the answer alone is checked.
    if (c.window) {
      EXPECT_EQ(c.window->origins, c.reset);
    }
  }
}

}  // namespace
}  // namespace kolvane
