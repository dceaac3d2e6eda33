// The window, spelling and sign-in commands as the interface calls them: through the program's
// command table, with JSON payloads and JSON answers.

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <mutex>
#include <regex>
#include <set>
#include <thread>
#include <type_traits>

#include "commands/dispatcher.h"
#include "spell/hunspell_checker.h"
#include "spell/spell_check.h"
#include "test_support.h"
#include "window/system_menu.h"
#include "window_fakes.h"

namespace kolvane {
namespace {

using nlohmann::json;
using testing::Answers;

class WindowSpellCommandsTest : public ::testing::Test {
 protected:
  // The menu values are not members of the fixture, so they are reset both before and after each
  // test; otherwise an opacity or preset set by one test would be seen by the next.
  void SetUp() override {
    testing::reset_system_menu_values();
    host.app = app;
    host.runtime = std::make_shared<AsyncRuntime>();
    host.spell = SpellService::start_polish(data.path());
  }
  void TearDown() override { testing::reset_system_menu_values(); }

  // The one answer of a call, as {"ok": bool, "value": json}.
  json call(const std::string& command, json payload) {
    // The answer may arrive from another thread, so the call waits for it. If none comes, a failed
    // "no answer" object is returned, and the caller's comparison fails without indexing an empty
    // list.
    Answers answers;
    EXPECT_TRUE(handle_invoke(host, {command, std::move(payload), app->main, answers.responder()}))
        << command;
    auto got = answers.wait_for(1);
    if (got.size() != 1) return {{"ok", false}, {"value", "no answer"}};
    return {{"ok", got[0].ok}, {"value", got[0].value}};
  }

