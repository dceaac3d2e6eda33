#pragma once

// The media cache: one flat folder (`media_cache` in the data folder) of Drive files, each named
// after its Drive file id F:
//   F          the complete file
//   F.head     a prefix of the file (its length is whatever is on disk)
//   F.meta     "type|total" or "type" (read it with read_cache_meta)
//   *.tmp      temporaries of fills in progress; never read
// Files for an id never change their bytes, so nothing expires and nothing is deleted but the
// temporaries that an ended or crashed run left behind (remove_stale_temporaries, at start), and
// an entry whose size Drive answers differently (drop_cache_entry): the file was replaced there.
// Body files reach their names only by a rename, so readers see an old or a new file, never a half
// one.
//
//   if (!is_valid_cache_id(id)) refuse();             // before touching any path
//   auto meta = read_cache_meta(dir, id);             // nullopt when missing or unreadable
//   if (auto fill = CacheFill::begin(dir, id, CacheFill::Kind::kHead)) {
//     for (each chunk) fill->write(chunk);
//     if (fill->finish(body_ended_cleanly))           // renames into place (see finish)
//       write_cache_meta(dir, id, format_cache_meta(type, total));   // only what is kept
//   }

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace kolvane {

// The head that the `media` scheme keeps: the first 3 MiB.
inline constexpr std::uint64_t kHeadBytes = 3 * 1024 * 1024;
// Chunk size for reading upstream bodies and filling cache files.
inline constexpr std::size_t kCacheChunkBytes = 32768;

// A Drive file id: letters, digits, "-" and "_", nothing else. Only such an id names cache files
// or goes to Drive: with no "." in an id, no id names another's ".head" or ".meta", and none
// is a path segment ("." or "..") that would address something other than one file.
bool is_valid_cache_id(std::string_view id);

// Percent-encodes everything but letters, digits and "-_.~", for putting an id into a URL.
std::string encode_path_segment(std::string_view text);

// An unsigned 64-bit decimal with an optional leading "+", nothing trimmed; nullopt otherwise.
std::optional<std::uint64_t> parse_u64(std::string_view text);

// The size after the "/" of a Content-Range value ("bytes 0-99/1000" -> 1000; 0 when it is "*" or
// unreadable); nullopt when the value has no "/".
std::optional<std::uint64_t> content_range_total(std::string_view value);

std::filesystem::path cache_complete_path(const std::filesystem::path& dir, std::string_view id);
std::filesystem::path cache_head_path(const std::filesystem::path& dir, std::string_view id);
std::filesystem::path cache_meta_path(const std::filesystem::path& dir, std::string_view id);

struct CacheMeta {
  std::string type;         // the upstream Content-Type as given; may be empty
  std::uint64_t total = 0;  // size of the whole file; 0 when unknown
};

// Reads a `.meta` text: the type before the first "|", the total after it (0 when missing or not
// a number); further fields are ignored.
CacheMeta parse_cache_meta(std::string_view text);
std::string format_cache_meta(std::string_view type, std::uint64_t total);

// The `.meta` text for a body just kept. After a body cut short by an error, a total that only
// its Content-Length declared is left unknown (0): the declared length may be what was wrong,
// and nothing would correct it later. A Content-Range total stands either way.
std::string format_kept_meta(std::string_view type, std::uint64_t total, bool total_from_length,
                             bool body_complete);

// nullopt when the `.meta` is missing or cannot be read.
std::optional<CacheMeta> read_cache_meta(const std::filesystem::path& dir, std::string_view id);

// Replaces the `.meta` text in one step (written aside, then renamed); failures are ignored.
void write_cache_meta(const std::filesystem::path& dir, std::string_view id, std::string_view text);

// Removes the complete file, the head and the `.meta` of an id, which described a version of the
// file that Drive no longer has; errors are ignored. A reader that holds one of them open keeps it.
void drop_cache_entry(const std::filesystem::path& dir, std::string_view id);

// A temporary this much older than the start was left by a fill that never finished.
inline constexpr std::chrono::hours kStaleTemporaryAge{1};

// Removes the folder's fill temporaries last written more than kStaleTemporaryAge before `now`;
// answers how many went. Touches nothing else; errors are skipped. Reads the whole folder, so it
// runs off the event loop.
std::size_t remove_stale_temporaries(const std::filesystem::path& dir,
                                     std::filesystem::file_time_type now);

// One fill of a body file through a temporary of its own, so that fills of the same id running
// at once never mix their bytes; the last one to finish wins the final name.
class CacheFill {
 public:
  enum class Kind { kHead, kComplete };

  // nullopt when the temporary cannot be created: the caller uses the body without caching it.
  static std::optional<CacheFill> begin(const std::filesystem::path& dir, std::string_view id,
                                        Kind kind);

  CacheFill(CacheFill&& other) noexcept;
  CacheFill& operator=(CacheFill&&) = delete;
  // Drops the temporary unless finish() has put it into place.
  ~CacheFill();

  // A failed write spoils the fill: finish() will then drop it.
  void write(std::string_view chunk);

  // `body_complete`: the body reached its end without a read error. A head that is not empty
  // goes into place either way (a shorter head is still a prefix); a complete file only when the
  // whole body came.
  // Nothing goes into place after a failed write. Answers whether the file took its name, so
  // that its `.meta` is written only then.
  bool finish(bool body_complete);

  std::uint64_t bytes_written() const { return m_written; }

 private:
  CacheFill() = default;
  int m_fd = -1;
  std::filesystem::path m_temp;
  std::filesystem::path m_final;
  Kind m_kind = Kind::kHead;
  bool m_failed = false;
  std::uint64_t m_written = 0;
};

}  // namespace kolvane
