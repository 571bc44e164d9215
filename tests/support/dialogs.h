// Answering the modal dialogs and popup menus that code under test opens and waits on.
#pragma once

#include <QApplication>
#include <QDeadlineTimer>
#include <QMenu>
#include <QTimer>
#include <QtTest>

#include <functional>

namespace harness {

// Calls `act` once on the first widget `find` returns, looking every 10 ms for at most
// 10 s. It polls instead of waiting, so that it never holds the event loop of a dialog
// that is closing while the next one wants to open.
inline void when_shown(std::function<QWidget*()> find, std::function<void(QWidget*)> act) {
    auto* timer = new QTimer;
    const QDeadlineTimer deadline(10000);
    QObject::connect(timer, &QTimer::timeout, [timer, find, act, deadline] {
        QWidget* w = find();
        if (!w && !deadline.hasExpired())
            return;
        timer->stop();
        timer->deleteLater();
        if (w)
            act(w);
        else
            qWarning("the expected dialog or menu never opened");
    });
    timer->start(10);
}

// Runs `act` on the next visible modal dialog (of type T when given).
template <typename T = QWidget>
void on_next_dialog(std::function<void(QWidget*)> act) {
    when_shown(
        [] {
            QWidget* w = QApplication::activeModalWidget();
            return w && w->isVisible() && qobject_cast<T*>(w) ? w : nullptr;
        },
        std::move(act));
}

// Runs `act` on the popup menu that opens next.
inline void on_next_popup(std::function<void(QMenu*)> act) {
    when_shown(
        [] {
            QWidget* w = QApplication::activePopupWidget();
            return w && w->isVisible() && qobject_cast<QMenu*>(w) ? w : nullptr;
        },
        [act](QWidget* w) { act(qobject_cast<QMenu*>(w)); });
}

// The visible entries of a menu as "text" (disabled ones as "text (off)"), separators as "-".
inline QStringList menu_entries(const QMenu* menu) {
    QStringList out;
    for (const QAction* a : menu->actions()) {
        if (!a->isVisible())
            continue;
        if (a->isSeparator())
            out << QStringLiteral("-");
        else
            out << (a->isEnabled() ? a->text() : a->text() + QStringLiteral(" (off)"));
    }
    return out;
}

}  // namespace harness
