/*
 * Answers read_text with the clipboard's text as a JSON string, read through QGuiApplication,
 * which must exist by then; for other commands it returns false and sends no reply.
 */
#include "clipboard.h"

#include <QClipboard>
#include <QGuiApplication>

namespace kolvane::shell {

namespace {

class ClipboardFacility final : public Facility {
 public:
  std::string_view name() const override { return "clipboard-manager"; }

  bool call(App&, std::string_view command, const QJsonObject&, const Call& call) override {
    if (command != "read_text") return false;
    call.reply.ok(json_quote(QGuiApplication::clipboard()->text().toStdString()));
    return true;
  }
};

}  // namespace

std::unique_ptr<Facility> make_clipboard_facility() {
  return std::make_unique<ClipboardFacility>();
}

}  // namespace kolvane::shell
