#pragma once

#include <string_view>

namespace kolvane {

// The Chromium switches of the program's window (its manifest's browser arguments).
inline constexpr std::string_view kBrowserArgs =
    "--disable-webgl --disable-webgl2 --renderer-process-limit=1 --disable-plugins "
    "--disable-extensions --disable-default-apps --disable-sync --disable-translate "
    "--disable-background-networking --disable-component-update "
    "--disable-features=msWebOOUI,msPdf";

// Every web view of the process plays media without a user gesture.
inline constexpr const char* kAutoplayArgument = "--autoplay-policy=no-user-gesture-required";

}  // namespace kolvane
