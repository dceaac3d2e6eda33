/*
 * Fetches the opening part of a Drive video and stores it in the media cache. prefetch_video_head
 * supplies the cache folder, the settings and the limits; prefetch_video_head_into asks Drive with
 * the token, falls back to the API key, copies the body into a CacheFill and writes the meta
 * afterwards. A head already on disk ends the work early, and an answer that cannot be used comes
 * back as an error text before anything is stored.
 */
#include "media/video_prefetch.h"

#include <array>
#include <cerrno>
#include <optional>
#include <system_error>
#include <vector>

#include "base/data_dir.h"
#include "base/io_error.h"
#include "base/stdout_log.h"
#include "media/media_cache.h"
#include "net/http_client.h"

namespace kolvane {

namespace {

using http::equals_ignoring_case;

// Both ends count: 3145728 - 0 + 1 = 3145729 bytes.
constexpr std::string_view kHeadRange = "bytes=0-3145728";
constexpr std::string_view kDefaultType = "video/mp4";
constexpr std::string_view kNotTheHead = " without the video's head";

// Headers walked by name in the order each name first arrived, all values of a name together.
std::vector<std::pair<std::string_view, std::string_view>> grouped_headers(
    const http::Headers& headers) {
  // The views point into `headers`, which must outlive the result. Names A, B, a come out as A, a,
  // B.
  std::vector<std::pair<std::string_view, std::string_view>> walk;
  std::vector<bool> taken(headers.size(), false);
  for (std::size_t i = 0; i < headers.size(); ++i) {
    if (taken[i]) continue;
    for (std::size_t j = i; j < headers.size(); ++j) {
      if (!taken[j] && equals_ignoring_case(headers[j].first, headers[i].first)) {
        taken[j] = true;
        walk.emplace_back(headers[j].first, headers[j].second);
      }
    }
  }
  return walk;
}

// The `.meta` text for the head just kept, from the answer's headers.
std::string meta_from_headers(const http::Headers& headers, bool body_complete) {
  CacheMeta meta{std::string(kDefaultType), 0};
  // Content-Range gives the whole file's size and wins over Content-Length in either order, since
  // the length of a 206 is only that of the part. With "bytes 0-3145728/50000000" and a length of
  // 3145729, the total ends as 50000000 and this flag as false.
  bool total_from_length = false;
  for (auto [name, raw] : grouped_headers(headers)) {
    std::string_view value = http::is_visible_text(raw) ? raw : std::string_view();
    if (equals_ignoring_case(name, "Content-Type")) {
      meta.type = std::string(value);
    } else if (equals_ignoring_case(name, "Content-Range")) {
      if (const auto total = content_range_total(value)) {
        meta.total = *total;
        total_from_length = false;
      }
    } else if (equals_ignoring_case(name, "Content-Length") && meta.total == 0) {
      meta.total = parse_u64(value).value_or(0);
      total_from_length = true;
    }
  }
  return format_kept_meta(meta.type, meta.total, total_from_length, body_complete);
}

std::string drive_error(int status) {
  return "Drive API error: " + http::status_with_reason(status);
}

}  // namespace

Status prefetch_video_head_into(const std::filesystem::path& cache_dir,
                                const DriveUpstream& upstream, const std::string& file_id,
                                const std::string& token,
                                const std::function<void(std::string_view)>& log,
                                const PrefetchLimits& limits) {
  // The id goes into the cache paths and the address, so it is checked before either is built.
  if (!is_valid_cache_id(file_id)) return fail("Invalid fileId: " + file_id);
  std::error_code ignored;
  std::filesystem::create_directories(cache_dir, ignored);
  // Comes before the token test: a head already cached needs no token. An error here reads as
  // absent, and the fetch goes on.
  if (std::filesystem::exists(cache_head_path(cache_dir, file_id), ignored)) return ok_status();
  if (token.empty()) return fail("No token provided");

  http::ClientOptions options = upstream_client_options();
  options.total_timeout = limits.timeout;
  options.cancel = limits.cancel;
  auto client = http::Client::create(std::move(options));
  if (!client) return fail(client.error());
  const std::string files_url =
      upstream.drive_api_url + "/drive/v3/files/" + encode_path_segment(file_id);
  const std::optional<std::string> range{std::string(kHeadRange)};
  auto answer =
      client.value().get(files_url + "?alt=media&acknowledgeAbuse=true&supportsAllDrives=true",
                         drive_request_headers(range, token));
  if (!answer) return fail(answer.error());
  // Only the head of the video is kept: the part from byte 0, and never one of Drive's pages.
  const auto is_head = [&](const http::Response& response) {
    return answers_with_file(response, range, true);
  };
  int status = answer.value().status();
  // The second try sends the key and no token. It also covers a success that is not the head, such
  // as one of Drive's pages. Other statuses, say 500, are reported at once.
  if (status == 401 || status == 403 || status == 404 ||
      (http::is_success(status) && !is_head(answer.value()))) {
    auto second =
        client.value().get(files_url + "?alt=media&key=" + encode_path_segment(upstream.api_key),
                           drive_request_headers(range));
    // If the second request gets no answer, the first one stays and its status is what the caller
    // reads.
    if (second) answer = std::move(second);
  }
  http::Response& response = answer.value();
  if (!http::is_success(response.status())) return fail(drive_error(response.status()));
  if (!is_head(response)) return fail(drive_error(response.status()) + std::string(kNotTheHead));

  auto fill = CacheFill::begin(cache_dir, file_id, CacheFill::Kind::kHead);
  // Relies on errno as begin left it, so no other call may come between.
  if (!fill) return fail(io_error_to_string(std::error_code(errno, std::generic_category())));
  // Not cut at any size: a server that ignores the range fills the head with the whole file.
  std::array<char, kCacheChunkBytes> buffer;
  bool body_complete = false;
  for (;;) {
    auto n = response.read(buffer);
    // A failed read leaves `body_complete` false; only a read of 0 bytes, the end of the body,
    // sets it.
    if (!n) break;
    if (n.value() == 0) {
      body_complete = true;
      break;
    }
    fill->write(std::string_view(buffer.data(), n.value()));
  }
  // Described once it is in place.
  if (fill->finish(body_complete)) {
    write_cache_meta(cache_dir, file_id, meta_from_headers(response.headers(), body_complete));
  }
  log("MediaProxy [PREFETCH]: Pobrano bufor w tle (fileId: " + file_id + ")");
  return ok_status();
}

Status prefetch_video_head(std::string file_id, std::string token, std::shared_ptr<AppHandle> app) {
  auto folder = data_dir(*app);
  if (!folder) return fail(folder.error());
  // The app's quitting flag goes in as `cancel`, so ending the program stops the fetch.
  return prefetch_video_head_into(folder.value() / kMediaCacheFolder,
                                  drive_upstream_from_settings(), file_id, token, print_stdout_line,
                                  {kPrefetchTimeout, app->quitting()});
}

}  // namespace kolvane
