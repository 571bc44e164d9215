/*
 * Builds a frameless window around one image and replaces the missing title bar with its own
 * dragging and a close button. A left press stores the pointer's offset from the window corner,
 * moves apply it, and a release ends the drag. The border and button lie above the image and are
 * put back in place on each resize.
 */
#include "ui/image_window.h"

#include <QFrame>
#include <QIcon>
#include <QLabel>
#include <QMouseEvent>
#include <QPixmap>
#include <QPushButton>

namespace ui {

ImageWindow::ImageWindow(const QString& image_path, QWidget* parent)
    : QMainWindow(parent),
      label_(new QLabel(this)),
      border_(new QFrame(this)),
      close_(new QPushButton(this)) {
    setWindowTitle(QStringLiteral("Pinned Image"));
    setWindowFlags(Qt::WindowStaysOnTopHint | Qt::FramelessWindowHint);
    setStyleSheet(QStringLiteral("QMainWindow { border: 2px solid black; }"));
    // The image fills the window; the border is drawn over its edge so that it shows.
    border_->setObjectName(QStringLiteral("pinnedImageBorder"));
    border_->setStyleSheet(
        QStringLiteral("#pinnedImageBorder { border: 2px solid black; background: transparent; }"));
    // Lets presses on the border frame, which covers the whole window, reach what lies below, so a
    // drag can start anywhere outside the button.
    border_->setAttribute(Qt::WA_TransparentForMouseEvents);
    const QPixmap image(image_path);
    if (image.isNull()) {
        // A file that is gone or not an image still gets a window the user can close.
        label_->setText(QStringLiteral("图片无法打开"));
        label_->setAlignment(Qt::AlignCenter);
    } else {
        label_->setPixmap(image);
    }
    // Without an image the window is 128 by 96 pixels, from a close_size of 32.
    const QSize size = image.isNull() ? QSize(close_size * 4, close_size * 3) : image.size();
    label_->resize(size);
    resize(size);
    border_->resize(size);
    close_->setIcon(QIcon(QStringLiteral("./icon/exit.png")));
    close_->setIconSize(QSize(close_size - 8, close_size - 8));
    close_->setFixedSize(close_size, close_size);
    close_->move(width() - close_size, 0);
    // The order matters: the button is raised last so that the border does not cover it.
    border_->raise();
    close_->raise();
    connect(close_, &QPushButton::clicked, this, &QWidget::close);
}

void ImageWindow::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        dragging_ = true;
        // With the window at (100, 100) and a press at (130, 150) the offset is (30, 50); a move
        // to (200, 200) then puts the window at (170, 150).
        drag_offset_ = event->globalPos() - frameGeometry().topLeft();
        event->accept();
        return;
    }
    QMainWindow::mousePressEvent(event);
}

void ImageWindow::mouseMoveEvent(QMouseEvent* event) {
    if (dragging_ && event->buttons() == Qt::LeftButton) {
        move(event->globalPos() - drag_offset_);
        event->accept();
        return;
    }
    QMainWindow::mouseMoveEvent(event);
}

void ImageWindow::mouseReleaseEvent(QMouseEvent* event) {
    dragging_ = false;
    event->accept();
}

void ImageWindow::resizeEvent(QResizeEvent* event) {
    QMainWindow::resizeEvent(event);
    close_->move(width() - close_size, 0);
    border_->resize(size());
    border_->raise();
    close_->raise();
}

}  // namespace ui
