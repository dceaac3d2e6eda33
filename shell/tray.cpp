/*
 * Puts an icon with a menu in the tray and turns Qt's signals into calls of two handlers. The
 * constructor wires it all: a chosen menu action goes through choose(), an activation of the icon
 * through click(), and either does nothing when its handler is empty.
 */
#include "tray.h"

#include <QCursor>
#include <QIcon>
#include <QImage>
#include <QMenu>
#include <QPixmap>
#include <QSystemTrayIcon>

namespace kolvane::shell {

Tray::Tray(const QImage& icon, const std::vector<TrayItem>& items, MenuHandler on_menu,
           IconHandler on_icon)
    : menu_(std::make_unique<QMenu>()), on_menu_(std::move(on_menu)), on_icon_(std::move(on_icon)) {
  for (const TrayItem& item : items) {
    QAction* action = menu_->addAction(QString::fromStdString(item.text));
    // The id is copied into the lambda because the items are only borrowed while the constructor
    // runs.
    connect(action, &QAction::triggered, this, [this, id = item.id] { choose(id); });
  }
  icon_ = new QSystemTrayIcon(QIcon(QPixmap::fromImage(icon)), this);
  icon_->setContextMenu(menu_.get());
  connect(icon_, &QSystemTrayIcon::activated, this,
          [this](QSystemTrayIcon::ActivationReason reason) {
            using R = QSystemTrayIcon::ActivationReason;
            using E = TrayIconEvent;
            switch (reason) {
              case R::Trigger:
                click({E::Kind::Click, E::Button::Left});
                // Qt opens the menu itself on the right button only.
                menu_->popup(QCursor::pos());
                break;
              case R::MiddleClick:
                click({E::Kind::Click, E::Button::Middle});
                break;
              case R::DoubleClick:
                click({E::Kind::DoubleClick, E::Button::Left});
                break;
              case R::Context:
                click({E::Kind::Click, E::Button::Right});
                break;
              case R::Unknown:
                break;
            }
          });
  icon_->show();
}

// As a child of this object the icon would otherwise be deleted by the QObject base destructor,
// which runs after the menu_ member is already gone.
Tray::~Tray() {
  // The icon refers to the menu; take it down first.
  delete icon_;
}

void Tray::choose(const std::string& id) const {
  if (on_menu_) on_menu_(id);
}

void Tray::click(TrayIconEvent event) {
  if (on_icon_) on_icon_(event);
}

// An icon can count as visible on a desktop without a tray area, so the area is asked for
// separately.
bool Tray::shown() const {
  return stand_in_area_ ||
         (icon_ && icon_->isVisible() && QSystemTrayIcon::isSystemTrayAvailable());
}

}  // namespace kolvane::shell
