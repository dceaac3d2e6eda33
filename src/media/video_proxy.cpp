#include "media/video_proxy.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>

#include "base/unicode_text.h"
#include "media/drive_upstream.h"
#include "media/media_cache.h"
#include "media/proxy_request.h"

namespace kolvane {

namespace {

constexpr std::size_t kRequestBytes = 4096;
constexpr std::size_t kMinRequestBytes = 10;
constexpr std::size_t kFileChunk = 8192;
constexpr std::size_t kStreamChunk = 32768;
constexpr std::string_view kHeadRange = "bytes=0-3145728";
constexpr std::string_view kCacheControl = "public, max-age=900";
constexpr std::string_view kDefaultMime = "application/octet-stream";
// Pause after a connection thread could not start, so that the loop does not spin meanwhile.
constexpr auto kThreadBackoff = std::chrono::milliseconds(20);

constexpr std::string_view kPreflight =
    "HTTP/1.1 200 OK\r\n"
    "Access-Control-Allow-Origin: *\r\n"
    "Access-Control-Allow-Methods: GET, OPTIONS\r\n"
    "Access-Control-Allow-Headers: Range, Authorization, Content-Type\r\n"
    "Connection: close\r\n"
    "Content-Length: 0\r\n"
    "\r\n";

// A file opened for reading, closed when dropped.
class ReadFile {
 public:
  static std::optional<ReadFile> open(const std::filesystem::path& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
      ::close(fd);
      return std::nullopt;
    }
    return ReadFile(fd, static_cast<std::uint64_t>(info.st_size));
  }
  ReadFile(ReadFile&& other) noexcept : fd_(std::exchange(other.fd_, -1)), size_(other.size_) {}
  ReadFile& operator=(ReadFile&&) = delete;
  ~ReadFile() {
    if (fd_ >= 0) ::close(fd_);
  }
  std::uint64_t size() const { return size_; }
  int fd() const { return fd_; }

 private:
  ReadFile(int fd, std::uint64_t size) : fd_(fd), size_(size) {}
  int fd_;
  std::uint64_t size_;
};

template <class Number>
std::string str(Number value) {
  return std::to_string(value);
}

std::string flag(bool value) { return value ? "true" : "false"; }

struct CachePaths {
  const std::filesystem::path& dir;
  const std::string& id;
  std::filesystem::path complete;
  std::filesystem::path head;
};

// Copies up to `limit` bytes of `file` from `offset` to the client in steps of at most `chunk`
// bytes; stops at a read error, the end of the file or a failed write. Answers the bytes sent.
std::uint64_t copy_file(const ReadFile& file, std::uint64_t offset, TcpSocket& socket,
                        std::uint64_t limit, std::size_t chunk) {
  std::uint64_t written = 0;
  while (written < limit) {
    std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(chunk, limit - written));
    std::ptrdiff_t n = socket.send_file(file.fd(), offset, want);
    if (n <= 0) break;
    written += static_cast<std::uint64_t>(n);
  }
  return written;
}

// ---- the complete-file answer ----

bool serve_complete_file(const ProxyRequest& request, const CachePaths& paths, TcpSocket& socket) {
  auto file = ReadFile::open(paths.complete);
  if (!file) return false;
  std::uint64_t size = file->size();
  std::string mime =
      read_cache_meta(paths.dir, paths.id).value_or(CacheMeta{std::string(kDefaultMime), 0}).type;

  CompleteFileRange range = complete_file_range(request.range, size);
  std::uint64_t length = range.partial ? range.end - range.start + 1 : size;
  std::string head =
      std::string(range.partial ? "HTTP/1.1 206 Partial Content" : "HTTP/1.1 200 OK") +
      "\r\nContent-Type: " + mime + "\r\nContent-Length: " + str(length) +
      "\r\nAccept-Ranges: bytes\r\nAccess-Control-Allow-Origin: *\r\n"
      "Connection: close\r\nCache-Control: " +
      std::string(kCacheControl) + "\r\n";
  if (range.partial) {
    head += "Content-Range: bytes " + str(range.start) + "-" + str(range.end) + "/" + str(size) +
            "\r\n";
  }
  head += "\r\n";
  if (!socket.write_all(head)) return true;
  copy_file(*file, range.start, socket, length, kFileChunk);
  return true;
}

