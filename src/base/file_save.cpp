/*
 * Writes bytes to a file through an owned descriptor. A save first claims its path, then opens,
 * writes and closes; a failure at any step ends the save with an error text. The target's type is
 * checked by name before opening and again on the open descriptor.
 */
#include "base/file_save.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <utility>

#include "base/io_error.h"

namespace kolvane {
namespace {

// Must run right after the failed call, since later library calls may change errno.
Failure last_os_error() { return fail(io_error_to_string({errno, std::system_category()})); }

std::string not_regular(const std::string& path) {
  return "Refused to write to something that is not a regular file: " + path;
}

// An existing target must be a regular file (or a link to one); a folder gets the system's own
// text, as opening it would.
Status refuse_non_regular(const std::filesystem::path& path) {
  struct stat info {};
  // A failed stat passes: a missing target is about to be created, and other errors are left for
  // the open to report.
  if (::stat(path.c_str(), &info) != 0 || S_ISREG(info.st_mode)) return ok_status();
  if (S_ISDIR(info.st_mode)) return fail(io_error_to_string({EISDIR, std::system_category()}));
  return fail(not_regular(path.string()));
}

}  // namespace

Result<FileWriter> FileWriter::create(const std::filesystem::path& path) {
  constexpr mode_t kNewFileMode = 0666;  // narrowed by the user's umask, as for any new file
  if (auto target = refuse_non_regular(path); !target) return target.failure();
  // Non-blocking, so that a FIFO put in place meanwhile cannot hold the thread; the check after
  // opening is the one that counts.
  const int fd = ::open(
      path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NONBLOCK | O_NOCTTY, kNewFileMode);
  if (fd < 0) return last_os_error();
  // The writer owns the descriptor from here, so the early returns below close it.
  FileWriter file(fd);
  struct stat info {};
  if (::fstat(fd, &info) != 0) return last_os_error();
  if (!S_ISREG(info.st_mode)) return fail(not_regular(path.string()));
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return file;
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
    // Drops what was accepted: after 4 of 10 bytes, the next round writes the remaining 6.
    bytes = bytes.subspan(static_cast<std::size_t>(written));
  }
  return ok_status();
}

Status FileWriter::close() {
  // The field is cleared before closing, so the destructor or a second close leaves the old
  // descriptor number alone; another thread may have reused it by then.
  const int fd = std::exchange(fd_, -1);
  if (fd >= 0 && ::close(fd) != 0 && errno != EINTR) return last_os_error();
  return ok_status();
}

Status write_bytes_blocking(std::string path, std::vector<std::uint8_t> bytes) {
  auto file = FileWriter::create(path);
  if (!file) return file.failure();
  if (auto written = file.value().write(bytes); !written) return written;
  // Closed here rather than by the destructor, which would discard a late write error.
  return file.value().close();
}

Status claim_save_path(AppHandle* app, const std::string& path) {
  // The system reads a path only up to its first NUL, so it would open a shorter name than the one
  // compared.
  if (path.find('\0') != std::string::npos) return fail("Refused a path holding a NUL character");
  if (!app || !app->take_chosen_save_path(path)) {
    return fail("Refused to write to a path the save dialog did not answer: " + path);
  }
  return refuse_non_regular(path);
}

Status save_bytes_to_path(std::vector<std::uint8_t> bytes, std::string path,
                          const std::shared_ptr<AppHandle>& app) {
  if (auto claimed = claim_save_path(app.get(), path); !claimed) return claimed;
  return write_bytes_blocking(std::move(path), std::move(bytes));
}

}  // namespace kolvane
