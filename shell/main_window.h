#pragma once

// A top-level window whose whole client area is one web view.

#include <QWidget>

#include <functional>
#include <string>

#include "app.h"
#include "window_frame.h"

class QWebEngineFullScreenRequest;
class QWebEngineProfile;

namespace kolvane::shell {

class MainWindow final : public QWidget, public Window {
  Q_OBJECT

 public:
  using EventSink = std::function<void(Window&, WindowEvent&)>;

  MainWindow(const AppConfig& config, QWebEngineProfile* profile, EventSink events);
  ~MainWindow() override;

  const std::string& label() const override { return label_; }
  QWidget* widget() override { return this; }
  QWebEngineView* view() override { return view_; }
  QWebEnginePage* page() override;

  // Moves the window with the mouse button held down now.
  void start_move() { frame_.start_move(); }

  // The page's top-level document stays on the application's own origin: another navigation is
  // refused, and a followed link to another origin goes to `open` instead.
  void on_link_elsewhere(std::function<void(const QUrl&)> open);

 protected:
  void closeEvent(QCloseEvent* event) override;
  void changeEvent(QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void moveEvent(QMoveEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void send(WindowEvent::Kind kind);
  void follow_full_screen(QWebEngineFullScreenRequest& request);

  std::string label_;
  QWebEngineView* view_ = nullptr;
  EventSink events_;
  bool was_maximized_ = false;
  bool page_full_screen_ = false;
  WindowFrame frame_{this};
};

}  // namespace kolvane::shell
