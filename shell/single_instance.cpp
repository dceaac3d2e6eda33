#include "single_instance.h"

#include <QDataStream>
#include <QDir>
#include <QLocalSocket>
#include <QTimer>

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "hand_over.h"

namespace kolvane::shell {

namespace {

constexpr int kConnectTimeoutMs = 1000;
constexpr int kIoTimeoutMs = 3000;
constexpr quint32 kMaxMessageBytes = 1 << 20;
constexpr char kAck = '1';
constexpr int kHandedOverExitCode = 0;

// A folder of this user's own that nobody else may enter: a real folder (not a link), owned by
// the user, without any right for group or others.
bool is_private_folder(const std::string& folder) {
  struct stat info {};
  return ::lstat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode) &&
         info.st_uid == ::getuid() && (info.st_mode & 077) == 0;
}

// The user at the other end of a local socket, or none when the system cannot tell.
std::optional<uid_t> peer_user(qintptr descriptor) {
  ucred credentials{};
  socklen_t length = sizeof credentials;
  if (::getsockopt(static_cast<int>(descriptor), SOL_SOCKET, SO_PEERCRED, &credentials, &length) !=
      0) {
    return std::nullopt;
  }
  return credentials.uid;
}

bool peer_is_this_user(qintptr descriptor) { return peer_user(descriptor) == ::getuid(); }

}  // namespace

SingleInstance::~SingleInstance() = default;

std::optional<std::string> SingleInstance::private_folder() {
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR");
      runtime && *runtime && is_private_folder(runtime)) {
    return runtime;
  }
  // Without a runtime folder of the user's own: one in the temporary folder, made private here.
  const std::string folder =
      QDir(QDir::tempPath()).filePath(QStringLiteral("kolvane-%1").arg(::getuid())).toStdString();
  ::mkdir(folder.c_str(), 0700);
  if (is_private_folder(folder)) return folder;
  return std::nullopt;
}

std::optional<std::string> SingleInstance::socket_path(std::string_view identifier) {
  const auto folder = private_folder();
  if (!folder) return std::nullopt;
  return QDir(QString::fromStdString(*folder))
      .filePath(QStringLiteral("%1-%2.sock")
                    .arg(QString::fromUtf8(identifier.data(), static_cast<int>(identifier.size())))
                    .arg(::getuid()))
      .toStdString();
}

std::optional<int> SingleInstance::start(App& app) {
  const auto path = socket_path(app.config().identifier);
  if (!path) {
    // Someone else holds the folder: better two instances than arguments handed to a stranger.
    std::fprintf(stderr, "no private folder for the single-instance socket; running on its own\n");
    return std::nullopt;
  }
  key_ = *path;
  const std::string cwd = std::filesystem::current_path().string();
  const auto& arguments = app.arguments();
  if (hand_over(arguments, cwd) != HandOver::NoInstance) return kHandedOverExitCode;
  if (!listen(app)) {
    // Another start won the race for the socket: hand over to it.
    if (hand_over(arguments, cwd) != HandOver::NoInstance) return kHandedOverExitCode;
  }
  return std::nullopt;  // the instance, or run unguarded rather than not at all
}

bool SingleInstance::listen(App& app) {
  const QString key = QString::fromStdString(key_);
  // The socket lives in the user's own runtime folder (mode 0700), which keeps other users out.
  // Socket options are not set: with them Qt renames its socket over an existing one.
  server_ = std::make_unique<QLocalServer>();
  if (!server_->listen(key)) {
    // Nobody listens there: the socket was left by an instance that crashed.
    QLocalServer::removeServer(key);
    if (!server_->listen(key)) {
      server_.reset();
      return false;
    }
  }
  QObject::connect(server_.get(), &QLocalServer::newConnection, server_.get(),
                   [this, &app] { accept(app); });
  return true;
}

void SingleInstance::release() {
  if (server_) server_->close();
  server_.reset();
}

bool SingleInstance::reclaim(App& app) { return !key_.empty() && listen(app); }

SingleInstance::HandOver SingleInstance::hand_over(const std::vector<std::string>& arguments,
                                                   const std::string& cwd) const {
  QLocalSocket socket;
  socket.connectToServer(QString::fromStdString(key_));
  if (!socket.waitForConnected(kConnectTimeoutMs)) return HandOver::NoInstance;
  // Only a process of this same user gets the arguments (they may hold a sign-in code).
  if (!peer_is_this_user(socket.socketDescriptor())) {
    std::fprintf(stderr, "the single-instance socket belongs to another user; not handing over\n");
    return HandOver::NoInstance;
  }
  const QByteArray message = write_hand_over_message({arguments, cwd});
  QByteArray frame;
  QDataStream framed(&frame, QIODevice::WriteOnly);
  framed << static_cast<quint32>(message.size());
  frame.append(message);
  socket.write(frame);
  // The running instance answers one byte once it holds the arguments. One that accepts the
  // connection but does not answer is still running: its socket is not taken from it.
  if (socket.waitForBytesWritten(kIoTimeoutMs) && socket.waitForReadyRead(kIoTimeoutMs) &&
      socket.read(1) == QByteArray(1, kAck)) {
    return HandOver::Delivered;
  }
  std::fprintf(stderr, "the running instance did not take the arguments\n");
  return HandOver::Unanswered;
}

void SingleInstance::accept(App& app) {
  while (QLocalSocket* socket = server_->nextPendingConnection()) {
    QObject::connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    if (!peer_is_this_user(socket->socketDescriptor())) {
      socket->abort();
      continue;
    }
    // A hand-over is a few small writes: one that stalls is cut off.
    QTimer::singleShot(kIoTimeoutMs, socket, [socket] { socket->abort(); });
    QObject::connect(socket, &QLocalSocket::readyRead, socket, [this, &app, socket] {
      if (socket->bytesAvailable() < static_cast<qint64>(sizeof(quint32))) return;
      const QByteArray head = socket->peek(sizeof(quint32));
      QDataStream header(head);
      quint32 size = 0;
      header >> size;
      if (size > kMaxMessageBytes) {
        socket->abort();
        return;
      }
      if (socket->bytesAvailable() < static_cast<qint64>(sizeof(quint32) + size)) return;
      socket->read(sizeof(quint32));
      const auto message = read_hand_over_message(socket->read(size));
      if (!message) {
        socket->abort();
        return;
      }
      socket->write(QByteArray(1, kAck));
      socket->flush();
      if (handler_) handler_(app, message->arguments, message->cwd);
    });
  }
}

}  // namespace kolvane::shell