// ---- the head answer, pause mode and the rest ----

std::string drive_file_url(const ProxyContext& context, const std::string& file_id) {
  return context.upstream.drive_api_url + "/drive/v3/files/" + encode_path_segment(file_id);
}

// Fetches the rest after a head answer: try 1, then try 2 after 401, 403 or 404.
std::optional<http::Response> fetch_rest(const ProxyContext& context, const ProxyRequest& request,
                                         const std::string& range) {
  auto first = context.client.get(drive_file_url(context, request.file_id) +
                                      "?alt=media&acknowledgeAbuse=true&supportsAllDrives=true",
                                  drive_request_headers(range, request.token));
  if (!first) return std::nullopt;
  int status = first.value().status();
  if (status != 401 && status != 403 && status != 404) return std::move(first).value();
  auto second = context.client.get(drive_file_url(context, request.file_id) + "?alt=media&key=" +
                                       encode_path_segment(context.upstream.api_key),
                                   drive_request_headers(range));
  if (!second) return std::nullopt;
  return std::move(second).value();
}

// The only answer that continues a head of `head_len` bytes of a file of `total` bytes: 206 from
// that byte on, of a file of that size (or of one it leaves unknown), in the file's own bytes.
bool continues_at(http::Response& response, std::uint64_t head_len, std::uint64_t total) {
  if (response.status() != 206 || !has_identity_coding(response)) return false;
  auto content_range = response.header("Content-Range");
  if (!content_range || !content_range->starts_with("bytes " + str(head_len) + "-")) return false;
  const std::uint64_t size = content_range_total(*content_range).value_or(0);
  return size == total || size == 0;
}

// The file's size in Drive's answer (a part's Content-Range total, else a 200's length); 0 when
// it does not say.
std::uint64_t size_in_answer(const http::Response& response) {
  if (auto content_range = response.header("Content-Range")) {
    return content_range_total(*content_range).value_or(0);
  }
  auto length = response.header("Content-Length");
  return response.status() == 200 && length ? parse_u64(*length).value_or(0) : 0;
}

void stitch_rest(const ProxyContext& context, const ProxyRequest& request, const CachePaths& paths,
                 TcpSocket& socket, std::uint64_t head_len, std::uint64_t end,
                 std::uint64_t total) {
  auto response = fetch_rest(context, request, "bytes=" + str(head_len) + "-" + str(end));
  if (!response) {
    context.log("MediaProxy [ERROR]: Blad wysylania zadania do Google Drive!");
    return;
  }
  // Drive's file is no longer the size the head was cached for: it was replaced there, and the
  // cached entry goes so that the next request fetches the new one whole.
  if (const std::uint64_t size = size_in_answer(*response); size != 0 && size != total) {
    drop_cache_entry(paths.dir, paths.id);
  }
  // A 200 would start again at byte 0, a 206 elsewhere would not fit and one of another size
  // belongs to another version; each would corrupt the stream the client holds the head of.
  if (!continues_at(*response, head_len, total)) {
    context.log("MediaProxy [ERROR]: Blad polaczenia z Google Drive: " + str(response->status()));
    return;
  }
  context.log(
      "MediaProxy [STITCHING]: Udalo sie polaczyc z Google Drive. Strumieniuje pozostale dane do "
      "Chromium...");
  std::uint64_t remaining = end - head_len + 1;
  std::uint64_t written = 0;
  std::array<char, kStreamChunk> buffer;
  while (written < remaining) {
    std::size_t want =
        static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), remaining - written));
    auto n = response->read(std::span(buffer.data(), want));
    if (!n || n.value() == 0) break;
    if (!socket.write_all(std::string_view(buffer.data(), n.value()))) {
      context.log(
          "MediaProxy [ERROR]: Chromium zamknelo polaczenie podczas strumieniowania reszty!");
      break;
    }
    written += n.value();
  }
  context.log("MediaProxy [FINISHED]: Strumieniowanie zakonczone sukcesem (doszyto " +
              str(written) + " bajtów).");
}

