// The main window controller. It owns the program's shared state (the settings map, the
// store in use, the flags that other parts read) and wires the subsystems together; each
// subsystem's behaviour lives in its own classes.
#pragma once

#include <QMap>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QSystemTrayIcon>
#include <QTabWidget>

#include <memory>
#include <optional>

#include "settings/settings_file.h"
#include "store/history_item.h"
#include "ui/screen_metrics.h"

class QAction;
class QClipboard;
class QLabel;
class QMenu;
class QTranslator;

namespace clip {
class ClipboardCapture;
}
namespace store {
class DatabaseManager;
}

class Window : public QTabWidget {
    Q_OBJECT
  public:
    explicit Window(QWidget* parent = nullptr);
    ~Window() override;

    // Shared state.
    settings::Json set_data;
    bool is_pasting = false;
    bool isShow = true;
    bool moved = false;
    bool isRightMenu = false;
    bool edge_auto_hide = true;
    int _edge_hotzone_px = 8;
    QString _docked_edge;
    std::optional<QRect> _docked_rect;
    QMap<int, long long> _group_filter{{0, 0}, {1, 0}};
    long long maxdata = 100;
    int format_status = 0;
    bool excel_copy_as_text = true;
    ui::ScreenMetrics metrics;
    int x0 = 0, y0 = 0;  // initial top-left position
    bool autoshow = true;
    bool _need_refresh = true;
    bool _ly_quitting = false;

    QSystemTrayIcon* tp = nullptr;
    QAction* tray_action_toggle = nullptr;
    QAction* tray_action_exit = nullptr;
    clip::ClipboardCapture* capture = nullptr;

    // The store in use (the process-wide one).
    store::DatabaseManager* db_manager() const;

    void apply_runtime_settings(const settings::Json& data);
    void exitUI(const QString& buttonSource);
    void minui();
    void show_or_hide();
    void act(QSystemTrayIcon::ActivationReason reason);
    void write_json(const store::HistoryItem& new_data, int r = 0);

  signals:
    void updateSignal();

  protected:
    void closeEvent(QCloseEvent* event) override;

  private:
    void install_translator();
    void end_program();

    QLabel* summary_ = nullptr;
    QMenu* tray_menu_ = nullptr;
    QTranslator* translator_ = nullptr;
};
