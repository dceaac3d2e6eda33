#include "dialog.h"

#include <QDir>
#include <QFileDialog>
#include <QJsonObject>
#include <QStandardPaths>

namespace kolvane::shell {

namespace {

// Put in place of a suggested name that has nothing left.
constexpr char kHarmlessName[] = "plik";

// Characters a suggested name loses: controls (a line break splits it in the dialog) and the
// marks that turn text around ("txt.exe" shown as "exe.txt").
bool is_dropped(char32_t c) {
  return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x061C || c == 0x200E || c == 0x200F ||
         (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

// The user's downloads folder, made when missing: never home itself, where an accepted name
// could replace the user's own settings files, and never a missing folder, which would send the
// dialog to the program's working folder.
QString save_folder() {
  const QString home = QDir::homePath();
  QString folder = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
  if (folder.isEmpty() || QDir(folder) == QDir(home)) folder = QDir(home).filePath("Downloads");
  if (!QDir().mkpath(folder)) folder = QDir::tempPath();
  return folder;
}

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
    const QString folder = save_folder();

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
  if (default_path.empty()) return {};
  const std::size_t slash = default_path.find_last_of("/\\");
  const QString last = QString::fromStdString(
      slash == std::string::npos ? default_path : default_path.substr(slash + 1));
  QString name;
  for (const char32_t c : last.toUcs4()) {
    if (!is_dropped(c)) name += QString::fromUcs4(&c, 1);
  }
  // A leading dot hides the file, and names the user's own settings (".bashrc").
  while (!name.isEmpty() && (name.front() == '.' || name.front().isSpace())) name.remove(0, 1);
  return name.isEmpty() ? kHarmlessName : name.toStdString();
}

std::unique_ptr<Facility> make_dialog_facility(ChosenPathSink chosen) {
  return std::make_unique<Dialog>(std::move(chosen));
}

}  // namespace kolvane::shell
