/*
 * Answers the page's questions about the application and the shell from a fixed table of commands,
 * and also supplies a facility that takes no command at all.
 */
#include <array>
#include <functional>

#include "facilities.h"

namespace kolvane::shell {

namespace {

class AppFacility final : public Facility {
 public:
  std::string_view name() const override { return "app"; }

  bool call(App& app, std::string_view command, const QJsonObject&, const Call& call) override {
    const AppConfig& c = app.config();
    using Answer = std::function<std::string()>;
    // Each answer is finished JSON text, so strings pass through json_quote while null and false
    // are written bare. The lambdas refer to c and run before this call returns.
    const std::array<std::pair<std::string_view, Answer>, 6> table{{
        {"version", [&] { return json_quote(c.version); }},
        {"name", [&] { return json_quote(c.product_name); }},
        {"identifier", [&] { return json_quote(c.identifier); }},
        {"shell_version", [] { return json_quote(kShellVersion); }},
        {"bundle_type", [] { return std::string("null"); }},  // not run from an installer bundle
        {"supports_multiple_windows", [] { return std::string("false"); }},
    }};
    for (const auto& [key, answer] : table) {
      if (key == command) {
        call.reply.ok(answer());
        return true;
      }
    }
    // False sends dispatch on to a later facility of the same name; if none takes the command, the
    // page gets an error.
    return false;
  }
};

class PlaceholderFacility final : public Facility {
 public:
  explicit PlaceholderFacility(std::string name) : name_(std::move(name)) {}
  std::string_view name() const override { return name_; }
  bool call(App&, std::string_view, const QJsonObject&, const Call&) override { return false; }

 private:
  std::string name_;
};

}  // namespace

std::unique_ptr<Facility> make_app_facility() { return std::make_unique<AppFacility>(); }

std::unique_ptr<Facility> make_placeholder_facility(std::string name) {
  return std::make_unique<PlaceholderFacility>(std::move(name));
}

}  // namespace kolvane::shell
