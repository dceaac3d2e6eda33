/*
 * Keeps commands by name and turns one call into at most one answer. handle_invoke finds the row,
 * moves the call into a CallContext, then runs it on the spot or queues a task on the lane its
 * Runs value selects. Both ways end in run, which reads the arguments before the body starts and
 * sends errors, exceptions and results through the same responder. A name without a row gives
 * false and leaves the responder uncalled.
 */
#include "commands/dispatcher.h"

#include <exception>

namespace kolvane {

CommandTable::CommandTable(std::initializer_list<CommandRow> rows) {
  for (const auto& row : rows) add(row);
}

void CommandTable::add(CommandRow row) {
  // The key is its own copy because the row, name included, is moved into the map. A name added
  // twice keeps only the later row.
  auto name = row.name;
  rows_.insert_or_assign(std::move(name), std::move(row));
}

const CommandRow* CommandTable::find(std::string_view name) const {
  auto found = rows_.find(name);
  return found == rows_.end() ? nullptr : &found->second;
}

std::vector<std::string> CommandTable::names() const {
  std::vector<std::string> names;
  for (const auto& [name, row] : rows_) names.push_back(name);
  return names;
}

namespace dispatch {

std::string args_error(std::string_view key, std::string_view command, std::string_view detail) {
  std::string text = "invalid args `";
  text.append(key).append("` for command `").append(command).append("`: ").append(detail);
  return text;
}

Result<const nlohmann::json*> lookup(const CallContext& call, std::string_view key) {
  const auto* json = std::get_if<nlohmann::json>(&call.payload);
  if (!json) {
    return fail("command " + call.command + " expected a value for key " + std::string(key) +
                " but the IPC call used a bytes payload");
  }
  // An array, string or null payload counts as holding no keys, so a required argument is reported
  // missing and an optional one reads as none.
  if (!json->is_object()) return static_cast<const nlohmann::json*>(nullptr);
  auto found = json->find(key);
  if (found == json->end()) return static_cast<const nlohmann::json*>(nullptr);
  // Points into the call's own payload, so it must not outlive `call`.
  return &*found;
}

}  // namespace dispatch

namespace {

// Runs `work` and answers what it gives; a command that throws (out of memory on a huge page,
// say) is answered with the exception's text instead of ending the program from its thread.
template <class Work>
void answer_guarded(const Responder& respond, Work&& work) {
  // Held outside the try block so that respond runs after it: an exception from the responder is
  // not caught here and turned into a second answer.
  std::optional<CommandAnswer> answer;
  try {
    answer = work();
  } catch (const std::exception& error) {
    answer = CommandAnswer::failure(error.what());
  } catch (...) {
    answer = CommandAnswer::failure("unknown error");
  }
  if (answer) respond(std::move(*answer));
}

// Reads the arguments and runs the body (or hands it to the blocking pool); one answer at most.
void run(const CommandReader& read, Runs runs, const CallContext& call, const Responder& respond,
         AsyncRuntime* runtime) {
  answer_guarded(respond, [&]() -> std::optional<CommandAnswer> {
    auto bound = read(call);
    if (!bound) return CommandAnswer::failure(bound.error());
    if (runs == Runs::TaskPool) {
      // The pool job guards and answers for itself; the empty result below keeps the outer guard
      // silent.
      runtime->spawn_blocking(
          [body = std::move(bound).value(), respond] { answer_guarded(respond, body); });
      return std::nullopt;
    }
    return bound.value()();
  });
}

}  // namespace

bool handle_invoke(const CommandTable& table, const HostState& host, Invocation invocation) {
  const CommandRow* row = table.find(invocation.command);
  if (!row) return false;
  CallContext call{std::move(invocation.command),
                   std::move(invocation.payload),
                   std::move(invocation.window),
                   host.db,
                   host.window_settings,
                   host.app,
                   host.spell,
                   host.video_streams};
  if (row->runs == Runs::Loop) {
    run(row->read, row->runs, call, invocation.respond, host.runtime.get());
    return true;
  }
  // The task keeps its own copies; its handle is not kept.
  AsyncRuntime* runtime = host.runtime.get();
  // Copying the reader and mode lets the task run without the row, but `runtime` is a bare
  // pointer, so the runtime has to outlive the task.
  auto task = [read = row->read, runs = row->runs, call = std::move(call),
               respond = std::move(invocation.respond),
               runtime] { run(read, runs, call, respond, runtime); };
  switch (row->runs) {
    case Runs::SpellLane:
      runtime->spawn_on_lane(AsyncRuntime::Lane::Spell, std::move(task));
      break;
    case Runs::CacheLane:
      runtime->spawn_on_lane(AsyncRuntime::Lane::Cache, std::move(task));
      break;
    case Runs::LinkPreviewLane:
      runtime->spawn_on_lane(AsyncRuntime::Lane::LinkPreview, std::move(task));
      break;
    // Task and TaskPool land here, since Loop has returned above; for TaskPool this task only
    // reads the arguments and run passes the body on.
    default:
      runtime->spawn(std::move(task));
  }
  return true;
}

bool handle_invoke(const HostState& host, Invocation invocation) {
  return handle_invoke(host_command_table(), host, std::move(invocation));
}

}  // namespace kolvane
