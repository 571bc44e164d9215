// Widgets of a window under test, found by their object names rather than through the
// window's members, so that re-composing a window does not touch its tests.
#pragma once

#include <QLabel>
#include <QObject>
#include <QPushButton>
#include <QStackedWidget>
#include <QString>

namespace harness {

// The child of `root` of type T named `name`; a test that asks for one that is not there
// ends with the name it asked for.
template <typename T>
T* named(const QObject& root, const char* name) {
    T* child = root.findChild<T*>(QString::fromLatin1(name));
    if (!child)
        qFatal("no %s named \"%s\" under %s", T::staticMetaObject.className(), name,
               root.metaObject()->className());
    return child;
}

// The n-th (in the order of the widget tree) child of `root` of type T named `name`, for
// names the style sheet gives several widgets ("Hint", "PrimaryBtn").
template <typename T>
T* named_nth(const QObject& root, const char* name, int n) {
    const QList<T*> all = root.findChildren<T*>(QString::fromLatin1(name));
    if (n >= all.size())
        qFatal("no %s named \"%s\" number %d under %s", T::staticMetaObject.className(), name, n,
               root.metaObject()->className());
    return all[n];
}

// The settings window's widgets that carry a style name.
struct SettingsWindowParts {
    const QWidget& window;
    // Page n of the stack: 0 general, 1 hotkey, 2 plug-ins, 3 groups, 4 cloud, 5 about.
    QWidget* page(int n) const { return named<QStackedWidget>(window, "stack")->widget(n); }
    QLabel* hotkey_preview() const { return named_nth<QLabel>(*page(1), "Hint", 0); }
    QLabel* win_v_status() const { return named_nth<QLabel>(*page(1), "Hint", 2); }
    QPushButton* sync_button() const { return named<QPushButton>(*page(4), "PrimaryBtn"); }
};

}  // namespace harness
