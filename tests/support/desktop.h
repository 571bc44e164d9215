// Windows of other processes for the desktop tests: a test program that shows one window
// titled by its first argument and prints "ready" once it is up.
#pragma once

#include <QProcess>
#include <QtTest>

#include <functional>
#include <memory>
#include <vector>

#include "app/hotkey_filter.h"
#include "platform/desktop.h"

namespace harness {

struct WindowProcess {
    std::unique_ptr<QProcess> process;
    QByteArray output;  // everything it printed so far
    platform::WindowHandle window = 0;
};

// The visible window titled `title` (the lowest in the stacking order of those there are),
// or 0.
inline platform::WindowHandle visible_window(const QString& title) {
    platform::WindowHandle found = 0;
    for (auto w : platform::_enum_visible_windows())
        if (QString::fromStdString(platform::_get_window_text(w)) == title)
            found = w;
    return found;
}

// Starts `program` with `args`, waits until `ready` says so, then for its window titled
// `title` among the visible windows and for that window to hold the focus it asks for
// when shown (a request still on its way would otherwise take the focus back from what a
// test activates next). The process is kept in `all`; nullptr when it did not come up.
inline WindowProcess* start_titled_process(std::vector<std::unique_ptr<WindowProcess>>& all,
                                           QObject* context, const QString& program,
                                           const QStringList& args, const QString& title,
                                           const std::function<bool(const WindowProcess&)>& ready) {
    auto p = std::make_unique<WindowProcess>();
    p->process = std::make_unique<QProcess>();
    WindowProcess* raw = p.get();
    QObject::connect(p->process.get(), &QProcess::readyReadStandardOutput, context,
                     [raw] { raw->output += raw->process->readAllStandardOutput(); });
    p->process->start(program, args);
    all.push_back(std::move(p));
    if (!QTest::qWaitFor([&] { return ready(*raw); }, 30000))
        return nullptr;
    const bool listed =
        QTest::qWaitFor([&] { return (raw->window = visible_window(title)) != 0; }, 30000);
    const bool focused =
        listed &&
        QTest::qWaitFor([&] { return platform::_get_foreground_window() == raw->window; }, 30000);
    return focused ? raw : nullptr;
}

// A test program started with (title, x) that prints "ready" once it is up (before its
// window is mapped).
inline WindowProcess* start_window_process(std::vector<std::unique_ptr<WindowProcess>>& all,
                                           QObject* context, const QString& program,
                                           const QString& title, int x) {
    return start_titled_process(all, context, program, {title, QString::number(x)}, title,
                                [](const WindowProcess& p) { return p.output.contains("ready"); });
}

// Runs a tool such as xdotool to its end while this process's event loop keeps going (the
// pointer and key events it makes may be meant for this process's own windows). True when
// it ended by itself with status 0.
inline bool run_pumping(const QString& program, const QStringList& args) {
    QProcess p;
    p.start(program, args);
    const bool ended = QTest::qWaitFor([&] { return p.state() == QProcess::NotRunning; }, 60000);
    if (!ended) {
        p.kill();
        p.waitForFinished(10000);
    }
    return ended && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// The desktop suites need Qt on xcb and the X11 backend chosen for it.
inline bool x11_backend_ready() {
    app::select_platform_backend();
    return QGuiApplication::platformName() == QLatin1String("xcb") &&
           QString::fromLatin1(platform::backend_name()) == QLatin1String("x11");
}

inline void stop_all(std::vector<std::unique_ptr<WindowProcess>>& all) {
    for (auto& p : all) {
        p->process->kill();
        p->process->waitForFinished(3000);
    }
    all.clear();
}

}  // namespace harness
