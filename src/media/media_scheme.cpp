#include "media/media_scheme.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <limits>
#include <mutex>
#include <span>
#include <system_error>
#include <thread>
#include <utility>

#include "base/stdout_log.h"
#include "media/media_cache.h"
#include "media/query_decoding.h"

namespace kolvane {
namespace fs = std::filesystem;
namespace {

// Disk reads of a streamed whole-file answer.
constexpr std::size_t kStreamChunkBytes = 256 * 1024;
constexpr std::string_view kCacheFolder = "media_cache";

// Size of a regular file, or nullopt when it is missing or cannot be looked at.
std::optional<std::uint64_t> regular_file_size(const fs::path& path) {
  std::error_code error;
  if (!fs::is_regular_file(path, error)) return std::nullopt;
  const auto size = fs::file_size(path, error);
  if (error) return std::nullopt;
  return size;
}

class FileHandle {
 public:
  explicit FileHandle(const fs::path& path) : m_fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {}
  ~FileHandle() {
    if (m_fd >= 0) ::close(m_fd);
  }
  FileHandle(const FileHandle&) = delete;
  FileHandle& operator=(const FileHandle&) = delete;
  bool is_open() const { return m_fd >= 0; }

  // Up to `length` bytes from `offset`; fewer at the end of the file, nullopt on an error.
  std::optional<std::string> read_at(std::uint64_t offset, std::uint64_t length) const {
    std::string bytes(length, '\0');
    std::size_t got = 0;
    while (got < length) {
      const ssize_t n =
          ::pread(m_fd, bytes.data() + got, length - got, static_cast<off_t>(offset + got));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return std::nullopt;
      if (n == 0) break;
      got += static_cast<std::size_t>(n);
    }
    bytes.resize(got);
    return bytes;
  }

