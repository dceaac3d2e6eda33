#pragma once

// `plugin:dialog|save`: the save-file dialog. Answers the chosen path, or null when cancelled.

#include <string>

#include "app.h"

namespace kolvane::shell {

// The file-name part of a suggested path: a name that holds folders must not choose the folder
// the dialog opens in.
std::string suggested_file_name(const std::string& default_path);

std::unique_ptr<Facility> make_dialog_facility();

}  // namespace kolvane::shell
