/*
 * Tests how a page's title, description, image and site name are fetched and read, from decoding
 * entities up to the command in the host's table. Stub servers answer the ordinary pages, while
 * raw sockets on threads play servers that stall, drip or do not end. Because the normal address
 * rule refuses loopback, the tests that need a page pass a filter that also admits one port of
 * their own; the refusal test leaves it out or admits only the redirecting server. A refused fetch
 * gives an error, whereas a page that is too slow gives a success with null values.
 */
#include "net/link_metadata.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

#include "commands/dispatcher.h"
#include "net/http_client.h"
#include "net/loopback_tcp.h"
#include "stub_server.h"
#include "test_support.h"

namespace kolvane {
namespace {

using nlohmann::json;
using test::StubAnswer;
using test::StubRequest;
using test::StubServer;

// The production rule plus the test's own loopback server (and nothing else on loopback).
AddressFilter public_or_port(std::uint16_t port) {
  return [port](const sockaddr& address) {
    if (http::is_public_address(address)) return true;
    // The family is checked before the cast, since sockaddr_in fits only IPv4 addresses.
    if (address.sa_family != AF_INET) return false;
    const auto& in = reinterpret_cast<const sockaddr_in&>(address);
    // Address and port are stored in network byte order, so both are converted before the
    // comparison.
    return ntohl(in.sin_addr.s_addr) == INADDR_LOOPBACK && ntohs(in.sin_port) == port;
  };
}

// Searches from the right, because the last colon stands before the port and the first one belongs
// to the scheme.
std::uint16_t port_of(const StubServer& server) {
  return static_cast<std::uint16_t>(std::stoi(server.url().substr(server.url().rfind(':') + 1)));
}

// An error becomes an object with the one key "error", so a comparison with expected tags fails
// and prints the message.
json as_json(const Result<LinkMetadata>& result) {
  if (!result) return {{"error", result.error()}};
  return serialize_link_metadata(result.value());
}

TEST(DecodeHtmlEntities, DecodesFiveReferencesInOrder) {
  // The ampersand is decoded first, so "&amp;lt;" becomes "&lt;" and then "<". Each reference is
  // replaced in a single pass: "&amp;amp;" ends as "&amp;" and is not decoded again. Forms other
  // than the five, such as "&#039;" or "&AMP;", stay as they are.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"&amp;lt;b&amp;gt;", "<b>"},
      {"&amp;amp;", "&amp;"},
      {"Tom &amp; Jerry &quot;1&quot; &#39;2&#39; &lt;3&gt;", "Tom & Jerry \"1\" '2' <3>"},
      {"&#039; &nbsp; &apos; &#x27; &AMP;", "&#039; &nbsp; &apos; &#x27; &AMP;"},
      {"&&amp;;", "&&;"},
      {"", ""},
  };
  for (const auto& [input, expected] : cases) EXPECT_EQ(decode_html_entities(input), expected);
}

// Big-endian UCS-4 of ASCII text around one code point.
std::string ucs4_title(char32_t inside) {
  std::string out;
  const auto put = [&](char32_t c) {
    // Highest byte first: U+017C is written as 00 00 01 7C.
    for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((c >> shift) & 0xFF);
  };
  for (char c : std::string_view("<title>a")) put(static_cast<unsigned char>(c));
  put(inside);
  for (char c : std::string_view("</title>")) put(static_cast<unsigned char>(c));
  return out;
}

TEST(ExtractLinkMetadata, ValuesAreValidUtf8WhateverTheDeclaredCharset) {
  // The system's converters pass on code points beyond Unicode for these charsets.
  const std::string bad = "\uFFFD";
  struct Case {
    const char* content_type;
    std::string body;
    std::string title;
  };
  // F4 90 80 80 would be 0x110000, one past the last Unicode code point. The number of replacement
  // characters follows the length of the old UTF-8 form: four for 0x110000 and six for 0x7FFFFFFF.
  // The last case shows that a valid code point passes unchanged.
  const Case cases[] = {
      {"text/html; charset=UTF-8//IGNORE", "<title>a\xF4\xBA\xBA\xBA</title>",
       "a" + bad + bad + bad + bad},
      {"text/html; charset=ISO-10646/UTF8/", "<title>a\xF4\x90\x80\x80</title>",
       "a" + bad + bad + bad + bad},
      {"text/html; charset=ucs-4be", ucs4_title(0x110000), "a" + bad + bad + bad + bad},
      {"text/html; charset=ucs-4be", ucs4_title(0x7FFFFFFF),
       "a" + bad + bad + bad + bad + bad + bad},
      {"text/html; charset=ucs-4be", ucs4_title(0x17C), "a\u017C"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(extract_link_metadata(c.body, c.content_type).title, c.title) << c.content_type;
  }
}

TEST(FetchLinkMetadata, ReadsTheFirstMatchingTagOfEachKind) {
  struct Page {
    int status;
    std::string content_type;
    std::string body;
    json expected;  // title, description, image, site_name
  };
  const json none = {nullptr, nullptr, nullptr, nullptr};
  // The og:title tag and the title element compete by position, so the earlier one wins. A tag
  // with content before property does not match, and an empty content is passed over. A value ends
  // at the first quote of either kind, so "It's fine" gives "It". Error pages are read like the
  // others, and a relative image path stays relative.
  const std::map<std::string, Page> pages = {
      {"/og",
       {200,
        "text/html",
        R"(<head><meta property="og:title" content="OG Title"><title>Plain</title>)"
        R"(<meta property='og:description' content='About &amp;amp; more'>)"
        R"(<meta name="description" content="Second"><meta property="og:image" content="/img/a.png">)"
        R"(<meta property="og:site_name" content="Site &#39;n&#39; Co"></head>)",
        {"OG Title", "About &amp; more", "/img/a.png", "Site 'n' Co"}}},
      {"/title-first",
       {200,
        "text/html",
        R"(<title>Plain</title><meta property="og:title" content="OG">)",
        {"Plain", nullptr, nullptr, nullptr}}},
      {"/capitals",
       {200,
        "text/html",
        R"(<META PROPERTY="og:TITLE" CONTENT="Loud"><META NAME="Description" CONTENT="Big">)",
        {"Loud", "Big", nullptr, nullptr}}},
      {"/content-first-and-empty",
       {200,
        "text/html",
        R"(<meta content="Wrong" property="og:title"><meta property="og:title" content="">)"
        R"(<title>Right</title><meta property="og:description" content="It's fine">)",
        {"Right", "It", nullptr, nullptr}}},
      {"/untrimmed",
       {200,
        "text/html",
        "<title>  Shop &amp; Go\n</title><meta name=\"description\" "
        "content=\"&amp;lt;b&amp;gt;\">",
        {"  Shop & Go\n", "<b>", nullptr, nullptr}}},
      {"/not-found",
       {404,
        "text/html",
        "<title>Page not found</title>",
        {"Page not found", nullptr, nullptr, nullptr}}},
      {"/server-error",
       {500,
        "text/html",
        R"(<meta property="og:site_name" content="Down">)",
        {nullptr, nullptr, nullptr, "Down"}}},
      {"/no-tags", {200, "text/html", "<p>nothing here</p>", none}},
      {"/latin2",
       {200,
        "text/html; charset=\"ISO-8859-2\"",
        "<title>Za\xBF\xF3\xB3\xE6</title>",
        {"Za\xC5\xBC\xC3\xB3\xC5\x82\xC4\x87", nullptr, nullptr, nullptr}}},
      {"/broken-utf8",
       {200,
        "text/html",
        "<title>a\xFF"
        "b</title>",
        {"a\xEF\xBF\xBD"
         "b",
         nullptr, nullptr, nullptr}}},
      {"/redirect", {302, "", "", {"OG Title", "About &amp; more", "/img/a.png", "Site 'n' Co"}}},
  };
  StubServer server([&](const StubRequest& request) {
    const auto& page = pages.at(request.path());
    // The redirect is answered here; its row supplies only the expected values, which are those of
    // "/og".
    if (request.path() == "/redirect") return StubAnswer{302, {{"Location", "/og"}}};
    return StubAnswer{page.status, {{"Content-Type", page.content_type}}, page.body};
  });
  for (const auto& [path, page] : pages) {
    SCOPED_TRACE(path);
    const auto result =
        fetch_link_metadata_blocking(server.url() + path, public_or_port(port_of(server)));
    EXPECT_EQ(as_json(result), (json{{"title", page.expected[0]},
                                     {"description", page.expected[1]},
                                     {"image", page.expected[2]},
                                     {"site_name", page.expected[3]}}));
  }
}

TEST(FetchLinkMetadata, BodyNotCompleteInTimeGivesNoValues) {
  // Head and part of the body at once, then nothing for longer than the 4 s time-out.
  auto listener = listen_loopback(0);
  ASSERT_TRUE(listener);
  const std::uint16_t port = local_port(*listener);
  std::thread server([&] {
    AcceptResult accepted = accept_connection(*listener);
    char buffer[4096];
    accepted.connection.read_some(buffer, sizeof buffer);
    // Declares 1000 bytes but sends 19, with no end of a head, so the client has reason to keep
    // waiting.
    accepted.connection.write_all(
        "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: 1000\r\n\r\n"
        "<title>Half</title>");
    accepted.connection.read_some(buffer, sizeof buffer);  // until the client gives up
  });
  const auto result = fetch_link_metadata_blocking("http://127.0.0.1:" + std::to_string(port) + "/",
                                                   public_or_port(port));
  server.join();
  // The title had already arrived, yet no values are given: an unfinished body without a head end
  // is not read for tags, and the fetch still counts as a success.
  EXPECT_EQ(as_json(result), (json{{"title", nullptr},
                                   {"description", nullptr},
                                   {"image", nullptr},
                                   {"site_name", nullptr}}));
}

// A page served on a raw loopback socket: `head` at once, then `rest` of the body in chunks
// (`forever` repeats it without end), then `tail`; it notes whether the client left before the
// page's end, and how many bytes it wrote until then.
struct RawPage {
  std::string head;
  std::string rest;
  std::size_t rest_repeats = 0;
  bool forever = false;
  bool stall_after_head = false;
  std::string tail;
};

struct Served {
  bool cut_off = false;
  std::size_t written = 0;
};

Served serve_once(TcpSocket& listener, const RawPage& page) {
  AcceptResult accepted = accept_connection(listener);
  TcpSocket& connection = accepted.connection;
  char buffer[4096];
  connection.read_some(buffer, sizeof buffer);
  Served served;
  // Adds the size only after a whole write succeeded, so a failed write leaves the count as it
  // was.
  const auto write = [&](std::string_view bytes) {
    if (!connection.write_all(bytes)) return false;
    served.written += bytes.size();
    return true;
  };
  if (!write("HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nConnection: close\r\n\r\n") ||
      !write(page.head)) {
    served.cut_off = true;
    return served;
  }
  // The request was read above and the client has nothing more to send, so a read that returns
  // zero or less means that it left.
  if (page.stall_after_head) {
    // Nothing more, until the client gives up on the page.
    served.cut_off = connection.read_some(buffer, sizeof buffer) <= 0;
    return served;
  }
  for (std::size_t i = 0; page.forever || i < page.rest_repeats; ++i) {
    if (!write(page.rest)) {
      served.cut_off = true;
      return served;
    }
  }
  // Reaching the tail is not enough to count as finished: if this last write fails, the client was
  // gone before the end.
  served.cut_off = !write(page.tail);
  return served;
}

TEST(FetchLinkMetadata, ReadsOnlyThePagesStartAndClosesTheConnection) {
  // Repeated 1024 times, these 64 KiB make the 64 MiB of the cases below.
  const std::string filler(64 * 1024, 'x');
  const std::string late = R"(<meta property="og:site_name" content="Late">)";
  struct Case {
    const char* name;
    RawPage page;
    json expected;  // title, site_name
  };
  const Case cases[] = {
      // 64 MiB after the head's end: read up to there, the site name at the end is never seen.
      {"head end, then 64 MiB",
       {R"(<html><HEAD><title>Big</title></HEAD><body>)", filler, 1024, false, false, late},
       {"Big", nullptr}},
      // No head end: the first kPageHeadLimit bytes.
      {"no head end, 64 MiB",
       {"<title>Headless</title>", filler, 1024, false, false, late},
       {"Headless", nullptr}},
      {"a page that never ends",
       {"<title>Endless</title><p>", filler, 0, true, false, ""},
       {"Endless", nullptr}},
      // The head, then a body that never comes: the head is all the tags need.
      {"a body that never comes",
       {R"(<head><title>Slow</title><meta property="og:site_name" content="S"></head>)", "", 0,
        false, true, ""},
       {"Slow", "S"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto listener = listen_loopback(0);
    ASSERT_TRUE(listener);
    const std::uint16_t port = local_port(*listener);
    Served served;
    std::thread server([&] { served = serve_once(*listener, c.page); });
    const auto result = fetch_link_metadata_blocking(
        "http://127.0.0.1:" + std::to_string(port) + "/", public_or_port(port));
    // Joined before the ASSERT below, which returns at once on failure; destroying a thread that
    // is still joinable ends the program. The join also makes the thread's writes to served
    // visible here.
    server.join();
    ASSERT_TRUE(result.ok()) << result.error();
    EXPECT_EQ(result.value().title, c.expected[0].get<std::string>());
    EXPECT_EQ(as_json(result)["site_name"], c.expected[1]);
    // The client closed the connection on the rest of the page.
    EXPECT_TRUE(served.cut_off);
    // What was written beyond the head limit stayed in the sockets' buffers, unread.
    EXPECT_LT(served.written, 16u * 1024 * 1024);
  }
}

TEST(FetchLinkMetadata, TheTimeOutCountsOverTheWholeFetch) {
  // Bytes keep coming, each well within a single wait, but the head never ends.
  auto listener = listen_loopback(0);
  ASSERT_TRUE(listener);
  const std::uint16_t port = local_port(*listener);
  std::thread server([&] {
    AcceptResult accepted = accept_connection(*listener);
    char buffer[4096];
    accepted.connection.read_some(buffer, sizeof buffer);
    bool open = accepted.connection.write_all(
        "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\n\r\n<title>Drip</title>");
    // Each pause is 100 ms, so a limit on single waits would not be reached. The loop ends when a
    // write fails, once the client has closed the connection.
    while (open) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      open = accepted.connection.write_all(" ");
    }
  });
  const auto started = std::chrono::steady_clock::now();
  const auto result = fetch_link_metadata_blocking("http://127.0.0.1:" + std::to_string(port) + "/",
                                                   public_or_port(port));
  const auto took = std::chrono::steady_clock::now() - started;
  server.join();
  // A title arrived with the first bytes, but without a head end the time-out yields null.
  EXPECT_EQ(as_json(result)["title"], nullptr);
  // Far below what waits counted one by one would allow, however loaded the machine.
  EXPECT_LT(took, 3 * kPageTimeout);
}

TEST(FetchLinkMetadata, AFewPagesAreFetchedAtOnceTheRestWait) {
  // Each page answers only once the test lets it; the server counts the connections open at once.
  std::mutex mutex;
  std::condition_variable changed;
  int open = 0;
  int most_open = 0;
  bool release = false;
  StubServer server([&](const StubRequest&) {
    std::unique_lock lock(mutex);
    // The increment runs before the maximum is taken, so the handler counts itself. The wait below
    // gives up the mutex, which lets other handlers enter and be counted too.
    most_open = std::max(most_open, ++open);
    changed.notify_all();
    changed.wait(lock, [&] { return release; });
    --open;
    return StubAnswer{200, {{"Content-Type", "text/html"}}, "<title>Page</title>"};
  });
  const std::uint16_t port = port_of(server);
  // The command's own row, with the test's loopback page admitted.
  const CommandRow* real = host_command_table().find("fetch_link_metadata");
  ASSERT_NE(real, nullptr);
  // The runs value is copied from the real row, so the limit under test is the program's own; the
  // filter is what differs.
  const CommandTable table{
      {"fetch_link_metadata", real->runs,
       command(
           [port](std::string url) {
             return fetch_link_metadata_blocking(std::move(url), public_or_port(port));
           },
           arg<kind::Text>("url"))},
  };
  HostState host;
  host.app = std::make_shared<testing::FakeApp>();
  host.runtime = std::make_shared<AsyncRuntime>();
  testing::Answers answers;
  // Has to stay above kLinkPreviewThreads, or no call would be left waiting and the limit would go
  // untested.
  constexpr int kCalls = 12;
  for (int i = 0; i < kCalls; ++i) {
    ASSERT_TRUE(handle_invoke(
        table, host,
        Invocation{"fetch_link_metadata", json{{"url", server.url() + "/" + std::to_string(i)}},
                   std::make_shared<testing::FakeWindow>(), answers.responder()}));
  }
  {
    // The handlers stay inside until release is set, so open can only grow up to this point. The
    // first wait has no time limit and would hang if fewer calls than the limit ever started.
    std::unique_lock lock(mutex);
    // As many as may run have started; give any beyond them the time to show up.
    changed.wait(lock, [&] { return open == static_cast<int>(AsyncRuntime::kLinkPreviewThreads); });
    // wait_for returns the condition's last value, so false after 300 ms means that no further
    // page was opened.
    EXPECT_FALSE(changed.wait_for(lock, std::chrono::milliseconds(300), [&] {
      return open > static_cast<int>(AsyncRuntime::kLinkPreviewThreads);
    }));
    // Set under the mutex, so a handler about to wait cannot miss it; the lock is then given up at
    // the block's end, and the handlers finish.
    release = true;
    changed.notify_all();
  }
  const auto got = answers.wait_for(kCalls);
  ASSERT_EQ(got.size(), static_cast<std::size_t>(kCalls));
  for (const CommandAnswer& answer : got) EXPECT_EQ(answer.value["title"], "Page");
  // The peak covers the whole run, including the calls that started after the release.
  EXPECT_EQ(most_open, static_cast<int>(AsyncRuntime::kLinkPreviewThreads));
}

TEST(FetchLinkMetadata, RefusesAddressesOutsideThePublicInternet) {
  StubServer page([](const StubRequest&) {
    return StubAnswer{200, {{"Content-Type", "text/html"}}, "<title>Local</title>"};
  });
  const std::string port = std::to_string(port_of(page));
  // Paths other than the two named ones lead to the page server, whose port the test's allowance
  // does not cover.
  StubServer redirector([&](const StubRequest& request) {
    if (request.path() == "/to-file") return StubAnswer{302, {{"Location", "file:///etc/passwd"}}};
    // 0xFF is not valid UTF-8, so the expected message has the replacement character EF BF BD in
    // its place.
    if (request.path() == "/to-bytes") return StubAnswer{302, {{"Location", "file:///\xFF"}}};
    return StubAnswer{302, {{"Location", page.url() + "/secret"}}};
  });
  struct Case {
    std::string url;
    bool through_test_allowance;  // admit the redirector, and only it
    std::string error_start;
  };
  const std::string refused = "Refused to fetch a page from a non-public address: ";
  // Entries that give only the common start leave the address open: localhost may resolve to IPv4
  // or IPv6, and a mapped address can be written in more than one way.
  const Case cases[] = {
      {"http://127.0.0.1:" + port + "/", false, refused + "127.0.0.1"},
      {"http://localhost:" + port + "/", false, refused},
      {"http://[::1]:" + port + "/", false, refused + "::1"},
      {"http://0.0.0.0:" + port + "/", false, refused + "0.0.0.0"},
      {"http://127.0.0.1:1421/token?data=x", false, refused + "127.0.0.1"},
      {"http://10.20.30.40/", false, refused + "10.20.30.40"},
      {"http://192.168.1.1/", false, refused + "192.168.1.1"},
      {"http://172.16.0.1/", false, refused + "172.16.0.1"},
      {"http://169.254.169.254/latest/meta-data/", false, refused + "169.254.169.254"},
      {"http://[fe80::1]/", false, refused + "fe80::1"},
      {"http://[fd00::1]/", false, refused + "fd00::1"},
      {"http://[::ffff:127.0.0.1]:" + port + "/", false, refused},
      {redirector.url() + "/to-loopback", true, refused + "127.0.0.1"},
      {redirector.url() + "/to-file", true, "Could not follow the redirect to file:///etc/passwd"},
      {redirector.url() + "/to-bytes", true,
       "Could not follow the redirect to file:///\xEF\xBF\xBD"},
      {"file:///etc/passwd", false, "Not an absolute http(s) URL"},
      {"not a url", false, "Not an absolute http(s) URL"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    // The allowance admits the redirector's port alone, so the first request succeeds and the
    // failure comes from the redirect's target. The other cases use the default filter.
    const auto result = c.through_test_allowance ? fetch_link_metadata_blocking(
                                                       c.url, public_or_port(port_of(redirector)))
                                                 : fetch_link_metadata_blocking(c.url);
    ASSERT_FALSE(result.ok()) << as_json(result);
    EXPECT_TRUE(result.error().starts_with(c.error_start)) << result.error();
  }
  // Several cases name this server's port, so an empty list shows that they were stopped before a
  // request was sent.
  EXPECT_TRUE(page.requests().empty()) << "a refused page was fetched";
}

TEST(FetchLinkMetadata, AnswersThroughTheCommandTable) {
  HostState host;
  host.app = std::make_shared<testing::FakeApp>();
  host.runtime = std::make_shared<AsyncRuntime>();
  testing::Answers answers;
  // A refused address, a url of the wrong type and no url at all; the first needs no server, since
  // the filter turns it down.
  const json cases[] = {json{{"url", "http://127.0.0.1:9/"}}, json{{"url", 5}}, json::object()};
  for (const json& args : cases) {
    ASSERT_TRUE(handle_invoke(
        host, Invocation{"fetch_link_metadata", args, std::make_shared<testing::FakeWindow>(),
                         answers.responder()}));
  }
  auto got = answers.wait_for(3);
  ASSERT_EQ(got.size(), 3u);
  for (const CommandAnswer& answer : got) EXPECT_FALSE(answer.ok);
  std::vector<std::string> texts;
  for (const CommandAnswer& answer : got) texts.push_back(answer.value.get<std::string>());
  // Answers can arrive in a different order from the calls, so the texts are sorted. Capital
  // letters sort before small ones, which puts "Refused" ahead of the two "invalid args" texts.
  std::ranges::sort(texts);
  EXPECT_TRUE(texts[0].starts_with("Refused to fetch a page from a non-public address"))
      << texts[0];
  EXPECT_TRUE(texts[1].starts_with("invalid args `url`")) << texts[1];
  EXPECT_TRUE(texts[2].starts_with("invalid args `url`")) << texts[2];
}

}  // namespace
}  // namespace kolvane
