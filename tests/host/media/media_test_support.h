/*
 * Captures what a handler sends through MediaResponder, so a test thread can block until the
 * answer is complete and then inspect a copy. A whole answer arrives through respond(), a streamed
 * one through begin(), write() and end(), and both fill the same mutex-guarded record. Separate
 * functions make repeatable file contents and serve slices of them as HTTP answers, so a test can
 * compare the recorded body with the bytes it started from.
 */
#pragma once

// Helpers for the media scheme tests: an answer recorder and a Drive stand-in that serves one
// file with byte ranges.

#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "media/media_cache.h"
#include "media/media_types.h"
#include "stub_server.h"
#include "test_support.h"

namespace kolvane::test {

struct RecordedAnswer {
  int status = 0;
  MediaHeaders headers;
  std::string body;
  bool streamed = false;
  bool ended = false;  // a streamed answer was finished with end()
  std::optional<std::uint64_t> length;
  // The thread that called respond() or begin(); write() and end() leave it alone.
  std::thread::id thread;
};

class RecordingResponder : public MediaResponder {
 public:
  void respond(int status, const MediaHeaders& headers, std::string_view body) override {
    std::lock_guard lock(m_mutex);
    m_answer.status = status;
    m_answer.headers = headers;
    m_answer.body = std::string(body);
    m_answer.thread = std::this_thread::get_id();
    ++m_answers;
    m_done.notify_all();
  }
  bool begin(int status, const MediaHeaders& headers,
             std::optional<std::uint64_t> length) override {
    std::lock_guard lock(m_mutex);
    m_answer.status = status;
    m_answer.headers = headers;
    m_answer.streamed = true;
    m_answer.length = length;
    m_answer.thread = std::this_thread::get_id();
    return true;
  }
  bool write(std::string_view chunk) override {
    std::lock_guard lock(m_mutex);
    m_answer.body.append(chunk);
    // The chunk that reaches the limit is still recorded, but the caller is told to stop. With a
    // limit of 10, chunks of 6 and 4 bytes return true, then false.
    return !m_hang_up_after || m_answer.body.size() < *m_hang_up_after;
  }
  void end() override {
    std::lock_guard lock(m_mutex);
    m_answer.ended = true;
    ++m_answers;
    m_done.notify_all();
  }

  void when_gone(std::function<void()> on_gone) override {
    std::unique_lock lock(m_mutex);
    if (!m_gone) {
      m_on_gone = std::move(on_gone);
      return;
    }
    // The callback runs unlocked because the mutex is not recursive: a callback that calls back
    // into this object would otherwise deadlock. Registering after hang_up() runs it at once, on
    // the registering thread.
    lock.unlock();
    on_gone();
  }

  // The page goes away once it has this many bytes.
  void hang_up_after(std::size_t bytes) { m_hang_up_after = bytes; }
  // The page goes away now, as the listener tells it.
  void hang_up() {
    std::function<void()> notify;
    {
      std::lock_guard lock(m_mutex);
      m_gone = true;
      notify = std::move(m_on_gone);
    }
    if (notify) notify();
  }

  RecordedAnswer wait() {
    std::unique_lock lock(m_mutex);
    // Only respond() and end() raise the count, so a stream that is begun but never ended waits
    // the full 60 seconds. On timeout the record is returned as it stands, with status 0 if
    // nothing arrived.
    m_done.wait_for(lock, std::chrono::seconds(60), [&] { return m_answers > 0; });
    return m_answer;
  }
  int answers() {
    std::lock_guard lock(m_mutex);
    return m_answers;
  }
  // The answer as it stands, finished or not.
  RecordedAnswer now() {
    std::lock_guard lock(m_mutex);
    return m_answer;
  }

 private:
  std::mutex m_mutex;
  std::condition_variable m_done;
  RecordedAnswer m_answer;
  int m_answers = 0;
  std::optional<std::size_t> m_hang_up_after;
  bool m_gone = false;
  std::function<void()> m_on_gone;
};

// Names are compared exactly, case included, and the first match wins. The marker tells a missing
// header from an empty one.
inline std::string header_of(const RecordedAnswer& answer, std::string_view name) {
  for (const auto& [key, value] : answer.headers) {
    if (key == name) return value;
  }
  return "(none)";
}

inline std::string file_bytes(std::size_t size, unsigned seed = 1) {
  std::string bytes(size, '\0');
  std::uint32_t state = seed;
  for (char& c : bytes) {
    state = state * 1664525u + 1013904223u;
    // Takes the top byte because the low bits of this kind of generator repeat quickly. The same
    // seed gives the same bytes, and a shorter file is a prefix of a longer one.
    c = static_cast<char>(state >> 24);
  }
  return bytes;
}

// Answers GETs for `file` as a server that honours single byte ranges.
inline StubAnswer serve_ranges(const StubRequest& request, const std::string& file,
                               const std::string& type) {
  const auto range = request.header("Range");
  if (!range) return StubAnswer(200, {{"Content-Type", type}}, file);
  // Skips the six characters of "bytes=". A start offset is required, while the end may be left
  // out, as in "bytes=100-".
  const std::string spec = range->substr(6);
  const auto dash = spec.find('-');
  const std::uint64_t start = std::stoull(spec.substr(0, dash));
  std::uint64_t end = dash + 1 < spec.size() ? std::stoull(spec.substr(dash + 1)) : file.size() - 1;
  // Must come before the clamp: for an empty file size() - 1 wraps around, but any start is
  // already refused here.
  if (start >= file.size()) {
    return StubAnswer(416, {{"Content-Range", "bytes */" + std::to_string(file.size())}}, "");
  }
  // For a 1000-byte file, "bytes=900-1999" is cut to 900-999 and yields 100 bytes, since both ends
  // are inclusive.
  end = std::min<std::uint64_t>(end, file.size() - 1);
  return StubAnswer(
      206,
      {{"Content-Type", type},
       {"Content-Range", "bytes " + std::to_string(start) + "-" + std::to_string(end) + "/" +
                             std::to_string(file.size())}},
      file.substr(start, end - start + 1));
}

}  // namespace kolvane::test