 private:
  int m_fd;
};

std::optional<std::string> read_file_part(const fs::path& path, std::uint64_t offset,
                                          std::uint64_t length) {
  const FileHandle file(path);
  if (!file.is_open()) return std::nullopt;
  return file.read_at(offset, length);
}

// Every answer, an error too, is one the page may read, Content-Range included: it tells "not
// there" from "Drive failed", and where a file ends.
MediaHeaders readable_by_the_page() {
  return {{"Access-Control-Allow-Origin", "*"}, {"Access-Control-Expose-Headers", "Content-Range"}};
}

MediaHeaders answer_headers(std::string_view type) {
  // The page only embeds media: a cached file opened as a document must neither be sniffed into
  // another type nor run script at the origin that serves the cache.
  MediaHeaders headers{{"Access-Control-Allow-Origin", "*"},
                       {"Cache-Control", "public, max-age=31536000"},
                       {"Accept-Ranges", "bytes"},
                       {"Content-Type", std::string(type)},
                       {"X-Content-Type-Options", "nosniff"},
                       {"Content-Security-Policy", "sandbox"}};
  headers.push_back(readable_by_the_page().back());
  return headers;
}

void answer_status(MediaResponder& out, int status) {
  out.respond(status, readable_by_the_page(), {});
}

// A range that starts past the end of a file of known size.
void answer_unsatisfiable(MediaResponder& out, std::uint64_t total) {
  MediaHeaders headers = readable_by_the_page();
  if (total > 0) headers.emplace_back("Content-Range", "bytes */" + std::to_string(total));
  out.respond(416, headers, {});
}

// What the worker knows about the file while it looks for bytes.
struct FileFacts {
  std::string type;
  std::uint64_t total = 0;
};

// What an upstream answer told of the file, for the `.meta` once its bytes are kept.
struct LearnedFacts {
  bool total_from_length = false;
  std::string meta(const FileFacts& facts, bool body_complete) const {
    return format_kept_meta(facts.type, facts.total, total_from_length, body_complete);
  }
};

// Answers bytes held in memory: 200, or 206 with their Content-Range.
void answer_bytes(MediaResponder& out, const MediaPlan& plan, const FileFacts& facts,
                  const std::string& body, bool partial) {
  if (body.empty()) return answer_status(out, 404);
  // A type that cannot be a header value (a hand-edited .meta) cannot be answered.
  if (!http::is_visible_text(facts.type)) return answer_status(out, 500);
  partial = partial || (plan.range_mode && plan.start != 0);
  MediaHeaders headers = answer_headers(facts.type);
  if (partial) {
    const std::uint64_t last = plan.start + body.size() - 1;
    headers.emplace_back("Content-Range",
                         "bytes " + std::to_string(plan.start) + "-" + std::to_string(last) + "/" +
                             (facts.total > 0 ? std::to_string(facts.total) : "*"));
  }
  out.respond(partial ? 206 : 200, headers, body);
}

// Streams a cached file whole, as a 200. false when its first bytes cannot be read, so the file
// counts as missing.
bool stream_cached_file(MediaResponder& out, const fs::path& path, std::uint64_t size,
                        const FileFacts& facts) {
  const FileHandle file(path);
  if (!file.is_open()) return false;
  auto chunk = file.read_at(0, std::min<std::uint64_t>(kStreamChunkBytes, size));
  if (!chunk || chunk->empty()) return false;
  if (!http::is_visible_text(facts.type)) {
    answer_status(out, 500);
    return true;
  }
  if (out.begin(200, answer_headers(facts.type), size)) {
    std::uint64_t offset = 0;
    while (chunk && !chunk->empty() && out.write(*chunk)) {
      offset += chunk->size();
      if (offset >= size) break;
      chunk = file.read_at(offset, std::min<std::uint64_t>(kStreamChunkBytes, size - offset));
    }
    // A read error leaves the answer unended: the page sees a cut body, not a short file.
    if (!chunk) return true;
  }
  out.end();
  return true;
}

// Learns the type and total from the upstream file answer; none when its Content-Range has no
// total to read, so that there is nothing to describe.
std::optional<LearnedFacts> learn_file_facts(const http::Response& response, FileFacts& facts) {
  const auto visible = [&](std::string_view name) -> std::optional<std::string_view> {
    const auto value = response.header(name);
    if (value && http::is_visible_text(*value)) return value;
    return std::nullopt;
  };
  if (const auto type = visible("Content-Type")) facts.type = std::string(*type);
  LearnedFacts learned;
  if (const auto range = visible("Content-Range")) {
    const auto total = content_range_total(*range);
    if (!total) return std::nullopt;
    facts.total = *total;
  } else if (const auto length = visible("Content-Length")) {
    facts.total = parse_u64(*length).value_or(0);
    learned.total_from_length = true;
  }
  return learned;
}

// The file's size as Drive's answer gives it: the total of a part's Content-Range, or the length
// of a whole file; none when the answer does not say.
std::optional<std::uint64_t> size_in_answer(const http::Response& response) {
  if (const auto range = response.header("Content-Range")) {
    const auto total = http::is_visible_text(*range) ? content_range_total(*range) : std::nullopt;
    if (total && *total > 0) return total;
    return std::nullopt;
  }
  if (response.status() != 200) return std::nullopt;
  const auto length = response.header("Content-Length");
  const auto size = length ? parse_u64(*length) : std::nullopt;
  if (size && *size > 0) return size;
  return std::nullopt;
}

// One transfer from Drive and the page it is for. When the page goes away (the responder tells,
// on another thread, or a write fails), a transfer that fills the cache runs on only when it is
// near its end and a place among the fills without asker is free; any other stops at once, and
// so does the client's wait for Drive.
class UpstreamWatch {
 public:
  explicit UpstreamWatch(std::shared_ptr<FillsWithoutAsker> fills) : m_fills(std::move(fills)) {}

  std::shared_ptr<const std::atomic<bool>> stop_flag() const { return m_stop; }
  bool stopped() const { return *m_stop; }

  // The transfer now fills the cache, `expected` bytes in all when known.
  void filling(std::optional<std::uint64_t> expected) {
    std::lock_guard lock(m_mutex);
    m_filling = true;
    m_expected = expected;
  }
  void received(std::uint64_t bytes) {
    std::lock_guard lock(m_mutex);
    m_received += bytes;
  }
  void asker_gone() {
    std::lock_guard lock(m_mutex);
    if (m_gone || m_finished) return;
    m_gone = true;
    const bool near_end = m_filling && m_expected && *m_expected >= m_received &&
                          *m_expected - m_received <= kFinishWithoutAskerBytes;
    if (near_end && m_fills->try_take()) {
      m_holds_place = true;
    } else {
      *m_stop = true;
    }
  }
  // The transfer has ended: a place it took is free again, and a later notice changes nothing.
  void finish() {
    std::lock_guard lock(m_mutex);
    m_finished = true;
    if (m_holds_place) m_fills->give_back();
    m_holds_place = false;
  }

