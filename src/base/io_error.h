#pragma once

#include <string>
#include <system_error>

namespace kolvane {

// The operating system's text for a failed file operation.
std::string io_error_to_string(const std::error_code& error);

}  // namespace kolvane
