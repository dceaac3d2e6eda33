#pragma once

// The host command that stores the first 3 MiB and one byte of a Drive video as its cached head,
// with its .meta, so that a later request starts from the disk. Runs on the blocking pool, beside
// the event loop: Drive may be slow, and the whole fetch is bounded by kPrefetchTimeout.

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "base/app_handle.h"
#include "base/result.h"
#include "media/drive_upstream.h"

namespace kolvane {

// The longest a prefetch may take, answer and body together: a Drive that trickles its bytes
// never holds a thread for longer.
inline constexpr std::chrono::seconds kPrefetchTimeout{60};

struct PrefetchLimits {
  std::chrono::milliseconds timeout = kPrefetchTimeout;
  // When set and true, the fetch stops (the program is ending).
  std::shared_ptr<const std::atomic<bool>> cancel;
};

// The command: null when the head was there already or has been fetched, else an error text.
Status prefetch_video_head(std::string file_id, std::string token, std::shared_ptr<AppHandle> app);

// The work behind it, for a given cache folder and Drive; `log` takes the line printed after a
// fetch.
Status prefetch_video_head_into(const std::filesystem::path& cache_dir,
                                const DriveUpstream& upstream, const std::string& file_id,
                                const std::string& token,
                                const std::function<void(std::string_view)>& log,
                                const PrefetchLimits& limits = {});

}  // namespace kolvane
