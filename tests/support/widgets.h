// Widgets of a window under test, found by their object names rather than through the
// window's members, so that re-composing a window does not touch its tests.
#pragma once

#include <QObject>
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

}  // namespace harness
