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

// Puts the composed flags where Qt WebEngine reads them; must run before QApplication exists.
void apply_chromium_flags(std::string_view window_args, bool software_drawing = false);

}  // namespace kolvane::shell
