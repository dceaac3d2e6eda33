// The proxy thread as start-up runs it: 127.0.0.1:1422, or nothing at all when the port is taken.

#include <gtest/gtest.h>

#include <thread>

#include "proxy_harness.h"

namespace kolvane::testing {
namespace {

std::shared_ptr<ProxyContext> context_with(const std::shared_ptr<LogLines>& log,
                                           const std::filesystem::path& cache) {
  return std::make_shared<ProxyContext>(ProxyContext{
      cache, http::Client::create(upstream_client_options()).value(), DriveUpstream{},
      std::make_shared<VideoStreams>(), [log](std::string_view line) { log->add(line); }});
}

TEST(VideoProxyPort, ServesOnItsPortOrEndsSilentlyWhenTaken) {
  TempDir cache;
  write_file(cache.path() / "clip", "0123456789");

  // Taken (by this test, or by a program running beside it): the thread ends at once and says
  // nothing.
  auto ours = listen_loopback(kProxyPort);
  {
    auto log = std::make_shared<LogLines>();
    std::thread proxy(run_video_proxy_server, context_with(log, cache.path()));
    proxy.join();
    EXPECT_TRUE(log->all().empty());
  }
  if (!ours) GTEST_SKIP() << "port 1422 is held by another program; serving not checked";
  ours.reset();

  // Free: the line, then answers. The thread serves for the rest of the process, as in the program.
  auto log = std::make_shared<LogLines>();
  std::thread(run_video_proxy_server, context_with(log, cache.path())).detach();
  ASSERT_TRUE(log->wait_for("Video Proxy Server running"));
  EXPECT_EQ(log->all(),
            std::vector<std::string>{"Video Proxy Server running on http://127.0.0.1:1422"});
  RawAnswer answer = parse_raw_answer(raw_exchange(kProxyPort, get_request("fileId=clip")));
  EXPECT_EQ(answer.status, 200);
  EXPECT_EQ(answer.body, "0123456789");
}

}  // namespace
}  // namespace kolvane::testing
