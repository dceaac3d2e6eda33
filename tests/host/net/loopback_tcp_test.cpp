#include "net/loopback_tcp.h"

#include <gtest/gtest.h>

#include <chrono>

namespace kolvane {
namespace {

// Deadlines with parts of a millisecond: poll counts whole ones, and the wait must not end first.
TEST(TcpSocket, WaitReadableNeverEndsBeforeItsDeadline) {
  auto listener = listen_loopback(0);
  ASSERT_TRUE(listener);
  auto client = connect_loopback(local_port(*listener));
  ASSERT_TRUE(client);
  AcceptResult accepted = accept_connection(*listener);
  ASSERT_EQ(accepted.kind, AcceptResult::Kind::kConnection);
  for (const auto wait : {std::chrono::microseconds(1'900), std::chrono::microseconds(20'500),
                          std::chrono::microseconds(50'999)}) {
    SCOPED_TRACE(wait.count());
    const auto deadline = std::chrono::steady_clock::now() + wait;
    EXPECT_FALSE(accepted.connection.wait_readable(deadline));
    EXPECT_GE(std::chrono::steady_clock::now(), deadline);
  }
  // Bytes that arrive end the wait at once.
  ASSERT_TRUE(client->write_all("x"));
  EXPECT_TRUE(accepted.connection.wait_readable(std::chrono::steady_clock::now() +
                                                std::chrono::seconds(20)));
}

}  // namespace
}  // namespace kolvane
