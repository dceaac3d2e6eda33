#pragma once

// The program's scheduling priority, as the platform's priority class sets it for a whole
// process: one nice value for every thread of this process and of the processes it started (the
// web engine's), found through /proc.

#include <sys/types.h>

#include <vector>

namespace kolvane {

// This process, then every process descended from it.
std::vector<pid_t> program_processes();

// The threads of a process; empty when it has gone.
std::vector<pid_t> threads_of(pid_t process);

// Gives every thread of the program `nice`; 0, or the errno of the system's refusal. The calling
// thread goes first: when the system refuses it (a lower nice value without the right to one),
// nothing is changed. The other threads follow at once from a thread of its own. Threads that
// refuse on their own are ones already below `nice` (the web engine lowers some of its own) and
// stay there; threads that end meanwhile are skipped.
int set_program_nice(int nice);

}  // namespace kolvane
