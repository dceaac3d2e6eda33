/*
 * Tests the proxy through real sockets, one ProxyHarness after another, so that the exact bytes,
 * the upstream requests, the cache files and the log lines can all be checked. A test first puts
 * files into the cache folder, where "id" is a complete video, "id.head" its first bytes and
 * "id.meta" its type and total. That choice decides the path a request takes: served from disk,
 * served from the head and then continued from Drive, or fetched through a chain of tries. Later
 * tests cover who may connect, how long a request may take to arrive and what happens when
 * connections or memory run out.
 */
#include "media/video_proxy.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>

#include "proxy_harness.h"

namespace kolvane::testing {
namespace {

// One byte more than 3 MiB. Its value is also the offset of the first byte a cached head lacks.
constexpr std::uint64_t kHeadLen = 3145729;
// Leaves 10000000 - 3145729 = 6854271 bytes to come from Drive after the head.
constexpr std::uint64_t kVideoTotal = 10000000;
// Compared byte for byte, so the order and spelling of the headers count as well.
constexpr const char* kPreflight =
    "HTTP/1.1 200 OK\r\n"
    "Access-Control-Allow-Origin: *\r\n"
    "Access-Control-Allow-Methods: GET, OPTIONS\r\n"
    "Access-Control-Allow-Headers: Range, Authorization, Content-Type\r\n"
    "Connection: close\r\n"
    "Content-Length: 0\r\n"
    "\r\n";

// Drive answering ranged requests for a video of kVideoTotal pattern bytes with 206.
StubAnswer ranged_video(const StubRequest& request) {
  // The request must carry a range with both ends, because an absent number makes stoull throw.
  // "bytes=3145729-3145828" gives 3145729 and 3145828, and the answer holds 100 bytes.
  auto range = request.header("Range").value_or("");
  auto dash = range.find('-');
  std::uint64_t from = std::stoull(range.substr(6, dash - 6));
  std::uint64_t to = std::stoull(range.substr(dash + 1));
  // Ends the answer at the video's last byte, 9999999, however far the request reaches.
  to = std::min<std::uint64_t>(to, kVideoTotal - 1);
  return StubAnswer(206,
                    {{"Content-Type", "video/mp4"},
                     {"Content-Range", "bytes " + std::to_string(from) + "-" + std::to_string(to) +
                                           "/" + std::to_string(kVideoTotal)}},
                    pattern_bytes(from, to - from + 1));
}

// Puts an id into the half-cached state: the head and a description with the total, but no
// complete file.
void cache_video_head(const ProxyHarness& proxy, const std::string& id) {
  write_file(proxy.cache() / (id + ".head"), pattern_bytes(0, kHeadLen));
  write_file(proxy.cache() / (id + ".meta"), "video/mp4|" + std::to_string(kVideoTotal));
}

// Everything outside the two forms is met with a closed connection and not a single byte, not even
// an error status.
TEST(VideoProxy, AnswersOnlyItsTwoRequestForms) {
  ProxyHarness proxy([](const StubRequest&) { return StubAnswer(500, {}, "must not be asked"); });
  // The files exist, so a request that slipped through would get content; silence therefore shows
  // that it was refused and not just missed.
  write_file(proxy.cache() / "abc", "complete");
  write_file(proxy.cache() / "abc.head", "head");
  write_file(proxy.cache() / "abc.meta", "video/mp4|8");
  struct Case {
    const char* name;
    std::string request;
    std::string expected;
  };
  // An empty expected text means closed without an answer. Escaped separators are listed because
  // "a%2Fb" only turns into a path after decoding, so the check has to look at the decoded id. Ids
  // ending in ".head" or ".meta" would otherwise name another id's cache files.
  const std::vector<Case> cases = {
      {"preflight", "OPTIONS /media?fileId=abc HTTP/1.1\r\nHost: x\r\n\r\n", kPreflight},
      {"nine bytes", "GET /medi", ""},
      {"HEAD", "HEAD /media?fileId=abc HTTP/1.1\r\n\r\n", ""},
      {"other path", "GET /other?fileId=abc HTTP/1.1\r\n\r\n", ""},
      {"preflight of another path", "OPTIONS /other HTTP/1.1\r\n\r\n", ""},
      {"no fileId", get_request("token=t"), ""},
      {"slash", get_request("fileId=a%2Fb"), ""},
      {"backslash", get_request("fileId=a%5Cb"), ""},
      {"colon", get_request("fileId=C:x"), ""},
      {"two dots", get_request("fileId=x..y"), ""},
      {"the folder itself", get_request("fileId=.&token=t"), ""},
      {"another id's head", get_request("fileId=abc.head"), ""},
      {"another id's meta", get_request("fileId=abc.meta"), ""},
      {"a space", get_request("fileId=a%20b&token=t"), ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(raw_exchange(proxy.port(), c.request), c.expected);
  }
  // Guards the expected text itself against a slip in typing.
  EXPECT_EQ(std::string(kPreflight).size(), 199u);
  EXPECT_TRUE(proxy.drive().requests().empty());
  // A repeated key prefix is stripped.
  EXPECT_EQ(proxy.get("fileId=fileId=abc").body, "complete");
}

// Runs range requests against a complete cached file; the answers must all come from disk,
// although a token is given.
TEST(VideoProxy, CompleteFileAnswersRanges) {
  ProxyHarness proxy;
  const std::string file = pattern_bytes(0, 1000);
  write_file(proxy.cache() / "f", file);
  // The total of 5000 is wrong on purpose: the answers below must use the file's real size, 1000.
  write_file(proxy.cache() / "f.meta", "video/mp4|5000");
  struct Case {
    std::string range_header;
    int status;
    std::uint64_t start, end;
  };
  // A range that cannot be met or read falls back to the whole file with 200. An end past the file
  // is cut to 999. In "abc-10" the unreadable start counts as 0, which gives bytes 0 to 10. The
  // header's name may have any case and extra spaces before its value, but the unit must be
  // lower-case "bytes".
  const std::vector<Case> cases = {
      {"", 200, 0, 999},
      {"Range: bytes=100-\r\n", 206, 100, 999},
      {"Range: bytes=100-5000\r\n", 206, 100, 999},
      {"Range: bytes=1000-\r\n", 200, 0, 999},
      {"Range: bytes=500-100\r\n", 200, 0, 999},
      {"Range: bytes=5\r\n", 200, 0, 999},
      {"Range: bytes=abc-10\r\n", 206, 0, 10},
      {"RANGE:  bytes=0-\r\n", 206, 0, 999},
      {"Range: Bytes=0-5\r\n", 200, 0, 999},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.range_header);
    RawAnswer answer = proxy.get("fileId=f&token=t", c.range_header);
    EXPECT_EQ(answer.status, c.status);
    EXPECT_EQ(answer.reason, c.status == 206 ? "Partial Content" : "OK");
    EXPECT_EQ(answer.header("Content-Type"), "video/mp4");
    // Both ends are included: 100 to 999 makes 900 bytes.
    EXPECT_EQ(answer.header("Content-Length"), std::to_string(c.end - c.start + 1));
    EXPECT_EQ(answer.header("Cache-Control"), "public, max-age=900");
    EXPECT_EQ(answer.header("Connection"), "close");
    EXPECT_EQ(answer.header("Content-Range"),
              c.status == 206
                  ? "bytes " + std::to_string(c.start) + "-" + std::to_string(c.end) + "/1000"
                  : "<none>");
    EXPECT_EQ(answer.body, file.substr(c.start, c.end - c.start + 1));
  }
  EXPECT_TRUE(proxy.drive().requests().empty());

  // A description without a total is valid too, and it is read again for each request, so the new
  // type shows at once. With no description the type falls back to a general one.
  write_file(proxy.cache() / "f.meta", "video/webm");
  EXPECT_EQ(proxy.get("fileId=f").header("Content-Type"), "video/webm");
  std::filesystem::remove(proxy.cache() / "f.meta");
  EXPECT_EQ(proxy.get("fileId=f").header("Content-Type"), "application/octet-stream");
  // An empty file has no byte 0, so even "bytes=0-" is answered with 200 and a length of 0.
  write_file(proxy.cache() / "empty", "");
  RawAnswer empty = proxy.get("fileId=empty", "Range: bytes=0-\r\n");
  EXPECT_EQ(empty.status, 200);
  EXPECT_EQ(empty.header("Content-Length"), "0");
  EXPECT_EQ(empty.body, "");
}

// With no token there is nobody to ask for the rest: the proxy declares the full range, sends what
// the head covers and closes.
TEST(VideoProxy, HeadWithoutTokenSendsTheHeadAndCloses) {
  ProxyHarness proxy;
  cache_video_head(proxy, "v");
  struct Case {
    std::string range_header;
    std::uint64_t start, end;
  };
  // Even a request without a range gets 206 here. An open end runs to the video's last byte, not
  // to the end of the head.
  const std::vector<Case> cases = {
      {"", 0, kVideoTotal - 1},
      {"Range: bytes=1000-\r\n", 1000, kVideoTotal - 1},
      {"Range: bytes=10-20\r\n", 10, 20},
      // An end before the start is ignored rather than declared as a huge length.
      {"Range: bytes=500-100\r\n", 0, kVideoTotal - 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.range_header);
    RawAnswer answer = proxy.get("fileId=v", c.range_header);
    EXPECT_EQ(answer.status, 206);
    EXPECT_EQ(answer.header("Content-Range"), "bytes " + std::to_string(c.start) + "-" +
                                                  std::to_string(c.end) + "/" +
                                                  std::to_string(kVideoTotal));
    EXPECT_EQ(answer.header("Content-Length"), std::to_string(c.end - c.start + 1));
    // This path sends no Connection header, although the proxy does close, which is what lets the
    // exchange return.
    EXPECT_FALSE(answer.has_header("Connection"));
    // How much of the range the head covers. From 1000 to the end it is 3145729 - 1000 = 3144729
    // bytes, fewer than the declared length; for 10 to 20 it is 21 - 10 = 11, the whole range.
    std::uint64_t from_head = std::min(c.end + 1, kHeadLen) - c.start;
    EXPECT_EQ(answer.body, pattern_bytes(c.start, from_head));
  }
  EXPECT_TRUE(proxy.drive().requests().empty());
}

// The range starts at the first byte the head lacks, so the cache can give nothing and Drive must
// be asked for exactly these bytes.
TEST(VideoProxy, RangesPastTheHeadGoUpstreamUnchanged) {
  ProxyHarness proxy(ranged_video);
  cache_video_head(proxy, "v");
  RawAnswer answer = proxy.get("fileId=v&token=tok", "Range: bytes=3145729-3145828\r\n");
  EXPECT_EQ(answer.status, 206);
  EXPECT_EQ(answer.header("Content-Range"), "bytes 3145729-3145828/10000000");
  EXPECT_TRUE(answer.body == pattern_bytes(3145729, 100));
  auto asked = proxy.drive().requests();
  // Stops here when the count is off, because the next line reads the first element.
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].header("Range"), "bytes=3145729-3145828");
  // The cached entry stays as it was, and a part of the video must not be stored as the complete
  // file.
  EXPECT_EQ(read_file(proxy.cache() / "v.head").size(), kHeadLen);
  EXPECT_EQ(read_file(proxy.cache() / "v.meta"), "video/mp4|10000000");
  EXPECT_FALSE(std::filesystem::exists(proxy.cache() / "v"));
}

