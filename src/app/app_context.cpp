/*
 * Puts together the configuration that the shell starts with. build_app_context() combines
 * generated settings and manifest values with the fixed properties of the main window, a content
 * security policy widened for overridden addresses, and the window icon as raw pixels.
 */
#include "app/app_context.h"

#include <QFile>
#include <QImage>

#include <sstream>

#include "app/browser_switches.h"
#include "app/settings_overrides.h"
#include "base/app_handle.h"
#include "kolvane_manifest.h"
#include "kolvane_settings.h"

namespace kolvane {

namespace {

constexpr int kWindowIconSize = 32;

constexpr std::string_view kUserAgent =
    "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
    "Chrome/123.0.0.0 Safari/537.36";

shell::WindowConfig main_window() {
  shell::WindowConfig w;
  w.label = kMainWindowLabel;
  w.url = "index.html";
  w.title = std::string(settings::productName);
  w.width = 1200;
  w.height = 800;
  w.min_width = 600;
  w.min_height = 600;
  w.visible = false;  // the interface shows it when it is ready
  w.decorations = false;
  w.transparent = true;
  w.user_agent = std::string(kUserAgent);
  w.browser_args = std::string(kBrowserArgs);
  return w;
}

// The origin (scheme://host[:port]) of an address, or empty.
std::string origin_of(const std::string& url) {
  const std::size_t scheme_end = url.find("://");
  if (scheme_end == std::string::npos) return {};
  // The search starts behind "://" so that its slashes do not end the host. An address without a
  // path, query or fragment finds no end and is returned whole.
  const std::size_t host_end = url.find_first_of("/?#", scheme_end + 3);
  return url.substr(0, host_end);
}

// Overridden addresses must be reachable from the pages too.
std::string with_overridden_origins(std::string policy) {
  std::vector<std::string> origins;
  for (const auto& [key, value] : settings_overrides()) {
    // Only settings whose key ends in "Url" hold addresses; values without a scheme are passed
    // over below.
    if (!key.ends_with("Url")) continue;
    const std::string origin = origin_of(value);
    if (origin.empty()) continue;
    origins.push_back(origin);
    // A content policy matches sources by scheme as well, so the chat server's socket address
    // needs an entry of its own.
    if (key == "chatServerUrl" && origin.starts_with("http")) {
      origins.push_back("ws" + origin.substr(4));  // http -> ws, https -> wss
    }
  }
  if (origins.empty()) return policy;
  for (const std::string_view directive : {"img-src", "connect-src", "media-src"}) {
    policy = add_policy_sources(policy, directive, origins);
  }
  return policy;
}

}  // namespace

// Splits the policy at semicolons and appends the sources to the named directive; a directive the
// policy lacks is not added. For "default-src 'self';img-src 'self'" with img-src and the source
// data: the result is "default-src 'self'; img-src 'self' data:;". Empty parts are dropped.
std::string add_policy_sources(std::string_view policy, std::string_view directive,
                               const std::vector<std::string>& sources) {
  std::string out;
  std::istringstream in{std::string(policy)};
  std::string part;
  while (std::getline(in, part, ';')) {
    const std::size_t start = part.find_first_not_of(' ');
    if (start == std::string::npos) continue;
    part = part.substr(start);
    const std::string name = part.substr(0, part.find(' '));
    if (name == directive) {
      for (const auto& s : sources) part += " " + s;
    }
    out += (out.empty() ? "" : " ") + part + ";";
  }
  return out;
}

shell::AppConfig build_app_context(shell::EmbeddedFiles files) {
  shell::AppConfig config;
  config.product_name = std::string(settings::productName);
  config.version = std::string(settings::version);
  config.identifier = std::string(settings::identifier);
  config.window = main_window();
  config.content_security_policy =
      with_overridden_origins(std::string(manifest::kContentSecurityPolicy));
  config.files = files;
  config.grants_json = std::string(manifest::kGrants);
  config.page_settings_json = settings_overrides_json();

  QFile icon_file(QStringLiteral(":/kolvane/window_icon.png"));
  // If the icon cannot be opened, both icon fields keep their defaults and the rest of the
  // configuration still stands.
  if (icon_file.open(QIODevice::ReadOnly)) {
    QImage icon = QImage::fromData(icon_file.readAll())
                      .convertToFormat(QImage::Format_RGBA8888)
                      .scaled(kWindowIconSize, kWindowIconSize);
    const auto* bits = icon.constBits();
    // Copies the pixels, since the image ends with this block. At four bytes a pixel, 32 x 32
    // makes 4096 bytes.
    config.window_icon_rgba.assign(bits, bits + icon.sizeInBytes());
    config.window_icon_size = kWindowIconSize;
  }
  return config;
}

}  // namespace kolvane
