#pragma once

// Plain POSIX TCP sockets on the IPv4 loopback address, owned RAII-style.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace kolvane {

class TcpSocket {
 public:
  TcpSocket() = default;
  explicit TcpSocket(int fd) : fd_(fd) {}
  TcpSocket(TcpSocket&& other) noexcept : fd_(other.release()) {}
  TcpSocket& operator=(TcpSocket&& other) noexcept;
  TcpSocket(const TcpSocket&) = delete;
  TcpSocket& operator=(const TcpSocket&) = delete;
  ~TcpSocket() { close(); }

  bool valid() const { return fd_ >= 0; }
  int fd() const { return fd_; }
  int release();
  void close();

  // One read of at most `size` bytes; -1 on error, 0 at end of stream.
  std::ptrdiff_t read_some(char* data, std::size_t size);
  // Waits until there are bytes to read (or the peer has finished) or the deadline passes; false
  // when time ran out or the wait failed.
  bool wait_readable(std::chrono::steady_clock::time_point deadline) const;
  // Writes everything or fails; never raises SIGPIPE on a peer that went away.
  bool write_all(std::string_view data);
  // Sends up to `count` bytes of the open file `file_fd` from `offset` (advanced by what was sent)
  // without copying them through user space; -1 on error, 0 at the end of the file. A peer that
  // went away raises SIGPIPE here: call it only on a thread that blocks SIGPIPE.
  std::ptrdiff_t send_file(int file_fd, std::uint64_t& offset, std::size_t count);

 private:
  int fd_ = -1;
};

// A listening socket on 127.0.0.1:`port` (0 picks a free port), or nothing when it cannot be
// opened (for example because the port is taken); `error` then holds the system's error number.
std::optional<TcpSocket> listen_loopback(std::uint16_t port);
std::optional<TcpSocket> listen_loopback(std::uint16_t port, int& error);
// The same on the IPv6 loopback address [::1] alone (EADDRNOTAVAIL or EAFNOSUPPORT without IPv6).
std::optional<TcpSocket> listen_loopback6(std::uint16_t port, int& error);

// The local port a socket is bound to, 0 when unknown.
std::uint16_t local_port(const TcpSocket& socket);

// What one accept() gave: a connection, a passing error worth retrying, or a listener that is
// gone for good.
struct AcceptResult {
  enum class Kind { kConnection, kTransientError, kListenerGone } kind;
  TcpSocket connection;
};
AcceptResult accept_connection(const TcpSocket& listener);

// A connected client socket to 127.0.0.1:`port` (used by tests and tools).
std::optional<TcpSocket> connect_loopback(std::uint16_t port);

}  // namespace kolvane
