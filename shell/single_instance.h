#pragma once

// One running instance per user: the first start listens on a local socket in the user's private
// runtime folder; a later start hands its arguments and working folder to it (only to a process
// of the same user) and ends with exit code 0 before any window exists.

#include <QLocalServer>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app.h"

namespace kolvane::shell {

class SingleInstance final : public Facility {
 public:
  // Called on the loop thread for each later start.
  using Handler =
      std::function<void(App&, const std::vector<std::string>& arguments, const std::string& cwd)>;

  explicit SingleInstance(Handler handler) : handler_(std::move(handler)) {}
  ~SingleInstance() override;

  std::string_view name() const override { return "single-instance"; }
  std::optional<int> start(App& app) override;
  bool call(App&, std::string_view, const QJsonObject&, const Call&) override { return false; }

  // Stops answering later starts (before a restart, so the new process becomes the instance).
  void release();
  // Answers later starts again after a release (a restart that could not start the new process);
  // false when the socket cannot be had.
  bool reclaim(App& app);

  // The user's private runtime folder: $XDG_RUNTIME_DIR when it is private to the user, else
  // <temporary folder>/kolvane-<uid>, created 0700 and checked; none when neither can be trusted.
  static std::optional<std::string> private_folder();
  // The socket for an identifier and the current user, in that folder.
  static std::optional<std::string> socket_path(std::string_view identifier);

 private:
  enum class HandOver { Delivered, Unanswered, NoInstance };
  HandOver hand_over(const std::vector<std::string>& arguments, const std::string& cwd) const;
  bool listen(App& app);
  void accept(App& app);

  Handler handler_;
  std::string key_;
  std::unique_ptr<QLocalServer> server_;
};

}  // namespace kolvane::shell
