// The single-instance hand-over's message reading (shell/hand_over.h): any bytes a local process
// sends the running instance after the frame's length.

#include <QDataStream>
#include <QStringList>

#include <cstdint>

#include "fuzz_support.h"
#include "hand_over.h"

using namespace kolvane::shell;
using kolvane::fuzz::is_valid_utf8;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const QByteArray body(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
  const auto message = read_hand_over_message(body);
  if (!message) return 0;

  // Arguments become text for the page and paths: valid UTF-8.
  for (const auto& argument : message->arguments) FUZZ_CHECK(is_valid_utf8(argument));
  FUZZ_CHECK(is_valid_utf8(message->cwd));
  // Written again, it reads back the same.
  FUZZ_CHECK(read_hand_over_message(write_hand_over_message(*message)) == message);

  // What was read is what Qt's own reading of the two values finds.
  QDataStream in(body);
  QStringList arguments;
  QString cwd;
  in >> arguments >> cwd;
  FUZZ_CHECK(in.status() == QDataStream::Ok);
  FUZZ_CHECK(static_cast<std::size_t>(arguments.size()) == message->arguments.size());
  for (qsizetype i = 0; i < arguments.size(); ++i) {
    FUZZ_CHECK(arguments[i].toStdString() == message->arguments[static_cast<std::size_t>(i)]);
  }
  FUZZ_CHECK(cwd.toStdString() == message->cwd);
  return 0;
}
