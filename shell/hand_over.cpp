#include "hand_over.h"

#include <QDataStream>
#include <QIODevice>
#include <QString>
#include <QStringDecoder>
#include <QStringList>

namespace kolvane::shell {

namespace {

// Text as given: QString::fromStdString drops a leading U+FEFF as a byte order mark.
QString as_given(const std::string& text) {
  QStringDecoder decode(QStringDecoder::Utf8, QStringDecoder::Flag::ConvertInitialBom);
  return decode(QByteArrayView(text.data(), static_cast<qsizetype>(text.size())));
}

}  // namespace

QByteArray write_hand_over_message(const HandOverMessage& message) {
  QStringList arguments;
  for (const auto& argument : message.arguments) arguments << as_given(argument);
  QByteArray bytes;
  QDataStream out(&bytes, QIODevice::WriteOnly);
  out << arguments << as_given(message.cwd);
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
