#include "net/download.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <random>
#include <system_error>
#include <utility>
#include <vector>

#include "base/file_save.h"
#include "base/io_error.h"
#include "net/http_client.h"

namespace kolvane {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kChunkBytes = 64 * 1024;
constexpr int kMaxRedirects = 10;
constexpr int kMebibyteShift = 20;
constexpr int kTemporaryNameTries = 16;
constexpr mode_t kNewFileMode = 0666;  // narrowed by the umask, as for any new file

// The body's declared length; none when absent, unreadable or 0.
std::optional<std::uint64_t> declared_length(const http::Response& response) {
  const auto header = response.header("Content-Length");
  if (!header) return std::nullopt;
  std::uint64_t length = 0;
  const auto [end, error] =
      std::from_chars(header->data(), header->data() + header->size(), length);
  if (error != std::errc() || end != header->data() + header->size() || length == 0) {
    return std::nullopt;
  }
  return length;
}

// Sends a progress event whenever the whole percent (or, without a length, the whole mebibyte
// count) grows.
class Progress {
 public:
  Progress(std::shared_ptr<AppHandle> app, std::optional<std::uint64_t> length)
      : app_(std::move(app)), length_(length) {}

  void received(std::size_t count) {
    received_ += count;
    const std::uint64_t value =
        length_ ? static_cast<std::uint64_t>(static_cast<double>(received_) /
                                             static_cast<double>(*length_) * 100.0)
                : received_ >> kMebibyteShift;
    if (value <= last_sent_) return;
    last_sent_ = value;
    const std::string text = std::to_string(value) + (length_ ? "%" : " MB");
    try {
      app_->emit(std::string(kDownloadProgressEvent), text);
    } catch (...) {
      // A lost progress event does not stop the download.
    }
  }

 private:
  std::shared_ptr<AppHandle> app_;
  std::optional<std::uint64_t> length_;
  std::uint64_t received_ = 0;
  std::uint64_t last_sent_ = 0;
};

// A temporary file beside the target, removed unless it was moved into place.
class PartialFile {
 public:
  static Result<PartialFile> create_beside(const fs::path& target) {
    std::random_device random;
    int last_error = 0;
    for (int attempt = 0; attempt < kTemporaryNameTries; ++attempt) {
      char suffix[16];
      std::snprintf(suffix, sizeof suffix, "%08x", static_cast<unsigned>(random()));
      fs::path temporary = target;
      temporary.replace_filename("." + target.filename().string() + "." + suffix + ".part");
      // Never an existing file: another download may be writing it.
      const int fd =
          ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, kNewFileMode);
      if (fd >= 0) return PartialFile(std::move(temporary), FileWriter::adopt(fd));
      last_error = errno;
      if (last_error != EEXIST) break;
    }
    return fail(io_error_to_string({last_error, std::system_category()}));
  }

  PartialFile(PartialFile&& other) noexcept
      : path_(std::move(other.path_)), file_(std::move(other.file_)) {
    other.path_.clear();
  }
  PartialFile& operator=(PartialFile&&) = delete;
  ~PartialFile() {
    (void)file_.close();  // the file is being thrown away
    if (!path_.empty()) ::unlink(path_.c_str());
  }

  FileWriter& file() { return file_; }

  // Closes the file and gives it the target's name.
  Status move_to(const fs::path& target) {
    if (auto closed = file_.close(); !closed) return closed;
    if (::rename(path_.c_str(), target.c_str()) != 0) {
      return fail(io_error_to_string({errno, std::system_category()}));
    }
    path_.clear();
    return ok_status();
  }

 private:
  PartialFile(fs::path path, FileWriter file) : path_(std::move(path)), file_(std::move(file)) {}
  fs::path path_;
  FileWriter file_;
};

}  // namespace

Status download_file_blocking(std::shared_ptr<AppHandle> app, std::string url, std::string path) {
  http::ClientOptions options;
  options.max_redirects = kMaxRedirects;
  options.cookies = false;
  // A download never keeps the program alive: at quit it fails like any cut-off download.
  options.cancel = app ? app->quitting() : nullptr;
  auto client = http::Client::create(std::move(options));
  if (!client) return client.failure();
  auto response = client.value().get(url);
  if (!response) return response.failure();
  http::Response& body = response.value();
  if (!http::is_success(body.status())) {
    return fail("Server returned error: " + http::status_with_reason(body.status()));
  }

  const fs::path target(path);
  auto partial = PartialFile::create_beside(target);
  if (!partial) return partial.failure();
  Progress progress(std::move(app), declared_length(body));
  std::vector<char> chunk(kChunkBytes);
  for (;;) {
    auto count = body.read(chunk);
    if (!count) return count.failure();
    if (count.value() == 0) break;
    const auto bytes =
        std::span(reinterpret_cast<const std::uint8_t*>(chunk.data()), count.value());
    if (auto written = partial.value().file().write(bytes); !written) return written;
    progress.received(count.value());
  }
  return partial.value().move_to(target);
}

Status download_file_to_path(std::shared_ptr<AppHandle> app, std::string url, std::string path) {
  if (auto claimed = claim_save_path(app.get(), path); !claimed) return claimed;
  return download_file_blocking(std::move(app), std::move(url), std::move(path));
}

}  // namespace kolvane
