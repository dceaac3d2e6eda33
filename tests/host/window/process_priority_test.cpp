#include "window/process_priority.h"

#include <grp.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "test_support.h"
#include "window/system_menu.h"

namespace kolvane {
namespace {

constexpr uid_t kNobody = 65534;

std::string read_all(int fd) {
  std::string out;
  char buffer[512];
  for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) out.append(buffer, n);
  return out;
}

// Blocks until the other end of `fd` closes.
void hold(int fd) {
  char byte;
  while (::read(fd, &byte, 1) > 0) {
  }
}

struct Nices {
  std::set<int> values;
  std::size_t started_threads = 0;  // threads of the processes the program started
};

Nices program_nices() {
  Nices nices;
  for (const pid_t process : program_processes()) {
    for (const pid_t thread : threads_of(process)) {
      errno = 0;
      const int nice = ::getpriority(PRIO_PROCESS, static_cast<id_t>(thread));
      if (errno != 0) continue;
      nices.values.insert(nice);
      if (process != ::getpid()) ++nices.started_threads;
    }
  }
  return nices;
}

// "answer|stored class|distinct nice values of the program's threads|threads of the processes it
// started", once the other threads have followed the calling one.
std::string report(const Result<std::string>& answer) {
  testing::poll_until([] { return program_nices().values.size() == 1; }, std::chrono::seconds(5));
  const Nices program = program_nices();
  std::string values;
  for (const int nice : program.values) {
    values += (values.empty() ? "" : ",") + std::to_string(nice);
  }
  return (answer.ok() ? "ok:" + answer.value() : answer.error()) + "|" +
         std::to_string(CURRENT_PRIORITY_CLASS.load()) + "|" + values + "|" +
         std::to_string(program.started_threads);
}

// Runs `body` in a child process (so that the test keeps its own priority and threads) and
// answers what it wrote.
template <class Body>
std::string in_child(Body body) {
  int out[2];
  if (::pipe(out) != 0) return "pipe failed";
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(out[0]);
    const std::string text = body();
    (void)!::write(out[1], text.data(), text.size());
    ::_exit(0);
  }
  ::close(out[1]);
  const std::string text = read_all(out[0]);
  ::close(out[0]);
  ::waitpid(child, nullptr, 0);
  return text;
}

// A stand-in for the running program, in a child process so that the test keeps its priority:
// three threads, and a process of its own (as the web engine starts) with two. Applies
// `classes` in turn, as an ordinary user when asked, and reports after each.
std::vector<std::string> apply_in_program(const std::vector<std::uint32_t>& classes,
                                          bool ordinary_user) {
  const std::string text = in_child([&] {
    const rlimit no_raising{0, 0};
    if (ordinary_user &&
        (::setrlimit(RLIMIT_NICE, &no_raising) != 0 || ::setgroups(0, nullptr) != 0 ||
         ::setresgid(kNobody, kNobody, kNobody) != 0 ||
         ::setresuid(kNobody, kNobody, kNobody) != 0)) {
      return std::string("could not become an ordinary user");
    }
    int stay[2], ready[2];
    (void)!::pipe(stay);
    (void)!::pipe(ready);
    const pid_t engine = ::fork();
    if (engine == 0) {
      ::close(stay[1]);
      std::thread worker(hold, stay[0]);
      (void)!::write(ready[1], "r", 1);
      hold(stay[0]);
      worker.join();
      ::_exit(0);
    }
    ::close(stay[0]);
    char byte;
    (void)!::read(ready[0], &byte, 1);
    int own[2];
    (void)!::pipe(own);
    std::thread first(hold, own[0]);
    std::thread second(hold, own[0]);
    std::string reports;
    for (const std::uint32_t priority_class : classes) {
      reports += report(apply_priority(priority_class)) + "\n";
    }
    ::close(own[1]);
    ::close(stay[1]);
    first.join();
    second.join();
    ::waitpid(engine, nullptr, 0);
    return reports;
  });
  std::vector<std::string> lines;
  for (std::size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos;
       start = end + 1) {
    lines.push_back(text.substr(start, end - start));
  }
  if (lines.empty()) lines.push_back(text);
  return lines;
}

std::size_t own_threads() {
  return static_cast<std::size_t>(
      std::distance(std::filesystem::directory_iterator("/proc/self/task"),
                    std::filesystem::directory_iterator()));
}

const std::string kUpdated = "ok:Priorytet zaktualizowany.";

