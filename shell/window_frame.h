#pragma once

// What a system frame would do for a window without one: resizing from its edges and moving it
// while the mouse is held. Both go through the window system when it offers them, and otherwise
// follow the mouse.

#include <QPoint>
#include <QRect>
#include <Qt>

class QEvent;
class QObject;
class QWidget;

namespace kolvane::shell {

class WindowFrame {
 public:
  explicit WindowFrame(QWidget* window) : window_(window) {}

  // Moves the window with the mouse button that is held down now.
  void start_move();
  // Handles mouse events of the window's content: true when the event belonged to the frame (an
  // edge, or a move or resize in progress).
  bool filter(QObject* watched, QEvent* event);

 private:
  enum class Mode { None, Move, Resize };

  Qt::Edges edges_at(QPoint window_position) const;
  void resize_to(QPoint global);

  QWidget* window_;
  Mode mode_ = Mode::None;
  Qt::Edges edges_;
  QPoint press_global_;
  QRect start_geometry_;
  QWidget* cursor_owner_ = nullptr;
};

}  // namespace kolvane::shell
