// The video commands as the interface calls them: through the dispatcher's command table.

#include <gtest/gtest.h>
#include <poll.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "commands/dispatcher.h"
#include "media/video_prefetch.h"
#include "proxy_harness.h"
#include "test_support.h"

namespace kolvane::testing {
namespace {

using nlohmann::json;

// Bytes 0 to 3145728 inclusive, which is 3 MiB and one byte; the Range header checked below names
// that last byte.
constexpr std::uint64_t kHeadLen = 3145729;

// Sends one command and blocks until its answer arrives. If none comes, the caller gets a failure
// with a telling text, so its own checks fail instead of front() being called on an empty list.
CommandAnswer invoke(const HostState& host, const std::string& command, json args) {
  Answers answers;
  EXPECT_TRUE(handle_invoke(host, Invocation{command, std::move(args),
                                             std::make_shared<FakeWindow>(), answers.responder()}));
  auto got = answers.wait_for(1);
  return got.empty() ? CommandAnswer::failure("<no answer>") : got.front();
}

// Follows one id through play and stop, then shows that refused calls leave no mark behind.
TEST(VideoCommands, PlayAndStopMarkTheVideoAndCheckTheirArgument) {
  HostState host;
  // Registered before the play command, so the command has a sleeping waiter to wake and wait()
  // below reports how it ended.
  auto waiter = host.video_streams->register_waiter("abc");
  ASSERT_TRUE(waiter);
  // The extra "other" argument must not get in the way.
  CommandAnswer played = invoke(host, "play_video_stream", {{"fileId", "abc"}, {"other", 1}});
  EXPECT_TRUE(played.ok);
  EXPECT_TRUE(played.value.is_null());
  EXPECT_EQ(waiter->wait(), WakeOutcome::kWoken);
  EXPECT_TRUE(host.video_streams->is_playing("abc"));

  CommandAnswer stopped = invoke(host, "stop_video_stream", {{"fileId", "abc"}});
  EXPECT_TRUE(stopped.ok);
  EXPECT_TRUE(stopped.value.is_null());
  EXPECT_FALSE(host.video_streams->is_playing("abc"));

  for (const char* command : {"play_video_stream", "stop_video_stream"}) {
    // One call lacks the field and one has it with the wrong type; both refusals must name the
    // command and the field.
    for (const json& args : {json::object(), json{{"fileId", 5}}}) {
      SCOPED_TRACE(std::string(command) + " " + args.dump());
      CommandAnswer refused = invoke(host, command, args);
      EXPECT_FALSE(refused.ok);
      std::string text = refused.value.get<std::string>();
      EXPECT_NE(text.find(command), std::string::npos) << text;
      EXPECT_NE(text.find("fileId"), std::string::npos) << text;
    }
  }
  EXPECT_FALSE(host.video_streams->is_playing("abc"));

  // Only Drive ids are marked: no other text enters the proxy's registries.
  for (const char* command : {"play_video_stream", "stop_video_stream"}) {
    // An empty id, the folder itself, a name that is another id's head file, a path separator and
    // a space.
    for (const char* id : {"", ".", "abc.head", "a/b", "a b"}) {
      SCOPED_TRACE(std::string(command) + " '" + id + "'");
      CommandAnswer refused = invoke(host, command, {{"fileId", id}});
      EXPECT_FALSE(refused.ok);
      EXPECT_EQ(refused.value, std::string("Invalid fileId: ") + id);
      EXPECT_FALSE(host.video_streams->is_playing(id));
    }
  }
}

// Runs the prefetch command against a stub Drive and a temporary data folder. The environment
// variables lead the upstream settings to the stub, and TearDown removes them so that no later
// test in the process picks up the address of a stub that is gone. A test fills tries_ under
// mutex_, because the stub reads it from its own side.
class PrefetchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    app_->data_dir = data_.path() / "local" / "com.tormel.kolvane";
    host_.app = app_;
    ::setenv("KOLVANE_GOOGLE_API_URL", drive_.url().c_str(), 1);
    ::setenv("KOLVANE_DRIVE_API_KEY", "TestKey", 1);
  }
  void TearDown() override {
    ::unsetenv("KOLVANE_GOOGLE_API_URL");
    ::unsetenv("KOLVANE_DRIVE_API_KEY");
  }
  // The commands derive this folder from the parent of data_dir, so it lies beside the
  // application's folder and not inside it.
  std::filesystem::path cache() const {
    return data_.path() / "local" / "Kolvane" / "data" / "media_cache";
  }
  CommandAnswer prefetch(const std::string& id, const std::string& token) {
    return invoke(host_, "prefetch_video_head", {{"fileId", id}, {"token", token}});
  }

