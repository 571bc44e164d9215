// Answering the modal dialogs and popup menus that code under test opens and waits on.
#pragma once

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>
#include <QtTest>

#include <functional>

namespace harness {

namespace detail {
inline QList<QPointer<QTimer>>& waits() {
    static QList<QPointer<QTimer>> list;
    return list;
}
}  // namespace detail

// Closes what a test left open: a dialog is rejected, anything else closed.
inline void close_if_open(QWidget* w) {
    if (!w || !w->isVisible())
        return;
    if (auto* d = qobject_cast<QDialog*>(w))
        d->reject();
    else
        w->close();
}

// Calls `act` once on the first widget `find` returns, looking every 10 ms until it comes
// or the test's cleanup cancels the wait (`cancel_waits`): a dialog that opens only after a
// long transfer on a busy machine is still answered. It polls instead of waiting, so that
// it never holds the event loop of a dialog that is closing while the next one wants to
// open. Whatever `act` leaves open (a check in it failed half-way) is closed, so that the
// code under test returns.
inline void when_shown(std::function<QWidget*()> find, std::function<void(QWidget*)> act,
                       bool close_after = true) {
    auto* timer = new QTimer;
    detail::waits() << timer;
    QObject::connect(timer, &QTimer::timeout, [timer, find, act, close_after] {
        QWidget* w = find();
        if (!w)
            return;
        timer->stop();
        timer->deleteLater();
        QPointer<QWidget> shown = w;
        act(w);
        if (close_after)
            close_if_open(shown);
    });
    timer->start(10);
}

// Ends every wait that has not found its dialog or menu and returns how many there were. A
// test's cleanup calls it and expects 0 (a dialog it answers never came); no wait outlives
// the test that armed it.
inline int cancel_waits() {
    int pending = 0;
    for (const QPointer<QTimer>& t : detail::waits()) {
        if (t && t->isActive()) {
            ++pending;
            t->stop();
            t->deleteLater();
        }
    }
    detail::waits().clear();
    return pending;
}

// Counts, and rejects, every modal dialog that opens while it lives.
class DialogWatch {
  public:
    DialogWatch() {
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            QWidget* w = QApplication::activeModalWidget();
            if (w && w->isVisible()) {
                ++opened_;
                close_if_open(w);
            }
        });
        timer_.start(10);
    }
    int opened() const { return opened_; }

  private:
    QTimer timer_;
    int opened_ = 0;
};

// Runs `act` on the next visible modal dialog (of type T when given); whatever `act` left
// open is closed unless `close_after` is false (a dialog the code under test ends itself).
template <typename T = QWidget>
void on_next_dialog(std::function<void(QWidget*)> act, bool close_after = true) {
    when_shown(
        [] {
            QWidget* w = QApplication::activeModalWidget();
            return w && w->isVisible() && qobject_cast<T*>(w) ? w : nullptr;
        },
        std::move(act), close_after);
}

// Presses the button `button` of the next message box; records its title and text.
inline void press_in_next_box(const QString& button, QString* seen = nullptr) {
    on_next_dialog<QMessageBox>([button, seen](QWidget* w) {
        auto* box = static_cast<QMessageBox*>(w);
        if (seen)
            *seen = box->windowTitle() + "|" + box->text();
        for (QAbstractButton* b : box->buttons())
            if (b->text() == button)
                b->click();
    });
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
