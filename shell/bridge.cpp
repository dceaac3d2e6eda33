/*
 * Carries calls from the page's scripts to the shell and the answers back. Plain calls arrive as
 * text packets over a web channel, while calls with a byte argument arrive as HTTP requests
 * through the loopback listener; both become a Call with a one-shot Reply and go to the same sink
 * after the origin check. A packet is answered by a message sent on the loop thread, a binary call
 * by the response to its own request. install() has to run before the page loads, because the
 * scripts are injected when a document is created.
 */
#include "bridge.h"

#include <QCoreApplication>
#include <QFile>
#include <QPointer>
#include <QThread>
#include <QUrl>
#include <QUrlQuery>
#include <QWebChannel>
#include <QWebEnginePage>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>

#include <charconv>
#include <functional>
#include <thread>

// Resources of a static library are registered by hand.
static void init_bridge_resources() { Q_INIT_RESOURCE(bridge_scripts); }

namespace kolvane::shell {

namespace {

QString read_resource(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) qFatal("missing shell resource %s", qPrintable(path));
  return QString::fromUtf8(file.readAll());
}

constexpr const char* kForeignCaller =
    "Permission denied: calls are accepted from the application's own pages only";

// The listener's origin differs from the page's; the key keeps every other caller out.
const HttpHeaders kAnswerHeaders{{"Access-Control-Allow-Origin", "*"},
                                 {"Cache-Control", "no-store"}};

// Writing an answer waits until the page has read it, which takes the event loop: it is written
// from a thread of its own, so that neither the loop nor whoever answered waits for the page.
void write_apart(std::function<void()> write) {
  // Shared rather than moved into the thread, so that the job is still at hand for the fallback
  // when the thread cannot be created.
  auto job = std::make_shared<std::function<void()>>(std::move(write));
  try {
    std::thread([job] { (*job)(); }).detach();
  } catch (const std::system_error&) {
    (*job)();  // no thread to spare
  }
}

void respond_json(std::shared_ptr<HttpResponder> responder, bool ok, std::string json) {
  write_apart([responder = std::move(responder), ok, json = std::move(json)] {
    HttpHeaders headers = kAnswerHeaders;
    headers.emplace_back("Content-Type", "application/json");
    responder->respond(ok ? 200 : 400, headers, json);
  });
}

void respond_bytes(std::shared_ptr<HttpResponder> responder, std::vector<std::uint8_t> bytes) {
  write_apart([responder = std::move(responder), bytes = std::move(bytes)] {
    HttpHeaders headers = kAnswerHeaders;
    headers.emplace_back("Content-Type", "application/octet-stream");
    responder->respond(200, headers,
                       std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  });
}

QWebEngineScript make_script(const QString& name, const QString& source, quint32 world) {
  QWebEngineScript script;
  script.setName(name);
  script.setSourceCode(source);
  script.setWorldId(world);
  script.setInjectionPoint(QWebEngineScript::DocumentCreation);
  script.setRunsOnSubFrames(false);
  return script;
}

}  // namespace

Bridge::Bridge(Window& window, std::string page_settings, CallSink calls, PageReset reset)
    : window_(window),
      page_settings_(std::move(page_settings)),
      calls_(std::move(calls)),
      reset_(std::move(reset)) {}

void Bridge::install() {
  // Has to come before the reads below, since read_resource ends the program when a resource is
  // not found.
  init_bridge_resources();
  QWebEnginePage* page = window_.page();
  auto* channel = new QWebChannel(page);
  channel->registerObject(QStringLiteral("bridge"), this);
  // The transport lives only in the isolated world, out of reach of the page's other scripts
  // and of every frame of another origin.
  page->setWebChannel(channel, QWebEngineScript::ApplicationWorld);

  const QString origin = QString::fromStdString(App::app_origin());
  QString isolated = read_resource(QStringLiteral(":/qtwebchannel/qwebchannel.js")) + "\n" +
                     read_resource(QStringLiteral(":/kolvane_shell/bridge_isolated.js"));
  isolated.replace(QStringLiteral("%APP_ORIGIN%"), origin);
  QString main = read_resource(QStringLiteral(":/kolvane_shell/bridge_page.js"));
  main.replace(QStringLiteral("%APP_ORIGIN%"), origin);
  main.replace(QStringLiteral("%DRAG_ATTRIBUTE%"), QString::fromLatin1(kDragRegionAttribute));
  // These markers are replaced as exact text, including the 0 and {} that follow two of them; if
  // the script's spacing differs, the default stays in force without an error. The settings go in
  // last, so no other replacement alters text inside them, and they must be valid JSON because
  // they become part of the script's source.
  main.replace(QStringLiteral("%BRIDGE_SCHEME%"),
               QString::fromLatin1(kBridgeScheme.data(), kBridgeScheme.size()));
  main.replace(QStringLiteral("/*%MAX_BYTES%*/ 0"), QString::number(kMaxRequestBody));
  main.replace(QStringLiteral("/*%PAGE_SETTINGS%*/ {}"), QString::fromStdString(page_settings_));

  page->scripts().insert(make_script(QStringLiteral("kolvane-bridge-channel"), isolated,
                                     QWebEngineScript::ApplicationWorld));
  page->scripts().insert(
      make_script(QStringLiteral("kolvane-bridge"), main, QWebEngineScript::MainWorld));
}

// Reads the address anew for each call, as the page may have navigated since the last one.
bool Bridge::from_app_origin() const { return App::is_app_origin(window_.page()->url()); }

// A packet call taken at generation 3 and answered after this has raised the counter to 4 is
// dropped. Binary calls do not consult the counter.
void Bridge::hello() {
  // A new document: answers still owed to the old one must not reach it, nor its listeners stay.
  ++generation_;
  if (reset_) reset_();
}

void Bridge::send(const std::string& text) { Q_EMIT message(QString::fromStdString(text)); }

// A packet is id, command and arguments, parted by the first two newlines; later newlines belong
// to the arguments. In "7\nplugin:app|shell_version\n{}" the newlines are at 1 and 26, so the
// command is the 24 characters from 2, and a granted call is answered with
// {"answer":7,"ok":true,"value":"1.0.0"}.
void Bridge::call(const QString& packet) {
  const std::string text = packet.toStdString();
  const std::size_t first = text.find('\n');
  const std::size_t second = first == std::string::npos ? first : text.find('\n', first + 1);
  if (second == std::string::npos) return;
  const std::string id = text.substr(0, first);
  // The id is written unquoted into the answer's JSON, so it must be digits only. Without a usable
  // id no answer could be matched to the call, and the packet is dropped.
  if (id.empty() || id.find_first_not_of("0123456789") != std::string::npos) return;

  QPointer<Bridge> self(this);
  const quint64 generation = generation_;
  auto answer = [self, generation, id](bool ok, std::string json) {
    std::string message =
        "{\"answer\":" + id + ",\"ok\":" + (ok ? "true" : "false") + ",\"value\":" + json + "}";
    // The bridge and its generation are tested inside deliver, on the loop thread where both
    // change, and not when the answer is given, which may happen on another thread.
    auto deliver = [self, generation, message = std::move(message)] {
      if (self && self->generation_ == generation) self->send(message);
    };
    QCoreApplication* app = QCoreApplication::instance();
    if (!app) return;
    if (QThread::currentThread() == app->thread()) {
      deliver();
    } else {
      QMetaObject::invokeMethod(app, std::move(deliver), Qt::QueuedConnection);
    }
  };

  if (!from_app_origin()) {
    answer(false, json_quote(kForeignCaller));
    return;
  }
  // The window label is left empty here; the sink fills it in before dispatching.
  calls_(Call{text.substr(first + 1, second - first - 1),
              text.substr(second + 1),
              {},
              Reply(std::move(answer)),
              std::nullopt});
}

void Bridge::call_with_bytes(HttpRequest request, std::shared_ptr<HttpResponder> responder) {
  // The browser asks this before a cross-origin POST with a binary content type. The question
  // names no command, so it has to be answered before the checks below.
  if (request.method == "OPTIONS") {
    HttpHeaders headers = kAnswerHeaders;
    headers.emplace_back("Access-Control-Allow-Methods", "POST");
    headers.emplace_back("Access-Control-Allow-Headers", "Content-Type");
    responder->respond(204, headers, "");
    return;
  }
  const QUrl url(QString::fromStdString(request.url));
  const QUrlQuery query(url);
  const auto item = [&](const char* name) {
    // Percent escapes are decoded, but a plus sign stays a plus sign, so a blank has to arrive as
    // %20.
    return query.queryItemValue(QString::fromLatin1(name), QUrl::FullyDecoded).toStdString();
  };
  const std::string command = item("command");
  const std::string key = item("key");
  if (request.method != "POST" || url.path() != QLatin1String("/invoke") || command.empty() ||
      key.empty()) {
    respond_json(responder, false, json_quote("not a call of the binary path"));
    return;
  }
  Reply reply(
      [responder](bool ok, std::string json) { respond_json(responder, ok, std::move(json)); },
      [responder](std::vector<std::uint8_t> bytes) { respond_bytes(responder, std::move(bytes)); });
  if (!from_app_origin()) {
    reply.error(kForeignCaller);
    return;
  }
  const std::string args = item("args");
  calls_(Call{command,
              args.empty() ? "{}" : args,
              {},
              std::move(reply),
              ByteArgument{key, std::move(request.body)}});
}

void Reply::bytes(std::vector<std::uint8_t> data) const {
  // The exchange lets just the first answer through, even when two threads answer at once.
  if (!state_ || state_->answered.exchange(true)) return;
  if (state_->send_bytes) {
    state_->send_bytes(std::move(data));
    return;
  }
  std::string json;
  // Room for the longest case, three digits and a comma for each byte plus the brackets: {0, 255}
  // reserves 10 and writes the 7 characters of "[0,255]".
  json.reserve(data.size() * 4 + 2);
  json += '[';
  char digits[4];
  for (std::size_t i = 0; i < data.size(); ++i) {
    if (i) json += ',';
    const auto [end, ec] = std::to_chars(digits, digits + sizeof digits, data[i]);
    json.append(digits, end);
  }
  json += ']';
  state_->send(true, std::move(json));
}

}  // namespace kolvane::shell