  TempDir data_;
  std::shared_ptr<FakeApp> app_ = std::make_shared<FakeApp>();
  HostState host_;
  std::mutex mutex_;
  std::map<std::string, StubAnswer> tries_;  // "token" or "key"
  // Declared last and so destroyed first, while the mutex and the map its handler uses still
  // exist. A request with an Authorization header is the token try, one without it is the key try,
  // and a try with no entry gets 404.
  StubServer drive_{[this](const StubRequest& request) {
    std::lock_guard lock(mutex_);
    auto found = tries_.find(request.header("Authorization") ? "token" : "key");
    return found != tries_.end() ? found->second : StubAnswer(404, {}, "");
  }};
};

// Each case sets Drive's answers, fetches the same id once and then checks the answer, the tries
// made and the files left in the cache.
TEST_F(PrefetchTest, StoresTheHeadAndItsDescription) {
  const std::string head = pattern_bytes(0, kHeadLen);
  const std::string small = pattern_bytes(0, 1000);
  struct Case {
    const char* name;
    std::map<std::string, StubAnswer> tries;
    std::string error;  // empty: answers null
    // The tries in the order Drive must see them; a try missing here must not be made.
    std::vector<std::string> asked;
    std::string head_after;  // "-": no head
    // The type and the total size joined by "|", with 0 for a total that is not known. "-" means
    // no file.
    std::string meta_after;
  };
  const std::vector<Case> cases = {
      {"206 with type and range",
       {{"token",
         StubAnswer(206,
                    {{"Content-Type", "video/webm"}, {"Content-Range", "bytes 0-3145728/52428800"}},
                    head)}},
       "",
       {"token"},
       head,
       "video/webm|52428800"},
      {"206 without a type",
       {{"token", StubAnswer(206, {{"Content-Range", "bytes 0-3145728/52428800"}}, head)}},
       "",
       {"token"},
       head,
       "video/mp4|52428800"},
      {"a small file: total from the length",
       {{"token", StubAnswer(200, {{"Content-Type", "video/mp4"}}, small)}},
       "",
       {"token"},
       small,
       "video/mp4|1000"},
      {"unknown total, then a length",
       {{"token", StubAnswer(206,
                             {{"Content-Range", "bytes 0-3145728/*"},
                              {"Content-Length", std::to_string(kHeadLen)}},
                             head, -1)}},
       "",
       {"token"},
       head,
       "video/mp4|3145729"},
      {"a length, then an unknown total",
       {{"token", StubAnswer(206,
                             {{"Content-Length", std::to_string(kHeadLen)},
                              {"Content-Range", "bytes 0-3145728/*"}},
                             head, -1)}},
       "",
       {"token"},
       head,
       "video/mp4|0"},
      {"404 then the key",
       {{"token", StubAnswer(404, {}, "")},
        {"key", StubAnswer(206, {{"Content-Range", "bytes 0-3145728/52428800"}}, head)}},
       "",
       {"token", "key"},
       head,
       "video/mp4|52428800"},
      {"403 then 404",
       {{"token", StubAnswer(403, {}, "")}, {"key", StubAnswer(404, {}, "")}},
       "Drive API error: 404 Not Found",
       {"token", "key"},
       "-",
       "-"},
      {"500 ends it",
       {{"token", StubAnswer(500, {}, "")}},
       "Drive API error: 500 Internal Server Error",
       {"token"},
       "-",
       "-"},
      {"a code without a phrase",
       {{"token", StubAnswer(555, {}, "")}},
       "Drive API error: 555 <unknown status code>",
       {"token"},
       "-",
       "-"},
      {"a sign-in page is not the head",
       {{"token", StubAnswer(200, {{"Content-Type", "text/html; charset=utf-8"}}, "<html/>")},
        {"key", StubAnswer(404, {}, "")}},
       "Drive API error: 404 Not Found",
       {"token", "key"},
       "-",
       "-"},
      {"a part from elsewhere is not the head",
       {{"token",
         StubAnswer(206, {{"Content-Range", "bytes 100-199/52428800"}}, small.substr(0, 100))},
        {"key", StubAnswer(206, {{"Content-Range", "bytes 7-8/52428800"}}, "xy")}},
       "Drive API error: 206 Partial Content without the video's head",
       {"token", "key"},
       "-",
       "-"},
      {"an error document, then the head from the key",
       {{"token",
         StubAnswer(206, {{"Content-Type", "application/json"}, {"Content-Range", "bytes 0-1/2"}},
                    "{}")},
        {"key", StubAnswer(206, {{"Content-Range", "bytes 0-3145728/52428800"}}, head)}},
       "",
       {"token", "key"},
       head,
       "video/mp4|52428800"},
      {"a whole file cut short keeps no total from its length",
       {{"token", StubAnswer(200, {{"Content-Type", "video/mp4"}}, small.substr(0, 500), 1000)}},
       "",
       {"token"},
       small.substr(0, 500),
       "video/mp4|0"},
      {"the connection drops after 1 MiB",
       {{"token", StubAnswer(206, {{"Content-Range", "bytes 0-3145728/52428800"}},
                             head.substr(0, 1 << 20), kHeadLen)}},
       "",
       {"token"},
       head.substr(0, 1 << 20),
       "video/mp4|52428800"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // All cases use the id "vid", and a head left by the previous case would end the fetch before
    // Drive is asked.
    std::filesystem::remove_all(cache());
    {
      std::lock_guard lock(mutex_);
      tries_ = c.tries;
    }
    // Leaves only this case's requests to be compared with `asked`.
    drive_.clear_requests();
    CommandAnswer answer = prefetch("vid", "tok");
    EXPECT_EQ(answer.ok, c.error.empty()) << answer.value.dump();
    if (!c.error.empty()) {
      EXPECT_EQ(answer.value, c.error);
    }
    std::vector<std::string> asked;
    for (const auto& request : drive_.requests()) {
      asked.push_back(request.header("Authorization") ? "token" : "key");
      // Both tries ask for the same bytes, so the key's answer can take the place of the token's.
      EXPECT_EQ(request.header("Range"), "bytes=0-3145728");
    }
    EXPECT_EQ(asked, c.asked);
    if (c.head_after == "-") {
      EXPECT_FALSE(std::filesystem::exists(cache() / "vid.head"));
    } else {
      // Compared inside EXPECT_TRUE, so a mismatch does not print 3 MiB of bytes.
      EXPECT_TRUE(read_file(cache() / "vid.head") == c.head_after);
    }
    if (c.meta_after == "-") {
      EXPECT_FALSE(std::filesystem::exists(cache() / "vid.meta"));
    } else {
      EXPECT_EQ(read_file(cache() / "vid.meta"), c.meta_after);
    }
    // Each file expected adds one, so the folder holds 2 entries or 0. The iterator throws when
    // the folder is missing, so even a failed fetch must have created it.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(cache()), {}),
              (c.head_after != "-") + (c.meta_after != "-"))
        << "no temporaries are left behind";
  }
}

