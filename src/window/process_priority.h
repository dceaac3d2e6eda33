#pragma once

// The program's scheduling priority, as the platform's priority class sets it for a whole
// process: one nice value for every thread of this process and of the processes it started (the
// web engine's), found through /proc.

#include <sys/types.h>

#include <cstdint>
#include <istream>
#include <optional>
#include <string>
#include <vector>

namespace kolvane {

// This process, then every process descended from it.
std::vector<pid_t> program_processes();

// What is left of an open file; empty when a read fails, as a /proc file does once its process
// has ended after the open.
std::string read_open_file(std::istream& file);

// The threads of a process; empty when it has gone.
std::vector<pid_t> threads_of(pid_t process);

// What tells a thread from a later one that the system gives the same id.
struct TaskIdentity {
  pid_t process = 0;
  pid_t thread = 0;
  pid_t parent = 0;              // of the process
  std::uint64_t start_time = 0;  // in clock ticks after boot
  uid_t owner = 0;
  bool operator==(const TaskIdentity&) const = default;
};

// The thread as it is now; none when it has ended.
std::optional<TaskIdentity> task_identity(pid_t process, pid_t thread);

// Whether the thread is still the one identified: not ended, and its id not given to another.
bool is_same_task(const TaskIdentity& identity);

// Gives every thread of the program `nice`; 0, or the errno of the system's refusal. The calling
// thread goes first: when the system refuses it (a lower nice value without the right to one),
// nothing is changed. The other threads follow at once from the program's one sweeper thread,
// which always applies the latest value asked for; it changes only threads that are still the
// program's (same start time and owner as when it found them). Threads that refuse on their own
// are ones already below `nice` (the web engine lowers some of its own) and stay there; threads
// that end meanwhile are skipped.
int set_program_nice(int nice);

}  // namespace kolvane
