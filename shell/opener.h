#pragma once

// `plugin:opener|open_url`: opens a URL with the desktop's handler for its scheme. The grant
// table's scope decides which URLs get this far.

#include <string>

#include "app.h"

namespace kolvane::shell {

// Opens a well-formed absolute URL; answers an error text on failure.
std::optional<std::string> open_url(const std::string& url);

std::unique_ptr<Facility> make_opener_facility();

}  // namespace kolvane::shell
