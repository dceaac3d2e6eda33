#include "app.h"

#include <QApplication>
#include <QJsonDocument>
#include <QSocketNotifier>
#include <QStandardPaths>
#include <QTimer>
#include <QWebEngineNewWindowRequest>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineUrlRequestInterceptor>
#include <QWebEngineView>

#include <sys/socket.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <functional>
#include <map>

#include "app_scheme.h"
#include "bridge.h"
#include "browser_flags.h"
#include "events.h"
#include "facilities.h"
#include "grants.h"
#include "main_window.h"

namespace kolvane::shell {

std::string App::app_origin() { return std::string(kAppScheme) + "://" + std::string(kAppHost); }

bool App::is_app_origin(const QUrl& url) {
  return url.scheme().toStdString() == kAppScheme && url.host().toStdString() == kAppHost &&
         url.port() == -1;
}

std::string json_quote(std::string_view text) {
  static const char* kHex = "0123456789abcdef";
  std::string out = "\"";
  for (char c : text) {
    const auto u = static_cast<unsigned char>(c);
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (u < 0x20) {
          out += "\\u00";
          out += kHex[u >> 4];
          out += kHex[u & 15];
        } else {
          out += c;
        }
    }
  }
  return out + "\"";
}

void Reply::error(std::string_view text) const { deliver(false, json_quote(text)); }

namespace {

// Sends `http://<scheme>.localhost/...` requests of the application's pages to the loopback
// listener; the same requests from any other origin are blocked.
class SchemeRedirector final : public QWebEngineUrlRequestInterceptor {
 public:
  SchemeRedirector(const HttpListener& listener, std::vector<std::string> schemes, QObject* parent)
      : QWebEngineUrlRequestInterceptor(parent),
        listener_(listener),
        schemes_(std::move(schemes)) {}

  void interceptRequest(QWebEngineUrlRequestInfo& info) override {
    const QUrl url = info.requestUrl();
    if (url.scheme() != QLatin1String("http")) return;
    const std::string host = url.host().toStdString();
    for (const std::string& scheme : schemes_) {
      if (host != scheme + ".localhost" || (url.port() != -1 && url.port() != 80)) continue;
      if (!App::is_app_origin(info.initiator())) {
        info.block(true);
        return;
      }
      const QString path_and_query = url.path(QUrl::FullyEncoded) +
                                     (url.hasQuery() ? "?" + url.query(QUrl::FullyEncoded) : "");
      // A request goes to the quietest lane, so that slow answers on some never hold it back.
      // A video or sound asks for its file in many ranges: all go to one lane, as the web
      // engine takes a media file whose parts come from more than one origin for a foreign one.
      const std::string address = path_and_query.toStdString();
      const std::size_t lane = info.resourceType() == QWebEngineUrlRequestInfo::ResourceTypeMedia
                                   ? std::hash<std::string>{}(address) % kLanes
                                   : listener_.quietest_lane();
      info.redirect(QUrl(
          QString::fromStdString(listener_.target(scheme, address.empty() ? "/" : address, lane))));
      return;
    }
  }

 private:
  const HttpListener& listener_;
  std::vector<std::string> schemes_;
};

class AppImpl final : public App {
 public:
  AppImpl(AppConfig config, std::vector<std::string> args,
          std::vector<std::unique_ptr<Facility>> facilities,
          std::vector<std::pair<std::string, SchemeHandler>> schemes,
          std::vector<std::pair<std::string, SchemeHandler>> schemes_beside_loop, SetupHook setup,
          WindowEventHook window_events, CommandHook commands)
      : config_(std::move(config)),
        args_(std::move(args)),
        grants_(Grants::parse(config_.grants_json)),
        events_([this](const std::string& window, const std::string& message) {
          if (window_ && bridge_ && window == window_->label()) bridge_->send(message);
        }),
        facilities_(std::move(facilities)),
        schemes_(std::move(schemes)),
        schemes_beside_loop_(std::move(schemes_beside_loop)),
        setup_(std::move(setup)),
        window_events_(std::move(window_events)),
        commands_(std::move(commands)) {}

  ~AppImpl() override {
    // No request reaches this object any more; then the pages go before their profile.
    listener_.reset();
    window_.reset();
    delete profile_;
  }

  // Before the loop: the listener and each facility's start. An exit code or an error ends here.
  std::optional<RunOutcome> build() {
    listener_ = HttpListener::start(
        [this, beside = schemes_beside_loop_](std::string scheme, HttpRequest request,
                                              std::shared_ptr<HttpResponder> responder) {
          for (const auto& [name, handler] : beside) {
            if (name == scheme) return handler(std::move(request), std::move(responder));
          }
          post([this, scheme = std::move(scheme), request = std::move(request),
                responder = std::move(responder)]() mutable {
            for (auto& [name, handler] : schemes_) {
              if (name == scheme) return handler(std::move(request), std::move(responder));
            }
            responder->respond(404, {{"Content-Type", "text/plain"}}, "Not Found");
          });
        });
    if (!listener_) return RunOutcome{1, "the loopback listener could not be started"};
    for (auto& facility : facilities_) {
      if (auto code = facility->start(*this)) return RunOutcome{*code, {}};
    }
    return std::nullopt;
  }

