#pragma once

// The web view's permission requests: microphone, camera (alone or together) and notifications
// are granted at once to the application's own pages and refused to any other origin; every
// other kind is left to the web view's own handling.

#include <QObject>
#include <QUrl>
#include <QWebEnginePage>

#include <optional>
#include <string>

namespace kolvane::shell {

class Permissions final : public QObject {
 public:
  // Answers the page's requests from now on; lives as long as the page.
  explicit Permissions(QWebEnginePage* page);

  // Returns the microphone decision stored for an origin ("scheme://host[:port]") to the web
  // view's default, so its next request is decided afresh.
  void reset_microphone(const std::string& origin);

  static bool granted_at_once(QWebEnginePage::Feature feature);
  // The answer to a request, or none to leave it to the web view.
  static std::optional<QWebEnginePage::PermissionPolicy> decide(const QUrl& origin,
                                                                QWebEnginePage::Feature feature);

 private:
  void requested(const QUrl& origin, QWebEnginePage::Feature feature);

  QWebEnginePage* page_;
};

}  // namespace kolvane::shell
