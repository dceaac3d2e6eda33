#include "commands/dispatcher.h"

#include <gtest/gtest.h>

#include <atomic>
#include <sstream>
#include <thread>

#include "test_support.h"

namespace kolvane {
namespace {

using nlohmann::json;
using testing::Answers;
using testing::FakeApp;
using testing::FakeWindow;

// Shared by the tests and not reset between them, so a test takes the value before a call and
// compares the difference.
std::atomic<int> g_body_runs{0};

// Returns the decoded argument unchanged, so the answer shows exactly what the argument reader
// produced. The count tells a body that ran from one that was skipped because of an argument
// error.
template <class T>
Result<T> echo(T value) {
  ++g_body_runs;
  return value;
}

// Has no value to return; its success reaches the caller as JSON `null`.
Status two_args(const std::string&, std::int64_t) {
  ++g_body_runs;
  return ok_status();
}

// Reports what was injected as a JSON array. The first entry is true when the database is null,
// which is what the fixture expects since it sets none; the next two are true when the pointer is
// present. A null window gives an empty label instead of being dereferenced.
CommandAnswer injected(std::shared_ptr<DbState> db, std::shared_ptr<WindowSettingsState> state,
                       std::shared_ptr<AppHandle> app, std::shared_ptr<WindowHandle> window) {
  return CommandAnswer::success(
      {db == nullptr, state != nullptr, app != nullptr, window ? window->label() : ""});
}

// Answers with the id of the thread it runs on, so a test can compare it with the calling thread.
Result<std::string> thread_of_body(std::string) {
  std::ostringstream id;
  id << std::this_thread::get_id();
  return id.str();
}

// Takes no responder and returns nothing, so the run count is the one sign that it was called.
void never_answers(std::shared_ptr<AppHandle>) { ++g_body_runs; }

// Serial bodies note whether another one was running at the same time.
std::atomic<int> g_serial_running{0};
// Once set it stays set, so a single overlap among many calls is enough to fail the test.
std::atomic<bool> g_serial_overlapped{false};

Result<std::vector<std::string>> serial_body(std::string value) {
  // The increment yields the old value: a lone body sees 0, while one that enters before another
  // has left sees 1 or more and records the overlap.
  if (g_serial_running++ > 0) g_serial_overlapped = true;
  // Gives other threads a chance to enter while the counter is still raised, which makes an
  // overlap more likely to be noticed.
  std::this_thread::yield();
  std::ostringstream id;
  id << std::this_thread::get_id();
  // Must come after the work above, or a second body could enter unnoticed while this one is still
  // busy.
  --g_serial_running;
  return std::vector<std::string>{value, id.str()};
}

// A body that runs out of memory, as one reading a huge page might.
Result<std::string> runs_out_of_memory(std::string) { throw std::bad_alloc(); }

// Pairs each name with where it runs and how its arguments are read. The argument kinds are all
// tested on the loop, where the answer is ready on return; the same body is registered for the
// task and the pool so that only the place of running differs.
CommandTable test_table() {
  return {
      {"take_text", Runs::Loop, command(echo<std::string>, arg<kind::Text>("value"))},
      {"take_integer", Runs::Loop, command(echo<std::int64_t>, arg<kind::Integer>("value"))},
      {"take_byte", Runs::Loop, command(echo<std::uint8_t>, arg<kind::Byte>("value"))},
      {"take_u32", Runs::Loop, command(echo<std::uint32_t>, arg<kind::U32>("value"))},
      {"take_boolean", Runs::Loop, command(echo<bool>, arg<kind::Boolean>("value"))},
      {"take_text_list", Runs::Loop,
       command(echo<std::vector<std::string>>, arg<kind::TextList>("value"))},
      {"take_bytes", Runs::Loop,
       command(echo<std::vector<std::uint8_t>>, arg<kind::Bytes>("value"))},
      {"take_optional_text", Runs::Loop,
       command(echo<std::optional<std::string>>, opt<kind::Text>("value"))},
      {"two_args", Runs::Loop,
       command(two_args, arg<kind::Text>("first"), arg<kind::Integer>("second"))},
      {"injected", Runs::Loop,
       command(injected, inject_db, inject_state, inject_app, inject_window)},
      {"never_answers", Runs::Loop, command(never_answers, inject_app)},
      {"task_text", Runs::Task, command(thread_of_body, arg<kind::Text>("value"))},
      {"pool_text", Runs::TaskPool, command(thread_of_body, arg<kind::Text>("value"))},
      {"serial_text", Runs::SpellLane, command(serial_body, arg<kind::Text>("value"))},
      {"loop_throws", Runs::Loop, command(runs_out_of_memory, arg<kind::Text>("value"))},
      {"task_throws", Runs::Task, command(runs_out_of_memory, arg<kind::Text>("value"))},
      {"pool_throws", Runs::TaskPool, command(runs_out_of_memory, arg<kind::Text>("value"))},
  };
}

// Gives each test a fresh table, app and runtime. The database is left unset. `host` is declared
// last, so it is destroyed first and lets go of its runtime while the table still exists.
class DispatcherTest : public ::testing::Test {
 protected:
  DispatcherTest() {
    host.app = app;
    host.runtime = std::make_shared<AsyncRuntime>();
  }

