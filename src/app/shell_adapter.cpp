/*
 * Joins the host's plain C++ modules to the shell in both directions: handles carry the host's
 * requests to the application and its windows, while commands and media requests from the shell
 * are turned into the host's own types and their answers carried back. Work done through the gate
 * runs inside pass before pass returns, or not at all once the gate has closed at the end of the
 * run. Results are therefore preset to a failure and overwritten inside the pass. Window handles
 * keep a label, not a window pointer, and look the window up when used.
 */
#include "app/shell_adapter.h"

#include <QCoreApplication>
#include <QLocale>
#include <QThread>
#include <QUrl>
#include <QWidget>
#include <QWindow>

#include <future>

#include "app/system_menu_adapter.h"
#include "commands/dispatcher.h"
#include "opener.h"
#include "window/system_menu.h"
#include "window_menu.h"

namespace kolvane {

namespace {

// What the shell's parts answer once the program has begun to end.
constexpr char kProgramEnding[] = "the program is ending";

// Invalid UTF-8 in an answer is replaced by U+FFFD, where the default handler would throw and
// leave the call without its reply.
std::string dump(const nlohmann::ordered_json& value) {
  return value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

// The host's responder over the shell's.
class MediaResponderAdapter final : public MediaResponder {
 public:
  explicit MediaResponderAdapter(std::shared_ptr<shell::HttpResponder> inner)
      : inner_(std::move(inner)) {}
  void respond(int status, const MediaHeaders& headers, std::string_view body) override {
    inner_->respond(status, headers, body);
  }
  bool begin(int status, const MediaHeaders& headers,
             std::optional<std::uint64_t> length) override {
    return inner_->begin(status, headers, length);
  }
  bool write(std::string_view chunk) override { return inner_->write(chunk); }
  void end() override { inner_->end(); }
  void when_gone(std::function<void()> on_gone) override { inner_->when_gone(std::move(on_gone)); }

 private:
  std::shared_ptr<shell::HttpResponder> inner_;
};

}  // namespace

void ShellAppHandle::emit(const std::string& event, const nlohmann::json& payload) {
  std::string text = payload.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  gate_->pass([&] { app_.emit_event(event, std::move(text)); });
}

std::filesystem::path ShellAppHandle::app_local_data_dir(std::string& error) const {
  std::optional<std::filesystem::path> dir;
  // Tells the two failures apart: it stays false if the gate was closed, while an open gate with
  // no folder gives the other message.
  bool open = false;
  gate_->pass([&] {
    open = true;
    dir = app_.app_local_data_dir();
  });
  if (!dir) {
    error = open ? "no local data folder" : kProgramEnding;
    return {};
  }
  return *dir;
}

std::shared_ptr<WindowHandle> ShellAppHandle::window(const std::string& label) const {
  bool found = false;
  gate_->pass([&] { found = app_.window(label) != nullptr; });
  // Null covers both an unknown label and a closed gate.
  if (!found) return nullptr;
  // The handle outlives no call of this application handle, which lives for the whole run.
  return std::make_shared<ShellWindowHandle>(app_, label, gate_, const_cast<ShellAppHandle*>(this),
                                             parts_);
}

std::string ShellAppHandle::first_ui_language() const {
  const QStringList languages = QLocale::system().uiLanguages();
  return languages.isEmpty() ? std::string() : languages.front().toStdString();
}

bool ShellAppHandle::open_url(const std::string& url, std::string& error) {
  // Stays as it is if the gate is closed; otherwise the opener's result replaces it, and an empty
  // optional means success.
  std::optional<std::string> failure = kProgramEnding;
  gate_->pass([&] { failure = shell::open_url(url); });
  if (failure) error = *failure;
  return !failure;
}

Status ShellAppHandle::relaunch() {
  if (!parts_) return fail("no shell to restart the program");
  // Reported unless the pass runs; relaunch_program then supplies the real status.
  Status relaunched = fail(kProgramEnding);
  gate_->pass([&] { relaunched = relaunch_program(app_, *parts_); });
  return relaunched;
}

std::shared_ptr<const std::atomic<bool>> ShellAppHandle::quitting() const {
  return gate_->closed();
}

bool ShellAppHandle::take_chosen_save_path(const std::string& path) {
  bool taken = false;
  // Without shell parts no path counts as chosen, so the answer is false.
  gate_->pass([&] { taken = parts_ && parts_->chosen_paths->take(path); });
  return taken;
}

QWidget* ShellWindowHandle::widget() const {
  // Looked up afresh at each call, so callers must expect null once the label names no window.
  shell::Window* window = app_.window(label_);
  return window ? window->widget() : nullptr;
}

std::optional<bool> ShellWindowHandle::always_on_top() const {
  return shell::stays_on_top(widget());
}

bool ShellWindowHandle::set_always_on_top(bool on) {
  QWidget* w = widget();
  if (!w) return false;
  shell::set_stays_on_top(w, on);
  return true;
}

bool ShellWindowHandle::set_alpha(std::uint8_t alpha) {
  QWidget* w = widget();
  if (!w) return false;
  shell::set_window_alpha(w, alpha);
  return true;
}

bool ShellWindowHandle::send_system_command(std::uint32_t command) {
  QWidget* w = widget();
  if (!w) return false;
  shell::SystemMenu::of(w).send_command(command);
  return true;
}

bool ShellWindowHandle::has_native_window() const {
  // A hidden window has its native window too, as on the platform: asking for the handle
  // creates it.
  auto native = [this] {
    QWidget* w = widget();
    return w && w->winId() != 0;
  };
  const QCoreApplication* application = QCoreApplication::instance();
  if (!application) return false;
  // On the loop thread the question is answered directly: posting it and then waiting would block
  // the very loop that has to run it.
  if (QThread::currentThread() == application->thread()) return native();
  // Asked from the delayed installer's thread: look on the loop thread. The wait is outside the
  // gate, which the loop thread closes.
  auto answer = std::make_shared<std::promise<bool>>();
  auto result = answer->get_future();
  bool posted = false;
  gate_->pass([&] {
    app_.post([native, answer] { answer->set_value(native()); });
    posted = true;
  });
  // With the gate closed nothing was posted and no answer would come, so don't wait.
  if (!posted) return false;
  try {
    return result.get();
  } catch (const std::future_error&) {
    return false;  // the loop ended before it looked
  }
}

void ShellWindowHandle::install_system_menu(const SystemMenuLayout& layout) {
  gate_->pass([&] {
    // The job runs later on the loop, so it owns copies of the label and layout and finds the
    // window again; if that has gone by then, nothing is installed.
    app_.post([app = &app_, label = label_, host_app = host_app_, layout] {
      shell::Window* window = app->window(label);
      if (window) install_host_system_menu(window->widget(), host_app, layout);
    });
  });
}

std::optional<std::string> ShellWindowHandle::reset_microphone_permission(
    const std::string& origin) {
  // Cleared only when the window, the shell parts and the permissions all exist; a closed gate
  // leaves this text too.
  std::optional<std::string> failure = "the window's web view is not available";
  gate_->pass([&] {
    if (!app_.window(label_) || !parts_ || !parts_->permissions) return;
    parts_->permissions->reset_microphone(origin);
    failure.reset();
  });
  return failure;
}

void invoke_host_command(const HostState& host, shell::App* app, std::shared_ptr<ShellGate> gate,
                         shell::Call call) {
  // Parsing without exceptions: malformed arguments become an empty object, so the command is
  // still looked up and its missing arguments are dealt with there.
  nlohmann::json payload = nlohmann::json::parse(call.args_json, nullptr, false);
  if (payload.is_discarded()) payload = nlohmann::json::object();
  if (call.bytes) {
    // A key can be set only on an object (or null); on an array or a number the assignment below
    // would throw.
    if (!payload.is_object()) payload = nlohmann::json::object();
    payload[call.bytes->key] = nlohmann::json::binary(std::move(call.bytes->bytes));
  }
  // Both are copied before parts of the call are moved into the invocation, because the last line
  // still needs them for the "not found" reply.
  const std::string name = call.command;
  const shell::Reply reply = call.reply;
  // An answer from a task may come while the program ends; the gate keeps it from the shell.
  Invocation invocation{
      std::move(call.command), std::move(payload),
      app ? std::make_shared<ShellWindowHandle>(*app, call.window, gate) : nullptr,
      [reply, gate = std::move(gate)](CommandAnswer answer) {
        gate->pass([&] {
          // A successful binary value goes back as raw bytes; everything else, errors included,
          // goes as JSON text.
          if (answer.ok && answer.value.is_binary()) {
            reply.bytes(std::move(answer.value.get_binary()));
          } else {
            reply.deliver(answer.ok, dump(answer.value));
          }
        });
      }};
  if (!handle_invoke(host, std::move(invocation))) reply.error("Command " + name + " not found");
}

// Wraps a host media handler for the shell. The request's fields are moved, not copied, and the
// adapter shares ownership of the shell's responder, so a handler may keep it and answer after
// this call has returned.
shell::SchemeHandler adapt_media_handler(MediaHandler handler) {
  return [handler = std::move(handler)](shell::HttpRequest request,
                                        std::shared_ptr<shell::HttpResponder> responder) {
    handler(
        MediaRequest{std::move(request.method), std::move(request.url), std::move(request.headers)},
        std::make_shared<MediaResponderAdapter>(std::move(responder)));
  };
}

}  // namespace kolvane
