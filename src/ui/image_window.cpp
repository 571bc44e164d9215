#include "ui/image_window.h"

#include <QIcon>
#include <QLabel>
#include <QMouseEvent>
#include <QPixmap>
#include <QPushButton>

namespace ui {

ImageWindow::ImageWindow(const QString& image_path, QWidget* parent)
    : QMainWindow(parent), label_(new QLabel(this)), close_(new QPushButton(this)) {
    setWindowTitle(QStringLiteral("Pinned Image"));
    setWindowFlags(Qt::WindowStaysOnTopHint | Qt::FramelessWindowHint);
    setStyleSheet(QStringLiteral("QMainWindow { border: 2px solid black; }"));
    const QPixmap image(image_path);
    if (image.isNull()) {
        // A file that is gone or not an image still gets a window the user can close.
        label_->setText(QStringLiteral("图片无法打开"));
        label_->setAlignment(Qt::AlignCenter);
    } else {
        label_->setPixmap(image);
    }
    const QSize size = image.isNull() ? QSize(close_size * 4, close_size * 3) : image.size();
    label_->resize(size);
    resize(size);
    close_->setIcon(QIcon(QStringLiteral("./icon/exit.png")));
    close_->setIconSize(QSize(close_size - 8, close_size - 8));
    close_->setFixedSize(close_size, close_size);
    close_->move(width() - close_size, 0);
    close_->raise();
    connect(close_, &QPushButton::clicked, this, &QWidget::close);
}

void ImageWindow::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        dragging_ = true;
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
    close_->raise();
}

}  // namespace ui
