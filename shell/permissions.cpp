#include "permissions.h"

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

void Permissions::requested(const QUrl& origin, QWebEnginePage::Feature feature) {
  if (!granted_at_once(feature)) return;
  page_->setFeaturePermission(origin, feature, QWebEnginePage::PermissionGrantedByUser);
}

void Permissions::reset_microphone(const std::string& origin) {
  const QUrl url(QString::fromStdString(origin));
  if (url.isValid() && !url.isEmpty()) {
    page_->setFeaturePermission(url, QWebEnginePage::MediaAudioCapture,
                                QWebEnginePage::PermissionUnknown);
  }
}

}  // namespace kolvane::shell
