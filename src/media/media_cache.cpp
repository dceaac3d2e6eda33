/*
 * Keeps the media cache's files on disk and parses the short texts that describe them. Body and
 * `.meta` bytes go first to a temporary in the same folder and reach their final name by a rename,
 * which replaces an older file in one step. A CacheFill owns its temporary from begin() until
 * finish(), or until its destructor when finish() is not called; the `.meta` is written
 * separately, after the body. remove_stale_temporaries recognises leftovers by the names that
 * temporary_for gives.
 */
#include "media/media_cache.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <fstream>
#include <iterator>
#include <limits>
#include <system_error>
#include <utility>

#include "base/drive_file_id.h"

namespace kolvane {
namespace fs = std::filesystem;
namespace {

// A temporary name unique to this fill: "<final name>.<pid>-<sequence>.tmp".
fs::path temporary_for(const fs::path& final_path) {
  // The process id tells processes apart and the counter tells the fills of one process apart, on
  // whatever thread they run.
  static std::atomic<std::uint64_t> sequence{0};
  fs::path temp = final_path;
  temp += "." + std::to_string(::getpid()) + "-" + std::to_string(++sequence) + ".tmp";
  return temp;
}

// Whether a name is one that temporary_for gives: a cache file's name (an id, or an id with
// ".head" or ".meta") and ".<digits>-<digits>.tmp".
bool is_temporary_name(std::string_view name) {
  // Peels the name from its end: "abc.head.4711-3.tmp" loses ".tmp", "3", "-", "4711" and ".",
  // then ".head", and "abc" is left for the id check.
  constexpr std::string_view kSuffix = ".tmp";
  if (!name.ends_with(kSuffix)) return false;
  name.remove_suffix(kSuffix.size());
  const auto digits = [&name] {
    std::size_t count = 0;
    while (!name.empty() && name.back() >= '0' && name.back() <= '9') {
      name.remove_suffix(1);
      ++count;
    }
    return count > 0;
  };
  if (!digits() || !name.ends_with('-')) return false;
  name.remove_suffix(1);
  if (!digits() || !name.ends_with('.')) return false;
  name.remove_suffix(1);
  for (const std::string_view suffix : {".head", ".meta"}) {
    if (name.ends_with(suffix)) {
      name.remove_suffix(suffix.size());
      break;
    }
  }
  return is_valid_cache_id(name);
}

bool write_all(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0 && errno == EINTR) continue;
    // A short write goes round again with the rest; a zero counts as a failure, since repeating it
    // might never end.
    if (n <= 0) return false;
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

}  // namespace

std::size_t remove_stale_temporaries(const fs::path& dir, fs::file_time_type now) {
  std::size_t removed = 0;
  std::error_code error;
  for (fs::directory_iterator it(dir, error), end; !error && it != end; it.increment(error)) {
    const fs::directory_entry& entry = *it;
    std::error_code ignored;
    // The entry's own status, never that of what a link points at: fills make regular files
    // only, so the time read next is the entry's own.
    if (!is_temporary_name(entry.path().filename().string()) ||
        !fs::is_regular_file(entry.symlink_status(ignored))) {
      continue;
    }
    const auto written = entry.last_write_time(ignored);
    // A write time later than `now` gives a negative age, so such a file stays.
    if (ignored || now - written < kStaleTemporaryAge) continue;
    if (fs::remove(entry.path(), ignored)) ++removed;
  }
  return removed;
}

bool is_valid_cache_id(std::string_view id) { return is_drive_file_id(id); }

std::string encode_path_segment(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    // A plain char may be negative, and shifting it would index kHex out of bounds. As unsigned,
    // "/" (0x2F) gives 2 and 15, hence "%2F".
    const auto byte = static_cast<unsigned char>(c);
    const bool unreserved = (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') ||
                            (byte >= '0' && byte <= '9') || byte == '-' || byte == '_' ||
                            byte == '.' || byte == '~';
    if (unreserved) {
      out += c;
    } else {
      out += '%';
      out += kHex[byte >> 4];
      out += kHex[byte & 0xF];
    }
  }
  return out;
}

std::optional<std::uint64_t> parse_u64(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    // Tested before multiplying, since unsigned arithmetic would wrap silently. With value
    // 1844674407370955161, a digit 5 gives exactly the 64-bit maximum and passes; a digit 6 lowers
    // the limit to 1844674407370955160 and is refused.
    if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

std::optional<std::uint64_t> content_range_total(std::string_view value) {
  const std::size_t slash = value.find('/');
  if (slash == std::string_view::npos) return std::nullopt;
  return parse_u64(value.substr(slash + 1)).value_or(0);
}

// None of the three path functions checks the id, so is_valid_cache_id has to pass first: an
// absolute path as `id` would replace `dir` altogether.
fs::path cache_complete_path(const fs::path& dir, std::string_view id) { return dir / id; }

fs::path cache_head_path(const fs::path& dir, std::string_view id) {
  return dir / (std::string(id) + ".head");
}

fs::path cache_meta_path(const fs::path& dir, std::string_view id) {
  return dir / (std::string(id) + ".meta");
}

CacheMeta parse_cache_meta(std::string_view text) {
  CacheMeta meta;
  const std::size_t bar = text.find('|');
  meta.type = std::string(text.substr(0, bar));
  if (bar != std::string_view::npos) {
    std::string_view rest = text.substr(bar + 1);
    // "video/mp4|1000|x" leaves "1000|x" after the first bar and "1000" here. Nothing is trimmed,
    // so a line break after the number makes the total 0.
    rest = rest.substr(0, rest.find('|'));
    meta.total = parse_u64(rest).value_or(0);
  }
  return meta;
}

std::string format_cache_meta(std::string_view type, std::uint64_t total) {
  return std::string(type) + "|" + std::to_string(total);
}

std::string format_kept_meta(std::string_view type, std::uint64_t total, bool total_from_length,
                             bool body_complete) {
  // The condition groups as (total_from_length && !body_complete): a declared 1000 after a broken
  // body is written as 0, while a 1000 from Content-Range stays.
  return format_cache_meta(type, total_from_length && !body_complete ? 0 : total);
}

std::optional<CacheMeta> read_cache_meta(const fs::path& dir, std::string_view id) {
  std::ifstream file(cache_meta_path(dir, id), std::ios::binary);
  if (!file) return std::nullopt;
  const std::string text{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
  if (file.bad()) return std::nullopt;
  return parse_cache_meta(text);
}

void write_cache_meta(const fs::path& dir, std::string_view id, std::string_view text) {
  const fs::path final_path = cache_meta_path(dir, id);
  const fs::path temp = temporary_for(final_path);
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return;
  const bool written = write_all(fd, text);
  ::close(fd);
  std::error_code error;
  if (written) fs::rename(temp, final_path, error);
  // After a failed write or rename the temporary goes and the previous `.meta` stays as it was.
  if (!written || error) fs::remove(temp, error);
}

void drop_cache_entry(const fs::path& dir, std::string_view id) {
  std::error_code ignored;
  for (const fs::path& path :
       {cache_meta_path(dir, id), cache_head_path(dir, id), cache_complete_path(dir, id)}) {
    fs::remove(path, ignored);
  }
}

std::optional<CacheFill> CacheFill::begin(const fs::path& dir, std::string_view id, Kind kind) {
  CacheFill fill;
  fill.m_kind = kind;
  fill.m_final = kind == Kind::kHead ? cache_head_path(dir, id) : cache_complete_path(dir, id);
  fill.m_temp = temporary_for(fill.m_final);
  fill.m_fd = ::open(fill.m_temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fill.m_fd < 0) return std::nullopt;
  return fill;
}

// A descriptor of 0 or more marks the owner of the temporary. Setting the source to -1 keeps its
// destructor from closing the descriptor and removing the file that this object now fills.
CacheFill::CacheFill(CacheFill&& other) noexcept
    : m_fd(std::exchange(other.m_fd, -1)),
      m_temp(std::move(other.m_temp)),
      m_final(std::move(other.m_final)),
      m_kind(other.m_kind),
      m_failed(other.m_failed),
      m_written(other.m_written) {}

CacheFill::~CacheFill() {
  if (m_fd < 0) return;
  ::close(m_fd);
  std::error_code error;
  fs::remove(m_temp, error);
}

void CacheFill::write(std::string_view chunk) {
  // After one failed write the later chunks are skipped, so the temporary never has a gap.
  // m_written counts whole chunks only, not the bytes of a chunk that got through before its
  // failure.
  if (m_failed || m_fd < 0) return;
  if (write_all(m_fd, chunk)) {
    m_written += chunk.size();
  } else {
    m_failed = true;
  }
}

bool CacheFill::finish(bool body_complete) {
  if (m_fd < 0) return false;
  // An empty head would only stand in the way of a later fill.
  const bool keep = !m_failed && (m_kind == Kind::kHead ? m_written > 0 : body_complete);
  std::error_code error;
  if (keep) fs::rename(m_temp, m_final, error);
  ::close(m_fd);
  // Ends the ownership, so the destructor does not close the descriptor a second time and a second
  // finish() does nothing.
  m_fd = -1;
  if (!keep || error) fs::remove(m_temp, error);
  return keep && !error;
}

}  // namespace kolvane
