#pragma once

// What differs between the shipped program and its test build (a separate executable that only
// the tests run): the updater's public key and commands that stand in for desktop input.

#include <string>

#include "app.h"
#include "app/shell_parts.h"
#include "base/host_state.h"

namespace kolvane {

// Base64 of the minisign public-key file that update packages must verify under.
std::string updater_public_key();

// Handles a command of the test build; the shipped program has none and answers false.
bool handle_test_command(shell::App& app, HostState& host, ShellParts& parts, shell::Call& call);

}  // namespace kolvane