// Follows one request through its whole life: the head from disk, the pause, the play signal, and
// the rest from Drive joined on without a gap.
TEST(VideoProxy, PauseModeWaitsForPlayThenStitchesTheRest) {
  ProxyHarness proxy(ranged_video);
  cache_video_head(proxy, "v");
  auto answer = proxy.get_async("fileId=v&token=tok", "Range: bytes=0-\r\n");
  // The line shows that the head has gone out and the thread is about to sleep, so a look at
  // Drive's requests now proves that nothing is fetched ahead of play.
  ASSERT_TRUE(proxy.log().wait_for("Usypiam"));
  EXPECT_TRUE(proxy.drive().requests().empty());
  proxy.streams().play("v");
  RawAnswer got = answer.get();
  EXPECT_EQ(got.status, 206);
  EXPECT_EQ(got.header("Content-Length"), std::to_string(kVideoTotal));
  EXPECT_TRUE(got.body == pattern_bytes(0, kVideoTotal));
  auto asked = proxy.drive().requests();
  ASSERT_EQ(asked.size(), 1u);
  // Begins right after the head's last byte, 3145728, and ends at the total minus one. One byte
  // off would repeat or lose data at the seam.
  EXPECT_EQ(asked[0].header("Range"), "bytes=3145729-9999999");
  EXPECT_EQ(asked[0].header("Authorization"), "Bearer tok");
  EXPECT_EQ(asked[0].target,
            "/drive/v3/files/v?alt=media&acknowledgeAbuse=true&supportsAllDrives=true");
  // The whole log in order, with no other line between. The last one counts only the bytes joined
  // on: 10000000 - 3145729 = 6854271.
  EXPECT_EQ(proxy.log().all(),
            (std::vector<std::string>{
                "MediaProxy [PROXY-PAUSE]: Wyslano 3145729 bajtów z cache. Usypiam watek i czekam "
                "na play (fileId: v)",
                "MediaProxy [WAKE UP]: Otrzymano sygnal play dla fileId: v. Nawiazuje polaczenie "
                "po reszte pliku (od bajtu 3145729)!",
                "MediaProxy [STITCHING]: Udalo sie polaczyc z Google Drive. Strumieniuje "
                "pozostale dane do Chromium...",
                "MediaProxy [FINISHED]: Strumieniowanie zakonczone sukcesem (doszyto 6854271 "
                "bajtów).",
            }));
}

