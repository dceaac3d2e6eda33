// The test build's variant: the updater key comes from the test (a throw-away key pair it made),
// and commands stand in for what Xvfb cannot give: a tray area to show the icon in and click, a
// user at the dialog, and a look at the close-to-tray flag the interface sets.

#include <QApplication>
#include <QFileDialog>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>

#include <cstdlib>

#include "app/build_variant.h"
#include "window/tray_commands.h"

namespace kolvane {

std::string updater_public_key() {
  const char* key = std::getenv("KOLVANE_TEST_UPDATER_PUBLIC_KEY");
  return key ? key : "";
}

namespace {

std::string to_json(const QJsonObject& object) {
  return QJsonDocument(object).toJson(QJsonDocument::Compact).toStdString();
}

QFileDialog* open_file_dialog() {
  for (QWidget* w : QApplication::topLevelWidgets()) {
    if (auto* dialog = qobject_cast<QFileDialog*>(w); dialog && dialog->isVisible()) return dialog;
  }
  return nullptr;
}

}  // namespace

bool handle_test_command(shell::App&, HostState& host, ShellParts& parts, shell::Call& call) {
  const QJsonObject args =
      QJsonDocument::fromJson(QByteArray::fromStdString(call.args_json)).object();
  if (call.command == "test_close_to_tray") {
    // What closing the window does now, as the interface has set it.
    call.reply.ok(closes_to_tray(*host.window_settings) ? "true" : "false");
    return true;
  }
  if (call.command == "test_tray_area") {
    parts.tray->stand_in_for_tray_area(args.value("present").toBool());
  } else if (call.command == "test_tray_menu") {
    parts.tray->choose(args.value("id").toString().toStdString());
  } else if (call.command == "test_tray_click") {
    using E = shell::TrayIconEvent;
    const QString button = args.value("button").toString();
    parts.tray->click({args.value("double").toBool() ? E::Kind::DoubleClick : E::Kind::Click,
                       button == "right"    ? E::Button::Right
                       : button == "middle" ? E::Button::Middle
                                            : E::Button::Left});
  } else if (call.command == "test_save_dialog") {
    // Reports the open save dialog, then accepts it with a name or cancels it.
    QFileDialog* dialog = open_file_dialog();
    if (!dialog) {
      call.reply.ok("null");
      return true;
    }
    auto* name = dialog->findChild<QLineEdit*>("fileNameEdit");
    const QJsonObject seen{{"title", dialog->windowTitle()},
                           {"folder", dialog->directory().absolutePath()},
                           {"name", name ? name->text() : QString()}};
    call.reply.ok(to_json(seen));
    if (args.value("accept").toBool()) {
      // As if typed into the name field.
      if (name) name->setText(args.value("name").toString());
      QMetaObject::invokeMethod(dialog, "accept", Qt::QueuedConnection);
    } else {
      QMetaObject::invokeMethod(dialog, "reject", Qt::QueuedConnection);
    }
    return true;
  } else {
    return false;
  }
  call.reply.ok("null");
  return true;
}

}  // namespace kolvane
