#pragma once

// Small helpers shared by the host tests: fakes of the shell's handles, an answer collector,
// temporary folders and whole-file reads and writes.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <random>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "base/app_handle.h"
#include "base/chosen_paths.h"
#include "commands/invocation.h"

namespace kolvane::testing {

class FakeWindow : public WindowHandle {
 public:
  explicit FakeWindow(std::string label = "main") : label_(std::move(label)) {}
  std::string label() const override { return label_; }

 private:
  std::string label_;
};

class FakeApp : public AppHandle {
 public:
  void emit(const std::string& event, const nlohmann::json& payload) override {
    std::lock_guard lock(mutex);
    events.emplace_back(event, payload);
  }
  std::filesystem::path app_local_data_dir(std::string&) const override { return data_dir; }
  std::shared_ptr<WindowHandle> window(const std::string& label) const override {
    return label == "main" ? main_window : nullptr;
  }
  bool take_chosen_save_path(const std::string& path) override { return chosen.take(path); }
  std::shared_ptr<const std::atomic<bool>> quitting() const override { return quit; }

  std::mutex mutex;
  // Set to play the program's end.
  std::shared_ptr<std::atomic<bool>> quit = std::make_shared<std::atomic<bool>>(false);
  // What a save dialog would have answered; record a path before writing to it.
  ChosenPaths chosen;
  std::vector<std::pair<std::string, nlohmann::json>> events;
  std::filesystem::path data_dir;
  std::shared_ptr<WindowHandle> main_window = std::make_shared<FakeWindow>();
};

// Asks `ready` again every few milliseconds until it holds or `limit` has passed; its last answer.
template <class Ready>
bool poll_until(Ready ready, std::chrono::milliseconds limit = std::chrono::seconds(20)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    if (ready()) return true;
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

// Collects the answers a responder receives, from any thread.
class Answers {
 public:
  Responder responder() {
    return [this](CommandAnswer answer) {
      {
        std::lock_guard lock(mutex_);
        answers_.push_back(std::move(answer));
      }
      changed_.notify_all();
    };
  }
  // Waits until `count` answers arrived and returns them. The deadline only ends a failing run:
  // opening the dictionary alone can take seconds on a machine busy with the whole suite.
  std::vector<CommandAnswer> wait_for(std::size_t count) {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, std::chrono::seconds(60), [&] { return answers_.size() >= count; });
    return answers_;
  }
  std::vector<CommandAnswer> now() {
    std::lock_guard lock(mutex_);
    return answers_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<CommandAnswer> answers_;
};

// A fresh folder under the system's temporary folder, removed with its contents at the end.
class TempDir {
 public:
  TempDir() {
    std::random_device random;
    path_ = std::filesystem::temp_directory_path() /
            ("kolvane-test-" + std::to_string(random()) + std::to_string(random()));
    std::filesystem::create_directories(path_);
  }
  ~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

inline std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

inline void write_file(const std::filesystem::path& path, std::string_view bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// The names of a folder's entries, sorted.
inline std::vector<std::string> names_in(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  std::ranges::sort(names);
  return names;
}

// Bytes whose value depends on their offset, so any misplaced byte shows.
inline std::string pattern_bytes(std::uint64_t from, std::uint64_t count) {
  std::string bytes(count, '\0');
  for (std::uint64_t i = 0; i < count; ++i) {
    const std::uint64_t at = from + i;
    bytes[i] = static_cast<char>((at * 7 + at / 251) & 0xFF);
  }
  return bytes;
}

}  // namespace kolvane::testing
