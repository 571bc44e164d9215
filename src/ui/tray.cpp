/*
 * Builds the tray icon and its two-entry menu, and passes menu choices and icon activations on as
 * signals.
 */
#include "ui/tray.h"

#include <QAction>
#include <QIcon>
#include <QMenu>

namespace ui {

Tray::Tray(const QIcon& icon, QWidget* menu_parent, QObject* parent)
    : QObject(parent), icon_(new QSystemTrayIcon(icon, this)) {
    icon_->setToolTip(QStringLiteral("澜钥剪贴"));
    toggle_ = new QAction(QStringLiteral("&显示"), this);
    connect(toggle_, &QAction::triggered, this, &Tray::toggle_requested);
    exit_ = new QAction(QStringLiteral("&退出"), this);
    connect(exit_, &QAction::triggered, this, &Tray::exit_requested);
    // QSystemTrayIcon does not take ownership of its context menu, so the menu's lifetime rests on
    // this parent.
    menu_ = new QMenu(menu_parent);
    menu_->addAction(toggle_);
    menu_->addAction(exit_);
    icon_->setContextMenu(menu_);
    connect(icon_, &QSystemTrayIcon::activated, this, &Tray::activated);
    icon_->show();
}

}  // namespace ui
