/*
 * Lays a separate scroll bar, a bottom cover and a back-to-top button over a list that fills its
 * page. The list's own scroll bar stays the source of range and position, and the side bar mirrors
 * it in both directions. Scrolling, wheel and key events lead to show_temporarily, which lays out
 * the page with the bar and restarts a timer whose end lays it out without. _apply_layout is the
 * one place that positions the overlays, and the free functions supply the scrolling, fading and
 * clipping.
 */
#include "ui/overlay.h"

#include <QEasingCurve>
#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QPainter>
#include <QPainterPath>
#include <QPropertyAnimation>
#include <QRegion>

#include <memory>

namespace ui {

_LYBottomCover::_LYBottomCover(QWidget* parent, int radius) : QWidget(parent), radius_(radius) {
    // The cover lies over a row, so mouse events must pass through it to the list.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setAttribute(Qt::WA_TranslucentBackground);
    hide();
}

void _LYBottomCover::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = rect();
    // The corner cannot be taller than the cover: with a radius of 12 and a height of 5 it shrinks
    // to 5.
    const qreal rad = std::min<qreal>(radius_, r.height());
    QPainterPath path;
    path.moveTo(r.left(), r.top());
    path.lineTo(r.right(), r.top());
    path.lineTo(r.right(), r.bottom() - rad);
    path.quadTo(r.right(), r.bottom(), r.right() - rad, r.bottom());
    path.lineTo(r.left() + rad, r.bottom());
    path.quadTo(r.left(), r.bottom(), r.left(), r.bottom() - rad);
    path.closeSubpath();
    p.fillPath(path, QColor(255, 255, 255));
}

void _ly_smooth_scroll_to(QScrollBar* bar, int target, int duration_ms) {
    if (!bar || bar->value() == target)
        return;
    // The running animation is kept in a property of the bar. It is stopped first, or two
    // animations would set the value in turn.
    auto* old = bar->property("_ly_scroll_anim").value<QPropertyAnimation*>();
    if (old)
        old->stop();
    auto* anim = new QPropertyAnimation(bar, "value", bar);
    anim->setDuration(duration_ms);
    anim->setStartValue(bar->value());
    anim->setEndValue(target);
    anim->setEasingCurve(QEasingCurve::OutCubic);
    bar->setProperty("_ly_scroll_anim", QVariant::fromValue(anim));
    QObject::connect(anim, &QPropertyAnimation::finished, bar, [bar, anim] {
        // The animation deletes itself when it stops, so the property must not keep its address.
        // The comparison prevents an older animation from clearing the entry of a newer one.
        if (bar->property("_ly_scroll_anim").value<QPropertyAnimation*>() == anim)
            bar->setProperty("_ly_scroll_anim", QVariant());
    });
    anim->start(QAbstractAnimation::DeleteWhenStopped);
}

// The returned function holds plain pointers to the button and its children, so it must not be
// called once the button is destroyed.
std::function<void(bool)> _ly_bind_fade(QPushButton* button) {
    auto* effect = new QGraphicsOpacityEffect(button);
    effect->setOpacity(0.0);
    button->setGraphicsEffect(effect);
    auto* anim = new QPropertyAnimation(effect, "opacity", button);
    anim->setDuration(140);
    anim->setEasingCurve(QEasingCurve::OutCubic);
    // Shared, so that copies of the returned function all replace the same connection.
    auto done = std::make_shared<QMetaObject::Connection>();
    return [button, effect, anim, done](bool visible) {
        const qreal target = visible ? 1.0 : 0.0;
        anim->stop();
        if (visible) {
            button->show();
            button->raise();
        }
        // Drops the handler of the previous fade; otherwise an earlier request to hide could still
        // hide a button that has just been shown.
        QObject::disconnect(*done);
        *done = QObject::connect(anim, &QPropertyAnimation::finished, button, [button, target] {
            if (target == 0.0)
                button->hide();
        });
        // Starts from the present opacity, so a fade reversed at 0.4 goes on from 0.4 without a
        // jump. The button is hidden only when the fade to 0 has ended.
        anim->setStartValue(effect->opacity());
        anim->setEndValue(target);
        anim->start();
    };
}

void _ly_apply_round_mask(QWidget* view, int radius) {
    if (!view || view->width() <= 4 || view->height() <= 4)
        return;
    // A 300 by 400 view with radius 12 gives "300x400r12"; while the key stays the same the mask
    // is not rebuilt.
    const QString key =
        QStringLiteral("%1x%2r%3").arg(view->width()).arg(view->height()).arg(radius);
    if (view->property("_ly_mask_key").toString() == key)
        return;
    view->setProperty("_ly_mask_key", key);
    QPainterPath path;
    path.addRoundedRect(QRectF(view->rect()), radius, radius);
    view->setMask(QRegion(path.toFillPolygon().toPolygon()));
}

