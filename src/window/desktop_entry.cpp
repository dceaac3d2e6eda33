/*
 * Builds the text of XDG desktop entries and keeps the autostart entry on disk. The text comes
 * from desktop_entry_text, which quotes the command through desktop_exec_quote, and
 * Autostart::enable writes it to the file in entry. That file is the only record of the setting:
 * its presence means enabled, and its content is not read back.
 */
#include "window/desktop_entry.h"

#include <cstdlib>
#include <fstream>
#include <system_error>

#include "base/io_error.h"

namespace kolvane {

// An empty argument becomes a pair of quotes so that it still counts as one; a$b becomes "a\$b"
// and 50% becomes "50%%".
std::string desktop_exec_quote(const std::string& argument) {
  // Reserved characters force quoting; inside quotes `"`, `` ` ``, `$` and `\` are escaped, and
  // `%` is doubled because the launcher expands field codes.
  bool plain =
      !argument.empty() && argument.find_first_of(" \t\n\"'\\><~|&;$*?#()`%=") == std::string::npos;
  std::string out;
  for (char c : argument) {
    if (c == '%') {
      out += "%%";
      continue;
    }
    if (!plain && (c == '"' || c == '`' || c == '$' || c == '\\')) out += '\\';
    out += c;
  }
  return plain ? out : "\"" + out + "\"";
}

std::string desktop_entry_text(const std::string& name, const std::filesystem::path& executable,
                               const std::vector<std::string>& arguments,
                               const std::vector<std::string>& mime_types) {
  std::string exec = desktop_exec_quote(executable.string());
  for (const auto& argument : arguments) {
    // A field code must stay bare for the launcher to expand it. Only a whole argument counts:
    // --url=%u is quoted and its percent sign doubled.
    bool field_code = argument == "%u" || argument == "%U" || argument == "%f" || argument == "%F";
    exec += " " + (field_code ? argument : desktop_exec_quote(argument));
  }
  std::string text = "[Desktop Entry]\nType=Application\nName=" + name + "\nExec=" + exec + "\n";
  if (!mime_types.empty()) {
    text += "MimeType=";
    for (const auto& type : mime_types) text += type + ";";
    text += "\nNoDisplay=false\n";
  }
  text += "Terminal=false\n";
  return text;
}

std::filesystem::path autostart_dir() {
  // A variable set to nothing counts as unset.
  if (const char* config = std::getenv("XDG_CONFIG_HOME"); config && *config) {
    return std::filesystem::path(config) / "autostart";
  }
  const char* home = std::getenv("HOME");
  return std::filesystem::path(home ? home : ".") / ".config" / "autostart";
}

bool Autostart::is_enabled() const {
  std::error_code ec;
  return std::filesystem::is_regular_file(entry, ec);
}

std::optional<std::string> Autostart::enable() const {
  std::error_code ec;
  // A folder that already exists is no error.
  std::filesystem::create_directories(entry.parent_path(), ec);
  if (ec) return io_error_to_string(ec);
  std::ofstream out(entry, std::ios::trunc);
  out << desktop_entry_text("Kolvane", executable, arguments, {});
  // Closing flushes the buffer, so a write that fails only then still shows in the check below.
  out.close();
  if (!out) return "cannot write " + entry.string();
  return std::nullopt;
}

std::optional<std::string> Autostart::disable() const {
  std::error_code ec;
  // Removing a missing file is no error, so disabling twice succeeds.
  std::filesystem::remove(entry, ec);
  if (ec) return io_error_to_string(ec);
  return std::nullopt;
}

}  // namespace kolvane
