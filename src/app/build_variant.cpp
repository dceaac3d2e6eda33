#include "app/build_variant.h"

#include "kolvane_settings.h"

namespace kolvane {

// The key is a build setting and is never read from the environment or a file at run time.
std::string updater_public_key() { return std::string(settings::updaterPublicKey); }

bool handle_test_command(shell::App&, HostState&, ShellParts&, shell::Call&) { return false; }

}  // namespace kolvane
