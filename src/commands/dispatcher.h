#pragma once

// The host's command dispatcher.
//
// Adding a command: add ONE row to the table in command_table.cpp (rows follow the order of the
// command list there; include your module's header at the top of that file):
//
//   {"save_bytes_to_path", Runs::TaskPool,
//    command(save_bytes_to_path, arg<kind::Bytes>("bytes"), arg<kind::Text>("path"), inject_app)},
//
// - `Runs::Loop` runs the body inside handle_invoke on the event-loop thread: only for bodies that
//   take no longer than a frame; `Runs::Task` runs argument reading and the body as a task of the
//   asynchronous runtime; `Runs::TaskPool` reads the arguments in a task and runs the body on the
//   runtime's blocking pool; `Runs::SpellLane` and `Runs::CacheLane` read the arguments and run
//   the body on the runtime's serial lane of that name, one call after the other in the order they
//   came (for a resource that is not safe for concurrent use, whose answers the interface expects
//   in order: the spell checker; the message cache, where a read must see the saves before it);
//   `Runs::LinkPreviewLane` likewise on the link-preview lane, a few calls at once and the rest
//   waiting their turn. The lanes never wait for each other.
// - `command(body, params...)` lists the arguments in the order they are read: payload arguments
//   `arg<Kind>("key")` (required) and `opt<Kind>("key")` (absent or null is none), and the
//   injected ones `inject_db`, `inject_state`, `inject_app`, `inject_window`, `inject_spell`,
//   `inject_video_streams`. Kinds are in json_read.h (Text, Integer, Byte, U32, Boolean,
//   TextList, Bytes) and records.h (ChatMessages, MessageMetas).
// - The body is called with the values in the same order (by value or const reference):
//   std::string, std::int64_t, std::uint8_t, std::uint32_t, bool, std::vector<...>,
//   std::optional<...> for opt<>, std::shared_ptr<DbState / WindowSettingsState / AppHandle /
//   WindowHandle> for the injected ones.
// - It returns one of: CommandAnswer; Result<T> (T is written as JSON: nullptr_t for null,
//   bool, std::string, std::optional, std::vector, or a record with a to_json); Status (null on
//   success); void (never answers).
// A command whose body is not built is not in the table: its name answers false and the shell
// says "Command {} not found".

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/host_state.h"
#include "base/json_read.h"
#include "base/result.h"
#include "commands/invocation.h"

namespace kolvane {

enum class Runs { Loop, Task, TaskPool, SpellLane, CacheLane, LinkPreviewLane };

// One call as the argument readers see it; owns copies of everything, so tasks can keep it.
struct CallContext {
  std::string command;
  Payload payload;
  std::shared_ptr<WindowHandle> window;
  std::shared_ptr<DbState> db;
  std::shared_ptr<WindowSettingsState> window_settings;
  std::shared_ptr<AppHandle> app;
  std::shared_ptr<SpellService> spell;
  std::shared_ptr<VideoStreams> video_streams;
};

// A command whose arguments have been read: running it gives the answer, or none (a void body).
using BoundCommand = std::function<std::optional<CommandAnswer>()>;
using CommandReader = std::function<Result<BoundCommand>(const CallContext&)>;

struct CommandRow {
  std::string name;
  Runs runs;
  CommandReader read;
};

class CommandTable {
 public:
  CommandTable() = default;
  CommandTable(std::initializer_list<CommandRow> rows);
  void add(CommandRow row);
  const CommandRow* find(std::string_view name) const;
  std::vector<std::string> names() const;

