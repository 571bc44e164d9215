// Keeps the main window whole inside the work area of its screen, and, where Windows scales
// a window that is not per-monitor DPI aware as a bitmap, changes the window's logical size
// by the ratio of DPIs so that it looks the same size on every monitor.
#pragma once

#include <QMap>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QSize>
#include <QString>

#include <optional>

class QTimer;
class QWidget;

namespace ui {

class EdgeDock;

class ScreenFit : public QObject {
    Q_OBJECT
  public:
    // `dock`, when given, keeps its work-area metrics up to date with each fit. The DPI
    // compensation runs only where Windows scales windows that are not per-monitor aware
    // (the Win32 backend).
    explicit ScreenFit(QWidget* window, EdgeDock* dock = nullptr, QObject* parent = nullptr);

    void _ensure_window_in_screen(int pad = 4, bool allow_resize = true,
                                  const QString& reason = QString(), bool ignore_visible = false);
    void _schedule_fit_in_screen(int delay_ms = 80, const QString& reason = QString());
    void _prepare_show_geometry(const QString& reason);
    void schedule_post_show_fix(std::initializer_list<int> delays_ms);

    void _ly_attach_dpi_runtime();
    void _ly_apply_system_dpi_compensation(const QString& reason);
    void _ly_kick_dpi_debounce();

    // The window's handlers call these after the base handling.
    void on_show();  // fit unless fitted just before, then attach the compensation
    void on_change(bool state_or_screen_change);
    void on_move();
    void on_resize(bool spontaneous);

    bool _ly_pre_show_fitted = false;
    QTimer* _ly_fit_timer = nullptr;
    QString _ly_fit_reason;
    bool _ly_dpi_runtime_attached = false;
    bool _ly_dpi_comp_enabled = false;
    QTimer* _ly_dpi_debounce = nullptr;
    std::optional<QSize> _ly_base_size;
    int _ly_base_mon_dpi = 0;
    int _ly_last_comp_mon_dpi = 0;
    bool _ly_in_comp = false;
    int passes_changed = 0;  // passes that changed the geometry

  signals:
    // The lists' layout and hover state want fixing after a show or a geometry change.
    void post_show_fix_due();

  private:
    QRect work_area();
    static bool dpi_compensation_possible();
    bool shown() const;
    void set_geometry_quietly(const QRect& r);
    QPointer<QWidget> window_;
    QPointer<EdgeDock> dock_;
    QMap<int, QTimer*> post_show_timers_;
};

}  // namespace ui
