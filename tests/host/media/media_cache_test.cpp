/*
 * Exercises the on-disk media cache against real files in temporary folders. A fill goes through
 * begin, write and finish: its bytes collect in a temporary beside the cache, and finish either
 * renames that onto the final name or discards it. The tests therefore read the folder before and
 * after finish and compare exact listings, which also reveals a forgotten temporary. The other
 * tests cover which ids may become file names, how a .meta text turns into type and total, and
 * which old temporaries the cleanup may delete.
 */
#include "media/media_cache.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <csignal>

#include <thread>
#include <vector>

#include "test_support.h"

namespace kolvane {
namespace {

namespace fs = std::filesystem;
using testing::names_in;
using testing::read_file;
using testing::write_file;

std::time_t now_seconds() { return std::time(nullptr); }

TEST(MediaCache, AcceptsOnlyIdsThatStayInsideTheFolder) {
  using namespace std::string_literals;
  // The s suffix keeps the zero byte inside "a\0b"; as a plain literal it would end there and
  // arrive as the valid id "a". A dot is refused anywhere, because .head, .meta and .tmp names sit
  // in the same folder and an id such as "good1.head" would land on another id's head.
  const std::pair<std::string, bool> cases[] = {
      {"1AbC_d-9", true},    {"abc", true},         {"a.b", false},  {"", false},
      {".", false},          {"..", false},         {"a/b", false},  {"a\\b", false},
      {"C:x", false},        {"x..y", false},       {"../x", false}, {"a\0b"s, false},
      {"good1.head", false}, {"good1.meta", false}, {"a b", false},  {"a\xc3\xa9", false},
      {"A.1-2.tmp", false},  {"-_", true},
  };
  for (const auto& [id, valid] : cases) EXPECT_EQ(is_valid_cache_id(id), valid) << id;
}

TEST(MediaCache, NamesEveryFileAfterTheId) {
  const fs::path dir = "/cache";
  EXPECT_EQ(cache_complete_path(dir, "1AbC_d-9"), "/cache/1AbC_d-9");
  EXPECT_EQ(cache_head_path(dir, "1AbC_d-9"), "/cache/1AbC_d-9.head");
  EXPECT_EQ(cache_meta_path(dir, "1AbC_d-9"), "/cache/1AbC_d-9.meta");
}

TEST(MediaCache, ReadsMetaLeniently) {
  struct Case {
    std::string text;
    std::string type;
    std::uint64_t total;
  };
  // The type is the text before the first bar. A number that does not parse whole becomes 0, the
  // value for an unknown total: "12a", " 42" with its leading space, and 18446744073709551616, one
  // more than 64 bits hold. A plus sign is accepted, and a second bar ends the number.
  const Case cases[] = {
      {"video/webm", "video/webm", 0},
      {"image/png|12a", "image/png", 0},
      {"", "", 0},
      {"video/mp4|52428800|x", "video/mp4", 52428800},
      {"video/mp4|+42", "video/mp4", 42},
      {"video/mp4| 42", "video/mp4", 0},
      {"video/mp4|", "video/mp4", 0},
      {"text/plain; charset=utf-8|10", "text/plain; charset=utf-8", 10},
      {"a|18446744073709551615", "a", 18446744073709551615u},
      {"a|18446744073709551616", "a", 0},
  };
  testing::TempDir dir;
  for (const Case& c : cases) {
    const CacheMeta parsed = parse_cache_meta(c.text);
    EXPECT_EQ(parsed.type, c.type) << c.text;
    EXPECT_EQ(parsed.total, c.total) << c.text;
    write_file(cache_meta_path(dir.path(), "id"), c.text);
    const auto read = read_cache_meta(dir.path(), "id");
    ASSERT_TRUE(read);
    EXPECT_EQ(read->type, c.type);
  }
  // A missing .meta gives no value at all, unlike the empty one above, which gives an empty type
  // and total 0.
  EXPECT_FALSE(read_cache_meta(dir.path(), "missing"));
  write_cache_meta(dir.path(), "w", format_cache_meta("video/mp4", 52428800));
  EXPECT_EQ(read_file(cache_meta_path(dir.path(), "w")), "video/mp4|52428800");
  EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"id.meta", "w.meta"}));
}