bool serve_head(const ProxyContext& context, const ProxyRequest& request, const CachePaths& paths,
                TcpSocket& socket) {
  OpenRange range = open_range(request.range);
  std::error_code error;
  std::uint64_t head_len = std::filesystem::file_size(paths.head, error);
  if (error || head_len == 0 || range.start >= head_len) return false;
  CacheMeta meta =
      read_cache_meta(paths.dir, paths.id).value_or(CacheMeta{std::string(kDefaultMime), 0});
  const std::string& mime = meta.type;
  std::uint64_t total = meta.total;
  if (total == 0) return false;
  auto file = ReadFile::open(paths.head);
  if (!file) return false;
  // Served by the length of the file actually opened; a concurrent fill may have replaced it.
  head_len = file->size();
  if (head_len == 0 || range.start >= head_len) return false;

  std::uint64_t start = range.start;
  std::uint64_t end = range.end ? std::min(*range.end, total - 1) : total - 1;
  if (end < start) {
    // A range that makes no sense here (an end before the start, a start past a short total) is
    // ignored, as the complete-file answer does, so the declared length stays true.
    start = 0;
    end = total - 1;
  }
  std::string head = "HTTP/1.1 206 Partial Content\r\nContent-Type: " + mime +
                     "\r\nContent-Length: " + str(end - start + 1) +
                     "\r\nAccept-Ranges: bytes\r\nAccess-Control-Allow-Origin: *\r\n"
                     "Cache-Control: " +
                     std::string(kCacheControl) + "\r\nContent-Range: bytes " + str(start) + "-" +
                     str(end) + "/" + str(total) + "\r\n\r\n";
  if (!socket.write_all(head)) return true;

  std::uint64_t from_head = std::min(end + 1, head_len) - start;
  std::uint64_t sent = copy_file(*file, start, socket, from_head, kStreamChunk);
  if (request.token.empty()) return true;
  // The rest is stitched on from head_len, so the head part must have gone out whole (a failed
  // write or a short head ends the answer here); and an answer that the head already covers has
  // no rest to wait for.
  if (sent != from_head || end < head_len) return true;

  auto receiver = context.streams->register_waiter(request.file_id);
  if (!receiver) {
    context.log("MediaProxy [PROXY-PAUSE]: Wideo już ma status PLAY (fileId: " + request.file_id +
                "). Pomijam usypianie, pobieram reszte od razu!");
  } else {
    context.log("MediaProxy [PROXY-PAUSE]: Wyslano " + str(sent) +
                " bajtów z cache. Usypiam watek i czekam na play (fileId: " + request.file_id +
                ")");
    if (receiver->wait() == WakeOutcome::kCancelled) {
      context.log("MediaProxy [ABORT]: Watek uśpiony anulowany (np. użytkownik przełączyl wideo).");
      return true;
    }
    context.log("MediaProxy [WAKE UP]: Otrzymano sygnal play dla fileId: " + request.file_id +
                ". Nawiazuje polaczenie po reszte pliku (od bajtu " + str(head_len) + ")!");
  }
  stitch_rest(context, request, paths, socket, head_len, end, total);
  return true;
}

// ---- the miss ----