  // Returns whether the name was handled, not whether the command succeeded; success or failure is
  // found in `answers`. The window label `main` is what the injection tests expect back.
  bool invoke(const std::string& name, Payload payload, Answers& answers) {
    return handle_invoke(table, host,
                         Invocation{name, std::move(payload), std::make_shared<FakeWindow>("main"),
                                    answers.responder()});
  }

  CommandTable table = test_table();
  std::shared_ptr<FakeApp> app = std::make_shared<FakeApp>();
  HostState host;
};

// `ok` is kept apart from `answer` because both outcomes are text: without it, an error could pass
// for a string result.
struct ArgCase {
  const char* command;
  const char* payload;
  bool ok;
  const char* answer;  // JSON of the result, or the error text
};

TEST_F(DispatcherTest, ReadsEachArgumentKindWithTheReadersWording) {
  // The integer cases sit on both sides of each limit: 255 fits a byte and 256 does not,
  // 4294967295 fits u32 and 4294967296 does not. A float is refused for an integer even when
  // whole, as with 25.0. An absent key and a null both give an empty optional, but for a required
  // text they are two different errors.
  const ArgCase cases[] = {
      {"take_text", R"({"value":"żółw"})", true, R"("żółw")"},
      {"take_text", R"({"value":5})", false,
       "invalid args `value` for command `take_text`: invalid type: integer `5`, expected a "
       "string"},
      {"take_text", R"({"value":null})", false,
       "invalid args `value` for command `take_text`: invalid type: null, expected a string"},
      {"take_text", R"({"value":true})", false,
       "invalid args `value` for command `take_text`: invalid type: boolean `true`, expected a "
       "string"},
      {"take_text", R"({"value":{"a":1}})", false,
       "invalid args `value` for command `take_text`: invalid type: map, expected a string"},
      {"take_text", R"({"other":"x"})", false,
       "invalid args `value` for command `take_text`: command take_text missing required key "
       "value"},
      {"take_text", R"([])", false,
       "invalid args `value` for command `take_text`: command take_text missing required key "
       "value"},
      {"take_integer", R"({"value":-9223372036854775808})", true, "-9223372036854775808"},
      {"take_integer", R"({"value":9223372036854775807})", true, "9223372036854775807"},
      {"take_integer", R"({"value":9223372036854775808})", false,
       "invalid args `value` for command `take_integer`: invalid value: integer "
       "`9223372036854775808`, expected i64"},
      {"take_integer", R"({"value":25.0})", false,
       "invalid args `value` for command `take_integer`: invalid type: floating point `25.0`, "
       "expected i64"},
      {"take_integer", R"({"value":2.5})", false,
       "invalid args `value` for command `take_integer`: invalid type: floating point `2.5`, "
       "expected i64"},
      {"take_integer", R"({"value":"a\"b\n"})", false,
       "invalid args `value` for command `take_integer`: invalid type: string \"a\\\"b\\n\", "
       "expected i64"},
      {"take_byte", R"({"value":255})", true, "255"},
      {"take_byte", R"({"value":256})", false,
       "invalid args `value` for command `take_byte`: invalid value: integer `256`, expected u8"},
      {"take_byte", R"({"value":-1})", false,
       "invalid args `value` for command `take_byte`: invalid value: integer `-1`, expected u8"},
      {"take_u32", R"({"value":4294967295})", true, "4294967295"},
      {"take_u32", R"({"value":4294967296})", false,
       "invalid args `value` for command `take_u32`: invalid value: integer `4294967296`, "
       "expected u32"},
      {"take_boolean", R"({"value":false})", true, "false"},
      {"take_boolean", R"({"value":"true"})", false,
       "invalid args `value` for command `take_boolean`: invalid type: string \"true\", expected "
       "a boolean"},
      {"take_text_list", R"({"value":[]})", true, "[]"},
      {"take_text_list", R"({"value":["a","b"]})", true, R"(["a","b"])"},
      {"take_text_list", R"({"value":["a",1]})", false,
       "invalid args `value` for command `take_text_list`: invalid type: integer `1`, expected a "
       "string"},
      {"take_text_list", R"({"value":"a"})", false,
       "invalid args `value` for command `take_text_list`: invalid type: string \"a\", expected a "
       "sequence"},
      {"take_bytes", R"({"value":[1,300]})", false,
       "invalid args `value` for command `take_bytes`: invalid value: integer `300`, expected "
       "u8"},
      {"take_optional_text", R"({})", true, "null"},
      {"take_optional_text", R"({"value":null})", true, "null"},
      {"take_optional_text", R"({"value":"x","app":1,"db":2})", true, R"("x")"},
      {"take_optional_text", R"({"value":5})", false,
       "invalid args `value` for command `take_optional_text`: invalid type: integer `5`, "
       "expected a string"},
      // The first failing argument is reported; the later ones are not looked at.
      {"two_args", R"({"second":"x"})", false,
       "invalid args `first` for command `two_args`: command two_args missing required key "
       "first"},
      {"two_args", R"({"first":"a","second":1.5})", false,
       "invalid args `second` for command `two_args`: invalid type: floating point `1.5`, "
       "expected i64"},
      {"two_args", R"({"first":"a","second":1})", true, "null"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.command) + " " + c.payload);
    Answers answers;
    // Taken before the call because a loop body has already run by the time `invoke` returns.
    int runs_before = g_body_runs;
    ASSERT_TRUE(invoke(c.command, json::parse(c.payload), answers));
    auto got = answers.now();
    // Stops here on a wrong count, since the checks below index the first answer.
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].ok, c.ok);
    if (c.ok) {
      // A result is compared as dumped JSON, so the text `x` appears with its quotes. An error is
      // compared below as a plain string value, without them.
      EXPECT_EQ(got[0].value.dump(), c.answer);
      EXPECT_EQ(g_body_runs, runs_before + 1);
    } else {
      EXPECT_EQ(got[0].value, c.answer);
      EXPECT_EQ(g_body_runs, runs_before) << "the body ran despite an argument error";
    }
  }
}