// Goes through the outcomes that need no request first and checks that Drive saw none, then lets
// one fetch through to read its log line.
TEST_F(PrefetchTest, SkipsWhatIsCachedAndRefusesWhatItCannotFetch) {
  // A cached head answers null without a token and without asking Drive.
  std::filesystem::create_directories(cache());
  // Stored without a description: the head alone makes the id count as cached, and the missing one
  // is not added later.
  write_file(cache() / "have.head", "old");
  CommandAnswer cached = prefetch("have", "");
  EXPECT_TRUE(cached.ok);
  EXPECT_TRUE(cached.value.is_null());
  EXPECT_EQ(read_file(cache() / "have.head"), "old");
  EXPECT_FALSE(std::filesystem::exists(cache() / "have.meta"));

  CommandAnswer no_token = prefetch("missing", "");
  EXPECT_EQ(no_token.value, "No token provided");
  EXPECT_FALSE(no_token.ok);
  EXPECT_FALSE(std::filesystem::exists(cache() / "missing.head"));

  EXPECT_FALSE(prefetch("a/b", "tok").ok);
  EXPECT_FALSE(prefetch("..", "tok").ok);
  // Only Drive ids: none names another id's files.
  for (const char* id : {".", "have.head", "have.meta", "a b"}) {
    EXPECT_EQ(prefetch(id, "tok").value, std::string("Invalid fileId: ") + id);
  }
  EXPECT_EQ(read_file(cache() / "have.head"), "old");
  // Has to come before the fetch below, which does reach the stub.
  EXPECT_TRUE(drive_.requests().empty());

  // The root has no parent folder to hold the cache, so the command fails before it fetches
  // anything.
  app_->data_dir = "/";
  EXPECT_EQ(prefetch("other", "tok").value, "Brak katalogu nadrzędnego");

  // The line printed after a fetch.
  {
    std::lock_guard lock(mutex_);
    tries_["token"] = StubAnswer(206, {{"Content-Range", "bytes 0-9/10"}}, "0123456789");
  }
  LogLines log;
  // Called directly because this form takes a log callback; it is also given the cache folder, so
  // the data_dir set above plays no part.
  EXPECT_TRUE(prefetch_video_head_into(cache(), drive_upstream_from_settings(), "new", "tok",
                                       [&](std::string_view line) { log.add(line); })
                  .ok());
  EXPECT_EQ(log.all(),
            std::vector<std::string>{"MediaProxy [PREFETCH]: Pobrano bufor w tle (fileId: new)"});

  // A token that is absent is an argument error naming the field, unlike the empty token above,
  // which has its own text.
  CommandAnswer missing = invoke(host_, "prefetch_video_head", {{"fileId", "x"}});
  EXPECT_FALSE(missing.ok);
  EXPECT_NE(missing.value.get<std::string>().find("token"), std::string::npos);
}

