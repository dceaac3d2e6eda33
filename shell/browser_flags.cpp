/*
 * Builds the Chromium switches and the environment variables the engine starts from.
 * prepare_engine runs the chain: the GPU probe decides how to draw, that choice goes into the
 * flags, and the session bus is settled last. The composed flags replace the variable they were
 * partly read from, so a second run would append the earlier text again.
 */
#include "browser_flags.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

namespace kolvane::shell {

namespace {

constexpr const char* kChromiumFlagsEnv = "QTWEBENGINE_CHROMIUM_FLAGS";
// How Qt draws: a choice in any of these is the user's, and left alone.
constexpr const char* kQuickBackendEnv = "QT_QUICK_BACKEND";
constexpr const char* kGlIntegrationEnv = "QT_XCB_GL_INTEGRATION";
constexpr const char* kRhiBackendEnv = "QSG_RHI_BACKEND";
constexpr const char* kSessionBusEnv = "DBUS_SESSION_BUS_ADDRESS";
constexpr std::string_view kNoPictureInPicture = "--disable-blink-features=PictureInPictureAPI";

void append(std::string& flags, std::string_view more) {
  if (more.empty()) return;
  if (!flags.empty()) flags += ' ';
  flags += more;
}

}  // namespace

// With window arguments "--a", nothing in the additional variable and "--b" in the Chromium one,
// the result begins "--a --b". Sources that are unset or empty leave no stray blank.
std::string compose_chromium_flags(std::string_view window_args, bool software_drawing) {
  std::string flags;
  append(flags, window_args);
  if (const char* extra = std::getenv(kAdditionalBrowserArgsEnv)) append(flags, extra);
  if (const char* given = std::getenv(kChromiumFlagsEnv)) append(flags, given);
  // Qt WebEngine offers the picture-in-picture API but cannot open its window (every request
  // fails), so pages are told it is not there. Chromium merges repeated switches of this kind.
  append(flags, kNoPictureInPicture);
  if (software_drawing) append(flags, "--disable-gpu");
  // The search covers the text from all sources, so a switch already given is not repeated.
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
  // Searching from the end finds the last switch, the one that counts when several are given.
  const std::size_t at = text.rfind(kSwitch);
  if (at == std::string_view::npos) return false;
  const std::string_view value = text.substr(at + kSwitch.size());
  // The value ends at the next blank; without one, find gives npos and substr keeps the rest.
  return value.substr(0, value.find(' ')) == "no-user-gesture-required";
}

bool has_gpu_device(const std::filesystem::path& dri_folder) {
  // With the error code, a missing folder gives an empty loop instead of an exception, and so
  // counts as no GPU.
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(dri_folder, error)) {
    const std::string name = entry.path().filename().string();
    if (name.starts_with("card") || name.starts_with("renderD")) return true;
  }
  return false;
}

bool prefer_software_drawing(bool gpu_present) {
  if (gpu_present) return false;
  for (const char* chosen : {kQuickBackendEnv, kGlIntegrationEnv, kRhiBackendEnv}) {
    // Being set is enough: even an empty value counts as the user's choice.
    if (std::getenv(chosen)) return false;
  }
  ::setenv(kQuickBackendEnv, "software", 1);
  ::setenv(kGlIntegrationEnv, "none", 1);
  return true;
}

bool session_bus_known(const char* address, const char* runtime_dir) {
  if (address) return true;
  if (!runtime_dir || !*runtime_dir) return false;
  struct stat st {};
  const std::string socket = std::string(runtime_dir) + "/bus";
  // A plain file named "bus" does not count; it must be a socket.
  return ::stat(socket.c_str(), &st) == 0 && S_ISSOCK(st.st_mode);
}

void keep_dbus_from_autolaunching() {
  if (session_bus_known(std::getenv(kSessionBusEnv), std::getenv("XDG_RUNTIME_DIR"))) return;
  // An address libdbus cannot open: it answers "no bus" at once instead of forking.
  ::setenv(kSessionBusEnv, "disabled:", 1);
}

void apply_chromium_flags(std::string_view window_args, bool software_drawing) {
  ::setenv(kChromiumFlagsEnv, compose_chromium_flags(window_args, software_drawing).c_str(), 1);
}

void prepare_engine(std::string_view window_args) {
  apply_chromium_flags(window_args, prefer_software_drawing(has_gpu_device()));
  keep_dbus_from_autolaunching();
}

}  // namespace kolvane::shell