SideScrollWiring::SideScrollWiring(QListView* list, QScrollBar* side, QWidget* page,
                                   QPushButton* to_top, _LYBottomCover* cover, int bar_width,
                                   int hide_delay_ms)
    : QObject(page),
      list_(list),
      viewport_(list->viewport()),
      side_(side),
      inner_(list->verticalScrollBar()),
      page_(page),
      to_top_(to_top),
      cover_(cover),
      bar_width_(bar_width),
      hide_delay_ms_(hide_delay_ms),
      timer_(new QTimer(page)) {
    timer_->setSingleShot(true);
    connect(timer_, &QTimer::timeout, this, [this] { _apply_layout(false); });
    // Must be set before the first layout, which calls this function.
    set_top_visible_ = _ly_bind_fade(to_top_);
    to_top_->hide();

    // The range comes before the value because setValue clamps to the range. Both come before the
    // connections, so this first alignment does not show the bar.
    sync_range(inner_->minimum(), inner_->maximum());
    side_->setValue(inner_->value());
    _apply_layout(false);

    // The two connections do not loop: a scroll bar emits valueChanged only when its value really
    // changes.
    connect(side_, &QScrollBar::valueChanged, inner_, &QScrollBar::setValue);
    connect(inner_, &QScrollBar::valueChanged, side_, &QScrollBar::setValue);
    connect(side_, &QScrollBar::valueChanged, this, &SideScrollWiring::show_temporarily);
    connect(inner_, &QScrollBar::valueChanged, this, &SideScrollWiring::show_temporarily);
    connect(side_, &QScrollBar::sliderPressed, this, &SideScrollWiring::show_temporarily);
    connect(side_, &QScrollBar::sliderReleased, this, &SideScrollWiring::show_temporarily);
    connect(side_, &QScrollBar::actionTriggered, this, &SideScrollWiring::show_temporarily);
    connect(inner_, &QScrollBar::rangeChanged, this, &SideScrollWiring::sync_range);
    connect(to_top_, &QPushButton::clicked, this, [this] { _ly_smooth_scroll_to(inner_, 0); });
    list_->installEventFilter(this);
    list_->viewport()->installEventFilter(this);  // wheel events arrive at the viewport
    page_->installEventFilter(this);
}

void SideScrollWiring::_apply_layout(bool show_bar) {
    const int w = page_->width(), h = page_->height();
    // Compared before setGeometry, which would make the two equal.
    const bool resized = list_->geometry() != QRect(0, 0, w, h);
    list_->setGeometry(0, 0, w, h);
    const bool scrollable = inner_->maximum() > 0;
    if (show_bar && scrollable) {
        side_->setGeometry(w - bar_width_, 0, bar_width_, h);
        side_->show();
        side_->raise();
    } else {
        side_->hide();
        side_->setGeometry(w, 0, 0, h);
    }

    // A positive height already stored in the property is used as it is. Otherwise the first row
    // is measured, or 44 is taken for an empty model, and the result is stored for later layouts.
    // The lower bound of 1 keeps the remainder below from dividing by zero.
    int row_h = list_->property("_ly_item_h").toInt();
    if (row_h <= 0) {
        row_h = 44;
        if (list_->model() && list_->model()->rowCount() > 0)
            row_h = std::max(1, list_->sizeHintForRow(0));
        list_->setProperty("_ly_item_h", row_h);
    }
    const QRect lg = list_->geometry();
    // With a height of 500 and rows of 44, 11 rows take 484 pixels and the cover gets the last 16.
    const int rem = lg.height() % row_h;
    if (rem > 0 && scrollable) {
        cover_->setGeometry(lg.x(), lg.y() + lg.height() - rem, lg.width(), rem);
        cover_->setVisible(!side_->isVisible());
        cover_->raise();
    } else {
        cover_->hide();
    }

    to_top_->move(lg.x() + lg.width() - to_top_->width() - 10,
                  lg.y() + lg.height() - to_top_->height() - 10);
    set_top_visible_(inner_->value() > 60 && scrollable);
    // Raised after the bar and the cover, so the button stays on top of both.
    to_top_->raise();

    _ly_apply_round_mask(list_, 12);
    // Rows are laid out again only when the list changed size: on a long history a layout
    // pass walks every row, and the overlays above need none.
    if (resized)
        QTimer::singleShot(0, list_, [list = list_] { list->doItemsLayout(); });
}

void SideScrollWiring::show_temporarily() {
    if (inner_->maximum() <= 0) {
        _apply_layout(false);
        timer_->stop();
        return;
    }
    _apply_layout(true);
    // Starting a running timer begins its delay anew, so the bar hides only after a full delay
    // without further activity.
    timer_->start(hide_delay_ms_);
}

void SideScrollWiring::sync_range(int min, int max) {
    side_->setRange(min, max);
    side_->setPageStep(inner_->pageStep());
    side_->setSingleStep(inner_->singleStep());
    if (max <= 0) {
        _apply_layout(false);
        timer_->stop();
    }
}

bool SideScrollWiring::eventFilter(QObject* watched, QEvent* event) {
    // Compared as addresses only: the filter also sees the events of a list being destroyed.
    const bool on_list = watched == list_ || watched == viewport_;
    if (on_list && (event->type() == QEvent::Wheel || event->type() == QEvent::KeyPress))
        show_temporarily();
    if (watched == page_ && event->type() == QEvent::Resize)
        _apply_layout(side_->isVisible());
    // The events are only observed; returning false lets them go on to the list and the page.
    return false;
}

}  // namespace ui
