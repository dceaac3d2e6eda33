/*
 * Answers a page's permission requests by kind first and origin second, and can clear a stored
 * microphone answer. The page's signal leads to requested, which asks decide and passes on an
 * answer if there is one.
 */
#include "permissions.h"

#include "app.h"

namespace kolvane::shell {

Permissions::Permissions(QWebEnginePage* page) : QObject(page), page_(page) {
  connect(page, &QWebEnginePage::featurePermissionRequested, this, &Permissions::requested);
}

bool Permissions::granted_at_once(QWebEnginePage::Feature feature) {
  switch (feature) {
    case QWebEnginePage::MediaAudioCapture:
    case QWebEnginePage::MediaVideoCapture:
    case QWebEnginePage::MediaAudioVideoCapture:
    case QWebEnginePage::Notifications:
      return true;
    default:
      return false;
  }
}

std::optional<QWebEnginePage::PermissionPolicy> Permissions::decide(
    const QUrl& origin, QWebEnginePage::Feature feature) {
  // The kind is tested before the origin, so a geolocation request gets none even from a foreign
  // origin, rather than a refusal.
  if (!granted_at_once(feature)) return std::nullopt;
  return App::is_app_origin(origin) ? QWebEnginePage::PermissionGrantedByUser
                                    : QWebEnginePage::PermissionDeniedByUser;
}

void Permissions::requested(const QUrl& origin, QWebEnginePage::Feature feature) {
  if (const auto answer = decide(origin, feature)) {
    page_->setFeaturePermission(origin, feature, *answer);
  }
}

void Permissions::reset_microphone(const std::string& origin) {
  const QUrl url(QString::fromStdString(origin));
  // Text that is empty or does not parse as a URL changes nothing.
  if (url.isValid() && !url.isEmpty()) {
    page_->setFeaturePermission(url, QWebEnginePage::MediaAudioCapture,
                                QWebEnginePage::PermissionUnknown);
  }
}

}  // namespace kolvane::shell
