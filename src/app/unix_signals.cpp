#include "app/unix_signals.h"

#ifdef Q_OS_UNIX

#include <QSocketNotifier>

#include <csignal>

#include <sys/socket.h>
#include <unistd.h>

namespace app {
namespace {

int g_pipe[2] = {-1, -1};  // written by the handler, read on the event loop

void on_signal(int) {
    const char byte = 1;
    // Only async-signal-safe calls here; a full pipe means a quit is already on its way.
    [[maybe_unused]] const ssize_t n = ::write(g_pipe[1], &byte, 1);
}

constexpr int SIGNALS[] = {SIGTERM, SIGINT, SIGHUP};

bool g_active = false;

}  // namespace

void catch_quit_signals() {
    if (g_pipe[0] >= 0 || ::socketpair(AF_UNIX, SOCK_STREAM, 0, g_pipe) != 0)
        return;
    struct sigaction action {};
    action.sa_handler = on_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int s : SIGNALS)
        ::sigaction(s, &action, nullptr);
    // A file-size limit is a failed write to handle (the file kept as it was), not the end.
    ::signal(SIGXFSZ, SIG_IGN);
}

QuitOnSignals::QuitOnSignals(std::function<void()> quit, QObject* parent)
    : QObject(parent), quit_(std::move(quit)) {
    g_active = true;
    catch_quit_signals();
    if (g_pipe[0] < 0)
        return;
    notifier_ = new QSocketNotifier(g_pipe[0], QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, [this] {
        char byte;
        [[maybe_unused]] const ssize_t n = ::read(g_pipe[0], &byte, 1);
        if (quit_)
            quit_();
    });
}

bool QuitOnSignals::active() {
    return g_active;
}

QuitOnSignals::~QuitOnSignals() {
    g_active = false;
    for (int s : SIGNALS)
        ::signal(s, SIG_DFL);
    for (int& fd : g_pipe) {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }
}

}  // namespace app

#endif