TEST_F(DispatcherTest, BytesArriveAsAListOrRawAndGoBackRaw) {
  const std::vector<std::uint8_t> bytes{0, 71, 255};
  // The first form is a JSON array of numbers, the second a JSON binary value. Both must decode to
  // the same bytes, and 0 and 255 cover the ends of the range.
  for (const json& value : {json(bytes), json::binary(bytes)}) {
    SCOPED_TRACE(value.is_binary() ? "raw" : "list");
    Answers answers;
    ASSERT_TRUE(invoke("take_bytes", json{{"value", value}}, answers));
    const auto got = answers.now();
    ASSERT_EQ(got.size(), 1u);
    ASSERT_TRUE(got[0].ok) << got[0].value.dump();
    ASSERT_TRUE(got[0].value.is_binary());
    // The cast compares the bytes alone, through the vector that the JSON library's binary type
    // derives from, and leaves out its subtype.
    EXPECT_EQ(static_cast<const std::vector<std::uint8_t>&>(got[0].value.get_binary()), bytes);
  }
}

TEST_F(DispatcherTest, UnregisteredNamesAreNotHandled) {
  // Near misses of `take_text` by case, a cut-off letter and a trailing space, then an empty name
  // and one absent from the table. A refused name must also leave the responder unused, so that
  // the caller is free to deal with it.
  for (const char* name :
       {"take_Text", "TAKE_TEXT", "take_tex", "take_text ", "", "get_suggestions"}) {
    Answers answers;
    EXPECT_FALSE(invoke(name, json::parse(R"({"value":"x"})"), answers)) << name;
    EXPECT_TRUE(answers.now().empty());
  }
}