 private:
  std::map<std::string, CommandRow, std::less<>> rows_;
};

// The program's table (command_table.cpp).
const CommandTable& host_command_table();

// True when `invocation` names a registered command: it has been answered, or will be from a
// task. False for any other name, and nothing is read.
bool handle_invoke(const CommandTable& table, const HostState& host, Invocation invocation);
bool handle_invoke(const HostState& host, Invocation invocation);

// ---- argument descriptions ----

template <class Kind>
struct Arg {
  std::string_view key;
};
template <class Kind>
struct Opt {
  std::string_view key;
};
struct InjectDb {};
struct InjectState {};
struct InjectApp {};
struct InjectWindow {};
struct InjectSpell {};
struct InjectVideoStreams {};

template <class Kind>
constexpr Arg<Kind> arg(std::string_view key) {
  return {key};
}
template <class Kind>
constexpr Opt<Kind> opt(std::string_view key) {
  return {key};
}
inline constexpr InjectDb inject_db{};
inline constexpr InjectState inject_state{};
inline constexpr InjectApp inject_app{};
inline constexpr InjectWindow inject_window{};
inline constexpr InjectSpell inject_spell{};
inline constexpr InjectVideoStreams inject_video_streams{};

namespace dispatch {

std::string args_error(std::string_view key, std::string_view command, std::string_view detail);
// The payload's value for `key`: null pointer when absent; an error for a raw byte body.
Result<const nlohmann::json*> lookup(const CallContext& call, std::string_view key);

template <class Kind>
Result<typename Kind::Value> read(const Arg<Kind>& param, const CallContext& call) {
  auto found = lookup(call, param.key);
  if (!found) return fail(args_error(param.key, call.command, found.error()));
  if (!found.value()) {
    return fail(
        args_error(param.key, call.command,
                   "command " + call.command + " missing required key " + std::string(param.key)));
  }
  auto value = Kind::read(*found.value());
  if (!value) return fail(args_error(param.key, call.command, value.error()));
  return value;
}

template <class Kind>
Result<std::optional<typename Kind::Value>> read(const Opt<Kind>& param, const CallContext& call) {
  auto found = lookup(call, param.key);
  if (!found) return fail(args_error(param.key, call.command, found.error()));
  if (!found.value()) return std::optional<typename Kind::Value>{};
  auto value = kind::Optional<Kind>::read(*found.value());
  if (!value) return fail(args_error(param.key, call.command, value.error()));
  return value;
}

inline Result<std::shared_ptr<DbState>> read(InjectDb, const CallContext& call) { return call.db; }
inline Result<std::shared_ptr<WindowSettingsState>> read(InjectState, const CallContext& call) {
  return call.window_settings;
}
inline Result<std::shared_ptr<AppHandle>> read(InjectApp, const CallContext& call) {
  return call.app;
}
inline Result<std::shared_ptr<WindowHandle>> read(InjectWindow, const CallContext& call) {
  return call.window;
}
inline Result<std::shared_ptr<SpellService>> read(InjectSpell, const CallContext& call) {
  if (!call.spell) return fail("spell checker not started");
  return call.spell;
}
inline Result<std::shared_ptr<VideoStreams>> read(InjectVideoStreams, const CallContext& call) {
  return call.video_streams;
}

template <class Param>
using ValueOf =
    typename decltype(read(std::declval<Param>(), std::declval<const CallContext&>()))::Value;

// A body's result as the answer's JSON.
inline nlohmann::ordered_json to_answer_json(std::nullptr_t) { return nullptr; }
// Bytes stay raw: the shell writes them as a list of numbers or sends them as they are.
inline nlohmann::ordered_json to_answer_json(const std::vector<std::uint8_t>& bytes) {
  return nlohmann::ordered_json::binary(bytes);
}
template <class T>
nlohmann::ordered_json to_answer_json(const std::optional<T>& value);
template <class T>
nlohmann::ordered_json to_answer_json(const std::vector<T>& values);
template <class T>
nlohmann::ordered_json to_answer_json(const T& value) {
  return nlohmann::ordered_json(value);
}
template <class T>
nlohmann::ordered_json to_answer_json(const std::optional<T>& value) {
  return value ? to_answer_json(*value) : nlohmann::ordered_json(nullptr);
}
template <class T>
nlohmann::ordered_json to_answer_json(const std::vector<T>& values) {
  auto array = nlohmann::ordered_json::array();
  for (const auto& value : values) array.push_back(to_answer_json(value));
  return array;
}

template <class R>
std::optional<CommandAnswer> to_answer(R&& result) {
  using Plain = std::decay_t<R>;
  if constexpr (std::is_same_v<Plain, CommandAnswer>) {
    return std::forward<R>(result);
  } else {
    if (!result) return CommandAnswer::failure(result.error());
    return CommandAnswer::success(to_answer_json(result.value()));
  }
}

}  // namespace dispatch

// Builds a row's reader: reads `params` in order, stopping at the first failure, and binds the
// values to `body`.
template <class Body, class... Params>
CommandReader command(Body body, Params... params) {
  return [body, params...](const CallContext& call) -> Result<BoundCommand> {
    std::tuple<std::optional<dispatch::ValueOf<Params>>...> values;
    std::optional<Failure> failure;
    auto read_one = [&](const auto& param, auto& slot) {
      auto value = dispatch::read(param, call);
      if (!value) {
        failure = value.failure();
        return false;
      }
      slot.emplace(std::move(value).value());
      return true;
    };
    [&]<std::size_t... I>(std::index_sequence<I...>) {
      // Cast: a command without arguments folds to a bare `true`.
      static_cast<void>((read_one(std::get<I>(std::tie(params...)), std::get<I>(values)) && ...));
    }
    (std::index_sequence_for<Params...>{});
    if (failure) return *failure;
    return BoundCommand([body, values = std::move(values)]() mutable {
      return std::apply(
          [&](auto&... slot) -> std::optional<CommandAnswer> {
            using R = std::invoke_result_t<Body, dispatch::ValueOf<Params>...>;
            if constexpr (std::is_void_v<R>) {
              std::invoke(body, std::move(*slot)...);
              return std::nullopt;
            } else {
              return dispatch::to_answer(std::invoke(body, std::move(*slot)...));
            }
          },
          values);
    });
  };
}

}  // namespace kolvane
