// Serving cached media through the scheme worker, against reading the same bytes straight from
// the file (the limit). Run with --benchmark_out=<file> and standard output to /dev/null: the
// worker prints a log line per request.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <random>
#include <string>

#include "media/media_cache.h"
#include "media/media_scheme.h"

namespace {

namespace fs = std::filesystem;
using namespace kolvane;

// Measures the media scheme's handlers beside plain reads of the same cache files, in three pairs:
// an open range, a whole file and the head of a partly stored one. All share one Cache, made on
// first use, whose BIG entry is complete and whose HEAD entry has only its first 3 MiB on disk.
// The scheme side gives each request a fresh CountingResponder and checks the status or the byte
// count; the direct side calls read or pread into a reused buffer.
constexpr std::uint64_t kFileBytes = 100'000'000;
constexpr std::uint64_t kHeadFileBytes = 3 * 1024 * 1024;
constexpr std::size_t kReadChunk = 256 * 1024;

// Counts what the worker answers and drops it.
class CountingResponder : public MediaResponder {
 public:
  // A whole answer in one call. The status and count are stored before finished() takes the mutex,
  // so a thread that returns from wait() sees them.
  void respond(int status, const MediaHeaders&, std::string_view body) override {
    last_status = status;
    bytes += body.size();
    finished();
  }
  bool begin(int status, const MediaHeaders&, std::optional<std::uint64_t>) override {
    last_status = status;
    return true;
  }
  bool write(std::string_view chunk) override {
    bytes += chunk.size();
    return true;
  }
  void end() override { finished(); }

  // The predicate covers an answer that came before the wait began, and spurious wake-ups.
  // answered is never set back, so a responder serves one request.
  void wait() {
    std::unique_lock lock(mutex);
    done.wait(lock, [&] { return answered; });
  }

  int last_status = 0;
  std::uint64_t bytes = 0;

 private:
  void finished() {
    std::lock_guard lock(mutex);
    answered = true;
    done.notify_all();
  }
  std::mutex mutex;
  std::condition_variable done;
  bool answered = false;
};

// Repeats the block until size bytes are out, cutting the last copy short: 100,000,000 bytes are
// 95 blocks of 1 MiB and then 385,280 bytes. The block must not be empty, or left would never
// shrink.
void write_repeated(const fs::path& path, const std::string& block, std::uint64_t size) {
  std::ofstream file(path, std::ios::binary);
  for (std::uint64_t left = size; left > 0;) {
    const auto n = std::min<std::uint64_t>(left, block.size());
    file.write(block.data(), static_cast<std::streamsize>(n));
    left -= n;
  }
}

struct Cache {
  // dir is built from data, so data has to stay declared before it. The process id keeps two runs
  // at once in separate folders.
  fs::path data = fs::temp_directory_path() / ("kolvane-bench-" + std::to_string(::getpid()));
  fs::path dir = data / "media_cache";
  std::shared_ptr<MediaSchemeContext> context;

