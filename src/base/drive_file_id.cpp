/*
 * Checks ids against fixed ASCII ranges, so the locale has no say.
 */
#include "base/drive_file_id.h"

#include <algorithm>

namespace kolvane {

bool is_drive_file_id(std::string_view id) {
  const auto in_alphabet = [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '_';
  };
  // all_of holds for an empty range, hence the separate test.
  return !id.empty() && std::all_of(id.begin(), id.end(), in_alphabet);
}

}  // namespace kolvane
