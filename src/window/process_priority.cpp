#include "window/process_priority.h"

#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <filesystem>
#include <fstream>
#include <ios>
#include <iterator>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>

namespace kolvane {

std::string read_open_file(std::istream& file) {
  try {
    return {std::istreambuf_iterator<char>(file), {}};
  } catch (const std::ios_base::failure&) {
    // A /proc file whose process ended after the open fails its read (ESRCH).
    return {};
  }
}

namespace {

namespace fs = std::filesystem;

// Threads started while a pass runs inherit the nice of the thread that starts them, which may
// not have had its turn yet: passes repeat until one changes nothing, a few at most.
constexpr int kMaxPasses = 4;
// Fields of /proc/<pid>/stat after the name's closing ")": state is the first, the parent the
// second, the start time the twentieth.
constexpr std::size_t kParentField = 1;
constexpr std::size_t kStartTimeField = 19;

template <class Number>
std::optional<Number> number_of(std::string_view text) {
  Number value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// The fields of a stat file behind the name's closing ")" (which the name itself may contain).
std::vector<std::string_view> stat_fields(const std::string& stat) {
  std::vector<std::string_view> fields;
  const std::size_t close = stat.rfind(')');
  if (close == std::string::npos) return fields;
  std::string_view rest = std::string_view(stat).substr(close + 1);
  while (!rest.empty()) {
    const std::size_t start = rest.find_first_not_of(" \t\n");
    if (start == std::string_view::npos) break;
    rest.remove_prefix(start);
    const std::size_t end = rest.find_first_of(" \t\n");
    fields.push_back(rest.substr(0, end));
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end);
  }
  return fields;
}

std::string read_text(const std::string& path) {
  std::ifstream file(path);
  return read_open_file(file);
}

std::optional<pid_t> parent_of(pid_t process) {
  const std::string stat = read_text("/proc/" + std::to_string(process) + "/stat");
  const auto fields = stat_fields(stat);
  if (fields.size() <= kParentField) return std::nullopt;
  return number_of<pid_t>(fields[kParentField]);
}

// The value the program is to have, and the one sweeper that gives it to every thread.
struct Sweeper {
  std::mutex mutex;  // held for each single change of a thread, so no stale value is put back
  int nice = 0;
  std::uint64_t wanted = 0;   // raised by every call
  std::uint64_t applied = 0;  // the call the sweeper last finished
  bool running = false;
};

Sweeper& sweeper() {
  // Never destroyed: the sweeper may still run while the process ends.
  static Sweeper& value = *new Sweeper;
  return value;
}

// The effective user of a thread, from its status (readable even where the engine's processes
// make their other files root's).
std::optional<uid_t> owner_of(const std::string& task) {
  std::ifstream status(task + "/status");
  for (std::string line; std::getline(status, line);) {
    if (!line.starts_with("Uid:")) continue;
    const std::string values = ")" + line.substr(4);
    const auto fields = stat_fields(values);
    if (fields.size() < 2) return std::nullopt;
    return number_of<uid_t>(fields[1]);
  }
  return std::nullopt;
}

// One pass over every thread of the program towards the value of call `wanted`; true when it
// changed one. Stops early once a newer call has come.
bool sweep_once(std::uint64_t wanted) {
  Sweeper& s = sweeper();
  const uid_t self = ::geteuid();
  bool changed = false;
  for (const pid_t process : program_processes()) {
    for (const pid_t thread : threads_of(process)) {
      // Found now, checked again right before the change: an id that the system gave to
      // another thread in between, or one that is not ours, is left alone.
      const auto found = task_identity(process, thread);
      if (!found || found->owner != self) continue;
      std::lock_guard lock(s.mutex);
      if (s.wanted != wanted) return changed;
      if (!is_same_task(*found)) continue;
      errno = 0;
      const int now = ::getpriority(PRIO_PROCESS, static_cast<id_t>(thread));
      if (errno != 0 || now == s.nice) continue;
      if (::setpriority(PRIO_PROCESS, static_cast<id_t>(thread), s.nice) == 0) changed = true;
    }
  }
  return changed;
}

// The sweeper's thread: runs while calls are waiting, each time for the latest one.
void sweep() {
  Sweeper& s = sweeper();
  for (;;) {
    std::uint64_t wanted = 0;
    {
      std::lock_guard lock(s.mutex);
      if (s.applied == s.wanted) {
        s.running = false;
        return;
      }
      wanted = s.wanted;
    }
    for (int pass = 0; pass < kMaxPasses && sweep_once(wanted); ++pass) {
    }
    std::lock_guard lock(s.mutex);
    if (s.applied < wanted) s.applied = wanted;
  }
}

}  // namespace

std::vector<pid_t> program_processes() {
  std::multimap<pid_t, pid_t> children;
  std::error_code error;
  for (fs::directory_iterator it("/proc", error), end; !error && it != end; it.increment(error)) {
    const auto process = number_of<pid_t>(it->path().filename().native());
    if (!process) continue;
    if (const auto parent = parent_of(*process)) children.emplace(*parent, *process);
  }
  std::vector<pid_t> processes{::getpid()};
  for (std::size_t i = 0; i < processes.size(); ++i) {
    const auto [first, last] = children.equal_range(processes[i]);
    for (auto it = first; it != last; ++it) processes.push_back(it->second);
  }
  return processes;
}

std::vector<pid_t> threads_of(pid_t process) {
  std::vector<pid_t> threads;
  std::error_code error;
  const fs::path tasks = "/proc/" + std::to_string(process) + "/task";
  for (fs::directory_iterator it(tasks, error), end; !error && it != end; it.increment(error)) {
    if (const auto thread = number_of<pid_t>(it->path().filename().native())) {
      threads.push_back(*thread);
    }
  }
  return threads;
}

std::optional<TaskIdentity> task_identity(pid_t process, pid_t thread) {
  const std::string base = "/proc/" + std::to_string(process) + "/task/" + std::to_string(thread);
  const std::string stat = read_text(base + "/stat");
  const auto fields = stat_fields(stat);
  if (fields.size() <= kStartTimeField) return std::nullopt;
  const auto parent = number_of<pid_t>(fields[kParentField]);
  const auto start = number_of<std::uint64_t>(fields[kStartTimeField]);
  const auto owner = owner_of(base);
  if (!parent || !start || !owner) return std::nullopt;
  return TaskIdentity{process, thread, *parent, *start, *owner};
}

bool is_same_task(const TaskIdentity& identity) {
  return task_identity(identity.process, identity.thread) == identity;
}

int set_program_nice(int nice) {
  Sweeper& s = sweeper();
  std::unique_lock lock(s.mutex);
  if (::setpriority(PRIO_PROCESS, 0, nice) != 0) return errno;
  s.nice = nice;
  ++s.wanted;
  if (s.running) return 0;  // it takes the new value on its next pass
  s.running = true;
  lock.unlock();
  // The program's other threads (a few hundred, found through /proc) follow from a thread of
  // their own: this one may be the window's.
  try {
    std::thread(sweep).detach();
  } catch (const std::system_error&) {
    sweep();
  }
  return 0;
}

}  // namespace kolvane
