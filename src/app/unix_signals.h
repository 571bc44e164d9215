// SIGTERM, SIGINT and SIGHUP (logout, kill, a closed terminal) turned into a call on the
// event loop, so that the program ends the orderly way: hotkey released, store closed.
#pragma once

#include <QObject>

#include <functional>

#ifdef Q_OS_UNIX

class QSocketNotifier;

namespace app {

// Catches the signals from now on; one that arrives before a QuitOnSignals exists waits
// for it. Call first thing at start.
void catch_quit_signals();

class QuitOnSignals : public QObject {
    Q_OBJECT
  public:
    // Calls `quit` on the event loop for every signal caught (and one caught before).
    explicit QuitOnSignals(std::function<void()> quit, QObject* parent = nullptr);
    ~QuitOnSignals() override;
    // Whether one exists (there is one at a time).
    static bool active();

  private:
    std::function<void()> quit_;
    QSocketNotifier* notifier_ = nullptr;
};

}  // namespace app

#endif