  // Declared before host, so it is destroyed after it: the folder is still there while the spell
  // service shuts down.
  testing::TempDir data;
  std::shared_ptr<testing::RecordingApp> app = std::make_shared<testing::RecordingApp>();
  HostState host;
};

TEST_F(WindowSpellCommandsTest, AnswersAndErrorsAsTheInterfaceSeesThem) {
  struct Case {
    std::string command;
    json payload;
    bool ok;
    json value;
  };
  // The cases share one host and run in this order, and some depend on earlier ones. "kolvanowy"
  // is valid only because the case before added it, and the preset call with language 1 must fail
  // without undoing the "pl" set just before it.
  const Case cases[] = {
      {"get_spell_suggestions",
       {{"word", "kot"}},
       true,
       {{"is_valid", true}, {"suggestions", json::array()}}},
      {"get_spell_suggestions",
       {{"word", 5}},
       false,
       "invalid args `word` for command `get_spell_suggestions`: invalid type: integer `5`, "
       "expected a string"},
      {"check_autocorrect", {{"text", "Ala ma kota ktory "}}, true, "który"},
      {"check_autocorrect", {{"text", "Ala ma kota"}}, true, nullptr},
      {"add_to_dictionary", {{"word", "kolvanowy"}}, true, nullptr},
      {"get_spell_suggestions",
       {{"word", "kolvanowy"}},
       true,
       {{"is_valid", true}, {"suggestions", json::array()}}},
      {"trigger_os_syscommand", {{"operationType", "maximize"}}, true, nullptr},
      {"trigger_os_syscommand", json::object(), false,
       "invalid args `operationType` for command `trigger_os_syscommand`: command "
       "trigger_os_syscommand missing required key operationType"},
      {"sync_view_preset", {{"preset", 7}}, true, nullptr},
      {"sync_view_preset", {{"preset", 7}, {"language", "pl"}}, true, nullptr},
      {"sync_view_preset",
       {{"preset", 7}, {"language", 1}},
       false,
       "invalid args `language` for command `sync_view_preset`: invalid type: integer `1`, "
       "expected a string"},
      {"set_window_opacity_level", {{"percent", 95}}, true, nullptr},
      {"set_window_opacity_level",
       {{"percent", 256}},
       false,
       "invalid args `percent` for command `set_window_opacity_level`: invalid value: integer "
       "`256`, expected u8"},
      {"get_window_topmost_state", json::object(), true, false},
      {"set_process_scheduler_priority",
       {{"targetPriority", 32}},
       true,
       "Priorytet zaktualizowany."},
      {"set_process_scheduler_priority",
       {{"targetPriority", 5}},
       false,
       "Planista odmówił przypisania: 5"},
      {"set_process_scheduler_priority",
       {{"targetPriority", -1}},
       false,
       "invalid args `targetPriority` for command `set_process_scheduler_priority`: invalid "
       "value: integer `-1`, expected u32"},
  };
  // A command that fails still has to answer, so both the ok flag and the value are compared, the
  // value being the error text in that case.
  for (const Case& c : cases) {
    const json answer = call(c.command, c.payload);
    EXPECT_EQ(answer["ok"], c.ok) << c.command << " " << c.payload.dump();
    EXPECT_EQ(answer["value"], c.value) << c.command << " " << c.payload.dump();
  }
  // One entry: the call without operationType was refused before it reached the window.
  EXPECT_EQ(app->main->commands, std::vector<std::uint32_t>{kScMaximize});
  // The request for 95 percent reaches the window as the single alpha value 25, while the level
  // kept for the menu stays 95. The refused 256 does not fit a u8 and adds no entry.
  EXPECT_EQ(app->main->alphas, std::vector<std::uint8_t>{25});
  EXPECT_EQ(CURRENT_OPACITY.load(), 95);
  EXPECT_EQ(CURRENT_VIEW_PRESET.load(), 7);
  // The language sent with the preset wins over the "en-US" passed here.
  EXPECT_EQ(menu_language("en-US"), UiLanguage::Polish);
  EXPECT_EQ(CURRENT_PRIORITY_CLASS.load(), 0x20u);  // the refused 5 is not in force
}

TEST_F(WindowSpellCommandsTest, ProcessAndMachineCommands) {
  const json args = call("get_cli_args", json::object());
  ASSERT_TRUE(args["ok"]);
  ASSERT_TRUE(args["value"].is_array());
  // The first argument is the program's own path, so this holds only while the test binary has
  // host_tests in its name.
  EXPECT_NE(args["value"][0].get<std::string>().find("host_tests"), std::string::npos);

  const json device = call("get_device_id", json::object());
  // The result depends on the machine: six pairs of upper-case hex digits joined by colons, or the
  // fixed text default-device.
  ASSERT_TRUE(device["ok"]);
  EXPECT_TRUE(std::regex_match(device["value"].get<std::string>(),
                               std::regex("([0-9A-F]{2}:){5}[0-9A-F]{2}|default-device")));

  // Through the table with the handle injected; the sign-in server's port may be held by a
  // program under test meanwhile, which gives its own error.
  app->open_error = "no browser";
  // The payload's appHandle is a plain string and still causes no argument error: the call gets as
  // far as the sign-in server or the browser.
  const json login = call("start_google_login", {{"appHandle", "ignored"}});
  EXPECT_FALSE(login["ok"]);
  const std::string error = login["value"];
  EXPECT_TRUE(error == "Failed to open browser: no browser" ||
              error.starts_with("The sign-in server cannot listen on"))
      << error;
}

// The real checker, noting the threads it is used on.
class ThreadNotingChecker final : public SpellChecker {
 public:
  // Owns the inner checker but only refers to the set and the mutex, so both must outlive it.
  ThreadNotingChecker(std::unique_ptr<SpellChecker> inner, std::set<std::thread::id>& threads,
                      std::mutex& mutex)
      : inner_(std::move(inner)), threads_(threads), mutex_(mutex) {}
  Result<std::vector<SpellingError>> check(std::string_view text) override {
    note();
    return inner_->check(text);
  }
  Result<std::vector<std::string>> suggest(std::string_view word) override {
    note();
    return inner_->suggest(word);
  }
  Status add(std::string_view word) override {
    note();
    return inner_->add(word);
  }

