/*
 * Drives the handles the program uses to reach the shell, with a counting app behind them, and
 * checks that a closed gate cuts them off. The first test makes one call that gets through, closes
 * the gate, then tries the other calls and expects fixed errors, empty results and an unchanged
 * count. The second holds an update check open on a local server and closes the gate before the
 * reply, so the finished check must stay silent.
 */
#include "app/shell_adapter.h"

#include <gtest/gtest.h>

#include <QJsonObject>

#include <atomic>
#include <filesystem>
#include <future>

#include "app/program_facilities.h"
#include "events.h"
#include "grants.h"
#include "stub_server.h"
#include "test_support.h"
#include "window/system_menu.h"

namespace kolvane {
namespace {

// The shell's application as the adapter sees it, counting every call that reaches it.
class StandInApp final : public shell::App {
 public:
  // The accessors that only hand back a member or null leave the counter alone, so reached says
  // nothing about reads of the config, arguments, events, grants or profile.
  const shell::AppConfig& config() const override { return config_; }
  shell::Window* window(std::string_view) override {
    ++reached;
    return nullptr;
  }
  void emit_event(std::string, std::string) override { ++reached; }
  void post(std::function<void()>) override { ++reached; }
  void exit(int) override { ++reached; }
  std::optional<std::filesystem::path> app_local_data_dir() const override {
    ++reached;
    return std::filesystem::path("/data/com.example");
  }
  const std::vector<std::string>& arguments() const override { return arguments_; }
  shell::Events& events() override { return events_; }
  const shell::Grants& grants() const override { return grants_; }
  QWebEngineProfile* profile() override { return nullptr; }

  // Mutable because the const app_local_data_dir counts too.
  mutable std::atomic<int> reached{0};

 private:
  shell::AppConfig config_;
  std::vector<std::string> arguments_;
  shell::Events events_{[](const std::string&, const std::string&) {}};
  shell::Grants grants_ = shell::Grants::parse("{}");
};

TEST(ShellAdapter, NothingReachesTheShellOnceTheGateHasClosed) {
  StandInApp app;
  ShellParts parts;
  ShellAppHandle handle(app, &parts);

  std::string error;
  EXPECT_EQ(handle.app_local_data_dir(error), "/data/com.example");
  EXPECT_EQ(error, "");
  // The call above got through, so the count starts above zero and shows that the counter works.
  const int before = app.reached;

  parts.gate->close();
  EXPECT_EQ(handle.app_local_data_dir(error), "");
  EXPECT_EQ(error, "the program is ending");
  EXPECT_EQ(handle.window("main"), nullptr);
  handle.emit("event", nlohmann::json::object());
  EXPECT_FALSE(handle.open_url("https://example.org/", error));
  EXPECT_EQ(error, "the program is ending");
  // The path is recorded first, so the refusal below cannot come from an unknown path.
  parts.chosen_paths->record("/home/a/plik.txt");
  EXPECT_FALSE(handle.take_chosen_save_path("/home/a/plik.txt"));
  ShellWindowHandle window(app, "main", parts.gate);
  EXPECT_EQ(window.reset_microphone_permission("kolvane-app://localhost"),
            "the window's web view is not available");
  window.install_system_menu({});
  EXPECT_EQ(app.reached, before) << "a call reached the shell after the gate closed";
}

// Each entry of /proc/self/task is one thread of this process.
std::size_t own_threads() {
  return static_cast<std::size_t>(
      std::distance(std::filesystem::directory_iterator("/proc/self/task"), {}));
}

TEST(ShellAdapter, AnUpdateCheckThatEndsAfterTheGateClosedAnswersNothing) {
  for (const bool closing : {false, true}) {
    SCOPED_TRACE(closing ? "the gate closes meanwhile" : "the gate stays open");
    std::promise<void> go;
    std::shared_future<void> released = go.get_future().share();
    // The server holds its reply until go is set, which puts the closing between request and
    // answer.
    test::StubServer endpoint([&](const test::StubRequest&) {
      released.wait();
      return test::StubAnswer(204);
    });
    ShellParts parts;
    auto updater = make_updater_facility({endpoint.url(), "a key", "1.0.0", {}}, parts.gate);
    StandInApp app;
    std::atomic<int> answers{0};
    const shell::Call call{"plugin:updater|check", "{}", "main",
                           shell::Reply([&](bool, const std::string&) { ++answers; }),
                           std::nullopt};
    // Counted with the server and the updater already made, so that a return to this number means
    // the check's own thread has ended.
    const std::size_t before = own_threads();
    ASSERT_TRUE(updater->call(app, "check", QJsonObject(), call));
    ASSERT_TRUE(testing::poll_until([&] { return endpoint.requests().size() == 1; }));
    if (closing) parts.gate->close();
    go.set_value();
    // Its thread gone, the check is over.
    ASSERT_TRUE(testing::poll_until([&] { return own_threads() <= before; }));
    EXPECT_EQ(answers, closing ? 0 : 1);
    EXPECT_EQ(app.reached, 0);
  }
}

}  // namespace
}  // namespace kolvane
