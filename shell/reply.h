#pragma once

// The one-shot answer to a command call. Copies share one state; the first answer wins and later
// ones are dropped. Callable from any thread.

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace kolvane::shell {

class Reply {
 public:
  // `send` receives (ok, JSON text of the result, or the error text as JSON string).
  using Send = std::function<void(bool ok, std::string json)>;

  Reply() = default;
  explicit Reply(Send send) : state_(std::make_shared<State>(std::move(send))) {}

  void ok(std::string json_value) const { deliver(true, std::move(json_value)); }
  void error(std::string_view text) const;  // text is quoted into a JSON string

  // The raw form: ok flag and JSON text.
  void deliver(bool ok, std::string json) const {
    if (!state_ || state_->answered.exchange(true)) return;
    state_->send(ok, std::move(json));
  }

 private:
  struct State {
    explicit State(Send s) : send(std::move(s)) {}
    Send send;
    std::atomic<bool> answered{false};
  };
  std::shared_ptr<State> state_;
};

}  // namespace kolvane::shell