TEST_F(DispatcherTest, BytesPayloadFailsForTheFirstPayloadArgument) {
  Answers answers;
  // A byte vector selects the raw form of the payload, which has no keys to look up. The error
  // names `first` because arguments are read in order and reading stops there.
  ASSERT_TRUE(invoke("two_args", std::vector<std::uint8_t>{1, 2, 3}, answers));
  auto got = answers.now();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_FALSE(got[0].ok);
  EXPECT_EQ(got[0].value,
            "invalid args `first` for command `two_args`: command two_args expected a value for "
            "key first but the IPC call used a bytes payload");
  // Injected arguments do not read the payload.
  Answers injected_answers;
  ASSERT_TRUE(invoke("injected", std::vector<std::uint8_t>{}, injected_answers));
  EXPECT_EQ(injected_answers.now().at(0).value.dump(), R"([true,true,true,"main"])");
}

TEST_F(DispatcherTest, InjectedKeysAreNeverReadFromThePayload) {
  Answers answers;
  // The payload holds keys named after the injected things, with numbers that would fail if they
  // were read. The answer is the same as for an empty byte payload.
  ASSERT_TRUE(invoke("injected", json::parse(R"({"db":1,"state":2,"app":3,"window":4})"), answers));
  auto got = answers.now();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_TRUE(got[0].ok);
  EXPECT_EQ(got[0].value.dump(), R"([true,true,true,"main"])");
}

TEST_F(DispatcherTest, AVoidBodyNeverAnswers) {
  Answers answers;
  int runs_before = g_body_runs;
  // Handled is still true here: it says that the name was found, not that an answer will follow.
  ASSERT_TRUE(invoke("never_answers", json::object(), answers));
  EXPECT_EQ(g_body_runs, runs_before + 1);
  EXPECT_TRUE(answers.now().empty());
}

TEST_F(DispatcherTest, AsynchronousCommandsAnswerFromOtherThreads) {
  std::ostringstream loop_id;
  // The calling thread stays alive throughout, so its id cannot be reused by a worker and a
  // differing id proves another thread.
  loop_id << std::this_thread::get_id();
  for (const char* name : {"task_text", "pool_text"}) {
    SCOPED_TRACE(name);
    Answers answers;
    ASSERT_TRUE(invoke(name, json::parse(R"({"value":"x"})"), answers));
    // `now` could look too early here, as the body may not have run when `invoke` returns.
    auto got = answers.wait_for(1);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_TRUE(got[0].ok);
    EXPECT_NE(got[0].value.get<std::string>(), loop_id.str());

    // Argument errors come from the task too, after handle_invoke has returned.
    Answers errors;
    ASSERT_TRUE(invoke(name, json::parse(R"({"value":1})"), errors));
    got = errors.wait_for(1);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].value, "invalid args `value` for command `" + std::string(name) +
                                "`: invalid type: integer `1`, expected a string");
  }
}

