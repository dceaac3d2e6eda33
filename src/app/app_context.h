#pragma once

// The application context: the program's whole built-in configuration (identity, the main window
// and its web view, the pages' content security policy, the embedded interface files, the grants
// and the window icon), which the shell runs with.

#include "app.h"
#include "embedded_files.h"

namespace kolvane {

// Runs once, on the context thread, before the shell runs.
shell::AppConfig build_app_context(shell::EmbeddedFiles files);

// The policy with `sources` added at the end of `directive`.
std::string add_policy_sources(std::string_view policy, std::string_view directive,
                               const std::vector<std::string>& sources);

}  // namespace kolvane
