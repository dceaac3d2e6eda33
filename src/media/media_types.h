#pragma once

// One request of the `media` scheme and its answer channel, in plain C++ so the scheme can be
// served and tested without the shell. src/app/ adapts the shell's listener to these.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kolvane {

using MediaHeaders = std::vector<std::pair<std::string, std::string>>;

struct MediaRequest {
  std::string method;
  std::string url;  // as the page asked for it: http://media.localhost/media?fileId=...&token=...
  MediaHeaders headers;
};

// Takes exactly one answer: respond() whole, or begin() + write()... + end() streamed. May be used
// from any thread. Dropping a streamed answer without end() tells the page that the body was cut
// short (the connection closes), so a broken body never looks complete.
class MediaResponder {
 public:
  virtual ~MediaResponder() = default;
  virtual void respond(int status, const MediaHeaders& headers, std::string_view body) = 0;
  // `length` is the body's size when known. write() answers false once the page has gone away.
  virtual bool begin(int status, const MediaHeaders& headers,
                     std::optional<std::uint64_t> length) = 0;
  virtual bool write(std::string_view chunk) = 0;
  virtual void end() = 0;
  // Calls `on_gone` once, on any thread, when the page goes away before its answer has ended (at
  // once when it has gone already). A responder that cannot tell never calls it.
  virtual void when_gone(std::function<void()> on_gone) { (void)on_gone; }
};

}  // namespace kolvane
