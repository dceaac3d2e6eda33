#pragma once

// XDG desktop entries: the autostart entry that starts the program with `--autostart`, and the
// launcher entry that makes the program the handler of `kolvane://` links.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace kolvane {

// Quotes one argument for a desktop entry's Exec key.
std::string desktop_exec_quote(const std::string& argument);

// The text of a desktop entry that runs `executable` with `arguments`; `mime_types` (may be
// empty) become the MimeType key.
std::string desktop_entry_text(const std::string& name, const std::filesystem::path& executable,
                               const std::vector<std::string>& arguments,
                               const std::vector<std::string>& mime_types);

// $XDG_CONFIG_HOME/autostart (default ~/.config/autostart).
std::filesystem::path autostart_dir();

struct Autostart {
  std::filesystem::path entry;  // the autostart entry's file
  std::filesystem::path executable;
  std::vector<std::string> arguments;

  bool is_enabled() const;
  // Both answer an error text on failure.
  std::optional<std::string> enable() const;
  std::optional<std::string> disable() const;
};

}  // namespace kolvane
