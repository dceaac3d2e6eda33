// A small program on the shell for its tests: fixture pages, the real grant table, a few host
// commands of its own, a `media` scheme handler that answers whole or streamed, at once or
// from another thread, and a `beside` scheme served beside the loop.

#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>
#include <QUrlQuery>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>

#include "app.h"
#include "kolvane_manifest.h"
#include "permissions.h"

std::span<const kolvane::shell::EmbeddedFile> shell_test_pages();

namespace {

using kolvane::shell::App;
using kolvane::shell::Call;
using kolvane::shell::HttpRequest;
using kolvane::shell::HttpResponder;

constexpr auto kLater = std::chrono::milliseconds(30);
constexpr std::size_t kChunk = 16 * 1024;

App* g_app = nullptr;

// `hold_loop` keeps the loop thread until the `beside` scheme is asked for /release.
constexpr auto kHoldLimit = std::chrono::seconds(10);
std::mutex g_hold_mutex;
std::condition_variable g_hold_cv;
bool g_holding = false;
bool g_released = false;

// The byte at `i` of a streamed body: a pattern the test can check without holding a copy.
char body_byte(std::size_t i) { return static_cast<char>('a' + (i * 7 + i / 251) % 26); }

void commands(Call call) {
  if (call.command == "echo") {
    call.reply.ok(call.args_json);
  } else if (call.command == "fail") {
    call.reply.error("boom \"quoted\"\n");
  } else if (call.command == "later") {
    std::thread([reply = call.reply, args = call.args_json] {
      std::this_thread::sleep_for(kLater);
      reply.ok(args);
    }).detach();
  } else if (call.command == "echo_bytes") {
    // The byte argument as it came, or a few bytes of its own for a JSON call.
    call.reply.bytes(call.bytes ? std::move(call.bytes->bytes)
                                : std::vector<std::uint8_t>{0, 7, 255});
  } else if (call.command == "take_bytes") {
    QJsonObject seen{
        {"args", QJsonDocument::fromJson(QByteArray::fromStdString(call.args_json)).object()}};
    if (call.bytes) {
      seen["key"] = QString::fromStdString(call.bytes->key);
      seen["size"] = static_cast<qint64>(call.bytes->bytes.size());
    }
    call.reply.ok(QJsonDocument(seen).toJson(QJsonDocument::Compact).toStdString());
  } else if (call.command == "hold_loop") {
    std::unique_lock lock(g_hold_mutex);
    g_holding = true;
    g_released = false;
    const bool released = g_hold_cv.wait_for(lock, kHoldLimit, [] { return g_released; });
    g_holding = false;
    call.reply.ok(released ? "\"released\"" : "\"timed out\"");
  } else if (call.command == "emit_burst") {
    const int count = QJsonDocument::fromJson(QByteArray::fromStdString(call.args_json))
                          .object()
                          .value("count")
                          .toInt();
    std::thread([reply = call.reply, count] {
      for (int i = 0; i < count; ++i) g_app->emit_event("burst", std::to_string(i));
      reply.ok("null");
    }).detach();
  } else {
    call.reply.error("Command " + call.command + " not found");
  }
}

void media(HttpRequest request, std::shared_ptr<HttpResponder> responder) {
  const QUrl url(QString::fromStdString(request.url));
  const QUrlQuery query(url);
  const kolvane::shell::HttpHeaders cors{{"Access-Control-Allow-Origin", "*"}};
  if (request.method == "OPTIONS") {
    responder->respond(200,
                       {{"Access-Control-Allow-Origin", "*"},
                        {"Access-Control-Allow-Methods", "GET, OPTIONS"},
                        {"Access-Control-Allow-Headers", "Range, Authorization, Content-Type"}},
                       "");
  } else if (url.path() == "/echo") {
    // What the handler saw, for the test to compare with what the page asked.
    const std::string range = request.header("range");
    responder->respond(200, {{"Content-Type", "text/plain"}, {"Access-Control-Allow-Origin", "*"}},
                       request.method + " " + request.url + (range.empty() ? "" : " " + range));
  } else if (url.path() == "/stream") {
    const std::size_t size = query.queryItemValue("size").toULongLong();
    const bool sized = query.hasQueryItem("sized");
    std::thread([responder, size, sized] {
      responder->begin(
          200, {{"Content-Type", "application/octet-stream"}, {"Access-Control-Allow-Origin", "*"}},
          sized ? std::optional<std::uint64_t>(size) : std::nullopt);
      std::string chunk;
      for (std::size_t at = 0; at < size; at += kChunk) {
        chunk.clear();
        for (std::size_t i = at; i < std::min(size, at + kChunk); ++i) chunk += body_byte(i);
        if (!responder->write(chunk)) return;
      }
      responder->end();
    }).detach();
  } else if (url.path() == "/image.svg") {
    responder->respond(200, {{"Content-Type", "image/svg+xml"}},
                       "<svg xmlns='http://www.w3.org/2000/svg' width='3' height='2'/>");
  } else if (url.path() == "/dropped") {
    // Never answered: the responder goes away and the shell answers 500.
  } else {
    responder->respond(404, cors, "Not Found");
  }
}

// Served beside the loop: whether the loop is held, and its release.
void beside(HttpRequest request, std::shared_ptr<HttpResponder> responder) {
  const QUrl url(QString::fromStdString(request.url));
  std::string answer;
  {
    std::lock_guard lock(g_hold_mutex);
    if (url.path() == "/release" && g_holding) {
      g_released = true;
      g_hold_cv.notify_all();
    }
    answer = g_holding ? "holding" : "free";
  }
  responder->respond(200, {{"Content-Type", "text/plain"}}, answer);
}

}  // namespace

int main(int argc, char** argv) {
  kolvane::shell::AppConfig config;
  config.product_name = "ShellTest";
  config.version = "9.8.7";
  config.identifier = "test.kolvane.shell";
  config.window.label = "main";
  config.window.title = "ShellTest";
  config.window.width = 640;
  config.window.height = 480;
  config.window.min_width = 300;
  config.window.min_height = 200;
  config.window.visible = false;
  config.window.decorations = false;
  config.content_security_policy =
      "default-src 'self'; img-src 'self' http://media.localhost; connect-src 'self' "
      "http://media.localhost http://bridge.localhost; media-src 'self' http://media.localhost; "
      "frame-src "
      "http://127.0.0.1:*;";
  config.files = shell_test_pages();
  config.grants_json = std::string(kolvane::manifest::kGrants);
  config.page_settings_json = R"({"chatServerUrl":"http://127.0.0.1:9"})";

  kolvane::shell::Builder builder;
  builder.scheme("media", media)
      .scheme_beside_loop("beside", beside)
      .setup([](App& app) -> std::optional<std::string> {
        g_app = &app;
        new kolvane::shell::Permissions(app.window("main")->page());
        return std::nullopt;
      })
      .commands(commands);
  const auto outcome = builder.run(argc, argv, std::move(config));
  if (!outcome.error.empty()) {
    std::fprintf(stderr, "%s\n", outcome.error.c_str());
    return 1;
  }
  return outcome.exit_code;
}
