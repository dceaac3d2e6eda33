/*
 * Exercises the HTTP client against stub servers on loopback, each given a function that turns a
 * request into an answer. A request that gets as far as a status and headers yields a response,
 * whose body is then read in chunks or all at once; failures before that come from get, and later
 * ones from read. The tests use this split to tell a refused or late request from a body that
 * breaks off. They also cover redirects, cookies, the address filter and the classing of addresses
 * as public.
 */
#include "net/http_client.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>

#include <array>
#include <random>

#include "stub_server.h"

namespace kolvane::http {
namespace {

using test::StubAnswer;
using test::StubRequest;
using test::StubServer;

Client make_client(ClientOptions options = {}) {
  auto client = Client::create(std::move(options));
  EXPECT_TRUE(client) << client.error();
  return client.value();
}

// The fixed seed gives the same bytes on each run, so a failure can be repeated; the values are
// arbitrary bytes rather than text.
std::string pattern_bytes(std::size_t size) {
  std::string bytes(size, '\0');
  std::mt19937 random(7);
  for (char& c : bytes) c = static_cast<char>(random());
  return bytes;
}

TEST(HttpClient, AnswersComeBackAsTheServerSentThem) {
  struct Case {
    const char* name;
    StubAnswer answer;
  };
  // The repeated X-A header has to come back twice and in its place around X-B, so headers are
  // compared as an ordered list.
  const std::vector<Case> cases = {
      {"plain", {200, {{"Content-Type", "text/plain"}}, "hello"}},
      {"redirect not followed", {302, {{"Location", "/elsewhere"}}, "moved"}},
      {"error status", {404, {{"Content-Type", "application/json"}}, "{}"}},
      {"repeated header", {206, {{"X-A", "1"}, {"X-B", "2"}, {"X-A", "3"}}, ""}},
      {"no length, ends with the connection", {200, {}, "until close", -1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StubServer server([&](const StubRequest&) { return c.answer; });
    auto response = make_client().get(server.url() + "/file");
    ASSERT_TRUE(response) << response.error();
    EXPECT_EQ(response.value().status(), c.answer.status);
    Headers expected = c.answer.headers;
    // Without a declared length the stub sends the body's real size; the case with -1 gets no
    // Content-Length, and its body ends when the connection closes.
    if (!c.answer.declared_length) {
      expected.emplace_back("Content-Length", std::to_string(c.answer.body.size()));
    }
    expected.emplace_back("Connection", "close");
    EXPECT_EQ(response.value().headers(), expected);
    auto body = response.value().read_all();
    ASSERT_TRUE(body) << body.error();
    EXPECT_EQ(body.value(), c.answer.body);
    // A second request here would mean that the 302 had been followed.
    EXPECT_EQ(server.requests().size(), 1u);
  }
}

TEST(HttpClient, SendsHeadersAsGivenAndRefusesLineBreaks) {
  StubServer server([](const StubRequest&) { return StubAnswer{}; });
  const Client client = make_client();
  auto ok = client.get(server.url() + "/a?b=c", {{"Range", "bytes=0-99"}, {"X-Empty", ""}});
  ASSERT_TRUE(ok) << ok.error();
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "GET");
  EXPECT_EQ(requests[0].target, "/a?b=c");
  EXPECT_EQ(requests[0].header("Range"), "bytes=0-99");
  EXPECT_EQ(requests[0].header("X-Empty"), "");

  // A line break would start a new header line, and a colon in the name would end the name early:
  // "A:B" with "v" would read as header A with the value "B: v".
  for (const Headers& bad : {Headers{{"Authorization", "Bearer x\r\nX-Evil: 1"}},
                             Headers{{"Bad\nName", "v"}}, Headers{{"A:B", "v"}}}) {
    EXPECT_FALSE(client.get(server.url() + "/b", bad));
  }
  // The count is still that of the first request, so the bad headers were refused before a request
  // reached the server.
  EXPECT_EQ(server.requests().size(), 1u);
}

TEST(HttpClient, FollowsRedirectsOnlyWhenAskedAndUpToTheLimit) {
  StubServer server([](const StubRequest& request) {
    // The path is a countdown: "/3" redirects to "/2" and "/0" answers 200, so "/n" costs n
    // redirects.
    const int hop = std::stoi(request.path().substr(1));
    if (hop == 0) return StubAnswer{200, {}, "arrived"};
    return StubAnswer{302, {{"Location", "/" + std::to_string(hop - 1)}}, "hop"};
  });
  ClientOptions follow;
  follow.max_redirects = 10;
  const Client following = make_client(follow);

  auto ten = following.get(server.url() + "/10");
  ASSERT_TRUE(ten) << ten.error();
  EXPECT_EQ(ten.value().status(), 200);
  EXPECT_EQ(ten.value().url(), server.url() + "/0");
  EXPECT_EQ(ten.value().read_all().value(), "arrived");

  // Eleven redirects, one above the limit, make the request fail instead of returning the last
  // 302.
  EXPECT_FALSE(following.get(server.url() + "/11"));

  auto unfollowed = make_client().get(server.url() + "/3");
  ASSERT_TRUE(unfollowed);
  EXPECT_EQ(unfollowed.value().status(), 302);
  // Found under a lower-case name although the stub sent "Location", since header names ignore
  // case.
  EXPECT_EQ(unfollowed.value().header("location"), "/2");
}

TEST(HttpClient, KeepsCookiesPerClientAndItsCopies) {
  StubServer server([](const StubRequest& request) {
    if (request.path() == "/set") return StubAnswer{200, {{"Set-Cookie", "session=abc; Path=/"}}};
    return StubAnswer{200, {}, request.header("Cookie").value_or("(none)")};
  });
  const Client client = make_client();
  ASSERT_TRUE(client.get(server.url() + "/set"));
  const Client copy = client;
  EXPECT_EQ(client.get(server.url() + "/echo").value().read_all().value(), "session=abc");
  EXPECT_EQ(copy.get(server.url() + "/echo").value().read_all().value(), "session=abc");
  // A client made on its own starts with no cookies, unlike the copy above.
  EXPECT_EQ(make_client().get(server.url() + "/echo").value().read_all().value(), "(none)");

  ClientOptions no_cookies;
  no_cookies.cookies = false;
  const Client plain = make_client(no_cookies);
  ASSERT_TRUE(plain.get(server.url() + "/set"));
  EXPECT_EQ(plain.get(server.url() + "/echo").value().read_all().value(), "(none)");
}

TEST(HttpClient, StreamsALargeBodyInChunks) {
  // 12 MiB is 384 full chunks of 32768 bytes; the extra 17 keep the size from being a whole number
  // of chunks.
  const std::string file = pattern_bytes(12 * 1024 * 1024 + 17);
  StubServer server([&](const StubRequest&) { return StubAnswer{200, {}, file}; });
  auto response = make_client().get(server.url() + "/big");
  ASSERT_TRUE(response) << response.error();
  std::string received;
  std::array<char, 32768> chunk;
  for (;;) {
    auto n = response.value().read(chunk);
    ASSERT_TRUE(n) << n.error();
    if (n.value() == 0) break;
    ASSERT_LE(n.value(), chunk.size());
    received.append(chunk.data(), n.value());
  }
  // A plain comparison keeps a failure from printing megabytes of both strings, as EXPECT_EQ
  // would.
  EXPECT_TRUE(received == file);
}

TEST(HttpClient, ReportsABodyCutShortAfterTheBytesThatArrived) {
  StubServer server([](const StubRequest&) { return StubAnswer{200, {}, "partial", 100}; });
  auto response = make_client().get(server.url() + "/short");
  ASSERT_TRUE(response) << response.error();
  // Four bytes at a time, so the 7 that arrive need at least two reads before the error.
  std::array<char, 4> chunk;
  std::string received;
  for (;;) {
    auto n = response.value().read(chunk);
    if (!n) break;
    ASSERT_NE(n.value(), 0u) << "a cut body must not look complete";
    received.append(chunk.data(), n.value());
  }
  EXPECT_EQ(received, "partial");
}

TEST(HttpClient, TimesOutWaitingForTheAnswer) {
  StubServer server([](const StubRequest&) {
    return StubAnswer{200, {}, "late", std::nullopt, std::chrono::milliseconds(900)};
  });
  ClientOptions options;
  options.timeout = std::chrono::milliseconds(200);
  const auto started = std::chrono::steady_clock::now();
  auto response = make_client(options).get(server.url() + "/slow");
  EXPECT_FALSE(response);
  // The bound lies below the stub's 900 ms delay, so passing shows that the client gave up before
  // the answer was due.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(800));
}

TEST(HttpClient, TimesOutWaitingForMoreOfTheBody) {
  StubServer server([](const StubRequest&) {
    // The body begins at once and then stalls for 900 ms with 95 of the 100 declared bytes unsent.
    return StubAnswer(200, {}, "first", 100, std::chrono::milliseconds(0),
                      std::chrono::milliseconds(900));
  });
  ClientOptions options;
  options.timeout = std::chrono::milliseconds(200);
  auto response = make_client(options).get(server.url() + "/stall");
  ASSERT_TRUE(response) << response.error();
  std::array<char, 64> chunk;
  auto first = response.value().read(chunk);
  ASSERT_TRUE(first);
  EXPECT_EQ(std::string_view(chunk.data(), first.value()), "first");
  const auto started = std::chrono::steady_clock::now();
  auto stalled = response.value().read(chunk);
  EXPECT_FALSE(stalled);
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(800));
}

TEST(HttpClient, AsksTheAddressFilterBeforeConnecting) {
  StubServer server([](const StubRequest&) { return StubAnswer{200, {}, "reached"}; });
  std::vector<std::string> asked;
  ClientOptions refusing;
  refusing.allow_address = [&](const sockaddr& address) {
    char text[INET6_ADDRSTRLEN] = {};
    const auto& in = reinterpret_cast<const sockaddr_in&>(address);
    inet_ntop(AF_INET, &in.sin_addr, text, sizeof text);
    asked.emplace_back(text);
    return is_public_address(address);
  };
  EXPECT_FALSE(make_client(refusing).get(server.url() + "/"));
  EXPECT_EQ(asked, std::vector<std::string>{"127.0.0.1"});
  // The filter's refusal has to come before the connection, so the server sees no request.
  EXPECT_TRUE(server.requests().empty());

  ClientOptions allowing;
  allowing.allow_address = [](const sockaddr&) { return true; };
  auto response = make_client(allowing).get(server.url() + "/");
  ASSERT_TRUE(response) << response.error();
  EXPECT_EQ(response.value().read_all().value(), "reached");
}

TEST(HttpClient, RefusesAddressesOtherThanAbsoluteHttp) {
  for (const char* url : {"file:///etc/passwd", "ftp://127.0.0.1/x", "gopher://127.0.0.1/",
                          "127.0.0.1/relative", "", "/path"}) {
    EXPECT_FALSE(make_client().get(url)) << url;
  }
}

TEST(HttpClient, TellsPublicAddressesFromLocalOnes) {
  struct Case {
    const char* address;
    bool is_public;
  };
  const Case cases[] = {
      {"8.8.8.8", true},
      {"93.184.216.34", true},
      {"127.0.0.1", false},
      {"10.1.2.3", false},
      {"172.16.0.1", false},
      {"172.32.0.1", true},
      {"192.168.1.1", false},
      {"169.254.169.254", false},
      {"100.64.0.1", false},
      {"0.0.0.0", false},
      {"224.0.0.1", false},
      {"255.255.255.255", false},
      {"2001:4860::8888", true},
      {"::1", false},
      {"::", false},
      {"fe80::1", false},
      {"fd00::1", false},
      {"ff02::1", false},
      {"::ffff:127.0.0.1", false},
      {"::ffff:8.8.8.8", true},
      {"::127.0.0.1", false},
      {"::8.8.8.8", true},
      {"64:ff9b::10.0.0.1", false},
      {"64:ff9b::8.8.8.8", true},
      {"64:ff9b:1::1", false},
      {"2002:7f00:1::1", false},
      {"2002:0808:0808::1", true},
      {"2001:0:4136:e378::1", false},
      {"2001:db8::1", false},
      {"fec0::1", false},
  };
  for (const Case& c : cases) {
    sockaddr_storage storage{};
    // inet_pton returns 1 only for text in the family asked for, so IPv6 text falls through to the
    // second try; the family is set after the parse has settled it.
    if (inet_pton(AF_INET, c.address, &reinterpret_cast<sockaddr_in&>(storage).sin_addr) == 1) {
      storage.ss_family = AF_INET;
    } else {
      ASSERT_EQ(inet_pton(AF_INET6, c.address, &reinterpret_cast<sockaddr_in6&>(storage).sin6_addr),
                1);
      storage.ss_family = AF_INET6;
    }
    EXPECT_EQ(is_public_address(reinterpret_cast<const sockaddr&>(storage)), c.is_public)
        << c.address;
  }
}

}  // namespace
}  // namespace kolvane::http