TEST(MediaCache, FillsReachTheirNameOnlyWhenSound) {
  struct Case {
    const char* name;
    CacheFill::Kind kind;
    bool body_complete;
    bool write_fails;
    bool lands;
  };
  // A cut body disqualifies a complete file but not a head, since any prefix of the file is still
  // a valid head. A failed write disqualifies even a head whose body arrived whole, because the
  // temporary then lacks bytes.
  const Case cases[] = {
      {"complete file, whole body", CacheFill::Kind::kComplete, true, false, true},
      {"complete file, body cut short", CacheFill::Kind::kComplete, false, false, false},
      {"head, whole body", CacheFill::Kind::kHead, true, false, true},
      {"head, body cut short", CacheFill::Kind::kHead, false, false, true},
      {"head, failed write", CacheFill::Kind::kHead, true, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TempDir dir;
    const fs::path final_path = c.kind == CacheFill::Kind::kHead
                                    ? cache_head_path(dir.path(), "F")
                                    : cache_complete_path(dir.path(), "F");
    write_file(final_path, "old");
    auto fill = CacheFill::begin(dir.path(), "F", c.kind);
    ASSERT_TRUE(fill);
    fill->write("new ");
    if (c.write_fails) {
      // Writes past the file size limit fail as they would on a full disk.
      struct rlimit old_limit;
      getrlimit(RLIMIT_FSIZE, &old_limit);
      // By default this signal ends the process; when it is ignored, the write returns an error
      // instead.
      signal(SIGXFSZ, SIG_IGN);
      // Four bytes is the length of "new ", so "bytes" finds no room. The limit holds for the
      // whole process, hence the old one is put back right after the write.
      struct rlimit small = {4, old_limit.rlim_max};
      setrlimit(RLIMIT_FSIZE, &small);
      fill->write("bytes");
      setrlimit(RLIMIT_FSIZE, &old_limit);
    } else {
      fill->write("bytes");
    }
    EXPECT_EQ(read_file(final_path), "old") << "the old file stays until the rename";
    fill->finish(c.body_complete);
    EXPECT_EQ(read_file(final_path), c.lands ? "new bytes" : "old");
    EXPECT_EQ(names_in(dir.path()).size(), 1u) << "no temporary is left behind";
  }
}

TEST(MediaCache, ConcurrentFillsOfOneIdNeverMix) {
  testing::TempDir dir;
  constexpr int kFills = 8;
  constexpr int kChunks = 64;
  std::vector<std::thread> threads;
  for (int f = 0; f < kFills; ++f) {
    // f is captured by value because the loop changes it while threads start. Every thread writes
    // its own letter, 'a' to 'h', so a mixture would show.
    threads.emplace_back([&, f] {
      auto fill = CacheFill::begin(dir.path(), "F", CacheFill::Kind::kHead);
      ASSERT_TRUE(fill);
      const std::string chunk(kCacheChunkBytes, static_cast<char>('a' + f));
      for (int i = 0; i < kChunks; ++i) fill->write(chunk);
      fill->finish(true);
    });
  }
  for (auto& thread : threads) thread.join();
  const std::string head = read_file(cache_head_path(dir.path(), "F"));
  ASSERT_EQ(head.size(), kCacheChunkBytes * kChunks);
  // Which fill is renamed last is not fixed, so the content is compared with its own first byte
  // and not with a given letter.
  EXPECT_EQ(head.find_first_not_of(head[0]), std::string::npos) << "bytes of two fills mixed";
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"F.head"});
}

TEST(MediaCache, AnEmptyHeadIsNotKept) {
  testing::TempDir dir;
  auto fill = CacheFill::begin(dir.path(), "F", CacheFill::Kind::kHead);
  ASSERT_TRUE(fill);
  fill->finish(true);
  EXPECT_TRUE(names_in(dir.path()).empty());
}