void serve_miss(const ProxyContext& context, const ProxyRequest& request, const CachePaths& paths,
                TcpSocket& socket) {
  context.log("MediaProxy (Miss): Requesting " + request.file_id +
              " (has_range: " + flag(request.range.has_value()) +
              ", has_token: " + flag(!request.token.empty()) + ")");
  OpenRange range = open_range(request.range);
  std::error_code error;
  bool fetching_head =
      request.range && range.start == 0 && !std::filesystem::exists(paths.head, error);
  std::optional<std::string> upstream_range;
  if (request.range) upstream_range = fetching_head ? std::string(kHeadRange) : *request.range;

  DriveChainOptions chain;
  chain.key_try_acknowledges_abuse = false;
  chain.passes_answers_on = true;
  chain.on_key_try_answer = [&](int status) {
    context.log(http::is_success(status)
                    ? "MediaProxy (Success): Użyto publicznego klucza API dla " + request.file_id
                    : "MediaProxy (API Key Miss): status " + str(status));
  };
  auto response = fetch_drive_media(context.client, context.upstream, request.file_id,
                                    request.token, upstream_range, chain)
                      .file;
  if (!response) return;

  int status = response->status();
  // Drive's file is not the size the cache knows: it was replaced there, and the old entry goes.
  if (auto meta = read_cache_meta(context.cache_dir, request.file_id); meta && meta->total != 0) {
    if (const std::uint64_t size = size_in_answer(*response); size != 0 && size != meta->total) {
      drop_cache_entry(context.cache_dir, request.file_id);
    }
  }
  auto type_header = response->header("Content-Type");
  std::string content_type =
      type_header ? http::visible_or_empty(*type_header) : std::string(kDefaultMime);
  auto length_header = response->header("Content-Length");
  std::uint64_t content_length = length_header ? parse_u64(*length_header).value_or(0) : 0;
  auto range_header = response->header("Content-Range");
  std::uint64_t total = content_length;
  if (range_header) total = content_range_total(*range_header).value_or(0);

  std::uint64_t start = range.start;
  std::uint64_t end = 0;
  bool rewritten = status == 200 && request.range && total > 0;
  if (rewritten) {
    end = range.end ? std::min(*range.end, total - 1) : total - 1;
    // A range that makes no sense for this file is not rewritten: the whole 200 goes through.
    if (start >= total || end < start) rewritten = false;
  }
  int sent_status = rewritten ? 206 : status;
  const char* reason = http::reason_phrase(sent_status);
  std::string head = "HTTP/1.1 " + str(sent_status) + " " + (reason ? reason : "OK") +
                     "\r\nContent-Type: " + content_type + "\r\n";
  if (rewritten) {
    head += "Content-Length: " + str(end - start + 1) + "\r\nContent-Range: bytes " + str(start) +
            "-" + str(end) + "/" + str(total) + "\r\n";
  } else {
    if (content_length > 0) head += "Content-Length: " + str(content_length) + "\r\n";
    if (range_header) head += "Content-Range: " + http::visible_or_empty(*range_header) + "\r\n";
  }
  head += "Cache-Control: " + std::string(kCacheControl) +
          "\r\nAccept-Ranges: bytes\r\nConnection: close\r\nAccess-Control-Allow-Origin: *\r\n\r\n";
  bool client_open = socket.write_all(head);

  std::array<char, kStreamChunk> buffer;
  if (rewritten && client_open) {
    std::uint64_t skipped = 0;
    while (skipped < start) {
      std::size_t want =
          static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), start - skipped));
      auto n = response->read(std::span(buffer.data(), want));
      if (!n || n.value() == 0) break;
      skipped += n.value();
    }
  }
  std::uint64_t client_limit = rewritten ? end - start + 1 : UINT64_MAX;
  std::uint64_t to_client = 0;
  auto send_to_client = [&](std::string_view chunk) {
    if (!client_open || to_client >= client_limit) return;
    chunk = chunk.substr(0, static_cast<std::size_t>(
                                std::min<std::uint64_t>(chunk.size(), client_limit - to_client)));
    client_open = socket.write_all(chunk);
    to_client += chunk.size();
  };

  // The player gets whatever Drive answered; the cache only the file (a head from byte 0, never
  // one of Drive's pages), by the same rule as every other path that fills it.
  bool cache_head = fetching_head && answers_with_file(*response, upstream_range, true);
  bool cache_complete = !request.range && answers_with_file(*response, std::nullopt, true);
  std::optional<CacheFill> fill =
      cache_head ? CacheFill::begin(context.cache_dir, request.file_id, CacheFill::Kind::kHead)
      : cache_complete
          ? CacheFill::begin(context.cache_dir, request.file_id, CacheFill::Kind::kComplete)
          : std::nullopt;

  bool body_complete = false;
  for (;;) {
    if (!fill && (!client_open || to_client >= client_limit)) break;
    auto n = response->read(std::span(buffer.data(), buffer.size()));
    if (!n) break;
    if (n.value() == 0) {
      body_complete = true;
      break;
    }
    std::string_view chunk(buffer.data(), n.value());
    if (fill) fill->write(chunk);
    send_to_client(chunk);
  }
  // The description follows the bytes it describes, once they are in place. The bare type only
  // describes a complete file; without one it would hide a head's total.
  if (fill && fill->finish(body_complete)) {
    write_cache_meta(context.cache_dir, request.file_id,
                     cache_head
                         ? format_kept_meta(content_type, total == 0 ? content_length : total,
                                            !range_header || total == 0, body_complete)
                         : content_type);
  }
}

