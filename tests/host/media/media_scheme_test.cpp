/*
 * Tests how requests for media are answered from the cache folder or from Drive, with local
 * servers playing Drive's hosts and a recorder playing the page. A request passes through parsing
 * of query and Range, a plan of the bytes to send, a look at the cached file, head and .meta, and
 * then, given a token, the upstream tries. Small table tests cover the pure steps; the rest send
 * requests and check the answer, the upstream requests and the files left behind. MediaFixture
 * ties folder, servers and context together, and many tests depend on what an earlier request in
 * the same fixture cached.
 */
#include "media/media_scheme.h"

#include <gtest/gtest.h>

#include <thread>

#include "drive_stand_ins.h"
#include "media_test_support.h"
#include "test_support.h"

namespace kolvane {
namespace {

namespace fs = std::filesystem;
using test::DriveStandIns;
using test::header_of;
using test::RecordedAnswer;
using test::RecordingResponder;
using test::StubAnswer;
using test::StubRequest;

constexpr std::uint64_t kMiB = 1024 * 1024;

// The id goes in unescaped, so a test can pass "..%2FF" and have the code under test decode it.
// With the default token the address ends in "token=", which reads as no token and keeps the
// request away from Drive.
std::string media_url(const std::string& id, const std::string& token = "") {
  return "http://media.localhost/media?fileId=" + id + "&token=" + token;
}

// A data folder with its media cache, and the scheme's context over it.
struct MediaFixture {
  testing::TempDir data;
  // Built from data, so data has to be declared above it: members are initialised in order of
  // declaration.
  fs::path cache = data.path() / "media_cache";
  DriveStandIns google;
  // The folder function captures this, so a fixture must stay at its address while its context is
  // in use. It is a shared pointer because handle_media_scheme takes it that way for work that
  // goes on after the call returns.
  std::shared_ptr<MediaSchemeContext> context = std::make_shared<MediaSchemeContext>(
      MediaSchemeContext{[this] { return Result<fs::path>(data.path()); }, google.upstream()});

  MediaFixture() { fs::create_directories(cache); }

