#include "dialog.h"

#include <QDir>
#include <QFileDialog>
#include <QJsonObject>
#include <QStandardPaths>

namespace kolvane::shell {

namespace {

class Dialog final : public Facility {
 public:
  explicit Dialog(ChosenPathSink chosen) : chosen_(std::move(chosen)) {}
  std::string_view name() const override { return "dialog"; }

  bool call(App& app, std::string_view command, const QJsonObject& args,
            const Call& call) override {
    if (command != "save") return false;
    // The options may come wrapped as {options: {...}}.
    const QJsonObject options =
        args.value("options").isObject() ? args.value("options").toObject() : args;
    const std::string name =
        suggested_file_name(options.value("defaultPath").toString().toStdString());
    // The user's downloads folder, or home: a folder that does not exist (no downloads folder
    // yet) would send the dialog to the program's working folder.
    QString folder = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    if (folder.isEmpty() || !QDir(folder).exists()) folder = QDir::homePath();

    Window* window = app.window(call.window);
    auto* dialog = new QFileDialog(window ? window->widget() : nullptr,
                                   options.value("title").toString(), folder);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // The name within the folder: the system's own dialog takes a bare name as relative to the
    // program's working folder and opens there.
    if (!name.empty()) dialog->selectFile(QDir(folder).filePath(QString::fromStdString(name)));
    const Reply reply = call.reply;
    QObject::connect(dialog, &QFileDialog::finished, dialog, [this, dialog, reply](int result) {
      const QStringList files = dialog->selectedFiles();
      if (result != QDialog::Accepted || files.isEmpty()) {
        reply.ok("null");
        return;
      }
      const std::string path = QDir::toNativeSeparators(files.first()).toStdString();
      if (chosen_) chosen_(path);
      reply.ok(json_quote(path));
    });
    // Non-blocking: the loop keeps running while the dialog is open.
    dialog->open();
    return true;
  }

 private:
  ChosenPathSink chosen_;
};

}  // namespace

std::string suggested_file_name(const std::string& default_path) {
  const std::size_t slash = default_path.find_last_of("/\\");
  std::string name = slash == std::string::npos ? default_path : default_path.substr(slash + 1);
  if (name == "." || name == "..") name.clear();
  return name;
}

std::unique_ptr<Facility> make_dialog_facility(ChosenPathSink chosen) {
  return std::make_unique<Dialog>(std::move(chosen));
}

}  // namespace kolvane::shell
