#pragma once

// Log lines on standard output, one whole line per call even when threads print at once.

#include <string_view>

namespace kolvane {

void print_stdout_line(std::string_view line);

}  // namespace kolvane
