// Streaming a cached 100 MB file through the loopback video proxy, against reading the same file
// from disk in the same run (from the page cache, and past it). Goal: the proxy at least half the
// disk's rate.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "media/video_proxy.h"

namespace {

// Compares three ways of reading one 100,000,000-byte file: through the proxy over a loopback
// socket, by plain read, and by read with O_DIRECT. The first call of fixture() writes the file
// and its meta, starts the proxy on its own thread and keeps the port; the benchmarks then share
// that one instance. Each iteration opens its own socket or file, so that cost is part of the
// figure.
constexpr std::size_t kFileBytes = 100 * 1000 * 1000;
constexpr std::size_t kReadChunk = 64 * 1024;

struct Fixture {
  Fixture() {
    folder =
        std::filesystem::temp_directory_path() / ("kolvane-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    std::string block(1 << 20, '\0');
    for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>(i * 31);
    std::ofstream out(folder / "movie", std::ios::binary);
    for (std::size_t written = 0; written < kFileBytes; written += block.size()) {
      out.write(block.data(),
                static_cast<std::streamsize>(std::min(block.size(), kFileBytes - written)));
    }
    // Closed before the proxy starts, so that no bytes are still waiting in the stream's buffer
    // when the file is served.
    out.close();
    std::ofstream(folder / "movie.meta") << "video/mp4";

    auto context = std::make_shared<kolvane::ProxyContext>(kolvane::ProxyContext{
        folder, kolvane::http::Client::create().value(), kolvane::DriveUpstream{},
        std::make_shared<kolvane::VideoStreams>(), [](std::string_view) {}});
    // Port 0 lets the system pick a free one; it is read back before the listener is moved into
    // the thread.
    auto listener = kolvane::listen_loopback(0);
    port = kolvane::local_port(*listener);
    // The thread is never joined. It takes its own copy of the context pointer, since the local
    // one goes away with the constructor.
    std::thread(kolvane::serve_video_proxy, std::move(*listener), context).detach();
  }
  ~Fixture() {
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
  }
  std::filesystem::path folder;
  std::uint16_t port = 0;
};

Fixture& fixture() {
  static Fixture instance;
  return instance;
}

void BM_StreamCachedFileThroughProxy(benchmark::State& state) {
  Fixture& f = fixture();
  const std::string request = "GET /media?fileId=movie HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
  std::vector<char> buffer(kReadChunk);
  for (auto _ : state) {
    auto socket = kolvane::connect_loopback(f.port);
    socket->write_all(request);
    std::size_t received = 0;
    // Nothing here looks at the length of the answer, so the loop ends when the proxy closes the
    // connection.
    for (std::ptrdiff_t n; (n = socket->read_some(buffer.data(), buffer.size())) > 0;) {
      received += static_cast<std::size_t>(n);
    }
    if (received < kFileBytes) state.SkipWithError("short answer");
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kFileBytes));
}
BENCHMARK(BM_StreamCachedFileThroughProxy)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ReadCachedFileFromDisk(benchmark::State& state) {
  Fixture& f = fixture();
  std::vector<char> buffer(kReadChunk);
  for (auto _ : state) {
    int fd = ::open((f.folder / "movie").c_str(), O_RDONLY);
    std::size_t read_bytes = 0;
    for (ssize_t n; (n = ::read(fd, buffer.data(), buffer.size())) > 0;) {
      read_bytes += static_cast<std::size_t>(n);
    }
    ::close(fd);
    benchmark::DoNotOptimize(read_bytes);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kFileBytes));
}
BENCHMARK(BM_ReadCachedFileFromDisk)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same file read past the page cache (O_DIRECT): what the disk itself delivers.
void BM_ReadFileFromDiskUncached(benchmark::State& state) {
  Fixture& f = fixture();
  constexpr std::size_t kDirectChunk = 1 << 20;
  void* memory = nullptr;
  // O_DIRECT generally wants the buffer address and the read size aligned, hence the 4096-byte
  // boundary and a chunk that is a multiple of it.
  if (::posix_memalign(&memory, 4096, kDirectChunk) != 0) return state.SkipWithError("no memory");
  // Memory from posix_memalign goes back through free, also on the early return below.
  std::unique_ptr<void, decltype(&std::free)> buffer(memory, &std::free);
  for (auto _ : state) {
    int fd = ::open((f.folder / "movie").c_str(), O_RDONLY | O_DIRECT);
    if (fd < 0) return state.SkipWithError("O_DIRECT is not supported here");
    std::size_t read_bytes = 0;
    // The last read is short, 385,280 bytes; the one after it gives zero or an error, and either
    // ends the loop.
    for (ssize_t n; (n = ::read(fd, buffer.get(), kDirectChunk)) > 0;) {
      read_bytes += static_cast<std::size_t>(n);
    }
    ::close(fd);
    benchmark::DoNotOptimize(read_bytes);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kFileBytes));
}
BENCHMARK(BM_ReadFileFromDiskUncached)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
