#pragma once

// The host command that stores the first 3 MiB and one byte of a Drive video as its cached head,
// with its .meta, so that a later request starts from the disk. Runs on the event-loop thread.

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "base/app_handle.h"
#include "base/result.h"
#include "media/drive_upstream.h"

namespace kolvane {

// The command: null when the head was there already or has been fetched, else an error text.
Status prefetch_video_head(std::string file_id, std::string token, std::shared_ptr<AppHandle> app);

// The work behind it, for a given cache folder and Drive; `log` takes the line printed after a
// fetch.
Status prefetch_video_head_into(const std::filesystem::path& cache_dir,
                                const DriveUpstream& upstream, const std::string& file_id,
                                const std::string& token,
                                const std::function<void(std::string_view)>& log);

}  // namespace kolvane