  // When the loop is ready: the profile, the window with its page and bridge, then setup.
  std::optional<std::string> start() {
    const auto data = app_local_data_dir();
    profile_ = new QWebEngineProfile(QString::fromStdString(config_.identifier));
    if (data) {
      const QString storage = QString::fromStdString((*data / "webview").string());
      profile_->setPersistentStoragePath(storage);
      profile_->setCachePath(storage + "/cache");
    }
    profile_->setPersistentCookiesPolicy(QWebEngineProfile::AllowPersistentCookies);
    if (!config_.window.user_agent.empty()) {
      profile_->setHttpUserAgent(QString::fromStdString(config_.window.user_agent));
    }
    // The bridge's binary path is served by the listener like a scheme.
    schemes_.emplace_back(std::string(kBridgeScheme),
                          [this](HttpRequest request, std::shared_ptr<HttpResponder> responder) {
                            if (bridge_) bridge_->call_with_bytes(std::move(request), responder);
                          });
    std::vector<std::string> names;
    for (const auto& [name, handler] : schemes_beside_loop_) names.push_back(name);
    for (const auto& [name, handler] : schemes_) names.push_back(name);
    SourceAliases aliases;
    for (const auto& name : names) {
      for (std::size_t lane = 0; lane < kLanes; ++lane) {
        aliases.emplace_back("http://" + name + ".localhost",
                             "http://127.0.0.1:" + std::to_string(listener_->port(lane)));
      }
    }
    profile_->setUrlRequestInterceptor(new SchemeRedirector(*listener_, names, profile_));
    profile_->installUrlSchemeHandler(
        QByteArray(kAppScheme.data(), kAppScheme.size()),
        new AppSchemeHandler(config_.files, config_.content_security_policy, aliases, profile_));

    window_ = std::make_unique<MainWindow>(config_, profile_,
                                           [this](Window& w, WindowEvent& e) { on_event(w, e); });
    bridge_ = new Bridge(
        *window_, config_.page_settings_json,
        [this, label = window_->label()](Call call) {
          call.window = label;
          dispatch(std::move(call));
        },
        [this, label = window_->label()] { events_.forget_window(label); });
    bridge_->setParent(window_.get());
    bridge_->install();
    route_new_windows_to_opener();
    window_->page()->load(QUrl(QString::fromStdString(app_origin() + "/" + config_.window.url)));
    if (config_.window.visible) window_->show();

    if (setup_) return setup_(*this);
    return std::nullopt;
  }

  const AppConfig& config() const override { return config_; }

  Window* window(std::string_view label) override {
    return window_ && window_->label() == label ? window_.get() : nullptr;
  }

  void emit_event(std::string event, std::string payload_json) override {
    post([this, event = std::move(event), payload = std::move(payload_json)] {
      events_.deliver(event, payload);
    });
  }

  void post(std::function<void()> task) override {
    if (QCoreApplication* app = QCoreApplication::instance()) {
      QMetaObject::invokeMethod(app, std::move(task), Qt::QueuedConnection);
    }
  }

  void exit(int code) override {
    post([code] { QCoreApplication::exit(code); });
  }

  std::optional<std::filesystem::path> app_local_data_dir() const override {
    const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (base.isEmpty()) return std::nullopt;
    return std::filesystem::path(base.toStdString()) / config_.identifier;
  }

  const std::vector<std::string>& arguments() const override { return args_; }
  Events& events() override { return events_; }
  const Grants& grants() const override { return grants_; }
  QWebEngineProfile* profile() override { return profile_; }

 private:
  void on_event(Window& window, WindowEvent& event) {
    if (window_events_) window_events_(window, event);
    // The only window has closed and nothing kept it: the program ends in order.
    if (event.kind() == WindowEvent::Kind::Destroyed) exit(0);
  }

  // Whatever asks for a new window (a link with a new-window target, `window.open`, a middle
  // click), and a link followed in the window itself to another origin, goes to the system's
  // handler through the opener and its grants, exactly as the page's own
  // `plugin:opener|open_url` would: never a page in the program, whose profile holds the
  // microphone grant. Refused addresses (the app's own pages, `file:`) open nothing.
  void route_new_windows_to_opener() {
    const auto open = [this, label = window_->label()](const QUrl& url) {
      const QJsonObject args{{"url", url.toString(QUrl::FullyEncoded)}};
      dispatch(Call{"plugin:opener|open_url",
                    QJsonDocument(args).toJson(QJsonDocument::Compact).toStdString(), label,
                    Reply([](bool ok, const std::string& answer) {
                      if (!ok) std::fprintf(stderr, "new window not opened: %s\n", answer.c_str());
                    }),
                    std::nullopt});
    };
    QObject::connect(window_->page(), &QWebEnginePage::newWindowRequested, window_.get(),
                     [open](QWebEngineNewWindowRequest& request) { open(request.requestedUrl()); });
    window_->on_link_elsewhere(open);
  }

