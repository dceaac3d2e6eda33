#include "hand_over.h"

#include <QDataStream>
#include <QIODevice>
#include <QString>
#include <QStringList>

namespace kolvane::shell {

QByteArray write_hand_over_message(const HandOverMessage& message) {
  QStringList arguments;
  for (const auto& argument : message.arguments) arguments << QString::fromStdString(argument);
  QByteArray bytes;
  QDataStream out(&bytes, QIODevice::WriteOnly);
  out << arguments << QString::fromStdString(message.cwd);
  return bytes;
}

std::optional<HandOverMessage> read_hand_over_message(const QByteArray& body) {
  QDataStream in(body);
  // The list is read item by item: QDataStream's own list reading reserves room for the count it
  // reads before any item, so a forged count asked for gigabytes and ended the program.
  quint32 count = 0;
  in >> count;
  constexpr qsizetype kLengthBytes = sizeof(quint32);  // each string has at least its length
  if (in.status() != QDataStream::Ok || count > (body.size() - kLengthBytes) / kLengthBytes) {
    return std::nullopt;
  }
  HandOverMessage message;
  for (quint32 i = 0; i < count; ++i) {
    QString argument;
    in >> argument;
    if (in.status() != QDataStream::Ok) return std::nullopt;
    message.arguments.push_back(argument.toStdString());
  }
  QString cwd;
  in >> cwd;
  if (in.status() != QDataStream::Ok) return std::nullopt;
  message.cwd = cwd.toStdString();
  return message;
}

}  // namespace kolvane::shell
