// The list decorations of the main window: an overlay scroll bar that shows only while
// scrolling, a fading back-to-top button, a white cover over the partly visible last row,
// rounded clipping and smooth scrolling.
#pragma once

#include <QListView>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QTimer>
#include <QWidget>

#include <functional>

namespace ui {

// Paints white with a straight top edge and rounded bottom corners.
class _LYBottomCover : public QWidget {
    Q_OBJECT
  public:
    explicit _LYBottomCover(QWidget* parent = nullptr, int radius = 12);

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    int radius_;
};

// Animates `bar` to `target` (180 ms, out-cubic); sets it directly when it cannot animate.
void _ly_smooth_scroll_to(QScrollBar* bar, int target = 0, int duration_ms = 180);
// Gives `button` a 140 ms opacity fade; the returned function shows or hides it.
std::function<void(bool)> _ly_bind_fade(QPushButton* button);
// Clips `view` (and its children) to a rounded rectangle; redone only on a size change.
void _ly_apply_round_mask(QWidget* view, int radius = 12);

// Ties a list to its overlay scroll bar, back-to-top button and bottom cover.
class SideScrollWiring : public QObject {
    Q_OBJECT
  public:
    SideScrollWiring(QListView* list, QScrollBar* side, QWidget* page, QPushButton* to_top,
                     _LYBottomCover* cover, int bar_width = 10, int hide_delay_ms = 900);

    void _apply_layout(bool show_bar);
    void show_temporarily();
    void sync_range(int min, int max);
    // The page laid out without the side bar.
    void _hide_and_expand() { _apply_layout(false); }

    QTimer* hide_timer() const { return timer_; }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    QListView* list_;
    QWidget* viewport_;
    QScrollBar* side_;
    QScrollBar* inner_;
    QWidget* page_;
    QPushButton* to_top_;
    _LYBottomCover* cover_;
    int bar_width_;
    int hide_delay_ms_;
    QTimer* timer_;
    std::function<void(bool)> set_top_visible_;
};

}  // namespace ui
