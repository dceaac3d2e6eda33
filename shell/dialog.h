#pragma once

// `plugin:dialog|save`: the save-file dialog. Answers the chosen path, or null when cancelled.

#include <functional>
#include <string>

#include "app.h"

namespace kolvane::shell {

// The file-name part of a suggested path, as the dialog may offer it: a name that holds folders
// must not choose the folder the dialog opens in, nor may a leading dot, a control or a bidi
// mark shape what the user accepts. A name with nothing left becomes a harmless one.
std::string suggested_file_name(const std::string& default_path);

// `chosen` hears every path the dialog answers, before the page does (loop thread).
using ChosenPathSink = std::function<void(const std::string& path)>;
std::unique_ptr<Facility> make_dialog_facility(ChosenPathSink chosen = {});

}  // namespace kolvane::shell
