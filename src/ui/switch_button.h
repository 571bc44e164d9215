// The animated on/off switch of the settings window.
#pragma once

#include <QPropertyAnimation>
#include <QWidget>

namespace ui {

class SwitchButton : public QWidget {
    Q_OBJECT
    Q_PROPERTY(double offset READ offset WRITE setOffset)
  public:
    explicit SwitchButton(bool checked = false, QWidget* parent = nullptr);

    bool isChecked() const { return _checked; }
    // Animates to the new state; emits nothing.
    void setChecked(bool checked);
    double offset() const { return _offset; }
    void setOffset(double value);
    QSize sizeHint() const override { return QSize(44, 24); }

    // Knob x for a switch `width` wide at a knob position (0 = off, 1 = on).
    static int knob_x(int width, int height, double offset);

  signals:
    void toggled(bool checked);

  protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

  private:
    bool _checked;
    double _offset;
    QPropertyAnimation* _anim;
};

}  // namespace ui
