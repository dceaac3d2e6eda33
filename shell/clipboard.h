#pragma once

// `plugin:clipboard-manager|...`: the system clipboard's text for the application's own page.

#include <memory>

#include "app.h"

namespace kolvane::shell {

// `read_text` answers the clipboard's text (empty when it holds none). Only the main frame of
// the application's own origin reaches it, and only as far as the grants allow.
std::unique_ptr<Facility> make_clipboard_facility();

}  // namespace kolvane::shell
