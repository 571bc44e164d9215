// An image pinned on the screen: a frameless window on top of the others that shows the
// image at its pixel size, moves with a left-button drag and closes with its corner button.
#pragma once

#include <QMainWindow>
#include <QPoint>

class QFrame;
class QLabel;
class QPushButton;

namespace ui {

class ImageWindow : public QMainWindow {
    Q_OBJECT
  public:
    explicit ImageWindow(const QString& image_path, QWidget* parent = nullptr);

    QLabel* image_label() const { return label_; }
    QPushButton* close_button() const { return close_; }
    bool dragging() const { return dragging_; }

    static constexpr int close_size = 32;

  protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    QLabel* label_;
    QFrame* border_;
    QPushButton* close_;
    bool dragging_ = false;
    QPoint drag_offset_;
};

}  // namespace ui
