#pragma once

// The one-shot answer to a command call. Copies share one state; the first answer wins and later
// ones are dropped. Callable from any thread.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace kolvane::shell {

class Reply {
 public:
  // `send` receives (ok, JSON text of the result, or the error text as JSON string).
  using Send = std::function<void(bool ok, std::string json)>;
  // Receives a byte result as it is, where the call's channel carries bytes.
  using SendBytes = std::function<void(std::vector<std::uint8_t> bytes)>;

  Reply() = default;
  explicit Reply(Send send, SendBytes send_bytes = nullptr)
      : state_(std::make_shared<State>(std::move(send), std::move(send_bytes))) {}

  void ok(std::string json_value) const { deliver(true, std::move(json_value)); }
  void error(std::string_view text) const;  // text is quoted into a JSON string
  // A byte result: as it is, or as a JSON list of numbers where the channel carries only JSON.
  void bytes(std::vector<std::uint8_t> data) const;

  // The raw form: ok flag and JSON text.
  void deliver(bool ok, std::string json) const {
    if (!state_ || state_->answered.exchange(true)) return;
    state_->send(ok, std::move(json));
  }

 private:
  struct State {
    State(Send s, SendBytes b) : send(std::move(s)), send_bytes(std::move(b)) {}
    Send send;
    SendBytes send_bytes;
    std::atomic<bool> answered{false};
  };
  std::shared_ptr<State> state_;
};

}  // namespace kolvane::shell