 private:
  std::shared_ptr<FillsWithoutAsker> m_fills;
  std::shared_ptr<std::atomic<bool>> m_stop = std::make_shared<std::atomic<bool>>(false);
  std::mutex m_mutex;
  bool m_filling = false;
  bool m_gone = false;
  bool m_finished = false;
  bool m_holds_place = false;
  std::optional<std::uint64_t> m_expected;
  std::uint64_t m_received = 0;
};

// Reads up to `limit` body bytes (after dropping `skip` bytes). `ended`: the body's end was seen;
// `stopped`: the page went away and the transfer was not to run on.
struct BodyRead {
  std::string bytes;
  bool ended = false;
  bool failed = false;
  bool stopped = false;
};
BodyRead read_body(http::Response& response, UpstreamWatch& watch, std::uint64_t skip,
                   std::uint64_t limit, std::optional<CacheFill>* fill = nullptr) {
  BodyRead result;
  std::array<char, kCacheChunkBytes> chunk;
  const auto read = [&](std::size_t want) {
    auto n = response.read(std::span(chunk.data(), want));
    if (watch.stopped()) result.stopped = true;
    return n;
  };
  while (skip > 0) {
    auto n = read(std::min<std::uint64_t>(chunk.size(), skip));
    if (result.stopped) return result;
    if (!n || n.value() == 0) {
      result.failed = !n;
      result.ended = true;
      return result;
    }
    skip -= n.value();
  }
  while (result.bytes.size() < limit) {
    auto n = read(std::min<std::uint64_t>(chunk.size(), limit - result.bytes.size()));
    if (result.stopped) break;
    if (!n) {
      result.failed = true;
      break;
    }
    if (n.value() == 0) {
      result.ended = true;
      break;
    }
    const std::string_view piece(chunk.data(), n.value());
    if (fill && *fill) (*fill)->write(piece);
    result.bytes.append(piece);
    watch.received(piece.size());
  }
  return result;
}

// Whole-file mode with the file (200): the body goes to the page as it arrives and into the
// complete file, which only reaches its name when the whole body came; its `.meta` follows it.
void stream_upstream_file(MediaResponder& out, http::Response& response, UpstreamWatch& watch,
                          const fs::path& cache, std::string_view id, const FileFacts& facts,
                          const std::optional<LearnedFacts>& learned) {
  std::optional<std::uint64_t> length;
  if (const auto declared = response.header("Content-Length")) length = parse_u64(*declared);
  std::optional<CacheFill> fill = CacheFill::begin(cache, id, CacheFill::Kind::kComplete);
  if (fill) watch.filling(length);
  std::array<char, kCacheChunkBytes> chunk;
  auto first = response.read(chunk);
  if (watch.stopped()) return answer_status(out, 502);
  if (!first || first.value() == 0) {
    if (fill) fill->finish(static_cast<bool>(first));
    // A body that broke off before its first byte is Drive's failure; an empty one holds nothing.
    return answer_status(out, first ? 404 : 502);
  }
  if (fill) fill->write(std::string_view(chunk.data(), first.value()));
  watch.received(first.value());

  const bool answerable = http::is_visible_text(facts.type);
  bool page_listens = answerable && out.begin(200, answer_headers(facts.type), length);
  if (page_listens) page_listens = out.write(std::string_view(chunk.data(), first.value()));
  if (answerable && !page_listens) watch.asker_gone();

  bool failed = false;
  for (;;) {
    if (watch.stopped()) return;  // the fill is dropped, and the answer stays unended
    if (!page_listens && !fill) break;
    auto n = response.read(chunk);
    if (watch.stopped()) return;
    if (!n) {
      failed = true;
      break;
    }
    if (n.value() == 0) break;
    const std::string_view piece(chunk.data(), n.value());
    if (fill) fill->write(piece);
    watch.received(piece.size());
    if (page_listens && !(page_listens = out.write(piece))) watch.asker_gone();
  }
  // A body cut short leaves no total behind that nothing would ever correct.
  if (fill && fill->finish(!failed) && learned) {
    write_cache_meta(cache, id, learned->meta(facts, true));
  }
  if (!answerable) return answer_status(out, 500);
  // After a read error the answer stays unended, so the page sees a cut body.
  if (!failed) out.end();
}

// Ends the watch when the worker leaves, however it leaves.
struct WatchEnd {
  std::shared_ptr<UpstreamWatch> watch;
  ~WatchEnd() { watch->finish(); }
};

void answer_from_upstream(MediaResponder& out, const MediaSchemeContext& context,
                          const fs::path& cache, const MediaQuery& query, const MediaPlan& plan,
                          bool media_expected, FileFacts facts) {
  const auto watch = std::make_shared<UpstreamWatch>(context.fills_without_asker);
  const WatchEnd watch_end{watch};
  out.when_gone([watch] { watch->asker_gone(); });

  http::ClientOptions options = upstream_client_options();
  options.cancel = watch->stop_flag();
  auto client = http::Client::create(options);
  if (!client) client = http::Client::create();
  if (!client) return answer_status(out, 404);

  std::optional<std::string> range;
  if (plan.range_mode) {
    range = "bytes=" + std::to_string(plan.start) + "-" + std::to_string(*plan.end);
  }
  DriveChainOptions chain;
  chain.media_expected = media_expected;
  DriveFetch fetched =
      fetch_drive_media(client.value(), context.upstream, query.file_id, query.token, range, chain);
  if (watch->stopped()) return answer_status(out, 502);
  const std::uint64_t cached_total = facts.total;
  if (!fetched.file && fetched.range_unsatisfiable) {
    // The range lies inside the size the cache knows, but past the end of Drive's file: the cache
    // holds another version of it.
    if (cached_total > 0) drop_cache_entry(cache, query.file_id);
    return answer_unsatisfiable(out, fetched.total);
  }
  // Only the file is taken: an error page must never reach the page (or the cache) as the file.
  if (!fetched.file) return answer_status(out, fetched.upstream_failed ? 502 : 404);
  http::Response& response = *fetched.file;
  const int status = response.status();

  // Drive's file is not the size the cache knows: it was replaced there. The old entry goes, and
  // this answer describes and fills it anew, so no answer mixes the two versions' bytes or sizes.
  if (const auto size = size_in_answer(response);
      cached_total > 0 && size && *size != cached_total) {
    drop_cache_entry(cache, query.file_id);
    facts = FileFacts{"video/mp4", 0};
  }
  std::optional<LearnedFacts> learned;
  if (facts.total == 0 || facts.type == "video/mp4") learned = learn_file_facts(response, facts);

  if (!plan.range_mode) {
    return stream_upstream_file(out, response, *watch, cache, query.file_id, facts, learned);
  }

  const std::uint64_t wanted = *plan.end - plan.start + 1;
  BodyRead body;
  if (plan.start == 0) {
    // The first range of a file fills its head with what Drive brings of it, at most 3 MiB.
    std::optional<CacheFill> fill = CacheFill::begin(cache, query.file_id, CacheFill::Kind::kHead);
    if (fill) {
      const auto length = response.header("Content-Length");
      const auto declared = length ? parse_u64(*length) : std::nullopt;
      watch->filling(declared ? std::optional(std::min(*declared, kHeadBytes)) : std::nullopt);
    }
    body = read_body(response, *watch, 0, kHeadBytes, &fill);
    if (body.stopped) return answer_status(out, 502);
    // A shorter head is still a prefix, and described once it is in place.
    if (fill && fill->finish(!body.failed) && learned) {
      write_cache_meta(cache, query.file_id, learned->meta(facts, !body.failed));
    }
  } else if (status == 200) {
    // The upstream ignored the range and sends the file from its first byte.
    body = read_body(response, *watch, plan.start, wanted);
  } else {
    body = read_body(response, *watch, 0, wanted);
  }
  if (body.stopped) return answer_status(out, 502);
  // Drive broke off before the first byte: it failed, the file is not missing.
  if (body.bytes.empty() && body.failed) return answer_status(out, 502);
  // A body longer than asked, or a whole-file answer that stopped before its end (at the head's
  // size or by a read error), is a part of the file.
  const bool cut = body.bytes.size() > wanted || (status != 206 && !body.ended);
  if (body.bytes.size() > wanted) body.bytes.resize(wanted);
  answer_bytes(out, plan, facts, body.bytes, status == 206 || cut);
}

// Makes sure the page gets one answer even when the worker fails on the way.
class AnswerOnce : public MediaResponder {
 public:
  explicit AnswerOnce(MediaResponder& out) : m_out(out) {}
  void respond(int status, const MediaHeaders& headers, std::string_view body) override {
    m_state = State::kDone;
    m_out.respond(status, headers, body);
  }
  bool begin(int status, const MediaHeaders& headers,
             std::optional<std::uint64_t> length) override {
    m_state = State::kStreaming;
    return m_out.begin(status, headers, length);
  }
  bool write(std::string_view chunk) override { return m_out.write(chunk); }
  void end() override {
    m_state = State::kDone;
    m_out.end();
  }
  void when_gone(std::function<void()> on_gone) override { m_out.when_gone(std::move(on_gone)); }
  // A started stream is left unended, which tells the page that its body was cut short.
  void finish_after_failure() {
    if (m_state == State::kNone) m_out.respond(500, readable_by_the_page(), {});
  }