// Uses one proxy and one id throughout, so each step builds on the registry state and the log
// counts left by the step before.
TEST(VideoProxy, StopAndNewerWaitersCancelAndEarlyPlaySkipsTheWait) {
  ProxyHarness proxy(ranged_video);
  cache_video_head(proxy, "v");
  const std::string abort_line =
      "MediaProxy [ABORT]: Watek uśpiony anulowany (np. użytkownik przełączyl wideo).";

  // Stop cancels: the client keeps the head only.
  auto stopped = proxy.get_async("fileId=v&token=tok");
  // The counts run on through the test: this pause is the first, and the next two waits ask for 2
  // and 3.
  ASSERT_TRUE(proxy.log().wait_for_count("Usypiam", 1));
  proxy.streams().stop("v");
  EXPECT_EQ(stopped.get().body.size(), kHeadLen);
  ASSERT_TRUE(proxy.log().wait_for_count(abort_line, 1));

  // Two waiters: the older is cancelled when the newer registers; play wakes the newer.
  auto older = proxy.get_async("fileId=v&token=tok");
  ASSERT_TRUE(proxy.log().wait_for_count("Usypiam", 2));
  auto newer = proxy.get_async("fileId=v&token=tok");
  ASSERT_TRUE(proxy.log().wait_for_count("Usypiam", 3));
  // Checked before play is sent, so it must be the newer waiter's arrival that ended this one.
  EXPECT_EQ(older.get().body.size(), kHeadLen);
  EXPECT_TRUE(proxy.log().wait_for_count(abort_line, 2));
  // The older waiter is gone by now, so the signal can only reach the newer one.
  proxy.streams().play("v");
  EXPECT_EQ(newer.get().body.size(), kVideoTotal);

  // Still playing: the next request does not wait.
  RawAnswer again = proxy.get("fileId=v&token=tok", "Range: bytes=100-\r\n");
  EXPECT_TRUE(again.body == pattern_bytes(100, kVideoTotal - 100));
  EXPECT_TRUE(proxy.log().wait_for(
      "MediaProxy [PROXY-PAUSE]: Wideo już ma status PLAY (fileId: v). Pomijam usypianie, "
      "pobieram reszte od razu!"));
  // One request for the newer waiter's rest and one for the last client's; the two cancelled
  // waiters never asked Drive.
  EXPECT_EQ(proxy.drive().requests().size(), 2u);
}

