// Gives memory back when it costs the user nothing: the image and list caches are dropped
// and the process's unused memory returned to the system while the window is out of sight,
// after new content once the user has left the window alone for a while, or on request.
#pragma once

#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>

class QWidget;

namespace app {

class MemoryMaintenance : public QObject {
    Q_OBJECT
  public:
    struct Intervals {
        int periodic_ms = 120000;
        int request_ms = 60000;
        int dirty_ms = 30000;
        double idle_s = 8.0;
    };
    struct Hooks {
        std::function<bool()> visible;
        std::function<bool()> minimized;
        std::function<bool()> trim;     // the working set; the platform's by default
        std::function<double()> now_s;  // wall clock in seconds
    };

    MemoryMaintenance(QWidget* window, Hooks hooks, Intervals intervals, QObject* parent = nullptr);

    void _setup_memory_maintenance();
    void _schedule_memory_maintenance(int delay_ms = -1, bool force = false,
                                      const QString& reason = QString());
    void _mark_memory_dirty(const QString& reason = QString());
    // One run; returns whether it was a deep one (false also when it stopped early).
    bool _memory_maintenance(bool force = false);
    void note_user_action();

    bool _ly_mem_dirty = false;
    bool _ly_mem_force = false;
    QString _ly_mem_reason;
    double _ly_last_user_action_ts = 0;
    int runs = 0, deep_runs = 0;  // for the curious (and the tests)

    const Intervals& intervals() const { return intervals_; }
    QTimer* _ly_mem_timer() { return &periodic_; }
    QTimer* _ly_mem_debounce() { return debounce_; }

  signals:
    // A deep run: drop what can be made again (pixmaps, thumbnails, list blocks).
    void drop_caches();
    void ran(bool deep);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    QWidget* window_;
    Hooks hooks_;
    Intervals intervals_;
    QTimer periodic_;
    QTimer* debounce_ = nullptr;
};

}  // namespace app
