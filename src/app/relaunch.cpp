#include <QProcess>
#include <QStringList>

#include <filesystem>
#include <system_error>

#include "app/shell_parts.h"

namespace kolvane {

std::filesystem::path current_executable() {
  std::error_code ec;
  auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::filesystem::path() : path;
}

Status relaunch_program(shell::App& app, ShellParts& parts) {
  const auto& args = app.arguments();
  QStringList rest;
  for (std::size_t i = 1; i < args.size(); ++i) rest << QString::fromStdString(args[i]);
  const std::string program = parts.executable.empty() ? (args.empty() ? std::string() : args[0])
                                                       : parts.executable.string();
  // The new process must find no running instance to hand its arguments to.
  if (parts.single_instance) parts.single_instance->release();
  std::error_code ec;
  const auto cwd = std::filesystem::current_path(ec);
  QProcess process;
  process.setProgram(QString::fromStdString(program));
  process.setArguments(rest);
  if (!ec) process.setWorkingDirectory(QString::fromStdString(cwd.string()));
  if (!process.startDetached()) {
    // This instance stays, and stays the one that later starts hand their arguments to.
    if (parts.single_instance) parts.single_instance->reclaim(app);
    return fail("Nie udało się ponownie uruchomić programu: " +
                process.errorString().toStdString());
  }
  app.exit(0);
  return ok_status();
}

}  // namespace kolvane