 private:
  enum class State { kNone, kStreaming, kDone };
  MediaResponder& m_out;
  State m_state = State::kNone;
};

void serve_media_request(const MediaSchemeContext& context, const MediaRequest& request,
                         MediaResponder& out) {
  const auto data = context.data_dir ? context.data_dir() : Result<fs::path>(fail("no data dir"));
  if (!data) return answer_status(out, 500);
  const fs::path cache = data.value() / kCacheFolder;
  std::error_code ignored;
  fs::create_directories(cache, ignored);

  const MediaQuery query = parse_media_query(request.url);
  print_stdout_line("[PROXY] Otrzymano żądanie dla pliku: " + query.file_id);
  if (!is_valid_cache_id(query.file_id)) return answer_status(out, 400);

  const MediaRange range = parse_media_range(http::find_header(request.headers, "Range"));
  const auto meta = read_cache_meta(cache, query.file_id);
  FileFacts facts{meta ? meta->type : "video/mp4", meta ? meta->total : 0};
  const fs::path complete = cache_complete_path(cache, query.file_id);
  const fs::path head = cache_head_path(cache, query.file_id);
  const MediaPlan plan = choose_media_plan(range, facts.total);
  // A range that ends before it starts (asked so, or starting past the known end) has no bytes.
  if (plan.range_mode && *plan.end < plan.start) return answer_unsatisfiable(out, facts.total);

  if (const auto size = regular_file_size(complete)) {
    if (facts.total == 0) facts.total = *size;
    if (!plan.range_mode) {
      if (*size > 0 && stream_cached_file(out, complete, *size, facts)) return;
    } else if (plan.start < *size) {
      const std::uint64_t last = std::min(*plan.end, *size - 1);
      const auto bytes = read_file_part(complete, plan.start, last - plan.start + 1);
      if (bytes && !bytes->empty()) return answer_bytes(out, plan, facts, *bytes, true);
    }
  }

  // A head answers only what it holds whole: a shorter one is never the answer to more, so the
  // rest comes from Drive when it can.
  if (const auto size = regular_file_size(head); size && *size > 0) {
    if (!plan.range_mode) {
      // A head as long as the whole file is the file.
      if (facts.total > 0 && *size == facts.total && stream_cached_file(out, head, *size, facts)) {
        return;
      }
    } else if (plan.start < *size &&
               (query.token.empty() || head_answers(plan, *size, facts.total))) {
      const std::uint64_t last = std::min(*size - 1, *plan.end);
      const auto bytes = read_file_part(head, plan.start, last - plan.start + 1);
      if (bytes && !bytes->empty()) return answer_bytes(out, plan, facts, *bytes, true);
    }
  }

  if (query.token.empty()) return answer_status(out, 404);
  answer_from_upstream(out, context, cache, query, plan, asks_for_media(request.headers),
                       std::move(facts));
}

}  // namespace

MediaQuery parse_media_query(std::string_view url) {
  std::string_view query;
  if (const auto mark = url.find('?'); mark != std::string_view::npos) {
    query = url.substr(mark + 1);
    query = query.substr(0, query.find('?'));
  }
  std::optional<std::string_view> file_id;
  std::optional<std::string_view> token;
  const auto take = [](std::string_view piece, std::string_view key,
                       std::optional<std::string_view>& slot) {
    if (slot || !piece.starts_with(key)) return;
    while (piece.starts_with(key)) piece.remove_prefix(key.size());
    slot = piece;
  };
  while (true) {
    const auto amp = query.find('&');
    const std::string_view piece = query.substr(0, amp);
    take(piece, "fileId=", file_id);
    take(piece, "token=", token);
    if (amp == std::string_view::npos) break;
    query.remove_prefix(amp + 1);
  }
  return {decode_query(file_id.value_or("")), decode_query(token.value_or(""))};
}

MediaRange parse_media_range(std::optional<std::string_view> header) {
  MediaRange range;
  if (!header || !http::is_visible_text(*header)) return range;
  range.ranged = true;
  const std::string_view value = http::trim_blanks(*header);
  constexpr std::string_view kUnit = "bytes=";
  if (!value.starts_with(kUnit)) return range;
  const std::string_view spec = value.substr(kUnit.size());
  const auto dash = spec.find('-');
  if (dash == std::string_view::npos || spec.find('-', dash + 1) != std::string_view::npos) {
    return range;
  }
  range.start = parse_u64(http::trim_blanks(spec.substr(0, dash))).value_or(0);
  const std::string_view end = http::trim_blanks(spec.substr(dash + 1));
  if (!end.empty()) range.end = parse_u64(end).value_or(0);
  return range;
}

bool asks_for_media(const MediaHeaders& headers) {
  constexpr std::string_view kKinds[] = {"image", "video", "audio"};
  // An element's load names its element; a script's fetch may name the types it takes.
  const auto destination = http::find_header(headers, "Sec-Fetch-Dest");
  const auto accept = http::find_header(headers, "Accept");
  const std::string_view first_type =
      accept ? http::trim_blanks(accept->substr(0, accept->find_first_of(",;"))) : "";
  for (const std::string_view kind : kKinds) {
    if (destination && http::equals_ignoring_case(http::trim_blanks(*destination), kind)) {
      return true;
    }
    if (first_type.size() > kind.size() && first_type[kind.size()] == '/' &&
        http::equals_ignoring_case(first_type.substr(0, kind.size()), kind)) {
      return true;
    }
  }
  return false;
}

MediaPlan choose_media_plan(const MediaRange& range, std::uint64_t total) {
  constexpr std::uint64_t kSpan = kRangeAnswerBytes - 1;
  if (!range.ranged) return {false, 0, std::nullopt, false};
  const std::uint64_t max = std::numeric_limits<std::uint64_t>::max();
  std::uint64_t end = range.start > max - kSpan ? max : range.start + kSpan;
  if (range.end) end = std::min(end, *range.end);
  if (total > 0) end = std::min(end, total - 1);
  return {true, range.start, end, !range.end};
}

bool head_answers(const MediaPlan& plan, std::uint64_t head_size, std::uint64_t total) {
  if (!plan.range_mode || !plan.end) return false;
  if (head_size > *plan.end) return true;
  if (total > 0 && head_size >= total) return true;
  return plan.open_ended && head_size >= kHeadBytes;
}

bool FillsWithoutAsker::try_take() {
  std::size_t running = m_running.load();
  while (running < kMaxFillsWithoutAsker) {
    if (m_running.compare_exchange_weak(running, running + 1)) return true;
  }
  return false;
}

void FillsWithoutAsker::give_back() { --m_running; }

void handle_media_request(const MediaSchemeContext& context, const MediaRequest& request,
                          MediaResponder& responder) {
  AnswerOnce out(responder);
  try {
    serve_media_request(context, request, out);
  } catch (...) {
    out.finish_after_failure();
  }
}

void handle_media_scheme(std::shared_ptr<const MediaSchemeContext> context, MediaRequest request,
                         std::shared_ptr<MediaResponder> responder) {
  if (request.method == "OPTIONS") {
    responder->respond(200,
                       {{"Access-Control-Allow-Origin", "*"},
                        {"Access-Control-Allow-Methods", "GET, OPTIONS"},
                        {"Access-Control-Allow-Headers", "Range, Authorization, Content-Type"}},
                       {});
    return;
  }
  try {
    std::thread([context, request = std::move(request), responder] {
      handle_media_request(*context, request, *responder);
    }).detach();
  } catch (const std::system_error&) {
    responder->respond(500, readable_by_the_page(), {});
  }
}

}  // namespace kolvane
