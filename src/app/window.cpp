#include "app/window.h"

#include <QApplication>
#include <QCloseEvent>
#include <QIcon>
#include <QLabel>
#include <QVBoxLayout>

#include <SQLiteCpp/Exception.h>

#include "app/log.h"
#include "app/startup.h"
#include "store/database_manager.h"

Window::Window(QWidget* parent) : QWidget(parent) {
    app::file_init();
    set_data = app::read_settings();
    autoshow = app::get_autoshow_setting(set_data);

    setWindowTitle(QStringLiteral("澜钥剪贴"));
    setWindowIcon(QIcon(QStringLiteral("./icon/icon.ico")));
    resize(360, 560);
    auto* layout = new QVBoxLayout(this);
    summary_ = new QLabel(this);
    summary_->setAlignment(Qt::AlignCenter);
    layout->addWidget(summary_);
    refresh_summary();
}

void Window::refresh_summary() {
    long long history = 0, phrases = 0;
    try {
        history = app::db_manager->count_items(0);
        phrases = app::db_manager->count_items(1);
    } catch (const std::exception& e) {
        qCWarning(lyui).noquote() << QStringLiteral("读取记录数失败：") << e.what();
    }
    summary_->setText(
        QStringLiteral("澜钥剪贴\n\n复制记录 %1 条\n常用短语 %2 条").arg(history).arg(phrases));
}

void Window::closeEvent(QCloseEvent* event) {
    event->accept();
    if (app::db_manager)
        app::db_manager->close();
    QApplication::quit();
}
