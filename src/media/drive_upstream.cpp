/*
 * Finds the bytes of one Drive file by asking several places in turn and keeping the first answer
 * that passes a check. fetch_drive_media builds the requests, and its local `take` judges each
 * answer and records the outcome in one DriveFetch, the state the tries share. The check is
 * answers_with_file, or looser status rules when the caller passes answers on. Bodies are not read
 * here: the taken response is moved out to the caller.
 */
#include "media/drive_upstream.h"

#include "base/setting_override.h"
#include "kolvane_settings.h"
#include "media/media_cache.h"
#include "media/uc_fallback.h"

namespace kolvane {
namespace {

// Drive's ways of saying that this file (or the part asked for) is not to be had here.
bool is_refusal(int status) {
  // A 416 counts as a refusal because `take` reports it separately through range_unsatisfiable; a
  // status outside this list sets upstream_failed instead.
  return status == 401 || status == 403 || status == 404 || status == 410 || status == 416;
}

// Which answers a try takes as the file.
using Takes = bool (*)(const http::Response&, const std::optional<std::string>& range,
                       bool media_expected);

// The video proxy's rules.
bool takes_all_but_refusals(const http::Response& response, const std::optional<std::string>&,
                            bool) {
  // Shorter than the list in is_refusal: a 410, a 416 or a 500 is taken here, which ends the chain
  // at the first try and hands that status on.
  const int status = response.status();
  return status != 401 && status != 403 && status != 404;
}
bool takes_success(const http::Response& response, const std::optional<std::string>&, bool) {
  return http::is_success(response.status());
}
bool takes_anything(const http::Response&, const std::optional<std::string>&, bool) { return true; }

}  // namespace

DriveUpstream drive_upstream_from_settings() {
  // Filled by position, so the order has to match the fields of DriveUpstream; all are strings,
  // and two swapped lines would still compile.
  return {
      run_time_setting("googleApiUrl", settings::googleApiUrl),
      run_time_setting("driveImageUrl", settings::driveImageUrl),
      run_time_setting("driveWebUrl", settings::driveWebUrl),
      run_time_setting("driveContentUrl", settings::driveContentUrl),
      run_time_setting("driveApiKey", settings::driveApiKey),
  };
}

http::ClientOptions upstream_client_options() {
  http::ClientOptions options;
  options.timeout = http::kDefaultTimeout;
  options.cookies = true;
  options.max_redirects = 0;
  return options;
}

http::Headers drive_request_headers(const std::optional<std::string>& range,
                                    std::string_view token) {
  http::Headers headers{{"Accept-Encoding", "identity"}};
  if (!token.empty()) headers.emplace_back("Authorization", "Bearer " + std::string(token));
  if (range) headers.emplace_back("Range", *range);
  return headers;
}

bool has_identity_coding(const http::Response& response) {
  // Goes on past a harmless match, so a repeated Content-Encoding with "gzip" in one of its lines
  // is still refused.
  for (const auto& [name, value] : response.headers()) {
    if (http::equals_ignoring_case(name, "Content-Encoding") &&
        !http::equals_ignoring_case(http::trim_blanks(value), "identity")) {
      return false;
    }
  }
  return true;
}

bool is_page_type(std::string_view content_type) {
  const std::string_view essence =
      http::trim_blanks(content_type.substr(0, content_type.find(';')));
  constexpr std::string_view kPageTypes[] = {"text/html", "application/xhtml+xml",
                                             "application/json"};
  for (const std::string_view type : kPageTypes) {
    if (http::equals_ignoring_case(essence, type)) return true;
  }
  return false;
}

bool answers_with_file(const http::Response& response, const std::optional<std::string>& range,
                       bool media_expected) {
  if (!has_identity_coding(response)) return false;
  if (media_expected) {
    const auto type = response.header("Content-Type");
    if (type && is_page_type(*type)) return false;
  }
  const int status = response.status();
  if (status == 200) return true;
  if (status != 206 || !range) return false;
  // "bytes=<first>-..." asked; "bytes <first>-<last>/<total>" answered.
  constexpr std::string_view kAsked = "bytes=";
  const std::string_view asked(*range);
  const std::size_t dash = asked.find('-');
  if (!asked.starts_with(kAsked) || dash == std::string_view::npos) return false;
  // "bytes=100-199" has its dash at index 9, so the three characters after the prefix give 100,
  // and the answer must begin with "bytes 100-". The closing dash keeps a part that starts at 1000
  // from matching. A suffix range such as "bytes=-500" has no first number, so its 206 is refused.
  const auto first = parse_u64(asked.substr(kAsked.size(), dash - kAsked.size()));
  const auto answered = response.header("Content-Range");
  return first && answered && answered->starts_with("bytes " + std::to_string(*first) + "-");
}

DriveFetch fetch_drive_media(const http::Client& client, const DriveUpstream& upstream,
                             std::string_view file_id, std::string_view token,
                             const std::optional<std::string>& range,
                             const DriveChainOptions& options) {
  DriveFetch fetched;
  // Takes the answer when it is the file; otherwise notes whether Drive failed or refused.
  const auto take = [&](Result<http::Response>& answer, Takes takes) {
    if (!answer) {
      fetched.upstream_failed = true;
      return false;
    }
    // Bytes in another coding are not the file's, whoever asks.
    if (has_identity_coding(answer.value()) &&
        takes(answer.value(), range, options.media_expected)) {
      fetched.file = std::move(answer).value();
      // A failure of an earlier try no longer counts. range_unsatisfiable and total are not reset,
      // so a caller has to look at `file` first.
      fetched.upstream_failed = false;
      return true;
    }
    const int status = answer.value().status();
    if (status == 416 && !fetched.range_unsatisfiable) {
      fetched.range_unsatisfiable = true;
      const auto range_header = answer.value().header("Content-Range");
      if (range_header && http::is_visible_text(*range_header)) {
        fetched.total = content_range_total(*range_header).value_or(0);
      }
    }
    // Also reached by a 200 that was turned down, such as a sign-in page: that counts as Drive
    // failing, not as a missing file.
    if (!is_refusal(status)) fetched.upstream_failed = true;
    return false;
  };
  const bool proxy = options.passes_answers_on;

  // The id is encoded so that no id can change the path or query a try asks for.
  const std::string id = encode_path_segment(file_id);
  const std::string files_url = upstream.drive_api_url + "/drive/v3/files/" + id;

  if (!token.empty()) {
    // Only this try carries the token; the key and image requests below leave it at its empty
    // default and so send no Authorization header.
    auto answer = client.get(files_url + "?alt=media&acknowledgeAbuse=true&supportsAllDrives=true",
                             drive_request_headers(range, token));
    if (take(answer, proxy ? takes_all_but_refusals : answers_with_file)) return fetched;
  }

  std::string key_url = files_url + "?alt=media&key=" + encode_path_segment(upstream.api_key);
  if (options.key_try_acknowledges_abuse) key_url += "&acknowledgeAbuse=true";
  auto key_answer = client.get(key_url, drive_request_headers(range));
  // Runs before `take`, which may move the response out of key_answer; its status has to be read
  // while it is still there.
  if (key_answer && options.on_key_try_answer) {
    options.on_key_try_answer(key_answer.value().status());
  }
  if (take(key_answer, proxy ? takes_success : answers_with_file)) return fetched;

  auto image_answer =
      client.get(upstream.drive_image_url + "/d/" + id + "=s0", drive_request_headers(range));
  if (take(image_answer, proxy ? takes_success : answers_with_file)) return fetched;

  if (auto page = resolve_drive_download(client, upstream, file_id, range)) {
    Result<http::Response> answer(std::move(*page));
    // The result can be ignored, as no try follows and `take` has already written the outcome into
    // `fetched`.
    take(answer, proxy ? takes_anything : answers_with_file);
  }
  return fetched;
}

}  // namespace kolvane
