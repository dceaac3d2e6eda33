#pragma once

// The desktop shell's application: a builder that collects facilities, custom http schemes and the
// program's hooks in registration order, and the running application they are handed. Everything
// here runs on the event-loop (GUI) thread unless a member says otherwise.

#include <QJsonObject>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "embedded_files.h"
#include "http_listener.h"
#include "reply.h"

class QUrl;
class QWebEnginePage;
class QWebEngineProfile;
class QWebEngineView;
class QWidget;

namespace kolvane::shell {

inline constexpr std::string_view kShellName = "kolvane-shell";
inline constexpr std::string_view kShellVersion = "1.0.0";
// The page origin that serves the embedded files; any name but the deep-link scheme.
inline constexpr std::string_view kAppScheme = "kolvane-app";
inline constexpr std::string_view kAppHost = "localhost";

struct WindowConfig {
  std::string label = "main";
  std::string url = "index.html";
  std::string title;
  int width = 800;
  int height = 600;
  int min_width = 0;
  int min_height = 0;
  bool visible = true;
  bool decorations = true;
  bool transparent = false;
  std::string user_agent;
  std::string browser_args;  // Chromium switches, blank-separated
};

struct AppConfig {
  std::string product_name;
  std::string version;
  std::string identifier;  // names the application's own local-data folder
  WindowConfig window;
  std::string content_security_policy;  // without the per-page hash sources
  EmbeddedFiles files;
  std::string grants_json;
  // A JSON object the pages find as window.__KOLVANE__.settings.
  std::string page_settings_json = "{}";
  std::vector<unsigned char> window_icon_rgba;  // square RGBA, rows top to bottom
  int window_icon_size = 0;
};

class App;
class Window;

// A large byte argument that came as it is rather than as a list of numbers in the JSON.
struct ByteArgument {
  std::string key;  // the argument it stands for
  std::vector<std::uint8_t> bytes;
};

// One command call from a page: the full command key, the JSON text of its arguments object, the
// calling window's label, the one-shot reply, and a byte argument besides the JSON ones.
struct Call {
  std::string command;
  std::string args_json;
  std::string window;
  Reply reply;
  std::optional<ByteArgument> bytes;
};

// A facility of the shell answering the commands `plugin:<name>|<command>`. Each lives in its own
// file and is registered with the builder.
class Facility {
 public:
  virtual ~Facility() = default;
  virtual std::string_view name() const = 0;
  // Runs once the Qt application exists, before the window is created; an exit code ends the
  // program there with that code.
  virtual std::optional<int> start(App&) { return std::nullopt; }
  // Carries out one granted command; false when the facility has no such command.
  virtual bool call(App& app, std::string_view command, const QJsonObject& args,
                    const Call& call) = 0;
};

class WindowEvent {
 public:
  enum class Kind { CloseRequested, Destroyed, Focused, Unfocused, Resized, Moved };
  explicit WindowEvent(Kind kind) : kind_(kind) {}
  Kind kind() const { return kind_; }
  // Only meaningful for CloseRequested: keeps the window open.
  void prevent_close() { prevented_ = true; }
  bool close_prevented() const { return prevented_; }

 private:
  Kind kind_;
  bool prevented_ = false;
};

using SetupHook = std::function<std::optional<std::string>(App&)>;  // error text on failure
using WindowEventHook = std::function<void(Window&, WindowEvent&)>;
using CommandHook = std::function<void(Call)>;  // every call that is not `plugin:...`
// A custom http scheme's handler, called on the loop thread; the responder may be used later and
// from any thread.
using SchemeHandler = std::function<void(HttpRequest, std::shared_ptr<HttpResponder>)>;

struct RunOutcome {
  int exit_code = 0;
  std::string error;  // set when the application could not be built or started
};

class Builder {
 public:
  Builder& facility(std::unique_ptr<Facility> facility);
  // Serves `http://<name>.localhost/...` through the handler.
  Builder& scheme(std::string name, SchemeHandler handler);
  // The same with a handler that is called on the request's own connection thread and must be
  // thread-safe: its requests never wait for the loop, however busy the window keeps it.
  Builder& scheme_beside_loop(std::string name, SchemeHandler handler);
  Builder& setup(SetupHook hook);
  Builder& window_events(WindowEventHook hook);
  Builder& commands(CommandHook hook);

  // Creates the Qt application, the window and its web view, calls the setup hook and runs the
  // event loop until the program ends.
  RunOutcome run(int& argc, char** argv, AppConfig config);

 private:
  std::vector<std::unique_ptr<Facility>> facilities_;
  std::vector<std::pair<std::string, SchemeHandler>> schemes_;
  std::vector<std::pair<std::string, SchemeHandler>> schemes_beside_loop_;
  SetupHook setup_;
  WindowEventHook window_events_;
  CommandHook commands_;
};

class Window {
 public:
  virtual ~Window() = default;
  virtual const std::string& label() const = 0;
  virtual QWidget* widget() = 0;
  virtual QWebEngineView* view() = 0;
  virtual QWebEnginePage* page() = 0;
};

class Events;
class Grants;

class App {
 public:
  virtual ~App() = default;
  virtual const AppConfig& config() const = 0;
  // The window with that label, or null.
  virtual Window* window(std::string_view label) = 0;
  // Delivers an event to the listeners of every page, in call order. Any thread.
  virtual void emit_event(std::string event, std::string payload_json) = 0;
  // Runs a function on the loop thread. Any thread.
  virtual void post(std::function<void()> task) = 0;
  // Leaves the loop; the process ends with the code. Any thread.
  virtual void exit(int code) = 0;
  // The application's own local-data folder (the platform's data folder joined with the
  // identifier), or none.
  virtual std::optional<std::filesystem::path> app_local_data_dir() const = 0;
  // The process arguments as the program was started.
  virtual const std::vector<std::string>& arguments() const = 0;
  virtual Events& events() = 0;
  virtual const Grants& grants() const = 0;
  virtual QWebEngineProfile* profile() = 0;
  // The origin of the embedded pages, e.g. "kolvane-app://localhost".
  static std::string app_origin();
  // Whether an address or origin is of the embedded pages.
  static bool is_app_origin(const QUrl& url);
};

// Writes a JSON string literal for a text (quotes included).
std::string json_quote(std::string_view text);

}  // namespace kolvane::shell
