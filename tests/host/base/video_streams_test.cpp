#include "base/video_streams.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>
#include <vector>

namespace kolvane {
namespace {

using namespace std::chrono_literals;

// Starts waiting on a registered receiver in the background.
std::future<WakeOutcome> wait_in_background(WakeReceiver receiver) {
  return std::async(std::launch::async, [receiver]() mutable { return receiver.wait(); });
}

TEST(WakeChannel, EndsWokenOrCancelled) {
  struct Case {
    const char* name;
    bool send;
    WakeOutcome expected;
  };
  for (const Case& c : {Case{"message then drop", true, WakeOutcome::kWoken},
                        Case{"drop without message", false, WakeOutcome::kCancelled}}) {
    SCOPED_TRACE(c.name);
    auto [sender, receiver] = make_wake_channel();
    auto outcome = wait_in_background(receiver);
    EXPECT_EQ(outcome.wait_for(50ms), std::future_status::timeout);
    {
      WakeSender dropped = std::move(sender);
      if (c.send) dropped.send();
    }
    ASSERT_EQ(outcome.wait_for(5s), std::future_status::ready);
    EXPECT_EQ(outcome.get(), c.expected);
  }
}

TEST(VideoStreams, PlayAndStopSignalTheWaiter) {
  VideoStreams streams;
  // Play wakes the waiter; the second play finds no entry and changes nothing.
  auto first = streams.register_waiter("v1");
  ASSERT_TRUE(first);
  auto woken = wait_in_background(*first);
  streams.play("v1");
  EXPECT_EQ(woken.get(), WakeOutcome::kWoken);
  streams.play("v1");
  EXPECT_TRUE(streams.is_playing("v1"));
  // While playing, nobody waits.
  EXPECT_FALSE(streams.register_waiter("v1"));
  // Stop cancels a waiter and makes the id wait again; letter case makes another id.
  EXPECT_TRUE(streams.register_waiter("V1"));
  streams.stop("v1");
  EXPECT_FALSE(streams.is_playing("v1"));
  auto second = streams.register_waiter("v1");
  ASSERT_TRUE(second);
  auto cancelled = wait_in_background(*second);
  streams.stop("v1");
  EXPECT_EQ(cancelled.get(), WakeOutcome::kCancelled);
  // A stop or play for an unknown id only touches the set.
  streams.stop("never");
  EXPECT_FALSE(streams.is_playing("never"));
}

TEST(VideoStreams, NewerWaiterCancelsTheOlderAndOnlyItIsWoken) {
  VideoStreams streams;
  auto older = wait_in_background(*streams.register_waiter("v"));
  auto newer = wait_in_background(*streams.register_waiter("v"));
  EXPECT_EQ(older.get(), WakeOutcome::kCancelled);
  EXPECT_EQ(newer.wait_for(50ms), std::future_status::timeout);
  streams.play("v");
  EXPECT_EQ(newer.get(), WakeOutcome::kWoken);
}

// A play racing with a waiter's look-up and registration must never leave it asleep: either it
// sees the id playing, or it is registered and the play wakes it.
TEST(VideoStreams, PlayRacingWithRegistrationNeverStrandsAWaiter) {
  constexpr int kRounds = 2000;
  for (int round = 0; round < kRounds; ++round) {
    VideoStreams streams;
    std::promise<void> go;
    auto ready = go.get_future().share();
    auto waiter = std::async(std::launch::async, [&] {
      ready.wait();
      auto receiver = streams.register_waiter("race");
      return receiver ? receiver->wait() : WakeOutcome::kWoken;
    });
    std::thread player([&] {
      ready.wait();
      streams.play("race");
    });
    go.set_value();
    player.join();
    ASSERT_EQ(waiter.wait_for(5s), std::future_status::ready) << "round " << round;
    EXPECT_EQ(waiter.get(), WakeOutcome::kWoken);
  }
}

}  // namespace
}  // namespace kolvane
