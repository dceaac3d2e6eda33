/*
 * Lets the mouse move and resize a window that has no system frame. filter() sees the content's
 * mouse events, shows resize cursors near the edges and starts a resize on a left press there;
 * start_move() begins a move. Each first asks the window system to take over. If it declines,
 * mode_ records the gesture, and later mouse moves in filter() apply the distance from the press
 * to the starting geometry.
 */
#include "window_frame.h"

#include <QCursor>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QWidget>
#include <QWindow>

#include <algorithm>

namespace kolvane::shell {

namespace {

// How far from the window's edge a press resizes it, in logical pixels.
constexpr int kResizeBorder = 6;

// Expects at least one edge. Two meeting edges give a diagonal: left with top, or right with
// bottom, is the "\" direction, and the other two corners are "/".
Qt::CursorShape cursor_for(Qt::Edges edges) {
  const bool horizontal = edges & (Qt::LeftEdge | Qt::RightEdge);
  const bool vertical = edges & (Qt::TopEdge | Qt::BottomEdge);
  if (horizontal && vertical) {
    const bool main_diagonal = ((edges & Qt::LeftEdge) && (edges & Qt::TopEdge)) ||
                               ((edges & Qt::RightEdge) && (edges & Qt::BottomEdge));
    return main_diagonal ? Qt::SizeFDiagCursor : Qt::SizeBDiagCursor;
  }
  return horizontal ? Qt::SizeHorCursor : Qt::SizeVerCursor;
}

}  // namespace

void WindowFrame::start_move() {
  // Only while the button that pressed the drag region is still down.
  if (!(QGuiApplication::mouseButtons() & Qt::LeftButton)) return;
  // When the window system takes the move over, mode_ stays None and filter() does not move the
  // window as well.
  if (QWindow* handle = window_->windowHandle(); handle && handle->startSystemMove()) return;
  mode_ = Mode::Move;
  press_global_ = QCursor::pos();
  // pos() includes any frame, as does the move() that filter() later calls with it; geometry()
  // would not match.
  start_geometry_ = QRect(window_->pos(), window_->size());
}

// Takes a point in window coordinates. In a window 800 wide, x from 0 to 5 is the left edge and
// from 794 the right; a corner reports two edges.
Qt::Edges WindowFrame::edges_at(QPoint p) const {
  const bool resizable = window_->minimumSize() != window_->maximumSize();
  if (!resizable || window_->isMaximized() || window_->isFullScreen()) return {};
  Qt::Edges edges;
  if (p.x() < kResizeBorder) edges |= Qt::LeftEdge;
  if (p.x() >= window_->width() - kResizeBorder) edges |= Qt::RightEdge;
  if (p.y() < kResizeBorder) edges |= Qt::TopEdge;
  if (p.y() >= window_->height() - kResizeBorder) edges |= Qt::BottomEdge;
  return edges;
}

void WindowFrame::resize_to(QPoint global) {
  const QPoint d = global - press_global_;
  const QSize min = window_->minimumSize();
  const QSize max = window_->maximumSize();
  // Works from the geometry at the press, not the current one, so clamped steps do not add up to
  // an error.
  const QRect s = start_geometry_;
  int x = s.x(), y = s.y(), w = s.width(), h = s.height();
  if (edges_ & Qt::RightEdge) w = std::clamp(s.width() + d.x(), min.width(), max.width());
  if (edges_ & Qt::LeftEdge) {
    w = std::clamp(s.width() - d.x(), min.width(), max.width());
    // Keeps the right edge still even when the width is clamped. From x 100 and width 800 with a
    // minimum of 600, dragging 300 to the right asks for 500, gets 600, and x becomes 300: the
    // right edge stays at 900.
    x = s.x() + s.width() - w;
  }
  if (edges_ & Qt::BottomEdge) h = std::clamp(s.height() + d.y(), min.height(), max.height());
  if (edges_ & Qt::TopEdge) {
    h = std::clamp(s.height() - d.y(), min.height(), max.height());
    y = s.y() + s.height() - h;
  }
  window_->setGeometry(x, y, w, h);
}

bool WindowFrame::filter(QObject* watched, QEvent* event) {
  const QEvent::Type type = event->type();
  if (type != QEvent::MouseMove && type != QEvent::MouseButtonPress &&
      type != QEvent::MouseButtonRelease) {
    return false;
  }
  auto* widget = qobject_cast<QWidget*>(watched);
  if (!widget) return false;
  auto* mouse = static_cast<QMouseEvent*>(event);
  const QPoint global = mouse->globalPosition().toPoint();

  if (type == QEvent::MouseButtonRelease) {
    if (mode_ == Mode::None) return false;
    // The page saw the press that started a move, so it gets the release too.
    const bool ours = mode_ == Mode::Resize;
    mode_ = Mode::None;
    return ours;
  }
  if (type == QEvent::MouseMove && mode_ != Mode::None && !(mouse->buttons() & Qt::LeftButton)) {
    mode_ = Mode::None;  // the release went elsewhere
  }
  if (type == QEvent::MouseMove && mode_ == Mode::Move) {
    window_->move(start_geometry_.topLeft() + (global - press_global_));
    return true;
  }
  if (type == QEvent::MouseMove && mode_ == Mode::Resize) {
    resize_to(global);
    return true;
  }

  // The event's position is relative to the child widget that received it, so it is mapped to the
  // window, which must be an ancestor of that widget or the widget itself.
  const Qt::Edges edges = edges_at(widget->mapTo(window_, mouse->position().toPoint()));
  if (type == QEvent::MouseMove) {
    // With a button held, the page may be in a drag of its own, so the cursor is left alone.
    if (mouse->buttons() != Qt::NoButton) return false;
    if (edges) {
      widget->setCursor(cursor_for(edges));
      cursor_owner_ = widget;
      return true;
    }
    // Only a cursor set here is taken back; other widgets keep theirs.
    if (cursor_owner_ == widget) {
      widget->unsetCursor();
      cursor_owner_ = nullptr;
    }
    return false;
  }
  // A press of the left button on an edge.
  if (!edges || mouse->button() != Qt::LeftButton) return false;
  if (QWindow* handle = window_->windowHandle(); handle && handle->startSystemResize(edges)) {
    return true;
  }
  mode_ = Mode::Resize;
  edges_ = edges;
  press_global_ = global;
  start_geometry_ = window_->geometry();
  return true;
}

}  // namespace kolvane::shell