void handle_get(const ProxyContext& context, std::string_view text, TcpSocket& socket) {
  ProxyRequest request = parse_proxy_get(text);
  if (!is_valid_cache_id(request.file_id)) return;
  CachePaths paths{context.cache_dir, request.file_id,
                   cache_complete_path(context.cache_dir, request.file_id),
                   cache_head_path(context.cache_dir, request.file_id)};
  if (serve_complete_file(request, paths, socket)) return;
  if (serve_head(context, request, paths, socket)) return;
  serve_miss(context, request, paths, socket);
}

// The request head: up to its empty line, or what the client sent before it stopped sending.
// None when it takes longer than the deadline, fails, or is longer than the proxy reads (its
// headers could not all be seen).
std::optional<std::string> read_request_head(TcpSocket& socket, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  std::string head;
  std::array<char, kRequestBytes> buffer;
  while (head.size() < kRequestBytes) {
    if (!socket.wait_readable(deadline)) return std::nullopt;
    const std::ptrdiff_t n = socket.read_some(buffer.data(), kRequestBytes - head.size());
    if (n < 0) return std::nullopt;
    if (n == 0) return head;
    head.append(buffer.data(), static_cast<std::size_t>(n));
    if (head.find("\r\n\r\n") != std::string::npos || head.find("\n\n") != std::string::npos) {
      return head;
    }
  }
  return std::nullopt;
}

}  // namespace

void handle_proxy_connection(std::shared_ptr<const ProxyContext> context, TcpSocket socket) {
  // A client that hangs up must end only its own answer, never raise SIGPIPE for the process.
  sigset_t pipe_signal;
  sigemptyset(&pipe_signal);
  sigaddset(&pipe_signal, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe_signal, nullptr);
  const auto head = read_request_head(socket, context->head_timeout);
  if (!head || head->size() < kMinRequestBytes) return;
  // Web pages in the user's browser get nothing: the proxy asks its callers for no credentials.
  if (sent_by_web_page(*head)) return;
  std::string text = utf8_lossy(*head);
  if (text.starts_with("OPTIONS /media")) {
    socket.write_all(kPreflight);
  } else if (text.starts_with("GET /media")) {
    handle_get(*context, text, socket);
  }
}

void serve_video_proxy(TcpSocket listener, std::shared_ptr<const ProxyContext> context) {
  auto active = std::make_shared<std::atomic<std::size_t>>(0);
  for (;;) {
    AcceptResult accepted = accept_connection(listener);
    if (accepted.kind == AcceptResult::Kind::kListenerGone) return;
    if (accepted.kind == AcceptResult::Kind::kTransientError) continue;
    // Beyond the limit the connection closes unanswered (when it goes out of scope).
    if (active->load() >= kMaxProxyConnections) continue;
    ++*active;
    try {
      std::thread([context, active, socket = std::move(accepted.connection)]() mutable {
        handle_proxy_connection(std::move(context), std::move(socket));
        --*active;
      }).detach();
    } catch (const std::system_error&) {
      // No thread for this one: it closes, and the proxy keeps its port and goes on.
      --*active;
      std::this_thread::sleep_for(kThreadBackoff);
    }
  }
}

void run_video_proxy_server(std::shared_ptr<const ProxyContext> context) {
  auto listener = listen_loopback(kProxyPort);
  if (!listener) return;
  context->log("Video Proxy Server running on http://127.0.0.1:1422");
  serve_video_proxy(std::move(*listener), std::move(context));
}

}  // namespace kolvane
