#include "media/drive_upstream.h"

#include <gtest/gtest.h>

#include "drive_stand_ins.h"
#include "media/uc_fallback.h"

namespace kolvane {
namespace {

using test::DriveStandIns;
using test::StubAnswer;

StubAnswer file_answer(int status, std::string body) {
  return StubAnswer(status, {{"Content-Type", "application/octet-stream"}}, std::move(body));
}
// A part of a 1000-byte file from byte `first`.
StubAnswer part_answer(int first, std::string body) {
  const std::string last = std::to_string(first + static_cast<int>(body.size()) - 1);
  return StubAnswer(206,
                    {{"Content-Type", "application/octet-stream"},
                     {"Content-Range", "bytes " + std::to_string(first) + "-" + last + "/1000"}},
                    std::move(body));
}
StubAnswer html_page(std::string body, int status = 200) {
  return StubAnswer(status, {{"Content-Type", "text/html; charset=utf-8"}}, std::move(body));
}
StubAnswer redirect_to(std::string location, std::string body = "") {
  return StubAnswer(302, {{"Location", std::move(location)}}, std::move(body));
}

http::Client upstream_client() { return http::Client::create(upstream_client_options()).value(); }

// What a call brought: the status and body of the taken answer, or "none".
std::string outcome(std::optional<http::Response> response) {
  if (!response) return "none";
  return std::to_string(response->status()) + " " + response->read_all().value();
}
// The same for the chain, which also tells a failed Drive from a refusing one.
std::string outcome(DriveFetch fetched) {
  if (!fetched.file) return fetched.upstream_failed ? "none, failed" : "none, refused";
  return outcome(std::move(fetched.file));
}

TEST(DriveUpstream, TakesTheFirstTryThatAnswersWithTheFile) {
  const std::string id = "1AbC_d-9";
  struct Case {
    const char* name;
    std::string token;
    std::optional<StubAnswer> with_token, with_key, image, page;
    std::string expected;
    std::vector<std::string> asked;  // hosts asked, in order: a(pi), i(mage), w(eb)
  };
  const Case cases[] = {
      {"token gives the part asked for", "tok", part_answer(0, "T"), {}, {}, {}, "206 T", {"a"}},
      {"a server that ignores the range gives the whole file",
       "tok",
       file_answer(200, "W"),
       {},
       {},
       {},
       "200 W",
       {"a"}},
      {"expired token falls to the key",
       "tok",
       file_answer(401, "no"),
       part_answer(0, "K"),
       {},
       {},
       "206 K",
       {"a", "a"}},
      {"a server error of try 1 is passed over",
       "tok",
       file_answer(503, "busy"),
       file_answer(200, "K"),
       {},
       {},
       "200 K",
       {"a", "a"}},
      {"so is a rate limit",
       "tok",
       file_answer(429, "slow down"),
       {},
       file_answer(200, "I"),
       {},
       "200 I",
       {"a", "a", "i"}},
      {"and a redirect with a body",
       "tok",
       redirect_to("/elsewhere", "<a href=/elsewhere>moved</a>"),
       file_answer(200, "K"),
       {},
       {},
       "200 K",
       {"a", "a"}},
      {"and a part that starts elsewhere",
       "tok",
       part_answer(50, "X"),
       part_answer(0, "K"),
       {},
       {},
       "206 K",
       {"a", "a"}},
      {"refused key and missing image reach the page",
       "tok",
       file_answer(404, "no"),
       file_answer(403, "no"),
       file_answer(404, "no"),
       file_answer(200, "P"),
       "200 P",
       {"a", "a", "i", "w"}},
      {"no token starts with the key", "", {}, file_answer(200, "K"), {}, {}, "200 K", {"a"}},
      {"an error from the page is not the file",
       "tok",
       file_answer(403, "no"),
       file_answer(403, "no"),
       file_answer(404, "no"),
       StubAnswer(500, {{"Content-Type", "application/json"}}, "{}"),
       "none, failed",
       {"a", "a", "i", "w"}},
      {"a failing try is remembered when none has the file",
       "tok",
       file_answer(503, "busy"),
       file_answer(403, "no"),
       file_answer(404, "no"),
       html_page("<html>nothing here</html>"),
       "none, failed",
       {"a", "a", "i", "w"}},
      {"nothing anywhere",
       "tok",
       file_answer(403, "no"),
       file_answer(403, "no"),
       file_answer(404, "no"),
       html_page("<html>nothing here</html>"),
       "none, refused",
       {"a", "a", "i", "w"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DriveStandIns google;
    if (c.with_token) google.api.route(DriveStandIns::token_path(id), *c.with_token);
    if (c.with_key) google.api.route(DriveStandIns::key_path(id), *c.with_key);
    if (c.image) google.image.route(DriveStandIns::image_path(id), *c.image);
    if (c.page) google.web.route(DriveStandIns::page_path(id), *c.page);

    EXPECT_EQ(
        outcome(fetch_drive_media(upstream_client(), google.upstream(), id, c.token, "bytes=0-99")),
        c.expected);

    std::vector<std::string> asked(google.api.requests().size(), "a");
    asked.insert(asked.end(), google.image.requests().size(), "i");
    asked.insert(asked.end(), google.web.requests().size(), "w");
    EXPECT_EQ(asked, c.asked);
  }
}

TEST(DriveUpstream, WithoutARangeOnlyTheWholeFileIsTheFile) {
  DriveStandIns google;
  google.api.route(DriveStandIns::token_path("F"), part_answer(0, "P"));
  google.api.route(DriveStandIns::key_path("F"), file_answer(200, "W"));
  EXPECT_EQ(
      outcome(fetch_drive_media(upstream_client(), google.upstream(), "F", "tok", std::nullopt)),
      "200 W");
}

TEST(DriveUpstream, AnUnreachableDriveIsAFailure) {
  DriveStandIns google;
  DriveUpstream gone = google.upstream();
  google.api.stop();
  google.image.stop();
  google.web.stop();
  EXPECT_EQ(outcome(fetch_drive_media(upstream_client(), gone, "F", "tok", std::nullopt)),
            "none, failed");
}

TEST(DriveUpstream, SendsTheTokenOnlyToTheApiAndTheRangeToEveryTry) {
  DriveStandIns google;
  google.api.route(DriveStandIns::token_path("F"), file_answer(401, ""));
  // The download page's plain 404 is a refusal like the others.
  EXPECT_EQ(outcome(fetch_drive_media(upstream_client(), google.upstream(), "F", "ya29.tok",
                                      "bytes=5-9")),
            "none, refused");
  const auto api = google.api.requests();
  ASSERT_EQ(api.size(), 2u);
  EXPECT_EQ(api[0].target, DriveStandIns::token_path("F"));
  EXPECT_EQ(api[0].header("Authorization"), "Bearer ya29.tok");
  EXPECT_EQ(api[1].target, DriveStandIns::key_path("F"));
  EXPECT_FALSE(api[1].header("Authorization"));
  for (const auto& host : {&google.api, &google.image, &google.web}) {
    for (const auto& request : host->requests()) {
      EXPECT_EQ(request.header("Range"), "bytes=5-9") << request.target;
      EXPECT_FALSE(request.header("Authorization") && host != &google.api);
    }
  }

  // Without a range, no try sends one.
  DriveStandIns whole;
  (void)fetch_drive_media(upstream_client(), whole.upstream(), "F", "tok", std::nullopt);
  for (const auto& host : {&whole.api, &whole.image, &whole.web}) {
    for (const auto& request : host->requests()) EXPECT_FALSE(request.header("Range"));
  }
}

TEST(DriveUpstream, KeepsOddIdsAndTokensFromReshapingTheRequests) {
  DriveStandIns google;
  (void)fetch_drive_media(upstream_client(), google.upstream(), "a b?x=1&y#z", "tok\r\nX-Evil: 1",
                          std::nullopt);
  // The token with a line break is never sent; the id stays one path segment everywhere.
  const std::vector<std::string> api = google.api.targets();
  ASSERT_EQ(api.size(), 1u);
  EXPECT_EQ(api[0], DriveStandIns::key_path("a%20b%3Fx%3D1%26y%23z"));
  EXPECT_EQ(google.image.targets(),
            std::vector<std::string>{DriveStandIns::image_path("a%20b%3Fx%3D1%26y%23z")});
  EXPECT_EQ(google.web.targets(),
            std::vector<std::string>{DriveStandIns::page_path("a%20b%3Fx%3D1%26y%23z")});
}

TEST(DriveUpstream, VariantOfTheChainForTheProxy) {
  DriveChainOptions options;
  options.key_try_acknowledges_abuse = false;
  options.passes_answers_on = true;
  std::vector<int> seen;
  options.on_key_try_answer = [&](int status) { seen.push_back(status); };

  DriveStandIns google;
  google.api.route("/drive/v3/files/F?alt=media&key=" + std::string(test::kTestApiKey),
                   file_answer(200, "K"));
  EXPECT_EQ(outcome(fetch_drive_media(upstream_client(), google.upstream(), "F", "", std::nullopt,
                                      options)),
            "200 K");
  EXPECT_EQ(seen, std::vector<int>{200});

  // A player sees Drive's own error status.
  DriveStandIns failing;
  failing.api.route(DriveStandIns::token_path("F"), file_answer(500, "E"));
  EXPECT_EQ(outcome(fetch_drive_media(upstream_client(), failing.upstream(), "F", "tok",
                                      std::nullopt, options)),
            "500 E");
}

TEST(DownloadPage, FollowsRedirectsAndPageMarks) {
  const std::string id = "X";
  const std::string first = DriveStandIns::page_path(id);
  struct Case {
    const char* name;
    // web host routes; "@content" in a location or page is replaced by the content host's URL.
    std::vector<std::pair<std::string, StubAnswer>> web;
    std::vector<std::pair<std::string, StubAnswer>> content;
    std::string expected;
    std::vector<std::string> web_targets;
    std::vector<std::string> content_targets = {};
  };
  const std::string uuid_next = "/uc?export=download&id=X&confirm=t&uuid=Y";
  const std::vector<Case> cases = {
      {"redirect to a path on the web host",
       {{first, redirect_to(uuid_next)}, {uuid_next, file_answer(200, "F")}},
       {},
       "200 F",
       {first, uuid_next}},
      {"redirect to another host",
       {{first, redirect_to("@content/dl?a=1")}},
       {{"/dl?a=1", file_answer(206, "F")}},
       "206 F",
       {first},
       {"/dl?a=1"}},
      {"file without a type", {{first, StubAnswer(200, {}, "F")}}, {}, "200 F", {first}},
      {"non-HTML 404 is the answer", {{first, file_answer(404, "gone")}}, {}, "404 gone", {first}},
      {"HTML 404 is searched",
       {{first, html_page(R"(<a href="/uc?export=download&amp;id=X&amp;c=1">)", 404)},
        {"/uc?export=download&id=X&c=1", file_answer(200, "F")}},
       {},
       "200 F",
       {first, "/uc?export=download&id=X&c=1"}},
      {"error sub-caption wins over a link",
       {{first, html_page(R"(<p class="uc-error-subcaption">Quota
exceeded</p><a href="/uc?export=download&id=X&c=1">)")}},
       {},
       "none",
       {first}},
      {"link wins over a form",
       {{first,
         html_page(
             R"(<form id="download-form" action="/form"><a href="/uc?export=download&c=2">)")},
        {"/uc?export=download&c=2", file_answer(200, "F")}},
       {},
       "200 F",
       {first, "/uc?export=download&c=2"}},
      {"page data, unescaped",
       {{first,
         html_page(R"({"downloadUrl":"\u002fuc\u003fid\u003dA\u0026export\u003ddownload"})")},
        {"/uc?id=A&export=download", file_answer(200, "F")}},
       {},
       "200 F",
       {first, "/uc?id=A&export=download"}},
      {"form wins over a uuid",
       {{first,
         html_page(
             R"(<form id="download-form" action="/uc?a=1&amp;b=2"><input name="uuid" value="U">)")},
        {"/uc?a=1&b=2", file_answer(200, "F")}},
       {},
       "200 F",
       {first, "/uc?a=1&b=2"}},
      {"uuid goes to the content host",
       {{first, html_page(R"(<input type="hidden" name="uuid" value="1f-2e">)")}},
       {{"/download?id=X&export=download&confirm=t&uuid=1f-2e", file_answer(200, "F")}},
       "200 F",
       {first},
       {"/download?id=X&export=download&confirm=t&uuid=1f-2e"}},
      {"empty uuid gives up even with a confirm code",
       {{first, html_page(R"(<input name="uuid" value=""> confirm=AbCd&)")}},
       {},
       "none",
       {first}},
      {"confirm code up to &",
       {{first, html_page(R"(<a x="?confirm=AbCd&id=X">)")},
        {"/uc?export=download&id=X&confirm=AbCd", file_answer(200, "F")}},
       {},
       "200 F",
       {first, "/uc?export=download&id=X&confirm=AbCd"}},
      {"confirm code up to a quote",
       {{first, html_page(R"(<a x="?confirm=AbCd">)")},
        {"/uc?export=download&id=X&confirm=AbCd", file_answer(200, "F")}},
       {},
       "200 F",
       {first, "/uc?export=download&id=X&confirm=AbCd"}},
      {"confirm code at the end of the page",
       {{first, html_page("confirm=xy")},
        {"/uc?export=download&id=X&confirm=xy", file_answer(200, "F")}},
       {},
       "200 F",
       {first, "/uc?export=download&id=X&confirm=xy"}},
      {"confirm code from the page is encoded",
       {{first, html_page("confirm=a#b&")},
        {"/uc?export=download&id=X&confirm=a%23b", file_answer(200, "F")}},
       {},
       "200 F",
       {first, "/uc?export=download&id=X&confirm=a%23b"}},
      {"no mark", {{first, html_page("<html></html>")}}, {}, "none", {first}},
      {"location with a control byte", {{first, redirect_to("/uc\x01x")}}, {}, "none", {first}},
      {"relative location", {{first, redirect_to("uc?x")}}, {}, "none", {first}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DriveStandIns google;
    const auto resolve = [&](StubAnswer answer) {
      for (auto& [name, value] : answer.headers) {
        if (const auto at = value.find("@content"); at != std::string::npos) {
          value.replace(at, 8, google.content.url());
        }
      }
      return answer;
    };
    for (const auto& [target, answer] : c.web) google.web.route(target, resolve(answer));
    for (const auto& [target, answer] : c.content) google.content.route(target, answer);
    EXPECT_EQ(outcome(resolve_drive_download(upstream_client(), google.upstream(), id,
                                             "bytes=0-3145728")),
              c.expected);
    EXPECT_EQ(google.web.targets(), c.web_targets);
    EXPECT_EQ(google.content.targets(), c.content_targets);
    for (const auto& host : {&google.web, &google.content}) {
      for (const auto& request : host->requests()) {
        EXPECT_EQ(request.header("Range"), "bytes=0-3145728");
        EXPECT_FALSE(request.header("Authorization"));
      }
    }
  }
}

TEST(DownloadPage, GivesUpAfterSevenRequests) {
  for (const int redirects : {6, 7}) {
    DriveStandIns google;
    if (redirects == 6) google.web.route("/uc?hop=6", file_answer(200, "F"));
    for (int n = 0; n < redirects; ++n) {
      google.web.route(n == 0 ? DriveStandIns::page_path("X") : "/uc?hop=" + std::to_string(n),
                       redirect_to("/uc?hop=" + std::to_string(n + 1)));
    }
    EXPECT_EQ(
        outcome(resolve_drive_download(upstream_client(), google.upstream(), "X", std::nullopt)),
        redirects == 6 ? "200 F" : "none");
    EXPECT_EQ(google.web.targets().size(), 7u);
  }
}

TEST(DownloadPage, PrintsTheQuotaLineForTheErrorSubCaption) {
  DriveStandIns google;
  google.web.route(DriveStandIns::page_path("X"),
                   html_page(R"(<p class="uc-error-subcaption">Too many users</p>)"));
  ::testing::internal::CaptureStdout();
  EXPECT_FALSE(resolve_drive_download(upstream_client(), google.upstream(), "X", std::nullopt));
  EXPECT_EQ(::testing::internal::GetCapturedStdout(),
            "MediaProxy [ERROR]: Przekroczono limit pobran Google Drive!\n");
}

}  // namespace
}  // namespace kolvane
