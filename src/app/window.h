// The main window controller. It owns the program's shared state (the settings map, the
// store in use, the flags that other parts read) and wires the subsystems together; each
// subsystem's behaviour lives in its own classes.
#pragma once

#include <QMap>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QSystemTrayIcon>
#include <QWidget>

#include <memory>
#include <optional>

#include "settings/settings_file.h"
#include "store/history_item.h"
#include "ui/docking.h"
#include "ui/screen_metrics.h"
#include "ui/ui_form.h"

class QAction;
class QClipboard;
class QListView;
class QMenu;
class QTranslator;

namespace clip {
class ClipboardCapture;
class PasteBack;
}  // namespace clip
namespace list {
class ListController;
class ClipboardListModel;
class ClipboardItemDelegate;
}  // namespace list
namespace store {
class DatabaseManager;
}
namespace app {
class MemoryMaintenance;
}
namespace ui {
class EdgeDock;
class ScreenFit;
}  // namespace ui
class _WinHotkeyEventFilter;

class Window : public QWidget, public ui::Ui_Form {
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
    std::optional<ui::DockedRect> _docked_rect;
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
    list::ListController* lists = nullptr;
    clip::PasteBack* paste = nullptr;
    app::MemoryMaintenance* memory = nullptr;
    ui::EdgeDock* dock = nullptr;
    ui::ScreenFit* fit = nullptr;

    // Global hotkey.
    int _hotkey_id = 1;
    quintptr _hotkey_hwnd = 0;
    _WinHotkeyEventFilter* _hotkey_filter = nullptr;
    QString last_hotkey_error;  // the message of the last failed registration
    void _apply_global_hotkey();
    void _release_global_hotkey();
    void _schedule_hotkey_rebind(const QString& reason);
    void _toggle_from_hotkey();

    // Memory maintenance (the behaviour lives in app::MemoryMaintenance).
    void _schedule_memory_maintenance(int delay_ms = 60000, bool force = false,
                                      const QString& reason = QString());
    void _mark_memory_dirty(const QString& reason = QString());

    // The store in use (the process-wide one).
    store::DatabaseManager* db_manager() const;

    void apply_runtime_settings(const settings::Json& data);
    void exitUI(const QString& buttonSource);
    void minui();
    void show_or_hide();
    void act(QSystemTrayIcon::ActivationReason reason);

    // Showing, hiding and edge docking (the behaviour lives in ui::EdgeDock).
    void hide_or_show(const QString& mode, QEvent* event = nullptr);
    void startAnimation(int x, int y);
    void _edge_hot_check();
    QRect _update_screen_metrics_by_point(std::optional<QPoint> point = std::nullopt);
    QRect _update_screen_metrics_by_window();
    QPoint _clamp_xy_to_screen(int x, int y, int pad = 4);
    QPoint _get_cursor_pos_xy_fallback() const;

    // Keeping the window inside its work area (the behaviour lives in ui::ScreenFit).
    void _ensure_window_in_screen(int pad = 4, bool allow_resize = true,
                                  const QString& reason = QString(), bool ignore_visible = false);
    void _schedule_fit_in_screen(int delay_ms = 80, const QString& reason = QString());
    void _prepare_show_geometry(const QString& reason);
    // Lists filled while hidden lay out their rows and hover state only when forced.
    void _post_show_fix();
    void write_json(const store::HistoryItem& new_data, int r = 0);
    // A click on a record of tab r: paste it into the window the user worked in.
    void click2(int r);

    // The lists (the behaviour lives in list::ListController).
    bool _ensure_list_models();
    bool _incremental_after_write(int r);
    store::HistoryItem get_current_item_datas(int r = 0);
    void show_data(std::optional<int> r = std::nullopt);
    void _schedule_refresh(std::optional<int> r = std::nullopt, int delay_ms = 80);
    QListView* _get_view_by_tab(int r) const;
    void _refresh_hover_state(int r = -1);
    list::ClipboardListModel* model0() const;
    list::ClipboardListModel* model1() const;
    list::ClipboardItemDelegate* item_delegate() const;

  signals:
    void updateSignal();

  protected:
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void enterEvent(QEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void changeEvent(QEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    bool nativeEvent(const QByteArray& eventType, void* message, long* result) override;
    void apply_search_keyword(const QString& keyword) override;

  private:
    void install_translator();
    void end_program();

    QMenu* tray_menu_ = nullptr;
    QTranslator* translator_ = nullptr;
};