TEST(ProcessPriority, EveryThreadOfEveryProcessOfTheProgramTakesTheClass) {
  if (::geteuid() != 0) GTEST_SKIP() << "raising the priority needs the right to";
  EXPECT_EQ(apply_in_program({0x100, 0x80, 0x8000, 0x20, 0x4000, 0x40, 5, 0, 0x20}, false),
            (std::vector<std::string>{
                kUpdated + "|256|-20|2",
                kUpdated + "|128|-10|2",
                kUpdated + "|32768|-5|2",
                kUpdated + "|32|0|2",
                kUpdated + "|16384|5|2",
                kUpdated + "|64|19|2",
                // No class: refused, and the class in force stays.
                "Planista odmówił przypisania: 5|64|19|2",
                "Planista odmówił przypisania: 0|64|19|2",
                kUpdated + "|32|0|2",
            }));
}

TEST(ProcessPriority, AnOrdinaryUserIsRefusedWhatItCannotUndo) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to play an ordinary user";
  EXPECT_EQ(apply_in_program({0x4000, 0x8000, 0x40, 0x20, 0x4000}, true),
            (std::vector<std::string>{
                kUpdated + "|16384|5|2",
                // Above normal, and back up from a lower class, need the right to raise.
                "Planista odmówił przypisania: 32768|16384|5|2",
                kUpdated + "|64|19|2",
                "Planista odmówił przypisania: 32|64|19|2",
                "Planista odmówił przypisania: 16384|64|19|2",
            }));
}

}  // namespace
}  // namespace kolvane

namespace kolvane {
namespace {

TEST(ProcessPriority, QuickCallsShareOneSweeperThatLeavesTheLatestValue) {
  const std::string seen = in_child([] {
    int hold_open[2];
    (void)!::pipe(hold_open);
    std::thread first(hold, hold_open[0]);
    std::thread second(hold, hold_open[0]);
    const std::size_t before = own_threads();
    std::size_t peak = before;
    // Raising the nice value needs no right, so any user can make these 400 calls.
    constexpr int kCalls = 400;
    for (int call = 0; call < kCalls; ++call) {
      if (set_program_nice(call * 19 / (kCalls - 1)) != 0) return std::string("refused");
      peak = std::max(peak, own_threads());
    }
    const bool settled = testing::poll_until(
        [&] { return own_threads() == before && program_nices().values == std::set<int>{19}; });
    ::close(hold_open[1]);
    first.join();
    second.join();
    return "extra threads at most " + std::to_string(peak - before) +
           (settled ? ", every thread at 19 and the sweeper gone" : ", not settled");
  });
  EXPECT_EQ(seen, "extra threads at most 1, every thread at 19 and the sweeper gone");
}

// A child process that lives until `end()`, which also reaps it.
struct HeldChild {
  pid_t pid = 0;
  int release = -1;
  HeldChild() {
    int hold_open[2];
    if (::pipe(hold_open) != 0) return;
    pid = ::fork();
    if (pid == 0) {
      ::close(hold_open[1]);
      hold(hold_open[0]);
      ::_exit(0);
    }
    ::close(hold_open[0]);
    release = hold_open[1];
  }
  void end() {
    ::close(release);
    ::waitpid(pid, nullptr, 0);
  }
};

TEST(ProcessPriority, AThreadIsKnownByItsStartAndOwnerNotByItsIdAlone) {
  HeldChild held;
  ASSERT_GT(held.pid, 0);
  const pid_t child = held.pid;
  const auto found = task_identity(child, child);
  ASSERT_TRUE(found);
  EXPECT_EQ(found->parent, ::getpid());
  EXPECT_EQ(found->owner, ::geteuid());
  EXPECT_TRUE(is_same_task(*found));
  // What a later thread with the same id would differ in.
  TaskIdentity later = *found;
  ++later.start_time;
  EXPECT_FALSE(is_same_task(later));
  TaskIdentity stranger = *found;
  stranger.owner += 1;
  EXPECT_FALSE(is_same_task(stranger));
  // Ended: its id may be anyone's now.
  held.end();
  EXPECT_FALSE(is_same_task(*found));
  EXPECT_FALSE(task_identity(child, child));
}

TEST(ProcessPriority, AProcessThatEndsBetweenTheOpenAndTheReadIsNoError) {
  HeldChild held;
  ASSERT_GT(held.pid, 0);
  const pid_t child = held.pid;
  std::ifstream stat("/proc/" + std::to_string(child) + "/stat");
  ASSERT_TRUE(stat);
  held.end();
  EXPECT_EQ(read_open_file(stat), "");
  std::istringstream text("1 (a) S 0");
  EXPECT_EQ(read_open_file(text), "1 (a) S 0");
}

}  // namespace
}  // namespace kolvane
