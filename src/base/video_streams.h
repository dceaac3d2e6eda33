#pragma once

// Which videos play, and the wake-up channels of proxy threads that hold a video's rest back until
// it plays. Shared by the play/stop commands (main thread) and the proxy's connection threads.

#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "base/result.h"

namespace kolvane {

enum class WakeOutcome { kWoken, kCancelled };

namespace detail {
struct WakeState {
  std::mutex mutex;
  std::condition_variable changed;
  bool sent = false;
  bool sender_gone = false;
};
}  // namespace detail

// Sending end of a wake-up channel. Dropping it without a send cancels the waiter.
class WakeSender {
 public:
  explicit WakeSender(std::shared_ptr<detail::WakeState> state) : state_(std::move(state)) {}
  WakeSender(WakeSender&& other) noexcept = default;
  WakeSender& operator=(WakeSender&& other) noexcept;
  WakeSender(const WakeSender&) = delete;
  WakeSender& operator=(const WakeSender&) = delete;
  ~WakeSender() { release(); }

  // Never blocks; a send that finds the waiter gone is lost.
  void send();

 private:
  void release();
  std::shared_ptr<detail::WakeState> state_;
};

// Receiving end: blocks until a message arrives or the sender is dropped.
class WakeReceiver {
 public:
  explicit WakeReceiver(std::shared_ptr<detail::WakeState> state) : state_(std::move(state)) {}
  WakeOutcome wait();

 private:
  std::shared_ptr<detail::WakeState> state_;
};

std::pair<WakeSender, WakeReceiver> make_wake_channel();

// The set of playing ids and the map from id to the sender of its one waiting proxy thread, each
// behind its own lock. Ids are compared exactly.
class VideoStreams {
 public:
  // Marks the id as playing and wakes its waiter, if any.
  void play(const std::string& file_id);
  // Unmarks the id and cancels its waiter, if any.
  void stop(const std::string& file_id);

  bool is_playing(const std::string& file_id) const;

  // The proxy's look-up and registration as one step with respect to play(): nothing when the id
  // already plays, otherwise the receiver of a waiter now registered under the id (replacing, and
  // so cancelling, an older one).
  std::optional<WakeReceiver> register_waiter(const std::string& file_id);

 private:
  mutable std::mutex playing_mutex_;
  std::unordered_set<std::string> playing_streams_;
  std::mutex paused_mutex_;
  std::unordered_map<std::string, WakeSender> paused_streams_;
};

// The host commands: null, or an error text for an id that is not a Drive file id.
Status play_video_stream(std::string file_id, std::shared_ptr<VideoStreams> streams);
Status stop_video_stream(std::string file_id, std::shared_ptr<VideoStreams> streams);

}  // namespace kolvane
