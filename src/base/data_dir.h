#pragma once

// The host's data folder: the parent of the application's local-data folder joined with
// "Kolvane/data". Holds chat_history.db and media_cache.

#include <filesystem>

#include "base/app_handle.h"
#include "base/result.h"

namespace kolvane {

// Forms the path only: nothing is created or looked at on disk.
Result<std::filesystem::path> data_dir(const AppHandle& app);

// The media cache folder inside the data folder.
inline constexpr const char* kMediaCacheFolder = "media_cache";

}  // namespace kolvane
