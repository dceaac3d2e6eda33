#pragma once

// Fetching a Drive file's bytes when the media cache does not have them: four tries in order,
// the first accepted answer wins.
//   1. Drive API with the user's token (skipped when the token is empty); every answer but 401,
//      403 and 404 is taken, so a 3xx or 5xx ends the chain.
//   2. Drive API with the public key; 2xx only.
//   3. The image host; 2xx only.
//   4. The public download page (resolve_drive_download, uc_fallback.h); whatever it gives.
//
//   auto client = http::Client::create(upstream_client_options());
//   DriveUpstream hosts = drive_upstream_from_settings();
//   if (auto response = fetch_drive_media(client.value(), hosts, id, token, "bytes=0-3145727")) {
//     response->status(); response->read(...);   // the body is still to be read
//   }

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
};

// Runs the tries with `range` (a Range header value) sent on each; nullopt when none is taken.
std::optional<http::Response> fetch_drive_media(const http::Client& client,
                                                const DriveUpstream& upstream,
                                                std::string_view file_id, std::string_view token,
                                                const std::optional<std::string>& range,
                                                const DriveChainOptions& options = {});

}  // namespace kolvane
