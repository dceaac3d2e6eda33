#pragma once

// The host's asynchronous runtime: a few task threads for the asynchronous commands, a blocking
// pool, growing on demand, for their long file and network work, and lanes of a fixed number of
// threads: serial ones of one thread for work that must run one at a time in the order it came,
// and wider ones for work of which only a few may run at once (the rest wait their turn, in
// order).

#include <array>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace kolvane {

class AsyncRuntime {
 public:
  // The lanes; work on one never waits for work on another. Spell and Cache are serial.
  enum class Lane { Spell, Cache, LinkPreview };
  static constexpr std::size_t kTaskThreads = 2;
  static constexpr std::size_t kMaxBlockingThreads = 64;
  // Link previews fetched at once: every reader fetches every page posted, so a message full of
  // links must not open connections (and hold pages) without bound.
  static constexpr std::size_t kLinkPreviewThreads = 4;

  explicit AsyncRuntime(std::size_t task_threads = kTaskThreads,
                        std::size_t max_blocking_threads = kMaxBlockingThreads);
  // Runs what was queued, then joins every thread.
  ~AsyncRuntime();
  AsyncRuntime(const AsyncRuntime&) = delete;
  AsyncRuntime& operator=(const AsyncRuntime&) = delete;

  // Starts a task; its handle is not kept.
  void spawn(std::function<void()> task);
  // Hands work that blocks (file or network I/O) to the blocking pool.
  void spawn_blocking(std::function<void()> work);
  // Runs work on `lane` once everything handed to that lane before has started (on a serial
  // lane: has ended).
  void spawn_on_lane(Lane lane, std::function<void()> work);

 private:
  // Threads are started when work arrives and none is idle, up to `max_threads`.
  class Pool {
   public:
    explicit Pool(std::size_t max_threads) : max_threads_(max_threads) {}
    ~Pool();
    void submit(std::function<void()> work);

   private:
    void run();
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> queue_;
    std::vector<std::thread> threads_;
    std::size_t idle_ = 0;
    std::size_t max_threads_;
    bool stopping_ = false;
  };

  // Declared in this order so that tasks, which may hand work to the blocking pool, stop first.
  std::unique_ptr<Pool> blocking_;
  std::array<std::unique_ptr<Pool>, 3> lanes_;
  std::unique_ptr<Pool> tasks_;
};

}  // namespace kolvane
