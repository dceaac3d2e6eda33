/*
 * Runs the download_file_to_path command end to end against a local stub server and checks its
 * answer, its progress events and what is left on the disk. The request path tells the server
 * which size, redirect or status to answer, so a test case is chosen by its URL. A helper sends
 * one call through the command table and gathers answer and events for the two table-driven tests.
 * The quitting test builds its host by hand, because it must set the quit flag while the transfer
 * is running.
 */
#include "net/download.h"

#include <gtest/gtest.h>

#include <fstream>

#include "commands/dispatcher.h"
#include "stub_server.h"
#include "test_support.h"

namespace kolvane {
namespace {

using nlohmann::json;
using test::StubAnswer;
using test::StubRequest;
using test::StubServer;
using testing::names_in;
using testing::pattern_bytes;
using testing::read_file;
namespace fs = std::filesystem;

struct Download {
  CommandAnswer answer;
  std::vector<std::string> events;
};

// Runs download_file_to_path through the program's command table, as the interface does, after
// the save dialog answered `path`.
Download download(const std::string& url, const fs::path& path) {
  HostState host;
  auto app = std::make_shared<testing::FakeApp>();
  app->chosen.record(path);
  host.app = app;
  host.runtime = std::make_shared<AsyncRuntime>();
  testing::Answers answers;
  EXPECT_TRUE(handle_invoke(
      host, Invocation{"download_file_to_path", json{{"url", url}, {"path", path}},
                       std::make_shared<testing::FakeWindow>(), answers.responder()}));
  const auto got = answers.wait_for(1);
  // If no answer came, a failed one stands in, so callers have an answer to check and got[0] is
  // not read from an empty list.
  Download result{got.empty() ? CommandAnswer::failure("no answer") : got[0], {}};
  std::lock_guard lock(app->mutex);
  for (const auto& [event, payload] : app->events) {
    EXPECT_EQ(event, "download-progress");
    result.events.push_back(payload.get<std::string>());
  }
  return result;
}

// Paths: /file/<size> answers that many bytes; /unsized/<size> the same without a length;
// /hop/<n> redirects n more times before /file/1000; /status/<code> answers that status;
// /cut/<size> declares twice the bytes it sends.
StubAnswer serve(const StubRequest& request) {
  const std::string path = request.path();
  const auto number = [&](std::string_view prefix) {
    return std::stoull(path.substr(prefix.size()));
  };
  if (path.starts_with("/file/")) return {200, {}, pattern_bytes(0, number("/file/"))};
  if (path.starts_with("/unsized/")) return {200, {}, pattern_bytes(0, number("/unsized/")), -1};
  if (path.starts_with("/hop/")) {
    const auto left = number("/hop/");
    // "/hop/9" leads to "/hop/8" and so on down to "/hop/0", which points at "/file/1000": n + 1
    // redirects for "/hop/n".
    const std::string next = left == 0 ? "/file/1000" : "/hop/" + std::to_string(left - 1);
    return {302, {{"Location", next}}};
  }
  if (path.starts_with("/status/")) {
    return {static_cast<int>(number("/status/")), {}, "<h1>nope</h1>"};
  }
  if (path.starts_with("/cut/")) {
    const auto size = number("/cut/");
    // "/cut/300000" sends 300000 bytes and declares 600000, which leaves the 300000 missing bytes
    // that the failure test's error names.
    return {200, {}, pattern_bytes(0, size), static_cast<long long>(2 * size)};
  }
  return {404};
}

TEST(DownloadFileToPath, WritesTheBodyAndReportsGrowingProgress) {
  StubServer server(serve);
  testing::TempDir dir;
  struct Case {
    const char* name;
    std::string path;
    std::size_t size;
    std::vector<std::string> events;  // exact list, when given
  };
  // 3670016 bytes are 3.5 MiB, so the events count the whole mebibytes passed and stop at "3 MB".
  const Case cases[] = {
      {"length, one read", "/file/1000", 1000, {"100%"}},
      {"length, many reads", "/file/3000000", 3000000, {}},
      {"no length", "/unsized/3670016", 3670016, {"1 MB", "2 MB", "3 MB"}},
      {"no length, under a mebibyte", "/unsized/1000", 1000, {}},
      {"empty body", "/file/0", 0, {}},
      {"redirect chain of 10", "/hop/9", 1000, {"100%"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path target = dir.path() / (std::string(c.name) + ".bin");
    // The old text is 38 bytes long, so after the empty download a remainder of it would show up
    // in the comparison.
    std::ofstream(target) << "an older, longer file that is replaced";
    const Download result = download(server.url() + c.path, target);
    EXPECT_TRUE(result.answer.ok) << result.answer.value;
    EXPECT_EQ(result.answer.value, nullptr);
    EXPECT_EQ(read_file(target), pattern_bytes(0, c.size));
    // How many percentages appear here depends on how the body is split into reads, so their order
    // is checked instead of an exact list.
    if (c.path == "/file/3000000") {
      // Whole percents, each above the one before, ending at 100.
      ASSERT_FALSE(result.events.empty());
      int last = 0;
      for (const std::string& event : result.events) {
        ASSERT_TRUE(event.ends_with("%")) << event;
        const int percent = std::stoi(event);
        EXPECT_GT(percent, last);
        last = percent;
      }
      EXPECT_EQ(last, 100);
    } else {
      EXPECT_EQ(result.events, c.events);
    }
  }
  EXPECT_EQ(names_in(dir.path()).size(), std::size(cases)) << "temporaries left behind";
}

TEST(DownloadFileToPath, FailuresLeaveTheChosenPathAsItWas) {
  StubServer server(serve);
  testing::TempDir dir;
  const fs::path target = dir.path() / "keep.bin";
  struct Case {
    const char* name;
    std::string url;
    fs::path path;
    std::string error;
  };
  // "/hop/10" needs eleven redirects, one above the limit of ten that "/hop/9" just reaches in the
  // test above.
  const Case cases[] = {
      {"404", server.url() + "/status/404", target, "Server returned error: 404 Not Found"},
      {"unknown status", server.url() + "/status/599", target,
       "Server returned error: 599 <unknown status code>"},
      {"connection cut mid-body", server.url() + "/cut/300000", target,
       "transfer closed with 300000 bytes remaining to read"},
      {"eleven redirects", server.url() + "/hop/10", target, "Maximum (10) redirects followed"},
      {"missing folder", server.url() + "/file/10", dir.path() / "gone" / "x.bin",
       "No such file or directory (os error 2)"},
      {"not an address", "not a url", target, "Not an absolute http(s) URL: not a url"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Written anew for each case, so damage done by one case cannot be mistaken for the next
    // one's.
    std::ofstream(target) << "keep";
    const Download result = download(c.url, c.path);
    // Stops here on success, since a successful answer holds null and get<std::string>() would
    // throw on it.
    ASSERT_FALSE(result.answer.ok);
    const std::string error = result.answer.value.get<std::string>();
    EXPECT_EQ(error, c.error);
    EXPECT_EQ(read_file(target), "keep");
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"keep.bin"});
  }
}

TEST(DownloadFileToPath, QuittingStopsADownloadAndRemovesItsPartialFile) {
  // A slow download: a first part, then nothing for far longer than a quit may take.
  StubServer server([](const StubRequest&) {
    // Sends 100000 of the 100000000 declared bytes and then pauses for ten minutes, so the
    // transfer cannot finish by itself during the test.
    return StubAnswer(200, {}, pattern_bytes(0, 100'000), 100'000'000, {},
                      std::chrono::minutes(10));
  });
  testing::TempDir dir;
  HostState host;
  auto app = std::make_shared<testing::FakeApp>();
  host.app = app;
  host.runtime = std::make_shared<AsyncRuntime>();
  const fs::path target = dir.path() / "slow.bin";
  app->chosen.record(target);
  testing::Answers answers;
  ASSERT_TRUE(handle_invoke(
      host, Invocation{"download_file_to_path", json{{"url", server.url()}, {"path", target}},
                       std::make_shared<testing::FakeWindow>(), answers.responder()}));
  // The first part is on the disk, beside the target.
  ASSERT_TRUE(testing::poll_until([&] {
    // The partial file's name is not known here, so the folder's single entry is taken; the check
    // on the count comes first and guards names[0].
    const auto names = names_in(dir.path());
    return names.size() == 1 && fs::file_size(dir.path() / names[0]) == 100'000;
  }));

  // Quit is set only once the partial file exists; earlier, the final check on an empty folder
  // could pass with nothing to remove.
  app->quit->store(true);
  const auto got = answers.wait_for(1);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_FALSE(got[0].ok);
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{});
}

}  // namespace
}  // namespace kolvane
