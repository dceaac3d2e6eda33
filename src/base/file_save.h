#pragma once

// Writing files at paths the user chose in the save dialog.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "base/app_handle.h"
#include "base/result.h"

namespace kolvane {

// A file opened for writing: created when missing, emptied when it exists; closed on
// destruction.
class FileWriter {
 public:
  // Refuses anything but a regular file (a FIFO would block the writer, a device is no file).
  static Result<FileWriter> create(const std::filesystem::path& path);
  // Takes over a descriptor opened for writing.
  static FileWriter adopt(int fd) { return FileWriter(fd); }

  FileWriter(FileWriter&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  FileWriter& operator=(FileWriter&& other) noexcept;
  FileWriter(const FileWriter&) = delete;
  FileWriter& operator=(const FileWriter&) = delete;
  ~FileWriter();

  // Writes every byte, repeating partial writes.
  Status write(std::span<const std::uint8_t> bytes);
  // Closes the file; an error text when the system reports that the data did not land.
  Status close();

 private:
  explicit FileWriter(int fd) : fd_(fd) {}
  int fd_ = -1;
};

// What every file-writing command checks before it touches anything: the path holds no NUL, is
// one the save dialog answered (used up by this call) and names a regular file or nothing yet.
Status claim_save_path(AppHandle* app, const std::string& path);

// The body of `save_bytes_to_path` on the blocking pool.
Status write_bytes_blocking(std::string path, std::vector<std::uint8_t> bytes);

// Command `save_bytes_to_path`: the arguments in their reading order, then the injected handle.
Status save_bytes_to_path(std::vector<std::uint8_t> bytes, std::string path,
                          const std::shared_ptr<AppHandle>& app);

}  // namespace kolvane
