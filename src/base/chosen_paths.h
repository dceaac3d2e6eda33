#pragma once

// The paths the save dialog answered. The commands that write files accept only such a path, each
// once and for a bounded time, so a script in the page cannot pick where files go.

#include <chrono>
#include <cstddef>
#include <deque>
#include <mutex>
#include <string>

namespace kolvane {

class ChosenPaths {
 public:
  using Clock = std::chrono::steady_clock;
  // Long enough for the page to fetch what it saves; a choice never used is forgotten after it.
  static constexpr auto kLifetime = std::chrono::minutes(10);
  // Choices kept at once; the oldest goes first.
  static constexpr std::size_t kMaxKept = 32;

  // Any thread.
  void record(std::string path, Clock::time_point now = Clock::now());
  // True when `path` is exactly a recorded, unexpired choice; it is used up then. Any thread.
  bool take(const std::string& path, Clock::time_point now = Clock::now());

 private:
  struct Choice {
    std::string path;
    Clock::time_point at;
  };
  std::mutex mutex_;
  std::deque<Choice> choices_;
};

}  // namespace kolvane
