#pragma once

// Event listeners of the pages and the delivery of events to them, in emission order. Loop thread.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app.h"

namespace kolvane::shell {

class Events {
 public:
  // Sends one event message (JSON text) to the page of a window.
  using Sink = std::function<void(const std::string& window, const std::string& message)>;
  explicit Events(Sink sink) : sink_(std::move(sink)) {}

  // Registers a page handler for an event; answers the listener's id.
  std::uint64_t listen(std::string window, std::string event, std::int64_t handler);
  void unlisten(std::string_view window, std::string_view event, std::uint64_t id);
  // Delivers an event to the first listener that registers for it (a page that is not loaded yet
  // cannot listen). Events with listeners already go out at once.
  void deliver_when_listened(std::string event, std::string payload_json);
  // Drops every listener of a window's page (the page was replaced).
  void forget_window(std::string_view window);
  // Delivers an event to the matching listeners, of one window or (empty) all.
  void deliver(std::string_view event, std::string_view payload_json,
               std::string_view only_window = {});

 private:
  struct Listener {
    std::uint64_t id;
    std::string window;
    std::string event;
    std::int64_t handler;
  };
  Sink sink_;
  std::vector<Listener> listeners_;
  std::vector<std::pair<std::string, std::string>> held_;  // (event, payload) without listeners
  std::uint64_t next_id_ = 1;
};

// Event names: letters, digits and - / : _ only.
bool valid_event_name(std::string_view name);

// `plugin:event|listen`, `unlisten`, `emit`, `emit_to`.
std::unique_ptr<Facility> make_event_facility();

}  // namespace kolvane::shell
