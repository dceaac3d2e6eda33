#include "main_window.h"

#include <QChildEvent>
#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QImage>
#include <QKeyEvent>
#include <QMenu>
#include <QVBoxLayout>
#include <QWebEngineFullScreenRequest>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QWebEngineView>
#include <QWheelEvent>

#include "browser_flags.h"
#include "page_recovery.h"

namespace kolvane::shell {

namespace {

// The web view without developer tools in its context menu.
class WebView final : public QWebEngineView {
 public:
  using QWebEngineView::QWebEngineView;

 protected:
  void contextMenuEvent(QContextMenuEvent* event) override {
    QMenu* menu = createStandardContextMenu();
    menu->removeAction(page()->action(QWebEnginePage::InspectElement));
    menu->removeAction(page()->action(QWebEnginePage::ViewSource));
    menu->setAttribute(Qt::WA_DeleteOnClose);
    if (menu->actions().isEmpty()) {
      delete menu;
      return;
    }
    menu->popup(event->globalPos());
  }
};

// The page of the main window, whose top-level document may only be one of the embedded pages:
// another page there would be treated as the application's own (grants, permissions, storage).
class AppPage final : public QWebEnginePage {
 public:
  using QWebEnginePage::QWebEnginePage;
  std::function<void(const QUrl&)> link_elsewhere;

 protected:
  bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool main_frame) override {
    if (!main_frame || App::is_app_origin(url)) return true;
    if (type == NavigationTypeLinkClicked && link_elsewhere) link_elsewhere(url);
    return false;
  }
};

}  // namespace

MainWindow::MainWindow(const AppConfig& config, QWebEngineProfile* profile, EventSink events)
    : label_(config.window.label), events_(std::move(events)) {
  const WindowConfig& w = config.window;
  setWindowTitle(QString::fromStdString(w.title));
  setWindowFlag(Qt::FramelessWindowHint, !w.decorations);
  resize(w.width, w.height);
  setMinimumSize(w.min_width, w.min_height);
  if (config.window_icon_size > 0) {
    const QImage icon(config.window_icon_rgba.data(), config.window_icon_size,
                      config.window_icon_size, QImage::Format_RGBA8888);
    setWindowIcon(QPixmap::fromImage(icon.copy()));
  }

  view_ = new WebView(this);
  auto* page = new AppPage(profile, view_);
  view_->setPage(page);
  if (w.transparent) {
    setAttribute(Qt::WA_TranslucentBackground);
    page->setBackgroundColor(Qt::transparent);
  }
  QWebEngineSettings* s = page->settings();
  s->setAttribute(QWebEngineSettings::JavascriptEnabled, true);
  s->setAttribute(QWebEngineSettings::PlaybackRequiresUserGesture, !autoplay_without_gesture());
  s->setAttribute(QWebEngineSettings::ScreenCaptureEnabled, true);
  s->setAttribute(QWebEngineSettings::PluginsEnabled, false);
  s->setAttribute(QWebEngineSettings::PdfViewerEnabled, false);
  // Element fullscreen (a video player's button) fills the screen with the whole window; the
  // window returns to its earlier state when the page leaves it.
  s->setAttribute(QWebEngineSettings::FullScreenSupportEnabled, true);
  connect(page, &QWebEnginePage::fullScreenRequested, this,
          [this](QWebEngineFullScreenRequest request) { follow_full_screen(request); });
  // A page whose renderer dies is loaded again rather than left dead in the window.
  new PageRecovery(page, QUrl(QString::fromStdString(App::app_origin() + "/" + w.url)));

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(view_);
  // The view's render widget is created lazily; watch for it to keep zoom keys out.
  view_->installEventFilter(this);
}

MainWindow::~MainWindow() = default;

QWebEnginePage* MainWindow::page() { return view_->page(); }

void MainWindow::follow_full_screen(QWebEngineFullScreenRequest& request) {
  request.accept();
  page_full_screen_ = request.toggleOn();
  if (request.toggleOn()) {
    if (isFullScreen()) return;
    was_maximized_ = isMaximized();
    showFullScreen();
  } else if (isFullScreen()) {
    if (was_maximized_) {
      showMaximized();
    } else {
      showNormal();
    }
  }
}

void MainWindow::on_link_elsewhere(std::function<void(const QUrl&)> open) {
  static_cast<AppPage*>(view_->page())->link_elsewhere = std::move(open);
}

void MainWindow::send(WindowEvent::Kind kind) {
  WindowEvent event(kind);
  if (events_) events_(*this, event);
}

void MainWindow::closeEvent(QCloseEvent* event) {
  WindowEvent request(WindowEvent::Kind::CloseRequested);
  if (events_) events_(*this, request);
  if (request.close_prevented()) {
    event->ignore();
    return;
  }
  event->accept();
  send(WindowEvent::Kind::Destroyed);
}

void MainWindow::changeEvent(QEvent* event) {
  if (event->type() == QEvent::ActivationChange) {
    send(isActiveWindow() ? WindowEvent::Kind::Focused : WindowEvent::Kind::Unfocused);
  }
  QWidget::changeEvent(event);
}

void MainWindow::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  send(WindowEvent::Kind::Resized);
}

void MainWindow::moveEvent(QMoveEvent* event) {
  QWidget::moveEvent(event);
  send(WindowEvent::Kind::Moved);
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::ChildAdded) {
    if (auto* child = static_cast<QChildEvent*>(event)->child(); child->isWidgetType()) {
      child->installEventFilter(this);
    }
  }
  // Without a system frame, the content's edges resize the window.
  if (watched != this && frame_.filter(watched, event)) return true;
  // Escape leaves a page's fullscreen, as in a browser; the engine does not do it itself.
  if (page_full_screen_ && event->type() == QEvent::KeyPress &&
      static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
    page()->triggerAction(QWebEnginePage::ExitFullScreen);
    return true;
  }
  // Zoom keys are off: Ctrl+wheel never changes the page's zoom.
  if (event->type() == QEvent::Wheel &&
      (static_cast<QWheelEvent*>(event)->modifiers() & Qt::ControlModifier)) {
    return true;
  }
  return QWidget::eventFilter(watched, event);
}

}  // namespace kolvane::shell
