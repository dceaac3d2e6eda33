/*
 * Joins text and newline before locking, then writes and flushes the line under one shared mutex.
 */
#include "base/stdout_log.h"

#include <cstdio>
#include <mutex>
#include <string>

namespace kolvane {

void print_stdout_line(std::string_view line) {
  static std::mutex mutex;
  std::string text(line);
  text += '\n';
  std::lock_guard lock(mutex);
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
}

}  // namespace kolvane
