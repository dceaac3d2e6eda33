#pragma once

// Whether the shell is still there for the host's other threads. When the program begins to end
// the gate closes: from then on no event or command answer reaches the shell (which is about to
// be destroyed), and long work that polls `closed()` stops.

#include <atomic>
#include <memory>
#include <mutex>
#include <shared_mutex>

namespace kolvane {

class ShellGate {
 public:
  // Runs `deliver` unless the gate has closed; any thread.
  template <class Deliver>
  void pass(Deliver&& deliver) {
    std::shared_lock lock(m_mutex);
    if (!m_closed->load()) deliver();
  }
  // Waits for deliveries in progress, then lets none through. Event-loop thread.
  void close() {
    std::unique_lock lock(m_mutex);
    m_closed->store(true);
  }
  std::shared_ptr<const std::atomic<bool>> closed() const { return m_closed; }

 private:
  std::shared_mutex m_mutex;
  std::shared_ptr<std::atomic<bool>> m_closed = std::make_shared<std::atomic<bool>>(false);
};

}  // namespace kolvane