// Once the head is sent, the status and length are already with the client and cannot be taken
// back. An answer that does not continue exactly at byte 3145729 is therefore dropped, and the
// client is left with the head alone.
TEST(VideoProxy, RestMustContinueAtTheHeadsEnd) {
  struct Case {
    const char* name;
    StubAnswer rest;
    std::string error_line;
  };
  // The gzip case has the right status and the right range, yet its bytes are not the file's own,
  // so it is turned down like the others. The log names the status Drive sent, even when that is
  // 206.
  const std::vector<Case> cases = {
      {"200 from the first byte", StubAnswer(200, {}, pattern_bytes(0, 5000)),
       "MediaProxy [ERROR]: Blad polaczenia z Google Drive: 200"},
      {"206 elsewhere", StubAnswer(206, {{"Content-Range", "bytes 0-99/10000000"}}, "x"),
       "MediaProxy [ERROR]: Blad polaczenia z Google Drive: 206"},
      {"refused", StubAnswer(500, {}, "no"),
       "MediaProxy [ERROR]: Blad polaczenia z Google Drive: 500"},
      {"206 in gzip",
       StubAnswer(
           206, {{"Content-Range", "bytes 3145729-9999999/10000000"}, {"Content-Encoding", "gzip"}},
           "\x1f\x8b\x08"),
       "MediaProxy [ERROR]: Blad polaczenia z Google Drive: 206"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ProxyHarness proxy([&](const StubRequest&) { return c.rest; });
    cache_video_head(proxy, "v");
    // Marked as playing beforehand, so the request goes straight to Drive without a pause.
    proxy.streams().play("v");
    RawAnswer got = proxy.get("fileId=v&token=tok");
    // Exactly the head: not one byte of the unsuitable answer may follow it.
    EXPECT_TRUE(got.body == pattern_bytes(0, kHeadLen));
    EXPECT_TRUE(proxy.log().wait_for(c.error_line));
  }
}

// Which try of the chain a stand-in request is.
std::string try_of(const StubRequest& request) {
  // One stub plays every host, so the path tells the tries apart. The token and the key try share
  // a path and differ in the Authorization header.
  if (request.path().starts_with("/drive/v3/files/")) {
    return request.header("Authorization") ? "token" : "key";
  }
  if (request.path().starts_with("/d/")) return "image";
  return "page";
}

using Tries = std::map<std::string, StubAnswer>;

// Covers requests the cache cannot serve. Each case states what every try answers, what the player
// must receive, which tries are made with which range, and what the cache holds afterwards.
TEST(VideoProxy, MissFetchesThroughTheChainAndFillsTheCache) {
  const std::string file = pattern_bytes(0, 1000);
  const StubAnswer whole(200, {{"Content-Type", "video/webm"}}, file);
  const StubAnswer refused(403, {{"Content-Type", "application/json"}}, "{}");
  // Drive can answer 200 with a web page in place of the file, so the status alone does not prove
  // that a video came.
  const StubAnswer no_file_page(200, {{"Content-Type", "text/html; charset=utf-8"}}, "<html/>");
  const std::string head_range = "bytes 0-3145728/" + std::to_string(kVideoTotal);
  struct Case {
    const char* name;
    // Writes a head but no description. Without a total the head cannot be used, so the request
    // has to go upstream.
    bool head_cached;
    std::string query;
    std::string range_header;
    Tries tries;
    int status;  // 0: no answer at all
    std::string reason, content_length, content_range, body;
    std::vector<std::string> asked;  // try and Range of each upstream request
    // File name to content; "-" means that the file must not exist.
    std::map<std::string, std::string> cache_after;
  };
  // Without a head, "bytes=0-" goes up as "bytes=0-3145728", so the answer can be kept as the
  // head. Other ranges go up as they came and are not cached. A player that asked for a range but
  // is sent a 200 gets it rewritten: for "bytes=200-" the first 200 of 1000 bytes are skipped,
  // leaving 800 as "bytes 200-999/1000". 401 and an encoded body move on to the next try, while
  // 302 and 500 go to the player as they are.
  const std::vector<Case> cases = {
      {"bytes=0- without a head caches the head",
       false,
       "fileId=v&token=tok",
       "Range: bytes=0-\r\n",
       {{"token", StubAnswer(206, {{"Content-Type", "video/mp4"}, {"Content-Range", head_range}},
                             pattern_bytes(0, kHeadLen))}},
       206,
       "Partial Content",
       std::to_string(kHeadLen),
       head_range,
       pattern_bytes(0, kHeadLen),
       {"token bytes=0-3145728"},
       {{"v.head", pattern_bytes(0, kHeadLen)}, {"v.meta", "video/mp4|10000000"}, {"v", "-"}}},
      {"a head from elsewhere goes to the player, not into the cache",
       false,
       "fileId=v&token=tok",
       "Range: bytes=0-\r\n",
       {{"token", StubAnswer(206,
                             {{"Content-Type", "video/mp4"},
                              {"Content-Range", "bytes 100-199/" + std::to_string(kVideoTotal)}},
                             pattern_bytes(100, 100))}},
       206,
       "Partial Content",
       "100",
       "bytes 100-199/" + std::to_string(kVideoTotal),
       pattern_bytes(100, 100),
       {"token bytes=0-3145728"},
       {{"v.head", "-"}, {"v.meta", "-"}, {"v", "-"}}},
      {"an error document from byte 0 is no head",
       false,
       "fileId=v&token=tok",
       "Range: bytes=0-\r\n",
       {{"token", StubAnswer(206,
                             {{"Content-Type", "application/json; charset=UTF-8"},
                              {"Content-Range", "bytes 0-1/2"}},
                             "{}")}},
       206,
       "Partial Content",
       "2",
       "bytes 0-1/2",
       "{}",
       {"token bytes=0-3145728"},
       {{"v.head", "-"}, {"v.meta", "-"}, {"v", "-"}}},
      {"a sign-in page is no complete file",
       false,
       "fileId=v&token=tok",
       "",
       {{"token", no_file_page}},
       200,
       "OK",
       "7",
       "<none>",
       "<html/>",
       {"token -"},
       {{"v", "-"}, {"v.meta", "-"}, {"v.head", "-"}}},
      {"no range caches the complete file",
       false,
       "fileId=v&token=tok",
       "",
       {{"token", whole}},
       200,
       "OK",
       "1000",
       "<none>",
       file,
       {"token -"},
       {{"v", file}, {"v.meta", "video/webm"}, {"v.head", "-"}}},
      {"a complete body cut short is not cached",
       false,
       "fileId=v&token=tok",
       "",
       {{"token", StubAnswer(200, {{"Content-Type", "video/webm"}}, file, 2000)}},
       200,
       "OK",
       "2000",
       "<none>",
       file,
       {"token -"},
       {{"v", "-"}, {"v.meta", "-"}, {"v.head", "-"}}},
      {"a 200 to bytes=200- is rewritten to 206",
       false,
       "fileId=v&token=tok",
       "Range: bytes=200-\r\n",
       {{"token", whole}},
       206,
       "Partial Content",
       "800",
       "bytes 200-999/1000",
       file.substr(200),
       {"token bytes=200-"},
       {{"v", "-"}, {"v.head", "-"}, {"v.meta", "-"}}},
      {"a range past the file is not rewritten",
       false,
       "fileId=v&token=tok",
       "Range: bytes=5000-\r\n",
       {{"token", whole}},
       200,
       "OK",
       "1000",
       "<none>",
       file,
       {"token bytes=5000-"},
       {{"v", "-"}, {"v.head", "-"}, {"v.meta", "-"}}},
      {"a head without meta: the request's own range goes up, nothing cached",
       true,
       "fileId=v&token=tok",
       "Range: bytes=0-\r\n",
       {{"token", whole}},
       206,
       "Partial Content",
       "1000",
       "bytes 0-999/1000",
       file,
       {"token bytes=0-"},
       {{"v.head", "cached head"}, {"v.meta", "-"}, {"v", "-"}}},
      {"302 from the first try passes through",
       false,
       "fileId=v&token=tok",
       "",
       {{"token", StubAnswer(302, {{"Location", "https://elsewhere/"}}, "moved")}},
       302,
       "Found",
       "5",
       "<none>",
       "moved",
       {"token -"},
       {{"v", "-"}, {"v.meta", "-"}}},
      {"500 from the first try passes through",
       false,
       "fileId=v&token=tok",
       "Range: bytes=0-\r\n",
       {{"token", StubAnswer(500, {{"Content-Type", "text/plain"}}, "broken")}},
       500,
       "Internal Server Error",
       "6",
       "<none>",
       "broken",
       {"token bytes=0-3145728"},
       {{"v.head", "-"}, {"v.meta", "-"}}},
      {"an answer in gzip is no file: the key's plain one is",
       false,
       "fileId=v&token=tok",
       "",
       {{"token", StubAnswer(200, {{"Content-Type", "video/webm"}, {"Content-Encoding", "gzip"}},
                             "\x1f\x8b\x08 gzip bytes")},
        {"key", whole}},
       200,
       "OK",
       "1000",
       "<none>",
       file,
       {"token -", "key -"},
       {{"v", file}}},
      {"401 falls to the public key",
       false,
       "fileId=v&token=tok",
       "",
       {{"token", StubAnswer(401, {}, "expired")}, {"key", whole}},
       200,
       "OK",
       "1000",
       "<none>",
       file,
       {"token -", "key -"},
       {{"v", file}}},
      {"no token and nothing found: no answer",
       false,
       "fileId=v",
       "Range: bytes=100-\r\n",
       {{"key", refused}, {"page", no_file_page}},
       0,
       "",
       "",
       "",
       "",
       {"key bytes=100-", "image bytes=100-", "page bytes=100-"},
       {{"v", "-"}, {"v.head", "-"}, {"v.meta", "-"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A try the case does not list gets 404, as the image try does in the last case, and the chain
    // moves on.
    ProxyHarness proxy([&](const StubRequest& request) {
      auto found = c.tries.find(try_of(request));
      return found != c.tries.end() ? found->second : StubAnswer(404, {}, "");
    });
    if (c.head_cached) write_file(proxy.cache() / "v.head", "cached head");
    RawAnswer answer = proxy.get(c.query, c.range_header);
    EXPECT_EQ(answer.status, c.status);
    // Status 0 is what the parser leaves when no head arrived; the check on `bytes` makes sure
    // that truly nothing was sent.
    if (c.status != 0) {
      EXPECT_EQ(answer.reason, c.reason);
      EXPECT_EQ(answer.header("Content-Length"), c.content_length);
      EXPECT_EQ(answer.header("Content-Range"), c.content_range);
      EXPECT_EQ(answer.header("Cache-Control"), "public, max-age=900");
      EXPECT_TRUE(answer.body == c.body) << answer.body.size() << " body bytes";
    } else {
      EXPECT_EQ(answer.bytes, "");
    }
    std::vector<std::string> asked;
    for (const auto& request : proxy.drive().requests()) {
      // "-" stands for a request without a Range header.
      asked.push_back(try_of(request) + " " + request.header("Range").value_or("-"));
    }
    EXPECT_EQ(asked, c.asked);
    for (const auto& request : proxy.drive().requests()) {
      // Asking for unencoded bytes keeps lengths and offsets in step with the file itself.
      EXPECT_EQ(request.header("Accept-Encoding"), "identity");
    }
    for (const auto& [name, content] : c.cache_after) {
      SCOPED_TRACE(name);
      std::filesystem::path path = proxy.cache() / name;
      if (content == "-") {
        EXPECT_FALSE(std::filesystem::exists(path));
      } else {
        EXPECT_TRUE(read_file(path) == content);
      }
    }
  }
}

// Joining the old head to the new file's rest would give a broken video, so the proxy has to
// compare the total Drive reports with the one it stored.
TEST(VideoProxy, AFileReplacedOnDriveIsNotStitchedAndLosesItsEntry) {
  // The head and its total were cached for 10,000,000 bytes; Drive's file now has 9,000,000.
  constexpr std::uint64_t kNewTotal = 9000000;
  ProxyHarness proxy([&](const StubRequest& request) {
    auto range = request.header("Range").value_or("bytes=0-");
    // stoull stops at the dash, so "bytes=3145729-9999999" gives 3145729. The requested end is
    // ignored and the answer runs to 8999999, the new file's last byte.
    std::uint64_t from = std::stoull(range.substr(6));
    return StubAnswer(
        206,
        {{"Content-Type", "video/mp4"},
         {"Content-Range", "bytes " + std::to_string(from) + "-" + std::to_string(kNewTotal - 1) +
                               "/" + std::to_string(kNewTotal)}},
        pattern_bytes(from, kNewTotal - from));
  });
  // True while either file is left, so a false result means that both are gone.
  const auto entry = [&] {
    return std::filesystem::exists(proxy.cache() / "v.head") ||
           std::filesystem::exists(proxy.cache() / "v.meta");
  };

  // The rest after the head belongs to the new file: not stitched on, and the entry goes.
  cache_video_head(proxy, "v");
  proxy.streams().play("v");
  RawAnswer got = proxy.get("fileId=v&token=tok");
  EXPECT_TRUE(got.body == pattern_bytes(0, kHeadLen)) << got.body.size();
  // The status and the first byte are right here; what gives the answer away is its total, 9000000
  // against the stored 10000000.
  EXPECT_TRUE(proxy.log().wait_for("MediaProxy [ERROR]: Blad polaczenia z Google Drive: 206"));
  EXPECT_FALSE(entry());

  // A range past the head reaches Drive's new file: the player gets it, the old entry goes.
  cache_video_head(proxy, "v");
  // The entry was put back just before, so its loss below belongs to this request and not to the
  // one above.
  got = proxy.get("fileId=v&token=tok", "Range: bytes=5000000-\r\n");
  EXPECT_EQ(got.header("Content-Range"), "bytes 5000000-8999999/9000000");
  EXPECT_FALSE(entry());
}

// Neither request has a token, so the chain starts at the key. It succeeds for "v", while for "w"
// the key is refused and the page holds no file.
TEST(VideoProxy, MissLogLines) {
  ProxyHarness proxy([](const StubRequest& request) {
    return try_of(request) == "key" ? StubAnswer(200, {}, "data") : StubAnswer(403, {}, "");
  });
  EXPECT_EQ(proxy.get("fileId=v", "Range: bytes=0-\r\n").body, "data");
  // Swapped while the proxy runs, so the lines of both requests end up in one log.
  proxy.set_drive([](const StubRequest& request) {
    return try_of(request) == "page" ? StubAnswer(200, {{"Content-Type", "text/html"}}, "<p>no</p>")
                                     : StubAnswer(403, {}, "");
  });
  EXPECT_EQ(proxy.get("fileId=w").bytes, "");
  // The list is complete: after the key's miss, the later tries for "w" add no line of their own.
  EXPECT_EQ(proxy.log().all(),
            (std::vector<std::string>{
                "MediaProxy (Miss): Requesting v (has_range: true, has_token: false)",
                "MediaProxy (Success): Użyto publicznego klucza API dla v",
                "MediaProxy (Miss): Requesting w (has_range: false, has_token: false)",
                "MediaProxy (API Key Miss): status 403",
            }));
  // Without a token the key goes into the address, in place of the acknowledgeAbuse and
  // supportsAllDrives parameters that the token try carries.
  auto asked = proxy.drive().requests();
  ASSERT_FALSE(asked.empty());
  EXPECT_EQ(asked[0].target,
            "/drive/v3/files/v?alt=media&key=TestKey_0123456789abcdefghijklmnopqrstu");
}

// Any page open in a browser can send requests to a loopback port. Browsers mark such requests
// with Sec-Fetch-Site or Origin, and those headers are what separates a page from a local player.
TEST(VideoProxy, AnswersNothingToRequestsFromWebPages) {
  ProxyHarness proxy([](const StubRequest&) { return StubAnswer(500, {}, "must not be asked"); });
  write_file(proxy.cache() / "abc", "complete");
  struct Case {
    const char* name;
    std::string headers;
    bool answered;
  };
  // No marking at all is accepted, as is "none", which a browser sends for an address the user
  // typed. Every other Sec-Fetch-Site value is refused, "same-origin" included, and so is an
  // Origin header with any value, even "null". Header names match in any case.
  const std::vector<Case> cases = {
      {"local player", "User-Agent: mpv\r\nRange: bytes=0-\r\n", true},
      {"address typed by the user", "Sec-Fetch-Site: none\r\nSec-Fetch-Mode: navigate\r\n", true},
      {"page of another site", "Sec-Fetch-Site: cross-site\r\nSec-Fetch-Mode: no-cors\r\n", false},
      {"page of the same site", "Sec-Fetch-Site: same-site\r\n", false},
      {"same origin", "sec-fetch-site: same-origin\r\n", false},
      {"origin header", "Origin: https://example.com\r\n", false},
      {"opaque origin", "ORIGIN: null\r\n", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string answer = raw_exchange(proxy.port(), get_request("fileId=abc", c.headers));
    EXPECT_EQ(answer.empty(), !c.answered) << answer;
  }
  // The preflight a page's fetch sends first gets nothing either.
  EXPECT_EQ(raw_exchange(proxy.port(),
                         "OPTIONS /media?fileId=abc HTTP/1.1\r\nOrigin: https://example.com\r\n"
                         "Access-Control-Request-Headers: range\r\n\r\n"),
            "");
  // Nor can a page push the telling headers past what the proxy reads with a long address.
  const std::string long_query = "fileId=abc&pad=" + std::string(4000, 'x');
  // The address alone is over 4,000 bytes long, so the Origin header begins only after that.
  EXPECT_EQ(raw_exchange(proxy.port(), get_request(long_query, "Origin: https://example.com\r\n")),
            "");
}

// Waits for the server to close `socket`, up to a generous limit; true when it did.
bool closed_by_server(TcpSocket& socket, std::chrono::seconds limit) {
  timeval wait{static_cast<time_t>(limit.count()), 0};
  ::setsockopt(socket.fd(), SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
  char byte;
  // A read of 0 bytes means the other side closed in good order. Data or a timeout gives another
  // result, so this suits only connections on which no answer is expected.
  return socket.read_some(&byte, 1) == 0;
}

TEST(VideoProxy, ClosesConnectionsWhoseHeadDoesNotArriveInTime) {
  ProxyHarness proxy;
  write_file(proxy.cache() / "abc", "complete");
  // The proxy's time runs from when it accepts, so ours starts before connecting.
  const auto start = std::chrono::steady_clock::now();
  // One sends nothing; one starts a head and never ends it.
  auto silent = connect_loopback(proxy.port());
  auto unfinished = connect_loopback(proxy.port());
  ASSERT_TRUE(silent && unfinished);
  // The blank line that would end the head is missing, so the proxy must keep waiting for it.
  ASSERT_TRUE(unfinished->write_all("GET /media?fileId=abc HTTP/1.1\r\nHost: x\r\n"));
  // The limit is far above the harness's head time of one second, so it runs out only if the proxy
  // does not close at all.
  EXPECT_TRUE(closed_by_server(*silent, std::chrono::seconds(20)));
  EXPECT_TRUE(closed_by_server(*unfinished, std::chrono::seconds(20)));
  // Read after both have closed; a shorter time would mean that the proxy did not wait its full
  // time.
  EXPECT_GE(std::chrono::steady_clock::now() - start, kHarnessHeadTimeout);
  // A head that arrives in pieces within the time is answered.
  auto pieces = connect_loopback(proxy.port());
  ASSERT_TRUE(pieces->write_all("GET /media?fileId=abc HTTP/1.1\r\n"));
  // Only this write brings the blank line that completes the head.
  ASSERT_TRUE(pieces->write_all("Host: x\r\n\r\n"));
  std::string answer;
  char buffer[256];
  for (std::ptrdiff_t n; (n = pieces->read_some(buffer, sizeof buffer)) > 0;)
    answer.append(buffer, n);
  // The complete file follows the blank line directly and is the last thing sent.
  EXPECT_TRUE(answer.ends_with("\r\n\r\ncomplete")) << answer;
}

// Fills every place with silent connections, checks that one more is turned away, and then that
// the places become free again.
TEST(VideoProxy, ClosesConnectionsBeyondItsThreadLimit) {
  ProxyHarness proxy;
  write_file(proxy.cache() / "abc", "complete");
  // Owns the sockets and so keeps them open: closing one here would give its place back too early.
  std::vector<TcpSocket> idle;
  for (std::size_t i = 0; i < kMaxProxyConnections; ++i) {
    auto socket = connect_loopback(proxy.port());
    ASSERT_TRUE(socket);
    idle.push_back(std::move(*socket));
  }
  // Beyond the limit a connection is closed at once, long before the idle ones time out.
  auto extra = connect_loopback(proxy.port());
  ASSERT_TRUE(extra);
  EXPECT_TRUE(closed_by_server(*extra, std::chrono::seconds(20)));
  // Once the idle ones are gone, requests are answered again.
  for (auto& socket : idle) EXPECT_TRUE(closed_by_server(socket, std::chrono::seconds(20)));
  std::string body;
  // A client can see its connection close before the proxy has given that place free, so early
  // attempts may still be turned away. 100 attempts 50 ms apart allow about 5 s.
  for (int attempt = 0; attempt < 100 && body != "complete"; ++attempt) {
    body = proxy.get("fileId=abc").body;
    if (body != "complete") std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_EQ(body, "complete");
}

// With no memory for another thread's stack, connections are closed, and the proxy keeps its
// port and answers again once threads can start.
TEST(VideoProxy, KeepsAcceptingWhenAThreadCannotStart) {
  // The memory limit applies to the whole process, so it is lowered in a child. Failed
  // expectations there would not reach the parent's test run, so the result comes back as an exit
  // code.
  const pid_t child = fork();
  if (child == 0) {
    // One bit for each kind of failure, so a single exit code can report both.
    int failures = 0;
    {
      // Sits in a block of its own so that its destructor runs: the _exit below skips destructors,
      // and the temporary folder would stay behind.
      ProxyHarness proxy;
      write_file(proxy.cache() / "abc", "complete");
      // No connection thread has run yet, so no finished thread's stack is there to reuse.
      rlimit before{};
      ::getrlimit(RLIMIT_AS, &before);
      std::string statm = read_file("/proc/self/statm");
      // stoull reads just the first number of statm, the address space in pages; times the page
      // size it becomes bytes, the unit RLIMIT_AS uses. 25000 pages of 4096 bytes would be
      // 102400000.
      const rlim_t in_use = std::stoull(statm) * static_cast<rlim_t>(::sysconf(_SC_PAGESIZE));
      rlimit tight = before;
      // Only the soft limit changes. The hard one stays as it was, so the old value can be set
      // again afterwards.
      tight.rlim_cur = in_use + 4 * 1024 * 1024;  // less than one thread stack
      ::setrlimit(RLIMIT_AS, &tight);
      // More than one connection, so the proxy has to get past a failed thread start and go on
      // accepting.
      for (int i = 0; i < 3; ++i) {
        auto refused = connect_loopback(proxy.port());
        if (!refused || !closed_by_server(*refused, std::chrono::seconds(20))) failures |= 2;
      }
      ::setrlimit(RLIMIT_AS, &before);
      std::string body;
      // The first attempts may still meet the effects of the shortage, so one refusal is not yet a
      // failure.
      for (int attempt = 0; attempt < 100 && body != "complete"; ++attempt) {
        body = proxy.get("fileId=abc").body;
      }
      if (body != "complete") failures |= 4;
    }
    // Leaves without the exit handlers copied from the parent, and without running the remaining
    // tests a second time.
    _exit(failures);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  // A child ended by a signal, as after an uncaught exception, has no exit code to read.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "2: not closed, 4: no answer after";
}

}  // namespace
}  // namespace kolvane::testing
