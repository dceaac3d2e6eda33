/*
 * Keeps the listeners of all windows in one list and turns each event into one JSON message per
 * matching listener, passed to the sink. Events given to deliver_when_listened wait in held_ while
 * nobody listens for them; the next listen for that name takes them out. The facility at the end
 * maps the page's commands onto these methods, using the calling window as the listener's owner.
 */
#include "events.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <algorithm>

namespace kolvane::shell {

std::uint64_t Events::listen(std::string window, std::string event, std::int64_t handler) {
  // Ids start at 1 and only grow, so the id of a removed listener is not given out again.
  const std::uint64_t id = next_id_++;
  listeners_.push_back({id, std::move(window), std::move(event), handler});
  const Listener& added = listeners_.back();
  for (auto it = held_.begin(); it != held_.end();) {
    if (it->first != added.event) {
      ++it;
      continue;
    }
    // The page holds the handler before it asks to listen, so it can take the event now.
    const auto payload = std::move(it->second);
    // Taken out before it is delivered, so a later listener does not get it a second time. Walking
    // from the front keeps held events in the order they came.
    it = held_.erase(it);
    deliver(added.event, payload, added.window);
  }
  return id;
}

void Events::deliver_when_listened(std::string event, std::string payload_json) {
  // A listener in any window counts as heard.
  const bool heard = std::any_of(listeners_.begin(), listeners_.end(),
                                 [&](const Listener& l) { return l.event == event; });
  if (heard) {
    deliver(event, payload_json);
  } else {
    held_.emplace_back(std::move(event), std::move(payload_json));
  }
}

void Events::unlisten(std::string_view window, std::string_view event, std::uint64_t id) {
  // Window and event must match along with the id, so one window cannot remove another's listener
  // by its number.
  std::erase_if(listeners_, [&](const Listener& l) {
    return l.id == id && l.window == window && l.event == event;
  });
}

void Events::forget_window(std::string_view window) {
  // Held events belong to no window and stay for whoever listens next.
  std::erase_if(listeners_, [&](const Listener& l) { return l.window == window; });
}

void Events::deliver(std::string_view event, std::string_view payload_json,
                     std::string_view only_window) {
  // Copy first: a handler on the loop thread may (un)listen while we deliver.
  const auto targets = listeners_;
  // The name is quoted here, but the payload goes into the message as it is and must already be
  // valid JSON.
  const std::string quoted = json_quote(event);
  for (const auto& l : targets) {
    if (l.event != event || (!only_window.empty() && l.window != only_window)) continue;
    std::string message = "{\"event\":" + quoted + ",\"id\":" + std::to_string(l.id) +
                          ",\"handler\":" + std::to_string(l.handler) +
                          ",\"payload\":" + std::string(payload_json) + "}";
    sink_(l.window, message);
  }
}

bool valid_event_name(std::string_view name) {
  // The cast matters: isalnum is undefined for negative char values, which bytes of non-ASCII text
  // can be.
  return !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '/' || c == ':' ||
           c == '_';
  });
}

namespace {

class EventFacility final : public Facility {
 public:
  std::string_view name() const override { return "event"; }

  bool call(App& app, std::string_view command, const QJsonObject& args,
            const Call& call) override {
    const std::string event = args.value("event").toString().toStdString();
    // Checked before the command is looked at, so a bad name is answered with this error even for
    // a command not handled here.
    if (!valid_event_name(event)) {
      call.reply.error(
          "Event name must include only alphanumeric characters, `-`, `/`, `:` "
          "and `_`");
      return true;
    }
    if (command == "listen") {
      const QJsonValue handler = args.value("handler");
      if (!handler.isDouble()) {
        call.reply.error("missing the listener's handler");
        return true;
      }
      const auto id = app.events().listen(call.window, event, handler.toInteger());
      call.reply.ok(std::to_string(id));
    } else if (command == "unlisten") {
      app.events().unlisten(call.window, event,
                            static_cast<std::uint64_t>(args.value("eventId").toInteger()));
      call.reply.ok("null");
    } else if (command == "emit" || command == "emit_to") {
      // A plain emit leaves the target empty, which deliver takes as all windows.
      const std::string target =
          command == "emit_to" ? args.value("target").toString().toStdString() : std::string();
      const QJsonValue payload = args.value("payload");
      // A payload of 5 is written as "[5]", three characters, and substr(1, 1) leaves "5". A
      // missing payload becomes "null", which has no brackets to strip.
      const std::string json =
          payload.isUndefined() || payload.isNull()
              ? "null"
              : QJsonDocument(QJsonArray{payload}).toJson(QJsonDocument::Compact).toStdString();
      // The array wrapper lets QJsonDocument write any value; strip "[" and "]".
      app.events().deliver(event, json == "null" ? json : json.substr(1, json.size() - 2), target);
      call.reply.ok("null");
    } else {
      return false;
    }
    return true;
  }
};

}  // namespace

std::unique_ptr<Facility> make_event_facility() { return std::make_unique<EventFacility>(); }

}  // namespace kolvane::shell
