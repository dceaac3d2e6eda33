/*
 * Decides whether a page's call to a facility command may go ahead. A JSON table is parsed once
 * into commands, windows and scopes, and each check then reads them without changing them. The
 * check goes from origin to command and window, then to the argument patterns, and the first
 * failure supplies the error text.
 */
#include "grants.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <algorithm>

namespace kolvane::shell {

namespace {

std::string refused(std::string_view command, std::string_view why) {
  return "Permission denied: " + std::string(command) + " " + std::string(why);
}

}  // namespace

bool glob_match(std::string_view pattern, std::string_view text) {
  // Iterative matcher with one backtrack point: linear in practice, no recursion.
  std::size_t p = 0, t = 0, star = std::string_view::npos, mark = 0;
  // On a mismatch the latest star takes one more character and matching resumes after it. With
  // "a*bc" and "abbc", the star first takes nothing, "c" fails against the second "b", so mark
  // moves from 1 to 2 and "bc" then fits.
  while (t < text.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      mark = t;
    } else if (p < pattern.size() && pattern[p] == text[t]) {
      ++p;
      ++t;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      t = ++mark;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  // Leftover pattern means no match: "ab" does not match "a".
  return p == pattern.size();
}

Grants Grants::parse(std::string_view json) {
  Grants grants;
  const auto doc = QJsonDocument::fromJson(QByteArray(json.data(), static_cast<int>(json.size())));
  if (!doc.isObject()) return grants;
  const QJsonObject root = doc.object();
  for (const auto& v : root.value("windows").toArray()) {
    grants.windows_.push_back(v.toString().toStdString());
  }
  for (const auto& v : root.value("commands").toArray()) {
    grants.commands_.insert(v.toString().toStdString());
  }
  for (const auto& v : root.value("scopes").toArray()) {
    const QJsonObject o = v.toObject();
    Scope scope{o.value("facility").toString().toStdString(),
                o.value("argument").toString().toStdString(),
                {}};
    // A missing or empty list leaves no patterns, so every value given for this argument is
    // refused.
    for (const auto& a : o.value("allow").toArray()) {
      scope.allow.push_back(a.toString().toStdString());
    }
    grants.scopes_.push_back(std::move(scope));
  }
  return grants;
}

std::optional<std::string> Grants::check(std::string_view command, std::string_view window,
                                         bool local_origin, const QJsonObject& args) const {
  if (!local_origin) return refused(command, "is not allowed for remote pages");
  // The two lists are independent: any listed window may call any listed command.
  if (!commands_.contains(command) ||
      std::find(windows_.begin(), windows_.end(), window) == windows_.end()) {
    return refused(command, "is not granted to window " + std::string(window));
  }
  // plugin:<facility>|<command>
  const std::size_t bar = command.find('|');
  // Skips the 7 characters of "plugin:"; in "plugin:window|show" the bar is at 13, giving
  // "window".
  const std::string_view facility = command.substr(7, bar - 7);
  // Every scope that applies must pass, so two on the same argument narrow each other.
  for (const auto& scope : scopes_) {
    if (scope.facility != facility) continue;
    const QJsonValue value = args.value(QString::fromStdString(scope.argument));
    if (value.isUndefined()) continue;
    const std::string text = value.toString().toStdString();
    // Non-strings convert to empty text, which "*" would match, hence the type test.
    const bool allowed =
        value.isString() && std::any_of(scope.allow.begin(), scope.allow.end(),
                                        [&](const auto& p) { return glob_match(p, text); });
    if (!allowed)
      return refused(command, "is outside the scope of the " + scope.facility + " facility for " +
                                  scope.argument);
  }
  return std::nullopt;
}

}  // namespace kolvane::shell
