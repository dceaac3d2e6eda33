#pragma once

// The last way to a Drive file: the public download page. Asks the drive's web host for
// "/uc?export=download&id=<id>&confirm=t", follows redirects itself and, while the drive answers
// with an HTML page instead of the file, picks the next address out of the page (download link,
// page data, download form, uuid input, confirm code) and asks again; seven requests at most.
// Returns the first answer that is not an HTML page, whatever its status, with its body unread;
// nullopt when no file was reached. Sends no credentials, so only files readable by anyone with
// the link come back.
//
//   if (auto file = resolve_drive_download(client, upstream, id, "bytes=0-3145728")) stream(*file);

#include <optional>
#include <string>
#include <string_view>

#include "media/drive_upstream.h"
#include "net/http_client.h"

namespace kolvane {

// At most this many requests per call, redirects included.
inline constexpr int kDownloadPageRequests = 7;

// `range`, when given, goes unchanged with every request of the call.
std::optional<http::Response> resolve_drive_download(const http::Client& client,
                                                     const DriveUpstream& upstream,
                                                     std::string_view file_id,
                                                     const std::optional<std::string>& range);

// One download page read: the next address to ask, or the end of the way (a page with no mark
// known, or the drive's message that the file's downloads are over their limit for now).
enum class PageVerdict { kNext, kGiveUp, kQuotaExceeded };
struct DownloadPageStep {
  PageVerdict verdict = PageVerdict::kGiveUp;
  std::string next;  // with kNext
};
// The first of the page's marks found decides; values taken from the page are percent-encoded
// where they go into a query.
DownloadPageStep next_from_download_page(const DriveUpstream& upstream, std::string_view file_id,
                                         const std::string& page);

}  // namespace kolvane
