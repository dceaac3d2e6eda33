#include "media/drive_upstream.h"

#include "base/setting_override.h"
#include "kolvane_settings.h"
#include "media/media_cache.h"
#include "media/uc_fallback.h"

namespace kolvane {
namespace {

http::Headers with_range(http::Headers headers, const std::optional<std::string>& range) {
  if (range) headers.emplace_back("Range", *range);
  return headers;
}

}  // namespace

DriveUpstream drive_upstream_from_settings() {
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

std::optional<http::Response> fetch_drive_media(const http::Client& client,
                                                const DriveUpstream& upstream,
                                                std::string_view file_id, std::string_view token,
                                                const std::optional<std::string>& range,
                                                const DriveChainOptions& options) {
  // The id is encoded so that no id can change the path or query a try asks for.
  const std::string id = encode_path_segment(file_id);
  const std::string files_url = upstream.drive_api_url + "/drive/v3/files/" + id;

  if (!token.empty()) {
    auto answer =
        client.get(files_url + "?alt=media&acknowledgeAbuse=true&supportsAllDrives=true",
                   with_range({{"Authorization", "Bearer " + std::string(token)}}, range));
    if (answer) {
      const int status = answer.value().status();
      if (status != 401 && status != 403 && status != 404) return std::move(answer).value();
    }
  }

  std::string key_url = files_url + "?alt=media&key=" + encode_path_segment(upstream.api_key);
  if (options.key_try_acknowledges_abuse) key_url += "&acknowledgeAbuse=true";
  if (auto answer = client.get(key_url, with_range({}, range))) {
    const int status = answer.value().status();
    if (options.on_key_try_answer) options.on_key_try_answer(status);
    if (http::is_success(status)) return std::move(answer).value();
  }

  if (auto answer =
          client.get(upstream.drive_image_url + "/d/" + id + "=s0", with_range({}, range));
      answer && http::is_success(answer.value().status())) {
    return std::move(answer).value();
  }

  return resolve_drive_download(client, upstream, file_id, range);
}

}  // namespace kolvane
