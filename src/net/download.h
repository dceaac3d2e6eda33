#pragma once

// Downloads to a path the user chose, with progress events for the interface.

#include <memory>
#include <string>
#include <string_view>

#include "base/app_handle.h"
#include "base/result.h"

namespace kolvane {

inline constexpr std::string_view kDownloadProgressEvent = "download-progress";

// The body of `download_file_to_path` on the blocking pool. The body goes to a temporary file
// beside `path` that takes its name only once complete, so a failed or cut-off download leaves
// whatever was at `path` before.
Status download_file_blocking(std::shared_ptr<AppHandle> app, std::string url, std::string path);

// Command `download_file_to_path`: the arguments in their reading order. Writes only where the
// save dialog answered (claim_save_path); refused before anything is fetched.
Status download_file_to_path(std::shared_ptr<AppHandle> app, std::string url, std::string path);

}  // namespace kolvane
