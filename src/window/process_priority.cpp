#include "window/process_priority.h"

#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>

namespace kolvane {
namespace {

namespace fs = std::filesystem;

// Threads started while a pass runs inherit the nice of the thread that starts them, which may
// not have had its turn yet: passes repeat until one changes nothing, a few at most.
constexpr int kMaxPasses = 4;

std::optional<pid_t> number_of(std::string_view name) {
  pid_t value = 0;
  const auto [end, error] = std::from_chars(name.data(), name.data() + name.size(), value);
  if (error != std::errc() || end != name.data() + name.size()) return std::nullopt;
  return value;
}

// The parent in /proc/<pid>/stat: the field after the state, behind the name's closing ")"
// (which the name itself may contain).
std::optional<pid_t> parent_of(pid_t process) {
  std::ifstream file("/proc/" + std::to_string(process) + "/stat");
  const std::string stat{std::istreambuf_iterator<char>(file), {}};
  const std::size_t close = stat.rfind(')');
  if (close == std::string::npos || close + 4 >= stat.size()) return std::nullopt;
  const std::string_view rest = std::string_view(stat).substr(close + 4);  // ") S "
  return number_of(rest.substr(0, rest.find(' ')));
}

// The value the program is to have. `change` is held for each single change of a thread's value,
// so that a sweep never puts back a value that a newer call has replaced.
struct Wanted {
  std::mutex change;
  int nice = 0;
  std::mutex sweeping;  // one sweep at a time
};

Wanted& wanted() {
  static Wanted value;
  return value;
}

// One pass over every thread of the program; true when it changed one.
bool sweep_once() {
  Wanted& w = wanted();
  bool changed = false;
  for (const pid_t process : program_processes()) {
    for (const pid_t thread : threads_of(process)) {
      std::lock_guard lock(w.change);
      errno = 0;
      const int now = ::getpriority(PRIO_PROCESS, static_cast<id_t>(thread));
      if (errno != 0 || now == w.nice) continue;
      if (::setpriority(PRIO_PROCESS, static_cast<id_t>(thread), w.nice) == 0) changed = true;
    }
  }
  return changed;
}

void sweep() {
  std::lock_guard one(wanted().sweeping);
  for (int pass = 0; pass < kMaxPasses && sweep_once(); ++pass) {
  }
}

}  // namespace

std::vector<pid_t> program_processes() {
  std::multimap<pid_t, pid_t> children;
  std::error_code error;
  for (fs::directory_iterator it("/proc", error), end; !error && it != end; it.increment(error)) {
    const auto process = number_of(it->path().filename().native());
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
    if (const auto thread = number_of(it->path().filename().native())) threads.push_back(*thread);
  }
  return threads;
}

int set_program_nice(int nice) {
  {
    Wanted& w = wanted();
    std::lock_guard lock(w.change);
    if (::setpriority(PRIO_PROCESS, 0, nice) != 0) return errno;
    w.nice = nice;
  }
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
