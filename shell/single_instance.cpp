#include "single_instance.h"

#include <QDataStream>
#include <QDir>
#include <QLocalSocket>
#include <QStandardPaths>

#include <unistd.h>

#include <cstdio>

#include <filesystem>

#include "hand_over.h"

namespace kolvane::shell {

namespace {

constexpr int kConnectTimeoutMs = 1000;
constexpr int kIoTimeoutMs = 3000;
constexpr quint32 kMaxMessageBytes = 1 << 20;
constexpr char kAck = '1';
constexpr int kHandedOverExitCode = 0;

}  // namespace

SingleInstance::~SingleInstance() = default;

std::string SingleInstance::socket_path(std::string_view identifier) {
  QString dir = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
  if (dir.isEmpty()) dir = QDir::tempPath();
  return QDir(dir)
      .filePath(QStringLiteral("%1-%2.sock")
                    .arg(QString::fromUtf8(identifier.data(), static_cast<int>(identifier.size())))
                    .arg(::getuid()))
      .toStdString();
}

std::optional<int> SingleInstance::start(App& app) {
  key_ = socket_path(app.config().identifier);
  const std::string cwd = std::filesystem::current_path().string();
  const auto& arguments = app.arguments();
  const QString key = QString::fromStdString(key_);
  if (hand_over(arguments, cwd) != HandOver::NoInstance) return kHandedOverExitCode;
  // The socket lives in the user's own runtime folder (mode 0700), which keeps other users out.
  // Socket options are not set: with them Qt renames its socket over an existing one.
  server_ = std::make_unique<QLocalServer>();
  if (!server_->listen(key)) {
    // Nobody listens there: the socket was left by an instance that crashed.
    QLocalServer::removeServer(key);
    if (!server_->listen(key)) {
      // Another start won the race for the socket: hand over to it.
      if (hand_over(arguments, cwd) != HandOver::NoInstance) return kHandedOverExitCode;
      return std::nullopt;  // run unguarded rather than not at all
    }
  }
  QObject::connect(server_.get(), &QLocalServer::newConnection, server_.get(),
                   [this, &app] { accept(app); });
  return std::nullopt;
}

void SingleInstance::release() {
  if (server_) server_->close();
  server_.reset();
}

SingleInstance::HandOver SingleInstance::hand_over(const std::vector<std::string>& arguments,
                                                   const std::string& cwd) const {
  QLocalSocket socket;
  socket.connectToServer(QString::fromStdString(key_));
  if (!socket.waitForConnected(kConnectTimeoutMs)) return HandOver::NoInstance;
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