// Shows that the command returns to its caller while the download is still running, and that its
// answer follows once the download ends.
TEST_F(PrefetchTest, WaitsForASlowDriveBesideTheLoop) {
  // Drive sends 1,000 bytes of the head, then stalls until the test lets it go.
  std::atomic<bool> released{false};
  // Lets the stub go even when an ASSERT leaves the test early; otherwise its connection would
  // stay held while the fixture is taken down. It stands after `released`, so it runs while the
  // flag still exists.
  const struct Release {
    std::atomic<bool>& released;
    ~Release() { released = true; }
  } release_at_end{released};
  const std::string head = pattern_bytes(0, 1000);
  {
    std::lock_guard lock(mutex_);
    // The answer declares kHeadLen bytes but holds just 1,000, so the fetch goes on waiting for
    // more.
    tries_["token"] =
        StubAnswer(206, {{"Content-Range", "bytes 0-3145728/52428800"}}, head, kHeadLen, {}, {},
                   [&](int socket) { test::hold_until(socket, released); });
  }
  Answers answers;
  // Not through invoke(), which would block here until the answer came.
  ASSERT_TRUE(handle_invoke(
      host_, Invocation{"prefetch_video_head", json{{"fileId", "slow"}, {"token", "tok"}},
                        std::make_shared<FakeWindow>(), answers.responder()}));
  // The call has come back to the loop while Drive still holds the head.
  ASSERT_TRUE(poll_until([&] { return drive_.open_connections() == 1; }));
  EXPECT_TRUE(answers.now().empty());
  // Looked at again after the answers, which shows that the empty list was read while Drive was
  // still holding the connection.
  EXPECT_EQ(drive_.open_connections(), 1);

  released = true;
  ASSERT_TRUE(poll_until([&] { return answers.now().size() == 1; }));
  const auto answered = answers.now();
  EXPECT_TRUE(answered.front().ok) << answered.front().value;
  EXPECT_TRUE(read_file(cache() / "slow.head") == head) << "a cut head is still a prefix";
}

TEST_F(PrefetchTest, GivesUpOnADriveThatTricklesPastItsTime) {
  // A byte every 200 ms keeps every wait for bytes short, for ever (here: up to 30 s).
  {
    std::lock_guard lock(mutex_);
    tries_["token"] = StubAnswer(206, {{"Content-Range", "bytes 0-3145728/52428800"}}, "x",
                                 kHeadLen, {}, {}, [](int socket) {
                                   // 150 rounds of 200 ms make the 30 s.
                                   for (int i = 0; i < 150; ++i) {
                                     pollfd entry{socket, POLLIN, 0};
                                     // The wait also sets the pace: a result of 0 means that 200
                                     // ms went by with nothing to read, and then the next byte is
                                     // due.
                                     if (::poll(&entry, 1, 200) > 0) return;  // the client has gone
                                     // Without MSG_NOSIGNAL, a send to a closed connection would
                                     // raise SIGPIPE and end the test process.
                                     if (::send(socket, "y", 1, MSG_NOSIGNAL) != 1) return;
                                   }
                                 });
  }
  std::filesystem::create_directories(cache());
  const auto started = std::chrono::steady_clock::now();
  // The last argument gives the whole fetch one second, far less than the trickle would last.
  const Status done =
      prefetch_video_head_into(cache(), drive_upstream_from_settings(), "trickle", "tok",
                               [](std::string_view) {}, {std::chrono::seconds(1), nullptr});
  const auto took = std::chrono::steady_clock::now() - started;
  // Running out of time is no error, just as a dropped connection is none.
  EXPECT_TRUE(done.ok());
  // The bound lies between the limit of 1 s and the 30 s of trickle: a slow machine passes, but a
  // fetch that sat the trickle out does not.
  EXPECT_LT(took, std::chrono::seconds(15))
      << "the trickle held it for " << std::chrono::duration<double>(took).count() << " s";
  // The fetch must also hang up, not just return and leave its connection open.
  EXPECT_TRUE(poll_until([&] { return drive_.open_connections() == 0; }));
}

}  // namespace
}  // namespace kolvane::testing