 private:
  // Runs before each forwarded call. The lock is needed because the test reads the same set from
  // its own thread.
  void note() {
    std::lock_guard lock(mutex_);
    threads_.insert(std::this_thread::get_id());
  }
  std::unique_ptr<SpellChecker> inner_;
  std::set<std::thread::id>& threads_;
  std::mutex& mutex_;
};

TEST(SpellCommands, LeaveTheCallingThreadAndAnswerInTheOrderAsked) {
  testing::TempDir data;
  // The set and its mutex come before host, so they are destroyed after the spell service that
  // writes to them through the checker.
  std::set<std::thread::id> threads;
  std::mutex threads_mutex;
  std::promise<void> gate;
  std::shared_future<void> released = gate.get_future().share();
  HostState host;
  // The dictionary opens only when the test lets it.
  host.spell = SpellService::start([&, released](std::string& error) {
    released.wait();
    std::unique_ptr<SpellChecker> checker = HunspellChecker::open(
        kSpellDictionaryDir, kSpellDictionaryName, data.path() / kUserDictionaryFile, error);
    // A failed opening is passed on as null, with error filled in by open, and is not wrapped.
    if (!checker) return checker;
    return std::unique_ptr<SpellChecker>(
        std::make_unique<ThreadNotingChecker>(std::move(checker), threads, threads_mutex));
  });

  // The second call succeeds only if the first has already run, which makes the order visible in
  // the answers.
  const std::pair<const char*, json> calls[] = {
      {"add_to_dictionary", {{"word", "kolvanowy"}}},
      {"get_spell_suggestions", {{"word", "kolvanowy"}}},
      {"check_autocorrect", {{"text", "Ala ma kota ktory "}}},
      {"get_spell_suggestions", {{"word", "ktory"}}},
  };
  Answers answers;
  std::thread::id caller;
  // The calls run on a thread of their own, so if handle_invoke blocked on the closed dictionary,
  // the test could still notice after the time limit and go on.
  auto calling = std::async(std::launch::async, [&] {
    caller = std::this_thread::get_id();
    for (const auto& [command, payload] : calls) {
      EXPECT_TRUE(handle_invoke(host, {command, payload, nullptr, answers.responder()}));
    }
  });
  // Generous for a loaded machine; a passing run does not wait for it.
  const bool returned = calling.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
  // Read while the dictionary is still held shut, when no call can have a real result yet.
  const bool answered_early = !answers.now().empty();
  // The gate must open before an ASSERT can leave the test. The future from std::async waits for
  // its task when destroyed, and a task stuck behind the closed gate would then hang the test for
  // good.
  gate.set_value();
  calling.wait();
  ASSERT_TRUE(returned) << "the calls held their thread until the dictionary opened";
  EXPECT_FALSE(answered_early);

  const auto got = answers.wait_for(std::size(calls));
  ASSERT_EQ(got.size(), std::size(calls));
  EXPECT_EQ(got[0].value, nullptr);
  using Answer = std::decay_t<decltype(got[1].value)>;
  EXPECT_EQ(got[1].value, Answer({{"is_valid", true}, {"suggestions", Answer::array()}}))
      << "the word added just before was not known yet";
  EXPECT_EQ(got[2].value, "który");
  // The word without its accent is a misspelling, and the accented form must come first among the
  // suggestions.
  EXPECT_EQ(got[3].value["is_valid"], false);
  EXPECT_EQ(got[3].value["suggestions"][0], "który");
  std::lock_guard lock(threads_mutex);
  // Adding, checking and suggesting were all seen on one thread, which is what keeps the answers
  // in order, and it is not the thread that made the calls.
  EXPECT_EQ(threads.size(), 1u);
  EXPECT_EQ(threads.count(caller), 0u);
}

}  // namespace
}  // namespace kolvane
