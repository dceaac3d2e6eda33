#pragma once

// The message a later start hands to the running instance: its arguments and working folder, as
// QDataStream writes a QStringList and a QString (the frame around it is single_instance.cpp's).

#include <QByteArray>

#include <optional>
#include <string>
#include <vector>

namespace kolvane::shell {

struct HandOverMessage {
  std::vector<std::string> arguments;
  std::string cwd;

  bool operator==(const HandOverMessage&) const = default;
};

QByteArray write_hand_over_message(const HandOverMessage& message);

// The message in `body`; none when the bytes are not the two values (bytes after them are
// ignored). Any bytes are safe to pass: they come from whoever connects to the socket.
std::optional<HandOverMessage> read_hand_over_message(const QByteArray& body);

}  // namespace kolvane::shell
