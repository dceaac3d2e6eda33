/*
 * Answers the one command open_url by checking its argument, handing the URL to the desktop and
 * replying with null or an error text.
 */
#include "opener.h"

#include <QDesktopServices>
#include <QJsonObject>
#include <QUrl>

namespace kolvane::shell {

namespace {

class Opener final : public Facility {
 public:
  std::string_view name() const override { return "opener"; }

  bool call(App&, std::string_view command, const QJsonObject& args, const Call& call) override {
    // False leaves the reply untouched; past this point each path answers it and returns true,
    // failures included.
    if (command != "open_url") return false;
    const QJsonValue url = args.value("url");
    if (!url.isString()) {
      call.reply.error("open_url needs the text argument url");
      return true;
    }
    if (auto error = open_url(url.toString().toStdString())) {
      call.reply.error(*error);
    } else {
      call.reply.ok("null");
    }
    return true;
  }
};

}  // namespace

std::optional<std::string> open_url(const std::string& url) {
  const QUrl parsed(QString::fromStdString(url), QUrl::StrictMode);
  // Without a scheme, as in example.org/a, the URL is relative and is refused before it reaches
  // the desktop.
  if (!parsed.isValid() || parsed.isRelative()) return "not a valid URL: " + url;
  if (!QDesktopServices::openUrl(parsed)) return "no program opened " + url;
  return std::nullopt;
}

std::unique_ptr<Facility> make_opener_facility() { return std::make_unique<Opener>(); }

}  // namespace kolvane::shell
