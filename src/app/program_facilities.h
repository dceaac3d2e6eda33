#pragma once

// The program's facilities that build on the host's plain C++ modules: start with the system
// through an XDG autostart entry, and signed self-updates.

#include <filesystem>
#include <memory>
#include <string>

#include "app.h"
#include "app/shell_gate.h"

namespace kolvane {

// `plugin:autostart|is_enabled`, `enable`, `disable`: the entry starts `executable` with
// `arguments`.
std::unique_ptr<shell::Facility> make_autostart_facility(std::filesystem::path executable,
                                                         std::vector<std::string> arguments);

struct UpdaterConfig {
  std::string endpoint;
  std::string public_key;  // base64 of the minisign public-key file; empty: updates are off
  std::string current_version;
  std::filesystem::path executable;  // replaced by an installed update
};

// `plugin:updater|check`, `download`, `install`, `download_and_install`.
//
// check {} -> null when the endpoint offers nothing newer, else
//   {rid, currentVersion, version, date, body, rawJson}.
// download {rid, onEvent?} -> null once the package is fetched and its signature verified.
//   onEvent names an event that receives {event: "Started", data: {contentLength}},
//   {event: "Progress", data: {chunkLength}} per chunk, then {event: "Finished"}.
// install {rid} -> null once the verified package has replaced the executable.
// download_and_install {rid, onEvent?} -> both.
// The work runs on a thread of its own, whose answers and events reach the shell through `gate`.
std::unique_ptr<shell::Facility> make_updater_facility(UpdaterConfig config,
                                                       std::shared_ptr<ShellGate> gate);

}  // namespace kolvane
