#pragma once

// `plugin:deep-link|get_current`: the links of the program's own schemes that it was started
// with; and the event `deep-link://new-url` with those links (once the page listens) and with
// the links a later start hands over.

#include <string>
#include <vector>

#include "app.h"

namespace kolvane::shell {

inline constexpr std::string_view kDeepLinkEvent = "deep-link://new-url";

// The arguments that are links of one of the schemes (compared without regard to case), in order.
std::vector<std::string> deep_links(const std::vector<std::string>& arguments,
                                    const std::vector<std::string>& schemes);

class DeepLink final : public Facility {
 public:
  explicit DeepLink(std::vector<std::string> schemes) : schemes_(std::move(schemes)) {}

  std::string_view name() const override { return "deep-link"; }
  std::optional<int> start(App& app) override;
  bool call(App& app, std::string_view command, const QJsonObject& args, const Call& call) override;

  // Emits the links among a later start's arguments, if any.
  void open(App& app, const std::vector<std::string>& arguments) const;

 private:
  std::vector<std::string> schemes_;
  std::vector<std::string> current_;
};

}  // namespace kolvane::shell