  // Runs the request on the calling thread, so the answer can be read without waiting and the
  // cache files can be checked as soon as this returns. It sends no header but Range; tests that
  // need others call handle_media_request themselves.
  RecordedAnswer get(const std::string& url, std::optional<std::string> range = std::nullopt) {
    MediaRequest request{"GET", url, {}};
    if (range) request.headers.emplace_back("Range", *range);
    RecordingResponder responder;
    handle_media_request(*context, request, responder);
    const RecordedAnswer answer = responder.now();
    // A request gets exactly one finished answer. The exception is a stream that was begun and
    // never ended, which counts as none; that is how a body cut short appears.
    EXPECT_EQ(responder.answers(), answer.streamed && !answer.ended ? 0 : 1);
    return answer;
  }
  std::vector<std::string> cache_files() const { return testing::names_in(cache); }
};

TEST(MediaScheme, ReadsFileIdAndTokenFromTheQuery) {
  struct Case {
    std::string url;
    std::string file_id;
    std::string token;
  };
  // Keys are case-sensitive and the first fileId wins, while host and path are not looked at.
  // Decoding turns "..%2Fx" into "../x" without complaint, so the parser does not judge ids; the
  // check for a valid one has to come after it.
  const Case cases[] = {
      {"http://media.localhost/media?token=t&fileId=abc", "abc", "t"},
      {"http://media.localhost/media?fileid=abc", "", ""},
      {"http://media.localhost/media", "", ""},
      {"http://media.localhost/media?fileId=fileId=abc", "abc", ""},
      {"http://media.localhost/media?fileId=a?fileId=b", "a", ""},
      {"http://media.localhost/media?fileId=a&fileId=b&token=x+y", "a", "x y"},
      {"http://media.localhost/media?fileId=..%2Fx&token=", "../x", ""},
      {"http://other.host/any/path?fileId=a%20b", "a b", ""},
  };
  for (const Case& c : cases) {
    const MediaQuery query = parse_media_query(c.url);
    EXPECT_EQ(query.file_id, c.file_id) << c.url;
    EXPECT_EQ(query.token, c.token) << c.url;
  }
}

TEST(MediaScheme, ReadsRangeHeaders) {
  struct Case {
    std::optional<std::string> header;
    bool ranged;
    std::uint64_t start;
    std::optional<std::uint64_t> end;
  };
  // Two kinds of bad header differ. One with a control or non-ASCII byte counts as absent, so the
  // whole file is meant. Other unreadable ones still count as a range, with what cannot be parsed
  // falling back: an unreadable start gives 0, so "bytes=abc-100" is 0 to 100, and an unknown unit
  // or a list of ranges gives an open range from 0.
  const Case cases[] = {
      {std::nullopt, false, 0, std::nullopt},
      {"bytes=0-", true, 0, std::nullopt},
      {"bytes=100-199", true, 100, 199},
      {"  bytes= 7 - 9 ", true, 7, 9},
      {"bytes=+5-", true, 5, std::nullopt},
      {"bytes=-500", true, 0, 500},
      {"bytes=0-99,200-299", true, 0, std::nullopt},
      {"items=0-9", true, 0, std::nullopt},
      {"Bytes=5-9", true, 0, std::nullopt},
      {"bytes=abc-100", true, 0, 100},
      {"bytes=0-x", true, 0, 0},
      {"bytes=99999999999999999999-", true, 0, std::nullopt},
      {"", true, 0, std::nullopt},
      {"bytes=5-\x01", false, 0, std::nullopt},
      {"bytes=5-\xc3\xa9", false, 0, std::nullopt},
  };
  for (const Case& c : cases) {
    const MediaRange range = parse_media_range(c.header);
    const std::string label = c.header.value_or("(none)");
    EXPECT_EQ(range.ranged, c.ranged) << label;
    EXPECT_EQ(range.start, c.start) << label;
    EXPECT_EQ(range.end, c.end) << label;
  }
}

TEST(MediaScheme, ChoosesRangeOrWholeFile) {
  // Offset of the last byte in a 3 MiB piece that starts at 0: 3145727. Ends are inclusive, as in
  // the Range header.
  constexpr std::uint64_t kLast = 3 * kMiB - 1;
  struct Case {
    const char* name;
    MediaRange range;
    std::uint64_t total;
    MediaPlan plan;
  };
  // An open range is given an end 3 MiB on: from 1000 it is 1000 + 3145727 = 3146727. A known
  // total of 100 pulls the end back to 99, even if the start is 500; the plan then ends before it
  // starts, and refusing it is left to the caller. At the largest 64-bit start the addition would
  // overflow, so the end stays at the maximum.
  const Case cases[] = {
      {"open range, total unknown", {true, 0, std::nullopt}, 0, {true, 0, kLast, true}},
      {"open range from 1000", {true, 1000, std::nullopt}, 0, {true, 1000, 1000 + kLast, true}},
      {"asked end kept", {true, 10, 20}, 0, {true, 10, 20, false}},
      {"clipped to the total", {true, 10, std::nullopt}, 100, {true, 10, 99, true}},
      {"52 MiB file", {true, 0, std::nullopt}, 50 * kMiB, {true, 0, kLast, true}},
      {"start past the total", {true, 500, std::nullopt}, 100, {true, 500, 99, true}},
      {"no range, total known", {}, 50 * kMiB, {false, 0, std::nullopt, false}},
      {"no range, small file", {}, 10, {false, 0, std::nullopt, false}},
      {"no range, total unknown", {}, 0, {false, 0, std::nullopt, false}},
      {"start at the top", {true, ~0ull, std::nullopt}, 0, {true, ~0ull, ~0ull, true}},
  };
  for (const Case& c : cases) {
    const MediaPlan plan = choose_media_plan(c.range, c.total);
    EXPECT_EQ(plan.range_mode, c.plan.range_mode) << c.name;
    EXPECT_EQ(plan.start, c.plan.start) << c.name;
    EXPECT_EQ(plan.end, c.plan.end) << c.name;
    EXPECT_EQ(plan.open_ended, c.plan.open_ended) << c.name;
  }
}

TEST(MediaScheme, AHeadAnswersOnlyWhatItHoldsWhole) {
  constexpr std::uint64_t kFull = 3 * kMiB;
  struct Case {
    const char* name;
    MediaRange range;
    std::uint64_t head;
    std::uint64_t total;
    bool answers;
  };
  // An explicit end needs a head that reaches it or holds the whole file: 100 bytes answer 0-99
  // but not 0-262144 of a 40000-byte file. An open range needs a full 3 MiB or the whole file, and
  // with total 0 nothing shows that a short head is whole. A full head also answers 0 to 5 MiB,
  // with fewer bytes than asked, and the page can ask again for the rest.
  const Case cases[] = {
      {"reaches the end asked for", {true, 0, 99}, 100, 40000, true},
      {"shorter than the end asked for", {true, 0, 262144}, 100, 40000, false},
      {"holds the whole file", {true, 0, 262144}, 40000, 40000, true},
      {"open range, full head", {true, 1000, std::nullopt}, kFull, 0, true},
      {"open range, proxy's head", {true, 0, std::nullopt}, kFull + 1, 50 * kMiB, true},
      {"open range, short head of a larger file", {true, 0, std::nullopt}, 100, 40000, false},
      {"open range, short head, total unknown", {true, 0, std::nullopt}, 100, 0, false},
      {"explicit end past a full head is capped", {true, 0, 5 * kMiB}, kFull, 50 * kMiB, true},
      {"no range", {}, kFull, 50 * kMiB, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(head_answers(choose_media_plan(c.range, c.total), c.head, c.total), c.answers)
        << c.name;
  }
}

TEST(MediaScheme, AnswersFromTheCache) {
  const std::string ten = "0123456789";
  const std::string head_1024 = test::file_bytes(1024);
  const std::string head_2m = test::file_bytes(2'000'000);
  struct Case {
    const char* name;
    // An absent value means the file is not created, which differs from an empty string: no .meta
    // gives the type video/mp4, an empty one gives an empty type.
    std::optional<std::string> complete, head, meta;
    std::string url;
    std::optional<std::string> range;
    int status;
    std::string content_type;
    // "(none)" is what header_of reports for a header the answer does not have.
    std::string content_range;
    std::string body;
  };
  const Case cases[] = {
      {"complete file, no meta", ten, {}, {}, media_url("F"), {}, 200, "video/mp4", "(none)", ten},
      {"complete file, total 0 in meta, from byte 4",
       ten,
       {},
       "image/png|0",
       media_url("F"),
       "bytes=4-",
       206,
       "image/png",
       "bytes 4-9/10",
       "456789"},
      {"empty meta gives an empty type", ten, {}, "", media_url("F"), {}, 200, "", "(none)", ten},
      {"head without meta",
       {},
       head_2m,
       {},
       media_url("F"),
       "bytes=0-",
       206,
       "video/mp4",
       "bytes 0-1999999/*",
       head_2m},
      {"a 1024-byte head answers below 1024",
       {},
       head_1024,
       {},
       media_url("F"),
       "bytes=1000-",
       206,
       "video/mp4",
       "bytes 1000-1023/*",
       head_1024.substr(1000)},
      {"and nothing from 1024 on",
       {},
       head_1024,
       {},
       media_url("F"),
       "bytes=1024-",
       404,
       "(none)",
       "(none)",
       ""},
      {"no range: the whole file, with a head beside it",
       ten,
       "0123",
       "text/plain|10",
       media_url("F"),
       {},
       200,
       "text/plain",
       "(none)",
       ten},
      {"no range: a head as long as the file is the file",
       {},
       ten,
       "text/plain|10",
       media_url("F"),
       {},
       200,
       "text/plain",
       "(none)",
       ten},
      {"no range: a head shorter than the file is not the file",
       {},
       "0123",
       "text/plain|10",
       media_url("F"),
       {},
       404,
       "(none)",
       "(none)",
       ""},
      {"range past a complete file, no token",
       ten,
       {},
       {},
       media_url("F"),
       "bytes=20-",
       404,
       "(none)",
       "(none)",
       ""},
      {"range ending before it starts",
       ten,
       {},
       {},
       media_url("F"),
       "bytes=5-2",
       416,
       "(none)",
       "(none)",
       ""},
      {"a Range with a control byte counts as none",
       ten,
       {},
       {},
       media_url("F"),
       "bytes=\x01",
       200,
       "video/mp4",
       "(none)",
       ten},
      {"a range from the end of a known total",
       ten,
       {},
       "text/plain|10",
       media_url("F"),
       "bytes=10-",
       416,
       "(none)",
       "bytes */10",
       ""},
      {"nothing cached, no token", {}, {}, {}, media_url("F"), {}, 404, "(none)", "(none)", ""},
      {"invalid id", ten, {}, {}, media_url("..%2FF"), {}, 400, "(none)", "(none)", ""},
      {"no file id", ten, {}, {}, "http://media.localhost/media", {}, 400, "(none)", "(none)", ""},
      {"lower-case key",
       ten,
       {},
       {},
       "http://media.localhost/media?fileid=F",
       {},
       400,
       "(none)",
       "(none)",
       ""},
      {"type that cannot be a header",
       ten,
       {},
       "video/\x01mp4",
       media_url("F"),
       {},
       500,
       "(none)",
       "(none)",
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new fixture for every case, so files written for one cannot answer the next.
    MediaFixture media;
    if (c.complete) testing::write_file(media.cache / "F", *c.complete);
    if (c.head) testing::write_file(media.cache / "F.head", *c.head);
    if (c.meta) testing::write_file(media.cache / "F.meta", *c.meta);
    const RecordedAnswer answer = media.get(c.url, c.range);
    EXPECT_EQ(answer.status, c.status);
    EXPECT_EQ(header_of(answer, "Content-Type"), c.content_type);
    EXPECT_EQ(header_of(answer, "Content-Range"), c.content_range);
    EXPECT_TRUE(answer.body == c.body);
    // The page reads every answer, errors too, and its Content-Range.
    const MediaHeaders readable{{"Access-Control-Allow-Origin", "*"},
                                {"Access-Control-Expose-Headers", "Content-Range"}};
    // Errors are compared header for header: beyond the two that let the page read them, just a
    // 416 of known total adds its Content-Range, and no cache lifetime is sent that could make an
    // error stick.
    if (answer.status >= 400) {
      MediaHeaders expected = readable;
      if (c.content_range != "(none)") expected.emplace_back("Content-Range", c.content_range);
      EXPECT_EQ(answer.headers, expected);
    } else {
      // Stops the test here if there are fewer, because the copy below reads seven headers from
      // the start. A partial answer has an eighth, Content-Range.
      ASSERT_GE(answer.headers.size(), 7u);
      const MediaHeaders first_seven(answer.headers.begin(), answer.headers.begin() + 7);
      EXPECT_EQ(first_seven, (MediaHeaders{{"Access-Control-Allow-Origin", "*"},
                                           {"Cache-Control", "public, max-age=31536000"},
                                           {"Accept-Ranges", "bytes"},
                                           {"Content-Type", c.content_type},
                                           {"X-Content-Type-Options", "nosniff"},
                                           {"Content-Security-Policy", "sandbox"},
                                           readable.back()}));
      EXPECT_EQ(answer.headers.size(), c.content_range == "(none)" ? 7u : 8u);
    }
    EXPECT_TRUE(media.google.api.requests().empty()) << "no token, no upstream";
  }
}

TEST(MediaScheme, StreamsAWholeCachedFile) {
  MediaFixture media;
  // Longer than the 3 MiB an open range is given, so a request without Range that was wrongly
  // capped would show up as a short body.
  const std::string file = test::file_bytes(5 * kMiB + 3);
  testing::write_file(media.cache / "F", file);
  const RecordedAnswer answer = media.get(media_url("F"));
  EXPECT_EQ(answer.status, 200);
  EXPECT_TRUE(answer.streamed);
  EXPECT_EQ(answer.length, file.size());
  EXPECT_TRUE(answer.body == file);
}

TEST(MediaScheme, AnswersThePreflightAtOnceAndTheRestOnAWorker) {
  MediaFixture media;
  testing::write_file(media.cache / "F", "abc");
  // Lives on the stack and is passed with a deleter that does nothing. That works because the
  // preflight is answered before handle_media_scheme returns, so nothing needs the responder
  // afterwards.
  RecordingResponder preflight;
  handle_media_scheme(media.context, {"OPTIONS", media_url("F", "t"), {}},
                      std::shared_ptr<MediaResponder>(&preflight, [](MediaResponder*) {}));
  ASSERT_EQ(preflight.answers(), 1) << "answered before the entry returned";
  const RecordedAnswer answer = preflight.wait();
  EXPECT_EQ(answer.status, 200);
  EXPECT_EQ(answer.headers,
            (MediaHeaders{{"Access-Control-Allow-Origin", "*"},
                          {"Access-Control-Allow-Methods", "GET, OPTIONS"},
                          {"Access-Control-Allow-Headers", "Range, Authorization, Content-Type"}}));
  EXPECT_TRUE(answer.body.empty());
  // The preflight touches neither disk nor network, so it is answered on the caller's own thread;
  // the loop below expects a different thread for the rest.
  EXPECT_EQ(answer.thread, std::this_thread::get_id());

  // HEAD and POST are treated like GET, body included; OPTIONS alone is handled apart. These
  // responders are shared because a worker still holds them after the call returns.
  for (const char* method : {"GET", "HEAD", "POST"}) {
    auto responder = std::make_shared<RecordingResponder>();
    handle_media_scheme(media.context, {method, media_url("F"), {}}, responder);
    const RecordedAnswer got = responder->wait();
    EXPECT_EQ(got.status, 200) << method;
    EXPECT_EQ(got.body, "abc") << method;
    EXPECT_NE(got.thread, std::this_thread::get_id()) << method;
  }
}

TEST(MediaScheme, AnswersServerErrorWithoutADataFolder) {
  MediaFixture media;
  // The folder is asked for before Drive is, so its failure ends the request with 500 and no
  // upstream request, although a token is present.
  media.context->data_dir = [] { return Result<fs::path>(fail("Brak katalogu nadrzędnego")); };
  EXPECT_EQ(media.get(media_url("F", "t")).status, 500);
  EXPECT_TRUE(media.google.api.requests().empty());
}

TEST(MediaScheme, WalksALargeFileThroughHeadAndUpstream) {
  constexpr std::uint64_t kSize = 52'428'800;
  const std::string file = test::file_bytes(kSize);
  MediaFixture media;
  // Anything without the token is turned away with 401, so the bodies checked below can come only
  // from requests that carried it, or from the cache.
  media.google.api.handle([&](const StubRequest& request) {
    if (request.header("Authorization") != "Bearer tok") return StubAnswer(401);
    return test::serve_ranges(request, file, "video/webm");
  });
  const std::string url = media_url("BIG", "tok");
  const auto last_range = [&] { return media.google.api.requests().back().header("Range"); };

  // The first range from byte 0 fills the head and the .meta.
  RecordedAnswer answer = media.get(url, "bytes=0-");
  // The page's open range is not passed on as it stands. It becomes a 3 MiB piece from 0 to
  // 3145728 - 1, which is also the size of a full head.
  EXPECT_EQ(last_range(), "bytes=0-3145727");
  EXPECT_EQ(answer.status, 206);
  EXPECT_EQ(header_of(answer, "Content-Range"), "bytes 0-3145727/52428800");
  EXPECT_EQ(header_of(answer, "Content-Type"), "video/webm");
  EXPECT_TRUE(answer.body == file.substr(0, 3 * kMiB));
  EXPECT_TRUE(testing::read_file(media.cache / "BIG.head") == file.substr(0, 3 * kMiB));
  EXPECT_EQ(testing::read_file(media.cache / "BIG.meta"), "video/webm|52428800");

  // Inside the head: from the disk.
  const std::size_t asked = media.google.api.requests().size();
  answer = media.get(url, "bytes=1000-");
  EXPECT_EQ(answer.status, 206);
  // The answer stops where the head does, not 3 MiB after byte 1000, so it has 3145728 - 1000 =
  // 3144728 bytes. The total still comes from the .meta, which tells the page there is more to ask
  // for.
  EXPECT_EQ(header_of(answer, "Content-Range"), "bytes 1000-3145727/52428800");
  EXPECT_TRUE(answer.body == file.substr(1000, 3 * kMiB - 1000));
  EXPECT_EQ(media.google.api.requests().size(), asked);

  // Beyond the head: upstream, nothing cached.
  answer = media.get(url, "bytes=3145728-");
  // The piece starts right after the head and is again 3 MiB long: 3145728 + 3145727 = 6291455. It
  // is not stored, since a head must start at byte 0.
  EXPECT_EQ(last_range(), "bytes=3145728-6291455");
  EXPECT_EQ(answer.status, 206);
  EXPECT_EQ(header_of(answer, "Content-Range"), "bytes 3145728-6291455/52428800");
  EXPECT_TRUE(answer.body == file.substr(3 * kMiB, 3 * kMiB));
  EXPECT_EQ(media.cache_files(), (std::vector<std::string>{"BIG.head", "BIG.meta"}));
  // The same range without a token has nowhere to go: the head ends one byte before it and Drive
  // may not be asked.
  EXPECT_EQ(media.get(media_url("BIG"), "bytes=3145728-").status, 404);

  // No range: the whole file, which the head alone is not.
  answer = media.get(url);
  // A whole-file request goes to Drive without a Range header, so the 3 MiB cap does not apply to
  // it.
  EXPECT_FALSE(last_range());
  EXPECT_EQ(answer.status, 200);
  EXPECT_EQ(header_of(answer, "Content-Range"), "(none)");
  EXPECT_TRUE(answer.body == file);
}

TEST(MediaScheme, FetchesAndCachesAWholeFileWithoutARange) {
  const std::string file = test::file_bytes(3 * kMiB + 12345, 2);
  MediaFixture media;
  media.google.api.handle(
      [&](const StubRequest& request) { return test::serve_ranges(request, file, "video/webm"); });
  // Without a Range the body is streamed to the page and written to the cache in the same pass.
  // The complete file then lands under the bare id, with no .head beside it.
  const RecordedAnswer answer = media.get(media_url("W", "tok"));
  EXPECT_FALSE(media.google.api.requests().front().header("Range"));
  EXPECT_EQ(answer.status, 200);
  EXPECT_TRUE(answer.streamed);
  EXPECT_EQ(answer.length, file.size());
  EXPECT_TRUE(answer.body == file);
  EXPECT_TRUE(testing::read_file(media.cache / "W") == file);
  EXPECT_EQ(testing::read_file(media.cache / "W.meta"),
            "video/webm|" + std::to_string(file.size()));
  EXPECT_EQ(media.cache_files(), (std::vector<std::string>{"W", "W.meta"}));

  // Later, with the stand-in gone, it comes from the disk.
  media.google.api.stop();
  // A complete file can serve any part of itself, so a range works although the file was fetched
  // whole. Bytes 100 to 199 are 100 bytes because both ends count.
  const RecordedAnswer cached = media.get(media_url("W", "tok"), "bytes=100-199");
  EXPECT_EQ(cached.status, 206);
  EXPECT_TRUE(cached.body == file.substr(100, 100));
  EXPECT_EQ(header_of(cached, "Content-Range"), "bytes 100-199/" + std::to_string(file.size()));
}

TEST(MediaScheme, DriveErrorsAreNeitherServedNorCachedAsTheFile) {
  const std::string file = test::file_bytes(5000, 3);
  struct Error {
    const char* name;
    StubAnswer answer;
  };
  // Every one of these has a body that could be mistaken for the file. The 206 is the subtle one:
  // its status is a success, but its Content-Range starts at 77, while the requests below start at
  // 0 or 10.
  const Error errors[] = {
      {"503", StubAnswer(503, {{"Content-Type", "text/html"}}, "<p>Try again later</p>")},
      {"429", StubAnswer(429, {{"Content-Type", "application/json"}}, R"({"error":"rate"})")},
      {"302 with a body",
       StubAnswer(302, {{"Location", "https://elsewhere.invalid/x"}, {"Content-Type", "text/html"}},
                  "<a href=x>Moved</a>")},
      {"206 of another part",
       StubAnswer(206, {{"Content-Type", "video/mp4"}, {"Content-Range", "bytes 77-80/5000"}},
                  "oops")},
  };
  // These take the three routes through the code: a whole file stored under its id, a head stored
  // from byte 0, and a part from byte 10 that is not stored.
  const std::optional<std::string> ranges[] = {std::nullopt, "bytes=0-", "bytes=10-"};
  for (const Error& error : errors) {
    for (const auto& range : ranges) {
      SCOPED_TRACE(std::string(error.name) + ", range " + range.value_or("none"));
      // Every try fails: the page is told that Drive failed, and nothing is kept.
      MediaFixture failing;
      for (auto* host : {&failing.google.api, &failing.google.image, &failing.google.web}) {
        host->handle([&](const StubRequest&) { return error.answer; });
      }
      RecordedAnswer answer = failing.get(media_url("E", "tok"), range);
      // A failing Drive gives 502, unlike the 404 given when every host says the file is not
      // there. The page can tell "try later" from "gone", and no error text reaches it as media.
      EXPECT_EQ(answer.status, 502);
      EXPECT_EQ(answer.body, "");
      EXPECT_EQ(failing.cache_files(), std::vector<std::string>{});
      EXPECT_EQ(failing.google.api.requests().size(), 2u);  // the token, then the key
      EXPECT_EQ(failing.google.image.requests().size(), 1u);
      EXPECT_FALSE(failing.google.web.requests().empty());

      // The key's try has the file: the chain goes on to it.
      MediaFixture recovering;
      recovering.google.api.handle([&](const StubRequest& request) {
        // The try with the token sends an Authorization header and the one with the key does not,
        // which is how the handler tells them apart.
        if (request.header("Authorization")) return error.answer;
        return test::serve_ranges(request, file, "video/mp4");
      });
      answer = recovering.get(media_url("E", "tok"), range);
      // The recovered body has to begin at the byte asked for, so a chain that lost the offset
      // between two tries would fail here.
      const std::size_t from = range == "bytes=10-" ? 10 : 0;
      EXPECT_EQ(answer.status, range ? 206 : 200);
      EXPECT_TRUE(answer.body == file.substr(from)) << answer.body.size();
      EXPECT_EQ(recovering.google.api.requests().size(), 2u);
      // The file or head and its .meta; a part from elsewhere keeps nothing to describe.
      EXPECT_EQ(recovering.cache_files().size(), from == 0 ? 2u : 0u);
    }
  }
}

TEST(MediaScheme, AWholeBodyCutShortIsNotCachedNorEnded) {
  MediaFixture media;
  media.google.api.handle([](const StubRequest&) {
    // The last argument is the declared length: 100 bytes are promised, three arrive. By the time
    // the break is noticed the 200 and its length have gone to the page, so leaving the stream
    // unended is the one way left to report it.
    return StubAnswer(200, {{"Content-Type", "video/mp4"}}, "abc", 100);
  });
  const RecordedAnswer answer = media.get(media_url("E", "tok"));
  EXPECT_EQ(answer.status, 200);
  EXPECT_EQ(answer.body, "abc");
  // The page must not take the cut body for the whole file.
  EXPECT_TRUE(answer.streamed);
  EXPECT_FALSE(answer.ended);
  EXPECT_EQ(media.cache_files(), std::vector<std::string>{});
}

TEST(MediaScheme, ACutBodyLeavesNoWrongTotalBehind) {
  // The file has 5,000 bytes; the first answer declares 200,000 and breaks off after 5,000.
  const std::string file = test::file_bytes(5000, 8);
  MediaFixture media;
  // Whole-file answers declare a false length while ranged ones tell the truth, so a total learned
  // from the first request would contradict the second.
  media.google.api.handle([&](const StubRequest& request) {
    if (!request.header("Range")) {
      return StubAnswer(200, {{"Content-Type", "video/webm"}}, file, 200'000);
    }
    return test::serve_ranges(request, file, "video/webm");
  });
  EXPECT_EQ(media.get(media_url("T", "tok")).body.size(), file.size());
  // Not even a .meta stays. A stored total of 200,000 would make byte 5000 look like part of the
  // file, and the later request for it would not be refused.
  EXPECT_EQ(media.cache_files(), std::vector<std::string>{});

  // The head learns the true total, so a range at the end is one past the file.
  RecordedAnswer answer = media.get(media_url("T", "tok"), "bytes=0-");
  EXPECT_EQ(header_of(answer, "Content-Range"), "bytes 0-4999/5000");
  EXPECT_EQ(testing::read_file(media.cache / "T.meta"), "video/webm|5000");
  // The last byte of 5,000 is number 4999, so a range from 5000 starts just past the end. From
  // 4990 there are ten bytes left.
  EXPECT_EQ(media.get(media_url("T", "tok"), "bytes=5000-").status, 416);
  EXPECT_EQ(media.get(media_url("T", "tok"), "bytes=4990-").body, file.substr(4990));

  // A head cut short stays as a prefix; only the total its length declared is left unknown.
  MediaFixture cut;
  // Here the ranged request too is answered with a whole body of false length. The 5,000 bytes
  // received are real, so they are kept as the head, while the total goes into the .meta as 0, for
  // unknown.
  cut.google.api.handle([&](const StubRequest&) {
    return StubAnswer(200, {{"Content-Type", "video/webm"}}, file, 200'000);
  });
  EXPECT_EQ(cut.get(media_url("C", "tok"), "bytes=0-").body, file);
  EXPECT_TRUE(testing::read_file(cut.cache / "C.head") == file);
  EXPECT_EQ(testing::read_file(cut.cache / "C.meta"), "video/webm|0");
}

TEST(MediaScheme, APageIsNoFileWhereTheAskerExpectsMedia) {
  const std::string page = "<html><body>Sign in to continue</body></html>";
  const std::string picture = test::file_bytes(700, 9);
  struct Case {
    const char* name;
    MediaHeaders headers;
    bool media_expected;
  };
  // Header names match in any case, but kinds match whole, so "imagery" and "images/png" do not
  // count. In an Accept list the leading entry decides: image/avif first means media is expected,
  // whereas text/html ahead of image/png does not.
  const Case cases[] = {
      {"an image element", {{"Sec-Fetch-Dest", "image"}}, true},
      {"a video element", {{"sec-fetch-dest", "video"}}, true},
      {"an audio element", {{"Sec-Fetch-Dest", "audio"}}, true},
      {"a fetch that takes images", {{"Accept", "image/*"}}, true},
      {"an element's accept list", {{"Accept", "image/avif,image/webp,*/*;q=0.8"}}, true},
      {"a fetch that says nothing", {{"Sec-Fetch-Dest", "empty"}, {"Accept", "*/*"}}, false},
      {"no headers at all", {}, false},
      {"a page that takes pages first", {{"Accept", "text/html,image/png"}}, false},
      {"a look-alike kind", {{"Sec-Fetch-Dest", "imagery"}, {"Accept", "images/png"}}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(asks_for_media(c.headers), c.media_expected);
    // The first type carries a charset, so a comparison with the bare "text/html" would miss it.
    for (const std::string_view type : {"text/html; charset=utf-8", "application/json"}) {
      SCOPED_TRACE(type);
      // The token's try answers with Drive's page; the key's try has the file.
      MediaFixture media;
      media.google.api.handle([&](const StubRequest& request) {
        if (request.header("Authorization")) {
          return StubAnswer(200, {{"Content-Type", std::string(type)}}, page);
        }
        return StubAnswer(200, {{"Content-Type", "image/png"}}, picture);
      });
      RecordingResponder responder;
      // Called directly because the fixture's get can send no header but Range.
      handle_media_request(*media.context, {"GET", media_url("P", "tok"), c.headers}, responder);
      const RecordedAnswer answer = responder.wait();
      EXPECT_EQ(answer.status, 200);
      // A text attachment that really is a page still arrives, and is kept as the file.
      const std::string& expected = c.media_expected ? picture : page;
      EXPECT_TRUE(answer.body == expected) << answer.body.size();
      // The cache has to hold what the page was sent. Were the page of HTML stored under the id,
      // later requests would get it from the disk even when they expect a picture.
      EXPECT_TRUE(testing::read_file(media.cache / "P") == expected);
    }
  }
}

TEST(MediaScheme, NothingFoundIsNotFound) {
  MediaFixture media;  // every host answers 404
  const RecordedAnswer answer = media.get(media_url("N", "tok"), "bytes=0-");
  // All hosts agree that the file is missing, hence 404; a single failure among them is a
  // different matter and gives 502 in the tests above.
  EXPECT_EQ(answer.status, 404);
  EXPECT_EQ(media.cache_files(), std::vector<std::string>{});
}

TEST(MediaScheme, AnswersABodyCutShortAsAPart) {
  MediaFixture media;
  media.google.api.handle([](const StubRequest&) {
    // The same cut answer as in the whole-file test, but a range leaves room for honesty: an
    // answer to a range may state which bytes it holds.
    return StubAnswer(200, {{"Content-Type", "video/mp4"}}, "abc", 100);
  });
  const RecordedAnswer answer = media.get(media_url("S", "tok"), "bytes=0-");
  EXPECT_EQ(answer.status, 206);
  // The range describes what arrived and not what was promised: three bytes are 0 to 2, while the
  // total of 100 comes from the declared length. The page can go on from byte 3.
  EXPECT_EQ(header_of(answer, "Content-Range"), "bytes 0-2/100");
  EXPECT_EQ(answer.body, "abc");
  EXPECT_EQ(testing::read_file(media.cache / "S.head"), "abc")
      << "a shorter head is still a prefix";
}

TEST(MediaScheme, CopesWithAnUpstreamThatIgnoresRanges) {
  const std::string file = test::file_bytes(5 * kMiB, 4);
  MediaFixture media;
  // Status 200 with the whole file, whatever Range was sent. Drive's answer therefore starts at
  // byte 0, and offsets must be counted from there.
  media.google.api.handle([&](const StubRequest&) {
    return StubAnswer(200, {{"Content-Type", "video/mp4"}}, file);
  });
  // From byte 0: the head keeps a 3 MiB prefix, the page gets what it asked for.
  RecordedAnswer answer = media.get(media_url("I", "tok"), "bytes=0-1023");
  EXPECT_EQ(answer.status, 206);
  EXPECT_EQ(header_of(answer, "Content-Range"), "bytes 0-1023/5242880");
  EXPECT_TRUE(answer.body == file.substr(0, 1024));
  // The page asked for 1,024 bytes but the head takes the full 3 MiB, so a later open range can be
  // answered from the disk.
  EXPECT_TRUE(testing::read_file(media.cache / "I.head") == file.substr(0, 3 * kMiB));

  // From byte 4000000 (beyond the head): the right bytes, not the file's first ones.
  answer = media.get(media_url("I", "tok"), "bytes=4000000-4000099");
  EXPECT_EQ(answer.status, 206);
  EXPECT_EQ(header_of(answer, "Content-Range"), "bytes 4000000-4000099/5242880");
  EXPECT_TRUE(answer.body == file.substr(4'000'000, 100));
}

TEST(MediaScheme, LearnsTypeAndTotalOnlyWhenUnknown) {
  struct Case {
    const char* name;
    std::optional<std::string> meta_before;
    StubAnswer::Headers upstream_headers;
    std::string meta_after;  // "(none)": no .meta
  };
  // The total is the number after the slash in Content-Range, or else the length of a whole body,
  // here 10; "*" is stored as 0. A Content-Range without a slash is no usable description, so
  // nothing is written. A stored video/mp4 is read again because it is also the default for an
  // unknown type, whereas image/png must have come from somewhere and stays.
  const Case cases[] = {
      {"content range with a total",
       {},
       {{"Content-Type", "video/webm"}, {"Content-Range", "bytes 0-9/5000"}},
       "video/webm|5000"},
      {"content range with an unknown total",
       {},
       {{"Content-Range", "bytes 0-9/*"}},
       "video/mp4|0"},
      {"content range without a slash leaves the meta",
       {},
       {{"Content-Range", "bytes 0-9"}},
       "(none)"},
      {"content length only", {}, {{"Content-Type", "image/png"}}, "image/png|10"},
      {"a known type and total are kept",
       "image/png|12345",
       {{"Content-Type", "video/webm"}, {"Content-Range", "bytes 0-9/12345"}},
       "image/png|12345"},
      {"video/mp4 is read again",
       "video/mp4|10",
       {{"Content-Type", "video/webm"}},
       "video/webm|10"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MediaFixture media;
    if (c.meta_before) testing::write_file(media.cache / "M.meta", *c.meta_before);
    // A part carries its Content-Range; without one, the file comes whole.
    bool part = false;
    // The status has to agree with the headers: 206 if the case lists a Content-Range, otherwise
    // 200.
    for (const auto& [name, value] : c.upstream_headers) part = part || name == "Content-Range";
    media.google.api.handle([&](const StubRequest&) {
      return StubAnswer(part ? 206 : 200, c.upstream_headers, "0123456789");
    });
    media.get(media_url("M", "tok"), "bytes=0-9");
    const fs::path meta = media.cache / "M.meta";
    EXPECT_EQ(fs::exists(meta) ? testing::read_file(meta) : "(none)", c.meta_after);
  }
}

TEST(MediaScheme, ConcurrentRequestsForOneIdLeaveACorrectHead) {
  const std::string file = test::file_bytes(8 * kMiB, 5);
  MediaFixture media;
  media.google.api.handle(
      [&](const StubRequest& request) { return test::serve_ranges(request, file, "video/mp4"); });
  constexpr int kRequests = 8;
  std::vector<std::shared_ptr<RecordingResponder>> responders;
  for (int i = 0; i < kRequests; ++i) {
    responders.push_back(std::make_shared<RecordingResponder>());
    // The header name is in lower case here, so this also relies on names being matched without
    // regard to case. All eight requests start with an empty cache and may fill the same head at
    // once.
    handle_media_scheme(media.context, {"GET", media_url("C", "tok"), {{"range", "bytes=0-"}}},
                        responders.back());
  }
  for (const auto& responder : responders) {
    const RecordedAnswer answer = responder->wait();
    EXPECT_EQ(answer.status, 206);
    // A request is answered with its own right bytes whichever fill ends up as C.head. The listing
    // below shows that the losing fills left no temporaries.
    EXPECT_TRUE(answer.body == file.substr(0, 3 * kMiB));
  }
  EXPECT_TRUE(testing::read_file(media.cache / "C.head") == file.substr(0, 3 * kMiB));
  EXPECT_EQ(media.cache_files(), (std::vector<std::string>{"C.head", "C.meta"}));
}

TEST(MediaScheme, KeepsFillingTheCacheWhenThePageGoesAway) {
  const std::string file = test::file_bytes(2 * kMiB, 6);
  MediaFixture media;
  media.google.api.handle(
      [&](const StubRequest& request) { return test::serve_ranges(request, file, "audio/ogg"); });
  RecordingResponder responder;
  // The page stops taking data after 100,000 of 2,097,152 bytes, well before the file is complete.
  responder.hang_up_after(100'000);
  handle_media_request(*media.context, {"GET", media_url("G", "tok"), {}}, responder);
  EXPECT_LT(responder.wait().body.size(), file.size());
  // The request ran on this thread, so the fill is over once the call has returned and the file
  // can be read without waiting.
  EXPECT_TRUE(testing::read_file(media.cache / "G") == file);
}

TEST(MediaScheme, TakesOnlyDriveIdsSoNoIdReachesAnothersFiles) {
  MediaFixture media;
  testing::write_file(media.cache / "good1", "the file");
  testing::write_file(media.cache / "good1.head", "the head");
  testing::write_file(media.cache / "good1.meta", "text/plain|8");
  // Drive answers everything, as its file collection would.
  media.google.api.handle([](const StubRequest&) {
    return StubAnswer(200, {{"Content-Type", "application/json"}}, R"({"files":[]})");
  });
  // Some of these do their harm only once decoded: "%2E" is a dot, "a%2Fb" has a path separator,
  // and "good1%00" would shrink to good1 in anything that stops at a zero byte. "good1.head" and
  // "good1.meta" would be served as files although they are parts of good1's entry.
  for (const char* id :
       {".", "%2E", "good1.head", "good1.meta", "good1.", "a%20b", "a%2Fb", "%C3%A9", "good1%00"}) {
    SCOPED_TRACE(id);
    EXPECT_EQ(media.get(media_url(id, "tok")).status, 400);
    EXPECT_EQ(media.get(media_url(id, "tok"), "bytes=0-").status, 400);
  }
  // Ids are refused before Drive is asked. Otherwise "." could turn a file's address into that of
  // the collection, and the listing would be stored as media.
  EXPECT_TRUE(media.google.api.requests().empty());
  // Shows that the refusals come from the ids and not from the setup: the plain id next to them
  // still gets its file.
  EXPECT_EQ(media.get(media_url("good1")).body, "the file");
}

TEST(MediaScheme, AnAnswerInAContentCodingIsNoFile) {
  const std::string picture = test::file_bytes(700, 11);
  const std::string gzipped = "\x1f\x8b\x08" + test::file_bytes(698, 12);
  struct Case {
    const char* name;
    std::optional<std::string> range;
  };
  for (const Case& c : {Case{"whole file", std::nullopt}, Case{"from 0", "bytes=0-"},
                        Case{"a part", "bytes=10-"}}) {
    SCOPED_TRACE(c.name);
    const auto coded = [&](const StubRequest&) {
      // The status and type look right; Content-Encoding alone shows that the bytes are not the
      // picture itself. Stored as they are they would be unreadable later, as the .meta has no
      // place for a coding.
      return StubAnswer(200, {{"Content-Type", "image/png"}, {"Content-Encoding", "gzip"}},
                        gzipped);
    };
    // Every try answers in gzip: Drive failed, and nothing is kept.
    MediaFixture failing;
    for (auto* host : {&failing.google.api, &failing.google.image, &failing.google.web}) {
      host->handle(coded);
    }
    EXPECT_EQ(failing.get(media_url("Z", "tok"), c.range).status, 502);
    EXPECT_EQ(failing.cache_files(), std::vector<std::string>{});

    // The token's try answers in gzip, the key's plainly: the plain one is the file.
    MediaFixture media;
    media.google.api.handle([&](const StubRequest& request) {
      if (request.header("Authorization")) return coded(request);
      // "identity" means no coding, so this header must not cause a refusal as gzip does.
      return StubAnswer(200, {{"Content-Type", "image/png"}, {"Content-Encoding", "identity"}},
                        picture);
    });
    const RecordedAnswer answer = media.get(media_url("Z", "tok"), c.range);
    const std::size_t from = c.range == "bytes=10-" ? 10 : 0;
    EXPECT_TRUE(answer.body == picture.substr(from)) << answer.body.size();
    for (const auto& request : media.google.api.requests()) {
      // Requests ask for uncoded bytes, so offsets and lengths in the answers refer to the file
      // itself.
      EXPECT_EQ(request.header("Accept-Encoding"), "identity");
    }
    if (from == 0) {
      // A range from 0 leaves a head and no range leaves the complete file; the part from byte 10
      // is not stored, so there is nothing to compare.
      const fs::path kept = media.cache / (c.range ? "Z.head" : "Z");
      EXPECT_TRUE(testing::read_file(kept) == picture);
    }
  }
}

TEST(MediaScheme, DriveBreakingOffBeforeTheFirstByteIsAFailure) {
  for (const std::optional<std::string>& range :
       {std::optional<std::string>(), std::optional<std::string>("bytes=0-"),
        std::optional<std::string>("bytes=10-")}) {
    SCOPED_TRACE(range.value_or("no range"));
    MediaFixture media;
    // The answer's head arrives, then the connection is reset.
    media.google.api.handle([](const StubRequest&) {
      // Declares 5,000 bytes, sends none and resets the connection.
      StubAnswer answer(200, {{"Content-Type", "video/mp4"}}, "", 5000);
      answer.reset = true;
      return answer;
    });
    // Compare the cut after "abc", which has to keep its 200: here nothing has been sent to the
    // page yet, so the failure can still be told as 502, even without a range.
    EXPECT_EQ(media.get(media_url("R", "tok"), range).status, 502);
    EXPECT_EQ(media.cache_files(), std::vector<std::string>{});
  }
}

TEST(MediaScheme, AShortFirstRangeNeverTruncatesALaterAnswer) {
  // The text preview's range, or any short one, comes first; the head it leaves is 100 bytes.
  const std::string file = test::file_bytes(40'000, 10);
  const auto serve = [&](const StubRequest& request) {
    return test::serve_ranges(request, file, "image/png");
  };
  MediaFixture media;
  media.google.api.handle(serve);
  // An explicit end is passed on as asked, not widened to 3 MiB, so it leaves a head far shorter
  // than usual. The rest of the test checks that nobody takes those 100 bytes for more than they
  // are.
  RecordedAnswer answer = media.get(media_url("X", "tok"), "bytes=0-99");
  EXPECT_EQ(header_of(answer, "Content-Range"), "bytes 0-99/40000");
  EXPECT_EQ(testing::read_file(media.cache / "X.head").size(), 100u);

  // Without a token the short head is no whole file.
  EXPECT_EQ(media.get(media_url("X")).status, 404);
  // A range the head does not reach goes to Drive for what was asked.
  answer = media.get(media_url("X", "tok"), "bytes=0-262144");
  EXPECT_EQ(answer.status, 206);
  EXPECT_EQ(header_of(answer, "Content-Range"), "bytes 0-39999/40000");
  EXPECT_TRUE(answer.body == file);
  // A whole-file request gets the whole file, also after a restart, from the cache alone.
  for (int run = 0; run < 2; ++run) {
    SCOPED_TRACE(run == 0 ? "with Drive" : "after a restart, Drive gone");
    answer = media.get(media_url("X", "tok"));
    EXPECT_EQ(answer.status, 200);
    EXPECT_EQ(header_of(answer, "Content-Range"), "(none)");
    EXPECT_TRUE(answer.body == file) << answer.body.size();
    media.google.api.stop();
    // The new context has an empty upstream, so in the second run the folder on disk is all that
    // carries over from the first.
    media.context = std::make_shared<MediaSchemeContext>(
        MediaSchemeContext{[&] { return Result<fs::path>(media.data.path()); }, {}});
  }

  // Straight from the short head to a whole-file request: Drive's whole file, kept.
  MediaFixture whole;
  whole.google.api.handle(serve);
  whole.get(media_url("Y", "tok"), "bytes=0-99");
  answer = whole.get(media_url("Y", "tok"));
  EXPECT_EQ(answer.status, 200);
  EXPECT_TRUE(answer.body == file) << answer.body.size();
  EXPECT_TRUE(testing::read_file(whole.cache / "Y") == file);
}

TEST(MediaScheme, AFileReplacedOnDriveIsFetchedAnewNeverMixed) {
  const std::string first = test::file_bytes(5 * kMiB, 13);
  const std::string second = test::file_bytes(4 * kMiB, 14);
  // Read by the handler while the test sets it, hence atomic. Switching it stands for someone
  // uploading a new version under the same id.
  std::atomic<bool> replaced{false};
  const auto serve = [&](const StubRequest& request) {
    return test::serve_ranges(request, replaced ? second : first, "video/mp4");
  };
  const std::string url = media_url("V", "tok");

  MediaFixture media;
  media.google.api.handle(serve);
  media.get(url, "bytes=0-");
  EXPECT_EQ(testing::read_file(media.cache / "V.meta"), "video/mp4|5242880");
  replaced = true;
  // Past the head: Drive's part of the new file, and the old entry is gone.
  RecordedAnswer answer = media.get(url, "bytes=3145728-");
  // The new file has 4 x 1048576 = 4194304 bytes, so its last is 4194303 and 1 MiB remains after
  // the head's 3. This total differs from the 5242880 in the .meta, and that difference is what
  // reveals the replacement.
  EXPECT_EQ(header_of(answer, "Content-Range"), "bytes 3145728-4194303/4194304");
  EXPECT_TRUE(answer.body == second.substr(3 * kMiB));
  // Head and .meta go together. If the old head stayed, a page would get the first 3 MiB of the
  // old file followed by the end of the new one.
  EXPECT_EQ(media.cache_files(), std::vector<std::string>{});
  // So the next start is the new file's, described by its own size.
  answer = media.get(url, "bytes=0-");
  EXPECT_EQ(header_of(answer, "Content-Range"), "bytes 0-3145727/4194304");
  EXPECT_TRUE(answer.body == second.substr(0, 3 * kMiB));
  EXPECT_TRUE(testing::read_file(media.cache / "V.head") == second.substr(0, 3 * kMiB));
  EXPECT_EQ(testing::read_file(media.cache / "V.meta"), "video/mp4|4194304");

  // A range inside the old size but past the new end is beyond the file, not missing.
  MediaFixture shrunk;
  shrunk.google.api.handle(serve);
  replaced = false;
  shrunk.get(url, "bytes=0-");
  replaced = true;
  // Byte 4500000 lies inside the old 5242880 but past the new 4194304, so the .meta alone would
  // let it through. Drive's answer brings the new total, which goes into the 416, and the outdated
  // entry is dropped.
  answer = shrunk.get(url, "bytes=4500000-");
  EXPECT_EQ(answer.status, 416);
  EXPECT_EQ(header_of(answer, "Content-Range"), "bytes */4194304");
  EXPECT_EQ(shrunk.cache_files(), std::vector<std::string>{});
}

TEST(MediaScheme, FillsWhoseAskerHasGoneStopUnlessNearTheirEnd) {
  // Drive sends the first 64 KiB of every answer, or all but 1,000 bytes of the near ones, then
  // stalls until the test lets it go on.
  constexpr std::size_t kFar = 8;
  // Two more than may run on without an asker, so the limit has to turn some of them away.
  constexpr std::size_t kNear = kMaxFillsWithoutAsker + 2;
  constexpr std::uint64_t kBig = 50 * kMiB;
  // The near answers send 1 MiB and hold back the last 1,000 bytes, which puts their fills close
  // to the end when the pages leave.
  const std::string near_file = test::file_bytes(kMiB + 1000, 15);
  const std::string start = test::file_bytes(64 * 1024, 16);
  std::atomic<bool> released{false};
  MediaFixture media;
  // Drive's stalls end before the stand-in stops, however the test ends.
  const struct Release {
    std::atomic<bool>& released;
    ~Release() { released = true; }
  } release_at_end{released};
  media.google.api.handle([&](const StubRequest& request) {
    const bool near = request.target.find("/near") != std::string::npos;
    StubAnswer::Headers headers{{"Content-Type", "video/mp4"}};
    if (request.header("Range")) headers.emplace_back("Content-Range", "bytes 0-3145727/52428800");
    const std::string sent = near ? near_file.substr(0, kMiB) : start;
    // The declared length sets how much a fill still expects. After 64 KiB a far one lacks nearly
    // 3 MiB with a Range or nearly 50 MiB without; a near one lacks 1,000 bytes.
    const std::uint64_t declared = near                      ? near_file.size()
                                   : request.header("Range") ? 3 * kMiB
                                                             : kBig;
    // The callback runs with the connection's socket after the first bytes are out and holds it
    // open until the release. Near answers then get their missing 1,000 bytes; MSG_NOSIGNAL keeps
    // a connection closed meanwhile from raising a signal that would end the process.
    return StubAnswer(request.header("Range") ? 206 : 200, headers, sent,
                      static_cast<long long>(declared), {}, {}, [&, near](int socket) {
                        if (!test::hold_until(socket, released) && near) {
                          ::send(socket, near_file.data() + kMiB, near_file.size() - kMiB,
                                 MSG_NOSIGNAL);
                        }
                      });
  });
  struct Asker {
    std::string id;
    std::optional<std::string> range;
    std::shared_ptr<RecordingResponder> responder = std::make_shared<RecordingResponder>();
  };
  std::vector<Asker> askers;
  for (std::size_t i = 0; i < kFar; ++i) {
    // Odd numbers ask for a range and even ones for the whole file, so both head fills and
    // complete fills are abandoned.
    askers.push_back(
        {"far" + std::to_string(i), i % 2 ? std::optional<std::string>("bytes=0-") : std::nullopt});
  }
  for (std::size_t i = 0; i < kNear; ++i) askers.push_back({"near" + std::to_string(i), {}});
  for (const Asker& asker : askers) {
    MediaRequest request{"GET", media_url(asker.id, "tok"), {}};
    if (asker.range) request.headers.emplace_back("Range", *asker.range);
    handle_media_scheme(media.context, request, asker.responder);
  }
  // All requests must have reached Drive before the pages leave; otherwise a fill that had not
  // begun would pass for one that stopped.
  ASSERT_TRUE(testing::poll_until([&] {
    return media.google.api.requests().size() == askers.size() &&
           media.google.api.open_connections() == static_cast<int>(askers.size());
  }));
  // Every streamed answer has its first bytes: the fills are under way.
  ASSERT_TRUE(testing::poll_until([&] {
    for (const Asker& asker : askers) {
      if (!asker.range && asker.responder->now().body.empty()) return false;
    }
    return true;
  }));
  for (const Asker& asker : askers) asker.responder->hang_up();

  // The far ones stop at once, Drive's connections with them; near ones run on, a few at most.
  ASSERT_TRUE(testing::poll_until([&] {
    return media.google.api.open_connections() <= static_cast<int>(kMaxFillsWithoutAsker);
  })) << media.google.api.open_connections()
      << " connections still open";
  // Exactly the limit, not merely at most: the far fills have all stopped, and of the near ones
  // the two over the limit have stopped as well.
  EXPECT_EQ(media.context->fills_without_asker->running(), kMaxFillsWithoutAsker);
  // Not a head, a .meta or a temporary with such a name may remain. A head that Drive cut short is
  // kept, but one abandoned by its page is not.
  for (const std::string& name : media.cache_files()) {
    EXPECT_EQ(name.find("far"), std::string::npos) << name;
  }

  released = true;
  ASSERT_TRUE(testing::poll_until([&] { return media.google.api.open_connections() == 0; }));
  // A closed connection does not yet mean that the fill has finished with its file, so the folder
  // is examined only after this count is back at 0.
  ASSERT_TRUE(
      testing::poll_until([&] { return media.context->fills_without_asker->running() == 0; }));
  std::size_t kept = 0;
  // Which near fills got a place depends on timing. The test therefore fixes how many files are
  // kept and that a kept one is whole, including the 1,000 bytes that came after its page had
  // gone.
  for (std::size_t i = 0; i < kNear; ++i) {
    const fs::path file = media.cache / ("near" + std::to_string(i));
    if (fs::exists(file)) {
      ++kept;
      EXPECT_TRUE(testing::read_file(file) == near_file);
    }
  }
  EXPECT_EQ(kept, kMaxFillsWithoutAsker);
  for (const std::string& name : media.cache_files()) {
    EXPECT_EQ(name.find(".tmp"), std::string::npos) << name;
  }
}

}  // namespace
}  // namespace kolvane
