/*
 * Paints a two-state switch and slides its knob. A left click flips the state through setChecked,
 * which animates the offset property; each animation step lands in setOffset, and its repaint
 * places the knob. The track colour follows the state at once, while the knob lags behind it.
 */
#include "ui/switch_button.h"

#include <QMouseEvent>
#include <QPainter>

namespace ui {

SwitchButton::SwitchButton(bool checked, QWidget* parent)
    : QWidget(parent), _checked(checked), _offset(checked ? 1.0 : 0.0) {
    _anim = new QPropertyAnimation(this, "offset", this);
    _anim->setDuration(160);
    _anim->setEasingCurve(QEasingCurve::OutCubic);
    setFixedSize(44, 24);
    setCursor(Qt::PointingHandCursor);
}

void SwitchButton::setChecked(bool checked) {
    if (checked == _checked)
        return;
    _checked = checked;
    _anim->stop();
    // Starting from the present offset lets a change in mid-slide turn the knob round where it is
    // instead of making it jump.
    _anim->setStartValue(_offset);
    _anim->setEndValue(checked ? 1.0 : 0.0);
    _anim->start();
    update();
}

void SwitchButton::setOffset(double value) {
    _offset = value;
    update();
}

int SwitchButton::knob_x(int width, int height, double offset) {
    // The knob keeps 3 pixels free on each side: at 44 by 24 it is 18 wide, and x runs from 3 to
    // 23.
    const int d = height - 6;
    return static_cast<int>(3 + (width - d - 3 - 3) * offset);
}

void SwitchButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const int w = width(), h = height();
    p.setPen(Qt::NoPen);
    p.setBrush(_checked ? QColor(45, 125, 255) : QColor(200, 200, 200));
    p.drawRoundedRect(QRect(0, 0, w - 1, h - 1), h / 2.0, h / 2.0);
    p.setBrush(QColor(255, 255, 255));
    const int d = h - 6;
    p.drawEllipse(QRect(knob_x(w, h, _offset), 3, d, d));
}

void SwitchButton::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        setChecked(!_checked);
        emit toggled(_checked);
    }
    QWidget::mouseReleaseEvent(event);
}

}  // namespace ui
