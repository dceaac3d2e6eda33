#pragma once

// The setup hook: creates the data folder, the message-cache database with its table and the
// shared host state, once, on the event-loop thread, when the main window exists (still hidden).

#include <optional>
#include <string>

#include "app.h"
#include "app/shell_parts.h"
#include "base/host_state.h"

namespace kolvane {

// Error text when setup fails; the fatal steps end the program themselves.
std::optional<std::string> setup_app(shell::App& app, HostState& host, ShellParts& parts);

// Ends the program with `message`, a colon, a blank and the underlying error.
[[noreturn]] void fatal(std::string_view message, std::string_view error);

}  // namespace kolvane
