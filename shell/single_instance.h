#pragma once

// One running instance per user: the first start listens on a local socket in the user's runtime
// folder; a later start hands its arguments and working folder to it and ends with exit code 0
// before any window exists.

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

  // The socket for an identifier and the current user.
  static std::string socket_path(std::string_view identifier);

 private:
  enum class HandOver { Delivered, Unanswered, NoInstance };
  HandOver hand_over(const std::vector<std::string>& arguments, const std::string& cwd) const;
  void accept(App& app);

  Handler handler_;
  std::string key_;
  std::unique_ptr<QLocalServer> server_;
};

}  // namespace kolvane::shell
