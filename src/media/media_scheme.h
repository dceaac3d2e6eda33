#pragma once

// The `media` scheme: http://media.localhost/media?fileId=<id>&token=<token> answers a Drive file
// from the media cache (media_cache.h) or, with a token, from Drive (drive_upstream.h), filling
// the cache on the way. Ranged answers carry at most 3 MiB; a whole-file answer is streamed.
//
//   auto context = std::make_shared<MediaSchemeContext>(MediaSchemeContext{
//       [app] { return data_dir(*app); }, drive_upstream_from_settings()});
//   shell.scheme("media", [context](MediaRequest request, std::shared_ptr<MediaResponder> out) {
//     handle_media_scheme(context, std::move(request), std::move(out));   // on any thread
//   });

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "media/drive_upstream.h"
#include "media/media_types.h"

namespace kolvane {

// Largest ranged answer: bytes start to start + kRangeAnswerBytes - 1.
inline constexpr std::uint64_t kRangeAnswerBytes = 3 * 1024 * 1024;

// A fill from Drive whose page has gone away runs on for the cache only when at most this many
// bytes are left to come...
inline constexpr std::uint64_t kFinishWithoutAskerBytes = 2 * 1024 * 1024;
// ...and fewer than this many such fills run already; any other transfer stops at once.
inline constexpr std::size_t kMaxFillsWithoutAsker = 4;

// The fills from Drive that run on without their page.
class FillsWithoutAsker {
 public:
  // Takes a place when one is free.
  bool try_take();
  void give_back();
  std::size_t running() const { return m_running; }

 private:
  std::atomic<std::size_t> m_running{0};
};

struct MediaSchemeContext {
  // The data folder (its `media_cache` folder holds the cache), or an error text.
  std::function<Result<std::filesystem::path>()> data_dir;
  DriveUpstream upstream;
  std::shared_ptr<FillsWithoutAsker> fills_without_asker = std::make_shared<FillsWithoutAsker>();
};

// Entry on any thread (the program serves it beside the loop): answers a preflight at once and
// hands every other request to a new thread of its own; returns without waiting.
void handle_media_scheme(std::shared_ptr<const MediaSchemeContext> context, MediaRequest request,
                         std::shared_ptr<MediaResponder> responder);

// The worker: answers one request through `responder`, exactly once.
void handle_media_request(const MediaSchemeContext& context, const MediaRequest& request,
                          MediaResponder& responder);

// --- The worker's decisions, apart so they can be checked one by one. ---

struct MediaQuery {
  std::string file_id;  // decoded
  std::string token;    // decoded
};
// Reads `fileId` and `token` from the query of a request URL.
MediaQuery parse_media_query(std::string_view url);

struct MediaRange {
  bool ranged = false;
  std::uint64_t start = 0;
  std::optional<std::uint64_t> end;  // inclusive
};
// Reads a Range header value (nullopt: no header).
MediaRange parse_media_range(std::optional<std::string_view> header);

// Whether the request says it expects an image, a video or an audio file: its Sec-Fetch-Dest
// (an element's load) or the first type its Accept names. Drive's pages are then no file.
bool asks_for_media(const MediaHeaders& headers);

struct MediaPlan {
  bool range_mode = false;
  std::uint64_t start = 0;
  std::optional<std::uint64_t> end;  // always set in range mode
  bool open_ended = false;           // the range named no end of its own
};
// Range mode for a ranged request (at most 3 MiB, clipped to a known total); the whole file for a
// request without a range.
MediaPlan choose_media_plan(const MediaRange& range, std::uint64_t total);

// Whether a cached head of `head_size` bytes answers a range-mode request whole: it reaches the
// end asked for (clipped to the known total), or the range named no end and the head is a full
// one, or the head is the whole file. A shorter head would answer less than was asked.
bool head_answers(const MediaPlan& plan, std::uint64_t head_size, std::uint64_t total);

}  // namespace kolvane