  Cache() {
    fs::create_directories(dir);
    std::string block(1 << 20, '\0');
    std::mt19937 random(1);
    for (char& c : block) c = static_cast<char>(random());
    write_repeated(dir / "BIG", block, kFileBytes);
    std::ofstream(dir / "BIG.meta") << "video/mp4|" << kFileBytes;
    write_repeated(dir / "HEAD.head", block, kHeadFileBytes);
    // The meta gives the full 100,000,000 bytes although only 3 MiB are stored, which makes this
    // entry a head and not a complete file.
    std::ofstream(dir / "HEAD.meta") << "video/mp4|" << kFileBytes;
    // The lambda keeps a pointer to this Cache, so the object must stay where it was built;
    // cache() holds it as a static.
    context = std::make_shared<MediaSchemeContext>(
        MediaSchemeContext{[this] { return Result<fs::path>(data); }, {}});
  }
  ~Cache() {
    std::error_code ignored;
    fs::remove_all(data, ignored);
  }
};

Cache& cache() {
  static Cache instance;
  return instance;
}

// Starts run from 0 to 96,854,271, so at least 3,145,729 bytes follow and a 3 MiB direct read is
// never cut by the end of the file.
std::uint64_t range_start(std::mt19937_64& random) {
  return random() % (kFileBytes - kHeadFileBytes);
}

void BM_RangeFromCompleteFile_Scheme(benchmark::State& state) {
  std::mt19937_64 random(2);
  std::uint64_t bytes = 0;
  for (auto _ : state) {
    CountingResponder out;
    // The range has no end, so the worker decides how much to send; the rate is therefore taken
    // from the bytes counted.
    const MediaRequest request{"GET",
                               "http://media.localhost/media?fileId=BIG&token=",
                               {{"Range", "bytes=" + std::to_string(range_start(random)) + "-"}}};
    handle_media_request(*cache().context, request, out);
    if (out.last_status != 206) state.SkipWithError("not a partial answer");
    bytes += out.bytes;
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}
BENCHMARK(BM_RangeFromCompleteFile_Scheme)->Unit(benchmark::kMillisecond);

void BM_RangeFromCompleteFile_DirectRead(benchmark::State& state) {
  // Same seed as the scheme's benchmark, so both walk through the same sequence of offsets.
  std::mt19937_64 random(2);
  const int fd = ::open((cache().dir / "BIG").c_str(), O_RDONLY);
  std::string buffer(kHeadFileBytes, '\0');
  std::uint64_t bytes = 0;
  for (auto _ : state) {
    const ssize_t n = ::pread(fd, buffer.data(), buffer.size(), range_start(random));
    benchmark::DoNotOptimize(buffer.data());
    bytes += static_cast<std::uint64_t>(n);
  }
  ::close(fd);
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}
BENCHMARK(BM_RangeFromCompleteFile_DirectRead)->Unit(benchmark::kMillisecond);

void BM_WholeFile_Scheme(benchmark::State& state) {
  std::uint64_t bytes = 0;
  for (auto _ : state) {
    CountingResponder out;
    handle_media_request(*cache().context,
                         {"GET", "http://media.localhost/media?fileId=BIG&token=", {}}, out);
    if (out.bytes != kFileBytes) state.SkipWithError("short answer");
    bytes += out.bytes;
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}
BENCHMARK(BM_WholeFile_Scheme)->Unit(benchmark::kMillisecond);

void BM_WholeFile_DirectRead(benchmark::State& state) {
  std::string buffer(kReadChunk, '\0');
  std::uint64_t bytes = 0;
  for (auto _ : state) {
    const int fd = ::open((cache().dir / "BIG").c_str(), O_RDONLY);
    ssize_t n = 0;
    while ((n = ::read(fd, buffer.data(), buffer.size())) > 0) {
      benchmark::DoNotOptimize(buffer.data());
      bytes += static_cast<std::uint64_t>(n);
    }
    ::close(fd);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}
BENCHMARK(BM_WholeFile_DirectRead)->Unit(benchmark::kMillisecond);

// A player's first request: the head from byte 0, through the entry and its worker thread, until
// the answer (and so its first byte) is handed to the responder.
void BM_HeadFirstAnswer_Entry(benchmark::State& state) {
  for (auto _ : state) {
    // Shared ownership, because the answer comes from another thread.
    auto out = std::make_shared<CountingResponder>();
    handle_media_scheme(
        cache().context,
        {"GET", "http://media.localhost/media?fileId=HEAD&token=", {{"Range", "bytes=0-"}}}, out);
    out->wait();
    if (out->last_status != 206) state.SkipWithError("not a partial answer");
  }
}
BENCHMARK(BM_HeadFirstAnswer_Entry)->Unit(benchmark::kMillisecond);

void BM_HeadFirstAnswer_DirectRead(benchmark::State& state) {
  std::string buffer(kHeadFileBytes, '\0');
  for (auto _ : state) {
    const int fd = ::open((cache().dir / "HEAD.head").c_str(), O_RDONLY);
    benchmark::DoNotOptimize(::pread(fd, buffer.data(), buffer.size(), 0));
    ::close(fd);
  }
}
BENCHMARK(BM_HeadFirstAnswer_DirectRead)->Unit(benchmark::kMillisecond);

}  // namespace
