#pragma once

// Fetching a Drive file's bytes when the media cache does not have them: four tries in order,
// the first that answers with the file wins (see answers_with_file; an error page, a redirect or
// a part other than the one asked for is passed over like a refusal).
//   1. Drive API with the user's token (skipped when the token is empty).
//   2. Drive API with the public key.
//   3. The image host.
//   4. The public download page (resolve_drive_download, uc_fallback.h).
//
//   auto client = http::Client::create(upstream_client_options());
//   DriveUpstream hosts = drive_upstream_from_settings();
//   DriveFetch fetched = fetch_drive_media(client.value(), hosts, id, token, "bytes=0-3145727");
//   if (fetched.file) {
//     fetched.file->status(); fetched.file->read(...);   // the body is still to be read
//   } else if (fetched.upstream_failed) { ... }          // else: nowhere to be found

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "net/http_client.h"

namespace kolvane {

// Base URLs by role ("https://host" or, in tests, "http://127.0.0.1:port") and the public key.
struct DriveUpstream {
  std::string drive_api_url;
  std::string drive_image_url;
  std::string drive_web_url;
  std::string drive_content_url;
  std::string api_key;
};

// The build settings, each overridable at run time through KOLVANE_GOOGLE_API_URL,
// KOLVANE_DRIVE_IMAGE_URL, KOLVANE_DRIVE_WEB_URL, KOLVANE_DRIVE_CONTENT_URL and
// KOLVANE_DRIVE_API_KEY.
DriveUpstream drive_upstream_from_settings();

// Cookie store on, redirects not followed, 30 s time-out.
http::ClientOptions upstream_client_options();

// Where the callers' variants of the chain differ.
struct DriveChainOptions {
  // Try 2 adds "&acknowledgeAbuse=true" to its query.
  bool key_try_acknowledges_abuse = true;
  // Told the status of every answer try 2 gets.
  std::function<void(int status)> on_key_try_answer;
  // The video proxy's rules: try 1 takes every answer but 401, 403 and 404, tries 2 and 3 any
  // 2xx, and the download page whatever it gives, so that a player sees Drive's own status.
  bool passes_answers_on = false;
  // The asker expects an image, a video or an audio file (see answers_with_file).
  bool media_expected = false;
};

// The headers of every request for a file's bytes: "Accept-Encoding: identity", so that the bytes
// and their ranges are the file's own, then "Authorization" with the token when one is given, then
// "Range" when there is one.
http::Headers drive_request_headers(const std::optional<std::string>& range,
                                    std::string_view token = {});

// Whether an answer carries the bytes as they are: no Content-Encoding, or "identity". An answer
// in any other coding (gzip, ...) is not the file, whatever its type says.
bool has_identity_coding(const http::Response& response);

// Whether a media type is one of a web page or an error document (text/html, application/json
// and their kin), which is how Drive answers a sign-in, quota or error instead of a file.
bool is_page_type(std::string_view content_type);

// Whether an answer carries the file's bytes as asked: without a range the whole file (200);
// for a range the part that starts where the range does (206 with that first byte), or the whole
// file from a server that ignores ranges (200). When the asker expects an image, a video or an
// audio file (`media_expected`), an answer of a page type is Drive's page, not the file; a text
// attachment that really is HTML is asked for without that expectation and still arrives. An
// answer in a content coding is never the file.
// Every path that fills the media cache takes only such an answer.
bool answers_with_file(const http::Response& response, const std::optional<std::string>& range,
                       bool media_expected = false);

struct DriveFetch {
  // The taken answer, its body still to be read.
  std::optional<http::Response> file;
  // Without a file: some try could not be sent or answered something other than a refusal
  // (401, 403, 404, 410, 416): Drive failed rather than said that the file is not there.
  bool upstream_failed = false;
  // Without a file: some try answered 416, the range lies past the file's end; `total` is the
  // size its Content-Range gave ("bytes */<size>"), 0 when it gave none.
  bool range_unsatisfiable = false;
  std::uint64_t total = 0;
};

// Runs the tries with `range` (a Range header value) sent on each.
DriveFetch fetch_drive_media(const http::Client& client, const DriveUpstream& upstream,
                             std::string_view file_id, std::string_view token,
                             const std::optional<std::string>& range,
                             const DriveChainOptions& options = {});

}  // namespace kolvane
