/*
 * Appends the numeric code to the category's message for the error.
 */
#include "base/io_error.h"

namespace kolvane {

std::string io_error_to_string(const std::error_code& error) {
  return error.message() + " (os error " + std::to_string(error.value()) + ")";
}

}  // namespace kolvane
