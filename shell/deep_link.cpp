/*
 * Picks the links of the configured schemes out of a command line and passes them to the page. The
 * start's links are kept, so the page can ask for them with get_current as well as receive them as
 * an event. Links handed over through open are only emitted and leave the kept list as it was.
 */
#include "deep_link.h"

#include "events.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QString>

#include <cctype>

namespace kolvane::shell {

namespace {

std::string json_list(const std::vector<std::string>& links) {
  QJsonArray list;
  for (const auto& link : links) list.append(QString::fromStdString(link));
  return QJsonDocument(list).toJson(QJsonDocument::Compact).toStdString();
}

bool starts_with_scheme(std::string_view argument, std::string_view scheme) {
  // The length check comes first, so the index of the colon is in range. For scheme "app", "APP:x"
  // passes, while "apple:x" fails because its fourth character is "l".
  if (argument.size() <= scheme.size() || argument[scheme.size()] != ':') return false;
  for (std::size_t i = 0; i < scheme.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(argument[i])) !=
        std::tolower(static_cast<unsigned char>(scheme[i]))) {
      return false;
    }
  }
  return true;
}

}  // namespace

std::vector<std::string> deep_links(const std::vector<std::string>& arguments,
                                    const std::vector<std::string>& schemes) {
  std::vector<std::string> links;
  for (const auto& argument : arguments) {
    for (const auto& scheme : schemes) {
      if (starts_with_scheme(argument, scheme)) {
        links.push_back(argument);
        // One matching scheme is enough; going on could list the argument twice.
        break;
      }
    }
  }
  return links;
}

std::optional<int> DeepLink::start(App& app) {
  const auto& args = app.arguments();
  // The program's own path is not a link even when it looks like one.
  if (!args.empty()) current_ = deep_links({args.begin() + 1, args.end()}, schemes_);
  // The start's own links reach the page once it listens for them.
  if (!current_.empty()) {
    app.events().deliver_when_listened(std::string(kDeepLinkEvent), json_list(current_));
  }
  return std::nullopt;
}

bool DeepLink::call(App&, std::string_view command, const QJsonObject&, const Call& call) {
  if (command != "get_current") return false;
  call.reply.ok(current_.empty() ? "null" : json_list(current_));
  return true;
}

void DeepLink::open(App& app, const std::vector<std::string>& arguments) const {
  // Stepping past the program's path needs at least one element.
  if (arguments.empty()) return;
  const auto links = deep_links({arguments.begin() + 1, arguments.end()}, schemes_);
  if (!links.empty()) app.emit_event(std::string(kDeepLinkEvent), json_list(links));
}

}  // namespace kolvane::shell
