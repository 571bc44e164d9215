// The program's tray icon: its tooltip and its menu, "显示" (show or hide the window) and
// "退出". What the entries and a double click do is the window's business: they are
// signals here.
#pragma once

#include <QObject>
#include <QSystemTrayIcon>

class QAction;
class QIcon;
class QMenu;
class QWidget;

namespace ui {

class Tray : public QObject {
    Q_OBJECT
  public:
    // `menu_parent` owns the menu (the main window, so that the menu takes its style).
    Tray(const QIcon& icon, QWidget* menu_parent, QObject* parent = nullptr);

    QSystemTrayIcon* icon() const { return icon_; }
    QAction* toggle_action() const { return toggle_; }
    QAction* exit_action() const { return exit_; }

  signals:
    void toggle_requested();
    void exit_requested();
    void activated(QSystemTrayIcon::ActivationReason reason);

  private:
    QSystemTrayIcon* icon_;
    QAction* toggle_;
    QAction* exit_;
    QMenu* menu_;
};

}  // namespace ui
