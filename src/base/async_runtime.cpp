/*
 * Runs queued work on separate thread pools for tasks, blocking work and each lane. Submitting
 * queues the work and starts or wakes a thread, which takes items from the front until the pool
 * stops and its queue is empty.
 */
#include "base/async_runtime.h"

namespace kolvane {

AsyncRuntime::AsyncRuntime(std::size_t task_threads, std::size_t max_blocking_threads)
    : blocking_(std::make_unique<Pool>(max_blocking_threads)),
      lanes_{std::make_unique<Pool>(1), std::make_unique<Pool>(1),
             std::make_unique<Pool>(kLinkPreviewThreads)},
      tasks_(std::make_unique<Pool>(task_threads)) {}

AsyncRuntime::~AsyncRuntime() {
  // Tasks still draining here may use the lanes and the blocking pool, so those must go later.
  tasks_.reset();
  for (auto& lane : lanes_) lane.reset();
  blocking_.reset();
}

void AsyncRuntime::spawn(std::function<void()> task) { tasks_->submit(std::move(task)); }

void AsyncRuntime::spawn_blocking(std::function<void()> work) {
  blocking_->submit(std::move(work));
}

void AsyncRuntime::spawn_on_lane(Lane lane, std::function<void()> work) {
  // The enum value is the index: LinkPreview is 2, the third pool built in the constructor.
  lanes_.at(static_cast<std::size_t>(lane))->submit(std::move(work));
}

AsyncRuntime::Pool::~Pool() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  for (auto& thread : threads_) {
    if (thread.get_id() == std::this_thread::get_id()) {
      thread.detach();
    } else {
      thread.join();
    }
  }
}

void AsyncRuntime::Pool::submit(std::function<void()> work) {
  {
    std::lock_guard lock(mutex_);
    queue_.push_back(std::move(work));
    if (idle_ == 0 && threads_.size() < max_threads_) {
      threads_.emplace_back([this] { run(); });
      // No wake-up is needed: the new thread looks at the queue before it waits.
      return;
    }
  }
  wake_.notify_one();
}

void AsyncRuntime::Pool::run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    if (queue_.empty()) {
      if (stopping_) return;
      ++idle_;
      wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
      --idle_;
      continue;
    }
    auto work = std::move(queue_.front());
    queue_.pop_front();
    // Unlocked so that the work can itself submit to this pool without deadlock.
    lock.unlock();
    work();
    work = nullptr;  // release what the work captured before taking the lock again
    lock.lock();
  }
}

}  // namespace kolvane
