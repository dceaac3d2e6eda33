/*
 * Runs the commands that save bytes and download a file through the command table, against real
 * files in a temporary folder, and checks both the answer and what is left on disk. A path has to
 * be recorded in the app's chosen paths before a command may write to it, so the helpers record it
 * first or leave it out on purpose. The last test works on ChosenPaths directly, with times passed
 * in.
 */
#include "base/file_save.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "base/chosen_paths.h"
#include "commands/dispatcher.h"
#include "stub_server.h"
#include "test_support.h"

namespace kolvane {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;
using testing::read_file;

// Calls a command through the program's command table, as the interface does.
CommandAnswer invoke(const std::shared_ptr<testing::FakeApp>& app, const std::string& command,
                     const json& args) {
  // Each call gets a new host and runtime, and only the app is carried over. The chosen paths live
  // in the app, so a path used up by one call stays used up for the next call with the same app.
  HostState host;
  host.app = app;
  host.runtime = std::make_shared<AsyncRuntime>();
  testing::Answers answers;
  EXPECT_TRUE(handle_invoke(host, Invocation{command, args, std::make_shared<testing::FakeWindow>(),
                                             answers.responder()}));
  const auto got = answers.wait_for(1);
  EXPECT_EQ(got.size(), 1u);
  // The EXPECT above does not stop the test, so a missing answer becomes a failure here and an
  // empty list is never indexed.
  return got.empty() ? CommandAnswer::failure("no answer") : got[0];
}

// save_bytes_to_path after the save dialog answered the path.
CommandAnswer save_through_bridge(const json& args) {
  auto app = std::make_shared<testing::FakeApp>();
  // The string check lets the case with the number 7 as path get through to the command, whose own
  // argument error is what that case is about.
  if (args.contains("path") && args["path"].is_string()) app->chosen.record(args["path"]);
  return invoke(app, "save_bytes_to_path", args);
}

TEST(SaveBytesToPath, WritesExactlyTheGivenBytes) {
  testing::TempDir dir;
  struct Case {
    const char* name;
    std::string existing;         // file content before the call; empty: no file
    std::vector<unsigned> bytes;  // unsigned, as the bridge's parser reads them
  };
  // The last case writes two bytes, 104 and 105, over a longer text. The file must then hold just
  // "hi", with nothing of the old content behind it.
  const Case cases[] = {
      {"new file", "", {0, 1, 2, 254, 255}},
      {"empty array empties an existing file", "old content", {}},
      {"over a longer file", "a much longer old content", {104, 105}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path path = dir.path() / c.name;
    // With no existing content the file is not created, so the command has to make it.
    if (!c.existing.empty()) std::ofstream(path) << c.existing;
    const CommandAnswer answer = save_through_bridge({{"bytes", c.bytes}, {"path", path}});
    EXPECT_TRUE(answer.ok) << answer.value;
    EXPECT_EQ(answer.value, nullptr);
    // Each number is narrowed to one char, so 255 is compared as the byte 0xFF.
    EXPECT_EQ(read_file(path), std::string(c.bytes.begin(), c.bytes.end()));
  }
}

TEST(SaveBytesToPath, RefusesWithoutTouchingAnything) {
  // Text paths are recorded as chosen by save_through_bridge, so these refusals come from the file
  // system or the argument check and not from the dialog rule.
  testing::TempDir dir;
  const fs::path existing = dir.path() / "keep.bin";
  std::ofstream(existing) << "keep";
  const fs::path missing_folder = dir.path() / "no such folder" / "file.bin";
  struct Case {
    const char* name;
    json args;
    std::string error_start;
  };
  const Case cases[] = {
      {"missing folder",
       {{"bytes", json::parse("[1, 2]")}, {"path", missing_folder}},
       "No such file or directory (os error 2)"},
      {"path is a folder",
       {{"bytes", json::parse("[1, 2]")}, {"path", dir.path()}},
       "Is a directory (os error 21)"},
      {"byte out of range",
       {{"bytes", json::parse("[1, 256]")}, {"path", existing}},
       "invalid args `bytes`"},
      {"path not text", {{"bytes", json::parse("[1]")}, {"path", 7}}, "invalid args `path`"},
      {"bytes missing", {{"path", existing}}, "invalid args `bytes`"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const CommandAnswer answer = save_through_bridge(c.args);
    EXPECT_FALSE(answer.ok);
    EXPECT_TRUE(answer.value.get<std::string>().starts_with(c.error_start)) << answer.value;
  }
  // The save must not create the folder its path lacks.
  EXPECT_FALSE(fs::exists(missing_folder.parent_path()));
  EXPECT_EQ(read_file(existing), "keep");
}

// Both commands write only where the save dialog answered: exactly that path, once. Everything a
// script could aim at instead is refused before a byte is written or fetched.
TEST(FileWritingCommands, WriteOnlyWhereTheSaveDialogAnswered) {
  testing::TempDir dir;
  test::StubServer server([](const test::StubRequest&) {
    return test::StubAnswer{200, {}, "body"};
  });
  const fs::path chosen = dir.path() / "chosen.bin";
  // The autostart folder really exists, so a write there would succeed if the command tried it.
  // The link makes link/chosen.bin lead to a file inside real.
  fs::create_directories(dir.path() / "real" / "config" / "autostart");
  fs::create_directory_symlink(dir.path() / "real", dir.path() / "link");
  const fs::path fifo = dir.path() / "fifo";
  // A plain open for writing on a FIFO waits for a reader, and there is none here, so a command
  // that opened it that way would hang instead of answering.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // Writing to this file renames the process, so the name is kept for comparison at the end.
  const std::string comm = read_file("/proc/self/comm");

  struct Case {
    const char* name;
    std::string path;
    bool chosen;  // whether the dialog answered exactly this path
    std::string error_start;
  };
  const std::string refused = "Refused to write to a path the save dialog did not answer: ";
  const std::string not_regular = "Refused to write to something that is not a regular file: ";
  // The path must match the recorded text itself. real/../chosen.bin leads to the very file that
  // was chosen and is still refused. Being chosen is not enough either: a FIFO, a device, a folder
  // or a path with a NUL is turned down for its own reason.
  const Case cases[] = {
      {"relative", "chosen.bin", false, refused},
      {"dot-dot around the chosen one", (dir.path() / "real" / ".." / "chosen.bin").string(), false,
       refused},
      {"through a symbolic link", (dir.path() / "link" / "chosen.bin").string(), false, refused},
      {"autostart entry", (dir.path() / "real" / "config" / "autostart" / "x.desktop").string(),
       false, refused},
      {"the process's own name", "/proc/self/comm", false, refused},
      {"FIFO", fifo.string(), false, refused},
      {"chosen FIFO", fifo.string(), true, not_regular},
      {"chosen folder", dir.path().string(), true, "Is a directory (os error 21)"},
      {"chosen device", "/dev/null", true, not_regular},
      {"NUL inside", chosen.string() + std::string(1, '\0') + ".desktop", true,
       "Refused a path holding a NUL character"},
  };
  for (const char* command : {"save_bytes_to_path", "download_file_to_path"}) {
    const auto args_to = [&](const std::string& path) {
      return std::string(command) == "save_bytes_to_path"
                 ? json{{"bytes", {1, 2}}, {"path", path}}
                 : json{{"url", server.url() + "/x"}, {"path", path}};
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(command) + ": " + c.name);
      auto app = std::make_shared<testing::FakeApp>();
      // The good path is on record in each case, so a refusal means that this path did not match,
      // not that the list was empty.
      app->chosen.record(chosen.string());
      if (c.chosen) app->chosen.record(c.path);
      const CommandAnswer answer = invoke(app, command, args_to(c.path));
      ASSERT_FALSE(answer.ok);
      EXPECT_TRUE(answer.value.get<std::string>().starts_with(c.error_start)) << answer.value;
    }
    // The chosen path works once; the same answer does not open it again.
    auto app = std::make_shared<testing::FakeApp>();
    app->chosen.record(chosen.string());
    EXPECT_TRUE(invoke(app, command, args_to(chosen)).ok);
    const CommandAnswer again = invoke(app, command, args_to(chosen));
    EXPECT_FALSE(again.ok);
    // Removed so the second command also starts without the file, and so the listing at the end
    // shows only what the test set up.
    fs::remove(chosen);
  }
  // Both commands ran through all the cases, yet the server saw one request: the refusals,
  // including the repeated download, came before the fetch.
  EXPECT_EQ(server.requests().size(), 1u) << "only the chosen download fetched anything";
  // Compares the whole folder, so a leftover temporary file would show up as well.
  EXPECT_EQ(testing::names_in(dir.path()), (std::vector<std::string>{"fifo", "link", "real"}));
  EXPECT_TRUE(fs::is_empty(dir.path() / "real" / "config" / "autostart"));
  EXPECT_EQ(read_file("/proc/self/comm"), comm);
}

TEST(ChosenPaths, EachAnswerIsGoodOnceAndForALimitedTime) {
  ChosenPaths paths;
  // Times are passed in as offsets from start, so expiry is checked without sleeping.
  const auto start = ChosenPaths::Clock::now();
  paths.record("/home/u/a.bin", start);
  paths.record("/home/u/b.bin", start);
  EXPECT_FALSE(paths.take("/home/u/c.bin", start));
  // Letter case counts: A.bin is not the recorded a.bin.
  EXPECT_FALSE(paths.take("/home/u/A.bin", start));
  EXPECT_TRUE(paths.take("/home/u/a.bin", start + std::chrono::seconds(1)));
  EXPECT_FALSE(paths.take("/home/u/a.bin", start + std::chrono::seconds(2)));
  EXPECT_FALSE(
      paths.take("/home/u/b.bin", start + ChosenPaths::kLifetime + std::chrono::seconds(1)));

  // A page that opens the dialog over and over keeps only the latest answers.
  for (std::size_t i = 0; i <= ChosenPaths::kMaxKept; ++i) {
    // The loop records kMaxKept + 1 paths, one more than fits, so the oldest of them, /p/0, is
    // dropped and the last one is still there.
    paths.record("/p/" + std::to_string(i), start);
  }
  EXPECT_FALSE(paths.take("/p/0", start));
  EXPECT_TRUE(paths.take("/p/" + std::to_string(ChosenPaths::kMaxKept), start));
}

}  // namespace
}  // namespace kolvane
