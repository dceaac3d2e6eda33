#include "base/video_streams.h"

#include "base/drive_file_id.h"

namespace kolvane {

WakeSender& WakeSender::operator=(WakeSender&& other) noexcept {
  if (this != &other) {
    release();
    state_ = std::move(other.state_);
  }
  return *this;
}

void WakeSender::send() {
  if (!state_) return;
  {
    std::lock_guard lock(state_->mutex);
    state_->sent = true;
  }
  state_->changed.notify_all();
}

void WakeSender::release() {
  if (!state_) return;
  {
    std::lock_guard lock(state_->mutex);
    state_->sender_gone = true;
  }
  state_->changed.notify_all();
  state_.reset();
}

WakeOutcome WakeReceiver::wait() {
  std::unique_lock lock(state_->mutex);
  state_->changed.wait(lock, [&] { return state_->sent || state_->sender_gone; });
  // A message sent before the drop still counts: the play command sends, then drops.
  return state_->sent ? WakeOutcome::kWoken : WakeOutcome::kCancelled;
}

std::pair<WakeSender, WakeReceiver> make_wake_channel() {
  auto state = std::make_shared<detail::WakeState>();
  return {WakeSender(state), WakeReceiver(state)};
}

void VideoStreams::play(const std::string& file_id) {
  {
    std::lock_guard lock(playing_mutex_);
    playing_streams_.insert(file_id);
  }
  std::lock_guard lock(paused_mutex_);
  auto entry = paused_streams_.find(file_id);
  if (entry == paused_streams_.end()) return;
  // Taken out before the send, so a waiter is woken at most once and never also cancelled.
  WakeSender sender = std::move(entry->second);
  paused_streams_.erase(entry);
  sender.send();
}

void VideoStreams::stop(const std::string& file_id) {
  {
    std::lock_guard lock(playing_mutex_);
    playing_streams_.erase(file_id);
  }
  std::lock_guard lock(paused_mutex_);
  paused_streams_.erase(file_id);  // drops the sender: the waiter is cancelled
}

bool VideoStreams::is_playing(const std::string& file_id) const {
  std::lock_guard lock(playing_mutex_);
  return playing_streams_.contains(file_id);
}

std::optional<WakeReceiver> VideoStreams::register_waiter(const std::string& file_id) {
  // The playing lock is held across the registration so that a play cannot slip in between the
  // look-up and the insertion. The commands never hold both locks, so this order cannot deadlock.
  std::lock_guard playing_lock(playing_mutex_);
  if (playing_streams_.contains(file_id)) return std::nullopt;
  auto [sender, receiver] = make_wake_channel();
  std::lock_guard paused_lock(paused_mutex_);
  paused_streams_.insert_or_assign(file_id, std::move(sender));
  return std::move(receiver);
}

Status play_video_stream(std::string file_id, std::shared_ptr<VideoStreams> streams) {
  if (!is_drive_file_id(file_id)) return fail("Invalid fileId: " + file_id);
  streams->play(file_id);
  return ok_status();
}

Status stop_video_stream(std::string file_id, std::shared_ptr<VideoStreams> streams) {
  if (!is_drive_file_id(file_id)) return fail("Invalid fileId: " + file_id);
  streams->stop(file_id);
  return ok_status();
}

}  // namespace kolvane
