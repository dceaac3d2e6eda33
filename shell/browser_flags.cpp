#include "browser_flags.h"

#include <unistd.h>

#include <cstdlib>

namespace kolvane::shell {

namespace {

constexpr const char* kChromiumFlagsEnv = "QTWEBENGINE_CHROMIUM_FLAGS";
constexpr std::string_view kNoPictureInPicture = "--disable-blink-features=PictureInPictureAPI";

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
  // Qt WebEngine offers the picture-in-picture API but cannot open its window (every request
  // fails), so pages are told it is not there. Chromium merges repeated switches of this kind.
  append(flags, kNoPictureInPicture);
  if (::geteuid() == 0 && flags.find("--no-sandbox") == std::string::npos) {
    append(flags, "--no-sandbox");
  }
  return flags;
}

bool autoplay_without_gesture() {
  const char* flags = std::getenv(kChromiumFlagsEnv);
  if (!flags) return false;
  const std::string_view text(flags);
  constexpr std::string_view kSwitch = "--autoplay-policy=";
  const std::size_t at = text.rfind(kSwitch);
  if (at == std::string_view::npos) return false;
  const std::string_view value = text.substr(at + kSwitch.size());
  return value.substr(0, value.find(' ')) == "no-user-gesture-required";
}

void apply_chromium_flags(std::string_view window_args) {
  ::setenv(kChromiumFlagsEnv, compose_chromium_flags(window_args).c_str(), 1);
}

}  // namespace kolvane::shell