// Queues many calls without waiting between them, then checks three things: answers arrive in call
// order, they share one thread, and no two bodies overlapped.
TEST_F(DispatcherTest, SerialCommandsRunOneAtATimeInTheOrderCalled) {
  std::ostringstream loop_id;
  loop_id << std::this_thread::get_id();
  constexpr int kCalls = 200;
  Answers answers;
  for (int i = 0; i < kCalls; ++i) {
    ASSERT_TRUE(invoke("serial_text", json{{"value", std::to_string(i)}}, answers));
  }
  const auto got = answers.wait_for(kCalls);
  ASSERT_EQ(got.size(), static_cast<std::size_t>(kCalls));
  // The first answer sets the thread that the rest must match. It must differ from the calling
  // thread, or the work would be blocking the loop.
  const std::string lane = got[0].value[1];
  EXPECT_NE(lane, loop_id.str());
  for (int i = 0; i < kCalls; ++i) {
    EXPECT_EQ(got[i].value[0], std::to_string(i));
    EXPECT_EQ(got[i].value[1], lane) << "call " << i << " ran on another thread";
  }
  // Read after all the answers are in, when each body has already had its chance to set the flag.
  EXPECT_FALSE(g_serial_overlapped);
}

TEST_F(DispatcherTest, AThrowingBodyIsAnsweredWithItsErrorAndTheProgramGoesOn) {
  // Covers a throw on the calling thread as well as on the two kinds of worker, since an exception
  // escaping a thread would end the whole process. The exception's `what()` text becomes the error
  // answer.
  for (const char* name : {"loop_throws", "task_throws", "pool_throws"}) {
    SCOPED_TRACE(name);
    Answers answers;
    ASSERT_TRUE(invoke(name, json::parse(R"({"value":"x"})"), answers));
    const auto got = answers.wait_for(1);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_FALSE(got[0].ok);
    EXPECT_EQ(got[0].value, "std::bad_alloc");
  }
  // The pool still runs work afterwards.
  Answers answers;
  // A fresh collector keeps this answer apart from the errors above. The call would time out
  // without an answer if the earlier throw had cost the pool its ability to run work.
  ASSERT_TRUE(invoke("pool_text", json::parse(R"({"value":"x"})"), answers));
  ASSERT_EQ(answers.wait_for(1).size(), 1u);
  EXPECT_TRUE(answers.now()[0].ok);
}

TEST(HostCommandTable, MatchesNamesExactly) {
  // Left at its defaults, with no app or runtime assigned, because these calls should be settled
  // before a body needs them.
  HostState host;
  for (const char* name : {"get_suggestions", "GET_MESSAGES", "Get_messages", "get_messages_",
                           "get_message", "plugin:window|show"}) {
    Answers answers;
    // This overload takes no table and looks the name up in the host's own. A null window is
    // enough, as no body is reached.
    EXPECT_FALSE(
        handle_invoke(host, Invocation{name, json::object(), nullptr, answers.responder()}))
        << name;
    EXPECT_TRUE(answers.now().empty()) << name;
  }
  // A registered name with a bad argument is handled, and nothing of the body runs (no database
  // is needed to answer it).
  Answers answers;
  EXPECT_TRUE(handle_invoke(host, Invocation{"get_messages", json::parse(R"({"channel":5})"),
                                             nullptr, answers.responder()}));
  // Waiting works whether the answer is given during the call or later from another thread.
  EXPECT_EQ(answers.wait_for(1).at(0).value,
            "invalid args `channel` for command `get_messages`: invalid type: integer `5`, "
            "expected a string");
}

}  // namespace
}  // namespace kolvane
