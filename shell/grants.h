#pragma once

// The grant table: which `plugin:<facility>|<command>` keys the pages of which windows may call,
// and the facility-wide scopes of the arguments (URL or path patterns with `*`).

#include <QJsonObject>

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace kolvane::shell {

class Grants {
 public:
  // Reads the table's JSON form; a damaged table grants nothing.
  static Grants parse(std::string_view json);

  // None when the call is allowed; otherwise the permission error text.
  std::optional<std::string> check(std::string_view command, std::string_view window,
                                   bool local_origin, const QJsonObject& args) const;

  std::size_t size() const { return commands_.size(); }

 private:
  struct Scope {
    std::string facility;
    std::string argument;
    std::vector<std::string> allow;
  };
  std::set<std::string, std::less<>> commands_;
  std::vector<std::string> windows_;
  std::vector<Scope> scopes_;
};

// Whether `text` matches `pattern`, where `*` stands for any run of characters.
bool glob_match(std::string_view pattern, std::string_view text);

}  // namespace kolvane::shell
