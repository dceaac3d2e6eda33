/*
 * Opens, accepts, connects and drives blocking TCP sockets on the loopback addresses, with each
 * descriptor held by one TcpSocket that closes it when destroyed or assigned over. A server calls
 * a listen function, then accept_connection in a loop, and talks through the socket that comes
 * back; connect_loopback makes the client end. Reads, writes and waits cut short by a signal are
 * resumed here. Failures come back as return values, with the system's error number where the
 * caller gave a place for it.
 */
#include "net/loopback_tcp.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <unistd.h>
#include <cerrno>

#include <chrono>
#include <thread>

namespace kolvane {

namespace {

constexpr int kListenBacklog = 512;
// Pause after running out of descriptors or memory, so the accepting loop does not spin.
constexpr auto kResourceBackoff = std::chrono::milliseconds(20);

// The kernel expects port and address in network byte order, hence htons and htonl. Port 0 stays 0
// and leaves the choice to bind.
sockaddr_in loopback_address(std::uint16_t port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return address;
}

}  // namespace

TcpSocket& TcpSocket::operator=(TcpSocket&& other) noexcept {
  // Without this test a socket moved onto itself would close its own descriptor. Otherwise the old
  // one is closed first, and release() leaves `other` at -1, so only one destructor closes the
  // descriptor taken over.
  if (this != &other) {
    close();
    fd_ = other.release();
  }
  return *this;
}

// From here on the caller must close the descriptor; this object counts as invalid.
int TcpSocket::release() {
  int fd = fd_;
  fd_ = -1;
  return fd;
}

void TcpSocket::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

std::ptrdiff_t TcpSocket::read_some(char* data, std::size_t size) {
  for (;;) {
    ssize_t n = ::recv(fd_, data, size, 0);
    if (n < 0 && errno == EINTR) continue;
    return n;
  }
}

bool TcpSocket::wait_readable(std::chrono::steady_clock::time_point deadline) const {
  for (;;) {
    // Rounded up: poll counts whole milliseconds, and a deadline must not pass early.
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    // Each pass measures the time left anew, so signals cannot stretch the wait. With 0.3 ms to go
    // the count is 1, not 0, and one more poll is made.
    if (left.count() <= 0) return false;
    pollfd entry{fd_, POLLIN, 0};
    const int ready = ::poll(&entry, 1, static_cast<int>(left.count()));
    // An error or a hang-up also counts as ready; the caller learns which from the next read.
    if (ready > 0) return true;
    if (ready < 0 && errno != EINTR) return false;
  }
}

bool TcpSocket::write_all(std::string_view data) {
  while (!data.empty()) {
    ssize_t n = ::send(fd_, data.data(), data.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    // The kernel may take only part: if 4,000 of 10,000 bytes went out, the next pass sends the
    // other 6,000.
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

std::ptrdiff_t TcpSocket::send_file(int file_fd, std::uint64_t& offset, std::size_t count) {
  for (;;) {
    // Given a position, sendfile leaves the file's own read position alone, so several connections
    // can share one open file.
    off_t position = static_cast<off_t>(offset);
    ssize_t n = ::sendfile(fd_, file_fd, &position, count);
    if (n < 0 && errno == EINTR) continue;
    if (n > 0) offset += static_cast<std::uint64_t>(n);
    return n;
  }
}

namespace {

std::optional<TcpSocket> listen_at(const sockaddr* address, socklen_t length, int& error) {
  TcpSocket socket(::socket(address->sa_family, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!socket.valid()) {
    // Copied before `socket` is destroyed, because closing it may change errno. On success `error`
    // is left untouched.
    error = errno;
    return std::nullopt;
  }
  // Lets a restarted program rebind while old connections sit in TIME_WAIT; it does not let two
  // live listeners share the port.
  int on = 1;
  ::setsockopt(socket.fd(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  if (address->sa_family == AF_INET6) {
    ::setsockopt(socket.fd(), IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof on);
  }
  if (::bind(socket.fd(), address, length) != 0 || ::listen(socket.fd(), kListenBacklog) != 0) {
    error = errno;
    return std::nullopt;
  }
  return socket;
}

}  // namespace

std::optional<TcpSocket> listen_loopback(std::uint16_t port, int& error) {
  sockaddr_in address = loopback_address(port);
  return listen_at(reinterpret_cast<const sockaddr*>(&address), sizeof address, error);
}

std::optional<TcpSocket> listen_loopback(std::uint16_t port) {
  int ignored = 0;
  return listen_loopback(port, ignored);
}

std::optional<TcpSocket> listen_loopback6(std::uint16_t port, int& error) {
  sockaddr_in6 address{};
  address.sin6_family = AF_INET6;
  address.sin6_port = htons(port);
  address.sin6_addr = in6addr_loopback;
  return listen_at(reinterpret_cast<const sockaddr*>(&address), sizeof address, error);
}

std::uint16_t local_port(const TcpSocket& socket) {
  sockaddr_in address{};
  socklen_t length = sizeof address;
  // Also works for an IPv6 socket: the address is cut short, but the port sits at the same place
  // in both kinds.
  if (::getsockname(socket.fd(), reinterpret_cast<sockaddr*>(&address), &length) != 0) return 0;
  return ntohs(address.sin_port);
}

AcceptResult accept_connection(const TcpSocket& listener) {
  int fd = ::accept4(listener.fd(), nullptr, nullptr, SOCK_CLOEXEC);
  if (fd >= 0) return {AcceptResult::Kind::kConnection, TcpSocket(fd)};
  switch (errno) {
    case EBADF:
    case EINVAL:
    case ENOTSOCK:
    case EOPNOTSUPP:
      return {AcceptResult::Kind::kListenerGone, TcpSocket()};
    case EMFILE:
    case ENFILE:
    case ENOBUFS:
    case ENOMEM:
      // The pending connection stays queued, so an immediate retry would most likely fail again.
      // The pause holds up the calling thread.
      std::this_thread::sleep_for(kResourceBackoff);
      break;
    default:
      break;
  }
  return {AcceptResult::Kind::kTransientError, TcpSocket()};
}

std::optional<TcpSocket> connect_loopback(std::uint16_t port) {
  TcpSocket socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!socket.valid()) return std::nullopt;
  sockaddr_in address = loopback_address(port);
  for (;;) {
    if (::connect(socket.fd(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
      return socket;
    }
    if (errno != EINTR) return std::nullopt;
  }
}

}  // namespace kolvane
