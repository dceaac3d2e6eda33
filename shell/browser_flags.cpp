#include "browser_flags.h"

#include <unistd.h>

#include <cstdlib>

namespace kolvane::shell {

namespace {

constexpr const char* kChromiumFlagsEnv = "QTWEBENGINE_CHROMIUM_FLAGS";

void append(std::string& flags, std::string_view more) {
  if (more.empty()) return;
  if (!flags.empty()) flags += ' ';
  flags += more;
}

}  // namespace

std::string compose_chromium_flags(std::string_view window_args) {
  std::string flags;
  append(flags, window_args);
  if (const char* extra = std::getenv(kAdditionalBrowserArgsEnv)) append(flags, extra);
  if (const char* given = std::getenv(kChromiumFlagsEnv)) append(flags, given);
  if (::geteuid() == 0 && flags.find("--no-sandbox") == std::string::npos) {
    append(flags, "--no-sandbox");
  }
  return flags;
}

void apply_chromium_flags(std::string_view window_args) {
  ::setenv(kChromiumFlagsEnv, compose_chromium_flags(window_args).c_str(), 1);
}

}  // namespace kolvane::shell
