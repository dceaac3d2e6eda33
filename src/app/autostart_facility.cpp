/*
 * Answers the autostart commands by asking or changing an XDG desktop entry. The stored Autostart
 * holds the executable and its arguments; entry() copies it and fills in the file's path for the
 * one command at hand.
 */
#include "app/program_facilities.h"
#include "window/desktop_entry.h"

namespace kolvane {

namespace {

constexpr const char* kEntryName = "kolvane.desktop";

class AutostartFacility final : public shell::Facility {
 public:
  explicit AutostartFacility(Autostart autostart) : autostart_(std::move(autostart)) {}

  std::string_view name() const override { return "autostart"; }

  bool call(shell::App&, std::string_view command, const QJsonObject&,
            const shell::Call& call) override {
    std::optional<std::string> error;
    if (command == "is_enabled") {
      call.reply.ok(entry().is_enabled() ? "true" : "false");
      return true;
    }
    if (command == "enable") {
      error = entry().enable();
    } else if (command == "disable") {
      error = entry().disable();
    } else {
      // False with no reply sent: the command is none of the three known here.
      return false;
    }
    if (error) {
      call.reply.error(*error);
    } else {
      call.reply.ok("null");
    }
    return true;
  }

 private:
  // XDG_CONFIG_HOME is read at each call, as the desktop would.
  Autostart entry() const {
    Autostart a = autostart_;
    a.entry = autostart_dir() / kEntryName;
    return a;
  }

  Autostart autostart_;
};

}  // namespace

std::unique_ptr<shell::Facility> make_autostart_facility(std::filesystem::path executable,
                                                         std::vector<std::string> arguments) {
  // The entry path starts out empty, since entry() sets it on its own copy before each use.
  return std::make_unique<AutostartFacility>(
      Autostart{{}, std::move(executable), std::move(arguments)});
}

}  // namespace kolvane