  void dispatch(Call call) {
    if (!call.command.starts_with("plugin:")) {
      if (commands_) {
        commands_(std::move(call));
      } else {
        call.reply.error("unknown command " + call.command);
      }
      return;
    }
    const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(call.args_json));
    const QJsonObject args = doc.object();
    if (auto refusal = grants_.check(call.command, call.window, true, args)) {
      call.reply.error(*refusal);
      return;
    }
    const std::size_t bar = call.command.find('|');
    const std::string facility_name = call.command.substr(7, bar - 7);
    const std::string name =
        bar == std::string::npos ? std::string() : call.command.substr(bar + 1);
    for (auto& facility : facilities_) {
      if (facility->name() == facility_name && facility->call(*this, name, args, call)) return;
    }
    call.reply.error("Unsupported: " + call.command + " is not available in this shell");
  }

  AppConfig config_;
  std::vector<std::string> args_;
  Grants grants_;
  Events events_;
  std::vector<std::unique_ptr<Facility>> facilities_;
  std::vector<std::pair<std::string, SchemeHandler>> schemes_;
  std::vector<std::pair<std::string, SchemeHandler>> schemes_beside_loop_;
  SetupHook setup_;
  WindowEventHook window_events_;
  CommandHook commands_;
  std::unique_ptr<HttpListener> listener_;
  QWebEngineProfile* profile_ = nullptr;
  std::unique_ptr<MainWindow> window_;
  Bridge* bridge_ = nullptr;
};

// A session ending or a kill sends SIGTERM/SIGHUP: leave the event loop so the web view's
// storage (the signed-in session, settings) is written out, instead of dying with it unsaved.
// The loop is left as the tray's quit leaves it, not through quit(), which first asks the windows
// to close and so would meet close-to-tray's veto.
int termination_pipe[2] = {-1, -1};

void on_termination_signal(int) {
  const char byte = 1;
  [[maybe_unused]] ssize_t n = ::write(termination_pipe[1], &byte, 1);
}

void quit_on_termination_signals(QApplication& qapp) {
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, termination_pipe) != 0) return;
  auto* notifier = new QSocketNotifier(termination_pipe[0], QSocketNotifier::Read, &qapp);
  QObject::connect(notifier, &QSocketNotifier::activated, &qapp, [] {
    char byte;
    [[maybe_unused]] ssize_t n = ::read(termination_pipe[0], &byte, 1);
    QCoreApplication::exit(0);
  });
  struct sigaction action = {};
  action.sa_handler = on_termination_signal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) sigaction(sig, &action, nullptr);
}

}  // namespace

Builder& Builder::facility(std::unique_ptr<Facility> facility) {
  facilities_.push_back(std::move(facility));
  return *this;
}

Builder& Builder::scheme(std::string name, SchemeHandler handler) {
  schemes_.emplace_back(std::move(name), std::move(handler));
  return *this;
}

Builder& Builder::scheme_beside_loop(std::string name, SchemeHandler handler) {
  schemes_beside_loop_.emplace_back(std::move(name), std::move(handler));
  return *this;
}

Builder& Builder::setup(SetupHook hook) {
  setup_ = std::move(hook);
  return *this;
}

Builder& Builder::window_events(WindowEventHook hook) {
  window_events_ = std::move(hook);
  return *this;
}

Builder& Builder::commands(CommandHook hook) {
  commands_ = std::move(hook);
  return *this;
}

RunOutcome Builder::run(int& argc, char** argv, AppConfig config) {
  std::vector<std::string> args(argv, argv + argc);
  prepare_engine(config.window.browser_args);
  register_app_scheme();
  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
  QApplication qapp(argc, argv);
  QApplication::setApplicationName(QString::fromStdString(config.product_name));
  QApplication::setApplicationVersion(QString::fromStdString(config.version));
  QApplication::setQuitOnLastWindowClosed(false);
  quit_on_termination_signals(qapp);

  // The shell's own facilities first, then the program's, in the order they were registered.
  std::vector<std::unique_ptr<Facility>> facilities;
  facilities.push_back(make_app_facility());
  facilities.push_back(make_event_facility());
  facilities.push_back(make_window_facility());
  for (auto& f : facilities_) facilities.push_back(std::move(f));
  facilities_.clear();

  auto app =
      std::make_unique<AppImpl>(std::move(config), std::move(args), std::move(facilities),
                                std::move(schemes_), std::move(schemes_beside_loop_),
                                std::move(setup_), std::move(window_events_), std::move(commands_));
  if (auto early = app->build()) return *early;

  RunOutcome outcome;
  QTimer::singleShot(0, &qapp, [&] {
    if (auto error = app->start()) {
      outcome.error = *error;
      QCoreApplication::exit(1);
    }
  });
  outcome.exit_code = QApplication::exec();
  app.reset();
  return outcome;
}

}  // namespace kolvane::shell
