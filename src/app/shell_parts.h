#pragma once

// The shell facilities that the program's hooks and commands reach after start-up: created by
// run_main, filled by setup, alive until the process ends.

#include <filesystem>
#include <memory>

#include "app/shell_gate.h"
#include "base/chosen_paths.h"
#include "base/result.h"
#include "deep_link.h"
#include "permissions.h"
#include "single_instance.h"
#include "tray.h"

namespace kolvane {

struct ShellParts {
  // The running executable, resolved at start (an update may later replace the file).
  std::filesystem::path executable;
  shell::SingleInstance* single_instance = nullptr;
  shell::DeepLink* deep_link = nullptr;
  std::unique_ptr<shell::Tray> tray;
  shell::Permissions* permissions = nullptr;
  // What the save dialog answered, for the commands that write files.
  std::shared_ptr<ChosenPaths> chosen_paths = std::make_shared<ChosenPaths>();
  // Closed when the program begins to end; the host's threads reach the shell only through it.
  std::shared_ptr<ShellGate> gate = std::make_shared<ShellGate>();
};

// The path of the running executable, or empty.
std::filesystem::path current_executable();

// Starts the executable again with the same arguments and folder, then ends this instance; the
// error when the new process could not be started (this instance then runs on).
Status relaunch_program(shell::App& app, ShellParts& parts);

}  // namespace kolvane
