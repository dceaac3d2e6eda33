#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace kolvane::shell {

// The environment variable through which the platform's web view takes additional browser
// arguments for every web view of the process.
inline constexpr const char* kAdditionalBrowserArgsEnv = "WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS";

// The Chromium command line the web view runs with: the window's own arguments, the process-wide
// additional arguments, any flags already in QTWEBENGINE_CHROMIUM_FLAGS, the switch that hides
// the picture-in-picture API (the engine cannot show it), --disable-gpu when drawing in software,
// and --no-sandbox when running as root (Chromium refuses its sandbox there).
std::string compose_chromium_flags(std::string_view window_args, bool software_drawing = false);

// Whether the machine has a GPU to draw with: a DRM device in `dri_folder`.
bool has_gpu_device(const std::filesystem::path& dri_folder = "/dev/dri");

// Without a GPU (Xvfb, a virtual machine) Mesa's software GL would draw the window beside
// Chromium's own software compositor, costing the main process a GL rasteriser with its buffers
// and a thread per core. There the window draws in software: Qt Quick's software adaptation and
// no GL integration, unless the environment already chose how Qt draws. Answers whether it chose
// software; must run before QApplication exists.
bool prefer_software_drawing(bool gpu_present);

// Whether the process's Chromium flags let media play without a user gesture (the last
// --autoplay-policy wins). The page setting follows it: Qt's setting would override the flag.
bool autoplay_without_gesture();

// Whether libdbus reaches a session bus without starting one: an address given in the
// environment (`address`, null when unset) or the user's bus socket in `runtime_dir`.
bool session_bus_known(const char* address, const char* runtime_dir);

// With no session bus known, libdbus "autolaunches" one at every connection: it forks the whole
// process to run dbus-launch, which stalls each of its threads (the window's, the network's) for
// 50-150 ms, and the engine connects whenever a call's connection comes up or ends (its wake
// lock). There libdbus is told that the session has no bus; must run before QApplication exists.
void keep_dbus_from_autolaunching();

// Puts the composed flags where Qt WebEngine reads them; must run before QApplication exists.
void apply_chromium_flags(std::string_view window_args, bool software_drawing = false);

// The engine's process-wide set-up, before QApplication exists: the composed flags for a window
// of `window_args`, the way of drawing this machine allows, and no session bus autolaunched.
void prepare_engine(std::string_view window_args);

}  // namespace kolvane::shell
