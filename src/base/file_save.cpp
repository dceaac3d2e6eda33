#include "base/file_save.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <utility>

#include "base/io_error.h"

namespace kolvane {
namespace {

Failure last_os_error() { return fail(io_error_to_string({errno, std::system_category()})); }

}  // namespace

Result<FileWriter> FileWriter::create(const std::filesystem::path& path) {
  constexpr mode_t kNewFileMode = 0666;  // narrowed by the user's umask, as for any new file
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, kNewFileMode);
  if (fd < 0) return last_os_error();
  return FileWriter(fd);
}

FileWriter& FileWriter::operator=(FileWriter&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

FileWriter::~FileWriter() {
  if (fd_ >= 0) ::close(fd_);
}

Status FileWriter::write(std::span<const std::uint8_t> bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd_, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return last_os_error();
    }
    bytes = bytes.subspan(static_cast<std::size_t>(written));
  }
  return ok_status();
}

Status FileWriter::close() {
  const int fd = std::exchange(fd_, -1);
  if (fd >= 0 && ::close(fd) != 0 && errno != EINTR) return last_os_error();
  return ok_status();
}

Status write_bytes_blocking(std::string path, std::vector<std::uint8_t> bytes) {
  auto file = FileWriter::create(path);
  if (!file) return file.failure();
  if (auto written = file.value().write(bytes); !written) return written;
  return file.value().close();
}

Status save_bytes_to_path(std::vector<std::uint8_t> bytes, std::string path) {
  return write_bytes_blocking(std::move(path), std::move(bytes));
}

}  // namespace kolvane