TEST(MediaCache, ADroppedFillLeavesNothing) {
  testing::TempDir dir;
  {
    auto fill = CacheFill::begin(dir.path(), "F", CacheFill::Kind::kComplete);
    ASSERT_TRUE(fill);
    fill->write("abc");
  }
  EXPECT_TRUE(names_in(dir.path()).empty());
  EXPECT_FALSE(CacheFill::begin(dir.path() / "missing", "F", CacheFill::Kind::kHead));
}

TEST(MediaCache, StartRemovesOnlyTemporariesLeftLongAgo) {
  testing::TempDir dir;
  // One instant serves both for dating the files and for the call, so the 59 and 61 minute cases
  // cannot drift across the limit while the test runs.
  const auto now = fs::file_time_type::clock::now();
  struct File {
    std::string name;
    std::chrono::minutes age;
    bool removed;
  };
  // The age limit lies between 59 and 61 minutes. To be removed, a name also needs a valid id,
  // perhaps .head or .meta, then two numbers joined by a dash, then .tmp; "x.1-.tmp" lacks the
  // second number.
  const File files[] = {
      {"A.4242-7.tmp", std::chrono::minutes(61), true},        // a complete file's fill
      {"A.head.4242-8.tmp", std::chrono::minutes(600), true},  // a head's
      {"A.meta.4242-9.tmp", std::chrono::minutes(90), true},   // a .meta written aside
      {"B.head.99-1.tmp", std::chrono::minutes(59), false},    // perhaps still being filled
      {"A", std::chrono::minutes(600), false},
      {"A.head", std::chrono::minutes(600), false},
      {"A.meta", std::chrono::minutes(600), false},
      {"notes.tmp", std::chrono::minutes(600), false},  // no fill's
      {"x.1-.tmp", std::chrono::minutes(600), false},
      {".1-5.tmp", std::chrono::minutes(600), false},  // no id before it
      {"a..b.1-5.tmp", std::chrono::minutes(600), false},
  };
  for (const File& file : files) {
    write_file(dir.path() / file.name, "x");
    fs::last_write_time(dir.path() / file.name, now - file.age);
  }
  // Name and age both fit a stale temporary, but a directory is not a regular file and has to
  // stay.
  fs::create_directory(dir.path() / "D.1-1.tmp");
  fs::last_write_time(dir.path() / "D.1-1.tmp", now - std::chrono::hours(5));
  // Links named like temporaries, a fresh one and an old one, pointing at old files: fills never
  // make links, and what a link points at is no temporary of the cache.
  const fs::path outside = dir.path().parent_path() / (dir.path().filename().string() + "-target");
  write_file(outside, "kept");
  fs::last_write_time(outside, now - std::chrono::hours(5));
  fs::create_symlink(dir.path() / "A", dir.path() / "L.head.1-2.tmp");
  fs::create_symlink(outside, dir.path() / "L.1-3.tmp");
  // AT_SYMLINK_NOFOLLOW dates the link itself, whereas last_write_time would follow it and date
  // the target. Without this the link would be fresh, and its survival would prove nothing about
  // old links.
  const timespec old_times[2] = {{now_seconds() - 5 * 3600, 0}, {now_seconds() - 5 * 3600, 0}};
  ASSERT_EQ(
      ::utimensat(AT_FDCWD, (dir.path() / "L.1-3.tmp").c_str(), old_times, AT_SYMLINK_NOFOLLOW), 0);

  EXPECT_EQ(remove_stale_temporaries(dir.path(), now), 3u);
  std::vector<std::string> left;
  for (const File& file : files) {
    if (!file.removed) left.push_back(file.name);
  }
  left.insert(left.end(), {"D.1-1.tmp", "L.1-3.tmp", "L.head.1-2.tmp"});
  std::sort(left.begin(), left.end());
  EXPECT_EQ(names_in(dir.path()), left);
  EXPECT_EQ(read_file(outside), "kept");
  fs::remove(outside);
  EXPECT_EQ(remove_stale_temporaries(dir.path() / "missing", now), 0u);
}

}  // namespace
}  // namespace kolvane
