#include "base/file_save.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "commands/dispatcher.h"
#include "test_support.h"

namespace kolvane {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;
using testing::read_file;

// Calls save_bytes_to_path through the program's command table, as the interface does.
CommandAnswer save_through_bridge(const json& args) {
  HostState host;
  host.app = std::make_shared<testing::FakeApp>();
  host.runtime = std::make_shared<AsyncRuntime>();
  testing::Answers answers;
  EXPECT_TRUE(handle_invoke(
      host, Invocation{"save_bytes_to_path", args, std::make_shared<testing::FakeWindow>(),
                       answers.responder()}));
  const auto got = answers.wait_for(1);
  EXPECT_EQ(got.size(), 1u);
  return got.empty() ? CommandAnswer::failure("no answer") : got[0];
}

TEST(SaveBytesToPath, WritesExactlyTheGivenBytes) {
  testing::TempDir dir;
  struct Case {
    const char* name;
    std::string existing;         // file content before the call; empty: no file
    std::vector<unsigned> bytes;  // unsigned, as the bridge's parser reads them
  };
  const Case cases[] = {
      {"new file", "", {0, 1, 2, 254, 255}},
      {"empty array empties an existing file", "old content", {}},
      {"over a longer file", "a much longer old content", {104, 105}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path path = dir.path() / c.name;
    if (!c.existing.empty()) std::ofstream(path) << c.existing;
    const CommandAnswer answer = save_through_bridge({{"bytes", c.bytes}, {"path", path}});
    EXPECT_TRUE(answer.ok) << answer.value;
    EXPECT_EQ(answer.value, nullptr);
    EXPECT_EQ(read_file(path), std::string(c.bytes.begin(), c.bytes.end()));
  }
}

TEST(SaveBytesToPath, RefusesWithoutTouchingAnything) {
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
  EXPECT_FALSE(fs::exists(missing_folder.parent_path()));
  EXPECT_EQ(read_file(existing), "keep");
}

}  // namespace
}  // namespace kolvane
