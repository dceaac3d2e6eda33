// Many clients at once: every connection is answered or cancelled, every byte is right, and no
// thread or descriptor outlives its connection.

#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <thread>

#include "proxy_harness.h"

namespace kolvane::testing {
namespace {

constexpr int kClients = 200;
constexpr int kWaiters = 20;
constexpr std::uint64_t kFileSize = 512 * 1024;
// A waiter's cache holds the first 64 KiB of 256 KiB, so a woken one needs the other 192 KiB from
// Drive.
constexpr std::uint64_t kWaiterHead = 64 * 1024;
constexpr std::uint64_t kWaiterTotal = 256 * 1024;

// Listing /proc/self/fd opens a descriptor that is counted as well, but that happens in every
// count, so comparisons hold.
std::size_t entries(const char* folder) {
  auto listing = std::filesystem::directory_iterator(folder);
  return static_cast<std::size_t>(std::distance(listing, {}));
}

// Threads and descriptors drain asynchronously after the last answer; wait for them.
bool settles_to(std::size_t threads, std::size_t fds) {
  // 200 rounds of 50 ms, so up to about 10 s.
  for (int i = 0; i < 200; ++i) {
    if (entries("/proc/self/task") <= threads && entries("/proc/self/fd") <= fds) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

// Needs a range with both ends. For "bytes=65536-262143", position 6 skips "bytes=", the dash
// splits the numbers, and the answer carries 262143 - 65536 + 1 = 196608 bytes.
StubAnswer rest_of_waiter(const StubRequest& request) {
  auto range = request.header("Range").value_or("bytes=0-0");
  auto dash = range.find('-');
  std::uint64_t from = std::stoull(range.substr(6, dash - 6));
  std::uint64_t to = std::stoull(range.substr(dash + 1));
  return StubAnswer(206,
                    {{"Content-Range", "bytes " + std::to_string(from) + "-" + std::to_string(to) +
                                           "/" + std::to_string(kWaiterTotal)}},
                    pattern_bytes(from, to - from + 1));
}

TEST(VideoProxyLoad, ManyClientsAndPausedWaitersLeaveNothingBehind) {
  ProxyHarness proxy(rest_of_waiter);
  write_file(proxy.cache() / "big", pattern_bytes(0, kFileSize));
  write_file(proxy.cache() / "big.meta", "video/mp4");
  for (int w = 0; w < kWaiters; ++w) {
    // Every waiter has its own id, because a newer waiter for the same id cancels the older one.
    std::string id = "w" + std::to_string(w);
    write_file(proxy.cache() / (id + ".head"), pattern_bytes(0, kWaiterHead));
    write_file(proxy.cache() / (id + ".meta"), "video/mp4|" + std::to_string(kWaiterTotal));
  }
  // One warm-up exchange, so lazily created process-wide resources count in the baseline.
  ASSERT_EQ(proxy.get("fileId=big").body.size(), kFileSize);
  const std::size_t threads_before = entries("/proc/self/task");
  const std::size_t fds_before = entries("/proc/self/fd");

  std::vector<std::future<RawAnswer>> waiters;
  for (int w = 0; w < kWaiters; ++w) {
    waiters.push_back(proxy.get_async("fileId=w" + std::to_string(w) + "&token=t"));
  }
  std::vector<std::thread> clients;
  // One slot for each client, so the threads write without a lock.
  std::vector<std::string> failures(kClients);
  for (int c = 0; c < kClients; ++c) {
    clients.emplace_back([&, c] {
      // Seeded with the client's number, so every run asks for the same ranges.
      std::mt19937_64 random(static_cast<std::uint64_t>(c));
      std::uint64_t start = random() % kFileSize;
      // The end stays inside the file and the divisor is at least 1: a start at the last byte,
      // 524287, leaves 524288 - 524287 = 1, so the end is 524287 too.
      std::uint64_t end = start + random() % (kFileSize - start);
      RawAnswer answer = proxy.get("fileId=big", "Range: bytes=" + std::to_string(start) + "-" +
                                                     std::to_string(end) + "\r\n");
      if (answer.status != 206 || answer.body != pattern_bytes(start, end - start + 1)) {
        failures[c] = "client " + std::to_string(c) + ": status " + std::to_string(answer.status) +
                      ", " + std::to_string(answer.body.size()) + " bytes";
      }
    });
  }
  // All waiters must have reached their pause first; a play that came earlier would let its
  // request skip the wait.
  ASSERT_TRUE(proxy.log().wait_for_count("Usypiam", kWaiters, std::chrono::seconds(60)));
  const std::size_t peak_threads = entries("/proc/self/task");
  for (int w = 0; w < kWaiters; ++w) {
    std::string id = "w" + std::to_string(w);
    // Even waiters are played and receive all 256 KiB; odd ones are stopped and keep the 64 KiB
    // head.
    if (w % 2 == 0) {
      proxy.streams().play(id);
    } else {
      proxy.streams().stop(id);
    }
  }
  for (auto& client : clients) client.join();
  for (const auto& failure : failures) EXPECT_EQ(failure, "");
  for (int w = 0; w < kWaiters; ++w) {
    RawAnswer answer = waiters[w].get();
    std::uint64_t expected = w % 2 == 0 ? kWaiterTotal : kWaiterHead;
    EXPECT_TRUE(answer.body == pattern_bytes(0, expected)) << "waiter " << w;
  }
  // Waited for, because a client can have its last byte before the proxy writes the line.
  EXPECT_TRUE(proxy.log().wait_for_count("[FINISHED]", kWaiters / 2));
  EXPECT_TRUE(proxy.log().wait_for_count("[ABORT]", kWaiters / 2));
  ::testing::Test::RecordProperty("threads_before", static_cast<int>(threads_before));
  ::testing::Test::RecordProperty("peak_threads", static_cast<int>(peak_threads));
  ::testing::Test::RecordProperty("fds_before", static_cast<int>(fds_before));
  // Lower counts pass as well: the baseline is a ceiling, not an exact target.
  EXPECT_TRUE(settles_to(threads_before, fds_before))
      << entries("/proc/self/task") << " threads (were " << threads_before << "), "
      << entries("/proc/self/fd") << " descriptors (were " << fds_before << ")";
}

}  // namespace
}  // namespace kolvane::testing
