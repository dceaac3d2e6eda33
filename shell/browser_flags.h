#pragma once

#include <string>
#include <string_view>

namespace kolvane::shell {

// The environment variable through which the platform's web view takes additional browser
// arguments for every web view of the process.
inline constexpr const char* kAdditionalBrowserArgsEnv = "WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS";

// The Chromium command line the web view runs with: the window's own arguments, the process-wide
// additional arguments, any flags already in QTWEBENGINE_CHROMIUM_FLAGS, the switch that hides
// the picture-in-picture API (the engine cannot show it), and --no-sandbox when running as root
// (Chromium refuses its sandbox there).
std::string compose_chromium_flags(std::string_view window_args);

// Whether the process's Chromium flags let media play without a user gesture (the last
// --autoplay-policy wins). The page setting follows it: Qt's setting would override the flag.
bool autoplay_without_gesture();

// Puts the composed flags where Qt WebEngine reads them; must run before QApplication exists.
void apply_chromium_flags(std::string_view window_args);

}  // namespace kolvane::shell
